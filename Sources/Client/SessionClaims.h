// SessionClaims: the backend sessions this process answers for.
//
// A session is claimed while one of the process's players keeps it open, and while
// the process settles the final beacon a stored record still owes. Records of
// claimed sessions are never settled by another load, so two players sharing one
// store never close each other's live sessions, and an owed record goes out once.
// Session identifiers are random UUIDs, so one process-wide set serves every store.
//
// Threading: any thread (players may run on loops of their own).
#pragma once

#include <string_view>

namespace orlevo::detail {

/// Claims `sessionId`; false when it is claimed already.
[[nodiscard]] bool claimSession(std::string_view sessionId);
/// Gives a claim up; nothing happens for a session that is not claimed.
void releaseSession(std::string_view sessionId);
[[nodiscard]] bool isSessionClaimed(std::string_view sessionId);

}  // namespace orlevo::detail
