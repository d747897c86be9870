/*
 * Builds the simulator's demo configuration and HLS options from a DemoTiming, and reads such a
 * timing from JSON. readDemoTiming overlays the JSON members on a base timing through a table of
 * per-member setters, then runs validateDemoTiming, so any timing it returns has passed
 * validation. demoConfig and demoHlsOptions copy the timing's values without checking them again.
 */
#include "DemoConfig.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <map>

namespace zanthsim {

Config demoConfig(const DemoTiming& timing) {
    Config config = Config::demo();
    config.beaconInterval = timing.beaconInterval;

    const std::vector<CdnConfig> cdns = {
        // The higher priority is preferred.
        CdnConfig{"primary", "http", std::nullopt, 20, 0},
        CdnConfig{"backup", "http", std::nullopt, 10, 0},
    };
    const std::map<std::string, std::string> personalInfo = {
        {"subscriber", "demo-subscriber"},
        {"region", "demo-region"},
    };
    // No fast-forward and no seeking forward: restrictions that never stop playback.
    const nlohmann::json restricted = {{"fw", true}, {"sf", true}, {"pb", false}};
    const nlohmann::json unrestricted = {{"fw", false}, {"sf", false}, {"pb", false}};

    // Every channel gets the same two CDNs and personal info, but only live channels take the
    // programme length, the DVR window and the entitlement pattern.
    for (auto& channel : config.channels) {
        channel.cdns = cdns;
        channel.personalInfo = personalInfo;
        if (!channel.live) {
            continue;
        }
        channel.programLength = timing.programLength;
        channel.liveDvrDuration = timing.liveDvrDuration;
        channel.programEntitlements.clear();
        // restrictedEvery N gives N entries, the first restricted and the rest not; for example 3
        // gives restricted, unrestricted, unrestricted. A value of 0 leaves the list empty.
        if (timing.restrictedEvery > 0) {
            channel.programEntitlements.push_back(restricted);
            for (int i = 1; i < timing.restrictedEvery; ++i) {
                channel.programEntitlements.push_back(unrestricted);
            }
        }
    }
    return config;
}

HlsOptions demoHlsOptions(const DemoTiming& timing) {
    HlsOptions options;
    options.segmentDuration = timing.segmentDuration;
    options.adBreakInterval = timing.adBreakInterval;
    options.adBreakDuration = timing.adBreakDuration;
    // Announce a break at least one segment (and a playlist reload) ahead.
    options.adLookahead = std::max(18.0, 3 * timing.segmentDuration);
    return options;
}

// Checks run in a fixed order and the first failure is returned. An empty result means the timing
// passed every check.
std::string validateDemoTiming(const DemoTiming& timing) {
    if (timing.programLength.count() <= 0) {
        return "programLength must be a positive number of seconds";
    }
    if (timing.adBreakInterval.count() < 0) {
        return "adBreakInterval must not be negative";
    }
    // Written as !(x > 0) so that NaN fails too; the isfinite test rejects infinity.
    if (!(timing.adBreakDuration > 0) || !std::isfinite(timing.adBreakDuration)) {
        return "adBreakDuration must be a positive number of seconds";
    }
    // An interval of 0 skips this comparison, so any positive break duration is accepted with it.
    if (timing.adBreakInterval.count() > 0 &&
        timing.adBreakDuration > static_cast<double>(timing.adBreakInterval.count())) {
        return "adBreakDuration must not exceed adBreakInterval";
    }
    if (!(timing.beaconInterval > 0) || !std::isfinite(timing.beaconInterval)) {
        return "beaconInterval must be a positive number of seconds";
    }
    if (!(timing.segmentDuration > 0) || !std::isfinite(timing.segmentDuration)) {
        return "segmentDuration must be a positive number of seconds";
    }
    // The DVR window must hold at least one segment; for example 4-second segments need
    // liveDvrDuration of 4 or more.
    if (!(timing.liveDvrDuration >= timing.segmentDuration) ||
        !std::isfinite(timing.liveDvrDuration)) {
        return "liveDvrDuration must be at least one segment long";
    }
    if (timing.restrictedEvery < 0) {
        return "restrictedEvery must not be negative";
    }
    return {};
}

// base arrives by value; the setters write into this copy, which is returned only if it validates.
std::variant<DemoTiming, std::string> readDemoTiming(std::string_view text, DemoTiming base) {
    // Parsing without exceptions marks bad JSON as discarded, so malformed text and non-objects
    // get the same message.
    const auto document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        return std::string("the configuration is not a JSON object");
    }
    using Setter = std::function<bool(const nlohmann::json&)>;
    // Each setter holds a reference to a field of base, so the map must not outlive this call.
    const auto wholeSeconds = [](std::chrono::seconds& field) -> Setter {
        return [&field](const nlohmann::json& value) {
            // Only JSON integers are accepted for whole-second fields; 30.0 is rejected as the
            // wrong kind even though its value is whole.
            if (!value.is_number_integer()) {
                return false;
            }
            field = std::chrono::seconds(value.get<std::int64_t>());
            return true;
        };
    };
    const auto seconds = [](double& field) -> Setter {
        return [&field](const nlohmann::json& value) {
            if (!value.is_number()) {
                return false;
            }
            field = value.get<double>();
            return true;
        };
    };
    const std::map<std::string, Setter> setters = {
        {"programLength", wholeSeconds(base.programLength)},
        {"adBreakInterval", wholeSeconds(base.adBreakInterval)},
        {"adBreakDuration", seconds(base.adBreakDuration)},
        {"beaconInterval", seconds(base.beaconInterval)},
        {"segmentDuration", seconds(base.segmentDuration)},
        {"liveDvrDuration", seconds(base.liveDvrDuration)},
        {"restrictedEvery",
         [&base](const nlohmann::json& value) {
             // Bounding the value to 0 through 1000 before get<int>() keeps the int conversion in
             // range and the entitlement list short.
             if (!value.is_number_integer() || value.get<std::int64_t>() > 1000 ||
                 value.get<std::int64_t>() < 0) {
                 return false;
             }
             base.restrictedEvery = value.get<int>();
             return true;
         }},
    };
    // The first unknown or badly typed member ends the read with its error, and nothing is
    // validated.
    for (const auto& [name, value] : document.items()) {
        const auto setter = setters.find(name);
        if (setter == setters.end()) {
            return "unknown member \"" + name + "\"";
        }
        if (!setter->second(value)) {
            return "\"" + name + "\" has a value of the wrong kind";
        }
    }
    // Validation applies to the merged result, so members not given in the JSON keep their base
    // values and are checked too.
    if (auto problem = validateDemoTiming(base); !problem.empty()) {
        return problem;
    }
    return base;
}

}  // namespace zanthsim
