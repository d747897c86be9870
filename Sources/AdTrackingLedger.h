// AdTrackingLedger: which ad-tracking pings of one backend session have gone out.
//
// A ping is named by its ad and event: the instant it is due and its tracking URL. Pings
// that succeeded are recorded in the store under "OrlevoAdLedger/<sessionId>/<name
// hash>", so a later player resuming the same session sends none of them again; a
// source without a backend session keeps its ledger in memory for that load only. Pings
// being sent (or waiting for a retry) are held in memory, so a seek back over an ad
// while its ping is on the way sends no second one.
//
// Ownership: shared by the quartile manager and the completions of its pings. Threading:
// main loop only.
#pragma once

#include "Platform/KeyValueStore.h"

#include <orlevo/Configuration/ORVAdTrackingLedgerOptions.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace orlevo::detail {

class AdTrackingLedger {
public:
    /// Store keys of recorded pings begin with this.
    static constexpr std::string_view keyPrefix = "OrlevoAdLedger/";

    /// `store` may be null, and `sessionId` absent: the ledger then lives in memory.
    AdTrackingLedger(ORVAdTrackingLedgerOptions options, std::shared_ptr<KeyValueStore> store,
                     std::optional<std::string> sessionId);

    [[nodiscard]] const ORVAdTrackingLedgerOptions& options() const { return options_; }
    [[nodiscard]] const std::optional<std::string>& sessionId() const { return sessionId_; }

    /// Whether the ping due at `elapseTime` to `url` may be sent now: not counted yet and
    /// not on its way. True marks it as on its way.
    [[nodiscard]] bool begin(double elapseTime, std::string_view url);
    /// The ping is no longer on its way; `succeeded` records it for the session.
    void finish(double elapseTime, std::string_view url, bool succeeded);
    /// Whether the ping has been recorded as sent.
    [[nodiscard]] bool isCounted(double elapseTime, std::string_view url) const;

private:
    [[nodiscard]] static std::string nameOf(double elapseTime, std::string_view url);
    [[nodiscard]] std::string storeKey(const std::string& name) const;

    ORVAdTrackingLedgerOptions options_;
    std::shared_ptr<KeyValueStore> store_;
    std::optional<std::string> sessionId_;
    std::set<std::string> counted_;
    std::set<std::string> onTheWay_;
};

}  // namespace orlevo::detail
