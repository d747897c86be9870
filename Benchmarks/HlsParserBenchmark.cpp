// Media playlist parsing, run on every live reload: the 40,001-segment sample playlist parsed
// into segments with resolved URIs, beside the bare operation it cannot beat (splitting the same
// text into lines).
#include "Engine/HlsPlaylistParser.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

// __FILE__ is relative to the build directory when the compiler is given relative paths (as
// ccache does); the build directory is the parent of this program's folder.
std::filesystem::path sourceFile() {
    const std::filesystem::path file(__FILE__);
    if (file.is_absolute()) {
        return file;
    }
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return program.parent_path().parent_path() / file;
}

const std::filesystem::path kPlaylist =
    sourceFile().parent_path() / "../Tests/data/fixtures/hls/media-playlist-large.m3u8";
constexpr std::string_view kUrl = "https://cdn.example.com/vod/movie/index.m3u8?token=abc";

const std::string& playlistText() {
    static const std::string text = [] {
        std::ifstream in(kPlaylist, std::ios::binary);
        std::ostringstream buffer;
        buffer << in.rdbuf();
        if (buffer.str().empty()) {
            std::cerr << "cannot read " << kPlaylist << "\n";
            std::exit(1);
        }
        return buffer.str();
    }();
    return text;
}

void BM_ParseLargeMediaPlaylist(benchmark::State& state) {
    const std::string& text = playlistText();
    std::size_t segments = 0;
    for (auto _ : state) {
        auto playlist = orlevo::detail::parseMediaPlaylist(text, kUrl);
        segments = playlist.ok() ? playlist.value().segments.size() : 0;
        benchmark::DoNotOptimize(playlist);
    }
    if (segments != 40001) {
        state.SkipWithError("unexpected segment count");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseLargeMediaPlaylist)->Unit(benchmark::kMillisecond);

// Floor: find every line end in the same text and touch each line.
void BM_ParseLargeMediaPlaylistFloor_SplitLines(benchmark::State& state) {
    const std::string& text = playlistText();
    for (auto _ : state) {
        std::size_t lines = 0;
        std::size_t pos = 0;
        while (pos < text.size()) {
            const void* end = std::memchr(text.data() + pos, '\n', text.size() - pos);
            const std::size_t next =
                end != nullptr
                    ? static_cast<std::size_t>(static_cast<const char*>(end) - text.data())
                    : text.size();
            std::string_view line(text.data() + pos, next - pos);
            benchmark::DoNotOptimize(line);
            ++lines;
            pos = next + 1;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseLargeMediaPlaylistFloor_SplitLines)->Unit(benchmark::kMillisecond);

}  // namespace
