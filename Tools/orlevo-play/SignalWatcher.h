// SignalWatcher: SIGINT and SIGTERM for a program whose main thread runs a player's
// loop. The signals are blocked in every thread (block() must run before any thread
// starts, so that the library's threads inherit the mask) and one thread of ours waits
// for them and hands each to a callback, which posts it to the main loop.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace orlevo::play {

class SignalWatcher {
public:
    /// Blocks SIGINT, SIGTERM and the watcher's own wake-up signal in the calling thread
    /// and every thread it starts later; SIGPIPE is ignored, so that a closed output
    /// shows as a failed write.
    static void block();

    /// Calls `onSignal` (on the watcher's thread) for each SIGINT or SIGTERM.
    explicit SignalWatcher(std::function<void(int)> onSignal);
    /// Stops and joins the watcher's thread.
    ~SignalWatcher();

    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

private:
    std::function<void(int)> onSignal_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace orlevo::play
