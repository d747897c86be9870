/*
 * Builds real looped test media for the demo and keeps it in an on-disk cache. DemoMedia::load
 * first looks for a finished cache folder named by DemoMediaSpec::key(). When that folder is
 * missing, load runs one GStreamer pipeline per variant through encodeVariant into a private work
 * folder, then renames that folder into place. For fragmented MP4, encodeVariant hands the muxer's
 * single file to splitFragmented, which walks the MP4 boxes with forEachBox and cuts the file into
 * an init section and per-segment files. load then reads every expected file into memory, and the
 * result is handed out as a read-only shared object.
 */
#include "DemoMedia.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gst/gst.h>
#include <map>
#include <sstream>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace zanthsim {

namespace {

namespace fs = std::filesystem;

// Sample rate that key() leaves out of the cache name; any other rate, or an audio-only rendition,
// is written into the name.
constexpr int kAudioRate = 48000;
// The audio buffer count in encodeVariant is derived from this, so the sound covers the whole
// loop.
constexpr int kAudioSamplesPerBuffer = 1024;
// Longest a variant may take to encode on a busy machine before generation gives up.
constexpr GstClockTime kEncodeTimeout = 300 * GST_SECOND;

// Gives nullopt only when the file cannot be opened; an empty file gives an empty string, which
// load reports as missing.
std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return std::move(bytes).str();
}

// Five-digit zero-padded index, e.g. 7 gives "00007.ts" or "00007.m4s". It matches the "%05d.ts"
// pattern given to splitmuxsink, so load finds the muxer's files under the same names.
std::string segmentName(int index, bool fragmentedMp4) {
    char name[32];
    std::snprintf(name, sizeof name, fragmentedMp4 ? "%05d.m4s" : "%05d.ts", index);
    return name;
}

constexpr const char* kInitName = "init.mp4";
constexpr const char* kFragmentedName = "stream.mp4";

// Big-endian. Reading past the end gives 0, and forEachBox rejects a size of 0 as below 8, so a
// truncated file ends the walk with false.
std::uint32_t readU32(std::string_view bytes, std::size_t at) {
    if (at + 4 > bytes.size()) {
        return 0;
    }
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

// Two big-endian halves, e.g. bytes 00 00 00 01 00 00 00 02 give 2^32 + 2.
std::uint64_t readU64(std::string_view bytes, std::size_t at) {
    return (static_cast<std::uint64_t>(readU32(bytes, at)) << 32) | readU32(bytes, at + 4);
}

// Calls `visit(type, payloadOffset, end)` for each box in [begin, end) of `bytes`.
template <typename Visit>
bool forEachBox(std::string_view bytes, std::size_t begin, std::size_t end, Visit&& visit) {
    // A box needs at least its 8-byte header (size, type). A size field of 0 or 1 is also below 8
    // and so rejected, as is any box reaching past `end`.
    while (begin + 8 <= end) {
        const std::size_t size = readU32(bytes, begin);
        if (size < 8 || begin + size > end) {
            return false;
        }
        // Callers get the payload start; the box itself begins 8 bytes earlier, which is why the
        // moof handler below subtracts 8.
        visit(bytes.substr(begin + 4, 4), begin + 8, begin + size);
        begin += size;
    }
    // True only when the boxes tile the range exactly; 1 to 7 trailing bytes give false.
    return begin == end;
}

// Splits the fragmented MP4 that mp4mux wrote (ftyp, moov, then moof + mdat pairs of one
// track each) into the init section and one media segment per `segmentSeconds`: each
// fragment goes to the segment its decode time falls in. The muxer closes an audio
// fragment a few milliseconds before the video one; the margin keeps them together.
bool splitFragmented(std::string_view file, int segmentSeconds, int segments, std::string& init,
                     std::vector<std::string>& parts, std::string& error) {
    // Filled from the moov box so that a tfdt tick count can be turned into seconds per track.
    std::map<std::uint32_t, std::uint32_t> timescales;  // track ID -> ticks per second
    std::size_t firstFragment = 0;
    std::vector<std::pair<std::size_t, std::size_t>> fragments;  // moof begin, mdat end
    // One pass over the top level: moov yields timescales, each moof opens a fragment, and the
    // mdat after it stretches that fragment's end.
    const bool whole = forEachBox(
        file, 0, file.size(), [&](std::string_view type, std::size_t at, std::size_t end) {
            if (type == "moov") {
                forEachBox(
                    file, at, end,
                    [&](std::string_view trakType, std::size_t trak, std::size_t trakEnd) {
                        if (trakType != "trak") {
                            return;
                        }
                        std::uint32_t id = 0;
                        std::uint32_t scale = 0;
                        forEachBox(
                            file, trak, trakEnd,
                            [&](std::string_view box, std::size_t inner, std::size_t innerEnd) {
                                if (box == "tkhd") {
                                    // In tkhd the track ID follows version/flags and the creation
                                    // and modification times, which are 64-bit in version 1. That
                                    // puts it at payload offset 20 instead of 12.
                                    id = readU32(file, inner + (file[inner] == 1 ? 20 : 12));
                                } else if (box == "mdia") {
                                    forEachBox(
                                        file, inner, innerEnd,
                                        [&](std::string_view leaf, std::size_t data, std::size_t) {
                                            if (leaf == "mdhd") {
                                                // mdhd keeps the same layout, so the timescale sits
                                                // at offset 20 for version 1 and 12 for version 0.
                                                scale = readU32(file,
                                                                data + (file[data] == 1 ? 20 : 12));
                                            }
                                        });
                                }
                            });
                        // Recorded even when tkhd or mdhd was absent; a zero scale keeps that
                        // track's tfdt from being read, and its fragments then fail below.
                        timescales[id] = scale;
                    });
            } else if (type == "moof") {
                // Zero can stand for "unset" because ftyp and moov always come before any moof, so
                // no moof starts at offset 0.
                if (firstFragment == 0) {
                    firstFragment = at - 8;
                }
                // The fragment ends at the moof's own end until an mdat extends it.
                fragments.emplace_back(at - 8, end);
            } else if (type == "mdat" && !fragments.empty()) {
                fragments.back().second = end;
            }
        });
    if (!whole || firstFragment == 0 || fragments.empty()) {
        error = "the muxer's fragmented MP4 cannot be split";
        return false;
    }
    // The init section is everything before the first moof, i.e. ftyp and moov.
    init.assign(file.substr(0, firstFragment));
    // Sized up front so fragments can be appended to any segment in whatever order they come.
    parts.assign(static_cast<std::size_t>(segments), std::string());
    for (const auto& [begin, end] : fragments) {
        std::uint32_t track = 0;
        double decodeTime = -1;
        forEachBox(
            file, begin + 8, end, [&](std::string_view type, std::size_t at, std::size_t boxEnd) {
                if (type != "traf") {
                    return;
                }
                forEachBox(
                    file, at, boxEnd, [&](std::string_view box, std::size_t data, std::size_t) {
                        if (box == "tfhd") {
                            // The track ID comes right after tfhd's 4 bytes of version and flags.
                            track = readU32(file, data + 4);
                        } else if (box == "tfdt" && timescales[track] > 0) {
                            const auto ticks =
                                file[data] == 1 ? readU64(file, data + 4) : readU32(file, data + 4);
                            decodeTime = static_cast<double>(ticks) / timescales[track];
                        }
                    });
            });
        // Still negative means no usable tfdt was found in this fragment.
        if (decodeTime < 0) {
            error = "a fragment without a decode time";
            return false;
        }
        constexpr double kMargin = 0.25;
        // Worked case, 4 s segments: an audio fragment at 3.98 s gives (3.98 + 0.25) / 4 = 1.06,
        // so segment 1, the same as the video fragment at 4.0 s. The min puts anything past the
        // loop, e.g. 20.1 s with 5 segments, into the last segment.
        const auto index =
            std::min(segments - 1, static_cast<int>((decodeTime + kMargin) / segmentSeconds));
        parts[static_cast<std::size_t>(index)].append(file.substr(begin, end - begin));
    }
    // Each loop segment must have received at least one fragment, otherwise load would later find
    // a gap.
    for (const auto& part : parts) {
        if (part.empty()) {
            error = "a segment without fragments";
            return false;
        }
    }
    return true;
}

// Encodes one variant's loop into `folder` as 00000.ts, 00001.ts, ... or, fragmented,
// init.mp4 and 00000.m4s, 00001.m4s, ...
bool encodeVariant(const DemoMediaSpec& recipe, const DemoVariantSpec& variant,
                   const fs::path& folder, std::string& error) {
    // e.g. 25 fps with 4 s segments and 5 per loop gives 500 frames.
    const int frames = variant.framesPerSecond * recipe.segmentSeconds * recipe.segmentsPerLoop;
    // Rounded up so the sound is never shorter than the pictures: 44100 Hz over 20 s is 882000
    // samples, which needs 862 buffers of 1024.
    const long audioBuffers = (static_cast<long>(variant.audioSampleRate) * recipe.segmentSeconds *
                                   recipe.segmentsPerLoop +
                               kAudioSamplesPerBuffer - 1) /
                              kAudioSamplesPerBuffer;
    // Used as splitmuxsink's max-size-time in nanoseconds and, divided down to milliseconds, as
    // mp4mux's fragment-duration.
    const auto segmentNanos = static_cast<unsigned long long>(recipe.segmentSeconds) * GST_SECOND;
    // The sound branch ends in "queue ! ". An audio-only variant closes it with its own
    // splitmuxsink; otherwise it is linked to the video muxer's audio_0 pad.
    const std::string sound =
        "audiotestsrc num-buffers=" + std::to_string(audioBuffers) +
        " samplesperbuffer=" + std::to_string(kAudioSamplesPerBuffer) +
        " wave=ticks ! audio/x-raw,rate=" + std::to_string(variant.audioSampleRate) +
        ",channels=2 ! audioconvert ! avenc_aac ! aacparse ! queue ! ";
    // A key frame starts every segment; no B-frames, so that the cut is exact.
    const std::string description =
        variant.audioOnly
            ? sound + "splitmuxsink muxer=mpegtsmux max-size-time=" + std::to_string(segmentNanos) +
                  " location=\"" + (folder / "%05d.ts").string() + "\""
            : "videotestsrc num-buffers=" + std::to_string(frames) +
                  " ! video/x-raw,format=I420,width=" + std::to_string(variant.width) +
                  ",height=" + std::to_string(variant.height) +
                  ",framerate=" + std::to_string(variant.framesPerSecond) +
                  "/1 ! timeoverlay halignment=center valignment=center font-desc=\"Sans " +
                  std::to_string(std::max(12, variant.height / 12)) +
                  "\" ! x264enc speed-preset=ultrafast tune=zerolatency bitrate=" +
                  std::to_string(variant.videoKilobitsPerSecond) + " key-int-max=" +
                  std::to_string(variant.framesPerSecond * recipe.segmentSeconds) +
                  " ! h264parse ! queue ! " +
                  (variant.fragmentedMp4
                       ? "mp4mux name=mux streamable=true fragment-duration=" +
                             std::to_string(segmentNanos / GST_MSECOND) +
                             " ! filesink location=\"" + (folder / kFragmentedName).string() + "\""
                       : "splitmuxsink name=mux muxer=mpegtsmux max-size-time=" +
                             std::to_string(segmentNanos) + " location=\"" +
                             (folder / "%05d.ts").string() + "\"") +
                  " " + sound + "mux.audio_0";
    // Any parse error counts as fatal, even if gst_parse_launch also returned a partial pipeline;
    // that pipeline is released.
    GError* parseError = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &parseError);
    if (parseError) {
        error = std::string("cannot build the encoder: ") + parseError->message;
        g_error_free(parseError);
        if (pipeline) {
            gst_object_unref(pipeline);
        }
        return false;
    }
    // The test sources stop after num-buffers, so the pipeline reaches EOS by itself; the pop
    // blocks until EOS, an error, or kEncodeTimeout.
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, kEncodeTimeout, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    // Only EOS counts as success; a null message means the timeout ran out.
    bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (!message) {
        error = "encoding " + variant.name + " timed out";
    } else if (!ok) {
        GError* failure = nullptr;
        gst_message_parse_error(message, &failure, nullptr);
        error = "encoding " + variant.name + " failed: " + (failure ? failure->message : "?");
        g_clear_error(&failure);
    }
    if (message) {
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    // Moved to NULL before the last unref, as GStreamer requires for a pipeline that ran.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    // MPEG-TS output is already one file per segment; only fragmented MP4 still needs splitting.
    if (!ok || !variant.fragmentedMp4) {
        return ok;
    }
    const auto file = readFile(folder / kFragmentedName);
    std::string init;
    std::vector<std::string> parts;
    if (!file || !splitFragmented(*file, recipe.segmentSeconds, recipe.segmentsPerLoop, init, parts,
                                  error)) {
        // When the file could be read, the splitter's own message is kept behind the variant name.
        error = "encoding " + variant.name + ": " + (file ? error : "no output");
        return false;
    }
    const auto write = [&](const fs::path& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(out);
    };
    // The && stops any further writes after the first failure.
    bool written = write(folder / kInitName, init);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        written = written && write(folder / segmentName(static_cast<int>(i), true), parts[i]);
    }
    std::error_code ignored;
    // The unsplit file is removed whether or not the writes succeeded.
    fs::remove(folder / kFragmentedName, ignored);
    if (!written) {
        error = "cannot write the media of " + variant.name;
    }
    return written;
}

}  // namespace

// Only the name, the audio-only flag and the rate are set; the other fields keep their defaults,
// which still appear in key().
std::vector<DemoVariantSpec> DemoMediaSpec::audioRenditions() {
    DemoVariantSpec english;
    english.name = "audio-en";
    english.audioOnly = true;
    english.audioSampleRate = 44100;
    DemoVariantSpec german = english;
    german.name = "audio-de";
    german.audioSampleRate = 32000;
    return {english, german};
}

DemoMediaSpec DemoMediaSpec::standard(int segmentSeconds, bool fragmentedMp4) {
    DemoMediaSpec recipe;
    recipe.segmentSeconds = segmentSeconds;
    // A loop of at least 20 s.
    recipe.segmentsPerLoop = std::max(3, (20 + segmentSeconds - 1) / segmentSeconds);
    // The fields are name, width, height, fps, kbit/s and container. The audio renditions appended
    // below stay MPEG-TS whatever `fragmentedMp4` is.
    recipe.variants = {
        {"v360", 640, 360, 25, 600, fragmentedMp4},
        {"v540", 960, 540, 25, 1500, fragmentedMp4},
        {"v720", 1280, 720, 50, 3000, fragmentedMp4},
    };
    for (auto& rendition : audioRenditions()) {
        recipe.variants.push_back(std::move(rendition));
    }
    return recipe;
}

std::string DemoMediaSpec::key() const {
    // For standard(4), the name starts "v1-s4x5-v360_640x360p25b600t" and the English audio adds
    // "-audio-en_640x360p25b600ta44100o".
    std::string key = "s" + std::to_string(segmentSeconds) + "x" + std::to_string(segmentsPerLoop);
    for (const auto& v : variants) {
        key += "-" + v.name + "_" + std::to_string(v.width) + "x" + std::to_string(v.height) + "p" +
               std::to_string(v.framesPerSecond) + "b" + std::to_string(v.videoKilobitsPerSecond) +
               (v.fragmentedMp4 ? "f" : "t");
        if (v.audioOnly || v.audioSampleRate != kAudioRate) {
            key += "a" + std::to_string(v.audioSampleRate) + (v.audioOnly ? "o" : "");
        }
    }
    // Bump when the encoding itself changes, so that old caches are not reused.
    return "v1-" + key;
}

fs::path defaultDemoMediaCache() {
    // Only absolute paths are taken from the environment; an empty or relative value falls through
    // to the next choice.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') {
        return fs::path(xdg) / "orlevo-sim";
    }
    if (const char* home = std::getenv("HOME"); home && *home == '/') {
        return fs::path(home) / ".cache" / "orlevo-sim";
    }
    return fs::temp_directory_path() / "orlevo-sim";
}

// Linear search by name. The returned pointer stays valid as long as this DemoMedia, which is not
// changed after load.
const DemoMedia::Variant* DemoMedia::variant(const std::string& name) const {
    const auto found = std::find_if(variants_.begin(), variants_.end(),
                                    [&](const Variant& v) { return v.recipe.name == name; });
    return found == variants_.end() ? nullptr : &*found;
}

std::shared_ptr<const DemoMedia> DemoMedia::load(const DemoMediaSpec& recipe, std::string* error,
                                                 std::optional<fs::path> cacheRoot) {
    std::string problem;
    // Sets `*error` only when the caller passed a pointer, and always yields null.
    const auto failed = [&](std::string why) -> std::shared_ptr<const DemoMedia> {
        if (error) {
            *error = std::move(why);
        }
        return nullptr;
    };
    if (recipe.segmentSeconds <= 0 || recipe.segmentsPerLoop <= 0 || recipe.variants.empty()) {
        return failed("a demo media recipe needs segments and variants");
    }
    const fs::path folder = (cacheRoot ? *cacheRoot : defaultDemoMediaCache()) / recipe.key();
    std::error_code ignored;
    // The "complete" folder is created in the work folder last, so a cache folder that has it
    // holds every variant.
    if (!fs::is_directory(folder / "complete", ignored)) {
        // GStreamer is initialised only when encoding is needed; a cache hit does not require it.
        if (!gst_init_check(nullptr, nullptr, nullptr)) {
            return failed("GStreamer cannot be initialised");
        }
        // Encoded beside the final folder and renamed into place, so that another
        // process never reads half a cache.
        fs::create_directories(folder.parent_path(), ignored);
        // The process ID and the recipe's address keep work folders apart between processes and
        // between concurrent loads in one process.
        const fs::path work =
            folder.parent_path() / (recipe.key() + ".tmp-" + std::to_string(::getpid()) + "-" +
                                    std::to_string(reinterpret_cast<std::uintptr_t>(&recipe)));
        fs::remove_all(work, ignored);
        for (const auto& variant : recipe.variants) {
            fs::create_directories(work / variant.name, ignored);
            if (!encodeVariant(recipe, variant, work / variant.name, problem)) {
                fs::remove_all(work, ignored);
                return failed(problem);
            }
        }
        fs::create_directories(work / "complete", ignored);
        // Errors are ignored because renaming onto an existing, non-empty folder fails when
        // another process already put its copy there.
        fs::rename(work, folder, ignored);
        // Another process may have finished first: its copy is as good.
        fs::remove_all(work, ignored);
    }
    // Filled here while mutable, then handed out only as a pointer to const.
    auto media = std::shared_ptr<DemoMedia>(new DemoMedia());
    media->spec_ = recipe;
    for (const auto& spec1 : recipe.variants) {
        Variant variant;
        variant.recipe = spec1;
        const auto lacks = [&](const std::string& name) {
            return failed("the media cache " + folder.string() + " lacks " + spec1.name + "/" +
                          name + " (remove the folder to encode again)");
        };
        if (spec1.fragmentedMp4) {
            auto init = readFile(folder / spec1.name / kInitName);
            if (!init || init->empty()) {
                return lacks(kInitName);
            }
            variant.initSection = std::move(*init);
        }
        // Exactly segmentsPerLoop files are read, from 00000 upward; further files in the folder
        // are ignored.
        for (int i = 0; i < recipe.segmentsPerLoop; ++i) {
            const auto name = segmentName(i, spec1.fragmentedMp4);
            auto bytes = readFile(folder / spec1.name / name);
            if (!bytes || bytes->empty()) {
                return lacks(name);
            }
            variant.segments.push_back(std::move(*bytes));
        }
        media->variants_.push_back(std::move(variant));
    }
    return media;
}

}  // namespace zanthsim
