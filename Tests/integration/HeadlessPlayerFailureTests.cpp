// HeadlessPlayer: source errors, and retries and failover before them.
#include "integration/HeadlessPlayerFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orlevo::detail {
namespace {

using namespace enginetest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// One parameterised failure: `name` becomes the test name through the generator at the end of the
// suite, `arrange` installs faults on the simulator, and `code` is the only error the listener may
// report.
struct FailureCase {
    const char* name;
    // Runs after makePlayer and before load, so the faults are in place for the engine's first
    // request.
    std::function<void(zanthsim::ZanthSim&)> arrange;
    // Path under the simulator, or a whole URL when it has a scheme.
    std::string source;
    // Compared as the text "error:<code>" that RecordingListener::onSourceError appends to
    // `calls`.
    std::uint32_t code;
};

class HeadlessPlayerFailureTest : public HeadlessPlayerTest,
                                  public ::testing::WithParamInterface<FailureCase> {};

// With retries off, a single failure must yield exactly one error callback and nothing else; the
// player must then load a healthy live channel without being rebuilt.
TEST_P(HeadlessPlayerFailureTest, RaisesOneSourceErrorAndStaysUsable) {
    const auto& failure = GetParam();
    HeadlessPlayerOptions options = noMedia();
    // A 300 ms timeout is far below SlowServer's 3 s delay, so that case ends by timeout rather
    // than by a late answer.
    options.requestTimeout = 300ms;
    options.retryPolicy = RetryPolicy::noRetries(300ms);
    makePlayer(options);
    failure.arrange(sim_);
    const std::string source =
        failure.source.find("://") != std::string::npos ? failure.source : url(failure.source);
    load(source);
    // Waits for the first error only; settle() then drains posted work, so a second error or a
    // stray callback would still reach `calls` before the check.
    ASSERT_TRUE(runUntil([&] { return !listener_->errorMessages.empty(); }));
    settle();
    // A single-element match, so a "sourceLoaded" or "ready" before the error also fails the case.
    EXPECT_THAT(listener_->calls, ElementsAre(fmt::format("error:{}", failure.code)));
    EXPECT_THAT(listener_->errorMessages[0], ::testing::Not(IsEmpty()));
    EXPECT_FALSE(player_->isPlaying());

    // The same player then loads a good source.
    sim_.clearFaults();
    EXPECT_TRUE(loadAndWait(channelUrl("live", "live")));
}

// A path, not a URL, so the cases that use it go through url().
const std::string kVodMaster = "/cdn/sim/vod/vod/master.m3u8";

INSTANTIATE_TEST_SUITE_P(
    Failures, HeadlessPlayerFailureTest,
    ::testing::Values(
        FailureCase{"ManifestNotFound",
                    [](zanthsim::ZanthSim& sim) {
                        // The master itself answers 404, so no variant is ever requested.
                        sim.setFault(kVodMaster, zanthsim::Fault::httpStatus(404));
                    },
                    kVodMaster, 1210},
        FailureCase{"MediaPlaylistServerError",
                    [](zanthsim::ZanthSim& sim) {
                        // Every variant: the engine turns to the others first.
                        for (const char* name : {"v360", "v540", "v720"}) {
                            sim.setFault(fmt::format("/cdn/sim/vod/vod/{}.m3u8", name),
                                         zanthsim::Fault::httpStatus(503));
                        }
                    },
                    kVodMaster, 1210},
        FailureCase{"GarbagePlaylist",
                    [](zanthsim::ZanthSim& sim) {
                        // The transport succeeds with status 200, and only the body is wrong. That
                        // yields a different expected code from the HTTP-status cases.
                        sim.setFault(kVodMaster,
                                     zanthsim::Fault::httpStatus(200, "<html>not a playlist"));
                    },
                    kVodMaster, 1211},
        FailureCase{"MasterWithoutVariants",
                    [](zanthsim::ZanthSim& sim) {
                        // Valid playlist syntax with one audio rendition but no variant entry, so
                        // it parses and still leaves nothing to play.
                        sim.setFault(kVodMaster,
                                     zanthsim::Fault::httpStatus(
                                         200,
                                         "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\","
                                         "NAME=\"x\",URI=\"a.m3u8\"\n"));
                    },
                    kVodMaster, 1212},
        FailureCase{"NotAnHttpUrl", [](zanthsim::ZanthSim&) {}, "ftp://127.0.0.1/x.m3u8", 1213},
        FailureCase{"UnreachableHost", [](zanthsim::ZanthSim&) {}, "http://127.0.0.1:1/master.m3u8",
                    2001},
        FailureCase{"DroppedConnection",
                    [](zanthsim::ZanthSim& sim) {
                        // The server closes the connection instead of answering; the test expects
                        // the same code as an unreachable host.
                        sim.setFault(kVodMaster, zanthsim::Fault::dropConnection());
                    },
                    kVodMaster, 2001},
        FailureCase{
            "SlowServer",
            [](zanthsim::ZanthSim& sim) { sim.setFault(kVodMaster, zanthsim::Fault::delayed(3s)); },
            kVodMaster, 2002},
        FailureCase{"ProtectedWithoutFairPlayConfiguration", [](zanthsim::ZanthSim&) {},
                    "/cdn/sim/vod/locked/master.m3u8", 3010}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return param.param.name; });

// A live variant that keeps failing is abandoned without an error. The source fails only once
// every variant is gone, and after that no timer or request remains.
TEST_F(HeadlessPlayerTest, AFailingLivePlaylistIsRetriedThenLeftForAnotherVariantUntilNoneIsLeft) {
    HeadlessPlayerOptions options = noMedia();
    // Playlist rule: maxRetries 1 gives two attempts per reload, 1 s apart, and jitter 0 keeps
    // that delay exact under virtual time.
    RetryRule rule;
    rule.timeout = 2s;
    rule.maxRetries = 1;
    rule.firstDelay = 1s;
    rule.jitter = 0;
    // standard(2s) covers every request kind, and setRule then overrides only playlist requests.
    options.retryPolicy = RetryPolicy::standard(2s);
    options.retryPolicy->setRule(EngineRequestKind::playlist, rule);
    // Two failed reloads in a row abandon a variant, which gives the arithmetic checked below.
    options.maxReloadFailures = 2;
    makePlayer(options);
    ASSERT_TRUE(loadAndWait(channelUrl("live", "live")));
    play();
    // Set only after ready and playing, so the first load of v720 succeeds.
    sim_.setFault(kLivePlaylist, zanthsim::Fault::httpStatus(500));

    // Two reloads of two attempts each fail the variant: playing goes on with the next
    // lower one, and nobody hears of an error.
    const std::string v540 = url("/cdn/sim/live/live/v540.m3u8");
    ASSERT_TRUE(advanceUntil([&] { return player_->mediaPlaylistUrl() == v540; }, 60s));
    // 1 successful load before the fault + 2 failed reloads × 2 attempts each = 5 requests to
    // v720.
    EXPECT_EQ(sim_.requestsTo(kLivePlaylist).size(), 1U + 2U * 2U);
    EXPECT_TRUE(listener_->errorMessages.empty());
    // Exactly one quality change, v720 to v540.
    EXPECT_EQ(listener_->count("qualityChanged"), 1U);
    // Waits until v540 is actually being reloaded, so the faults set next hit the variant in use.
    ASSERT_TRUE(advanceUntil(
        [&] { return !sim_.requestsTo("/cdn/sim/live/live/v540.m3u8").empty(); }, 10s));

    // Every variant failing ends the source, once, with the playlist's code.
    sim_.setFault("/cdn/sim/live/live/v540.m3u8", zanthsim::Fault::httpStatus(500));
    // Only v360 answers 503. The message check below therefore expects the error to carry the
    // status of this last variant tried.
    sim_.setFault("/cdn/sim/live/live/v360.m3u8", zanthsim::Fault::httpStatus(503));
    ASSERT_TRUE(advanceUntil([&] { return !listener_->errorMessages.empty(); }, 120s));
    // Counted rather than matched, so other calls such as ticks may surround the single error.
    EXPECT_EQ(listener_->count("error:1210"), 1U);
    EXPECT_THAT(listener_->errorMessages[0], HasSubstr("HTTP 503"));
    // A further 60 s of virtual time must add no journal entry and leave no pending task, so
    // reloads and retries stop after the error.
    const auto requests = sim_.journal().size();
    scheduler_->advanceBy(60s);
    settle();
    EXPECT_EQ(sim_.journal().size(), requests);
    EXPECT_EQ(scheduler_->pendingCount(), 0U);
}

}  // namespace
}  // namespace orlevo::detail
