/*
 * Keeps typed key-value pairs in one SQLite table in WAL mode, each row tagged as a string, bool
 * or bytes. open makes the directory and file owner-only, checks that WAL took effect, and
 * prepares four statements; every public method then reuses them under mutex_, resetting them and
 * clearing their bindings after each step. Each process also holds a lease per store: a file named
 * by a random id in a sibling ".leases" directory, kept locked with flock until the process exits.
 * isLeaseHeld probes that lock to tell whether the process behind an id still runs. openOrFallBack
 * returns an InMemoryKeyValueStore when no file store can be opened.
 */
#include "Platform/Sqlite/SqliteKeyValueStore.h"

#include "Platform/InMemoryKeyValueStore.h"
#include "Util/ORVLog.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <pwd.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace orlevo::detail {
namespace {

// Tags written to the type column; they are stored on disk, so existing rows depend on these
// numbers. readLocked treats any other tag as a missing value.
enum ValueType : int { kString = 0, kBool = 1, kBytes = 2 };

// With a null handle, sqlite3_errmsg has nothing to ask, so the text says out of memory instead.
std::string describe(sqlite3* db, const char* what) {
    return std::string(what) + ": " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory");
}

// Creates each missing directory of `directory` owner-only, as the state directory and
// its parents ($XDG_STATE_HOME, ~/.local) should be: mkdir's 0700 can only lose bits to
// the umask, never gain them. Directories that exist are left as they are.
std::optional<std::string> createPrivateDirectories(const std::filesystem::path& directory) {
    // Rebuilds the path one component at a time. For example, "/a/b" tries "/", "/a" and "/a/b",
    // and EEXIST on the existing ones is skipped.
    std::filesystem::path built;
    for (const auto& part : directory) {
        built /= part;
        if (::mkdir(built.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
            return "cannot create " + built.string() + ": " +
                   std::generic_category().message(errno);
        }
    }
    return std::nullopt;
}

// For example, "/s/orlevo.sqlite3" gives "/s/orlevo.sqlite3.leases".
std::filesystem::path leaseDirectory(const std::filesystem::path& storePath) {
    return std::filesystem::path(storePath.string() + ".leases");
}

// Accepts only the shape newLeaseName makes: 32 lowercase hex digits. Anything else, including a
// name with "/" or "..", is never used to build a path in the lease directory.
bool isLeaseName(std::string_view name) {
    return name.size() == 32 && std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::string newLeaseName() {
    std::random_device device;
    std::string name;
    constexpr std::string_view digits = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) {
        // Each digit comes from one random_device draw modulo 16, giving 32 digits or 128 bits.
        name.push_back(digits[device() % 16]);
    }
    return name;
}

// The lease of this process on the store at `storePath`: made once per process and
// store, its lock file held (and its descriptor kept open) until the process ends, when
// the kernel lets the lock go. The file is locked before it gets its name, so no other
// process ever sees it unlocked while this one runs.
std::string processLease(const std::filesystem::path& storePath) {
    // Static for the whole process and keyed by lease directory, so every store opened on the same
    // path shares one lease name.
    static std::mutex mutex;
    static std::map<std::string, std::string> leases;
    const auto directory = leaseDirectory(storePath);
    const std::lock_guard lock(mutex);
    // A later call returns the recorded name even when the first attempt could not lock a file.
    if (const auto found = leases.find(directory.string()); found != leases.end()) {
        return found->second;
    }
    // On any failure below, the name is still recorded and returned. With no file behind it,
    // another process's isLeaseHeld meets ENOENT and answers false.
    auto name = newLeaseName();
    if (auto problem = createPrivateDirectories(directory)) {
        ORV_LOG_E("Cannot keep a lease on the persisted store: {}", *problem);
    } else {
        // The leading "." makes the staging name fail isLeaseName. O_EXCL refuses an existing
        // file, and O_NOFOLLOW refuses a symlink.
        const auto staging = directory / ("." + name);
        const int fd =
            ::open(staging.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        // Create, lock, then rename: the rename is the step that publishes the file under the
        // lease name, and by then it is already locked.
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
            ::rename(staging.c_str(), (directory / name).c_str()) != 0) {
            ORV_LOG_E("Cannot keep a lease on the persisted store: {}",
                      std::generic_category().message(errno));
            if (fd >= 0) {
                ::unlink(staging.c_str());
                ::close(fd);
            }
        }
        // On success the descriptor stays open on purpose: it is the lease.
    }
    leases.emplace(directory.string(), name);
    return name;
}

}  // namespace

// Deleters for the Database and Statement handles. sqlite3_close_v2 waits for any statements still
// unfinalized, so the order in which members are destroyed does not matter.
void SqliteKeyValueStore::Closer::operator()(sqlite3* db) const noexcept {
    sqlite3_close_v2(db);
}
void SqliteKeyValueStore::Closer::operator()(sqlite3_stmt* statement) const noexcept {
    sqlite3_finalize(statement);
}

// Tries $XDG_STATE_HOME, then $HOME, then the passwd entry's home, skipping any value that is not
// absolute. For example, HOME=/home/u gives /home/u/.local/state/orlevo/orlevo.sqlite3.
std::optional<std::filesystem::path> SqliteKeyValueStore::defaultPath() {
    const std::filesystem::path leaf = std::filesystem::path("orlevo") / "orlevo.sqlite3";
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
        return std::filesystem::path(state) / leaf;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* user = getpwuid(getuid());
        home = user != nullptr ? user->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(home) / ".local" / "state" / leaf;
}

std::variant<std::shared_ptr<SqliteKeyValueStore>, std::string> SqliteKeyValueStore::open(
    const std::filesystem::path& path, std::chrono::milliseconds busyTimeout) {
    std::error_code error;
    const auto directory = path.parent_path();
    // A directory that already exists keeps its mode; only a chain made here is made private.
    if (!directory.empty() && !std::filesystem::exists(directory, error)) {
        if (auto problem = createPrivateDirectories(directory)) {
            return *problem;
        }
        // The error_code overload ignores a failure here.
        std::filesystem::permissions(directory, std::filesystem::perms::owner_all, error);
    }

    // Created (or tightened) by us, so the mode does not depend on the umask. The WAL
    // and shared-memory files take the database file's mode.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return "cannot open " + path.string() + ": " + std::generic_category().message(errno);
    }
    // O_CREAT's mode applies only to a new file, so fchmod also tightens a file that already
    // existed with a wider mode.
    const bool tightened = fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    ::close(fd);
    if (!tightened) {
        return "cannot set the mode of " + path.string();
    }

    sqlite3* raw = nullptr;
    // Without SQLITE_OPEN_CREATE, SQLite expects the file made above. FULLMUTEX lets the
    // connection be used from several threads.
    const int opened =
        sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    // Wrapped before the status check, because SQLite may hand back a handle even when opening
    // fails, and it must still be closed.
    Database db(raw);
    if (opened != SQLITE_OK) {
        return describe(raw, "cannot open the database");
    }
    // Another connection's lock is waited on for up to busyTimeout before a call fails with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db.get(), static_cast<int>(busyTimeout.count()));

    const auto prepare = [&](const char* sql, Statement& statement) {
        sqlite3_stmt* prepared = nullptr;
        const int status = sqlite3_prepare_v2(db.get(), sql, -1, &prepared, nullptr);
        statement.reset(prepared);
        return status == SQLITE_OK;
    };

    Statement mode;
    if (!prepare("PRAGMA journal_mode=WAL", mode) || sqlite3_step(mode.get()) != SQLITE_ROW) {
        return describe(db.get(), "cannot switch to WAL");
    }
    const auto* journal = reinterpret_cast<const char*>(sqlite3_column_text(mode.get(), 0));
    if (journal == nullptr || std::string_view(journal) != "wal") {
        return "the database refuses WAL mode";
    }
    mode.reset();
    char* message = nullptr;
    // synchronous=FULL syncs at every commit. Each key has one row, holding its type tag and
    // value.
    const int created = sqlite3_exec(db.get(),
                                     "PRAGMA synchronous=FULL;"
                                     "CREATE TABLE IF NOT EXISTS orlevo_values("
                                     "key TEXT PRIMARY KEY NOT NULL,"
                                     "type INTEGER NOT NULL,"
                                     "value BLOB)",
                                     nullptr, nullptr, &message);
    if (created != SQLITE_OK) {
        // sqlite3_free does nothing on null.
        std::string reason = message != nullptr ? message : "cannot create the table";
        sqlite3_free(message);
        return reason;
    }

    Statement select;
    Statement upsert;
    Statement erase;
    Statement list;
    // The list query compares a substr instead of using LIKE, so "%" and "_" in a prefix match
    // literally. An empty prefix has length 0 and matches every key.
    if (!prepare("SELECT type, value FROM orlevo_values WHERE key = ?1", select) ||
        !prepare("INSERT INTO orlevo_values(key, type, value) VALUES(?1, ?2, ?3) "
                 "ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value",
                 upsert) ||
        !prepare("DELETE FROM orlevo_values WHERE key = ?1", erase) ||
        !prepare("SELECT key FROM orlevo_values WHERE substr(key, 1, length(?1)) = ?1 "
                 "ORDER BY key",
                 list)) {
        return describe(db.get(), "cannot prepare statements");
    }
    // The lease is taken only after every step above has succeeded.
    return std::shared_ptr<SqliteKeyValueStore>(
        new SqliteKeyValueStore(path, std::move(db), std::move(select), std::move(upsert),
                                std::move(erase), std::move(list), processLease(path)));
}

std::shared_ptr<KeyValueStore> SqliteKeyValueStore::openOrFallBack(
    const std::optional<std::filesystem::path>& path, std::string* problem) {
    // An explicit path wins over the default one.
    const auto chosen = path ? path : defaultPath();
    // A caller that asks for the reason reports it itself, once its logging is on.
    if (!chosen) {
        if (problem != nullptr) {
            *problem = "no home directory for the persisted store";
        } else {
            ORV_LOG_E("No home directory for the persisted store, keeping state in memory.");
        }
        return std::make_shared<InMemoryKeyValueStore>();
    }
    auto opened = open(*chosen);
    if (auto* reason = std::get_if<std::string>(&opened)) {
        if (problem != nullptr) {
            *problem = "cannot open the persisted store " + chosen->string() + ": " + *reason;
        } else {
            ORV_LOG_E("Cannot open the persisted store {}: {}. Keeping state in memory.",
                      chosen->string(), *reason);
        }
        return std::make_shared<InMemoryKeyValueStore>();
    }
    return std::get<std::shared_ptr<SqliteKeyValueStore>>(std::move(opened));
}

SqliteKeyValueStore::SqliteKeyValueStore(std::filesystem::path path, Database db, Statement select,
                                         Statement upsert, Statement erase, Statement list,
                                         std::string leaseId)
    : path_(std::move(path)),
      db_(std::move(db)),
      select_(std::move(select)),
      upsert_(std::move(upsert)),
      erase_(std::move(erase)),
      list_(std::move(list)),
      leaseId_(std::move(leaseId)) {}

SqliteKeyValueStore::~SqliteKeyValueStore() = default;

// Every public method locks mutex_, because the prepared statements are shared and a reset, bind
// and step sequence must not interleave with another.
std::optional<StoredValue> SqliteKeyValueStore::value(std::string_view key) const {
    const std::lock_guard lock(mutex_);
    return readLocked(key);
}

// A failed write is only logged.
void SqliteKeyValueStore::setValue(std::string_view key, StoredValue value) {
    const std::lock_guard lock(mutex_);
    (void)writeLocked(key, value);
}

void SqliteKeyValueStore::remove(std::string_view key) {
    const std::lock_guard lock(mutex_);
    (void)removeLocked(key);
}

std::vector<std::string> SqliteKeyValueStore::keys(std::string_view prefix) const {
    const std::lock_guard lock(mutex_);
    sqlite3_stmt* statement = list_.get();
    sqlite3_reset(statement);
    sqlite3_bind_text(statement, 1, prefix.data(), static_cast<int>(prefix.size()),
                      SQLITE_TRANSIENT);
    std::vector<std::string> found;
    int status = SQLITE_ROW;
    // A step error ends the loop; the keys read so far are returned and the error is logged.
    while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, 0));
        found.emplace_back(text != nullptr ? std::string(text, size) : std::string());
    }
    if (status != SQLITE_DONE) {
        ORV_LOG_E("Cannot list the persisted store: {}", sqlite3_errmsg(db_.get()));
    }
    // Resetting releases the statement's read transaction; clearing drops the copied prefix.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return found;
}

bool SqliteKeyValueStore::compareAndSet(std::string_view key,
                                        const std::optional<StoredValue>& expected,
                                        const std::optional<StoredValue>& desired) {
    // An empty `expected` means the key must be absent, and an empty `desired` removes the key.
    // For example, expected nullopt and desired "a" inserts the key only if it is missing.
    const std::lock_guard lock(mutex_);
    // An immediate transaction takes the write lock first, so no other process writes
    // between the read and the write.
    if (!execLocked("BEGIN IMMEDIATE")) {
        return false;
    }
    const auto current = readLocked(key);
    // The variant comparison needs the same type and the same value, so the string "1" differs
    // from true.
    if (current != expected) {
        (void)execLocked("ROLLBACK");
        return false;
    }
    // Any failure rolls back, leaving the row as it was.
    const bool written = desired ? writeLocked(key, *desired) : removeLocked(key);
    if (!written || !execLocked("COMMIT")) {
        (void)execLocked("ROLLBACK");
        return false;
    }
    return true;
}

bool SqliteKeyValueStore::isLeaseHeld(std::string_view leaseId) const {
    // This process's own id is answered without touching the file system.
    if (leaseId == leaseId_) {
        return true;
    }
    if (!isLeaseName(leaseId)) {
        return false;  // no process ever held such a lease
    }
    const auto file = leaseDirectory(path_) / std::string(leaseId);
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // A missing file means no holder. Any other open error counts as held.
        return errno != ENOENT;
    }
    // The lock is free only when its owner is gone, since the kernel dropped the owner's lock at
    // exit; the leftover file is removed.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Its process is gone; the file is left over.
        ::unlink(file.c_str());
        ::close(fd);
        return false;
    }
    // Locked by its process (EWOULDBLOCK), or not checkable: either way not ours to take.
    ::close(fd);
    return true;
}

// The caller must hold mutex_. A missing row and a step error both give an empty result.
std::optional<StoredValue> SqliteKeyValueStore::readLocked(std::string_view key) const {
    sqlite3_stmt* statement = select_.get();
    sqlite3_reset(statement);
    sqlite3_bind_text(statement, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    const int status = sqlite3_step(statement);
    std::optional<StoredValue> result;
    if (status == SQLITE_ROW) {
        const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, 1));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, 1));
        switch (sqlite3_column_int(statement, 0)) {
            case kString:
                result = std::string(reinterpret_cast<const char*>(data), size);
                break;
            case kBool:
                // A bool is stored as an integer, so it is read as an int from the value column.
                result = sqlite3_column_int(statement, 1) != 0;
                break;
            case kBytes:
                result = std::vector<std::uint8_t>(data, data + size);
                break;
            default:
                // An unknown tag leaves the result empty, the same as a missing key.
                break;
        }
    } else if (status != SQLITE_DONE) {
        ORV_LOG_E("Cannot read {} from the persisted store: {}", key, sqlite3_errmsg(db_.get()));
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return result;
}

bool SqliteKeyValueStore::writeLocked(std::string_view key, const StoredValue& value) {
    sqlite3_stmt* statement = upsert_.get();
    sqlite3_reset(statement);
    sqlite3_bind_text(statement, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    if (const auto* text = std::get_if<std::string>(&value)) {
        sqlite3_bind_int(statement, 2, kString);
        // Zero-length blobs must not bind as NULL.
        sqlite3_bind_blob(statement, 3, text->empty() ? "" : text->data(),
                          static_cast<int>(text->size()), SQLITE_TRANSIENT);
    } else if (const auto* flag = std::get_if<bool>(&value)) {
        sqlite3_bind_int(statement, 2, kBool);
        sqlite3_bind_int(statement, 3, *flag ? 1 : 0);
    } else {
        const auto& bytes = std::get<std::vector<std::uint8_t>>(value);
        sqlite3_bind_int(statement, 2, kBytes);
        sqlite3_bind_blob(statement, 3, bytes.empty() ? static_cast<const void*>("") : bytes.data(),
                          static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    }
    // The upsert replaces both the type and the value when the key exists.
    const bool written = sqlite3_step(statement) == SQLITE_DONE;
    if (!written) {
        ORV_LOG_E("Cannot write {} to the persisted store: {}", key, sqlite3_errmsg(db_.get()));
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return written;
}

bool SqliteKeyValueStore::removeLocked(std::string_view key) {
    sqlite3_stmt* statement = erase_.get();
    sqlite3_reset(statement);
    sqlite3_bind_text(statement, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    // Deleting a key that is not there also ends with SQLITE_DONE, so the result is true.
    const bool removed = sqlite3_step(statement) == SQLITE_DONE;
    if (!removed) {
        ORV_LOG_E("Cannot remove {} from the persisted store: {}", key, sqlite3_errmsg(db_.get()));
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return removed;
}

// Runs BEGIN IMMEDIATE, COMMIT and ROLLBACK for compareAndSet, logging the statement's text when
// it fails.
bool SqliteKeyValueStore::execLocked(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message) != SQLITE_OK) {
        ORV_LOG_E("Persisted store: {} failed: {}", sql,
                  message != nullptr ? message : sqlite3_errmsg(db_.get()));
        sqlite3_free(message);
        return false;
    }
    return true;
}

}  // namespace orlevo::detail
