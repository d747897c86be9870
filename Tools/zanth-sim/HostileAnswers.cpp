/*
 * Maps the hostile answers' names to their values and arms each one on a running simulator. One
 * answer rewrites the configuration of every channel; the other three install a fault on the roll
 * or the tracking path. Names are looked up by a linear search of one static table, so they must
 * match exactly.
 */
#include "HostileAnswers.h"

#include "ZanthSim.h"

#include <algorithm>
#include <string>
#include <utility>

namespace zanthsim {

namespace {

constexpr int kPersonalInfoPairs = 20000;
constexpr std::size_t kPaddingBytes = 60U * 1000U * 1000U;
constexpr std::chrono::minutes kPingHang{10};

}  // namespace

const std::vector<std::pair<std::string, HostileAnswer>>& hostileAnswers() {
    static const std::vector<std::pair<std::string, HostileAnswer>> answers = {
        {"huge-personal-info", HostileAnswer::hugePersonalInfo},
        {"padded-roll", HostileAnswer::paddedRoll},
        {"hanging-pings", HostileAnswer::hangingPings},
        {"cross-origin-redirect", HostileAnswer::crossOriginRedirect},
    };
    return answers;
}

std::optional<HostileAnswer> hostileAnswerNamed(std::string_view name) {
    const auto& answers = hostileAnswers();
    // Linear search over the four entries; an unknown name, or any other text that matches no
    // entry exactly, gives nullopt.
    const auto found = std::find_if(answers.begin(), answers.end(),
                                    [&](const auto& item) { return item.first == name; });
    if (found == answers.end()) {
        return std::nullopt;
    }
    return found->second;
}

void applyHostileAnswer(ZanthSim& sim, HostileAnswer answer) {
    switch (answer) {
        case HostileAnswer::hugePersonalInfo:
            sim.updateConfig([](Config& config) {
                std::map<std::string, std::string> pairs;
                // Keys run "k0" to "k19999" with values "v0" to "v19999" (i = 7 gives "k7" →
                // "v7"). None repeat, so the map ends with exactly kPersonalInfoPairs entries.
                for (int i = 0; i < kPersonalInfoPairs; ++i) {
                    // Appended rather than "k" + text: g++ 12 warns falsely (-Wrestrict)
                    // on a literal plus a temporary string in optimised builds.
                    std::string key("k");
                    std::string value("v");
                    key += std::to_string(i);
                    value += std::to_string(i);
                    pairs.emplace(std::move(key), std::move(value));
                }
                // Every channel gets its own copy of the same 20,000 pairs, replacing whatever
                // personalInfo it had.
                for (auto& channel : config.channels) {
                    channel.personalInfo = pairs;
                }
            });
            return;
        case HostileAnswer::paddedRoll:
            sim.setFault(kRollPath, Fault::padded(kPaddingBytes));
            return;
        case HostileAnswer::hangingPings:
            sim.setFault(kTrackingPath, Fault::delayed(kPingHang));
            return;
        case HostileAnswer::crossOriginRedirect: {
            auto redirect = Fault::redirect(
                307, "http://localhost:" + std::to_string(sim.port()) + kRollPath + "?moved=1");
            // Limits the redirect to one answer, so the request that follows it to the roll path
            // is not redirected again.
            redirect.times = 1;
            sim.setFault(kRollPath, redirect);
            return;
        }
    }
}

}  // namespace zanthsim
