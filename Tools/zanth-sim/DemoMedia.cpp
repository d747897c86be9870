#include "DemoMedia.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gst/gst.h>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace zanthsim {

namespace {

namespace fs = std::filesystem;

constexpr int kAudioRate = 48000;
constexpr int kAudioSamplesPerBuffer = 1024;
// Longest a variant may take to encode on a busy machine before generation gives up.
constexpr GstClockTime kEncodeTimeout = 300 * GST_SECOND;

std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return std::move(bytes).str();
}

std::string segmentName(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "%05d.ts", index);
    return name;
}

// Encodes one variant's loop into `folder` as 00000.ts, 00001.ts, ...
bool encodeVariant(const DemoMediaSpec& recipe, const DemoVariantSpec& variant,
                   const fs::path& folder, std::string& error) {
    const int frames = variant.framesPerSecond * recipe.segmentSeconds * recipe.segmentsPerLoop;
    const long audioBuffers =
        (static_cast<long>(kAudioRate) * recipe.segmentSeconds * recipe.segmentsPerLoop +
         kAudioSamplesPerBuffer - 1) /
        kAudioSamplesPerBuffer;
    const auto segmentNanos = static_cast<unsigned long long>(recipe.segmentSeconds) * GST_SECOND;
    // A key frame starts every segment; no B-frames, so that the cut is exact.
    const std::string description =
        "videotestsrc num-buffers=" + std::to_string(frames) +
        " ! video/x-raw,format=I420,width=" + std::to_string(variant.width) +
        ",height=" + std::to_string(variant.height) +
        ",framerate=" + std::to_string(variant.framesPerSecond) +
        "/1 ! timeoverlay halignment=center valignment=center font-desc=\"Sans " +
        std::to_string(std::max(12, variant.height / 12)) +
        "\" ! x264enc speed-preset=ultrafast tune=zerolatency bitrate=" +
        std::to_string(variant.videoKilobitsPerSecond) +
        " key-int-max=" + std::to_string(variant.framesPerSecond * recipe.segmentSeconds) +
        " ! h264parse ! queue ! splitmuxsink name=mux muxer=mpegtsmux max-size-time=" +
        std::to_string(segmentNanos) + " location=\"" + (folder / "%05d.ts").string() +
        "\" audiotestsrc num-buffers=" + std::to_string(audioBuffers) +
        " samplesperbuffer=" + std::to_string(kAudioSamplesPerBuffer) +
        " wave=ticks ! audio/x-raw,rate=" + std::to_string(kAudioRate) +
        ",channels=2 ! audioconvert ! avenc_aac ! aacparse ! queue ! mux.audio_0";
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
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, kEncodeTimeout, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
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
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

}  // namespace

DemoMediaSpec DemoMediaSpec::standard(int segmentSeconds) {
    DemoMediaSpec recipe;
    recipe.segmentSeconds = segmentSeconds;
    // A loop of at least 20 s.
    recipe.segmentsPerLoop = std::max(3, (20 + segmentSeconds - 1) / segmentSeconds);
    recipe.variants = {
        {"v360", 640, 360, 25, 600, false},
        {"v540", 960, 540, 25, 1500, false},
        {"v720", 1280, 720, 50, 3000, false},
    };
    return recipe;
}

std::string DemoMediaSpec::key() const {
    std::string key = "s" + std::to_string(segmentSeconds) + "x" + std::to_string(segmentsPerLoop);
    for (const auto& v : variants) {
        key += "-" + v.name + "_" + std::to_string(v.width) + "x" + std::to_string(v.height) + "p" +
               std::to_string(v.framesPerSecond) + "b" + std::to_string(v.videoKilobitsPerSecond) +
               (v.fragmentedMp4 ? "f" : "t");
    }
    // Bump when the encoding itself changes, so that old caches are not reused.
    return "v1-" + key;
}

fs::path defaultDemoMediaCache() {
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') {
        return fs::path(xdg) / "orlevo-sim";
    }
    if (const char* home = std::getenv("HOME"); home && *home == '/') {
        return fs::path(home) / ".cache" / "orlevo-sim";
    }
    return fs::temp_directory_path() / "orlevo-sim";
}

const DemoMedia::Variant* DemoMedia::variant(const std::string& name) const {
    const auto found = std::find_if(variants_.begin(), variants_.end(),
                                    [&](const Variant& v) { return v.recipe.name == name; });
    return found == variants_.end() ? nullptr : &*found;
}

std::shared_ptr<const DemoMedia> DemoMedia::load(const DemoMediaSpec& recipe, std::string* error,
                                                 std::optional<fs::path> cacheRoot) {
    std::string problem;
    const auto failed = [&](std::string why) -> std::shared_ptr<const DemoMedia> {
        if (error) {
            *error = std::move(why);
        }
        return nullptr;
    };
    if (recipe.segmentSeconds <= 0 || recipe.segmentsPerLoop <= 0 || recipe.variants.empty()) {
        return failed("a demo media recipe needs segments and variants");
    }
    for (const auto& variant : recipe.variants) {
        if (variant.fragmentedMp4) {
            return failed("fragmented MP4 demo media is not available");
        }
    }
    const fs::path folder = (cacheRoot ? *cacheRoot : defaultDemoMediaCache()) / recipe.key();
    std::error_code ignored;
    if (!fs::is_directory(folder / "complete", ignored)) {
        if (!gst_init_check(nullptr, nullptr, nullptr)) {
            return failed("GStreamer cannot be initialised");
        }
        // Encoded beside the final folder and renamed into place, so that another
        // process never reads half a cache.
        fs::create_directories(folder.parent_path(), ignored);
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
        fs::rename(work, folder, ignored);
        // Another process may have finished first: its copy is as good.
        fs::remove_all(work, ignored);
    }
    auto media = std::shared_ptr<DemoMedia>(new DemoMedia());
    media->spec_ = recipe;
    for (const auto& spec1 : recipe.variants) {
        Variant variant;
        variant.recipe = spec1;
        for (int i = 0; i < recipe.segmentsPerLoop; ++i) {
            auto bytes = readFile(folder / spec1.name / segmentName(i));
            if (!bytes || bytes->empty()) {
                return failed("the media cache " + folder.string() + " lacks " + spec1.name + "/" +
                              segmentName(i) + " (remove the folder to encode again)");
            }
            variant.segments.push_back(std::move(*bytes));
        }
        media->variants_.push_back(std::move(variant));
    }
    return media;
}

}  // namespace zanthsim
