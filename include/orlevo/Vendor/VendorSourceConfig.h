// VendorSourceConfig and VendorSourceOptions: one source as the library loads it into the
// engine: manifest URL (and its mirrors on other CDNs), stream type, start options and an optional
// FairPlay configuration.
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
#include <vector>

namespace orlevo {

/// The stream format of a source. Raw values are stable: 1 is HLS.
enum class VendorSourceType : std::int32_t {
    none = 0,         ///< Unknown or no source.
    hls = 1,          ///< HTTP Live Streaming.
    dash = 2,         ///< MPEG-DASH.
    progressive = 3,  ///< A single media file.
};

/// What a start offset is measured from. Raw values are stable.
enum class VendorTimelineReferencePoint : std::int32_t {
    auto_ = 0,  ///< From the end for a live stream, from the start otherwise.
    start = 1,  ///< From the start of the asset or DVR window.
    end = 2,    ///< Back from the end (the live edge).
};

/// Where playback of a source starts.
struct VendorSourceOptions {
    /// Where playback starts, in seconds from the reference point; absent lets the engine
    /// choose (the live edge for live streams, the start otherwise).
    std::optional<double> startOffset;
    /// Absent leaves the engine's default reference.
    std::optional<VendorTimelineReferencePoint> startOffsetTimelineReference;

    friend bool operator==(const VendorSourceOptions&, const VendorSourceOptions&) = default;
};

/// One source for the engine: manifest URL, stream format, start options and, for protected
/// sources, the FairPlay configuration. Built by the player; the engine keeps it while the source
/// is loaded.
class VendorSourceConfig {
public:
    /// The manifest at `url`, of format `type`; no options, unprotected.
    VendorSourceConfig(std::string url, VendorSourceType type)
        : url_(std::move(url)), type_(type) {}

    /// The manifest URL.
    [[nodiscard]] const std::string& url() const { return url_; }
    /// The stream format.
    [[nodiscard]] VendorSourceType type() const { return type_; }

    /// Where playback starts; absent lets the engine choose.
    [[nodiscard]] const std::optional<VendorSourceOptions>& options() const { return options_; }
    /// Sets options().
    void setOptions(VendorSourceOptions options) { options_ = options; }

    /// The FairPlay configuration, or nullptr for an unprotected source.
    [[nodiscard]] const std::shared_ptr<const VendorFairplayConfig>& drmConfig() const {
        return drmConfig_;
    }
    /// Sets drmConfig(); null makes the source unprotected.
    void setDrmConfig(std::shared_ptr<const VendorFairplayConfig> drmConfig) {
        drmConfig_ = std::move(drmConfig);
    }

    /// The same manifest on other CDNs, in the order the engine may fail over to them
    /// mid-stream when url()'s CDN keeps failing; empty (the default): no such failover.
    [[nodiscard]] const std::vector<std::string>& alternateUrls() const { return alternateUrls_; }
    /// Sets alternateUrls().
    void setAlternateUrls(std::vector<std::string> urls) { alternateUrls_ = std::move(urls); }

private:
    std::string url_;
    std::vector<std::string> alternateUrls_;
    VendorSourceType type_;
    std::optional<VendorSourceOptions> options_;
    std::shared_ptr<const VendorFairplayConfig> drmConfig_;
};

}  // namespace orlevo
