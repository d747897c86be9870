// The engine's pure decision pieces: the retry policy, the throughput estimator and the
// variant selector.
#include "Engine/RetryPolicy.h"
#include "Engine/ThroughputEstimator.h"
#include "Engine/VariantSelector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace orlevo::detail {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

// ---------------------------------------------------------------------------------------
// Retry policy

HttpOutcome status(long code) {
    // Headers and body stay empty, so the cases differ only in the status code.
    return HttpResponse{code, {}, {}};
}

HttpOutcome failure(HttpTransportFailure::Kind kind) {
    // Only the failure kind changes between cases; the message is a placeholder and there is no
    // further detail.
    return HttpTransportFailure{kind, "x", std::nullopt};
}

TEST(RetryPolicyTest, RetriesWhatMayPassAndNothingElse) {
    using Kind = HttpTransportFailure::Kind;
    // Server errors, 408 and 429 are expected to retry, while other 4xx codes and 200 are not.
    // Transport failures retry unless the request was invalid or cancelled.
    const std::vector<std::pair<HttpOutcome, bool>> cases = {
        {status(500), true},
        {status(503), true},
        {status(408), true},
        {status(429), true},
        {status(404), false},
        {status(403), false},
        {status(200), false},
        {failure(Kind::connection), true},
        {failure(Kind::timeout), true},
        {failure(Kind::tls), true},
        {failure(Kind::invalidRequest), false},
        {failure(Kind::cancelled), false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(RetryPolicy::isRetryable(cases[i].first), cases[i].second) << "case " << i;
    }
}

TEST(RetryPolicyTest, BacksOffExponentiallyUpToTheCapWithinTheJitterBand) {
    // The segment rule is overridden after standard(5s) so the test controls the delays, while the
    // timeout from standard stays 5s, as checked at the end.
    RetryPolicy policy = RetryPolicy::standard(5s);
    RetryRule rule = policy.rule(EngineRequestKind::segment);
    rule.firstDelay = 500ms;
    rule.maxDelay = 3s;
    rule.jitter = 0.2;
    policy.setRule(EngineRequestKind::segment, rule);
    const auto at = [&](int retry, double random) {
        return policy.delayBefore(EngineRequestKind::segment, retry, random).count();
    };
    // Random 0.5 sits in the middle of the jitter band, giving pure doubling: 500, 1000, 2000,
    // then 4000 capped to 3000. Retry 40 would be 500·2^39 ms, so the cap must hold without
    // overflow.
    EXPECT_EQ(at(1, 0.5), 500);
    EXPECT_EQ(at(2, 0.5), 1000);
    EXPECT_EQ(at(3, 0.5), 2000);
    EXPECT_EQ(at(4, 0.5), 3000);   // capped
    EXPECT_EQ(at(40, 0.5), 3000);  // no overflow far out
    // Random 0 and 1 reach the band edges: 500·(1−0.2)=400 and 500·(1+0.2)=600.
    EXPECT_EQ(at(1, 0.0), 400);
    EXPECT_EQ(at(1, 1.0), 600);
    EXPECT_EQ(at(1, 7.0), 600);  // out-of-range randomness is clamped
    EXPECT_EQ(policy.rule(EngineRequestKind::segment).timeout, 5s);
    // The playlist rule keeps the standard three retries.
    EXPECT_EQ(policy.rule(EngineRequestKind::playlist).maxRetries, 3);
}

// ---------------------------------------------------------------------------------------
// Throughput estimator

TEST(ThroughputEstimatorTest, KeepsTheDefaultUntilEnoughIsMeasuredThenFollowsDropsFast) {
    // As the first checks show, the last argument is the estimate reported before enough samples
    // are measured.
    ThroughputEstimator estimator(3, 9, 1'000'000);
    estimator.addSample(1'000, 0.001);  // tiny: latency, not bandwidth
    estimator.addSample(500'000, 0);    // no time: ignored
    estimator.addSample(500'000, -1);   // negative: ignored
    EXPECT_FALSE(estimator.hasEstimate());
    EXPECT_DOUBLE_EQ(estimator.estimate(), 1'000'000);

    // 8 Mbit/s steady: the estimate converges there.
    for (int i = 0; i < 10; ++i) {
        // 1,000,000 bytes in 1 s is 8,000,000 bit/s, so samples go in as bytes and the estimate
        // comes out in bits per second.
        estimator.addSample(1'000'000, 1.0);
    }
    ASSERT_TRUE(estimator.hasEstimate());
    EXPECT_NEAR(estimator.estimate(), 8'000'000, 1);

    // A drop to 2 Mbit/s: the fast average pulls the estimate down within a few samples,
    // far below what the slow one alone would say.
    for (int i = 0; i < 3; ++i) {
        // 250,000 bytes per second is 2 Mbit/s. After three such samples the estimate must lie
        // between 2 and 5.5 Mbit/s.
        estimator.addSample(250'000, 1.0);
    }
    EXPECT_LT(estimator.estimate(), 5'500'000);
    EXPECT_GT(estimator.estimate(), 2'000'000);
    // A spike back up is damped by the slow average.
    estimator.addSample(2'000'000, 1.0);
    EXPECT_LT(estimator.estimate(), 8'000'000);
}

// ---------------------------------------------------------------------------------------
// Variant selector

HlsVariant variant(std::uint64_t bandwidth, std::string codecs, std::uint32_t height) {
    // The width is derived at 16:9 from the height, e.g. 720 gives 1280. A height of 0 leaves no
    // resolution, which is how audio-only variants are built here.
    HlsVariant v;
    v.bandwidth = bandwidth;
    v.codecs = std::move(codecs);
    if (height > 0) {
        v.resolution = HlsResolution{height * 16 / 9, height};
    }
    return v;
}

const std::vector<HlsVariant>& ladder() {
    static const std::vector<HlsVariant> variants = {
        variant(64'000, "mp4a.40.2", 0),                 // 0: audio only
        variant(800'000, "avc1.4d401e,mp4a.40.2", 360),  // 1
        variant(1'800'000, "avc1.4d401f,mp4a.40.2", 540),
        variant(3'500'000, "avc1.640020,mp4a.40.2", 720),
        variant(6'000'000, "avc1.640028,mp4a.40.2", 1080),
        variant(9'000'000, "dvh1.05.06,ec-3", 2160),  // 5: a codec the engine cannot carry
    };
    return variants;
}

TEST(VariantSelectorTest, ListsVideoVariantsTheEngineCanCarry) {
    // Index 0 is left out as audio-only and index 5 for its unsupported codecs. With filter 720,
    // the 1080 rung also drops.
    EXPECT_THAT(playableVariants(ladder(), {}), ElementsAre(1, 2, 3, 4));
    EXPECT_THAT(playableVariants(ladder(), VariantFilter{720}), ElementsAre(1, 2, 3));
    // A filter that leaves nothing falls back to the video variants.
    EXPECT_THAT(playableVariants(ladder(), VariantFilter{100}), ElementsAre(1, 2, 3, 4, 5));
    // All audio: all of them.
    const std::vector<HlsVariant> audio = {variant(64'000, "mp4a.40.2", 0),
                                           variant(128'000, "mp4a.40.5", 0)};
    EXPECT_THAT(playableVariants(audio, {}), ElementsAre(0, 1));
    // Without CODECS, a variant without a resolution among ones with it is audio.
    const std::vector<HlsVariant> bare = {variant(64'000, "", 0), variant(800'000, "", 360)};
    EXPECT_THAT(playableVariants(bare, {}), ElementsAre(1));
    EXPECT_TRUE(isAudioOnlyVariant(ladder()[0]));
    EXPECT_FALSE(hasSupportedCodecs(ladder()[5]));
}

struct SelectionCase {
    const char* name;
    AdaptationInput input;
    std::size_t expected;
};

class VariantSelectionTest : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(VariantSelectionTest, Selects) {
    // The candidates carry 0.8, 1.8, 3.5 and 6 Mbit/s.
    const std::vector<std::size_t> candidates = {1, 2, 3, 4};
    EXPECT_EQ(selectVariantForThroughput(ladder(), candidates, GetParam().input),
              GetParam().expected);
}

// A cap of 0 sets no limit, as the uncapped cases reaching index 4 show.
AdaptationInput input(double throughput, bool measured, std::optional<std::size_t> current,
                      double buffer = 20, std::uint64_t cap = 0) {
    AdaptationInput in;
    in.throughput = throughput;
    in.measured = measured;
    in.current = current;
    in.bufferLevel = buffer;
    in.maxBitrate = cap;
    return in;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VariantSelectionTest,
    ::testing::Values(
        SelectionCase{"StartFitsTheDefaultEstimate", input(2'500'000, false, std::nullopt), 2},
        SelectionCase{"StartUnderTheCap", input(100e6, false, std::nullopt, 0, 4'000'000), 3},
        SelectionCase{"NothingFitsTheLowest", input(100'000, true, 3), 1},
        SelectionCase{"DownAtOnce", input(2'000'000, true, 4), 2},
        SelectionCase{"UpWithHeadroom", input(9'000'000, true, 2), 4},
        SelectionCase{"NotUpWithoutHeadroom", input(3'000'000, true, 2), 2},
        SelectionCase{"AFullBufferReachesFurther", input(3'000'000, true, 2, 30), 3},
        SelectionCase{"NotUpBeforeMeasuring", input(9'000'000, false, 2), 2},
        SelectionCase{"NotUpOnALowBuffer", input(9'000'000, true, 2, 4), 2},
        SelectionCase{"UpOnALiveBufferLoadedToTheEdge",
                      [] {
                          // A 4 s buffer alone blocks the upswitch, as NotUpOnALowBuffer shows. A
                          // ceiling of 3.5 marks that buffer as loaded to the live edge, which
                          // lets it rise to index 4.
                          auto in = input(9'000'000, true, 2, 4);
                          in.bufferCeiling = 3.5;
                          return in;
                      }(),
                      4},
        SelectionCase{"TheCapMovesItDown", input(9'000'000, true, 4, 20, 2'000'000), 2},
        SelectionCase{"StaysWithinTheStayShare", input(4'200'000, true, 3), 3}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace orlevo::detail
