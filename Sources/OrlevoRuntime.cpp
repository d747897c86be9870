/*
 * Builds a shared runtime that pairs one asio loop with one curl transport bound to that loop, and
 * lets each player either join it or get a loop of its own. create() checks the HTTP settings, can
 * turn on the loop's wakeup descriptor, and then makes the transport on that loop. A null result
 * means the settings or the descriptor failed. The remaining methods forward to the scheduler, and
 * destruction ends the loop thread before it shuts down the transport.
 */
#include "OrlevoRuntimeAccess.h"
#include "Util/ORVLog.h"

#include <orlevo/OrlevoRuntime.h>

#include <system_error>
#include <utility>

namespace orlevo::detail {

std::shared_ptr<AsioScheduler> OrlevoRuntimeAccess::loopFor(const Orlevo::Options& options) {
    // Players given a runtime share its loop, so their work runs wherever that runtime is driven;
    // the others each get a fresh scheduler.
    return options.runtime ? options.runtime->loop_ : std::make_shared<AsioScheduler>();
}

void OrlevoRuntimeAccess::applyTo(const Orlevo::Options& options, PlatformOptions& platform) {
    if (options.runtime) {
        platform.sharedTransport = options.runtime->transport_;
    }
    // Copied whether or not a runtime is named.
    platform.inMemoryStore = options.inMemoryStore;
}

}  // namespace orlevo::detail

std::shared_ptr<OrlevoRuntime> OrlevoRuntime::create() {
    return create(Options{});
}

std::shared_ptr<OrlevoRuntime> OrlevoRuntime::create(const Options& options) {
    orlevo::detail::CurlHttpTransport::Options transportOptions;
    // Bad settings return null before any loop or thread is created.
    if (!orlevo::detail::applyHttpSettings(options.http, transportOptions)) {
        return nullptr;
    }
    auto loop = std::make_shared<orlevo::detail::AsioScheduler>();
    // Stays -1 when neither a callback nor a descriptor is asked for.
    int wakeupDescriptor = -1;
    // A flag alone passes an empty callback, which gives the descriptor without a watcher thread.
    if (options.wakeup || options.wakeupDescriptor) {
        // Before any player arms a timer, so that every deadline shows on the descriptor.
        try {
            wakeupDescriptor = loop->enableWakeup(options.wakeup);
        } catch (const std::system_error& error) {
            ORV_LOG_E("The runtime's wakeup descriptor could not be opened: {}", error.what());
            return nullptr;
        }
    }
    auto transport = std::make_shared<orlevo::detail::CurlHttpTransport>(loop, transportOptions);
    return std::make_shared<OrlevoRuntime>(Passkey{}, std::move(loop), std::move(transport),
                                           wakeupDescriptor);
}

OrlevoRuntime::OrlevoRuntime(Passkey, std::shared_ptr<orlevo::detail::AsioScheduler> loop,
                             std::shared_ptr<orlevo::detail::CurlHttpTransport> transport,
                             int wakeupDescriptor)
    : loop_(std::move(loop)),
      transport_(std::move(transport)),
      wakeupDescriptor_(wakeupDescriptor) {}

OrlevoRuntime::~OrlevoRuntime() {
    // The loop thread ends first, so the shutdown races with no handler. Completions
    // queued on the loop hold the players' pieces, which hold the loop: ending the
    // exchanges releases them.
    loop_->stopOwnThread();
    transport_->shutdown();
}

std::size_t OrlevoRuntime::run() {
    return loop_->run();
}

std::size_t OrlevoRuntime::poll() {
    return loop_->poll();
}

bool OrlevoRuntime::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return loop_->runUntil(done, timeout);
}

void OrlevoRuntime::stop() {
    // stopOwnThread stops the loop first, so this also makes a host's run() return.
    loop_->stopOwnThread();
}

void OrlevoRuntime::startOwnThread() {
    loop_->startOwnThread();
}

void OrlevoRuntime::post(std::function<void()> task) {
    // Empty tasks are dropped instead of being queued.
    if (task) {
        loop_->postToMain(std::move(task));
    }
}
