// GStreamerVideoWindow: which video sink shows the decoding engine's pictures, and how the
// host's native window is handed to it. X11: ximagesink, given the window through the video
// overlay interface. Wayland: waylandsink, given the host's display connection as a
// GstContext before it starts and the host's surface (with a render rectangle) through the
// video overlay interface; it draws into a subsurface of that surface.
//
// Threading: videoSinkFor() and prepareVideoSink() on the main loop; answerWindowHandle() on
// whichever thread posts the sink's prepare-window-handle message, as the overlay interface
// requires. Nothing here keeps state.
#pragma once

#include <orlevo/Platform/PlatformView.h>

#include <string>

typedef struct _GstElement GstElement;
typedef struct _GstMessage GstMessage;

namespace orlevo::detail {

/// Where the video goes: the host's window (`window`, `frame` its size for Wayland), a
/// window of the sink's own (`ownWindow`, X11), or nowhere.
struct VideoWindowTarget {
    NativeWindowHandle window;
    ViewRect frame;
    bool ownWindow = false;
};

/// The video sink for `target`, as a gst-launch element ("ximagesink qos=true"); empty, with
/// the reason in `problem`, when the target's handle cannot be shown by this build or this
/// system (a Wayland handle without Wayland support or without waylandsink, a null display
/// or surface).
[[nodiscard]] std::string videoSinkFor(const VideoWindowTarget& target, std::string& problem);

/// Readies `sink` (made from videoSinkFor()) before the pipeline leaves NULL: a Wayland sink
/// gets the host's display connection.
void prepareVideoSink(GstElement* sink, const VideoWindowTarget& target);

/// Answers the sink's prepare-window-handle `message` with the target's window; false when
/// it is not such a message or there is no window to give.
bool answerWindowHandle(GstMessage* message, const VideoWindowTarget& target);

}  // namespace orlevo::detail
