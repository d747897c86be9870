// ORVAnalyticsConfiguration: descriptive values handed to the analytics collector for one
// source. Every field is optional. A plain value; copy freely, any thread.
#pragma once

#include <optional>
#include <string>
#include <utility>

/// Descriptive values handed to the analytics collector for one source. Every field is optional. A
/// plain value; copy freely, any thread.
struct ORVAnalyticsConfiguration {
    /// Every field absent.
    ORVAnalyticsConfiguration() = default;
    /// Each field as given, in declaration order.
    ORVAnalyticsConfiguration(std::optional<std::string> experiment,
                              std::optional<std::string> userId, std::optional<std::string> data1,
                              std::optional<std::string> data2, std::optional<std::string> data3,
                              std::optional<std::string> data4, std::optional<std::string> data5)
        : experimentName(std::move(experiment)),
          customerUserId(std::move(userId)),
          customData1(std::move(data1)),
          customData2(std::move(data2)),
          customData3(std::move(data3)),
          customData4(std::move(data4)),
          customData5(std::move(data5)) {}

    /// Name of the experiment the viewing belongs to (A/B tests).
    std::optional<std::string> experimentName;
    /// The host's identifier of its viewer.
    std::optional<std::string> customerUserId;
    /// Free value the host passes to analytics (1 of 5).
    std::optional<std::string> customData1;
    /// Free value the host passes to analytics (2 of 5).
    std::optional<std::string> customData2;
    /// Free value the host passes to analytics (3 of 5).
    std::optional<std::string> customData3;
    /// Free value the host passes to analytics (4 of 5).
    std::optional<std::string> customData4;
    /// Free value the host passes to analytics (5 of 5).
    std::optional<std::string> customData5;

    friend bool operator==(const ORVAnalyticsConfiguration&,
                           const ORVAnalyticsConfiguration&) = default;
};
