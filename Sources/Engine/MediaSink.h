// MediaSink: what consumes the bytes the engine loads. The engine hands over every loaded
// segment (decrypted, with its init section known) in timeline order per rendition; a
// decoding engine feeds them to its pipeline, the headless one counts and drops them.
//
// A sink that plays the media itself (an output) also keeps the engine's clock: while
// playedSeconds() answers, the engine's playhead moves by what the output played instead
// of by the tick clock, and the engine tells the output when to run (setRunning), at what
// rate and how loud. Such an output drops what it was given on flush() and the engine
// loads again from the playhead (refillsOnFlush()). What happens in the output (first
// frame, picture size, failures) comes back through MediaSinkEvents, on the main loop.
//
// Main loop only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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
    /// The variant's own stream, when the sound comes from an audio rendition of its own
    /// (its segments follow as "audio"): any sound muxed in here is not played.
    bool separateAudio = false;
    /// URL of the EXT-X-MAP init section that applies, empty when none, and its bytes.
    std::string initSection;
    std::shared_ptr<const std::vector<std::uint8_t>> initBytes;
    std::vector<std::uint8_t> bytes;
};

/// What an output reports to the engine; called on the main loop.
struct MediaSinkEvents {
    /// The first picture of the source reached the screen (or the sink that drops it).
    std::function<void()> firstFrame;
    /// The picture size the decoder negotiated, on every change.
    std::function<void(int width, int height)> videoSize;
    /// The output cannot go on: `code` is one of the engine's source error codes.
    std::function<void(std::uint32_t code, const std::string& message)> failed;
    /// The output played everything up to endOfStream().
    std::function<void()> ended;
};

class MediaSink {
public:
    virtual ~MediaSink() = default;
    virtual void push(LoadedSegment segment) = 0;
    /// The engine dropped its buffer (a seek, a new source): forget what was pushed.
    virtual void flush() = 0;

    /// Seconds of media the output has played, never decreasing (flushes included);
    /// none: the sink plays nothing and the engine keeps time on the tick clock.
    [[nodiscard]] virtual std::optional<double> playedSeconds() const { return std::nullopt; }
    /// Whether the engine re-loads the media from the playhead after flush().
    [[nodiscard]] virtual bool refillsOnFlush() const { return false; }
    /// Whether the sink can play FairPlay (SAMPLE-AES) media once licensed.
    [[nodiscard]] virtual bool playsFairPlay() const { return true; }
    /// Where the engine's events go; set once by the engine.
    virtual void setEvents(MediaSinkEvents /*events*/) {}
    /// Play (the playhead moves) or hold.
    virtual void setRunning(bool /*running*/) {}
    virtual void setRate(float /*rate*/) {}
    /// Nothing follows what was pushed (the end of an on-demand or ended stream); may be
    /// called more than once.
    virtual void endOfStream() {}
    /// Muted, and the volume 0-100.
    virtual void setAudio(bool /*muted*/, int /*volume*/) {}
    /// Video frames decoded but never shown (late at the sink, or skipped by the decoder
    /// to catch up) since the sink was made.
    [[nodiscard]] virtual std::uint64_t droppedFrames() const { return 0; }
};

}  // namespace orlevo::detail
