// LogCapture: turns logging on and collects every line while it lives.
// An unexpected "E" line is a test failure unless the test takes it with takeErrors().
#pragma once

#include "Util/ORVLog.h"

#include <mutex>
#include <string>
#include <vector>

namespace orlevo::testing {

class LogCapture final : public detail::LogSink {
public:
    /// `failOnUnexpectedErrors`: at destruction, report "E" lines nobody took.
    explicit LogCapture(bool failOnUnexpectedErrors = true);
    ~LogCapture() override;

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void writeLine(std::string_view line) override;

    /// Every line so far, newline removed.
    [[nodiscard]] std::vector<std::string> lines() const;
    /// The part after "] -> " of every line so far, in order.
    [[nodiscard]] std::vector<std::string> messages() const;
    /// Messages of the "E" lines so far; they no longer count as unexpected.
    std::vector<std::string> takeErrors();
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::size_t errorsTaken_ = 0;
    bool failOnUnexpectedErrors_;
    bool wasEnabled_;
};

}  // namespace orlevo::testing
