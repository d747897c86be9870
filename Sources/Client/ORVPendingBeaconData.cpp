/*
 * Converts a pending-beacon record to and from compact JSON. encode writes the two required
 * strings first and each optional member only when present. decode accepts only parseable text
 * whose fields pass a strict reader. Neither direction throws; any failure yields no value.
 */
#include "Client/ORVPendingBeaconData.h"

#include "Util/StrictJsonReader.h"

#include <nlohmann/json.hpp>

#include <string_view>

std::optional<std::string> ORVPendingBeaconData::encode() const {
    // ordered_json keeps insertion order, so the text always begins with sessionId, then mediaId,
    // then whichever optional members are present.
    nlohmann::ordered_json object = {{"sessionId", sessionId}, {"mediaId", mediaId}};
    const auto add = [&object](const char* name, const std::optional<std::string>& value) {
        if (value) {
            object[name] = *value;
        }
    };
    add("applicationToken", applicationToken);
    add("serverUrl", serverUrl);
    add("ownerUid", ownerUid);
    add("lease", lease);
    try {
        // Strict error handling makes invalid UTF-8 throw, which is caught here and becomes no
        // value instead of a lossy text.
        return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
    } catch (const nlohmann::ordered_json::exception&) {
        return std::nullopt;
    }
}

std::optional<ORVPendingBeaconData> ORVPendingBeaconData::decode(
    std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // With exceptions disabled, malformed input comes back as a discarded value instead of
    // throwing.
    const auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    orlevo::detail::StrictJsonReader reader(parsed);
    ORVPendingBeaconData data;
    reader.required("sessionId", data.sessionId);
    reader.required("mediaId", data.mediaId);
    reader.optional("applicationToken", data.applicationToken);
    reader.optional("serverUrl", data.serverUrl);
    reader.optional("ownerUid", data.ownerUid);
    reader.optional("lease", data.lease);
    // A failure in any of the reads above rejects the whole record, never returning it partly
    // filled.
    if (reader.failed()) {
        return std::nullopt;
    }
    return data;
}
