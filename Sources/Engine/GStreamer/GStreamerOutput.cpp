#include "Engine/GStreamer/GStreamerOutput.h"

#include "Engine/HeadlessPlayer.h"
#include "Platform/MainThreadCheck.h"
#include "Util/ORVLog.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/gstvideodecoder.h>
#include <gst/video/video.h>
#include <mutex>

namespace orlevo::detail {

namespace {

// How far short of the variant's end the audio rendition's may stop (segment lengths of the
// two playlists rounded apart) and still count as complete.
constexpr double kEndTolerance = 0.1;

// Longest the snapshot conversion may take.
constexpr GstClockTime kSnapshotTimeout = 2 * GST_SECOND;

double toSeconds(GstClockTime time) {
    return static_cast<double>(time) / static_cast<double>(GST_SECOND);
}

std::uint64_t statsField(GstElement* sink, const char* field) {
    if (sink == nullptr) {
        return 0;
    }
    GstStructure* stats = nullptr;
    g_object_get(sink, "stats", &stats, nullptr);
    guint64 value = 0;
    if (stats != nullptr) {
        gst_structure_get_uint64(stats, field, &value);
        gst_structure_free(stats);
    }
    return value;
}

// Whether a real audio output opens, tried once for the process: autoaudiosink falls back
// to a sink that drops the sound (with a warning) when none does, as on a server.
bool audioOutputOpens() {
    static const bool opens = [] {
        GstElement* sink = gst_element_factory_make("autoaudiosink", nullptr);
        if (sink == nullptr) {
            ORV_LOG_W("No audio output: autoaudiosink is missing; the sound is dropped");
            return false;
        }
        gst_object_ref_sink(sink);
        bool real = false;
        if (gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) {
            GstIterator* children = gst_bin_iterate_elements(GST_BIN(sink));
            GValue child = G_VALUE_INIT;
            while (gst_iterator_next(children, &child) == GST_ITERATOR_OK) {
                GstElementFactory* factory =
                    gst_element_get_factory(GST_ELEMENT(g_value_get_object(&child)));
                real = real || (factory != nullptr &&
                                std::string(gst_plugin_feature_get_name(factory)) != "fakesink");
                g_value_reset(&child);
            }
            g_value_unset(&child);
            gst_iterator_free(children);
        }
        gst_element_set_state(sink, GST_STATE_NULL);
        gst_object_unref(sink);
        if (!real) {
            ORV_LOG_W("No audio output opens: the sound is decoded and dropped");
        }
        return real;
    }();
    return opens;
}

}  // namespace

// What the streaming threads see of one pipeline. Kept alive by the probes and the bus
// handler, so that it outlives the output's own reference while a thread still runs.
struct GStreamerOutput::Shared {
    std::shared_ptr<Scheduler> scheduler;
    std::weak_ptr<GStreamerOutput> owner;
    std::uint64_t pipeline = 0;
    VideoWindowTarget video;
    // Running time (ns) up to which media reached a sink; -1: none yet.
    std::atomic<std::int64_t> videoEnd{-1};
    std::atomic<std::int64_t> audioEnd{-1};
    std::atomic<bool> firstFrame{false};
    std::atomic<std::uint64_t> frames{0};
    // Frames the video decoder skipped, as its last QoS message counted them.
    std::atomic<std::uint64_t> skipped{0};
    std::atomic<bool> hasAudio{false};
    std::atomic<bool> hasVideo{false};
    // The sink got its time segment: a rate change sent before would fail there.
    std::atomic<bool> videoTimed{false};
    std::atomic<bool> audioTimed{false};
    // The segment in force on each sink pad; only its streaming thread touches it.
    GstSegment videoSegment{};
    GstSegment audioSegment{};
    GstElement* videoBranch = nullptr;
    GstElement* audioBranch = nullptr;
    // The sound comes from the audio rendition's decoder, not the variant's.
    bool separateAudio = false;
    GstElement* audioDecoder = nullptr;
    // The last error or warning an element posted: the reason a sink that cannot open its
    // output gives before it refuses to start (ximagesink posts an error, waylandsink warns).
    std::mutex problemMutex;
    std::string lastProblem;

    void post(std::function<void(GStreamerOutput&)> task) {
        scheduler->postToMain([owner = owner, number = pipeline, task = std::move(task)] {
            if (auto self = owner.lock(); self && self->pipelineNumber_ == number) {
                task(*self);
            }
        });
    }
};

bool GStreamerOutput::available() {
    static const bool initialised = [] {
        GError* error = nullptr;
        const bool ok = gst_init_check(nullptr, nullptr, &error) != FALSE;
        if (!ok) {
            ORV_LOG_E("GStreamer cannot start: {}", error ? error->message : "unknown reason");
            g_clear_error(&error);
        }
        return ok;
    }();
    return initialised;
}

std::shared_ptr<GStreamerOutput> GStreamerOutput::create(std::shared_ptr<Scheduler> scheduler,
                                                         GStreamerOutputOptions options) {
    if (!available()) {
        return nullptr;
    }
    return std::make_shared<GStreamerOutput>(Token{}, std::move(scheduler), options);
}

GStreamerOutput::GStreamerOutput(Token, std::shared_ptr<Scheduler> scheduler,
                                 GStreamerOutputOptions options)
    : scheduler_(std::move(scheduler)), options_(options) {}

GStreamerOutput::~GStreamerOutput() {
    teardown();
}

void GStreamerOutput::build(bool separateAudio) {
    ++pipelineNumber_;
    endSent_ = false;
    audioEndSent_ = false;
    videoPushedEnd_ = 0;
    audioPushedEnd_ = 0;
    pushedAudioInit_.clear();
    held_ = 0;
    rateBase_ = 0;
    rateFrom_ = 0.0;
    appliedRate_ = 1.0F;
    pushedInit_.clear();
    fragmentShift_ = 0;
    fragmentEnd_.reset();
    auto shared = std::make_shared<Shared>();
    shared->scheduler = scheduler_;
    shared->owner = weak_from_this();
    shared->pipeline = pipelineNumber_;
    shared->video = options_.video;
    gst_segment_init(&shared->videoSegment, GST_FORMAT_TIME);
    gst_segment_init(&shared->audioSegment, GST_FORMAT_TIME);

    const auto fail = [this](const std::string& message) {
        failed_ = true;
        ORV_LOG_E("GStreamer output cannot be built: {}", message);
        if (events_.failed) {
            scheduler_->postToMain([weak = weak_from_this(), message] {
                if (auto self = weak.lock(); self && self->events_.failed) {
                    self->events_.failed(
                        static_cast<std::uint32_t>(HeadlessErrorCode::outputFailed),
                        "GStreamer output cannot be built: " + message);
                }
            });
        }
    };
    std::string problem;
    const std::string videoSink = videoSinkFor(options_.video, problem);
    if (videoSink.empty()) {
        fail(problem);
        return;
    }
    const char* audioSink = options_.audio && audioOutputOpens() ? "autoaudiosink" : "fakesink";
    // The queue before the video sink holds decoded pictures (1.4 MB each at 720p): a few
    // keep the decoder ahead of the sink, more only cost memory (two seconds of 720p at 50
    // frames a second were 140 MB). The compressed media waits upstream, in appsrc and in
    // decodebin3's own queue.
    GError* error = nullptr;
    GstElement* videoBranch = gst_parse_bin_from_description(
        (std::string("queue max-size-buffers=8 max-size-bytes=0 max-size-time=250000000 ! "
                     "videoconvert ! videoscale ! ") +
         videoSink + " name=videosink sync=true")
            .c_str(),
        TRUE, &error);
    GstElement* audioBranch =
        error == nullptr
            ? gst_parse_bin_from_description(
                  (std::string("queue max-size-buffers=0 max-size-bytes=0 "
                               "max-size-time=2000000000 ! audioconvert ! audioresample ! "
                               "volume name=volume ! ") +
                   audioSink + " name=audiosink sync=true")
                      .c_str(),
                  TRUE, &error)
            : nullptr;
    if (error != nullptr) {
        const std::string message = error->message;
        g_clear_error(&error);
        for (GstElement* bin : {videoBranch, audioBranch}) {
            if (bin != nullptr) {
                gst_object_unref(gst_object_ref_sink(bin));
            }
        }
        fail(message);
        return;
    }

    pipeline_ = gst_pipeline_new(nullptr);
    source_ = gst_element_factory_make("appsrc", "source");
    GstElement* decoder = gst_element_factory_make("decodebin3", "decoder");
    // No caps: the container is found by its content (MPEG-TS or fragmented MP4), so that
    // bytes that are no media at all fail as such instead of waiting forever.
    g_object_set(source_, "stream-type", GST_APP_STREAM_TYPE_STREAM, "format", GST_FORMAT_BYTES,
                 "is-live", FALSE, "max-bytes", static_cast<guint64>(0), nullptr);
    // decodebin3 fed by a push source needs caps to start: typefind finds them.
    GstElement* typefind = gst_element_factory_make("typefind", "typefind");
    gst_bin_add_many(GST_BIN(pipeline_), source_, typefind, decoder, videoBranch, audioBranch,
                     nullptr);
    gst_element_link_many(source_, typefind, decoder, nullptr);
    shared->videoBranch = videoBranch;
    shared->audioBranch = audioBranch;
    shared->separateAudio = separateAudio;
    std::vector<GstElement*> decoders = {decoder};
    if (separateAudio) {
        audioSource_ = gst_element_factory_make("appsrc", "audiosource");
        GstElement* audioTypefind = gst_element_factory_make("typefind", "audiotypefind");
        GstElement* audioDecoder = gst_element_factory_make("decodebin3", "audiodecoder");
        g_object_set(audioSource_, "stream-type", GST_APP_STREAM_TYPE_STREAM, "format",
                     GST_FORMAT_BYTES, "is-live", FALSE, "max-bytes", static_cast<guint64>(0),
                     nullptr);
        gst_bin_add_many(GST_BIN(pipeline_), audioSource_, audioTypefind, audioDecoder, nullptr);
        gst_element_link_many(audioSource_, audioTypefind, audioDecoder, nullptr);
        shared->audioDecoder = audioDecoder;
        decoders.push_back(audioDecoder);
    }
    videoSink_ = gst_bin_get_by_name(GST_BIN(videoBranch), "videosink");
    prepareVideoSink(videoSink_, options_.video);
    volume_ = gst_bin_get_by_name(GST_BIN(audioBranch), "volume");
    g_object_set(volume_, "mute", muted_ ? TRUE : FALSE, "volume",
                 static_cast<double>(volumeLevel_) / 100.0, nullptr);

    // decodebin3 offers one pad per decoded stream: the first video and the first audio
    // (of the audio rendition's decoder, when there is one) go to their branches, anything
    // else (a second audio, the variant's sound beside a rendition's, subtitles) to a sink
    // of its own that drops it, so that no stream stops the pipeline as not linked.
    for (GstElement* each : decoders) {
        g_signal_connect_data(
            each, "pad-added", G_CALLBACK(+[](GstElement* element, GstPad* pad, gpointer data) {
                auto* state = static_cast<std::shared_ptr<Shared>*>(data)->get();
                GstCaps* padCaps = gst_pad_get_current_caps(pad);
                if (padCaps == nullptr) {
                    padCaps = gst_pad_query_caps(pad, nullptr);
                }
                const std::string name = gst_structure_get_name(gst_caps_get_structure(padCaps, 0));
                gst_caps_unref(padCaps);
                GstElement* target = nullptr;
                const bool fromRendition = element == state->audioDecoder;
                if (name.rfind("video/", 0) == 0 && !fromRendition &&
                    !state->hasVideo.exchange(true)) {
                    target = state->videoBranch;
                } else if (name.rfind("audio/", 0) == 0 && fromRendition == state->separateAudio &&
                           !state->hasAudio.exchange(true)) {
                    target = state->audioBranch;
                }
                auto* parent = GST_BIN(gst_element_get_parent(element));
                if (target == nullptr) {
                    target = gst_parse_bin_from_description("fakesink sync=false async=false", TRUE,
                                                            nullptr);
                    gst_bin_add(parent, target);
                    gst_element_sync_state_with_parent(target);
                }
                GstPad* sinkPad = gst_element_get_static_pad(target, "sink");
                if (gst_pad_link(pad, sinkPad) != GST_PAD_LINK_OK) {
                    GST_ELEMENT_ERROR(element, CORE, NEGOTIATION, ("cannot link a decoded stream"),
                                      (nullptr));
                }
                gst_object_unref(sinkPad);
                gst_object_unref(parent);
            }),
            new std::shared_ptr<Shared>(shared),
            +[](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Shared>*>(data); },
            GConnectFlags{});
    }

    // What reached each sink: segments, caps, and the running time of the media's end.
    struct Probe {
        static GstPadProbeReturn video(GstPad* /*pad*/, GstPadProbeInfo* info, gpointer data) {
            return seen(info, data, true);
        }
        static GstPadProbeReturn audio(GstPad* /*pad*/, GstPadProbeInfo* info, gpointer data) {
            return seen(info, data, false);
        }
        static GstPadProbeReturn seen(GstPadProbeInfo* info, gpointer data, bool video) {
            auto* state = static_cast<std::shared_ptr<Shared>*>(data)->get();
            GstSegment& segment = video ? state->videoSegment : state->audioSegment;
            if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) != 0) {
                GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
                if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
                    const GstSegment* incoming = nullptr;
                    gst_event_parse_segment(event, &incoming);
                    gst_segment_copy_into(incoming, &segment);
                    auto& timed = video ? state->videoTimed : state->audioTimed;
                    if (incoming->format == GST_FORMAT_TIME && !timed.exchange(true)) {
                        state->post([](GStreamerOutput& self) { self.applyRate(); });
                    }
                } else if (!video && GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
                    GstCaps* eventCaps = nullptr;
                    gst_event_parse_caps(event, &eventCaps);
                    int rate = 0;
                    if (gst_structure_get_int(gst_caps_get_structure(eventCaps, 0), "rate",
                                              &rate)) {
                        state->post([rate](GStreamerOutput& self) { self.audioRate_ = rate; });
                    }
                } else if (video && GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
                    GstCaps* eventCaps = nullptr;
                    gst_event_parse_caps(event, &eventCaps);
                    GstVideoInfo videoInfo;
                    if (gst_video_info_from_caps(&videoInfo, eventCaps)) {
                        const int width = GST_VIDEO_INFO_WIDTH(&videoInfo);
                        const int height = GST_VIDEO_INFO_HEIGHT(&videoInfo);
                        state->post([width, height](GStreamerOutput& self) {
                            if (width == self.width_ && height == self.height_) {
                                return;
                            }
                            self.width_ = width;
                            self.height_ = height;
                            if (self.events_.videoSize) {
                                self.events_.videoSize(width, height);
                            }
                        });
                    }
                }
                return GST_PAD_PROBE_OK;
            }
            GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
            if (buffer == nullptr || !GST_BUFFER_PTS_IS_VALID(buffer)) {
                return GST_PAD_PROBE_OK;
            }
            GstClockTime end = GST_BUFFER_PTS(buffer);
            if (GST_BUFFER_DURATION_IS_VALID(buffer)) {
                end += GST_BUFFER_DURATION(buffer);
            }
            const GstClockTime running =
                gst_segment_to_running_time(&segment, GST_FORMAT_TIME, end);
            if (GST_CLOCK_TIME_IS_VALID(running)) {
                auto& slot = video ? state->videoEnd : state->audioEnd;
                auto value = static_cast<std::int64_t>(running);
                auto seen = slot.load();
                while (value > seen && !slot.compare_exchange_weak(seen, value)) {
                }
            }
            if (video) {
                state->frames.fetch_add(1);
            }
            if (video && !state->firstFrame.exchange(true)) {
                state->post([](GStreamerOutput& self) {
                    self.applyRate();
                    if (self.events_.firstFrame) {
                        self.events_.firstFrame();
                    }
                });
            }
            return GST_PAD_PROBE_OK;
        }
    };
    const auto probeMask = static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                        GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM);
    const auto freeShared =
        +[](gpointer data) { delete static_cast<std::shared_ptr<Shared>*>(data); };
    GstElement* audioSinkElement = gst_bin_get_by_name(GST_BIN(audioBranch), "audiosink");
    for (auto [element, video] :
         {std::pair{videoSink_, true}, std::pair{audioSinkElement, false}}) {
        GstPad* pad = gst_element_get_static_pad(element, "sink");
        gst_pad_add_probe(pad, probeMask, video ? &Probe::video : &Probe::audio,
                          new std::shared_ptr<Shared>(shared), freeShared);
        gst_object_unref(pad);
    }
    gst_object_unref(audioSinkElement);

    // Bus messages are read on the thread that posts them and handed to the main loop;
    // the window handle is given right there, as the overlay interface requires.
    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(
        bus,
        +[](GstBus* /*bus*/, GstMessage* message, gpointer data) -> GstBusSyncReply {
            auto* state = static_cast<std::shared_ptr<Shared>*>(data)->get();
            if (answerWindowHandle(message, state->video)) {
                // Answered here: the sink waits for its window on this thread.
            } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                GError* failure = nullptr;
                gchar* debug = nullptr;
                gst_message_parse_error(message, &failure, &debug);
                const bool decode = failure != nullptr && failure->domain == GST_STREAM_ERROR;
                std::string text = std::string("GStreamer: ") +
                                   (failure != nullptr ? failure->message : "unknown error");
                if (GST_MESSAGE_SRC(message) != nullptr) {
                    text += std::string(" (") + GST_OBJECT_NAME(GST_MESSAGE_SRC(message)) + ")";
                }
                g_clear_error(&failure);
                g_free(debug);
                {
                    const std::lock_guard lock(state->problemMutex);
                    state->lastProblem = text;
                }
                state->post([text, decode](GStreamerOutput& self) {
                    self.onBusMessage(self.pipelineNumber_, GST_MESSAGE_ERROR, text, decode);
                });
            } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_QOS &&
                       GST_IS_VIDEO_DECODER(GST_MESSAGE_SRC(message))) {
                // The sink's own drops are in its stats; a decoder counts what it skipped
                // since it started.
                GstFormat format = GST_FORMAT_UNDEFINED;
                guint64 processed = 0;
                guint64 dropped = 0;
                gst_message_parse_qos_stats(message, &format, &processed, &dropped);
                if (format == GST_FORMAT_BUFFERS || format == GST_FORMAT_DEFAULT) {
                    auto seen = state->skipped.load();
                    while (dropped > seen && !state->skipped.compare_exchange_weak(seen, dropped)) {
                    }
                }
            } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING) {
                GError* warning = nullptr;
                gst_message_parse_warning(message, &warning, nullptr);
                const std::lock_guard lock(state->problemMutex);
                state->lastProblem = std::string(warning != nullptr ? warning->message : "warning");
                if (GST_MESSAGE_SRC(message) != nullptr) {
                    state->lastProblem +=
                        std::string(" (") + GST_OBJECT_NAME(GST_MESSAGE_SRC(message)) + ")";
                }
                g_clear_error(&warning);
            } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
                state->post([](GStreamerOutput& self) {
                    self.onBusMessage(self.pipelineNumber_, GST_MESSAGE_EOS, {}, false);
                });
            }
            gst_message_unref(message);
            return GST_BUS_DROP;
        },
        new std::shared_ptr<Shared>(shared), freeShared);
    gst_object_unref(bus);
    shared_ = shared;

    if (gst_element_set_state(pipeline_, running_ ? GST_STATE_PLAYING : GST_STATE_PAUSED) ==
        GST_STATE_CHANGE_FAILURE) {
        // An element refused to start (a sink that cannot open its display): without this,
        // the pipeline would wait for media that never plays.
        const std::lock_guard lock(shared->problemMutex);
        fail("the pipeline cannot start" +
             (shared->lastProblem.empty() ? std::string() : ": " + shared->lastProblem));
    }
}

void GStreamerOutput::teardown() {
    if (pipeline_ == nullptr) {
        return;
    }
    framesBase_ += shared_ ? shared_->frames.load() : 0;
    droppedBase_ += statsField(videoSink_, "dropped");
    skippedBase_ += shared_ ? shared_->skipped.load() : 0;
    base_ = std::max(base_, base_ + pipelinePlayed());
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(videoSink_);
    gst_object_unref(volume_);
    gst_object_unref(pipeline_);
    pipeline_ = nullptr;
    source_ = nullptr;
    audioSource_ = nullptr;
    videoSink_ = nullptr;
    volume_ = nullptr;
    shared_.reset();
    // News still queued from this pipeline is dropped by its number.
    ++pipelineNumber_;
}

void GStreamerOutput::onBusMessage(std::uint64_t /*pipeline*/, int type, const std::string& text,
                                   bool decodeError) {
    if (type == GST_MESSAGE_EOS) {
        if (events_.ended) {
            events_.ended();
        }
        return;
    }
    if (failed_) {
        return;
    }
    failed_ = true;
    ORV_LOG_E("{}", text);
    if (events_.failed) {
        events_.failed(
            static_cast<std::uint32_t>(decodeError ? HeadlessErrorCode::outputDecodeFailed
                                                   : HeadlessErrorCode::outputFailed),
            text);
    }
}

void GStreamerOutput::push(LoadedSegment segment) {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    // Each byte stream feeds a demultiplexer of its own: spliced into the variant's, a
    // rendition's bytes would corrupt it.
    const bool audio = segment.rendition == "audio";
    if (segment.bytes.empty() || failed_ || (!audio && segment.rendition != "video")) {
        return;
    }
    const bool separate = audio || segment.separateAudio;
    if (pipeline_ != nullptr && !audio && separate != (audioSource_ != nullptr)) {
        // The sound moved between the variant and a rendition without a flush: only a
        // pipeline built for it can play it.
        ORV_LOG_D("The sound now comes from {}: the output starts afresh",
                  separate ? "an audio rendition" : "the variant");
        teardown();
    }
    if (pipeline_ == nullptr) {
        build(separate);
        if (pipeline_ == nullptr) {
            return;
        }
    }
    if (audio) {
        if (audioSource_ == nullptr) {
            return;  // this pipeline plays the variant's own sound
        }
        audioName_ = segment.name;
        if (segment.initBytes && !segment.initBytes->empty() &&
            segment.initSection != pushedAudioInit_) {
            pushedAudioInit_ = segment.initSection;
            pushTo(audioSource_, *segment.initBytes);
        }
        audioPushedEnd_ = std::max(audioPushedEnd_, segment.start + segment.duration);
        pushTo(audioSource_, std::move(segment.bytes));
        maybeEndAudio();
        return;
    }
    if (!separate) {
        audioName_.clear();
    }
    videoPushedEnd_ = std::max(videoPushedEnd_, segment.start + segment.duration);
    if (segment.initBytes && !segment.initBytes->empty()) {
        retime(segment);
    }
    pushBytes(std::move(segment.bytes));
}

void GStreamerOutput::maybeEndAudio() {
    if (audioSource_ != nullptr && endSent_ && !audioEndSent_ &&
        audioPushedEnd_ >= videoPushedEnd_ - kEndTolerance) {
        audioEndSent_ = true;
        gst_app_src_end_of_stream(GST_APP_SRC(audioSource_));
    }
}

void GStreamerOutput::retime(LoadedSegment& segment) {
    if (segment.initSection != pushedInit_) {
        pushedInit_ = segment.initSection;
        if (!fragmentTiming_.readInitSection(*segment.initBytes)) {
            ORV_LOG_W("The init section {} has no tracks", segment.initSection);
        }
        pushBytes(*segment.initBytes);
    }
    const auto first = fragmentTiming_.firstDecodeTime(segment.bytes);
    if (!first) {
        return;
    }
    if (segment.discontinuity && fragmentEnd_) {
        fragmentShift_ = *fragmentEnd_ - *first;
    }
    if (fragmentShift_ != 0 && !fragmentTiming_.shift(segment.bytes, fragmentShift_)) {
        ORV_LOG_W("Segment {} cannot be moved by {} s on the timeline", segment.sequence,
                  fragmentShift_);
    }
    fragmentEnd_ = *first + fragmentShift_ + segment.duration;
}

void GStreamerOutput::pushBytes(std::vector<std::uint8_t> media) {
    pushTo(source_, std::move(media));
}

void GStreamerOutput::pushTo(GstElement* source, std::vector<std::uint8_t> media) {
    auto* bytes = new std::vector<std::uint8_t>(std::move(media));
    GstBuffer* buffer = gst_buffer_new_wrapped_full(
        GST_MEMORY_FLAG_READONLY, bytes->data(), bytes->size(), 0, bytes->size(), bytes,
        +[](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); });
    gst_app_src_push_buffer(GST_APP_SRC(source), buffer);
}

void GStreamerOutput::flush() {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    teardown();
    failed_ = false;
}

double GStreamerOutput::pipelinePlayed() const {
    if (pipeline_ == nullptr || !shared_) {
        return 0;
    }
    if (!running_) {
        return held_;
    }
    GstState state = GST_STATE_NULL;
    gst_element_get_state(pipeline_, &state, nullptr, 0);
    if (state != GST_STATE_PLAYING) {
        return held_;
    }
    const GstClockTime running = gst_element_get_current_running_time(pipeline_);
    if (!GST_CLOCK_TIME_IS_VALID(running)) {
        return held_;
    }
    // Media that reached a sink: the pictures when there are any, else the sound.
    const std::int64_t reached =
        shared_->hasVideo.load() ? shared_->videoEnd.load() : shared_->audioEnd.load();
    const double cap = reached < 0 ? 0.0 : static_cast<double>(reached) / GST_SECOND;
    if (!rateFrom_) {
        rateFrom_ = toSeconds(running);
    }
    const double media = rateBase_ + (toSeconds(running) - *rateFrom_) * appliedRate_;
    return std::max(held_, std::min(media, cap));
}

std::optional<double> GStreamerOutput::playedSeconds() const {
    // Never backwards, whatever a pipeline reports while it changes state.
    reported_ = std::max(reported_, base_ + pipelinePlayed());
    return reported_;
}

void GStreamerOutput::setRunning(bool running) {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    if (running == running_) {
        return;
    }
    if (!running) {
        held_ = pipelinePlayed();
    }
    running_ = running;
    if (pipeline_ != nullptr) {
        gst_element_set_state(pipeline_, running ? GST_STATE_PLAYING : GST_STATE_PAUSED);
    }
}

void GStreamerOutput::setRate(float rate) {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    rate_ = rate;
    applyRate();
}

void GStreamerOutput::applyRate() {
    // A new pipeline (after a seek) takes the rate once its pictures flow and every sink
    // that has a stream has its time segment: a sink without one cannot take the change
    // nor the pipeline's sync of it, and the rate would not hold.
    if (pipeline_ == nullptr || !shared_->firstFrame.load() || rate_ == appliedRate_ ||
        (shared_->hasVideo.load() && !shared_->videoTimed.load()) ||
        (shared_->hasAudio.load() && !shared_->audioTimed.load())) {
        return;
    }
    const float rate = rate_;
    const double played = pipelinePlayed();
    // A byte stream cannot be seeked, so no element upstream turns a rate seek into the
    // sinks' instant rate change: it goes to the sinks directly, and the pipeline keeps
    // them in step (their rate requests).
    bool applied = true;
    for (auto [branch, used] : {std::pair{shared_->videoBranch, shared_->hasVideo.load()},
                                std::pair{shared_->audioBranch, shared_->hasAudio.load()}}) {
        if (!used) {
            continue;
        }
        GstPad* pad = gst_element_get_static_pad(branch, "sink");
        applied = gst_pad_send_event(pad, gst_event_new_instant_rate_change(
                                              rate, GST_SEGMENT_FLAG_NONE)) != FALSE &&
                  applied;
        gst_object_unref(pad);
    }
    if (!applied) {
        ORV_LOG_W("The pipeline refused the playback speed {}", rate);
    }
    appliedRate_ = rate;
    rateBase_ = played;
    rateFrom_.reset();
    if (running_) {
        const GstClockTime now = gst_element_get_current_running_time(pipeline_);
        if (GST_CLOCK_TIME_IS_VALID(now)) {
            rateFrom_ = toSeconds(now);
        }
    }
}

void GStreamerOutput::setAudio(bool muted, int volume) {
    muted_ = muted;
    volumeLevel_ = volume;
    if (volume_ != nullptr) {
        g_object_set(volume_, "mute", muted ? TRUE : FALSE, "volume",
                     static_cast<double>(volume) / 100.0, nullptr);
    }
}

void GStreamerOutput::endOfStream() {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    if (pipeline_ != nullptr && !endSent_) {
        endSent_ = true;
        gst_app_src_end_of_stream(GST_APP_SRC(source_));
    }
    maybeEndAudio();
}

std::string GStreamerOutput::videoSinkName() const {
    GstElementFactory* factory =
        videoSink_ != nullptr ? gst_element_get_factory(videoSink_) : nullptr;
    return factory != nullptr ? gst_plugin_feature_get_name(factory) : "";
}

std::uint64_t GStreamerOutput::renderedFrames() const {
    const auto reached = framesBase_ + (shared_ ? shared_->frames.load() : 0);
    const auto dropped = droppedBase_ + statsField(videoSink_, "dropped");
    return reached > dropped ? reached - dropped : 0;
}

std::uint64_t GStreamerOutput::droppedFrames() const {
    return droppedBase_ + statsField(videoSink_, "dropped") + skippedBase_ +
           (shared_ ? shared_->skipped.load() : 0);
}

bool GStreamerOutput::writeSnapshot(const std::filesystem::path& file) const {
    if (videoSink_ == nullptr) {
        return false;
    }
    GstSample* sample = nullptr;
    g_object_get(videoSink_, "last-sample", &sample, nullptr);
    if (sample == nullptr) {
        return false;
    }
    GstCaps* png = gst_caps_from_string("image/png");
    GError* error = nullptr;
    GstSample* converted = gst_video_convert_sample(sample, png, kSnapshotTimeout, &error);
    gst_caps_unref(png);
    gst_sample_unref(sample);
    if (converted == nullptr) {
        ORV_LOG_E("No snapshot: {}", error != nullptr ? error->message : "conversion failed");
        g_clear_error(&error);
        return false;
    }
    GstBuffer* buffer = gst_sample_get_buffer(converted);
    GstMapInfo map;
    bool ok = false;
    if (buffer != nullptr && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(map.data), static_cast<std::streamsize>(map.size));
        ok = static_cast<bool>(out);
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(converted);
    return ok;
}

}  // namespace orlevo::detail
