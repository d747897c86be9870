// Orlevo::Impl: the player's state, which the public header keeps behind a pointer so
// that hosts compile against no private type and the layout can change without them.
#pragma once

#include "ORVPictureInPictureManager.h"
#include "ORVProgramManager.h"
#include "ORVQuartileEventManager.h"
#include "Platform/AnalyticsCollector.h"
#include "Platform/Asio/AsioScheduler.h"
#include "Platform/Curl/CurlHttpTransport.h"
#include "Platform/PlatformServices.h"

#include <orlevo/Orlevo.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct Orlevo::Impl {
    // Fields, in their documented order.
    std::shared_ptr<orlevo::VendorPlayer> player_;
    std::shared_ptr<orlevo::PlatformView> playerView_;
    std::string elementName_;
    std::string ckcStringRaw_;
    std::string certStringRaw_;
    std::shared_ptr<ORVPlayerConfiguration> playerConfiguration_;
    std::shared_ptr<ORVProgramManager> programMgr_;
    bool hasSourceLoaded_ = false;
    // The duration the host last heard for the current source: the engine reports the
    // same value again right after source loaded.
    std::optional<double> deliveredDuration_;
    std::shared_ptr<orlevo::VendorPlayerView> bitmovinPlayerView_;
    std::shared_ptr<ORVFullscreenEventDispatcher> fullscreenDispatch_;
    std::shared_ptr<ORVPictureInPictureEventDispatcher> pictureInPictureDispatcher_;
    std::shared_ptr<orlevo::detail::AnalyticsCollector> analyticsCollector_;
    std::shared_ptr<ORVPictureInPictureManager> pictureInPictureManager_;
    std::shared_ptr<orlevo::VendorSourceConfig> sourceConfig_;
    std::shared_ptr<ORVQuartileEventManager> quartileEventManager_;
    std::weak_ptr<ORVFullscreenHandler> fullscreenHandlerDelegate_;

    // Machinery.
    std::unique_ptr<orlevo::detail::PlatformServices> services_;
    std::shared_ptr<orlevo::detail::AsioScheduler> ownLoop_;
    /// The transport create() made for this player alone; shut down with the player.
    std::shared_ptr<orlevo::detail::CurlHttpTransport> ownTransport_;
    std::optional<std::string> persistedStoreProblem_;
    int wakeupDescriptor_ = -1;
    std::function<bool(const std::filesystem::path&)> snapshotWriter_;
    orlevo::VideoLayer::Observation gravityObservation_;
    /// The FairPlay handlers may be called from an engine thread; one parse at a time.
    std::mutex fairplayParseMutex_;
};
