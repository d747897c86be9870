// The ad schedule's share of one live time change with 4, 16 and 64 ad breaks of five
// pings each in the DVR window, all passed: the look for what left the window and the
// due check, with the window still (a tick within the same second) and moving a second
// each tick (every passed entry looked at, none dropped: the worst case), beside the due
// check alone, which is all a tick cost before the window was pruned.
#include "ORVQuartileEventManager.h"
#include "Platform/Asio/AsioScheduler.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

using namespace orlevo;

namespace {

constexpr double kNow = 1'709'316'000;

std::string adBreak() {
    // "ad,<percent-encoded URL>" pieces: elapsedTime and a tracking URL naming the event.
    std::string attribute;
    for (const char* name :
         {"impression", "firstQuartile", "midpoint", "thirdQuartile", "complete"}) {
        attribute +=
            std::string("ad,https%3A%2F%2Fads.example%2Ft%3FelapsedTime%3D5%26tracking%3D") +
            "https%253A%252F%252Fb.example%252Ft%253Fe%253D" + name + ";";
    }
    return attribute;
}

std::shared_ptr<ORVQuartileEventManager> passedSchedule(
    const std::shared_ptr<orlevo::detail::AsioScheduler>& loop, int breaks) {
    auto manager = std::make_shared<ORVQuartileEventManager>(loop, nullptr);
    const std::string attribute = adBreak();
    for (int i = 0; i < breaks; ++i) {
        const auto start = std::chrono::system_clock::time_point{} +
                           std::chrono::seconds(static_cast<long long>(kNow) - 60 * (i + 1));
        manager->generateQuartileEventForAds(
            attribute, VendorDaterangeMetadata({}, start, start + std::chrono::seconds(30)));
    }
    // Joining now passes over every entry: nothing fires (no ping leaves) below.
    manager->processSourceLoaded();
    manager->processTimeChanged(kNow);
    return manager;
}

void BM_QuartileTickLive(benchmark::State& state) {
    const auto loop = std::make_shared<orlevo::detail::AsioScheduler>();
    const auto manager = passedSchedule(loop, static_cast<int>(state.range(0)));
    const bool moving = state.range(1) != 0;
    double windowStart = kNow - 24 * 3600;
    for (auto _ : state) {
        manager->dropPassedBefore(windowStart);
        manager->processTimeChanged(kNow + 1);
        windowStart += moving ? 1.0 : 0.0;
    }
    if (manager->tiggeredQuartileEventCount() !=
        static_cast<std::int64_t>(manager->quartileEvents().size())) {
        state.SkipWithError("an entry was left unpassed");
    }
}
BENCHMARK(BM_QuartileTickLive)->ArgsProduct({{4, 16, 64}, {0, 1}})->ArgNames({"breaks", "moving"});

void BM_QuartileTickFloor_DueCheckOnly(benchmark::State& state) {
    const auto loop = std::make_shared<orlevo::detail::AsioScheduler>();
    const auto manager = passedSchedule(loop, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        manager->processTimeChanged(kNow + 1);
    }
}
BENCHMARK(BM_QuartileTickFloor_DueCheckOnly)->Arg(4)->Arg(16)->Arg(64);

}  // namespace
