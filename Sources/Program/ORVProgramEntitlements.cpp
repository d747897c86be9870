/*
 * Decodes, encodes and interprets the program entitlements object. A single visitor lists every
 * entitlement field with its JSON name, and decoding, the JSON shape and encoding all walk it, so
 * a field added there reaches all three. deriveProgramRestrictions turns set flags, together with
 * the network and device facts in RestrictionInputs, into an ordered list of restriction cases.
 * getProgramRestrictions supplies those facts from the shared network monitor and the current
 * device at the moment of the call.
 */
#include "Program/ProgramJson.h"
#include "Program/ProgramRestrictionRules.h"
#include "Util/ORVDevice.h"
#include "Util/StrictJsonReader.h"

#include <orlevo/Client/ORVDecodingError.h>
#include <orlevo/ORVProgramEntitlements.h>

using namespace orlevo;

namespace {

// Every entitlement with its JSON member, in declaration order: the one list that
// decoding and encoding share. `Self` is ORVProgramEntitlements, const or not.
template <typename Self, typename Visitor>
void forEachEntitlement(Self& e, Visitor&& visit) {
    // Each field is an optional; the order here is the member order that encoding writes.
    visit("activation", e.activation);
    visit("ap", e.ap);
    visit("amc_debug_log_enabled", e.amcDebugLogEnabled);
    visit("analytics_enabled", e.analyticsEnabled);
    visit("an", e.an);
    visit("cx", e.cx);
    visit("check_subscriber", e.checkSubscriber);
    visit("cipher_spec", e.cipherSpec);
    visit("dt", e.dt);
    visit("dl", e.dl);
    visit("expires", e.expires);
    visit("fw", e.fw);
    visit("fh", e.fh);
    visit("av", e.av);
    visit("fp_hdcp", e.fpHdcp);
    visit("hi", e.hi);
    visit("ih", e.ih);
    visit("io", e.io);
    visit("jb", e.jb);
    visit("max_ads", e.maxAds);
    visit("max_bitrate", e.maxBitrate);
    visit("max_file_size", e.maxFileSize);
    visit("max_jailbroken_bitrate", e.maxJailbrokenBitrate);
    visit("max_play_position", e.maxPlayPosition);
    visit("max_rating", e.maxRating);
    visit("min_bitrate", e.minBitrate);
    visit("min_play_position", e.minPlayPosition);
    visit("oh", e.oh);
    visit("pb", e.pb);
    visit("persistent_playback_dur", e.persistentPlaybackDur);
    visit("persistent_storage_dur", e.persistentStorageDur);
    visit("ph", e.ph);
    visit("playcount", e.playCount);
    visit("pr_analog_video_opl", e.prAnalogVideoOpl);
    visit("pr_compressed_digital_audio_opl", e.prCompressedDigitalAudioOpl);
    visit("pr_compressed_digital_video_opl", e.prCompressedDigitalVideoOpl);
    visit("pr_uncompressed_digital_audio_opl", e.prUncompressedDigitalAudioOpl);
    visit("pr_uncompressed_digital_video_opl", e.prUncompressedDigitalVideoOpl);
    visit("recorded", e.recorded);
    visit("rn", e.rn);
    visit("restart_window", e.restartWindow);
    visit("rb", e.rb);
    visit("rw", e.rw);
    visit("sf", e.sf);
    visit("sr", e.sr);
    visit("session_shift_enabled", e.sessionShiftEnabled);
    visit("sb", e.sb);
    visit("tb", e.tb);
    visit("th", e.th);
    visit("ts", e.ts);
    visit("wf", e.wf);
    visit("wv_allow_unverified_platform", e.wvAllowUnverifiedPlatform);
    visit("wv_can_play", e.wvCanPlay);
    visit("wv_cgms", e.wvCgms);
    visit("wv_disable_analog_output", e.wvDisableAnalogOutput);
    visit("wv_hdcp", e.wvHdcp);
    visit("wv_sd_only_for_l3", e.wvSDOnlyForL3);
    visit("wv_security_level", e.wvSecurityLevel);
    visit("session_count_enabled", e.sessionCountEnabled);
}

// An absent flag counts as not set, the same as false.
bool isSet(const std::optional<bool>& flag) {
    return flag.value_or(false);
}

}  // namespace

Result<ORVProgramEntitlements> ORVProgramEntitlements::decode(std::string_view jsonText) {
    auto parsed = orlevo::detail::parseJsonText(jsonText);
    if (!parsed.ok()) {
        return Result<ORVProgramEntitlements>::failure(parsed.error());
    }
    return orlevo::detail::decodeProgramEntitlements(parsed.value());
}

std::string ORVProgramEntitlements::encode() const {
    return orlevo::detail::dumpJsonText(orlevo::detail::encodeProgramEntitlements(*this));
}

namespace orlevo::detail {

Result<ORVProgramEntitlements> decodeProgramEntitlements(const nlohmann::json& value,
                                                         std::string_view path) {
    StrictJsonReader reader(value, std::string(path));
    ORVProgramEntitlements entitlements;
    // Every member is optional: a missing one leaves its field empty, while any failure the reader
    // records fails the whole decode.
    forEachEntitlement(entitlements, [&reader](std::string_view key, auto& field) {
        reader.optional(key, field);
    });
    if (reader.failed()) {
        return Result<ORVProgramEntitlements>::failure(
            makeORVError(ORVDecodingError(reader.errorMessage())));
    }
    return Result<ORVProgramEntitlements>::success(std::move(entitlements));
}

const JsonShape& programEntitlementsJsonShape() {
    // Never destroyed: replies are decoded on the transport thread, which may still
    // be at work while the process exits and runs its static destructors.
    static const auto* const shape = new JsonShape([] {
        JsonShape::Members members;
        // A default object only supplies field types to the visitor; its values are never read.
        ORVProgramEntitlements entitlements;
        forEachEntitlement(entitlements, [&members](std::string_view key, auto& /*field*/) {
            members.emplace(std::string(key), JsonShape::scalar());
        });
        return JsonShape::object(std::move(members));
    }());
    return *shape;
}

nlohmann::ordered_json encodeProgramEntitlements(const ORVProgramEntitlements& entitlements) {
    auto object = nlohmann::ordered_json::object();
    // Empty fields are left out, so entitlements with nothing set encode as an empty object.
    forEachEntitlement(entitlements, [&object](std::string_view key, const auto& field) {
        if (field.has_value()) {
            object[std::string(key)] = *field;
        }
    });
    return object;
}

RestrictionInputs restrictionInputs(const NetworkState& network, const DeviceInfo& device) {
    return RestrictionInputs{network, device.deviceType(), device.isJailbroken()};
}

std::vector<ORVProgramRestriction> deriveProgramRestrictions(const ORVProgramEntitlements& e,
                                                             const RestrictionInputs& inputs) {
    using R = ORVProgramRestriction;
    // A disconnected network counts as neither WiFi nor cellular, so the wf, th and fh rules never
    // apply then.
    const bool onWifi =
        inputs.network.isConnected && inputs.network.connectionType == InterfaceType::wifi;
    const bool onCellular =
        inputs.network.isConnected && inputs.network.connectionType == InterfaceType::cellular;

    // Rule order is the order of the resulting list.
    const struct {
        // Rules without a network or device test apply on their flag alone, whatever the device.
        bool applies;
        R::Case yields;
    } rules[] = {
        {isSet(e.wf) && onWifi, R::wifi},
        {isSet(e.th) && onCellular, R::cellular},
        {isSet(e.fh) && onCellular, R::cellular},
        {isSet(e.ph) && inputs.deviceType == DeviceType::phone, R::phone},
        {isSet(e.tb) && inputs.deviceType == DeviceType::pad, R::tablet},
        {isSet(e.sb) && inputs.deviceType == DeviceType::tv, R::stb},
        {isSet(e.jb) && inputs.isJailbroken, R::jailbroken},
        {isSet(e.io), R::iOS},
        {isSet(e.rw), R::rewind},
        {isSet(e.fw), R::fastForward},
        {isSet(e.pb), R::pause},
        {isSet(e.rb), R::resume},
        {isSet(e.sf), R::seekForward},
        {isSet(e.sr), R::seekBackward},
        {isSet(e.rn), R::restart},
        {isSet(e.ts), R::timeshift},
        {isSet(e.hi), R::extendedDisplay},
        {isSet(e.av), R::extendedDisplay},
        {isSet(e.ap), R::airplay},
    };
    // Cases can repeat: th and fh both yield cellular, and hi and av both yield extendedDisplay,
    // so th and fh set while on cellular give two cellular entries.
    std::vector<ORVProgramRestriction> restrictions;
    for (const auto& rule : rules) {
        if (rule.applies) {
            restrictions.emplace_back(rule.yields);
        }
    }
    return restrictions;
}

}  // namespace orlevo::detail

std::vector<ORVProgramRestriction> ORVProgramEntitlements::getProgramRestrictions() const {
    // Network state and device are read on each call, so the same entitlements can yield different
    // lists as the connection changes.
    return orlevo::detail::deriveProgramRestrictions(
        *this,
        orlevo::detail::restrictionInputs(orlevo::detail::ORVNetworkMonitor::shared().state(),
                                          *orlevo::detail::currentDevice()));
}
