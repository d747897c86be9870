// LatencyHistogram: durations counted in logarithmic buckets, 16 linear steps per power
// of two (within 6.25 % of the true value), from 1 µs to about 100 days, in a fixed 640
// counters whatever the number of samples. Two histograms add bucket by bucket, so the
// shards of a run merge into the percentiles of the whole.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

namespace orlevo::load {

class LatencyHistogram {
public:
    static constexpr int kSubBuckets = 16;
    static constexpr int kBuckets = 40 * kSubBuckets;

    void record(std::chrono::microseconds duration);
    void add(const LatencyHistogram& other);

    [[nodiscard]] std::uint64_t count() const { return count_; }
    /// The duration below which `fraction` (0 to 1) of the samples fall, as the midpoint
    /// of its bucket (the largest sample itself for the last one); no value without
    /// samples.
    [[nodiscard]] std::optional<std::chrono::microseconds> percentile(double fraction) const;
    [[nodiscard]] std::chrono::microseconds max() const { return max_; }

    /// {"count", "maxMicroseconds", "buckets": [[index, count], ...]} with the non-empty
    /// buckets only.
    [[nodiscard]] nlohmann::json toJson() const;
    /// No value when `json` is not of that shape or names a bucket out of range.
    [[nodiscard]] static std::optional<LatencyHistogram> fromJson(const nlohmann::json& json);

    /// The bucket of a duration in microseconds, and the lowest duration it holds.
    [[nodiscard]] static int bucketOf(std::uint64_t micros);
    [[nodiscard]] static std::uint64_t lowestOf(int bucket);

private:
    std::array<std::uint64_t, kBuckets> counts_{};
    std::uint64_t count_ = 0;
    std::chrono::microseconds max_{0};
};

}  // namespace orlevo::load
