// ORVPendingBeaconData: a session that has rolled and still owes the backend its
// final beacon. Persisted as compact JSON ({"sessionId", "mediaId" and, when there
// is one, "applicationToken"}) so that the next run can send that beacon.
//
// A record also names the backend that opened the session ("serverUrl", "ownerUid")
// and the lease of the process that wrote it ("lease"), so that it is settled with
// that backend only, and never while its writer still runs. Records written before
// these members existed carry none of them.
//
// A plain value; encoding and decoding are pure and never throw: any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

struct ORVPendingBeaconData {
    ORVPendingBeaconData() = default;
    ORVPendingBeaconData(std::string sessionId_, std::string mediaId_,
                         std::optional<std::string> applicationToken_,
                         std::optional<std::string> serverUrl_ = std::nullopt,
                         std::optional<std::string> ownerUid_ = std::nullopt,
                         std::optional<std::string> lease_ = std::nullopt)
        : sessionId(std::move(sessionId_)),
          mediaId(std::move(mediaId_)),
          applicationToken(std::move(applicationToken_)),
          serverUrl(std::move(serverUrl_)),
          ownerUid(std::move(ownerUid_)),
          lease(std::move(lease_)) {}

    std::string sessionId;
    std::string mediaId;
    /// Omitted from the JSON form when absent.
    std::optional<std::string> applicationToken;
    /// The backend that opened the session; absent in records of earlier versions.
    std::optional<std::string> serverUrl;
    std::optional<std::string> ownerUid;
    /// The store lease of the process that owns the session now.
    std::optional<std::string> lease;

    /// Whether the record names its backend (records of earlier versions do not).
    [[nodiscard]] bool namesBackend() const {
        return serverUrl.has_value() && ownerUid.has_value();
    }

    /// Compact JSON text; no value when a text is not valid UTF-8.
    [[nodiscard]] std::optional<std::string> encode() const;
    /// The value of a stored record: "sessionId" and "mediaId" strings are required,
    /// "applicationToken", "serverUrl", "ownerUid" and "lease" are optional strings. No
    /// value for anything else.
    [[nodiscard]] static std::optional<ORVPendingBeaconData> decode(
        std::span<const std::uint8_t> bytes);

    friend bool operator==(const ORVPendingBeaconData&, const ORVPendingBeaconData&) = default;
};
