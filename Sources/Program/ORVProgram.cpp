/*
 * Decodes, encodes and queries programs. decode parses the text and hands the JSON to
 * decodeProgram, which reads thirteen required members through a StrictJsonReader, then an
 * optional entitlements object, and fills an ORVProgram through its setters; encodeProgram writes
 * the same member names back. The start and end time setters keep a parsed instant beside the
 * text, which getDuration and getProgram rely on. mayDecodeAsProgram and programJsonShape work
 * from the same required key list as the decoder.
 */
#include "Program/ProgramJson.h"
#include "Util/ORVUtil.h"
#include "Util/StrictJsonReader.h"

#include <orlevo/Client/ORVDecodingError.h>
#include <orlevo/ORVProgram.h>

#include <algorithm>
#include <array>

using namespace orlevo;

namespace {

// One name shared by decoding, the JSON shape and encoding, so the three always agree on the
// member.
constexpr std::string_view kEntitlementsKey = "program_entitlements";

}  // namespace

// Parsed before the move, which would otherwise leave startTime empty.
void ORVProgram::setStartTime(std::string startTime) {
    startDate_ = orlevo::detail::toDateFromUTCDateString(startTime);
    startTime_ = std::move(startTime);
}

void ORVProgram::setEndTime(std::string endTime) {
    endDate_ = orlevo::detail::toDateFromUTCDateString(endTime);
    endTime_ = std::move(endTime);
}

// No value unless both times were parsed. A start of 10:00:00 and an end of 11:30:00 the same day
// give 5400; an end before the start gives a negative count.
std::optional<double> ORVProgram::getDuration() const {
    if (!startDate_ || !endDate_) {
        return std::nullopt;
    }
    // Whole seconds, signed. Both times are whole seconds (they are read from text), so
    // counting in seconds first is exact, and it cannot overflow as the difference of two
    // nanosecond readings can (a start in 1700 and an end in 2200).
    using std::chrono::duration_cast;
    using std::chrono::seconds;
    const auto elapsed = duration_cast<seconds>(endDate_->time_since_epoch()) -
                         duration_cast<seconds>(startDate_->time_since_epoch());
    return static_cast<double>(elapsed.count());
}

Result<ORVProgram> ORVProgram::decode(std::string_view jsonText) {
    auto parsed = orlevo::detail::parseJsonText(jsonText);
    if (!parsed.ok()) {
        return Result<ORVProgram>::failure(parsed.error());
    }
    return orlevo::detail::decodeProgram(parsed.value());
}

std::string ORVProgram::encode() const {
    return orlevo::detail::dumpJsonText(orlevo::detail::encodeProgram(*this));
}

// Returns the first program, in list order, whose start and end both enclose forTime; both bounds
// are inclusive, so at an instant where one program ends and the next begins, the earlier entry in
// the list wins. Programs lacking either date are skipped.
std::optional<ORVProgram> getProgram(const std::vector<ORVProgram>& programs,
                                     ORVProgram::Instant forTime) {
    for (const auto& program : programs) {
        const auto& start = program.startDate();
        const auto& end = program.endDate();
        if (start && end && *start <= forTime && forTime <= *end) {
            return program;
        }
    }
    return std::nullopt;
}

namespace orlevo::detail {

// Every required member is requested before a single failed() check, so one check covers all
// thirteen reads and the error comes from the reader.
Result<ORVProgram> decodeProgram(const nlohmann::json& value, std::string_view path) {
    StrictJsonReader reader(value, std::string(path));
    std::uint64_t id = 0;
    std::string name;
    std::int64_t rating = 0;
    std::string uid;
    std::string creationDate;
    std::int64_t activationDate = 0;
    std::int64_t deactivationDate = 0;
    std::string expirationDate;
    double duration = 0;
    bool isLive = false;
    std::string mediaId;
    std::string startTime;
    std::string endTime;
    reader.required("id", id);
    reader.required("name", name);
    reader.required("rating", rating);
    reader.required("uid", uid);
    reader.required("creation_date", creationDate);
    reader.required("activation_date", activationDate);
    reader.required("deactivation_date", deactivationDate);
    reader.required("expiration_date", expirationDate);
    reader.required("duration", duration);
    reader.required("live", isLive);
    reader.required("channel_uid", mediaId);
    reader.required("start_time", startTime);
    reader.required("end_time", endTime);
    if (reader.failed()) {
        return Result<ORVProgram>::failure(makeORVError(ORVDecodingError(reader.errorMessage())));
    }

    std::optional<ORVProgramEntitlements> entitlements;
    // Absent entitlements leave the program without them; present but undecodable entitlements
    // fail the whole program with the nested error and its member path.
    if (const nlohmann::json* member = reader.member(kEntitlementsKey)) {
        auto decoded = decodeProgramEntitlements(*member, reader.memberPath(kEntitlementsKey));
        if (!decoded.ok()) {
            return Result<ORVProgram>::failure(decoded.error());
        }
        entitlements = std::move(decoded).value();
    }

    ORVProgram program;
    program.setId(id);
    program.setName(std::move(name));
    program.setRating(rating);
    program.setUid(std::move(uid));
    program.setCreationDate(std::move(creationDate));
    program.setActivationDate(activationDate);
    program.setDeactivationDate(deactivationDate);
    program.setExpirationDate(std::move(expirationDate));
    program.setDuration(duration);
    program.setIsLive(isLive);
    program.setMediaId(std::move(mediaId));
    // These setters also parse the instants used by getDuration and getProgram.
    program.setStartTime(std::move(startTime));
    program.setEndTime(std::move(endTime));
    program.setProgramEntitlements(std::move(entitlements));
    return Result<ORVProgram>::success(std::move(program));
}

namespace {

// Must list the same keys decodeProgram requires; mayDecodeAsProgram and programJsonShape both
// read this list.
constexpr std::array<std::string_view, 13> kRequiredProgramKeys = {"id",
                                                                   "name",
                                                                   "rating",
                                                                   "uid",
                                                                   "creation_date",
                                                                   "activation_date",
                                                                   "deactivation_date",
                                                                   "expiration_date",
                                                                   "duration",
                                                                   "live",
                                                                   "channel_uid",
                                                                   "start_time",
                                                                   "end_time"};

}  // namespace

// Checks only that each required key is present and not null, not its type, so true does not
// ensure decodeProgram succeeds.
bool mayDecodeAsProgram(const nlohmann::json& value) {
    if (!value.is_object()) {
        return false;
    }
    return std::all_of(kRequiredProgramKeys.begin(), kRequiredProgramKeys.end(),
                       [&value](std::string_view key) {
                           const auto found = value.find(key);
                           return found != value.end() && !found->is_null();
                       });
}

// Built once on the first call, with every required key as a scalar and the entitlements key as
// the nested entitlements shape.
const JsonShape& programJsonShape() {
    // Never destroyed: replies are decoded on the transport thread, which may still
    // be at work while the process exits and runs its static destructors.
    static const auto* const shape = new JsonShape([] {
        JsonShape::Members members;
        for (const auto key : kRequiredProgramKeys) {
            members.emplace(std::string(key), JsonShape::scalar());
        }
        members.emplace(std::string(kEntitlementsKey), programEntitlementsJsonShape());
        return JsonShape::object(std::move(members));
    }());
    return *shape;
}

// ordered_json keeps insertion order, so members are written in this fixed order, with
// entitlements added last and only when present.
nlohmann::ordered_json encodeProgram(const ORVProgram& program) {
    nlohmann::ordered_json object = {
        {"id", program.id()},
        {"name", program.name()},
        {"rating", program.rating()},
        {"uid", program.uid()},
        {"creation_date", program.creationDate()},
        {"activation_date", program.activationDate()},
        {"deactivation_date", program.deactivationDate()},
        {"expiration_date", program.expirationDate()},
        {"duration", program.duration()},
        {"live", program.isLive()},
        {"channel_uid", program.mediaId()},
        {"start_time", program.startTime()},
        {"end_time", program.endTime()},
    };
    if (const auto& entitlements = program.programEntitlements()) {
        object[std::string(kEntitlementsKey)] = encodeProgramEntitlements(*entitlements);
    }
    return object;
}

}  // namespace orlevo::detail
