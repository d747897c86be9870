/*
 * Checks each configuration enum's fromRaw. Every raw value from 0 up to the last listed one must
 * map back to itself. The value just past each end, and the int64 extremes, must give no case. A
 * second test ties a few named cases to their raw values.
 */
#include <orlevo/Configuration/ORVMediaSourceType.h>
#include <orlevo/Configuration/ORVScalingMode.h>
#include <orlevo/Configuration/ORVTimeMode.h>
#include <orlevo/Configuration/ORVTimelineReferencePoint.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace {

struct EnumCase {
    const char* name;
    /// The raw value of the case fromRaw gives for `raw`, or -1 for no case.
    std::function<std::int64_t(std::int64_t raw)> roundTrip;
    std::int64_t lastRaw;
};

// Wraps any enum's fromRaw in one int64-to-int64 signature, so enums of different types fit a
// single parameter struct. -1 means no case, which is never a listed raw value because every range
// starts at 0.
template <typename E>
std::function<std::int64_t(std::int64_t)> through(std::optional<E> (*fromRaw)(std::int64_t)) {
    return [fromRaw](std::int64_t raw) -> std::int64_t {
        const auto value = fromRaw(raw);
        return value ? static_cast<std::int64_t>(*value) : -1;
    };
}

class ConfigurationEnumFromRaw : public ::testing::TestWithParam<EnumCase> {};

TEST_P(ConfigurationEnumFromRaw, GivesEveryListedCaseAndNothingElse) {
    const auto& param = GetParam();
    // This assumes the raw values are contiguous from 0. For example, TimeMode with lastRaw 1 must
    // accept both 0 and 1.
    for (std::int64_t raw = 0; raw <= param.lastRaw; ++raw) {
        EXPECT_EQ(param.roundTrip(raw), raw);
    }
    // lastRaw + 1 cannot overflow because every lastRaw here is small. The extremes check that
    // values far out of range are refused too.
    for (const std::int64_t outside : {std::int64_t{-1}, param.lastRaw + 1, INT64_MAX, INT64_MIN}) {
        EXPECT_EQ(param.roundTrip(outside), -1) << outside;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Enumerations, ConfigurationEnumFromRaw,
    ::testing::Values(EnumCase{"TimelineReferencePoint", through(&ORVTimelineReferencePointFromRaw),
                               2},
                      EnumCase{"TimeMode", through(&ORVTimeModeFromRaw), 1},
                      EnumCase{"ScalingMode", through(&ORVScalingModeFromRaw), 2},
                      EnumCase{"MediaSourceType", through(&ORVMediaSourceTypeFromRaw), 3}),
    [](const ::testing::TestParamInfo<EnumCase>& caseInfo) { return caseInfo.param.name; });

TEST(ConfigurationEnums, CasesCarryTheDocumentedRawValues) {
    EXPECT_EQ(ORVTimelineReferencePointFromRaw(0), ORVTimelineReferencePoint::auto_);
    EXPECT_EQ(ORVTimelineReferencePointFromRaw(2), ORVTimelineReferencePoint::end);
    EXPECT_EQ(ORVTimeModeFromRaw(1), ORVTimeMode::absoluteTime);
    EXPECT_EQ(ORVScalingModeFromRaw(1), ORVScalingMode::zoom);
    EXPECT_EQ(ORVMediaSourceTypeFromRaw(1), ORVMediaSourceType::hls);
    EXPECT_EQ(ORVMediaSourceTypeFromRaw(3), ORVMediaSourceType::progressive);
}

}  // namespace
