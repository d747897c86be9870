// ORVZanthResponse: the one reply document every backend request answers with: a
// result word and a payload (ORVZanthResponseData) whose members depend on the
// request. Also the decoding of the CDN list (ORVCdns, ORVCdn) it embeds.
//
// Decoding is strict about JSON kinds and lenient about presence: an optional
// member that is absent or null leaves its field empty; a required member that is
// missing or null, or any listed member of the wrong kind, makes the whole document
// undecodable (an ORVDecodingError naming the member's key path). Members not
// listed are ignored. Never throws.
//
// Plain values; decoding is pure, so it may run on any thread (the session client
// decodes on the transport thread).
#pragma once

#include "Client/ORVCdn.h"

#include <orlevo/Client/Result.h>
#include <orlevo/ORVProgram.h>
#include <orlevo/ORVProgramEntitlements.h>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct ORVZanthResponseData {
    /// Not interpreted.
    std::string checksum;
    /// Not interpreted.
    std::string version;
    std::optional<std::string> hostname;
    /// "code": the backend's error code on refusals.
    std::optional<std::int64_t> errorCode;
    /// "message": the backend's error text on refusals.
    std::optional<std::string> errorMessage;
    /// "medias": the programme list of a programme query.
    std::optional<std::vector<ORVProgram>> programs;
    std::optional<std::string> clientSourceIP;
    std::optional<double> bookmark;
    std::optional<bool> isLive;
    std::optional<double> beaconInterval;
    std::optional<double> duration;
    /// "manifest_uri": the manifest path of a roll, relative to the chosen CDN.
    std::optional<std::string> manifestPath;
    std::optional<double> liveDVRDuration;
    /// The CDN candidates of a roll.
    std::optional<ORVCdns> cdns;
    std::optional<std::string> drmType;
    std::optional<std::string> packageType;
    /// The entitlements of the rolled programme.
    std::optional<ORVProgramEntitlements> programEntitlements;
    std::optional<std::string> prepVersion;
    /// The beacon period in seconds, from beacon replies.
    std::optional<double> interval;
    /// Base64 text of extra manifest query pairs.
    std::optional<std::string> personalInfo;
    /// Start and end of a live programme, as the backend writes them.
    std::optional<std::string> startTime;
    std::optional<std::string> endTime;
};

struct ORVZanthResponse {
    /// "success" when the request succeeded; any other text is a refusal.
    std::string result;
    /// The payload, also on refusals.
    ORVZanthResponseData response;
    /// On a value handed to callers: the path of the request that produced it.
    std::optional<std::string> endpointPath;

    /// Decodes a reply body (UTF-8 JSON).
    [[nodiscard]] static orlevo::Result<ORVZanthResponse> decode(std::string_view jsonText);
    [[nodiscard]] static orlevo::Result<ORVZanthResponse> decode(
        std::span<const std::uint8_t> body);
};

namespace orlevo::detail {

/// The envelope from an already parsed document.
[[nodiscard]] orlevo::Result<ORVZanthResponse> decodeZanthResponse(const nlohmann::json& document);
/// The payload object; `path` prefixes keys in messages ("response").
[[nodiscard]] orlevo::Result<ORVZanthResponseData> decodeZanthResponseData(
    const nlohmann::json& value, std::string_view path = {});
/// {"cdn": [...]}: the array is required, each entry needs all five members.
[[nodiscard]] orlevo::Result<ORVCdns> decodeCdns(const nlohmann::json& value,
                                                 std::string_view path = {});
/// One entry: "name", "retrieval_type", "base_uri" (strings), "priority", "threshold"
/// (integers), all required.
[[nodiscard]] orlevo::Result<ORVCdn> decodeCdn(const nlohmann::json& value,
                                               std::string_view path = {});

/// The same two from JSON text.
[[nodiscard]] orlevo::Result<ORVCdns> decodeCdns(std::string_view jsonText);
[[nodiscard]] orlevo::Result<ORVCdn> decodeCdn(std::string_view jsonText);

}  // namespace orlevo::detail
