/*
 * Maps restriction cases to their user messages and to codes built from their raw values. fromRaw
 * and message both search the same table of 18 entries in order;
 * getNonPlaybackBlockingRestrictions filters a list by raw value.
 */
#include <orlevo/ORVProgramRestriction.h>

#include <array>

namespace {

struct Entry {
    ORVProgramRestriction::Case value;
    const char* message;
};

// The only source for fromRaw and message: a case missing here cannot be built from a raw value
// and has an empty message.
constexpr std::array<Entry, 18> kRestrictions{{
    {ORVProgramRestriction::wifi, "Playback is not allowed over WiFi network."},
    {ORVProgramRestriction::cellular, "Playback is not allowed over Cellular network."},
    {ORVProgramRestriction::phone, "Playback is not allowed over mobile devices."},
    {ORVProgramRestriction::tablet, "Playback is not allowed over tablet devices."},
    {ORVProgramRestriction::stb, "Playback is not allowed over STB devices."},
    {ORVProgramRestriction::jailbroken, "Playback is not allowed over Jailbroken devices."},
    {ORVProgramRestriction::outOfHome,
     "Playback is not allowed outside of home network coverage."},
    {ORVProgramRestriction::iOS, "Playback is not allowed on iOS devices."},
    {ORVProgramRestriction::rewind, "Rewind is not allowed for this program."},
    {ORVProgramRestriction::fastForward, "Fast-forward is not allowed for this program."},
    {ORVProgramRestriction::pause, "Pause is not allowed for this program."},
    {ORVProgramRestriction::resume, "Resume is not allowed for this program."},
    {ORVProgramRestriction::seekForward, "Seek/Skip forward is not allowed for this program."},
    {ORVProgramRestriction::seekBackward, "Seek/Skip backward is not allowed for this program."},
    {ORVProgramRestriction::restart, "Restart is not allowed for this program."},
    {ORVProgramRestriction::timeshift,
     "Pause/Resume/Restart/Seek/Skip not allowed for this program."},
    {ORVProgramRestriction::extendedDisplay, "Playback is not allowed over extended display."},
    {ORVProgramRestriction::airplay, "Playback is not allowed for AirPlay."},
}};

}  // namespace

// Compares each table case with the raw value; a value matching no entry gives no restriction.
std::optional<ORVProgramRestriction> ORVProgramRestriction::fromRaw(std::int64_t rawValue) {
    for (const auto& entry : kRestrictions) {
        if (entry.value == rawValue) {
            return ORVProgramRestriction(entry.value);
        }
    }
    return std::nullopt;
}

// The raw value is appended as decimal, so a raw value of 200 gives "4-80-200".
std::string ORVProgramRestriction::code() const { return "4-80-" + std::to_string(rawValue()); }

std::string ORVProgramRestriction::message() const {
    for (const auto& entry : kRestrictions) {
        if (entry.value == value_) {
            return entry.message;
        }
    }
    // An empty string when the case has no table entry.
    return {};
}

std::vector<ORVProgramRestriction> getNonPlaybackBlockingRestrictions(
    const std::vector<ORVProgramRestriction>& restrictions) {
    std::vector<ORVProgramRestriction> result;
    for (const auto& restriction : restrictions) {
        // Raw values of 200 or more count as not blocking playback; the kept restrictions keep
        // their input order, duplicates included.
        if (restriction.rawValue() >= 200) {
            result.push_back(restriction);
        }
    }
    return result;
}
