// WaylandWindow: a window of our own on a Wayland compositor for a player to show its video
// in: an xdg-shell toplevel whose surface carries one black buffer; the decoding engine
// draws into a subsurface of it. The connection's default event queue is dispatched on a
// thread of the window's own, so that the compositor's pings and configures are answered
// whatever the caller's loop does.
//
// Lifetime: every player given display() and surface() must be gone before the window is.
// Threading: any thread; display() and surface() are fixed for the window's life.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

struct wl_buffer;
struct wl_compositor;
struct wl_display;
struct wl_registry;
struct wl_shm;
struct wl_surface;
struct xdg_surface;
struct xdg_toplevel;
struct xdg_wm_base;

namespace orlevo::tools {

class WaylandWindow {
public:
    /// A `width` x `height` window titled `title` on the display `name` (null: the one
    /// $WAYLAND_DISPLAY names). Null, with the reason in `problem`, when it cannot be opened.
    [[nodiscard]] static std::unique_ptr<WaylandWindow> open(const char* name, int width,
                                                             int height, const std::string& title,
                                                             std::string& problem);
    /// The same on an already connected socket `fd`, which the window takes over (closed
    /// even on failure).
    [[nodiscard]] static std::unique_ptr<WaylandWindow> openOnSocket(int fd, int width, int height,
                                                                     const std::string& title,
                                                                     std::string& problem);
    ~WaylandWindow();
    WaylandWindow(const WaylandWindow&) = delete;
    WaylandWindow& operator=(const WaylandWindow&) = delete;

    [[nodiscard]] wl_display* display() const { return display_; }
    [[nodiscard]] wl_surface* surface() const { return surface_; }
    /// The size of the window's surface: the one asked for, or the one the compositor
    /// imposed when it showed the window (fullscreen, tiled).
    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }
    /// Whether the compositor asked the window to close.
    [[nodiscard]] bool closeRequested() const { return closeRequested_.load(); }

private:
    WaylandWindow() = default;
    [[nodiscard]] static std::unique_ptr<WaylandWindow> setUp(wl_display* display, int width,
                                                              int height, const std::string& title,
                                                              std::string& problem);
    // Answers a configure: acknowledges it, and the first time shows the buffer.
    void configured(xdg_surface* surface, unsigned serial);
    void dispatch();

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    xdg_wm_base* shell_ = nullptr;
    wl_surface* surface_ = nullptr;
    xdg_surface* xdgSurface_ = nullptr;
    xdg_toplevel* toplevel_ = nullptr;
    wl_buffer* buffer_ = nullptr;
    bool shown_ = false;
    bool bufferFailed_ = false;
    int width_ = 0;
    int height_ = 0;
    std::atomic<bool> closeRequested_{false};
    int wake_ = -1;
    std::thread thread_;
};

}  // namespace orlevo::tools
