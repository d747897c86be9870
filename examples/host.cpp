// A minimal host: creates a player inside a view, listens to it, loads a source and
// runs the library's main loop on this thread for a few seconds. Uses the public
// headers only.
//
//   orlevo-example-host URL                          a manifest URL
//   orlevo-example-host SERVER TOKEN OWNER MEDIA-ID  a live media id through the backend
#include <orlevo/Configuration/ORVBackendConfiguration.h>
#include <orlevo/Configuration/ORVPlayerConfiguration.h>
#include <orlevo/Configuration/ORVSourceConfiguration.h>
#include <orlevo/Events/ORVPlayerEventListener.h>
#include <orlevo/Orlevo.h>
#include <orlevo/Platform/PlatformView.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

// Every callback arrives on the thread that runs the player's loop: here, main().
class PrintingListener : public ORVPlayerEventListener {
public:
    bool failed = false;

    void onSourceLoaded(const std::shared_ptr<ORVSourceLoadedEvent>& /*event*/) override {
        std::puts("source loaded");
    }
    void onTimeChanged(const std::shared_ptr<ORVTimeChangedEvent>& event) override {
        std::printf("time %.1f\n", event->currentTime());
    }
    void onProgramTimeChanged(const std::shared_ptr<ORVProgramTimeChangedEvent>& event) override {
        std::printf("programme %.0f - %.0f\n", event->timeRange().start, event->timeRange().end);
    }
    void onAdStarted(const std::shared_ptr<ORVAdStartedEvent>& /*event*/) override {
        std::puts("ad started");
    }
    void onError(const std::shared_ptr<ORVErrorEvent>& event) override {
        std::printf("error %s: %s\n", event->code().c_str(), event->message().c_str());
        failed = true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 5) {
        std::fprintf(stderr, "usage: %s URL | SERVER TOKEN OWNER MEDIA-ID\n", argv[0]);
        return 2;
    }
    auto configuration = std::make_shared<ORVPlayerConfiguration>();
    configuration->setIsAutoplayEnabled(true);
    std::shared_ptr<ORVSourceConfiguration> source;
    if (argc == 2) {
        source = std::make_shared<ORVSourceConfiguration>(argv[1], /*isLive=*/false, "Example",
                                                          std::nullopt, std::nullopt);
    } else {
        configuration->setBackendConfiguration(
            ORVBackendConfiguration(argv[1], argv[2], /*accountId=*/"", argv[3]));
        source = std::make_shared<ORVSourceConfiguration>(argv[4], /*isLive=*/true, std::nullopt,
                                                          "Example", std::nullopt, std::nullopt,
                                                          std::nullopt);
    }

    // The host's view; the player puts its own view inside it.
    auto view = std::make_shared<orlevo::PlatformView>(orlevo::ViewRect{0, 0, 1280, 720});
    auto player = Orlevo::create(view, configuration);
    auto listener = std::make_shared<PrintingListener>();
    player->addEvent(listener);
    player->load(source);

    // Run the loop here for ten seconds (or until an error), then unload and wait until
    // the session's final beacon has its answer.
    player->runUntil([&] { return listener->failed; }, std::chrono::seconds(10));
    std::optional<ORVFinalBeaconFate> fate;
    player->unload([&](ORVFinalBeaconFate told) { fate = told; });
    player->runUntil([&] { return fate.has_value(); }, std::chrono::seconds(5));
    const char* told = !fate                                         ? "no answer"
                       : *fate == ORVFinalBeaconFate::sent           ? "sent"
                       : *fate == ORVFinalBeaconFate::storedForLater ? "stored for later"
                                                                     : "none owed";
    std::printf("final beacon: %s\n", told);
    return listener->failed ? 1 : 0;
}
