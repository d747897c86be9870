/*
 * Collects the pending final-beacon records a key-value store holds. It reads the legacy single
 * key first, then every key store.keys() lists for the per-session key form, decoding each in that
 * order. Missing entries and ones that fail to decode are skipped without error.
 */
#include "support/PendingRecords.h"

#include "Client/ORVZanthClient.h"

namespace orlevo::testing {

std::vector<ORVPendingBeaconData> pendingRecords(const detail::KeyValueStore& store) {
    std::vector<std::string> keys{std::string(ORVZanthClient::pendingBeaconDataKey)};
    for (auto& key : store.keys(ORVZanthClient::pendingBeaconDataKeyFor(""))) {
        keys.push_back(std::move(key));
    }
    std::vector<ORVPendingBeaconData> records;
    for (const auto& key : keys) {
        if (const auto bytes = store.bytes(key)) {
            if (auto record = ORVPendingBeaconData::decode(*bytes)) {
                records.push_back(std::move(*record));
            }
        }
    }
    return records;
}

std::vector<std::string> pendingSessions(const detail::KeyValueStore& store) {
    std::vector<std::string> sessions;
    for (const auto& record : pendingRecords(store)) {
        sessions.push_back(record.sessionId);
    }
    return sessions;
}

}  // namespace orlevo::testing
