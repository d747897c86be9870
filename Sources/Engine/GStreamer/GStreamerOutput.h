// GStreamerOutput: the decoding engine's output. A MediaSink that feeds the segments the
// engine loads into a GStreamer pipeline through appsrc; decodebin3 demultiplexes and
// decodes, and the sinks render: video into the host's X11 window or Wayland surface
// (GstVideoOverlay; see GStreamerVideoWindow.h), into a window of the sink's own, or into
// a sink that drops the frames; audio to the default
// output or nowhere. The pipeline keeps the engine's clock: playedSeconds() is the running
// time the pipeline has played, capped by the media that reached its sinks, so the
// playhead neither runs ahead of the pictures nor past an underrun.
//
// The variant's own stream is played, and the sound of an audio rendition with segments
// of its own: such a rendition ("audio" segments, and video segments marked separateAudio)
// feeds a second appsrc and decodebin3 whose sound goes to the audio sink, while any sound
// muxed in the variant is dropped. Both byte streams start at the same segment after a
// flush, so that their timestamps line up. Subtitle renditions are not played.
//
// Fragmented MP4 goes in as it comes, its init section first and again wherever it
// changes (a variant switch); after a discontinuity its decode times are moved on to where
// the media before it ended, since the demultiplexer does not follow a time that goes back
// (MPEG-TS demultiplexing does).
//
// The pipeline is built on the first push after construction or a flush, and torn down on
// flush (a seek or a new source: the engine loads again from the playhead). A flush keeps
// playedSeconds() where it was.
//
// Threading: every call on the main loop. GStreamer's streaming threads only note what the
// sinks received (atomics) and hand bus messages and first-frame / caps news over to the
// main loop through the Scheduler, tagged with the pipeline they came from so that news
// of a torn-down pipeline is dropped.
#pragma once

#include "Engine/FragmentedMp4Timing.h"
#include "Engine/GStreamer/GStreamerVideoWindow.h"
#include "Engine/MediaSink.h"
#include "Platform/Scheduler.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

typedef struct _GstElement GstElement;

namespace orlevo::detail {

struct GStreamerOutputOptions {
    /// Play sound on the default audio output; off: the audio is decoded and dropped.
    bool audio = true;
    /// The host's window to render into, and its size (see GStreamerVideoWindow.h).
    /// Without one, `ownWindow`: open a window of the video sink's own (ximagesink); off:
    /// the frames are decoded and dropped.
    VideoWindowTarget video;
};

class GStreamerOutput final : public MediaSink,
                              public std::enable_shared_from_this<GStreamerOutput> {
    struct Token {};

public:
    /// Initialises GStreamer once for the process. Null when GStreamer cannot start.
    /// Whether GStreamer starts (initialised once for the process on the first call).
    [[nodiscard]] static bool available();
    [[nodiscard]] static std::shared_ptr<GStreamerOutput> create(
        std::shared_ptr<Scheduler> scheduler, GStreamerOutputOptions options);

    GStreamerOutput(Token, std::shared_ptr<Scheduler> scheduler, GStreamerOutputOptions options);
    ~GStreamerOutput() override;
    GStreamerOutput(const GStreamerOutput&) = delete;
    GStreamerOutput& operator=(const GStreamerOutput&) = delete;

    void push(LoadedSegment segment) override;
    void flush() override;
    [[nodiscard]] std::optional<double> playedSeconds() const override;
    [[nodiscard]] bool refillsOnFlush() const override { return true; }
    [[nodiscard]] bool playsFairPlay() const override { return false; }
    void setEvents(MediaSinkEvents events) override { events_ = std::move(events); }
    void setRunning(bool running) override;
    void setRate(float rate) override;
    void setAudio(bool muted, int volume) override;
    void endOfStream() override;

    /// Frames that reached the video sink and were shown (or dropped on purpose, without
    /// a window), since construction.
    [[nodiscard]] std::uint64_t renderedFrames() const;
    /// Frames the video sink dropped for lateness, and those the decoder skipped to catch
    /// up (its QoS messages), since construction.
    [[nodiscard]] std::uint64_t droppedFrames() const override;
    /// The NAME of the audio rendition whose sound plays; empty for the variant's own.
    [[nodiscard]] const std::string& audioRendition() const { return audioName_; }
    /// Sample rate of the sound that last reached the audio sink; 0 before any.
    [[nodiscard]] int audioSampleRate() const { return audioRate_; }
    /// The factory name of the video sink of the pipeline now built ("waylandsink",
    /// "ximagesink", "fakesink"); empty when none is.
    [[nodiscard]] std::string videoSinkName() const;
    /// The picture size last negotiated; 0 x 0 before any.
    [[nodiscard]] int videoWidth() const { return width_; }
    [[nodiscard]] int videoHeight() const { return height_; }
    /// Writes the last rendered frame as PNG; false when there is none or it fails.
    [[nodiscard]] bool writeSnapshot(const std::filesystem::path& file) const;

private:
    struct Shared;

    void build(bool separateAudio);
    void pushTo(GstElement* source, std::vector<std::uint8_t> bytes);
    // Ends the audio rendition's stream once it reaches where the variant's ended.
    void maybeEndAudio();
    void teardown();
    void pushBytes(std::vector<std::uint8_t> bytes);
    void retime(LoadedSegment& segment);
    void applyRate();
    void onBusMessage(std::uint64_t pipeline, int type, const std::string& text, bool decodeError);
    [[nodiscard]] double pipelinePlayed() const;

    std::shared_ptr<Scheduler> scheduler_;
    GStreamerOutputOptions options_;
    MediaSinkEvents events_;

    GstElement* pipeline_ = nullptr;
    GstElement* source_ = nullptr;
    // The audio rendition's appsrc; null when the sound is the variant's own.
    GstElement* audioSource_ = nullptr;
    std::string audioName_;
    // Ends, on the timeline, of the last variant and audio segments pushed; whether the
    // variant's stream has ended.
    double videoPushedEnd_ = 0;
    double audioPushedEnd_ = 0;
    bool audioEndSent_ = false;
    GstElement* videoSink_ = nullptr;
    GstElement* volume_ = nullptr;
    std::shared_ptr<Shared> shared_;
    std::uint64_t pipelineNumber_ = 0;

    bool running_ = false;
    bool muted_ = false;
    int volumeLevel_ = 100;
    float rate_ = 1.0F;
    bool endSent_ = false;
    bool failed_ = false;
    // Played seconds of earlier pipelines, and of this one when it last stopped running.
    double base_ = 0;
    double held_ = 0;
    // The running time advances with the clock whatever the rate: media played is counted
    // from the last rate change (its running time, none: the next time the pipeline plays)
    // at the rate in force.
    float appliedRate_ = 1.0F;
    mutable double rateBase_ = 0;
    mutable std::optional<double> rateFrom_;
    mutable double reported_ = 0;
    std::uint64_t framesBase_ = 0;
    std::uint64_t droppedBase_ = 0;
    std::uint64_t skippedBase_ = 0;
    int width_ = 0;
    int height_ = 0;
    int audioRate_ = 0;

    // Fragmented MP4: the init section this pipeline has (the demultiplexer takes a new one
    // in the stream), and where the media pushed so far ends once moved past the
    // discontinuities, seconds.
    FragmentedMp4Timing fragmentTiming_;
    std::string pushedInit_;
    std::string pushedAudioInit_;
    double fragmentShift_ = 0;
    std::optional<double> fragmentEnd_;
};

}  // namespace orlevo::detail
