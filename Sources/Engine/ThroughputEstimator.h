// ThroughputEstimator: the bandwidth the engine believes it has, from its segment
// downloads. Two exponentially weighted moving averages of the measured throughput, a fast
// one that follows drops quickly and a slow one that damps spikes, each weighted by the
// download's duration; the estimate is the lower of the two. Until enough has been
// measured, the estimate is the configured default.
//
// A plain value; main loop only (not synchronised).
#pragma once

#include <cstdint>

namespace orlevo::detail {

class ThroughputEstimator {
public:
    /// Half-lives in seconds of download time; `defaultEstimate` in bits per second.
    explicit ThroughputEstimator(double fastHalfLife = 3, double slowHalfLife = 9,
                                 double defaultEstimate = 1'000'000);

    /// One download of `bytes` that took `seconds`. Tiny downloads (under 16 kB) say more
    /// about latency than bandwidth and are left out, as are non-positive times.
    void addSample(std::uint64_t bytes, double seconds);

    /// Bits per second.
    [[nodiscard]] double estimate() const;
    /// Whether enough was measured for estimate() to be more than the default.
    [[nodiscard]] bool hasEstimate() const;
    [[nodiscard]] int sampleCount() const { return samples_; }

private:
    struct Ewma {
        double alpha;
        double value = 0;
        double totalWeight = 0;
        void add(double weight, double sample);
        [[nodiscard]] double read() const;
    };

    Ewma fast_;
    Ewma slow_;
    double defaultEstimate_;
    double measuredBytes_ = 0;
    int samples_ = 0;
};

}  // namespace orlevo::detail
