/*
 * Counts durations in buckets and reads percentiles back from them. record() and add() fill the
 * 640 counters, the total and the largest sample. percentile() walks the counters in order until
 * it reaches the wanted rank. toJson() writes the non-empty counters, and fromJson() reads them
 * back and rebuilds the total from them. bucketOf() and lowestOf() map a duration to its bucket
 * and a bucket to its lowest duration, and the other methods share them.
 */
#include "LatencyHistogram.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace orlevo::load {

int LatencyHistogram::bucketOf(std::uint64_t micros) {
    // Below 16 µs each microsecond has its own bucket, so buckets 0 to 15 are exact.
    if (micros < kSubBuckets) {
        return static_cast<int>(micros);
    }
    // The top bit picks the power of two, the next four the step within it.
    const int exponent = std::bit_width(micros) - 1;
    const auto step = static_cast<int>((micros >> (exponent - 4)) & (kSubBuckets - 1));
    // Example: 100 µs has bit width 7, so its exponent is 6; 100 >> 2 is 25, whose low four bits
    // give step 9, so the bucket is 3 * 16 + 9 = 57. Exponents of 43 and above would pass the last
    // bucket, so they are held in 639.
    return std::min((exponent - 3) * kSubBuckets + step, kBuckets - 1);
}

std::uint64_t LatencyHistogram::lowestOf(int bucket) {
    if (bucket < kSubBuckets) {
        return static_cast<std::uint64_t>(bucket);
    }
    const int exponent = bucket / kSubBuckets + 3;
    const auto step = static_cast<std::uint64_t>(bucket % kSubBuckets);
    // Reverses bucketOf: bucket 57 gives exponent 57 / 16 + 3 = 6 and step 9, so 64 + (9 << 2) =
    // 100 µs.
    return (std::uint64_t{1} << exponent) + (step << (exponent - 4));
}

void LatencyHistogram::record(std::chrono::microseconds duration) {
    // A negative duration is counted in bucket 0, and because max_ starts at zero it never raises
    // it.
    const auto micros = static_cast<std::uint64_t>(std::max<std::int64_t>(0, duration.count()));
    ++counts_[static_cast<std::size_t>(bucketOf(micros))];
    ++count_;
    max_ = std::max(max_, duration);
}

void LatencyHistogram::add(const LatencyHistogram& other) {
    for (std::size_t index = 0; index < counts_.size(); ++index) {
        counts_[index] += other.counts_[index];
    }
    count_ += other.count_;
    max_ = std::max(max_, other.max_);
}

std::optional<std::chrono::microseconds> LatencyHistogram::percentile(double fraction) const {
    if (count_ == 0) {
        return std::nullopt;
    }
    // The rank is at least 1, so fraction 0 reads the lowest bucket that holds a sample; with 10
    // samples and 0.9 the rank is 9.
    const auto rank = std::max<std::uint64_t>(
        1, static_cast<std::uint64_t>(
               std::ceil(std::clamp(fraction, 0.0, 1.0) * static_cast<double>(count_))));
    // The top rank returns the largest sample exactly, not a bucket midpoint.
    if (rank == count_) {
        return max_;
    }
    std::uint64_t seen = 0;
    for (int bucket = 0; bucket < kBuckets; ++bucket) {
        seen += counts_[static_cast<std::size_t>(bucket)];
        if (seen >= rank) {
            const auto low = lowestOf(bucket);
            // The last bucket has no upper neighbour, so it is taken as one microsecond wide.
            const auto high = bucket + 1 < kBuckets ? lowestOf(bucket + 1) : low + 1;
            // The bucket's midpoint, never above the largest sample seen.
            const auto middle = static_cast<std::int64_t>(low + (high - low) / 2);
            return std::chrono::microseconds(std::min(middle, max_.count()));
        }
    }
    return max_;
}

nlohmann::json LatencyHistogram::toJson() const {
    auto buckets = nlohmann::json::array();
    for (int bucket = 0; bucket < kBuckets; ++bucket) {
        if (const auto count = counts_[static_cast<std::size_t>(bucket)]; count > 0) {
            buckets.push_back({bucket, count});
        }
    }
    return {{"count", count_}, {"maxMicroseconds", max_.count()}, {"buckets", buckets}};
}

std::optional<LatencyHistogram> LatencyHistogram::fromJson(const nlohmann::json& json) {
    if (!json.is_object() || !json.contains("buckets") || !json["buckets"].is_array() ||
        !json.contains("maxMicroseconds") || !json["maxMicroseconds"].is_number_integer()) {
        return std::nullopt;
    }
    LatencyHistogram histogram;
    for (const auto& item : json["buckets"]) {
        if (!item.is_array() || item.size() != 2 || !item[0].is_number_integer() ||
            !item[1].is_number_unsigned()) {
            return std::nullopt;
        }
        const auto bucket = item[0].get<std::int64_t>();
        if (bucket < 0 || bucket >= kBuckets) {
            return std::nullopt;
        }
        const auto count = item[1].get<std::uint64_t>();
        histogram.counts_[static_cast<std::size_t>(bucket)] += count;
        // The total is summed from the buckets and the "count" field that toJson writes is not
        // read; a repeated index adds to the same counter.
        histogram.count_ += count;
    }
    histogram.max_ = std::chrono::microseconds(json["maxMicroseconds"].get<std::int64_t>());
    return histogram;
}

}  // namespace orlevo::load
