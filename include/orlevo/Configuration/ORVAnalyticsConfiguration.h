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

    std::optional<std::string> experimentName;
    std::optional<std::string> customerUserId;
    std::optional<std::string> customData1;
    std::optional<std::string> customData2;
    std::optional<std::string> customData3;
    std::optional<std::string> customData4;
    std::optional<std::string> customData5;

    friend bool operator==(const ORVAnalyticsConfiguration&,
                           const ORVAnalyticsConfiguration&) = default;
};
