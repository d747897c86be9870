// RecordingAnalyticsCollector: an analytics collector that keeps what it was given
// (its values, and every attach and detach in order) and sends nothing anywhere.
// It is the collector of headless players and the one tests read back.
#pragma once

#include "Platform/AnalyticsCollector.h"

#include <utility>
#include <vector>

namespace orlevo::detail {

/// One attach or detach, as the collector received it.
struct AnalyticsCollectorCall {
    enum class Kind { attach, detach };

    Kind kind;
    /// The player attached, or the one detached (null when none was attached).
    AnalyticsPlayerHandle player = nullptr;

    friend bool operator==(const AnalyticsCollectorCall&, const AnalyticsCollectorCall&) = default;
};

class RecordingAnalyticsCollector final : public AnalyticsCollector {
public:
    explicit RecordingAnalyticsCollector(AnalyticsCollectorConfig config)
        : config_(std::move(config)) {}

    /// A factory making plain recording collectors.
    [[nodiscard]] static AnalyticsCollectorFactory factory();

    [[nodiscard]] const AnalyticsCollectorConfig& config() const override { return config_; }
    /// Attaching a null player is ignored and not recorded: there is nothing to watch.
    void attachPlayer(AnalyticsPlayerHandle player) override;
    /// Recorded also when nothing is attached, with a null player.
    void detachPlayer() override;

    /// The player watched now; null when detached.
    [[nodiscard]] AnalyticsPlayerHandle attachedPlayer() const noexcept { return attached_; }
    [[nodiscard]] bool isAttached() const noexcept { return attached_ != nullptr; }
    /// Every recorded call, oldest first.
    [[nodiscard]] const std::vector<AnalyticsCollectorCall>& calls() const noexcept {
        return calls_;
    }

private:
    AnalyticsCollectorConfig config_;
    AnalyticsPlayerHandle attached_ = nullptr;
    std::vector<AnalyticsCollectorCall> calls_;
};

}  // namespace orlevo::detail
