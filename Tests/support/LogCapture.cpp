/*
 * Installs itself as the log sink for its lifetime and stores each line under a mutex. At
 * destruction it restores the earlier enabled state and fails the test for error lines beyond
 * those counted by the last takeErrors().
 */
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace orlevo::testing {

namespace {

// The timestamp takes 23 characters and is followed by a space, so index 24 holds the level letter
// and "E/" there marks an error line. Lines of 25 characters or fewer never count.
bool isErrorLine(const std::string& line) {
    // "yyyy-MM-dd HH:mm:ss.SSS E/ORVLog: ..."
    return line.size() > 25 && line[24] == 'E' && line[25] == '/';
}

std::string messageOf(const std::string& line) {
    const auto arrow = line.find("] -> ");
    return arrow == std::string::npos ? line : line.substr(arrow + 5);
}

}  // namespace

LogCapture::LogCapture(bool failOnUnexpectedErrors)
    : failOnUnexpectedErrors_(failOnUnexpectedErrors), wasEnabled_(ORVLog::isEnabled()) {
    detail::setLogSinkForTesting(this);
    ORVLog::enable();
}

LogCapture::~LogCapture() {
    detail::setLogSinkForTesting(nullptr);
    if (!wasEnabled_) {
        ORVLog::disable();
    }
    if (!failOnUnexpectedErrors_) {
        return;
    }
    std::size_t seen = 0;
    for (const auto& line : lines_) {
        // The first errorsTaken_ error lines are skipped, so only errors logged after the last
        // takeErrors() fail the test.
        if (isErrorLine(line) && seen++ >= errorsTaken_) {
            ADD_FAILURE() << "unexpected error log line: " << line;
        }
    }
}

void LogCapture::writeLine(std::string_view line) {
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> LogCapture::messages() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    result.reserve(lines_.size());
    for (const auto& line : lines_) {
        result.push_back(messageOf(line));
    }
    return result;
}

std::vector<std::string> LogCapture::takeErrors() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> errors;
    for (const auto& line : lines_) {
        if (isErrorLine(line)) {
            errors.push_back(messageOf(line));
        }
    }
    // A count is stored, not a position, and each call collects from the start, so a later call
    // returns every error line again.
    errorsTaken_ = errors.size();
    return errors;
}

void LogCapture::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
    errorsTaken_ = 0;
}

}  // namespace orlevo::testing
