// zanth-sim: serves the simulated backend until SIGINT or SIGTERM.
#include "DemoConfig.h"
#ifdef ZANTH_SIM_WITH_MEDIA
#include "DemoMedia.h"
#endif
#include "HlsChannelServer.h"
#include "HostileAnswers.h"
#include "JournalWriter.h"
#include "ZanthSim.h"

#include <orlevo/ORVVersion.h>

#include <CLI/CLI.hpp>

#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace {

/// Why nothing can listen on `host`:`port`, found by trying it as the server did (an
/// IPv4 address; anything else gets a generic answer).
std::string listenProblem(const std::string& host, int port) {
    // Binds a probe socket the way the server would have, so that the message can name the real
    // cause: this is only tried after start() has already failed.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // inet_pton accepts only a numeric IPv4 address here, so a host name such as "localhost" or an
    // IPv6 address gets the generic answer without any bind being tried.
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        return "not an address this machine can listen on";
    }
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    // With SO_REUSEADDR set, a port held only by lingering closed connections still binds, so
    // EADDRINUSE points to a live listener.
    setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // If the probe binds, nothing visible stops listening, so the generic text stands.
    std::string problem = "the server could not start";
    if (bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // errno is read straight after bind, before close() can overwrite it.
        problem = errno == EADDRINUSE ? "the port is in use (by another zanth-sim?)"
                                      : std::strerror(errno);
    }
    // Closes the probe so that it does not hold the port itself.
    close(probe);
    return problem;
}

// Usage mistakes exit with 2; failures at run time exit with 1.
int usageError(const std::string& message) {
    std::fprintf(stderr, "zanth-sim: %s\nRun with --help for more information.\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "zanth-sim: a local simulator of the Zanth backend, its CDNs, FairPlay endpoints and "
        "ad-tracking endpoint.\n\nWithout --demo it serves the test channels (30-minute "
        "programmes); with --demo (implied by --config and the timing flags) the demo: "
        "short programmes, restrictions, ad breaks, two CDNs, personal info."};
    app.set_help_flag("-h,--help", "print this help and exit");
    app.set_version_flag("--version", std::string("zanth-sim ") + ORLEVO_VERSION_STRING,
                         "print the version and exit");
    int port = 0;
    std::string host = "127.0.0.1";
    std::optional<double> beaconInterval;
    std::string authToken;
    bool demo = false;
    std::string configPath;
    std::string journalPath;
    std::optional<std::int64_t> programLength;
    std::optional<std::int64_t> adInterval;
    std::optional<double> adDuration;
    std::optional<double> segmentDuration;
    std::optional<double> dvrDuration;
    std::optional<int> restrictedEvery;
    std::vector<std::string> hostile;
    bool media = false;
#ifdef ZANTH_SIM_WITH_MEDIA
    bool fragmentedMp4 = false;
#endif
    // The range keeps the port within what the uint16 cast in listenProblem can hold.
    app.add_option("--port", port, "TCP port to listen on (0: a free port)")
        ->check(CLI::Range(0, 65535));
    app.add_option("--host", host, "address to listen on");
    // PositiveNumber rejects 0 and negative intervals.
    app.add_option("--beacon-interval", beaconInterval, "beacon \"interval\" in seconds")
        ->check(CLI::PositiveNumber);
    app.add_option("--auth-token", authToken,
                   "refuse requests whose AuthorizationToken differs (default: accept any)");
    app.add_flag("--demo", demo,
                 "serve the demo (titles demo-live, demo-vod, demo-protected; token demo-token, "
                 "owner demo-owner)");
    app.add_option("--config", configPath,
                   "JSON file with demo timing: programLength, adBreakInterval, "
                   "adBreakDuration, beaconInterval, segmentDuration, liveDvrDuration "
                   "(seconds), restrictedEvery; flags override it")
        ->check(CLI::ExistingFile);
    app.add_option("--programme-length", programLength, "demo programme length in seconds");
    app.add_option("--ad-interval", adInterval,
                   "demo ad breaks start at every multiple of this many seconds (0: none)");
    app.add_option("--ad-duration", adDuration, "demo ad break length in seconds");
    app.add_option("--segment-duration", segmentDuration, "demo segment length in seconds");
    app.add_option("--dvr-duration", dvrDuration, "demo live DVR window in seconds");
    app.add_option("--restricted-every", restrictedEvery,
                   "every n-th demo programme carries non-blocking restrictions (0: none)");
#ifdef ZANTH_SIM_WITH_MEDIA
    app.add_flag("--media", media,
                 "serve real H.264 + AAC media for the video variants and the audio "
                 "renditions (encoded once with "
                 "GStreamer into ~/.cache/orlevo-sim; whole-second segments)");
    app.add_flag("--fmp4", fragmentedMp4,
                 "with --media: the video variants in fragmented MP4 (an EXT-X-MAP init "
                 "section each) instead of MPEG-TS");
#endif
    // Builds the help text's list from the known answers, for example "a, b, c".
    std::string hostileNames;
    for (const auto& [name, answer] : zanthsim::hostileAnswers()) {
        hostileNames += (hostileNames.empty() ? "" : ", ") + name;
    }
    app.add_option("--hostile", hostile,
                   "answer as a broken or hostile backend would (repeatable): " + hostileNames)
        ->check([](const std::string& name) {
            return zanthsim::hostileAnswerNamed(name) ? std::string()
                                                      : "unknown hostile answer " + name;
        });
    app.add_option("--journal", journalPath,
                   "write every request to this file as it arrives, one JSON object a line");
    // Help and version requests print and exit through app.exit(); any other parse error becomes a
    // usage error with status 2.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return usageError(e.what());
    }

    // A config file or any timing flag turns the demo on. --beacon-interval alone does not, since
    // it also applies without the demo.
    demo = demo || !configPath.empty() || programLength || adInterval || adDuration ||
           segmentDuration || dvrDuration || restrictedEvery;

    // Wait for the stop signals synchronously instead of handling them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocks the stop signals before the simulator creates any threads, so every thread inherits
    // the mask and sigwait() below receives them. Otherwise SIGINT's default action would end the
    // process without sim.stop() or journal.stop().
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // Without the demo, the configuration stays Config::demo(), with only the beacon interval and
    // auth token overridden.
    zanthsim::Config config = zanthsim::Config::demo();
    std::optional<zanthsim::HlsOptions> hlsOptions;
    if (demo) {
        zanthsim::DemoTiming timing;
        // The file is read first, so each flag given below overrides its value from the file.
        if (!configPath.empty()) {
            std::ifstream file(configPath);
            std::stringstream text;
            text << file.rdbuf();
            auto read = zanthsim::readDemoTiming(text.str());
            // readDemoTiming yields either a problem text or the timing.
            if (const auto* problem = std::get_if<std::string>(&read)) {
                return usageError(configPath + ": " + *problem);
            }
            timing = std::get<zanthsim::DemoTiming>(read);
        }
        if (programLength) {
            timing.programLength = std::chrono::seconds(*programLength);
        }
        if (adInterval) {
            timing.adBreakInterval = std::chrono::seconds(*adInterval);
        }
        if (adDuration) {
            timing.adBreakDuration = *adDuration;
        }
        if (beaconInterval) {
            timing.beaconInterval = *beaconInterval;
        }
        if (segmentDuration) {
            timing.segmentDuration = *segmentDuration;
        }
        if (dvrDuration) {
            timing.liveDvrDuration = *dvrDuration;
        }
        if (restrictedEvery) {
            timing.restrictedEvery = *restrictedEvery;
        }
        // An empty text means the timing is acceptable.
        if (auto problem = zanthsim::validateDemoTiming(timing); !problem.empty()) {
            return usageError(problem);
        }
        config = zanthsim::demoConfig(timing);
        hlsOptions = zanthsim::demoHlsOptions(timing);
    } else if (beaconInterval) {
        config.beaconInterval = *beaconInterval;
    }
    // With no token given, requiredAuthToken stays unset and any token is accepted.
    if (!authToken.empty()) {
        config.requiredAuthToken = authToken;
    }
    zanthsim::ZanthSim sim(config);
    // --media exists only in builds with ZANTH_SIM_WITH_MEDIA; otherwise `media` stays false.
    if (media) {
        if (!hlsOptions) {
            // Without the demo, the media is added to the HLS server's current options.
            hlsOptions = sim.hls().options();
        }
#ifdef ZANTH_SIM_WITH_MEDIA
        const double seconds = hlsOptions->segmentDuration;
        // Segments must be whole seconds of at least one: 2.0 passes, while 1.5 and 0.5 are
        // refused. This makes the int cast below exact.
        if (seconds != std::floor(seconds) || seconds < 1) {
            return usageError("--media needs whole-second segments");
        }
        std::string problem;
        hlsOptions->media = zanthsim::DemoMedia::load(
            zanthsim::DemoMediaSpec::standard(static_cast<int>(seconds), fragmentedMp4), &problem);
        if (!hlsOptions->media) {
            std::fprintf(stderr, "zanth-sim: no media: %s\n", problem.c_str());
            return 1;
        }
#endif
    }
    // The options are applied before start(), so the first request already sees them.
    if (hlsOptions) {
        sim.hls().setOptions(*hlsOptions);
    }
    // The writer is attached before start() so that it records requests from the very first one.
    zanthsim::JournalWriter journal(sim);
    if (!journalPath.empty() && !journal.start(journalPath)) {
        std::fprintf(stderr, "zanth-sim: cannot write the journal to %s\n", journalPath.c_str());
        return 1;
    }
    // On failure, the listen is tried again by hand to explain the cause.
    if (!sim.start(port, host)) {
        std::fprintf(stderr, "zanth-sim: cannot listen on %s:%d: %s\n", host.c_str(), port,
                     listenProblem(host, port).c_str());
        return 1;
    }
    // The hostile answers are applied in command-line order, once the simulator is listening.
    for (const auto& name : hostile) {
        zanthsim::applyHostileAnswer(sim, *zanthsim::hostileAnswerNamed(name));
    }
    // baseUrl() carries the port actually bound, which differs from 0 when --port was 0. The flush
    // pushes the line out even when stdout is a pipe.
    std::printf("zanth-sim listening on %s\n", sim.baseUrl().c_str());
    std::fflush(stdout);

    int received = 0;
    // Waits for SIGINT or SIGTERM. The simulator stops before the journal does, so no request
    // arrives after the writer has stopped.
    sigwait(&signals, &received);
    sim.stop();
    journal.stop();
    return 0;
}
