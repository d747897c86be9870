// orlevo-play's decoding engine in a real window: an X server of its own (Xvfb), the
// demo played with --window, and a screenshot of the screen (xwd) that must show the
// test pattern rather than black. Skipped where Xvfb or xwd is not installed.
#ifdef ORLEVO_WITH_GSTREAMER

#include "Subprocess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <orlevo_play_programs.h>
#include <string>
#include <vector>

namespace orlevo::e2e {
namespace {

using namespace std::chrono_literals;

std::uint32_t bigEndian(const std::vector<unsigned char>& bytes, std::size_t offset) {
    return (std::uint32_t{bytes[offset]} << 24U) | (std::uint32_t{bytes[offset + 1]} << 16U) |
           (std::uint32_t{bytes[offset + 2]} << 8U) | std::uint32_t{bytes[offset + 3]};
}

// Share of the pixels of a 32-bit XWD screen dump that are not black; negative when the
// file is not one.
double litShare(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    if (bytes.size() < 100) {
        return -1;
    }
    const auto headerSize = bigEndian(bytes, 0);
    const auto height = bigEndian(bytes, 20);
    const auto bitsPerPixel = bigEndian(bytes, 44);
    const auto bytesPerLine = bigEndian(bytes, 48);
    const auto colours = bigEndian(bytes, 76);
    const std::size_t start = std::size_t{headerSize} + std::size_t{colours} * 12;
    if (bitsPerPixel != 32 || start + std::size_t{bytesPerLine} * height > bytes.size()) {
        return -1;
    }
    std::size_t lit = 0;
    std::size_t total = 0;
    for (std::size_t i = start; i + 4 <= start + std::size_t{bytesPerLine} * height; i += 4) {
        ++total;
        lit += (bytes[i] | bytes[i + 1] | bytes[i + 2]) != 0 ? 1 : 0;
    }
    return static_cast<double>(lit) / static_cast<double>(total);
}

TEST(OrlevoPlayWindowTest, TheDemoShowsItsPicturesInAWindow) {
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xwd"}) {
        if (!std::filesystem::exists(tool)) {
            GTEST_SKIP() << tool << " is not installed (apt-get install xvfb x11-apps)";
        }
    }
    TemporaryDirectory directory;
    // Xvfb picks a free display and writes its number to standard output.
    auto server = Subprocess::start(
        "/usr/bin/Xvfb", {"-displayfd", "1", "-screen", "0", "1280x720x24", "-nolisten", "tcp"},
        directory.path() / "xvfb.err");
    ASSERT_NE(server, nullptr);
    const auto number = server->readLine(30s);
    ASSERT_TRUE(number.has_value()) << "Xvfb did not start";
    const std::string display = ":" + *number;

    auto player = Subprocess::start(
        "/usr/bin/env",
        {"DISPLAY=" + display, ORLEVO_PLAY_PROGRAM, "--engine", "gstreamer", "--window",
         "--no-audio", "--json", "--duration", "30", "--state-dir", directory.path().string()},
        directory.path() / "play.err");
    ASSERT_NE(player, nullptr);
    // The first frame, then a few more time changes so that pictures keep coming.
    bool firstFrame = false;
    int timeChanges = 0;
    while (timeChanges < 5) {
        const auto line = player->readLine(120s);
        ASSERT_TRUE(line.has_value()) << "orlevo-play ended or stalled before its first frame";
        firstFrame = firstFrame || line->find("\"onRenderFirstFrame\"") != std::string::npos;
        timeChanges += firstFrame && line->find("\"onTimeChanged\"") != std::string::npos ? 1 : 0;
    }

    const auto dump = directory.path() / "screen.xwd";
    auto shot = Subprocess::start("/usr/bin/xwd",
                                  {"-root", "-silent", "-display", display, "-out", dump.string()},
                                  directory.path() / "xwd.err");
    ASSERT_NE(shot, nullptr);
    ASSERT_EQ(shot->waitForExit(30s), 0);
    // The window (640 x 360 of the smallest variant at least) on a black root: the
    // colour bars light a good part of the screen.
    EXPECT_GT(litShare(dump), 0.1);

    player->signal(SIGTERM);
    EXPECT_EQ(player->waitForExit(60s), 0);
}

}  // namespace
}  // namespace orlevo::e2e

#endif  // ORLEVO_WITH_GSTREAMER
