// orlevo-load: many concurrent sessions against a backend and its CDNs, through the
// library's public API (see LoadCommandLine.cpp for the command line).
#include "LoadCommandLine.h"
#include "LoadReport.h"
#include "LoadRunner.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Set by the signal handler and polled by runLoad between its short sleeps.
std::atomic<bool> stopRequested{false};

// Only stores the flag; runLoad notices it within one sleep slice of up to 100 ms and then ends
// the sessions as usual.
extern "C" void requestStop(int /*signal*/) {
    stopRequested.store(true);
}

// With --json, the report is one JSON line with a trailing newline; otherwise it is the summary
// text.
void writeReport(const orlevo::load::LoadReport& report, bool json) {
    const std::string text = json ? report.toJson().dump() + "\n" : report.summary();
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

// Sums reports saved as JSON by earlier runs. The first unreadable or invalid file ends the merge
// with exit 2 before anything is printed. The exit is 1 if any merged report has failed sessions.
int merge(const orlevo::load::LoadCommandLine& line) {
    orlevo::load::LoadReport total;
    for (const auto& path : line.mergeFiles) {
        std::ifstream file(path);
        if (!file) {
            std::fprintf(stderr, "orlevo-load: cannot read \"%s\"\n", path.c_str());
            return 2;
        }
        std::stringstream text;
        text << file.rdbuf();
        // Parsed without exceptions: bad text yields a discarded value, reported as "not JSON".
        // Otherwise fromJson fills problem when the report is rejected.
        const auto json = nlohmann::json::parse(text.str(), nullptr, false);
        std::string problem = "not JSON";
        const auto report =
            json.is_discarded() ? std::nullopt : orlevo::load::LoadReport::fromJson(json, problem);
        if (!report) {
            std::fprintf(stderr, "orlevo-load: \"%s\": %s\n", path.c_str(), problem.c_str());
            return 2;
        }
        total.add(*report);
    }
    writeReport(total, line.json);
    return total.sessionsFailed > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Skips argv[0], the program name.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto parsed = orlevo::load::parseLoadCommandLine(
        arguments, static_cast<int>(std::thread::hardware_concurrency()));
    if (!parsed.commandLine) {
        // Without a command line, the text goes to standard output on exit code 0 and to standard
        // error otherwise.
        std::fputs(parsed.output.c_str(), parsed.exitCode == 0 ? stdout : stderr);
        return parsed.exitCode;
    }
    const auto& line = *parsed.commandLine;
    if (line.merge) {
        return merge(line);
    }
    // Signal handlers are installed only for a load run, never for a merge.
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // With --json, the per-second lines go to standard error, so standard output carries only the
    // JSON report.
    const auto report = orlevo::load::runLoad(line, line.json ? stderr : stdout, stopRequested);
    writeReport(report, line.json);
    // A run with any failed session exits 1, just as a merge does.
    return report.sessionsFailed > 0 ? 1 : 0;
}
