#include "Platform/Sqlite/SqliteKeyValueStore.h"

#include "Platform/InMemoryKeyValueStore.h"
#include "Util/ORVLog.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace orlevo::detail {
namespace {

enum ValueType : int { kString = 0, kBool = 1, kBytes = 2 };

std::string describe(sqlite3* db, const char* what) {
    return std::string(what) + ": " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory");
}

// Creates each missing directory of `directory` owner-only, as the state directory and
// its parents ($XDG_STATE_HOME, ~/.local) should be: mkdir's 0700 can only lose bits to
// the umask, never gain them. Directories that exist are left as they are.
std::optional<std::string> createPrivateDirectories(const std::filesystem::path& directory) {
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

}  // namespace

void SqliteKeyValueStore::Closer::operator()(sqlite3* db) const noexcept {
    sqlite3_close_v2(db);
}
void SqliteKeyValueStore::Closer::operator()(sqlite3_stmt* statement) const noexcept {
    sqlite3_finalize(statement);
}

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
    if (!directory.empty() && !std::filesystem::exists(directory, error)) {
        if (auto problem = createPrivateDirectories(directory)) {
            return *problem;
        }
        std::filesystem::permissions(directory, std::filesystem::perms::owner_all, error);
    }

    // Created (or tightened) by us, so the mode does not depend on the umask. The WAL
    // and shared-memory files take the database file's mode.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return "cannot open " + path.string() + ": " + std::generic_category().message(errno);
    }
    const bool tightened = fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    ::close(fd);
    if (!tightened) {
        return "cannot set the mode of " + path.string();
    }

    sqlite3* raw = nullptr;
    const int opened =
        sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    Database db(raw);
    if (opened != SQLITE_OK) {
        return describe(raw, "cannot open the database");
    }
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
    const int created = sqlite3_exec(db.get(),
                                     "PRAGMA synchronous=FULL;"
                                     "CREATE TABLE IF NOT EXISTS orlevo_values("
                                     "key TEXT PRIMARY KEY NOT NULL,"
                                     "type INTEGER NOT NULL,"
                                     "value BLOB)",
                                     nullptr, nullptr, &message);
    if (created != SQLITE_OK) {
        std::string reason = message != nullptr ? message : "cannot create the table";
        sqlite3_free(message);
        return reason;
    }

    Statement select;
    Statement upsert;
    Statement erase;
    if (!prepare("SELECT type, value FROM orlevo_values WHERE key = ?1", select) ||
        !prepare("INSERT INTO orlevo_values(key, type, value) VALUES(?1, ?2, ?3) "
                 "ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value",
                 upsert) ||
        !prepare("DELETE FROM orlevo_values WHERE key = ?1", erase)) {
        return describe(db.get(), "cannot prepare statements");
    }
    return std::shared_ptr<SqliteKeyValueStore>(new SqliteKeyValueStore(
        path, std::move(db), std::move(select), std::move(upsert), std::move(erase)));
}

std::shared_ptr<KeyValueStore> SqliteKeyValueStore::openOrFallBack(
    const std::optional<std::filesystem::path>& path, std::string* problem) {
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
                                         Statement upsert, Statement erase)
    : path_(std::move(path)),
      db_(std::move(db)),
      select_(std::move(select)),
      upsert_(std::move(upsert)),
      erase_(std::move(erase)) {}

SqliteKeyValueStore::~SqliteKeyValueStore() = default;

std::optional<StoredValue> SqliteKeyValueStore::value(std::string_view key) const {
    const std::lock_guard lock(mutex_);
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
                result = sqlite3_column_int(statement, 1) != 0;
                break;
            case kBytes:
                result = std::vector<std::uint8_t>(data, data + size);
                break;
            default:
                break;
        }
    } else if (status != SQLITE_DONE) {
        ORV_LOG_E("Cannot read {} from the persisted store: {}", key, sqlite3_errmsg(db_.get()));
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return result;
}

void SqliteKeyValueStore::setValue(std::string_view key, StoredValue value) {
    const std::lock_guard lock(mutex_);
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
    if (sqlite3_step(statement) != SQLITE_DONE) {
        ORV_LOG_E("Cannot write {} to the persisted store: {}", key, sqlite3_errmsg(db_.get()));
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
}

void SqliteKeyValueStore::remove(std::string_view key) {
    const std::lock_guard lock(mutex_);
    sqlite3_stmt* statement = erase_.get();
    sqlite3_reset(statement);
    sqlite3_bind_text(statement, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(statement) != SQLITE_DONE) {
        ORV_LOG_E("Cannot remove {} from the persisted store: {}", key, sqlite3_errmsg(db_.get()));
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
}

}  // namespace orlevo::detail
