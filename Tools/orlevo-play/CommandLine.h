// The command line of orlevo-play: three ways to name a source (the embedded demo, a
// manifest URL, a backend media id) and the options common to all of them.
//
// parseCommandLine only reads and checks the words (and a --token-file); it never prints
// or exits, so the rules can be tested. Values are kept as given: checking them is the
// library's job (an empty --token reaches the library, which answers with its own error).
//
// Secrets need not be arguments, which every user of the machine can read in `ps`: the
// backend token comes from --token, else --token-file, else ORLEVO_TOKEN; the application
// token from --app-token, else ORLEVO_APP_TOKEN.
#pragma once

#include <orlevo/Configuration/ORVTimelineReferencePoint.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orlevo::play {

enum class SourceMode {
    /// No source given: the demo channel of a simulator started in-process.
    demo,
    /// --url: a manifest played as given.
    url,
    /// --server: a media id resolved through the backend.
    backend,
};

struct CommandLine {
    SourceMode mode = SourceMode::demo;

    // --url
    std::string url;
    std::optional<double> startOffset;
    std::optional<ORVTimelineReferencePoint> startReference;

    // --server (and the demo, which fills these from the simulator)
    std::string server;
    std::string token;
    std::string owner;
    std::string account;
    /// In demo mode, which demo title to play (the live channel when absent).
    std::optional<std::string> mediaId;
    std::optional<std::string> appToken;
    std::map<std::string, std::string> cdnTokens;
    std::optional<std::uint8_t> failoverPercent;

    // Both sources
    bool live = false;
    std::optional<std::string> title;

    // Common
    std::optional<std::string> stateDir;
    std::optional<double> duration;
    bool json = false;
    bool log = false;
    /// Human lines also show the URLs events carry (ad-tracking URLs).
    bool verbose = false;
    /// Commands from standard input, replies and JSON events on standard output.
    bool control = false;
    /// Where to write the session report page at exit.
    std::optional<std::string> reportPath;
    bool fetchSegments = false;
    /// Load no segments: the engine only follows playlists (for load tests).
    bool noMedia = false;

    // Opt-in delivery guarantees
    /// Beacons through the durable outbox.
    bool beaconOutbox = false;
    /// Ad-tracking pings counted once per session.
    bool adLedger = false;
    /// The token handed to the library when the backend refuses the configured one.
    std::optional<std::string> renewToken;
    /// "gstreamer" (decode and render; the demo then serves real media; the default where
    /// built) or "headless".
#ifdef ZANTH_SIM_WITH_MEDIA
    std::string engine = "gstreamer";
#else
    std::string engine = "headless";
#endif
    /// Decoding engine: show the video in a window; no sound.
    bool window = false;
    bool noAudio = false;
    /// Decoding engine: write the last rendered frame here as PNG at exit.
    std::optional<std::string> snapshot;
};

struct ParsedCommandLine {
    /// Present when the program should run.
    std::optional<CommandLine> commandLine;
    /// 0 after --help or --version, 2 after a usage error; meaningful without a command line.
    int exitCode = 0;
    /// What to print: the help or version text (standard output) or the usage error
    /// (standard error).
    std::string output;
};

/// Reads an environment variable; no value when unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

/// The process environment, for parseCommandLine.
[[nodiscard]] std::optional<std::string> processEnvironment(const char* name);

[[nodiscard]] ParsedCommandLine parseCommandLine(
    const std::vector<std::string>& arguments,
    const EnvironmentLookup& environment = processEnvironment);

}  // namespace orlevo::play
