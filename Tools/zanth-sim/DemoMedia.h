// DemoMedia: real encoded media for the simulator's video variants (and, when the recipe
// has them, its audio renditions). A short loop of
// segments per variant (H.264 + AAC in MPEG-TS, or fragmented MP4 with an init section),
// encoded once from GStreamer's test sources with a visible time overlay, and kept in a
// cache folder named after the parameters, so that later runs (and other processes) reuse
// it. Nothing is downloaded.
//
// The channel server plays the loop over and over: segment n of a rendition is loop
// segment n modulo segmentsPerLoop(), and the playlist marks each restart of the loop with
// EXT-X-DISCONTINUITY (the timestamps go back there).
//
// Generation runs a pipeline per variant to its end (seconds for the small sizes); the
// result is immutable and safe to share between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zanthsim {

struct DemoVariantSpec {
    /// Rendition name the segments are served under ("v360").
    std::string name;
    int width = 640;
    int height = 360;
    int framesPerSecond = 25;
    int videoKilobitsPerSecond = 600;
    /// Fragmented MP4 (init section + fragments) instead of MPEG-TS.
    bool fragmentedMp4 = false;
    /// Sound only (an audio rendition, "audio-en"), in MPEG-TS: no pictures.
    bool audioOnly = false;
    /// Sample rate of the sound (renditions told apart by it).
    int audioSampleRate = 48000;

    friend bool operator==(const DemoVariantSpec&, const DemoVariantSpec&) = default;
};

struct DemoMediaSpec {
    /// Seconds per segment; framesPerSecond * segmentSeconds must be whole for every variant.
    int segmentSeconds = 4;
    /// Segments in the loop.
    int segmentsPerLoop = 5;
    std::vector<DemoVariantSpec> variants;

    friend bool operator==(const DemoMediaSpec&, const DemoMediaSpec&) = default;

    /// The simulator's variants (v360, v540, v720) at their resolutions, for
    /// `segmentSeconds`-long segments, in MPEG-TS or in fragmented MP4.
    [[nodiscard]] static DemoMediaSpec standard(int segmentSeconds, bool fragmentedMp4 = false);
    /// The simulator's audio renditions as sound of their own, "audio-en" at 44.1 kHz and
    /// "audio-de" at 32 kHz (the variants' muxed sound is 48 kHz).
    [[nodiscard]] static std::vector<DemoVariantSpec> audioRenditions();
    /// Text that names the parameters, the cache folder's name.
    [[nodiscard]] std::string key() const;
};

class DemoMedia {
public:
    struct Variant {
        DemoVariantSpec recipe;
        /// EXT-X-MAP section (fMP4 only).
        std::string initSection;
        std::vector<std::string> segments;
    };

    /// The media of `recipe`, from `cacheRoot` (default: $XDG_CACHE_HOME/orlevo-sim, else
    /// ~/.cache/orlevo-sim, else the temporary folder) or encoded there first. Null with
    /// `*error` set when GStreamer or an encoder is missing or the encoding fails.
    [[nodiscard]] static std::shared_ptr<const DemoMedia> load(
        const DemoMediaSpec& recipe, std::string* error = nullptr,
        std::optional<std::filesystem::path> cacheRoot = std::nullopt);

    [[nodiscard]] const DemoMediaSpec& recipe() const { return spec_; }
    /// The variant served under `name`; null when there is none.
    [[nodiscard]] const Variant* variant(const std::string& name) const;
    [[nodiscard]] std::size_t segmentsPerLoop() const {
        return static_cast<std::size_t>(spec_.segmentsPerLoop);
    }

private:
    DemoMediaSpec spec_;
    std::vector<Variant> variants_;
};

/// The default cache root (see DemoMedia::load).
[[nodiscard]] std::filesystem::path defaultDemoMediaCache();

}  // namespace zanthsim
