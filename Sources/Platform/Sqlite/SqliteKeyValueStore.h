// SqliteKeyValueStore: the KeyValueStore kept in an SQLite file.
//
// The file is created with mode 0600 (an existing one is tightened to it) in a
// directory of mode 0700, in WAL mode with synchronous FULL, so a written value
// survives a crash of the process or the machine. A busy time-out lets two
// processes (or two stores) share one file. Every read goes to the file, so a
// value written through another store is seen at once.
//
// Threading: any thread; calls are serialised by the store. Failures are values
// from open(); a failing read or write afterwards gives no value or drops the
// write, each with an error log line.
//
// Leases: beside the file, a folder "<file>.leases" holds one lock file per process
// that has the store open; the process holds an flock on its file until it ends, so
// a lease whose file can be locked belongs to a process that is gone.
#pragma once

#include "Platform/KeyValueStore.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace orlevo::detail {

class SqliteKeyValueStore final : public KeyValueStore {
public:
    /// The store in `path`, created when missing; or why it cannot be opened.
    [[nodiscard]] static std::variant<std::shared_ptr<SqliteKeyValueStore>, std::string> open(
        const std::filesystem::path& path,
        std::chrono::milliseconds busyTimeout = std::chrono::seconds(5));

    /// $XDG_STATE_HOME/orlevo/orlevo.sqlite3 when XDG_STATE_HOME is an absolute path,
    /// else ~/.local/state/orlevo/orlevo.sqlite3; no value without a home directory.
    [[nodiscard]] static std::optional<std::filesystem::path> defaultPath();

    /// The store in the host's `path`, or in defaultPath() when none is given. When no
    /// file can be opened, returns an in-memory store, so the library stays usable
    /// (registration is then repeated after a restart), and tells why: in `problem` when
    /// given (the caller reports it), else in an error line.
    [[nodiscard]] static std::shared_ptr<KeyValueStore> openOrFallBack(
        const std::optional<std::filesystem::path>& path, std::string* problem = nullptr);

    ~SqliteKeyValueStore() override;
    SqliteKeyValueStore(const SqliteKeyValueStore&) = delete;
    SqliteKeyValueStore& operator=(const SqliteKeyValueStore&) = delete;

    [[nodiscard]] std::optional<StoredValue> value(std::string_view key) const override;
    void setValue(std::string_view key, StoredValue value) override;
    void remove(std::string_view key) override;
    [[nodiscard]] std::vector<std::string> keys(std::string_view prefix) const override;
    bool compareAndSet(std::string_view key, const std::optional<StoredValue>& expected,
                       const std::optional<StoredValue>& desired) override;
    [[nodiscard]] std::string leaseId() const override { return leaseId_; }
    [[nodiscard]] bool isLeaseHeld(std::string_view leaseId) const override;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    struct Closer {
        void operator()(sqlite3* db) const noexcept;
        void operator()(sqlite3_stmt* statement) const noexcept;
    };
    using Database = std::unique_ptr<sqlite3, Closer>;
    using Statement = std::unique_ptr<sqlite3_stmt, Closer>;

    SqliteKeyValueStore(std::filesystem::path path, Database db, Statement select, Statement upsert,
                        Statement erase, Statement list, std::string leaseId);

    [[nodiscard]] std::optional<StoredValue> readLocked(std::string_view key) const;
    [[nodiscard]] bool writeLocked(std::string_view key, const StoredValue& value);
    [[nodiscard]] bool removeLocked(std::string_view key);
    [[nodiscard]] bool execLocked(const char* sql);

    std::filesystem::path path_;
    mutable std::mutex mutex_;
    Database db_;
    Statement select_;
    Statement upsert_;
    Statement erase_;
    Statement list_;
    std::string leaseId_;
};

}  // namespace orlevo::detail
