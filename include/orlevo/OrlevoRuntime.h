// OrlevoRuntime: one main loop and one HTTP transport that several players share: the
// tiles of a multiview host, or the thousands of sessions of a load generator. Players
// join it through Orlevo::Options::runtime; each keeps its own engine, store, backend
// registration and session.
//
// Ownership: the host owns the runtime (create() returns a std::shared_ptr) and its
// players. Let the players go first: when the runtime goes, its loop thread ends and
// the transport's exchanges end with their completions unrun, so players still alive
// then stay inert until they are dropped.
//
// Threading: the runtime's loop is the main loop of every player on it, driven as a
// player's own loop is (run(), poll() or startOwnThread(); see Orlevo.h). Create its
// players, call into them and drop them on that loop: before the loop runs on the
// thread that created the runtime, afterwards on the loop (post() from other threads).
// A process may hold several runtimes, one per thread, to spread players over cores;
// a player's calls and callbacks then stay on its own runtime's loop.
#pragma once

#include <orlevo/Orlevo.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace orlevo::detail {
class AsioScheduler;
class CurlHttpTransport;
struct OrlevoRuntimeAccess;
}  // namespace orlevo::detail

/// A main loop and an HTTP transport for the players created with it (see the top of
/// this header).
class OrlevoRuntime final {
    struct Passkey {};

public:
    /// What the host chooses for every player of the runtime.
    struct Options {
        /// Proxy, CA file, user agent, extra header fields and time-outs of every request
        /// of the runtime's players; a player's own Options::http is not used.
        Orlevo::HttpSettings http{};
        /// As Orlevo::Options::wakeup, for the runtime's loop.
        std::function<void()> wakeup{};
        /// As Orlevo::Options::wakeupDescriptor, for the runtime's loop.
        bool wakeupDescriptor = false;
    };

    /// A runtime with its loop and transport. Null, with an error log line, when the
    /// HTTP settings are refused (as Orlevo::create refuses them) or the wakeup
    /// descriptor cannot be opened. The calling thread counts as its main thread until
    /// run(), poll(), runUntil() or startOwnThread() names another.
    [[nodiscard]] static std::shared_ptr<OrlevoRuntime> create(const Options& options);
    /// As above, with the default options.
    [[nodiscard]] static std::shared_ptr<OrlevoRuntime> create();

    /// Use create().
    OrlevoRuntime(Passkey, std::shared_ptr<orlevo::detail::AsioScheduler> loop,
                  std::shared_ptr<orlevo::detail::CurlHttpTransport> transport,
                  int wakeupDescriptor);
    ~OrlevoRuntime();

    OrlevoRuntime(const OrlevoRuntime&) = delete;
    OrlevoRuntime& operator=(const OrlevoRuntime&) = delete;

    /// Runs the loop on the calling thread until stop(); returns the handlers run.
    std::size_t run();
    /// Runs what is ready without waiting; returns the handlers run.
    std::size_t poll();
    /// Runs the loop on the calling thread until `done()` holds or `timeout` passes;
    /// returns whether `done()` held.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    /// Makes run() return; a loop on the runtime's thread ends, and stop() waits for that
    /// thread unless called on it. Any thread.
    void stop();
    /// Runs the loop on a thread the runtime owns, until stop() or the runtime is gone.
    void startOwnThread();
    /// Runs `task` on the loop after what is queued. Any thread.
    void post(std::function<void()> task);
    /// As Orlevo::wakeupDescriptor, for the runtime's loop; -1 unless asked for. Any
    /// thread.
    [[nodiscard]] int wakeupDescriptor() const { return wakeupDescriptor_; }

private:
    friend struct orlevo::detail::OrlevoRuntimeAccess;

    std::shared_ptr<orlevo::detail::AsioScheduler> loop_;
    std::shared_ptr<orlevo::detail::CurlHttpTransport> transport_;
    int wakeupDescriptor_ = -1;
};
