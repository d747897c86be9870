/*
 * Opens a Wayland toplevel window that shows one black shared-memory buffer, and keeps its event
 * queue answered from a thread of its own. setUp binds the compositor, shm and xdg_wm_base
 * globals, creates the surface and toplevel, and dispatches on the caller's thread until the first
 * configure has been answered with a buffer. Only after that does it start the dispatch thread,
 * which it can wake through an eventfd. The size a compositor imposes is taken only before the
 * window shows, so width() and height() stay fixed afterwards. The destructor stops the thread,
 * then destroys every protocol object, child objects before their parents, and disconnects.
 */
#include "WaylandWindow.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xdg-shell-client-protocol.h>

namespace orlevo::tools {

namespace {

// A shared-memory buffer of black XRGB pixels; null when it cannot be made.
wl_buffer* blackBuffer(wl_shm* shm, int width, int height) {
    // Four bytes per XRGB8888 pixel; for example 1280x720 gives a stride of 5120 and a size of
    // 3'686'400 bytes.
    const int stride = width * 4;
    const int size = stride * height;
    const int fd = memfd_create("orlevo-window", MFD_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    // A fresh file reads as zeros: black, opaque in XRGB.
    if (ftruncate(fd, size) != 0) {
        close(fd);
        return nullptr;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    // A wl_buffer stays usable after its pool is destroyed, so the pool is released right away.
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

}  // namespace

std::unique_ptr<WaylandWindow> WaylandWindow::open(const char* name, int width, int height,
                                                   const std::string& title, std::string& problem) {
    // A null name makes libwayland use $WAYLAND_DISPLAY.
    wl_display* display = wl_display_connect(name);
    if (display == nullptr) {
        problem = std::string("cannot connect to the Wayland display: ") + std::strerror(errno);
        return nullptr;
    }
    return setUp(display, width, height, title, problem);
}

std::unique_ptr<WaylandWindow> WaylandWindow::openOnSocket(int fd, int width, int height,
                                                           const std::string& title,
                                                           std::string& problem) {
    wl_display* display = wl_display_connect_to_fd(fd);
    if (display == nullptr) {
        // The socket is closed here only because no display took it over; on success the display
        // owns it.
        close(fd);
        problem = "cannot use the Wayland socket";
        return nullptr;
    }
    return setUp(display, width, height, title, problem);
}

std::unique_ptr<WaylandWindow> WaylandWindow::setUp(wl_display* display, int width, int height,
                                                    const std::string& title,
                                                    std::string& problem) {
    // From here on, every early return destroys the partly built window, and its destructor
    // releases what was made and disconnects the display.
    std::unique_ptr<WaylandWindow> window(new WaylandWindow());
    window->display_ = display;
    window->width_ = width;
    window->height_ = height;

    static const wl_registry_listener registryListener = {
        [](void* data, wl_registry* registry, std::uint32_t id, const char* interface,
           std::uint32_t /*version*/) {
            auto* self = static_cast<WaylandWindow*>(data);
            const std::string name = interface;
            // Version 1 of each interface is bound. The second listener entry ignores globals that
            // go away.
            if (name == wl_compositor_interface.name) {
                self->compositor_ = static_cast<wl_compositor*>(
                    wl_registry_bind(registry, id, &wl_compositor_interface, 1));
            } else if (name == wl_shm_interface.name) {
                self->shm_ =
                    static_cast<wl_shm*>(wl_registry_bind(registry, id, &wl_shm_interface, 1));
            } else if (name == xdg_wm_base_interface.name) {
                self->shell_ = static_cast<xdg_wm_base*>(
                    wl_registry_bind(registry, id, &xdg_wm_base_interface, 1));
            }
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    window->registry_ = wl_display_get_registry(display);
    wl_registry_add_listener(window->registry_, &registryListener, window.get());
    // The roundtrip makes the compositor announce all of its globals before they are checked.
    if (wl_display_roundtrip(display) < 0 || window->compositor_ == nullptr ||
        window->shm_ == nullptr || window->shell_ == nullptr) {
        problem = "the Wayland compositor offers no wl_compositor, wl_shm or xdg_wm_base";
        return nullptr;
    }

    static const xdg_wm_base_listener shellListener = {
        [](void*, xdg_wm_base* shell, std::uint32_t serial) { xdg_wm_base_pong(shell, serial); }};
    xdg_wm_base_add_listener(window->shell_, &shellListener, window.get());
    static const xdg_surface_listener surfaceListener = {
        [](void* data, xdg_surface* surface, std::uint32_t serial) {
            static_cast<WaylandWindow*>(data)->configured(surface, serial);
        }};
    // Filled by name: newer protocol versions add events, which version 1 never receives.
    static const xdg_toplevel_listener toplevelListener = [] {
        xdg_toplevel_listener listener{};
        // A size the compositor imposes (fullscreen, tiled) is the one the buffer takes.
        listener.configure = [](void* data, xdg_toplevel*, std::int32_t imposedWidth,
                                std::int32_t imposedHeight, wl_array*) {
            auto* self = static_cast<WaylandWindow*>(data);
            // Once shown, the buffer keeps its size, so later configures with other sizes change
            // nothing.
            if (!self->shown_ && imposedWidth > 0 && imposedHeight > 0) {
                self->width_ = imposedWidth;
                self->height_ = imposedHeight;
            }
        };
        listener.close = [](void* data, xdg_toplevel*) {
            // Atomic because the dispatch thread sets it while any other thread may read
            // closeRequested().
            static_cast<WaylandWindow*>(data)->closeRequested_.store(true);
        };
        return listener;
    }();
    window->surface_ = wl_compositor_create_surface(window->compositor_);
    window->xdgSurface_ = xdg_wm_base_get_xdg_surface(window->shell_, window->surface_);
    xdg_surface_add_listener(window->xdgSurface_, &surfaceListener, window.get());
    window->toplevel_ = xdg_surface_get_toplevel(window->xdgSurface_);
    xdg_toplevel_add_listener(window->toplevel_, &toplevelListener, window.get());
    xdg_toplevel_set_title(window->toplevel_, title.c_str());
    xdg_toplevel_set_app_id(window->toplevel_, "orlevo-play");
    // This first commit carries no buffer; xdg-shell answers it with the initial configure.
    wl_surface_commit(window->surface_);
    // The surface shows once its first configure is answered with a buffer.
    while (!window->shown_) {
        if (window->bufferFailed_) {
            problem = std::string("cannot make the window's buffer: ") + std::strerror(errno);
            return nullptr;
        }
        if (wl_display_dispatch(display) < 0) {
            problem = "the Wayland connection failed before the window was shown";
            return nullptr;
        }
    }

    // The counter starts at 0, so poll on it blocks until the destructor writes to it.
    window->wake_ = eventfd(0, EFD_CLOEXEC);
    if (window->wake_ < 0) {
        problem = std::string("eventfd: ") + std::strerror(errno);
        return nullptr;
    }
    // The raw pointer stays valid because the destructor joins this thread before any member is
    // torn down.
    window->thread_ = std::thread([raw = window.get()] { raw->dispatch(); });
    return window;
}

void WaylandWindow::configured(xdg_surface* surface, unsigned serial) {
    // Every configure is acknowledged, not just the first, and each one is followed by the commit
    // at the end.
    xdg_surface_ack_configure(surface, serial);
    if (!shown_) {
        buffer_ = blackBuffer(shm_, width_, height_);
        if (buffer_ == nullptr) {
            // Returns without committing; setUp sees the flag on its next turn and gives up.
            bufferFailed_ = true;
            return;
        }
        wl_surface_attach(surface_, buffer_, 0, 0);
        wl_surface_damage(surface_, 0, 0, width_, height_);
        shown_ = true;
    }
    wl_surface_commit(surface_);
}

void WaylandWindow::dispatch() {
    // The default queue only: the video sink reads its own queue on its own thread, and
    // libwayland lets both read the one socket (prepare_read / read_events).
    for (;;) {
        // prepare_read fails while events are already queued on the default queue, so those are
        // dispatched first. Only then may this thread read from the socket.
        while (wl_display_prepare_read(display_) != 0) {
            wl_display_dispatch_pending(display_);
        }
        // Flushing before poll sends the pongs and configure acks that the handlers queued.
        wl_display_flush(display_);
        pollfd fds[2] = {{wl_display_get_fd(display_), POLLIN, 0}, {wake_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            // Every prepared read must be either read or cancelled before leaving, or other
            // readers of the socket would block.
            wl_display_cancel_read(display_);
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // The wake descriptor is checked first, so shutdown wins even when Wayland events are
        // pending at the same time.
        if ((fds[1].revents & POLLIN) != 0) {
            wl_display_cancel_read(display_);
            return;
        }
        if (wl_display_read_events(display_) < 0 || wl_display_dispatch_pending(display_) < 0) {
            return;  // the connection is gone; the players see it on their own queues
        }
    }
}

WaylandWindow::~WaylandWindow() {
    // The thread is joinable only when setUp got as far as starting it. The 8-byte write of 1 to
    // the eventfd is what makes its poll return.
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(wake_, &one, sizeof one);
        thread_.join();
    }
    if (wake_ >= 0) {
        close(wake_);
    }
    // The toplevel goes before its xdg_surface, and that before the wl_surface, the order
    // xdg-shell requires.
    if (toplevel_ != nullptr) {
        xdg_toplevel_destroy(toplevel_);
    }
    if (xdgSurface_ != nullptr) {
        xdg_surface_destroy(xdgSurface_);
    }
    if (surface_ != nullptr) {
        wl_surface_destroy(surface_);
    }
    if (buffer_ != nullptr) {
        wl_buffer_destroy(buffer_);
    }
    if (shell_ != nullptr) {
        xdg_wm_base_destroy(shell_);
    }
    if (shm_ != nullptr) {
        wl_shm_destroy(shm_);
    }
    if (compositor_ != nullptr) {
        wl_compositor_destroy(compositor_);
    }
    if (registry_ != nullptr) {
        wl_registry_destroy(registry_);
    }
    // The roundtrip flushes the destroy requests to the compositor before the connection closes.
    wl_display_roundtrip(display_);
    wl_display_disconnect(display_);
}

}  // namespace orlevo::tools
