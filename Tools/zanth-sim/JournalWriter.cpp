/*
 * Turns journal entries into JSON lines and appends them to a file from a background thread that
 * wakes when the journal grows, or every 200 ms. written_ counts the entries already written.
 * stop() joins the thread before its final writeNew(), so writeNew() never runs on two threads at
 * once.
 */
#include "JournalWriter.h"

#include <nlohmann/json.hpp>

#include <chrono>

namespace zanthsim {

std::string journalLine(const JournalEntry& entry, double time) {
    nlohmann::json headers = nlohmann::json::object();
    for (const auto& [name, value] : entry.headers) {
        // Only the first value of a repeated header name is kept; later ones are skipped.
        if (!headers.contains(name)) {
            headers[name] = value;
        }
    }
    const nlohmann::json line = {
        {"time", time},
        {"method", entry.method},
        {"path", entry.path},
        {"query", entry.query},
        {"headers", headers},
        {"body", entry.body},
        {"remotePort", entry.remotePort},
    };
    // Request bytes are not always UTF-8: replace what is not rather than fail.
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool JournalWriter::start(const std::string& path) {
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr) {
        return false;
    }
    // Cleared so that a writer can be started again after stop().
    stopping_ = false;
    thread_ = std::thread([this] {
        while (!stopping_.load()) {
            // Wakes as soon as a request is journalled, so the stamp is close to its arrival.
            (void)sim_.waitForJournalSize(written_ + 1, std::chrono::milliseconds(200));
            writeNew();
        }
    });
    return true;
}

void JournalWriter::stop() {
    stopping_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    if (file_ != nullptr) {
        writeNew();
        std::fclose(file_);
        file_ = nullptr;
    }
}

void JournalWriter::writeNew() {
    const auto entries = sim_.journal();
    if (entries.size() <= written_) {
        return;
    }
    // One stamp for the whole batch, so entries first seen in the same pass share a time.
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    for (std::size_t i = written_; i < entries.size(); ++i) {
        const std::string line = journalLine(entries[i], now);
        std::fputs(line.c_str(), file_);
        std::fputc('\n', file_);
    }
    written_ = entries.size();
    // Flushed after every batch so that a reader in another process sees whole lines promptly.
    std::fflush(file_);
}

}  // namespace zanthsim
