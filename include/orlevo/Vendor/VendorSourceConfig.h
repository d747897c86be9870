// VendorSourceConfig and VendorSourceOptions: one source as the library loads it into the
// engine: manifest URL, stream type, start options and an optional FairPlay configuration.
//
// Built by the library on the main loop, then shared read-only with the engine
// (VendorPlayer::load takes std::shared_ptr<const VendorSourceConfig>).
#pragma once

#include <orlevo/Vendor/VendorFairplayConfig.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

/// The stream format of a source. Raw values are stable: 1 is HLS.
enum class VendorSourceType : std::int32_t {
    none = 0,
    hls = 1,
    dash = 2,
    progressive = 3,
};

/// What a start offset is measured from. Raw values are stable.
enum class VendorTimelineReferencePoint : std::int32_t {
    auto_ = 0,
    start = 1,
    end = 2,
};

struct VendorSourceOptions {
    /// Where playback starts, in seconds from the reference point; absent lets the engine
    /// choose (the live edge for live streams, the start otherwise).
    std::optional<double> startOffset;
    /// Absent leaves the engine's default reference.
    std::optional<VendorTimelineReferencePoint> startOffsetTimelineReference;

    friend bool operator==(const VendorSourceOptions&, const VendorSourceOptions&) = default;
};

class VendorSourceConfig {
public:
    VendorSourceConfig(std::string url, VendorSourceType type)
        : url_(std::move(url)), type_(type) {}

    [[nodiscard]] const std::string& url() const { return url_; }
    [[nodiscard]] VendorSourceType type() const { return type_; }

    [[nodiscard]] const std::optional<VendorSourceOptions>& options() const { return options_; }
    void setOptions(VendorSourceOptions options) { options_ = options; }

    /// The FairPlay configuration, or nullptr for an unprotected source.
    [[nodiscard]] const std::shared_ptr<const VendorFairplayConfig>& drmConfig() const {
        return drmConfig_;
    }
    void setDrmConfig(std::shared_ptr<const VendorFairplayConfig> drmConfig) {
        drmConfig_ = std::move(drmConfig);
    }

private:
    std::string url_;
    VendorSourceType type_;
    std::optional<VendorSourceOptions> options_;
    std::shared_ptr<const VendorFairplayConfig> drmConfig_;
};
