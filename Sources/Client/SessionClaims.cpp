/*
 * Keeps the claimed session identifiers in one process-wide set guarded by a mutex; every function
 * takes that lock, so claims, releases and lookups may come from any thread.
 */
#include "Client/SessionClaims.h"

#include <mutex>
#include <set>
#include <string>

namespace orlevo::detail {
namespace {

struct Claims {
    std::mutex mutex;
    std::set<std::string, std::less<>> sessions;
};

Claims& claims() {
    static Claims instance;
    return instance;
}

}  // namespace

bool claimSession(std::string_view sessionId) {
    auto& all = claims();
    const std::lock_guard lock(all.mutex);
    // emplace inserts nothing for a duplicate and returns false, so of two concurrent claims only
    // one gets true.
    return all.sessions.emplace(sessionId).second;
}

void releaseSession(std::string_view sessionId) {
    auto& all = claims();
    const std::lock_guard lock(all.mutex);
    if (const auto found = all.sessions.find(sessionId); found != all.sessions.end()) {
        all.sessions.erase(found);
    }
}

bool isSessionClaimed(std::string_view sessionId) {
    auto& all = claims();
    const std::lock_guard lock(all.mutex);
    return all.sessions.contains(sessionId);
}

}  // namespace orlevo::detail
