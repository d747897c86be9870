/*
 * Routes SIGINT and SIGTERM to a callback from one dedicated thread. block() masks them, plus a
 * private wake signal, and that thread collects them synchronously with sigwait. The destructor
 * sets stopping_ and then sends the wake signal to the thread, so its sigwait returns and the loop
 * ends before join.
 */
#include "SignalWatcher.h"

#include <csignal>
#include <pthread.h>

namespace orlevo::play {
namespace {

/// Wakes the watcher so that it can end.
constexpr int kWakeSignal = SIGUSR2;

sigset_t watchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, kWakeSignal);
    return set;
}

}  // namespace

void SignalWatcher::block() {
    const sigset_t set = watchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

SignalWatcher::SignalWatcher(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
    // Masks the constructing thread first, so the watcher thread started next inherits the mask
    // that sigwait relies on.
    block();
    thread_ = std::thread([this] {
        const sigset_t set = watchedSignals();
        while (true) {
            int number = 0;
            if (sigwait(&set, &number) != 0) {
                continue;
            }
            if (stopping_.load()) {
                return;
            }
            if (number != kWakeSignal) {
                onSignal_(number);
            }
        }
    });
}

SignalWatcher::~SignalWatcher() {
    stopping_.store(true);
    pthread_kill(thread_.native_handle(), kWakeSignal);
    thread_.join();
}

}  // namespace orlevo::play
