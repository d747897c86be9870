// The --report page as a person sees it: a short run against the accelerated demo, then
// the page opened in headless chromium (file URL, no network), which must run it without
// a console message and whose DOM holds the run's programme, ad breaks and beacons.
#include "OrlevoPlayRun.h"
#include "Subprocess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <orlevo_play_programs.h>

namespace orlevo::e2e {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

constexpr const char* kChromium = "/usr/bin/chromium";

class SessionReportInBrowser : public SimulatedBackendTest {};

TEST_F(SessionReportInBrowser, ChromiumRendersTheRunsTimelineWithoutConsoleMessages) {
    if (!std::filesystem::exists(kChromium)) {
        GTEST_SKIP() << "chromium is not installed (scripts/bootstrap.sh installs it)";
    }
    const auto page = dir_.path() / "session.html";
    auto arguments = backendArguments(zanthsim::kDemoAuthToken);
    // Longer than three beacon periods, so that heartbeats come before the final one.
    for (const char* extra : {"--duration", "7"}) {
        arguments.emplace_back(extra);
    }
    arguments.emplace_back("--report");
    arguments.push_back(page.string());
    auto player = play(arguments, "player");
    ASSERT_TRUE(player);
    ASSERT_EQ(player->waitForExit(60s), 0);
    ASSERT_TRUE(std::filesystem::exists(page));

    auto browser = Subprocess::start(
        kChromium,
        {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
         "--user-data-dir=" + (dir_.path() / "chromium").string(), "--enable-logging=stderr",
         "--v=0", "--dump-dom", "file://" + page.string()},
        dir_.path() / "chromium.err");
    ASSERT_TRUE(browser);
    ASSERT_EQ(browser->waitForExit(120s), 0);
    std::string dom;
    for (const auto& line : browser->lines()) {
        dom += line + "\n";
    }
    std::ifstream errors(dir_.path() / "chromium.err");
    const std::string log((std::istreambuf_iterator<char>(errors)), {});
    EXPECT_THAT(log, testing::Not(HasSubstr(":CONSOLE"))) << log;

    const auto count = [&dom](const std::string& text) {
        std::size_t found = 0;
        for (auto at = dom.find(text); at != std::string::npos; at = dom.find(text, at + 1)) {
            ++found;
        }
        return found;
    };
    EXPECT_THAT(dom, HasSubstr("<svg id=\"timeline\""));
    EXPECT_GE(count("class=\"mark programme\""), 1U);
    EXPECT_GE(count("class=\"mark ad-break\""), 1U);
    EXPECT_GE(count("class=\"mark heartbeat\""), 2U);
    EXPECT_EQ(count("class=\"mark final-beacon\""), 1U);
    EXPECT_GE(count("class=\"mark playhead-run\""), 1U);
    // Hovering shows the exact event: each mark carries it.
    EXPECT_THAT(dom, HasSubstr("/v1/client/beacons?"));
    EXPECT_THAT(dom, testing::Not(HasSubstr(zanthsim::kDemoAuthToken)));
}

}  // namespace
}  // namespace orlevo::e2e
