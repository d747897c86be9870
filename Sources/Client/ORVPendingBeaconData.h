// ORVPendingBeaconData: a session that has rolled and still owes the backend its
// final beacon. Persisted as compact JSON ({"sessionId", "mediaId" and, when there
// is one, "applicationToken"}) so that the next run can send that beacon.
//
// A plain value; encoding and decoding are pure and never throw: any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct ORVPendingBeaconData {
    std::string sessionId;
    std::string mediaId;
    /// Omitted from the JSON form when absent.
    std::optional<std::string> applicationToken;

    /// Compact JSON text; no value when a text is not valid UTF-8.
    [[nodiscard]] std::optional<std::string> encode() const;
    /// The value of a stored record: "sessionId" and "mediaId" strings are required,
    /// "applicationToken" is an optional string. No value for anything else.
    [[nodiscard]] static std::optional<ORVPendingBeaconData> decode(
        std::span<const std::uint8_t> bytes);

    friend bool operator==(const ORVPendingBeaconData&, const ORVPendingBeaconData&) = default;
};
