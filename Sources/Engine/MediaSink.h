// MediaSink: what consumes the bytes the engine loads. The engine hands over every loaded
// segment (decrypted, with its init section known) in timeline order per rendition; a
// decoding engine feeds them to its pipeline, the headless one counts and drops them.
//
// Main loop only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orlevo::detail {

struct LoadedSegment {
    /// "video", "audio" or "subtitles".
    std::string rendition;
    /// NAME of the EXT-X-MEDIA rendition ("English"); empty for the variant's own stream.
    std::string name;
    std::uint64_t sequence = 0;
    /// Place on the engine's timeline, seconds.
    double start = 0;
    double duration = 0;
    bool discontinuity = false;
    /// URL of the EXT-X-MAP init section that applies, empty when none.
    std::string initSection;
    std::vector<std::uint8_t> bytes;
};

class MediaSink {
public:
    virtual ~MediaSink() = default;
    virtual void push(LoadedSegment segment) = 0;
    /// The engine dropped its buffer (a seek, a new source): forget what was pushed.
    virtual void flush() = 0;
};

}  // namespace orlevo::detail
