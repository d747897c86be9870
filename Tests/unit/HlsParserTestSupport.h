// Shared by the HLS parser tests: the sample playlists of the shared fixtures folder
// and small readers of their text.
#pragma once

#include "Engine/HlsPlaylistParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace hlstest {

using namespace orlevo::detail;
using namespace std::chrono;

inline const std::filesystem::path kHlsDir =
    std::filesystem::path(ORLEVO_SHARED_FIXTURES_DIR) / "hls";
inline constexpr std::string_view kCdn = "https://cdn.example.com/hls/";

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string fixture(std::string_view name) {
    return readFile(kHlsDir / name);
}
inline std::string fixtureUrl(std::string_view name) {
    return std::string(kCdn) + std::string(name);
}

inline MasterPlaylist master(std::string_view name) {
    auto result = parseMasterPlaylist(fixture(name), fixtureUrl(name));
    EXPECT_TRUE(result.ok()) << name << ": " << (result.ok() ? "" : result.error()->message);
    return result.ok() ? std::move(result).value() : MasterPlaylist{};
}

inline MediaPlaylist media(std::string_view name) {
    auto result = parseMediaPlaylist(fixture(name), fixtureUrl(name));
    EXPECT_TRUE(result.ok()) << name << ": " << (result.ok() ? "" : result.error()->message);
    return result.ok() ? std::move(result).value() : MediaPlaylist{};
}

inline HlsInstant utc(year_month_day date, int h, int mi, int s, std::int64_t ns = 0) {
    return HlsInstant{sys_days{date}} + hours{h} + minutes{mi} + seconds{s} +
           duration_cast<system_clock::duration>(nanoseconds{ns});
}

inline system_clock::duration secondsOf(double s) {
    return round<system_clock::duration>(duration<double>(s));
}

// Days of the sample playlists' date-times.
inline const auto d20181231 = 2018y / December / 31;
inline const auto d20220426 = 2022y / April / 26;

inline std::vector<std::string> fixtureNames() {
    std::vector<std::string> names;
    // A missing folder lists nothing here; the fixture-folder test reports it.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(kHlsDir, error)) {
        if (entry.path().extension() == ".m3u8") {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string testName(std::string name) {
    std::replace_if(
        name.begin(), name.end(), [](char c) { return std::isalnum(c) == 0; }, '_');
    return name;
}

// Lines of a fixture, for counting what the parser should have kept.
inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

inline std::size_t countPrefix(const std::vector<std::string>& lines, std::string_view prefix) {
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
}

}  // namespace hlstest
