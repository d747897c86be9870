// The command line of orlevo-play: three ways to name a source (the embedded demo, a
// manifest URL, a backend media id) and the options common to all of them.
//
// parseCommandLine only reads and checks the words; it never prints or exits, so the
// rules can be tested. Values are kept as given: checking them is the library's job
// (an empty --token reaches the library, which answers with its own error).
#pragma once

#include <orlevo/Configuration/ORVTimelineReferencePoint.h>

#include <cstdint>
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
    bool fetchSegments = false;
    /// Load no segments: the engine only follows playlists (for load tests).
    bool noMedia = false;
    /// "gstreamer" (decode and render; the demo then serves real media) or "headless".
    std::string engine = "headless";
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

[[nodiscard]] ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments);

}  // namespace orlevo::play
