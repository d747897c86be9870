// A host with an event loop of its own, as a GLib, Qt or plain poll(2) application has:
// the player's wakeup descriptor sits in the host's poll set beside the host's own
// descriptors (here standard input: a line starting with "q" unloads and quits), and poll() runs
// only when the descriptor says there is work. The library's log lines go to the host's sink
// (standard error, warnings and errors only) and errors are told apart by category. The
// engine comes through a factory of the host's own, which wraps the built-in one and watches
// the engines it makes. Uses the public headers only.
//
//   orlevo-example-poll-host SERVER TOKEN OWNER MEDIA-ID  a live media id through the backend
#include <orlevo/Client/ORVError.h>
#include <orlevo/Configuration/ORVBackendConfiguration.h>
#include <orlevo/Configuration/ORVPlayerConfiguration.h>
#include <orlevo/Configuration/ORVSourceConfiguration.h>
#include <orlevo/Events/ORVErrorEvent.h>
#include <orlevo/Events/ORVPlayerEventListener.h>
#include <orlevo/ORVLogRecord.h>
#include <orlevo/Orlevo.h>
#include <orlevo/Platform/PlatformView.h>
#include <orlevo/Vendor/VendorPlayerFactory.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

// Called on the library's threads: one line at a time.
void logToStandardError(const ORVLogRecord& record) {
    if (record.level < ORVLogLevel::warning) {
        return;
    }
    static std::mutex lock;
    const std::lock_guard hold(lock);
    std::fprintf(stderr, "orlevo %c %.*s:%d %.*s\n", record.tag,
                 static_cast<int>(record.file.size()), record.file.data(), record.line,
                 static_cast<int>(record.message.size()), record.message.data());
}

// The host's engine factory: the built-in engine, made through the library's factory, with a
// note of each engine it makes. A host would decorate the engine or its view here.
class WatchingEngineFactory final : public orlevo::VendorPlayerFactory {
public:
    explicit WatchingEngineFactory(std::shared_ptr<orlevo::VendorPlayerFactory> builtIn)
        : builtIn_(std::move(builtIn)) {}

    std::shared_ptr<orlevo::VendorPlayer> createPlayer(
        std::shared_ptr<orlevo::VendorPlayerConfig> config) override {
        ++enginesMade;
        std::puts("engine made by the host's factory");
        return builtIn_->createPlayer(std::move(config));
    }
    std::shared_ptr<orlevo::VendorPlayerView> createPlayerView(
        std::shared_ptr<orlevo::VendorPlayer> player) override {
        return builtIn_->createPlayerView(std::move(player));
    }

    int enginesMade = 0;

private:
    std::shared_ptr<orlevo::VendorPlayerFactory> builtIn_;
};

class Listener : public ORVPlayerEventListener {
public:
    bool failed = false;
    int timeChanges = 0;

    void onSourceLoaded(const std::shared_ptr<ORVSourceLoadedEvent>& /*event*/) override {
        std::puts("source loaded");
    }
    void onTimeChanged(const std::shared_ptr<ORVTimeChangedEvent>& /*event*/) override {
        ++timeChanges;
    }
    void onError(const std::shared_ptr<ORVErrorEvent>& event) override {
        std::printf("error %s (%s): %s\n", event->code().c_str(),
                    std::string(ORVErrorCategoryName(event->category())).c_str(),
                    event->message().c_str());
        if (const auto cause = event->transportCause()) {
            std::printf("  HTTP status %ld, curl code %d: %s\n", cause->httpStatus, cause->curlCode,
                        cause->description.c_str());
        }
        failed = true;
    }
};

// Waits on the host's descriptors until `done()` holds or `seconds` pass; the player's
// loop runs only when its descriptor is readable.
template <typename Done>
void runHostLoop(Orlevo& player, double seconds, Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    static bool inputOpen = true;
    while (!done() && std::chrono::steady_clock::now() < end) {
        // A closed standard input (a pipe at its end, /dev/null) is left out of the set.
        pollfd watched[2] = {{player.wakeupDescriptor(), POLLIN, 0},
                             {inputOpen ? STDIN_FILENO : -1, POLLIN, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (::poll(watched, 2, static_cast<int>(left.count()) + 1) < 0) {
            return;
        }
        if ((watched[0].revents & POLLIN) != 0) {
            player.poll();
        }
        if ((watched[1].revents & (POLLIN | POLLHUP)) != 0) {
            char command[64];
            const auto count = ::read(STDIN_FILENO, command, sizeof command);
            if (count <= 0) {
                inputOpen = false;
            } else if (command[0] == 'q') {
                return;
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s SERVER TOKEN OWNER MEDIA-ID\n", argv[0]);
        return 2;
    }
    auto configuration = std::make_shared<ORVPlayerConfiguration>();
    configuration->setIsAutoplayEnabled(true);
    configuration->setIsLoggingEnabled(true);
    configuration->setBackendConfiguration(
        ORVBackendConfiguration(argv[1], argv[2], /*accountId=*/"", argv[3]));
    const auto source =
        std::make_shared<ORVSourceConfiguration>(argv[4], /*isLive=*/true, std::nullopt, "Example",
                                                 std::nullopt, std::nullopt, std::nullopt);

    Orlevo::Options options;
    options.wakeupDescriptor = true;
    options.logHandler = logToStandardError;
    options.engine = Orlevo::Engine::headless;
    std::shared_ptr<WatchingEngineFactory> engineFactory;
    options.wrapEngineFactory = [&](std::shared_ptr<orlevo::VendorPlayerFactory> builtIn) {
        engineFactory = std::make_shared<WatchingEngineFactory>(std::move(builtIn));
        return engineFactory;
    };
    auto view = std::make_shared<orlevo::PlatformView>(orlevo::ViewRect{0, 0, 1280, 720});
    auto player = Orlevo::create(view, configuration, options);
    if (!player) {
        return 1;
    }
    auto listener = std::make_shared<Listener>();
    player->addEvent(listener);
    player->load(source);

    runHostLoop(*player, 10.0, [&] { return listener->failed; });
    std::optional<ORVFinalBeaconFate> fate;
    player->unload([&](ORVFinalBeaconFate told) { fate = told; });
    runHostLoop(*player, 5.0, [&] { return fate.has_value(); });
    std::printf("%d time changes\n", listener->timeChanges);
    std::printf("final beacon: %s\n", !fate                               ? "no answer"
                                      : *fate == ORVFinalBeaconFate::sent ? "sent"
                                      : *fate == ORVFinalBeaconFate::storedForLater
                                          ? "stored for later"
                                          : "none owed");
    const bool played =
        !listener->failed && listener->timeChanges > 0 && engineFactory->enginesMade == 1;
    return played ? 0 : 1;
}
