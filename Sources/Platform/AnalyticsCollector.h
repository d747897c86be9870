// AnalyticsCollector: the playback-analytics collector a player can have attached.
// It is made for one source from descriptive values (AnalyticsCollectorConfig),
// then attached to the player it watches and detached when that player goes away.
//
// The player is named by an opaque handle: the collector compares it and never
// dereferences it. Threading: main loop only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orlevo::detail {

/// Identity of the player a collector watches (the engine object's address).
using AnalyticsPlayerHandle = const void*;

/// What the collector is told about the source. Every value is optional; an
/// absent one is passed on as absent.
struct AnalyticsCollectorConfig {
    std::optional<std::string> title = std::nullopt;
    std::optional<std::string> videoId = std::nullopt;
    /// Name of the CDN the manifest comes from.
    std::optional<std::string> cdnProvider = std::nullopt;
    std::optional<std::string> customerUserId = std::nullopt;
    std::optional<std::string> experimentName = std::nullopt;
    std::optional<std::string> customData1 = std::nullopt;
    std::optional<std::string> customData2 = std::nullopt;
    std::optional<std::string> customData3 = std::nullopt;
    std::optional<std::string> customData4 = std::nullopt;
    std::optional<std::string> customData5 = std::nullopt;

    friend bool operator==(const AnalyticsCollectorConfig&,
                           const AnalyticsCollectorConfig&) = default;
};

class AnalyticsCollector {
public:
    virtual ~AnalyticsCollector() = default;
    AnalyticsCollector(const AnalyticsCollector&) = delete;
    AnalyticsCollector& operator=(const AnalyticsCollector&) = delete;

    /// The values the collector was made with.
    [[nodiscard]] virtual const AnalyticsCollectorConfig& config() const = 0;
    /// Starts watching `player`, replacing any player watched before.
    virtual void attachPlayer(AnalyticsPlayerHandle player) = 0;
    /// Stops watching; nothing when no player is attached.
    virtual void detachPlayer() = 0;

protected:
    AnalyticsCollector() = default;
};

/// Makes a collector from its values. How the player gets its collectors, so that
/// tests can keep hold of every one it made.
using AnalyticsCollectorFactory =
    std::function<std::shared_ptr<AnalyticsCollector>(AnalyticsCollectorConfig)>;

}  // namespace orlevo::detail
