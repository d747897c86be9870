// PlatformView: a rectangular view in a hierarchy, the kind of object a host
// creates the player inside and the player's own view is.
//
// Views are held by std::shared_ptr: a view owns its subviews (ordered back to
// front) and refers to its superview weakly. Frame and bounds share one size;
// when a view's size changes, subviews follow it as their autoresizing masks say.
// A view that shows video carries a VideoLayer. A host may derive its own views.
//
// Threading: main loop only. Nothing here is locked.
#pragma once

#include <orlevo/Platform/VideoLayer.h>

#include <cstdint>
#include <memory>
#include <vector>

// The Wayland client library's own types, declared here so that this header needs none of
// its headers.
struct wl_display;
struct wl_surface;

namespace orlevo {

/// A rectangle in its view's coordinate space: origin and size, in points.
struct ViewRect {
    /// Left edge.
    double x = 0;
    /// Top edge.
    double y = 0;
    /// Width, in points.
    double width = 0;
    /// Height, in points.
    double height = 0;

    friend bool operator==(const ViewRect&, const ViewRect&) = default;
};

/// Which parts of a view stretch when its superview's size changes. The raw values
/// are the platform's mask bits (flexible width | flexible height = 18).
enum class ViewAutoresizing : std::uint32_t {
    none = 0,
    flexibleLeftMargin = 1U << 0U,
    flexibleWidth = 1U << 1U,
    flexibleRightMargin = 1U << 2U,
    flexibleTopMargin = 1U << 3U,
    flexibleHeight = 1U << 4U,
    flexibleBottomMargin = 1U << 5U,
};

/// The union of two masks.
[[nodiscard]] constexpr ViewAutoresizing operator|(ViewAutoresizing a,
                                                   ViewAutoresizing b) noexcept {
    return static_cast<ViewAutoresizing>(static_cast<std::uint32_t>(a) |
                                         static_cast<std::uint32_t>(b));
}

/// The bits two masks share.
[[nodiscard]] constexpr ViewAutoresizing operator&(ViewAutoresizing a,
                                                   ViewAutoresizing b) noexcept {
    return static_cast<ViewAutoresizing>(static_cast<std::uint32_t>(a) &
                                         static_cast<std::uint32_t>(b));
}

/// Whether `mask` has every bit of `flags`.
[[nodiscard]] constexpr bool hasFlags(ViewAutoresizing mask, ViewAutoresizing flags) noexcept {
    return (mask & flags) == flags;
}

/// The window system a NativeWindowHandle belongs to.
enum class WindowSystem : std::uint8_t {
    /// No window: the engine shows no pictures in a host's window.
    none,
    /// An X11 window, by its XID.
    x11,
    /// A Wayland surface on a display connection.
    wayland,
};

/// The native window that shows a view on screen: which window system, and its handles.
/// Make one with x11() or wayland(); the default is no window.
///
/// The handles are the host's: Orlevo never creates, closes nor destroys them. Whatever they
/// name must outlive every player created with them.
struct NativeWindowHandle {
    /// The window system; `none`: no window, the other fields are not read.
    WindowSystem system = WindowSystem::none;
    /// X11: the `Window` id (an XID) of a mapped window the host owns.
    std::uintptr_t x11Window = 0;
    /// Wayland: the host's display connection.
    ::wl_display* waylandDisplay = nullptr;
    /// Wayland: the surface the video appears in, on `waylandDisplay`.
    ::wl_surface* waylandSurface = nullptr;

    /// An X11 window; `window` 0 is no window.
    [[nodiscard]] static NativeWindowHandle x11(std::uintptr_t window) noexcept {
        NativeWindowHandle handle;
        handle.system = window != 0 ? WindowSystem::x11 : WindowSystem::none;
        handle.x11Window = window;
        return handle;
    }
    /// A Wayland surface on `display`. A null display or surface is kept as given: the
    /// decoding engine then refuses it when the player is created (see
    /// PlatformView::nativeWindowHandle()).
    [[nodiscard]] static NativeWindowHandle wayland(::wl_display* display,
                                                    ::wl_surface* surface) noexcept {
        NativeWindowHandle handle;
        handle.system = WindowSystem::wayland;
        handle.waylandDisplay = display;
        handle.waylandSurface = surface;
        return handle;
    }

    friend bool operator==(const NativeWindowHandle&, const NativeWindowHandle&) = default;
};

/// A rectangular view in a hierarchy, the kind of object a host creates the player inside and the
/// player's own view is.
class PlatformView : public std::enable_shared_from_this<PlatformView> {
public:
    /// A view with `frame`, showing video into `videoLayer` when one is given.
    explicit PlatformView(ViewRect frame = {}, std::shared_ptr<VideoLayer> videoLayer = nullptr);
    virtual ~PlatformView();
    PlatformView(const PlatformView&) = delete;
    PlatformView& operator=(const PlatformView&) = delete;

    /// Position and size in the superview's coordinates.
    [[nodiscard]] ViewRect frame() const noexcept { return frame_; }
    /// Moves and resizes the view; a size change lays out the subviews.
    void setFrame(ViewRect frame);

    /// The view's own coordinate space: origin (0, 0 unless set) and the frame's size.
    [[nodiscard]] ViewRect bounds() const noexcept;
    /// Sets the bounds origin and size; the frame keeps its origin and takes the size.
    void setBounds(ViewRect bounds);

    /// How this view follows its superview's size changes; `none` by default.
    [[nodiscard]] ViewAutoresizing autoresizingMask() const noexcept { return autoresizingMask_; }
    /// Sets autoresizingMask(); applies from the superview's next size change.
    void setAutoresizingMask(ViewAutoresizing mask) noexcept { autoresizingMask_ = mask; }

    /// The subviews, back to front (the last one is drawn on top).
    [[nodiscard]] std::vector<std::shared_ptr<PlatformView>> subviews() const { return subviews_; }
    /// The view this one is a subview of; null when none or when it is gone.
    [[nodiscard]] std::shared_ptr<PlatformView> superview() const { return superview_.lock(); }

    /// Puts `view` on top of this view's subviews, first taking it out of its current
    /// superview (this one included). Refused, returning false, for a null view, for
    /// this view itself and for any of its ancestors (that would make a cycle), and
    /// when this view is not held by a std::shared_ptr.
    bool addSubview(std::shared_ptr<PlatformView> view);
    /// Moves `view` to the top of the subviews; nothing when it is not a subview.
    void bringSubviewToFront(const std::shared_ptr<PlatformView>& view);
    /// Takes this view out of its superview's subviews; nothing when it has none.
    void removeFromSuperview();

    /// The layer video is drawn into; null for a view that shows no video.
    [[nodiscard]] virtual std::shared_ptr<VideoLayer> videoLayer() const { return videoLayer_; }

    /// The X11 window that shows this view on screen: the `Window` id (an XID) of a mapped
    /// window the host owns; 0 (the default) when there is none or the view's window is not
    /// an X11 one. See nativeWindowHandle().
    [[nodiscard]] std::uintptr_t nativeWindow() const noexcept {
        return window_.system == WindowSystem::x11 ? window_.x11Window : 0;
    }
    /// Sets an X11 window: the same as setNativeWindowHandle(NativeWindowHandle::x11(window));
    /// 0 clears the handle.
    void setNativeWindow(std::uintptr_t window) noexcept {
        window_ = NativeWindowHandle::x11(window);
    }

    /// The native window that shows this view on screen, for engines that draw into one; no
    /// window by default. The decoding engine reads the parent view's handle once, when the
    /// player is created (a later change reaches the next player only):
    /// - X11: it renders into the window through GStreamer's video overlay, following the
    ///   window's size.
    /// - Wayland: it renders with GStreamer's waylandsink, on the host's display connection,
    ///   into a subsurface of the host's surface placed at (0, 0) with the view's frame size
    ///   (when the frame is empty, the video's own size). The host keeps dispatching its
    ///   display's default event queue as it does for its own surfaces; the sink reads its
    ///   events on a queue and a thread of its own.
    /// - When the handle does not fit the engine (a Wayland handle with a null display or
    ///   surface, a library built without Wayland support, or no waylandsink installed), the
    ///   player reports an output error (a source error event) and logs the reason when it
    ///   first starts its output; it never falls back to another window. The built-in
    ///   headless engine shows no pictures and ignores the handle.
    ///
    /// The display and surface, or the X11 window, must outlive every player created with them.
    [[nodiscard]] const NativeWindowHandle& nativeWindowHandle() const noexcept { return window_; }
    /// Sets nativeWindowHandle().
    void setNativeWindowHandle(const NativeWindowHandle& handle) noexcept { window_ = handle; }

private:
    void resizeSubviews(const ViewRect& oldBounds);
    void followSuperviewResize(const ViewRect& oldBounds, const ViewRect& newBounds);

    ViewRect frame_;
    double boundsX_ = 0;
    double boundsY_ = 0;
    ViewAutoresizing autoresizingMask_ = ViewAutoresizing::none;
    std::vector<std::shared_ptr<PlatformView>> subviews_;
    std::weak_ptr<PlatformView> superview_;
    std::shared_ptr<VideoLayer> videoLayer_;
    NativeWindowHandle window_;
};

}  // namespace orlevo
