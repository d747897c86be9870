// A backend reply body as it comes off the wire: the envelope, and every decoder and
// consumer a decoded reply reaches (programmes with their times and lookups,
// entitlements and the restriction rules, the CDN choice, the personal-information
// query pairs, the live start and end times). Decoded values must survive their own
// encoding unchanged.
#include "Client/ORVZanthResponse.h"
#include "FuzzCheck.h"
#include "Program/CdnSelection.h"
#include "Program/ProgramJson.h"
#include "Program/ProgramRestrictionRules.h"
#include "UrlCheck.h"
#include "Util/Base64.h"
#include "Util/InternetDateTime.h"
#include "Util/ORVUtil.h"

#include <algorithm>
#include <span>

namespace {

using namespace orlevo;
using namespace orlevo::detail;

// Entitlements must survive encode/decode. Each of three network states is then paired with three
// device types, nine cases in all, and each pair goes through deriveProgramRestrictions. Every
// derived restriction must come back through fromRaw, and the filtered non-blocking list must hold
// none that blocks.
void checkEntitlements(const ORVProgramEntitlements& entitlements) {
    const auto again = ORVProgramEntitlements::decode(entitlements.encode());
    fuzzCheck(again.ok() && again.value() == entitlements, "entitlements survive encode/decode");
    // The cases are the default NetworkState plus two with the first field set true and a cellular
    // or wired-ethernet interface.
    for (const auto network : {NetworkState{}, NetworkState{true, InterfaceType::cellular},
                               NetworkState{true, InterfaceType::wiredEthernet}}) {
        for (const auto device : {DeviceType::phone, DeviceType::pad, DeviceType::tv}) {
            const auto restrictions =
                deriveProgramRestrictions(entitlements, RestrictionInputs{network, device, true});
            for (const auto& restriction : restrictions) {
                fuzzCheck(ORVProgramRestriction::fromRaw(restriction.rawValue()).has_value(),
                          "a derived restriction is one of the known ones");
            }
            const auto nonBlocking = getNonPlaybackBlockingRestrictions(restrictions);
            fuzzCheck(std::none_of(nonBlocking.begin(), nonBlocking.end(),
                                   [](const auto& r) { return r.isBlocking(); }),
                      "the non-blocking list holds no blocking restriction");
        }
    }
}

// Each programme must survive encode/decode and must have a duration exactly when both of its
// dates read. Nested entitlements get the same checks as top-level ones.
void checkPrograms(const std::vector<ORVProgram>& programs) {
    for (const auto& program : programs) {
        const auto again = ORVProgram::decode(program.encode());
        fuzzCheck(again.ok() && again.value() == program, "a programme survives encode/decode");
        const auto duration = program.getDuration();
        fuzzCheck(duration.has_value() == (program.startDate() && program.endDate()),
                  "a programme has a duration exactly when both times read");
        if (program.programEntitlements()) {
            checkEntitlements(*program.programEntitlements());
        }
        // Only programmes whose start is not after their end are looked up. The check asks that
        // some programme is found at that instant, not this one, so overlapping entries in the
        // list do not trip it.
        if (program.startDate() && program.endDate() &&
            *program.startDate() <= *program.endDate()) {
            fuzzCheck(getProgram(programs, *program.startDate()).has_value(),
                      "a programme with readable times is found at its own start");
        }
    }
}

// Four percent values, one of them past 100, are paired with three fixed draws from the injected
// random source, so selectCdn runs the same way every time. A non-empty list must always give one
// of its own entries, and an empty list none.
void checkCdns(const ORVCdns& cdns) {
    for (const std::uint8_t percent : {0, 50, 100, 255}) {
        for (const int draw : {0, 49, 99}) {
            const auto chosen = selectCdn(cdns, percent, [draw] { return draw; });
            fuzzCheck(chosen.has_value() == !cdns.cdn.empty(), "a non-empty list yields a CDN");
            if (chosen) {
                fuzzCheck(std::find(cdns.cdn.begin(), cdns.cdn.end(), *chosen) != cdns.cdn.end(),
                          "the chosen CDN is one of the candidates");
            }
        }
    }
}

// Builds a manifest URL from the first CDN's base URL and the manifest path, or a fixed URL when
// there are no CDNs. It then appends the personal-information pairs and a session item under the
// checked URL rules. Callers must make sure personalInfo is present, since it is dereferenced.
void checkPersonalInfo(const ORVZanthResponseData& data) {
    std::string url = "https://cdn.example/" + data.manifestPath.value_or("master.m3u8");
    if (!data.cdns || data.cdns->cdn.empty()) {
        url = "https://cdn.example/live/master.m3u8";
    } else {
        url = data.cdns->cdn.front().baseUrl + "/" + data.manifestPath.value_or("");
    }
    std::string text;
    // Text that does not decode as base64 leaves the text empty rather than skipping the URL
    // checks.
    if (const auto bytes = base64Decode(*data.personalInfo)) {
        text.assign(bytes->begin(), bytes->end());
    }
    url = appendQueryItemsChecked(url, toDictionary(text));
    url = checkedAppendURLQueryItem(url, "sessionId", "5A0C1F3E-8C4B-4C55-9F1E-0D3D0C1A2B3C");
}

// Replies are parsed to what the decoder reads; decoding the whole document must come to
// the same outcome, word for word.
void checkShapedAgainstWhole(std::string_view text, const Result<ORVZanthResponse>& shaped) {
    // The whole text is also parsed as a generic JSON tree and given to decodeZanthResponse. The
    // shaped result must match it in verdict, in error message, or in the fields compared below.
    auto whole = parseJsonText(text);
    if (!whole.ok()) {
        // For text that is not JSON, the shaped decoder must fail as well, with the generic
        // parser's message word for word.
        fuzzCheck(!shaped.ok() && shaped.error()->message() == whole.error()->message(),
                  "text that is not JSON is refused by both parsers");
        return;
    }
    const auto expected = decodeZanthResponse(whole.value());
    fuzzCheck(expected.ok() == shaped.ok(), "shaped and whole decoding agree");
    if (!expected.ok()) {
        fuzzCheck(expected.error()->message() == shaped.error()->message(),
                  "shaped and whole decoding give the same error");
        return;
    }
    const auto& a = shaped.value().response;
    const auto& b = expected.value().response;
    // The CDN lists are compared only when both sides have one; the has_value equality just before
    // ensures both do or neither does.
    fuzzCheck(a.programs == b.programs && a.programEntitlements == b.programEntitlements &&
                  a.errorCode == b.errorCode && a.personalInfo == b.personalInfo &&
                  a.cdns.has_value() == b.cdns.has_value() &&
                  (!a.cdns || a.cdns->cdn == b.cdns->cdn),
              "shaped and whole decoding give the same reply");
}

}  // namespace

// Decodes the raw bytes with the shaped decoder and cross-checks the result against whole-document
// decoding. Each optional part of a decoded reply then goes to its own checker, and a failed
// decode must carry a non-empty message.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto decoded = ORVZanthResponse::decode(std::span<const std::uint8_t>(data, size));
    checkShapedAgainstWhole(std::string_view(reinterpret_cast<const char*>(data), size), decoded);
    if (!decoded.ok()) {
        fuzzCheck(decoded.error() != nullptr && !decoded.error()->message().empty(),
                  "an undecodable reply says why");
        return 0;
    }
    const ORVZanthResponseData& payload = decoded.value().response;
    if (payload.programs) {
        checkPrograms(*payload.programs);
    }
    if (payload.programEntitlements) {
        checkEntitlements(*payload.programEntitlements);
    }
    if (payload.cdns) {
        checkCdns(*payload.cdns);
        // The CDN list is rebuilt as JSON with the wire field names, base_uri standing for
        // baseUrl, and read back with decodeCdns. This checks the decoder's field mapping against
        // the values it produced.
        nlohmann::json list = nlohmann::json::array();
        for (const auto& cdn : payload.cdns->cdn) {
            list.push_back({{"name", cdn.name},
                            {"retrieval_type", cdn.retrievalType},
                            {"base_uri", cdn.baseUrl},
                            {"priority", cdn.priority},
                            {"threshold", cdn.threshold}});
        }
        const auto again = decodeCdns(nlohmann::json{{"cdn", list}}, "cdns");
        fuzzCheck(again.ok() && again.value() == *payload.cdns,
                  "a CDN list survives its JSON form");
    }
    if (payload.personalInfo) {
        checkPersonalInfo(payload);
    }
    // The time strings are only read by both date parsers and the results discarded, so these
    // calls are exercised for not crashing on any text.
    if (payload.startTime) {
        (void)parseInternetDateTime(*payload.startTime);
        (void)toDateFromUTCDateString(*payload.startTime);
    }
    if (payload.endTime) {
        (void)parseInternetDateTime(*payload.endTime);
        (void)toDateFromUTCDateString(*payload.endTime);
    }
    return 0;
}
