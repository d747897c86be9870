// Orlevo: the player a host application creates to play an operator's live and
// on-demand video. It creates the playback engine and the engine's view inside the
// host's view, resolves sources (a manifest URL, or a media identifier through the
// operator's backend), loads them into the engine, and reports everything the host
// hears as library events to the ORVPlayerEventListeners registered on it
// (addEvent / removeEvent, inherited from ORVPlayerEventDispatcher).
//
// Ownership: the host owns the player (Orlevo::create returns a std::shared_ptr; the
// engine, timers and completions hold it weakly). The player owns the engine, its view
// (which it inserts into the host's view), the programme manager, the ad tracker and
// the presentation helpers; it keeps the host's configuration, its listeners and its
// picture-in-picture listeners alive, and holds the fullscreen handler weakly. A player
// made by create() owns its loop and HTTP transport unless it shares an OrlevoRuntime's
// (Options::runtime, OrlevoRuntime.h): when it goes, its exchanges end
// and the completions still queued on its loop are released unrun (a final beacon not
// yet answered stays stored and goes out with the next backend load).
//
// Threading and environment
// -------------------------
// - One thread, the "main loop", runs every call into the player and every callback out
//   of it (listener events, picture-in-picture and fullscreen calls). A player made by
//   Orlevo::create owns its loop (an asio::io_context) and the host drives it in one of
//   three ways:
//     * run() on the host's main thread: blocks, running the loop until stop();
//     * poll() from the host's own UI loop, once per iteration: runs what is ready and
//       returns at once;
//     * startOwnThread(): the library runs the loop on a thread of its own; the host
//       then makes its calls through post(), and its listeners are called there. To
//       let go, the host calls stop(), which waits for that thread, and then drops its
//       reference.
//   The thread that called create() counts as the main thread until run(), poll(),
//   runUntil() or startOwnThread() names another. Debug builds check the thread.
// - Calls made on the main loop return before any listener hears their outcome:
//   load(), unload(), destroy() and the rest report through later events.
// - Besides the main loop the library uses a small background thread pool (network
//   path changes, delayed programme queries, ad-tracking pings) and one HTTP transport
//   thread (libcurl multi); their results are posted back to the main loop.
// - Process-wide effects: curl_global_init runs once, the first time a player is created,
//   and is never undone; the network path monitor (rtnetlink) is shared by every player
//   of the process; the log switch (ORVPlayerConfiguration::isLoggingEnabled, set at
//   creation) is process-wide and logging goes to standard output. No signal handlers
//   are installed.
// - Environment: the only variable read is SIMULATOR_MODEL_IDENTIFIER (device
//   description), apart from XDG_STATE_HOME and HOME to find the default store.
// - Persisted state (registration, auth token, a pending final beacon) lives in
//   $XDG_STATE_HOME/orlevo/orlevo.sqlite3 (~/.local/state/... when unset), or in
//   Options::storePath when the host gives one.
#pragma once

#include <orlevo/Configuration/ORVPlaybackStatsOptions.h>
#include <orlevo/Events/ORVFullscreenEventDispatcher.h>
#include <orlevo/Events/ORVFullscreenHandler.h>
#include <orlevo/Events/ORVPictureInPictureEventDispatcher.h>
#include <orlevo/Events/ORVPictureInPictureListener.h>
#include <orlevo/Events/ORVPlayerEventDispatcher.h>
#include <orlevo/Events/ORVProgramEventListener.h>
#include <orlevo/Events/ORVQuartileEventListener.h>
#include <orlevo/ORVExchangeRecord.h>
#include <orlevo/ORVFinalBeaconFate.h>
#include <orlevo/ORVLogRecord.h>
#include <orlevo/ORVPlaybackStats.h>
#include <orlevo/ORVPlayerAPI.h>
#include <orlevo/ORVProgram.h>
#include <orlevo/Platform/PlatformView.h>
#include <orlevo/Platform/VideoLayer.h>
#include <orlevo/Vendor/VendorPlayer.h>
#include <orlevo/Vendor/VendorPlayerView.h>
#include <orlevo/Vendor/VendorSourceConfig.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class ORVProgramManager;
class ORVQuartileEventManager;
class ORVPictureInPictureManager;
class OrlevoRuntime;
namespace orlevo {
class VendorPlayerFactory;
}  // namespace orlevo

namespace orlevo::detail {
class AnalyticsCollector;
class AsioScheduler;
class CurlHttpTransport;
struct PlatformServices;
struct OrlevoAccess;
}  // namespace orlevo::detail

/// The player a host creates with Orlevo::create and owns through the returned
/// std::shared_ptr. It drives the engine, resolves sources through the operator's
/// backend, tracks the live programme guide and the ad markers, and reports to its
/// listeners. Used on its main loop only, apart from stop() and post(); see the top of
/// this header for threading, ownership and process-wide effects.
class Orlevo final : public ORVPlayerEventDispatcher,
                     public ORVPlayerAPI,
                     public ORVProgramEventListener,
                     public ORVQuartileEventListener,
                     public std::enable_shared_from_this<Orlevo> {
    struct Passkey {};

public:
    /// The device classes the entitlement rules tell apart.
    enum class DeviceClass { unspecified, phone, tablet, tv };

    /// The built-in engines.
    enum class Engine {
        /// The decoding engine where the library was built with it, else the headless one.
        automatic,
        /// Loads playlists and segments and runs the timeline without decoding: no
        /// pictures or sound.
        headless,
        /// Decodes and renders through GStreamer; create() fails when the library was
        /// built without it or GStreamer cannot start.
        gstreamer,
    };

    /// How the player's HTTP requests go out: to the backend, to the media servers and,
    /// where said, to ad-tracking servers.
    struct HttpSettings {
        /// Proxy for every request, as libcurl takes it ("http://proxy:3128",
        /// "socks5h://10.0.0.1"); empty: the environment's (http_proxy, https_proxy,
        /// no_proxy).
        std::string proxy{};
        /// PEM certificates to trust for https instead of the system's store (a private
        /// backend's authority). Peer and host verification stay on either way.
        std::optional<std::filesystem::path> caFile{};
        /// The User-Agent of every request; empty: "Orlevo/<version>".
        std::string userAgent{};
        /// Header fields (name, value) added to every backend and media request that does
        /// not set the field itself; never to ad-tracking pings, which go to third
        /// parties. A name or value that could split a request (control characters,
        /// colons in names) makes create() fail.
        std::vector<std::pair<std::string, std::string>> headers{};
        /// Time allowed to connect (TCP and TLS); zero: libcurl's.
        std::chrono::milliseconds connectTimeout{0};
        /// Upper bound of every request's time-out (60 s for the backend, 15 s for media,
        /// 10 s for pings); zero: those alone.
        std::chrono::milliseconds requestTimeout{0};
    };

    /// What a host may choose about the platform the player runs on.
    struct Options {
        /// The persisted store's file; the XDG state directory when absent.
        std::optional<std::filesystem::path> storePath{};
        /// The device facts, where the host knows better than this machine does. When any
        /// of them is given, they replace the facts of the whole process (one device runs
        /// one process), for this player and every later one; each is asked once.
        /// The class the entitlement rules see; absent: the chassis (/etc/machine-info,
        /// else the SMBIOS chassis type).
        std::optional<DeviceClass> deviceClass{};
        /// The device-integrity check: true when the device is compromised. Called once,
        /// on the calling thread, during create(); absent: never compromised.
        std::function<bool()> integrityCheck{};
        /// The hardware model identifier sent in the device profile; absent: uname's
        /// machine field.
        std::optional<std::string> modelIdentifier{};
        /// Where the library's log lines go instead of standard output while logging is on
        /// (ORVPlayerConfiguration::isLoggingEnabled still switches it). Process-wide, like
        /// the switch: the last player created with a handler sets it for every player.
        /// See ORVLogRecord.h for the threads it is called on.
        ORVLogHandler logHandler{};
        /// Proxy, CA file, user agent, extra header fields and time-outs.
        HttpSettings http{};
        /// The engine that plays the media, unless `engineFactory` is given.
        Engine engine = Engine::automatic;
        /// Built-in engines: load media segments (the normal work). Off: only playlists
        /// and keys are fetched and every listed segment counts as loaded at once, for
        /// load tests with many players in one process. The decoding engine needs media
        /// and ignores it.
        bool loadMedia = true;
        /// The decoding engine: play sound on the default audio output. Off: no audio
        /// output at all (servers, tests).
        bool audioOutput = true;
        /// Told of every HTTP exchange of the player (backend, media, tracking pings) when
        /// it starts and when it ends, on the main loop: for progress displays and
        /// diagnostics. Absent: nothing is told. See ORVExchangeRecord.h.
        ORVExchangeObserver exchangeObserver{};
        /// The decoding engine, when the parent view has no native window
        /// (PlatformView::nativeWindowHandle): show the pictures in a window of the engine's
        /// own on the X11 display ($DISPLAY). Off: frames are decoded and dropped.
        bool ownVideoWindow = false;
        /// A host's own engine. When set, create() asks it for the engine and its view
        /// (see VendorPlayerFactory.h) and `engine` is ignored.
        std::shared_ptr<orlevo::VendorPlayerFactory> engineFactory{};
        /// Wraps the engine factory create() settled on (`engineFactory`, or the built-in
        /// one `engine` names) before it is used: called once, on the creating thread, with
        /// that factory; returns the factory to use instead, typically one that delegates to
        /// it and decorates or watches what it makes. Returning null makes create() fail.
        /// Absent: the factory is used as it is.
        std::function<std::shared_ptr<orlevo::VendorPlayerFactory>(
            std::shared_ptr<orlevo::VendorPlayerFactory> builtIn)>
            wrapEngineFactory{};
        /// For hosts that run their own event loop (GLib, Qt, poll(2)) and call poll()
        /// only when there is work: called whenever the player's loop has something for
        /// poll() (a task arrived, a timer fell due), once per batch until poll() runs. It
        /// runs on a thread of the library and must not call into the player: wake the
        /// host's loop instead (post an event, write a pipe) and call poll() from there.
        /// Setting it implies `wakeupDescriptor`.
        std::function<void()> wakeup{};
        /// Open wakeupDescriptor() for the host's loop to wait on. Off by default: it
        /// takes three file descriptors per player.
        bool wakeupDescriptor = false;
        /// The loop and HTTP transport to share with the runtime's other players (see
        /// OrlevoRuntime.h); absent: the player makes its own. On a runtime, `http`,
        /// `wakeup` and `wakeupDescriptor` are the runtime's, and run(), poll(),
        /// runUntil(), startOwnThread() and stop() of the player do nothing.
        std::shared_ptr<OrlevoRuntime> runtime{};
        /// Keep the persisted state (registration, auth token, owed final beacons) in
        /// memory only, lost with the player, and leave `storePath` unused: for load tests
        /// and other hosts with many short-lived players that must not share one file.
        bool inMemoryStore = false;
        /// Quality-of-experience statistics for stats() and, with an interval, the
        /// listeners' onStats. Off by default; see ORVPlaybackStatsOptions.h.
        ORVPlaybackStatsOptions stats{};
    };

    /// A player inside `parentView`, built from `configuration`, with its own main loop
    /// (or the runtime's), the HTTP transport, the persisted store, the process-wide
    /// network monitor and the engine `options` name (the decoding engine by default
    /// where the library was built with it). Null, with an error log line, when
    /// `parentView` or `configuration` is null or `options` cannot be honoured (refused
    /// HTTP settings, an engine that cannot start, a wakeup descriptor the kernel
    /// refuses, a wrapper that returns no factory). Call on the thread that will run the
    /// loop.
    [[nodiscard]] static std::shared_ptr<Orlevo> create(
        std::shared_ptr<orlevo::PlatformView> parentView,
        std::shared_ptr<ORVPlayerConfiguration> configuration, const Options& options);
    /// As above, with the default options.
    [[nodiscard]] static std::shared_ptr<Orlevo> create(
        std::shared_ptr<orlevo::PlatformView> parentView,
        std::shared_ptr<ORVPlayerConfiguration> configuration);

    /// Use Orlevo::create (or the library's internal factory). Runs the construction;
    /// listeners are wired by the factory once the player is shared.
    Orlevo(Passkey, std::shared_ptr<orlevo::PlatformView> parentView,
           std::shared_ptr<ORVPlayerConfiguration> configuration,
           const orlevo::detail::PlatformServices& services,
           orlevo::VendorPlayerFactory& vendorFactory,
           std::shared_ptr<orlevo::detail::AsioScheduler> ownLoop);
    ~Orlevo() override;

    Orlevo(const Orlevo&) = delete;
    Orlevo& operator=(const Orlevo&) = delete;

    /// Why this player keeps its state in memory instead of the persisted store (a
    /// read-only, full or corrupt state directory, no home directory): registrations and
    /// owed final beacons are then lost on exit. Nothing when the store is in use.
    [[nodiscard]] const std::optional<std::string>& persistedStoreProblem() const;

    // The main loop (players made by create(); on other players these do nothing and
    // return 0 / false, except post()).

    /// Runs the loop on the calling thread until stop(); returns the handlers run.
    std::size_t run();
    /// Runs what is ready without waiting; returns the handlers run.
    std::size_t poll();
    /// A descriptor that polls readable (POLLIN) while poll() has work: a task arrived
    /// or a timer of the loop fell due. Wait on it in the host's loop (poll(2), epoll, a
    /// GLib or Qt socket notifier), then call poll(), which clears it. Only with
    /// Options::wakeupDescriptor or Options::wakeup; -1 otherwise. Owned by the player,
    /// open until it is destroyed. Any thread.
    [[nodiscard]] int wakeupDescriptor() const;

    /// Writes the last picture the decoding engine rendered to `png` as a PNG image, at
    /// its decoded size. False, with the file untouched, when there is none (the headless
    /// engine or a host's own, no frame shown yet) or the file cannot be written. Main
    /// loop.
    bool writeSnapshot(const std::filesystem::path& png) const;
    /// Runs the loop on the calling thread until `done()` holds or `timeout` passes;
    /// returns whether `done()` held.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    /// Makes run() return; a loop on the library's thread ends, and stop() waits for that
    /// thread unless called on it (the caller then counts as the main thread). Any thread.
    void stop();
    /// Runs the loop on a thread the library owns, until stop() or the player is gone.
    void startOwnThread();
    /// Runs `task` on the main loop after what is queued. Any thread.
    void post(std::function<void()> task);

    // ORVPlayerAPI.

    [[nodiscard]] bool isDestroyed() const override;
    [[nodiscard]] bool isMuted() const override;
    [[nodiscard]] int volume() const override;
    void setVolume(int volume) override;
    [[nodiscard]] bool isPaused() const override;
    [[nodiscard]] bool isPlaying() const override;
    [[nodiscard]] bool isLive() const override;
    [[nodiscard]] double duration() const override;
    [[nodiscard]] double currentTime() const override;
    [[nodiscard]] std::optional<ORVTimeRange> getSeekableRange() const override;
    [[nodiscard]] std::optional<ORVTimeRange> getCurrentLiveProgramTimeRange() const override;
    [[nodiscard]] std::shared_ptr<ORVPlayerConfiguration> config() const override;
    [[nodiscard]] double maxTimeShift() const override;
    [[nodiscard]] double timeShift() const override;
    void setTimeShift(double timeShift) override;
    [[nodiscard]] std::vector<std::shared_ptr<const ORVSubtitleTrack>> getAvailableSubtitleTracks()
        const override;
    [[nodiscard]] std::shared_ptr<const ORVSubtitleTrack> getCurrentSubtitleTrack() const override;
    [[nodiscard]] std::vector<std::shared_ptr<const ORVAudioTrack>> getAvailableAudioTracks()
        const override;
    [[nodiscard]] std::shared_ptr<const ORVAudioTrack> getCurrentAudioTrack() const override;
    [[nodiscard]] bool isAd() const override;
    [[nodiscard]] bool isAirPlayActive() const override;
    [[nodiscard]] bool isAirPlayAvailable() const override;
    [[nodiscard]] float playbackSpeed() const override;
    void setPlaybackSpeed(float speed) override;
    [[nodiscard]] double bufferLevel() const override;
    [[nodiscard]] ORVMediaSourceType streamType() const override;
    [[nodiscard]] std::uint64_t maxSelectableBitrate() const override;
    void setMaxSelectableBitrate(std::uint64_t bitsPerSecond) override;
    [[nodiscard]] float currentVideoFrameRate() const override;
    [[nodiscard]] std::vector<std::shared_ptr<const ORVVideoQuality>> availableVideoQualities()
        const override;
    [[nodiscard]] std::shared_ptr<const ORVVideoQuality> videoQuality() const override;
    [[nodiscard]] ORVScalingMode scalingMode() const override;
    void setScalingMode(ORVScalingMode mode) override;
    [[nodiscard]] bool isPictureInPicture() const override;
    [[nodiscard]] bool isPictureInPictureAvailable() const override;
    void load(std::shared_ptr<const ORVSourceConfiguration> sourceConfiguration) override;
    void unload() override;
    void destroy() override;
    void play() override;
    void pause() override;
    void setBufferTargetLevel(double value) override;
    void seek(double time) override;
    void mute() override;
    void unmute() override;
    void removeSubtitle(const std::string& trackIdentifier) override;
    void setSubtitle(const std::optional<std::string>& trackIdentifier) override;
    void setAudio(const std::string& trackIdentifier) override;
    [[nodiscard]] double currentTime(ORVTimeMode mode) const override;
    void enterPictureInPicture() override;
    void exitPictureInPicture() override;

    // Presentation and session, outside the protocol.

    /// The host's fullscreen handler, held weakly; null when none or released.
    [[nodiscard]] std::shared_ptr<ORVFullscreenHandler> fullscreenHandlerDelegate() const;
    /// Stores `handler` weakly and gives the engine view the player's fullscreen
    /// dispatcher, which asks it; an empty pointer removes the handler.
    void setFullscreenHandlerDelegate(std::weak_ptr<ORVFullscreenHandler> handler);
    /// Adds a picture-in-picture listener (kept alive; no duplicate check).
    void addListenerForPictureInPicture(std::shared_ptr<ORVPictureInPictureListener> listener);
    /// Replaces the backend auth token of the current backend session and stores it for
    /// later runs. Nothing before a backend source was loaded, or after destruction.
    void updateAuthToken(const std::string& authToken);

    /// unload(), then `completion` with the fate of the final beacon of the backend
    /// session the unload ended, once it is known: sent, stored for a later roll, or none
    /// owed. Runs once on the main loop, never before this call returns; not at all if
    /// the player is destroyed before the beacon's answer. With the beacon outbox on
    /// (ORVPlayerConfiguration::beaconOutbox()) the fate is "sent" once the session's
    /// beacons have all gone out, and "stored for later" after its unload wait. Main loop.
    void unload(std::function<void(ORVFinalBeaconFate)> completion);

    // What the current source resolved to. Main loop.

    /// The live programme on air, as far as the guide and playback tell; absent for
    /// on-demand and external sources and until the guide has answered.
    [[nodiscard]] std::optional<ORVProgram> currentProgram() const;
    /// The live programme expected next; absent between a programme boundary and the
    /// next guide answer.
    [[nodiscard]] std::optional<ORVProgram> nextProgram() const;
    /// The name of the CDN chosen for the current backend source; absent otherwise.
    [[nodiscard]] std::optional<std::string> cdnProvider() const;
    /// The heartbeat period the backend gave the current session, in seconds (held
    /// between 1 s and one day); 0 before its first beacon answer.
    [[nodiscard]] double beaconInterval() const;
    /// The quality-of-experience figures of the current load (reset by each load()), as
    /// of now; all zero when the player was created without Options::stats.
    [[nodiscard]] ORVPlaybackStats stats() const;

    /// Whether the host's UI is in fullscreen (the engine view asks the handler).
    [[nodiscard]] bool fullscreen() const;
    /// Asks the engine view to enter fullscreen; the view asks the fullscreen handler,
    /// and nothing happens without one.
    void enterFullscreen();
    /// Asks the engine view to leave fullscreen, through the fullscreen handler.
    void exitFullscreen();
    /// Shows the AirPlay receiver picker; nothing on Linux.
    void showAirPlayTargetPicker();

    /// The engine's view; its platform view was inserted into the host's view at creation.
    [[nodiscard]] std::shared_ptr<orlevo::VendorPlayerView> vendorPlayerView() const;

    // Engine callbacks the player handles before its listeners hear them.

    /// Marks the source loaded; listeners then hear the duration (on-demand sources), the
    /// ad marks found in the playlist, and source loaded.
    void onSourceLoaded(const orlevo::VendorSourceLoadedEvent& event,
                        orlevo::VendorPlayer& player) override;
    /// Marks the source unloaded, then tells the listeners.
    void onSourceUnloaded(const orlevo::VendorSourceUnloadedEvent& event,
                          orlevo::VendorPlayer& player) override;
    /// Runs the player's clean-up (analytics detached, programme tracking ended), then
    /// tells the listeners.
    void onDestroy(const orlevo::VendorDestroyEvent& event, orlevo::VendorPlayer& player) override;
    /// Passed on for on-demand sources only: a live source's duration is the programme's.
    void onDurationChanged(const orlevo::VendorDurationChangedEvent& event,
                           orlevo::VendorPlayer& player) override;
    void onMetadataParsed(const orlevo::VendorMetadataParsedEvent& event,
                          orlevo::VendorPlayer& player) override;
    /// Feeds the ad tracker the new position, then tells the listeners.
    void onTimeChanged(const orlevo::VendorTimeChangedEvent& event,
                       orlevo::VendorPlayer& player) override;
    void onSeek(const orlevo::VendorSeekEvent& event, orlevo::VendorPlayer& player) override;

    // Programme manager callbacks.

    void onProgramLoaded() override;
    void onProgramError(const ORVErrorPtr& error) override;
    void onProgramRestrictions(const std::vector<ORVProgramRestriction>& restrictions) override;
    void onProgramTimeChanged(Instant startTime, Instant endTime) override;

private:
    friend struct orlevo::detail::OrlevoAccess;

    /// Wires the listeners that need the player shared: the engine's, the programme
    /// manager's and the ad tracker's lists.
    void completeConstruction();
    void createPlayerView();
    void cleanUp();
    [[nodiscard]] std::shared_ptr<orlevo::VendorFairplayConfig> getFairplayConfiguration();
    void enableAnalytics();
    void onVideoGravityChanged(const orlevo::VideoLayerChange& change);
    [[nodiscard]] std::shared_ptr<orlevo::VideoLayer> videoLayer() const;
    [[nodiscard]] std::optional<double> currentProgramStart() const;
    /// Parses a FairPlay reply and returns the base64 text of its `element` ("cert" or
    /// "ckc"); absent when the reply is not XML or has no such element.
    [[nodiscard]] std::optional<std::string> collectKeyText(
        const std::vector<std::uint8_t>& response, const std::string& element);

    /// The player's state, kept out of this header.
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
