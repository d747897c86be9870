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

    /// The native window that shows this view on screen, for engines that draw into one:
    /// on Linux with X11, the `Window` id (an XID) of a mapped window the host owns. 0
    /// (the default): none. The decoding engine reads the parent view's handle when the
    /// player is created and renders into that window through GStreamer's video overlay;
    /// the window must outlive the player.
    [[nodiscard]] std::uintptr_t nativeWindow() const noexcept { return nativeWindow_; }
    /// Sets nativeWindow().
    void setNativeWindow(std::uintptr_t window) noexcept { nativeWindow_ = window; }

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
    std::uintptr_t nativeWindow_ = 0;
};

}  // namespace orlevo
