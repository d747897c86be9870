// PlatformServices: every platform piece a player leans on, collected in one place
// and handed in at construction. The public player builds the real ones
// (makeRealPlatformServices); tests build one from fakes field by field. Nothing
// else in the library reaches for a process-wide singleton except the network
// monitor, which is process-wide by design.
#pragma once

#include "Platform/AnalyticsCollector.h"
#include "Platform/Curl/CurlHttpTransport.h"
#include "Platform/HttpTransport.h"
#include "Platform/KeyValueStore.h"
#include "Platform/PictureInPictureController.h"
#include "Platform/Scheduler.h"
#include "Util/DeviceInfo.h"
#include "Util/ORVNetworkMonitor.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orlevo::detail {

class PlaybackStatsCollector;

struct PlatformServices {
    /// The main loop, background pool, timers and wall clock.
    std::shared_ptr<Scheduler> scheduler;
    /// Every HTTP exchange of the library (backend, tracking pings).
    std::shared_ptr<HttpTransport> httpTransport;
    /// Registration state and the pending final beacon; survives restarts.
    std::shared_ptr<KeyValueStore> store;
    /// Network state for the restriction rules; the process-wide monitor unless a test
    /// gives its own.
    std::shared_ptr<ORVNetworkMonitor> networkMonitor;
    /// Device class and integrity for the restriction rules.
    std::shared_ptr<const DeviceInfo> deviceInfo;
    /// Why the persisted store could not be opened, when state is kept in memory instead.
    std::optional<std::string> storeProblem;
    /// Picture-in-picture controllers for the player view's layer.
    PictureInPictureControllerFactory pictureInPictureControllerFactory;
    /// One analytics collector per loaded source.
    AnalyticsCollectorFactory analyticsCollectorFactory;
    /// The quality-of-experience statistics, when the host asked for them: the transport
    /// above already tells it of every exchange (PlaybackStatsCollector::install).
    std::shared_ptr<PlaybackStatsCollector> playbackStats;
};

/// What a host may choose about the real platform pieces.
struct PlatformOptions {
    /// Where the persisted store lives; the XDG state directory when absent.
    std::optional<std::filesystem::path> storePath;
    /// Device facts the host sets instead of this machine's (LinuxDeviceInfo::Options);
    /// when any is given they replace the process's device facts.
    std::optional<DeviceType> deviceType{};
    std::function<bool()> integrityCheck{};
    std::optional<std::string> modelIdentifier{};
    /// Proxy, CA file, user agent, extra header fields and time-outs of the transport.
    CurlHttpTransport::Options transport{};
    /// A transport other players use too (a runtime's): taken instead of a new one, and
    /// `transport` is not used.
    std::shared_ptr<HttpTransport> sharedTransport{};
    /// Keep the state in memory, not in the store file: `storePath` is not used.
    bool inMemoryStore = false;
};

/// The real pieces on `scheduler`: curl transport (or the shared one), SQLite store (in memory,
/// with an error line and `storeProblem`, when the file cannot be opened), the process-wide network
/// monitor, the process's device facts (ORVDevice.h), the headless picture-in-picture controller
/// and the recording analytics collector.
[[nodiscard]] PlatformServices makeRealPlatformServices(std::shared_ptr<Scheduler> scheduler,
                                                        const PlatformOptions& options = {});

}  // namespace orlevo::detail
