// zanth-sim: serves the simulated backend until SIGINT or SIGTERM.
#include "ZanthSim.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    CLI::App app{"zanth-sim: a local simulator of the Zanth backend"};
    int port = 0;
    std::string host = "127.0.0.1";
    double beaconInterval = 30;
    std::string authToken;
    app.add_option("--port", port, "TCP port to listen on (0: a free port)")
        ->check(CLI::Range(0, 65535));
    app.add_option("--host", host, "address to listen on");
    app.add_option("--beacon-interval", beaconInterval, "beacon \"interval\" in seconds")
        ->check(CLI::PositiveNumber);
    app.add_option("--auth-token", authToken,
                   "refuse requests whose AuthorizationToken differs (default: accept any)");
    CLI11_PARSE(app, argc, argv);

    // Wait for the stop signals synchronously instead of handling them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    auto config = zanthsim::Config::demo();
    config.beaconInterval = beaconInterval;
    if (!authToken.empty()) {
        config.requiredAuthToken = authToken;
    }
    zanthsim::ZanthSim sim(config);
    if (!sim.start(port, host)) {
        std::fprintf(stderr, "zanth-sim: cannot listen on %s:%d\n", host.c_str(), port);
        return 1;
    }
    std::printf("zanth-sim listening on %s\n", sim.baseUrl().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    sim.stop();
    return 0;
}
