/*
 * Decodes Zanth backend replies into ORVZanthResponse. ORVZanthResponse::decode first parses the
 * text against a fixed JSON shape, then decodeZanthResponse checks the envelope and hands the
 * payload to decodeZanthResponseData. That function reads the scalar members through a
 * StrictJsonReader, then decodes the optional medias, cdns and program_entitlements lists with
 * their own decoders. Each step returns a Result, and a nested failure is passed up unchanged. The
 * shape objects are built once and reused by every call.
 */
#include "Client/ORVZanthResponse.h"

#include "Program/ProgramJson.h"
#include "Util/StrictJsonReader.h"

#include <orlevo/Client/ORVDecodingError.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>

using namespace orlevo;

namespace orlevo::detail {

namespace {

// Wraps the reader's recorded message in an ORVDecodingError. Call it only once reader.failed() is
// true.
template <typename T>
Result<T> decodingFailure(const StrictJsonReader& reader) {
    return Result<T>::failure(makeORVError(ORVDecodingError(reader.errorMessage())));
}

// Decodes each element in order with decodeProgram, naming it by the base path plus its index
// (P[0], P[1], ... for base path P). The first element that fails aborts the whole list, so one
// bad program discards all the others.
Result<std::vector<ORVProgram>> decodePrograms(const nlohmann::json& value,
                                               const std::string& path) {
    using Programs = Result<std::vector<ORVProgram>>;
    // A value that is not an array is a decoding error naming what was found; it is not treated as
    // an empty list.
    if (!value.is_array()) {
        return Programs::failure(makeORVError(ORVDecodingError(fmt::format(
            "Key \"{}\": expected an array, found {}.", path, StrictJsonReader::describe(value)))));
    }
    std::vector<ORVProgram> programs;
    programs.reserve(value.size());
    std::size_t index = 0;
    for (const auto& entry : value) {
        auto program = decodeProgram(entry, fmt::format("{}[{}]", path, index++));
        if (!program.ok()) {
            return Programs::failure(program.error());
        }
        programs.push_back(std::move(program).value());
    }
    return Programs::success(std::move(programs));
}

// The five required members of a CDN entry, shared by the shape and the filter, and matching
// decodeCdn's required reads.
constexpr std::string_view kCdnKeys[] = {"name", "retrieval_type", "base_uri", "priority",
                                         "threshold"};

// False only for an entry decodeCdn refuses, and cheaper than decoding it.
bool mayDecodeAsCdn(const nlohmann::json& entry) {
    // An entry passes only if it is an object and each of the five keys is present with a non-null
    // value. A value of the wrong type still passes and is left for decodeCdn to reject.
    return entry.is_object() &&
           std::all_of(std::begin(kCdnKeys), std::end(kCdnKeys), [&entry](std::string_view key) {
               const auto found = entry.find(key);
               return found != entry.end() && !found->is_null();
           });
}

const JsonShape& cdnsJsonShape() {
    // Never destroyed: replies are decoded on the transport thread, which may still
    // be at work while the process exits and runs its static destructors.
    static const auto* const shape = new JsonShape([] {
        // Each CDN key is kept as a scalar. The list is filtered by mayDecodeAsCdn and nested
        // under "cdn", the member decodeCdns reads.
        JsonShape::Members cdn;
        for (const auto key : kCdnKeys) {
            cdn.emplace(std::string(key), JsonShape::scalar());
        }
        auto list = JsonShape::array(JsonShape::object(std::move(cdn)), mayDecodeAsCdn);
        return JsonShape::object({{"cdn", std::move(list)}});
    }());
    return *shape;
}

// What decodeZanthResponse reads: a reply is parsed to this shape, so a body padded with
// members nobody reads costs no more than its text.
const JsonShape& zanthResponseJsonShape() {
    // Never destroyed: replies are decoded on the transport thread, which may still
    // be at work while the process exits and runs its static destructors.
    static const auto* const shape = new JsonShape([] {
        // These keys match the scalar members that decodeZanthResponseData reads. A member read
        // there must also be listed here, because the reply is parsed to this shape.
        JsonShape::Members data;
        for (const char* key :
             {"checksum", "version", "hostname", "code", "message", "client_source_ip", "bookmark",
              "live", "beacon_interval", "duration", "manifest_uri", "live_dvr_duration",
              "drm_type", "package_type", "prep_version", "interval", "personal_info", "start_time",
              "end_time"}) {
            data.emplace(key, JsonShape::scalar());
        }
        // The nested lists reuse the program shape, the entitlement shape and the cdns shape
        // above, so each list decoder sees the members it reads.
        data.emplace("medias", JsonShape::array(programJsonShape(), mayDecodeAsProgram));
        data.emplace("cdns", cdnsJsonShape());
        data.emplace("program_entitlements", programEntitlementsJsonShape());
        return JsonShape::object({{"result", JsonShape::scalar()},
                                  {"endpointPath", JsonShape::scalar()},
                                  {"response", JsonShape::object(std::move(data))}});
    }());
    return *shape;
}

}  // namespace

// All five members are required. An absent or mistyped member makes the reader fail, and the
// single check after the reads turns that into the error.
Result<ORVCdn> decodeCdn(const nlohmann::json& value, std::string_view path) {
    StrictJsonReader reader(value, std::string(path));
    ORVCdn cdn;
    reader.required("name", cdn.name);
    reader.required("retrieval_type", cdn.retrievalType);
    reader.required("base_uri", cdn.baseUrl);
    reader.required("priority", cdn.priority);
    reader.required("threshold", cdn.threshold);
    if (reader.failed()) {
        return decodingFailure<ORVCdn>(reader);
    }
    return Result<ORVCdn>::success(std::move(cdn));
}

Result<ORVCdns> decodeCdns(const nlohmann::json& value, std::string_view path) {
    StrictJsonReader reader(value, std::string(path));
    // member() can fail by itself. The missing and non-array checks run only if it did not, so the
    // first recorded failure is the one reported.
    const nlohmann::json* list = reader.member("cdn");
    if (!reader.failed() && list == nullptr) {
        reader.fail("cdn", "required member is missing.");
    } else if (!reader.failed() && !list->is_array()) {
        reader.fail("cdn",
                    fmt::format("expected an array, found {}.", StrictJsonReader::describe(*list)));
    }
    if (reader.failed()) {
        return decodingFailure<ORVCdns>(reader);
    }
    // From here on, list is known to be a non-null array.
    ORVCdns cdns;
    cdns.cdn.reserve(list->size());
    const std::string listPath = reader.memberPath("cdn");
    std::size_t index = 0;
    for (const auto& entry : *list) {
        // Entries are named "<cdn path>[i]", and the first bad entry fails the whole list.
        auto cdn = decodeCdn(entry, fmt::format("{}[{}]", listPath, index++));
        if (!cdn.ok()) {
            return Result<ORVCdns>::failure(cdn.error());
        }
        cdns.cdn.push_back(std::move(cdn).value());
    }
    return Result<ORVCdns>::success(std::move(cdns));
}

// Parses with parseJsonText, which is given no shape, then decodes the root as the object holding
// the "cdn" list.
Result<ORVCdns> decodeCdns(std::string_view jsonText) {
    auto parsed = parseJsonText(jsonText);
    if (!parsed.ok()) {
        return Result<ORVCdns>::failure(parsed.error());
    }
    return decodeCdns(parsed.value());
}

Result<ORVCdn> decodeCdn(std::string_view jsonText) {
    auto parsed = parseJsonText(jsonText);
    if (!parsed.ok()) {
        return Result<ORVCdn>::failure(parsed.error());
    }
    return decodeCdn(parsed.value());
}

Result<ORVZanthResponseData> decodeZanthResponseData(const nlohmann::json& value,
                                                     std::string_view path) {
    using Data = Result<ORVZanthResponseData>;
    StrictJsonReader reader(value, std::string(path));
    ORVZanthResponseData data;
    // checksum and version are the only required members here. Every other scalar keeps its
    // default when absent.
    reader.required("checksum", data.checksum);
    reader.required("version", data.version);
    reader.optional("hostname", data.hostname);
    reader.optional("code", data.errorCode);
    reader.optional("message", data.errorMessage);
    reader.optional("client_source_ip", data.clientSourceIP);
    reader.optional("bookmark", data.bookmark);
    reader.optional("live", data.isLive);
    reader.optional("beacon_interval", data.beaconInterval);
    reader.optional("duration", data.duration);
    reader.optional("manifest_uri", data.manifestPath);
    reader.optional("live_dvr_duration", data.liveDVRDuration);
    reader.optional("drm_type", data.drmType);
    reader.optional("package_type", data.packageType);
    reader.optional("prep_version", data.prepVersion);
    reader.optional("interval", data.interval);
    reader.optional("personal_info", data.personalInfo);
    reader.optional("start_time", data.startTime);
    reader.optional("end_time", data.endTime);
    if (reader.failed()) {
        return decodingFailure<ORVZanthResponseData>(reader);
    }

    // The three lists are optional. An absent member leaves its field at its default; a present
    // one must decode fully, or the whole reply fails.
    if (const nlohmann::json* medias = reader.member("medias")) {
        auto programs = decodePrograms(*medias, reader.memberPath("medias"));
        if (!programs.ok()) {
            return Data::failure(programs.error());
        }
        data.programs = std::move(programs).value();
    }
    if (const nlohmann::json* cdns = reader.member("cdns")) {
        auto decoded = decodeCdns(*cdns, reader.memberPath("cdns"));
        if (!decoded.ok()) {
            return Data::failure(decoded.error());
        }
        data.cdns = std::move(decoded).value();
    }
    if (const nlohmann::json* entitlements = reader.member("program_entitlements")) {
        auto decoded =
            decodeProgramEntitlements(*entitlements, reader.memberPath("program_entitlements"));
        if (!decoded.ok()) {
            return Data::failure(decoded.error());
        }
        data.programEntitlements = std::move(decoded).value();
    }
    return Data::success(std::move(data));
}

// result is required and response must be present, while endpointPath may be absent. The payload
// is decoded with the path "response", so nested errors point into it.
Result<ORVZanthResponse> decodeZanthResponse(const nlohmann::json& document) {
    StrictJsonReader reader(document);
    ORVZanthResponse response;
    reader.required("result", response.result);
    reader.optional("endpointPath", response.endpointPath);
    const nlohmann::json* payload = reader.member("response");
    if (!reader.failed() && payload == nullptr) {
        reader.fail("response", "required member is missing.");
    }
    if (reader.failed()) {
        return decodingFailure<ORVZanthResponse>(reader);
    }
    // payload is non-null here, because a missing response made the reader fail above.
    auto data = decodeZanthResponseData(*payload, "response");
    if (!data.ok()) {
        return Result<ORVZanthResponse>::failure(data.error());
    }
    response.response = std::move(data).value();
    return Result<ORVZanthResponse>::success(std::move(response));
}

}  // namespace orlevo::detail

// Parsing against zanthResponseJsonShape comes first. Text that is not JSON fails there with the
// parser's error before any member is read.
Result<ORVZanthResponse> ORVZanthResponse::decode(std::string_view jsonText) {
    auto parsed =
        orlevo::detail::parseShapedJsonText(jsonText, orlevo::detail::zanthResponseJsonShape());
    if (!parsed.ok()) {
        return Result<ORVZanthResponse>::failure(parsed.error());
    }
    return orlevo::detail::decodeZanthResponse(parsed.value());
}

// Views the bytes as characters without copying, so the span must stay valid for the duration of
// the call.
Result<ORVZanthResponse> ORVZanthResponse::decode(std::span<const std::uint8_t> body) {
    return decode(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
}
