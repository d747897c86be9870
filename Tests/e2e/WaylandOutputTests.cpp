// The decoding engine's Wayland output under a real compositor: a headless weston of the
// test's own, whose one client connection is made up front (a socket pair, so nothing waits
// for a socket to appear). A small xdg-shell window (WaylandWindow) gives the surface, and
// the player draws into it with waylandsink on the window's display connection; orlevo-play
// --window does the same on a Wayland session. Skipped where weston is not installed; in a
// build without Wayland support only the refusal of a Wayland handle is left to test.
#ifdef ORLEVO_WITH_GSTREAMER

#include "Engine/GStreamer/GStreamerPlayerFactory.h"
#include "Subprocess.h"
#include "support/LogCapture.h"
#include "support/ZanthSimFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <DemoMedia.h>
#include <HlsChannelServer.h>
#include <string>
#include <vector>

#ifdef ORLEVO_WITH_WAYLAND
#include "WaylandWindow.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <orlevo_play_programs.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wayland-client.h>
#endif

namespace orlevo::e2e {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;

class Listener final : public VendorPlayerListener {
public:
    bool firstFrame = false;
    bool finished = false;
    std::vector<VendorSourceErrorEvent> errors;

    void onRenderFirstFrame(const VendorRenderFirstFrameEvent&, VendorPlayer&) override {
        firstFrame = true;
    }
    void onPlaybackFinished(const VendorPlaybackFinishedEvent&, VendorPlayer&) override {
        finished = true;
    }
    void onSourceError(const VendorSourceErrorEvent& event, VendorPlayer&) override {
        errors.push_back(event);
    }
};

zanthsim::Config testConfig() {
    zanthsim::Config config = zanthsim::Config::demo();
    zanthsim::ChannelConfig title;
    title.mediaId = "short";
    title.live = false;
    title.duration = 4;
    config.channels = {title};
    return config;
}

class WaylandOutputTest : public testing::ZanthSimFixture {
protected:
    WaylandOutputTest() : ZanthSimFixture(testConfig()) {}

    void SetUp() override {
        ZanthSimFixture::SetUp();
        zanthsim::DemoMediaSpec recipe;
        recipe.segmentSeconds = 2;
        recipe.segmentsPerLoop = 2;
        recipe.variants = {{"v360", 320, 180, 25, 300, false}};
        std::string problem;
        auto media = zanthsim::DemoMedia::load(recipe, &problem);
        ASSERT_NE(media, nullptr) << problem;
        zanthsim::HlsOptions hls;
        hls.segmentDuration = 2;
        hls.adBreakInterval = 0s;
        hls.media = media;
        sim_.hls().setOptions(hls);
    }

    void TearDown() override {
        player_.reset();
        ZanthSimFixture::TearDown();
    }

    // A player whose output is `video`, playing the short title.
    void play(const detail::VideoWindowTarget& video) {
        detail::GStreamerOutputOptions output;
        output.audio = false;
        output.video = video;
        auto factory =
            std::make_shared<detail::GStreamerPlayerFactory>(scheduler_, transport_, output);
        player_ = factory->createPlayer(std::make_shared<VendorPlayerConfig>());
        output_ = factory->lastOutput();
        listener_ = std::make_shared<Listener>();
        player_->addPlayerListener(listener_);
        player_->load(std::make_shared<VendorSourceConfig>(
            sim_.baseUrl() + "/cdn/sim/vod/short/master.m3u8", VendorSourceType::hls));
        player_->play();
    }

    std::shared_ptr<VendorPlayer> player_;
    std::shared_ptr<detail::GStreamerOutput> output_;
    std::shared_ptr<Listener> listener_;
};

// A Wayland handle the engine cannot use fails the output with its reason, logged and told
// as a source error; nothing is drawn anywhere else.
TEST_F(WaylandOutputTest, AHandleWithoutDisplayOrSurfaceFailsWithItsReason) {
#ifdef ORLEVO_WITH_WAYLAND
    const std::string reason = "no display or no surface";
#else
    const std::string reason = "built without Wayland support";
#endif
    auto* fakeDisplay = reinterpret_cast<wl_display*>(0x1000);
    auto* fakeSurface = reinterpret_cast<wl_surface*>(0x2000);
    for (const auto& handle : {NativeWindowHandle::wayland(nullptr, fakeSurface),
                               NativeWindowHandle::wayland(fakeDisplay, nullptr)}) {
        testing::LogCapture log;
        detail::VideoWindowTarget video;
        video.window = handle;
        play(video);
        ASSERT_TRUE(
            runUntil([&] { return listener_->finished || !listener_->errors.empty(); }, 60s));
        ASSERT_EQ(listener_->errors.size(), 1U);
        EXPECT_THAT(listener_->errors.front().message, HasSubstr(reason));
        EXPECT_FALSE(listener_->firstFrame);
        EXPECT_THAT(log.takeErrors(), Contains(HasSubstr(reason)));
        player_.reset();
    }
}

#ifdef ORLEVO_WITH_WAYLAND

constexpr const char* kWeston = "/usr/bin/weston";

// Whether `fd` is passed on to the children started next.
void setInherited(int fd, bool inherited) {
    const int flags = fcntl(fd, F_GETFD);
    fcntl(fd, F_SETFD, inherited ? (flags & ~FD_CLOEXEC) : (flags | FD_CLOEXEC));
}

// A headless weston with a 640 x 360 output serving one client on a socket pair;
// takeClientSocket() is the client's end. The desktop shell shows the toplevel (the kiosk
// shell left it unshown here, with no seat); the pixman renderer makes a screenshot read real
// pixels; --debug allows the screenshooter.
class Weston {
public:
    explicit Weston(const std::filesystem::path& directory) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            ADD_FAILURE() << "socketpair: " << std::strerror(errno);
            return;
        }
        client_ = pair[1];
        const auto runtime = directory / "runtime";
        std::filesystem::create_directory(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        setInherited(pair[0], true);
        Subprocess::Options options;
        options.environment = {"XDG_RUNTIME_DIR=" + runtime.string(),
                               "WAYLAND_SERVER_SOCKET=" + std::to_string(pair[0])};
        process_ = Subprocess::start(
            kWeston,
            {"--backend=headless-backend.so", "--shell=desktop-shell.so", "--no-config",
             "--use-pixman", "--width=640", "--height=360", "--idle-time=0", "--debug"},
            directory / "weston.log", options);
        close(pair[0]);
    }
    ~Weston() {
        if (client_ >= 0) {
            close(client_);
        }
    }
    Weston(const Weston&) = delete;
    Weston& operator=(const Weston&) = delete;

    [[nodiscard]] bool started() const { return process_ != nullptr && client_ >= 0; }
    /// The client's end of the connection; the caller takes it over.
    [[nodiscard]] int takeClientSocket() { return std::exchange(client_, -1); }

private:
    std::unique_ptr<Subprocess> process_;
    int client_ = -1;
};

// weston's screenshooter (a protocol of its --debug mode), declared here: one request,
// shoot(output, buffer), answered by one event, done, once the buffer holds the output.
const wl_interface* const kShootTypes[] = {&wl_output_interface, &wl_buffer_interface};
const wl_message kShooterRequests[] = {
    {"shoot", "oo", const_cast<const wl_interface**>(kShootTypes)}};
const wl_message kShooterEvents[] = {{"done", "", nullptr}};
const wl_interface kShooterInterface = {"weston_screenshooter", 1, 1,
                                        kShooterRequests,       1, kShooterEvents};

// The share of the compositor's `width` x `height` output in strong colours (one channel
// bright, one dark: the colour bars, not the shell's dark background, its grey panel nor a
// black window), read through
// the screenshooter on an event queue of the test's own (the window's thread dispatches the
// default one); negative when no screenshot was taken.
double colourShare(wl_display* display, int width, int height) {
    struct Globals {
        wl_output* output = nullptr;
        wl_shm* shm = nullptr;
        wl_proxy* shooter = nullptr;
        bool done = false;
    } globals;
    wl_event_queue* queue = wl_display_create_queue(display);
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    wl_registry* registry = wl_display_get_registry(wrapper);
    static const wl_registry_listener registryListener = {
        [](void* data, wl_registry* announcing, std::uint32_t id, const char* interface,
           std::uint32_t) {
            auto* found = static_cast<Globals*>(data);
            const std::string name = interface;
            if (name == "wl_output" && found->output == nullptr) {
                found->output = static_cast<wl_output*>(
                    wl_registry_bind(announcing, id, &wl_output_interface, 1));
            } else if (name == "wl_shm") {
                found->shm =
                    static_cast<wl_shm*>(wl_registry_bind(announcing, id, &wl_shm_interface, 1));
            } else if (name == kShooterInterface.name) {
                found->shooter =
                    static_cast<wl_proxy*>(wl_registry_bind(announcing, id, &kShooterInterface, 1));
            }
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    wl_registry_add_listener(registry, &registryListener, &globals);
    wl_display_roundtrip_queue(display, queue);

    double share = -1;
    const int size = width * height * 4;
    const int fd = memfd_create("screenshot", MFD_CLOEXEC);
    void* pixels = fd >= 0 && ftruncate(fd, size) == 0
                       ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                       : MAP_FAILED;
    if (globals.output != nullptr && globals.shm != nullptr && globals.shooter != nullptr &&
        pixels != MAP_FAILED) {
        wl_shm_pool* pool = wl_shm_create_pool(globals.shm, fd, size);
        wl_buffer* buffer =
            wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_XRGB8888);
        // libwayland takes a listener as an array of function pointers, not const.
        static struct {
            void (*done)(void*, wl_proxy*);
        } shooterListener = {
            [](void* data, wl_proxy*) { static_cast<Globals*>(data)->done = true; }};
        wl_proxy_add_listener(globals.shooter, reinterpret_cast<void (**)(void)>(&shooterListener),
                              &globals);
        wl_proxy_marshal(globals.shooter, 0, globals.output, buffer);
        while (!globals.done && wl_display_dispatch_queue(display, queue) >= 0) {
        }
        if (globals.done) {
            const auto* bytes = static_cast<const unsigned char*>(pixels);
            std::size_t lit = 0;
            for (int i = 0; i < size; i += 4) {
                const auto [low, high] = std::minmax({bytes[i], bytes[i + 1], bytes[i + 2]});
                lit += high >= 0xc0 && low <= 0x40 ? 1 : 0;
            }
            share = static_cast<double>(lit) / (static_cast<double>(size) / 4);
        }
        wl_buffer_destroy(buffer);
        wl_shm_pool_destroy(pool);
    }
    if (pixels != MAP_FAILED) {
        munmap(pixels, size);
    }
    if (fd >= 0) {
        close(fd);
    }
    if (globals.shooter != nullptr) {
        wl_proxy_destroy(globals.shooter);
    }
    if (globals.shm != nullptr) {
        wl_shm_destroy(globals.shm);
    }
    if (globals.output != nullptr) {
        wl_output_destroy(globals.output);
    }
    wl_registry_destroy(registry);
    wl_proxy_wrapper_destroy(wrapper);
    wl_event_queue_destroy(queue);
    return share;
}

TEST_F(WaylandOutputTest, TheTitlePlaysIntoTheHostsSurfaceThroughWaylandsink) {
    if (!std::filesystem::exists(kWeston)) {
        GTEST_SKIP() << kWeston << " is not installed (apt-get install weston)";
    }
    TemporaryDirectory directory;
    Weston weston(directory.path());
    ASSERT_TRUE(weston.started());
    std::string problem;
    auto window =
        tools::WaylandWindow::openOnSocket(weston.takeClientSocket(), 640, 360, "test", problem);
    ASSERT_NE(window, nullptr) << problem;

    detail::VideoWindowTarget video;
    video.window = NativeWindowHandle::wayland(window->display(), window->surface());
    video.frame = ViewRect{0, 0, 640, 360};
    play(video);
    // A second of pictures drawn, then the screen: the colour bars fill the window (the
    // picture scaled to the view's size), which alone is black.
    ASSERT_TRUE(runUntil(
        [&] { return output_->renderedFrames() >= 25 || !listener_->errors.empty(); }, 60s));
    ASSERT_TRUE(listener_->errors.empty()) << listener_->errors.front().message;
    EXPECT_TRUE(listener_->firstFrame);
    EXPECT_EQ(output_->videoSinkName(), "waylandsink");
    EXPECT_GT(colourShare(window->display(), 640, 360), 0.25);
    ASSERT_TRUE(runUntil([&] { return listener_->finished || !listener_->errors.empty(); }, 60s));
    ASSERT_TRUE(listener_->errors.empty()) << listener_->errors.front().message;
    // The frames of the 4 s title reached the sink, shown or (on a busy machine) dropped late.
    EXPECT_GT(output_->renderedFrames(), 0U);
    EXPECT_NEAR(static_cast<double>(output_->renderedFrames() + output_->droppedFrames()), 4.0 * 25,
                2.0);
    // The player goes before the window it drew into.
    player_.reset();
}

// A display connection the sink cannot use (its compositor is gone) makes waylandsink refuse
// to start: the output fails with the sink's reason instead of waiting for pictures that never
// come. WAYLAND_DISPLAY names nothing, so that the sink finds no compositor of its own either.
TEST_F(WaylandOutputTest, ADisplayWhoseCompositorIsGoneFailsTheOutput) {
    TemporaryDirectory directory;
    const char* before = std::getenv("WAYLAND_DISPLAY");
    const std::string saved = before != nullptr ? before : "";
    setenv("WAYLAND_DISPLAY", (directory.path() / "none").c_str(), 1);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    close(pair[1]);
    wl_display* display = wl_display_connect_to_fd(pair[0]);
    ASSERT_NE(display, nullptr);
    {
        testing::LogCapture log;
        detail::VideoWindowTarget video;
        // The sink refuses before it would touch the surface.
        video.window = NativeWindowHandle::wayland(display, reinterpret_cast<wl_surface*>(0x2000));
        play(video);
        ASSERT_TRUE(
            runUntil([&] { return listener_->finished || !listener_->errors.empty(); }, 60s));
        ASSERT_EQ(listener_->errors.size(), 1U);
        EXPECT_THAT(listener_->errors.front().message, HasSubstr("the pipeline cannot start: "));
        EXPECT_FALSE(listener_->firstFrame);
        EXPECT_THAT(log.takeErrors(), Contains(HasSubstr("the pipeline cannot start: ")));
        player_.reset();
    }
    wl_display_disconnect(display);
    if (before != nullptr) {
        setenv("WAYLAND_DISPLAY", saved.c_str(), 1);
    } else {
        unsetenv("WAYLAND_DISPLAY");
    }
}

// orlevo-play --window on a Wayland session (WAYLAND_DISPLAY set, no DISPLAY) opens a window
// of its own on the compositor and shows the demo in it.
TEST(OrlevoPlayWaylandTest, TheDemoPlaysInAWaylandWindow) {
    if (!std::filesystem::exists(kWeston)) {
        GTEST_SKIP() << kWeston << " is not installed (apt-get install weston)";
    }
    TemporaryDirectory directory;
    Weston weston(directory.path());
    ASSERT_TRUE(weston.started());
    // libwayland-client takes an already connected socket from WAYLAND_SOCKET.
    const int socket = weston.takeClientSocket();
    setInherited(socket, true);
    auto player =
        Subprocess::start("/usr/bin/env",
                          {"-u", "DISPLAY", "WAYLAND_DISPLAY=wayland-test",
                           "WAYLAND_SOCKET=" + std::to_string(socket), ORLEVO_PLAY_PROGRAM,
                           "--engine", "gstreamer", "--window", "--no-audio", "--json", "--log",
                           "--duration", "30", "--state-dir", directory.path().string()},
                          directory.path() / "play.err");
    close(socket);
    ASSERT_NE(player, nullptr);
    bool firstFrame = false;
    int timeChanges = 0;
    while (timeChanges < 3) {
        const auto line = player->readLine(120s);
        ASSERT_TRUE(line.has_value()) << "orlevo-play ended or stalled before its first frame";
        firstFrame = firstFrame || line->find("\"onRenderFirstFrame\"") != std::string::npos;
        timeChanges += firstFrame && line->find("\"onTimeChanged\"") != std::string::npos ? 1 : 0;
    }
    player->signal(SIGTERM);
    EXPECT_EQ(player->waitForExit(60s), 0);
}

#endif  // ORLEVO_WITH_WAYLAND

}  // namespace
}  // namespace orlevo::e2e

#endif  // ORLEVO_WITH_GSTREAMER
