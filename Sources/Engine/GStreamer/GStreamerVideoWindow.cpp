#include "Engine/GStreamer/GStreamerVideoWindow.h"

#include <gst/gst.h>
#include <gst/video/video.h>
#include <gst/video/videooverlay.h>

#ifdef ORLEVO_WITH_WAYLAND
#define GST_USE_UNSTABLE_API 1
#include <gst/wayland/wayland.h>
#endif

namespace orlevo::detail {

namespace {

#ifdef ORLEVO_WITH_WAYLAND
bool elementExists(const char* factory) {
    GstElementFactory* found = gst_element_factory_find(factory);
    if (found == nullptr) {
        return false;
    }
    gst_object_unref(found);
    return true;
}
#endif

// The sink's picture size, once its caps are set (the overlay asks for its window when the
// first frame arrives, after them).
bool negotiatedSize(GstElement* sink, int& width, int& height) {
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    GstCaps* caps = pad != nullptr ? gst_pad_get_current_caps(pad) : nullptr;
    GstVideoInfo info;
    const bool ok = caps != nullptr && gst_video_info_from_caps(&info, caps);
    if (ok) {
        width = GST_VIDEO_INFO_WIDTH(&info);
        height = GST_VIDEO_INFO_HEIGHT(&info);
    }
    if (caps != nullptr) {
        gst_caps_unref(caps);
    }
    if (pad != nullptr) {
        gst_object_unref(pad);
    }
    return ok;
}

}  // namespace

std::string videoSinkFor(const VideoWindowTarget& target, std::string& problem) {
    switch (target.window.system) {
        case WindowSystem::wayland:
#ifdef ORLEVO_WITH_WAYLAND
            if (target.window.waylandDisplay == nullptr ||
                target.window.waylandSurface == nullptr) {
                problem = "the Wayland window handle has no display or no surface";
                return {};
            }
            if (!elementExists("waylandsink")) {
                problem =
                    "a Wayland window needs GStreamer's waylandsink (gstreamer1.0-plugins-bad), "
                    "which is not installed";
                return {};
            }
            return "waylandsink qos=true";
#else
            problem =
                "this library was built without Wayland support: it cannot show video in a "
                "Wayland surface";
            return {};
#endif
        case WindowSystem::x11:
            return "ximagesink qos=true";
        case WindowSystem::none:
            break;
    }
    // A window drops late frames and asks the decoder to skip (QoS) to keep up; the sink
    // without a window takes every frame, so that nothing upstream skips any.
    return target.ownWindow ? "ximagesink qos=true" : "fakesink qos=false";
}

void prepareVideoSink([[maybe_unused]] GstElement* sink,
                      [[maybe_unused]] const VideoWindowTarget& target) {
#ifdef ORLEVO_WITH_WAYLAND
    if (target.window.system == WindowSystem::wayland) {
        // Given before the sink opens a display, so that it never asks for one (need-context)
        // nor connects to $WAYLAND_DISPLAY on its own.
        GstContext* context = gst_wl_display_handle_context_new(target.window.waylandDisplay);
        gst_element_set_context(sink, context);
        gst_context_unref(context);
    }
#endif
}

bool answerWindowHandle(GstMessage* message, const VideoWindowTarget& target) {
    if (!gst_is_video_overlay_prepare_window_handle_message(message)) {
        return false;
    }
    auto* overlay = GST_VIDEO_OVERLAY(GST_MESSAGE_SRC(message));
    switch (target.window.system) {
        case WindowSystem::x11:
            gst_video_overlay_set_window_handle(overlay, target.window.x11Window);
            return true;
        case WindowSystem::wayland: {
            gst_video_overlay_set_window_handle(
                overlay, reinterpret_cast<guintptr>(target.window.waylandSurface));
            // waylandsink sizes its subsurface by the render rectangle alone: the view's
            // size, else the picture's own.
            int width = static_cast<int>(target.frame.width);
            int height = static_cast<int>(target.frame.height);
            if ((width <= 0 || height <= 0) &&
                !negotiatedSize(GST_ELEMENT(GST_MESSAGE_SRC(message)), width, height)) {
                return true;
            }
            gst_video_overlay_set_render_rectangle(overlay, 0, 0, width, height);
            return true;
        }
        case WindowSystem::none:
            break;
    }
    return false;
}

}  // namespace orlevo::detail
