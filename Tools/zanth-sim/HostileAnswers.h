// HostileAnswers: answers of a broken or hostile backend, each armed on a running
// simulator by name, for the tests that hold the player to them and for measuring
// the player against them (zanth-sim --hostile NAME).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zanthsim {

class ZanthSim;

enum class HostileAnswer {
    /// Every roll's "personal_info" holds 20,000 pairs.
    hugePersonalInfo,
    /// Every roll answer carries 60 MB of "[{},{},...]" in a member nobody reads.
    paddedRoll,
    /// Ad-tracking pings are answered only after ten minutes.
    hangingPings,
    /// The roll answers with a 307 to the same server under another origin ("localhost"
    /// for "127.0.0.1"), which then journals whatever the client carried there.
    crossOriginRedirect,
};

/// Every answer with its name ("huge-personal-info", ...).
[[nodiscard]] const std::vector<std::pair<std::string, HostileAnswer>>& hostileAnswers();
[[nodiscard]] std::optional<HostileAnswer> hostileAnswerNamed(std::string_view name);

/// Arms `answer` on `sim`, which must be listening (the redirect names its port).
void applyHostileAnswer(ZanthSim& sim, HostileAnswer answer);

}  // namespace zanthsim
