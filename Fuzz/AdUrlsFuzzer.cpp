// The "X-AD-URLS" attribute of an ad date range, with the range's dates. The input is
// three lines: START-DATE and END-DATE as the playlist writes them (read by the engine's
// date parser; an unreadable start falls back to a fixed instant, an unreadable end
// means none), then the attribute value. The schedule built from it must hold only
// finite times and usable URLs, a second sighting of the range must change nothing, and
// firing and seeking must stay inside the schedule.
#include "Engine/HlsPlaylistParser.h"
#include "FuzzCheck.h"
#include "ORVQuartileEventManager.h"
#include "Platform/Scheduler.h"
#include "UrlCheck.h"
#include "Util/ORVUtil.h"

#include <cmath>
#include <memory>

namespace {

using namespace orlevo;
using namespace orlevo::detail;

// A main loop that is always "here" and never runs background work: tracking pings are
// dropped, so nothing leaves the process.
class InlineFuzzScheduler final : public Scheduler {
public:
    void postToMain(Task task) override { task(); }
    void postToBackground(Task /*task*/) override { ++droppedBackgroundTasks; }
    std::shared_ptr<TimerHandle> runAfterOnMain(Duration /*delay*/, Task /*task*/) override {
        return std::make_shared<InertTimer>();
    }
    std::shared_ptr<TimerHandle> runAfterInBackground(Duration /*delay*/, Task /*task*/) override {
        return std::make_shared<InertTimer>();
    }
    std::shared_ptr<TimerHandle> scheduleRepeatingOnMain(Duration /*period*/,
                                                         Task /*task*/) override {
        return std::make_shared<InertTimer>();
    }
    std::chrono::system_clock::time_point now() const override { return {}; }
    std::chrono::steady_clock::time_point tickNow() const override { return {}; }
    bool isOnMainThread() const override { return true; }

    std::size_t droppedBackgroundTasks = 0;

private:
    struct InertTimer final : TimerHandle {
        void cancel() override {}
        bool isActive() const override { return false; }
    };
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto pieces = splitFuzzInput(fuzzText(data, size), '\n', 3);
    const auto start = parseIsoDateTime(pieces[0]).value_or(
        instantFromSeconds(1714586400.0));  // 2024-05-01 18:00:00 UTC
    const auto end = parseIsoDateTime(pieces[1]);
    const VendorDaterangeMetadata dateRange({{"X-AD-URLS", std::string(pieces[2])}}, start, end);

    const auto scheduler = std::make_shared<InlineFuzzScheduler>();
    const auto manager = std::make_shared<ORVQuartileEventManager>(scheduler, nullptr);
    manager->generateQuartileEventForAds(pieces[2], dateRange);

    fuzzCheck(manager->adMarks().size() == 1, "every new date range gives one marker");
    const auto& mark = *manager->adMarks().front();
    fuzzCheck(
        std::isfinite(mark.position()) && std::isfinite(mark.duration()) && mark.duration() >= 0,
        "a marker has a finite position and a non-negative length");
    const auto schedule = manager->quartileEvents();
    for (const auto& entry : schedule) {
        fuzzCheck(std::isfinite(entry.elapseTime), "a ping time is finite");
        fuzzCheck(parsesAsUrl(entry.url), "a ping URL is a URL");
    }

    // The same range seen again (through the metadata path this time) changes nothing.
    manager->processMetadata(std::make_shared<VendorDaterangeMetadata>(dateRange));
    fuzzCheck(manager->adMarks().size() == 1 && manager->quartileEvents() == schedule,
              "a date range seen before changes nothing");

    // Fire everything, one entry per time change, then seek back to the start.
    for (std::size_t i = 0; i < schedule.size(); ++i) {
        manager->processTimeChanged(HUGE_VAL);
        fuzzCheck(manager->tiggeredQuartileEventCount() == static_cast<std::int64_t>(i + 1),
                  "one entry fires per time change");
    }
    manager->processTimeChanged(HUGE_VAL);
    manager->triggerQuartileEvent();
    fuzzCheck(manager->tiggeredQuartileEventCount() == static_cast<std::int64_t>(schedule.size()),
              "nothing fires past the end of the schedule");
    fuzzCheck(scheduler->droppedBackgroundTasks == schedule.size(), "every entry sends one ping");
    manager->processSeek(-HUGE_VAL);
    fuzzCheck(manager->tiggeredQuartileEventCount() == 0 || schedule.empty(),
              "seeking before every entry starts the schedule again");
    return 0;
}
