/*
 * Turns download sizes and times into a bit-rate estimate. addSample() filters samples and feeds
 * two duration-weighted EWMAs, and estimate() returns the lower of their bias-corrected reads once
 * enough data has been seen.
 */
#include "Engine/ThroughputEstimator.h"

#include <algorithm>
#include <cmath>

namespace orlevo::detail {

namespace {

constexpr double kMinimumSampleBytes = 16'000;
// Bytes measured before the averages are trusted over the default.
constexpr double kMinimumTotalBytes = 128'000;

}  // namespace

void ThroughputEstimator::Ewma::add(double weight, double sample) {
    // The weight is the download's seconds. With a half-life of 3, alpha is about 0.794, so a
    // 3-second sample gives adjusted 0.5 and moves the value halfway to the sample.
    const double adjusted = std::pow(alpha, weight);
    value = sample * (1 - adjusted) + adjusted * value;
    totalWeight += weight;
}

double ThroughputEstimator::Ewma::read() const {
    // Zero-bias correction: early on the average has seen little weight.
    const double zeroFactor = 1 - std::pow(alpha, totalWeight);
    // The value starts at 0, so it is divided by the weight share seen so far. After one 3-second
    // sample the fast average reads exactly that sample.
    return zeroFactor > 0 ? value / zeroFactor : 0;
}

ThroughputEstimator::ThroughputEstimator(double fastHalfLife, double slowHalfLife,
                                         double defaultEstimate)
    : fast_{std::exp(std::log(0.5) / std::max(fastHalfLife, 0.001))},
      slow_{std::exp(std::log(0.5) / std::max(slowHalfLife, 0.001))},
      defaultEstimate_(defaultEstimate) {}

void ThroughputEstimator::addSample(std::uint64_t bytes, double seconds) {
    // !(seconds > 0) also rejects NaN.
    if (!(seconds > 0) || !std::isfinite(seconds) ||
        static_cast<double>(bytes) < kMinimumSampleBytes) {
        return;
    }
    const double bitsPerSecond = 8.0 * static_cast<double>(bytes) / seconds;
    fast_.add(seconds, bitsPerSecond);
    slow_.add(seconds, bitsPerSecond);
    measuredBytes_ += static_cast<double>(bytes);
    ++samples_;
}

bool ThroughputEstimator::hasEstimate() const {
    return measuredBytes_ >= kMinimumTotalBytes && samples_ >= 2;
}

double ThroughputEstimator::estimate() const {
    if (!hasEstimate()) {
        return defaultEstimate_;
    }
    return std::min(fast_.read(), slow_.read());
}

}  // namespace orlevo::detail
