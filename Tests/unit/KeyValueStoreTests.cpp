/*
 * Runs the same behaviour tests on an in-memory store and a SQLite store, built by the StoreKind
 * factories in a fresh temporary folder for each test. It then checks behaviour only the SQLite
 * store has. A lease is shared by handles in one process and kept in an owner-only file. State
 * survives closing and reopening. Database and WAL files are owner-only, two handles see each
 * other's writes, and an unusable file falls back to memory with one logged error, leaving the
 * file untouched. The default path follows XDG_STATE_HOME.
 */
#include "Platform/InMemoryKeyValueStore.h"
#include "Platform/Sqlite/SqliteKeyValueStore.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using orlevo::detail::InMemoryKeyValueStore;
using orlevo::detail::KeyValueStore;
using orlevo::detail::SqliteKeyValueStore;
using orlevo::testing::LogCapture;
using ::testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;

// A unique folder under gtest's temp folder that is removed with everything in it when the object
// goes out of scope.
class TempDirectory {
public:
    TempDirectory() {
        std::string pattern = (fs::path(::testing::TempDir()) / "orlevo-store-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place, so it needs the writable buffer of pattern rather
        // than a temporary.
        path_ = mkdtemp(pattern.data());
    }
    ~TempDirectory() {
        // Removal errors are ignored so that a destructor never throws.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    [[nodiscard]] const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Turns a failed open into a non-fatal failure carrying the reason and a null pointer, so callers
// stop with ASSERT_TRUE on the result.
std::shared_ptr<SqliteKeyValueStore> openStore(const fs::path& path) {
    auto opened = SqliteKeyValueStore::open(path);
    if (auto* reason = std::get_if<std::string>(&opened)) {
        ADD_FAILURE() << *reason;
        return nullptr;
    }
    return std::get<std::shared_ptr<SqliteKeyValueStore>>(opened);
}

unsigned modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Keeps only the permission bits, for example 0100600 becomes 0600. A failed stat is reported
    // and leaves the zero-filled mode.
    return info.st_mode & 0777U;
}

struct StoreKind {
    const char* name;
    // Receives the test's temp folder; the in-memory factory ignores it.
    std::function<std::shared_ptr<KeyValueStore>(const fs::path& directory)> make;
};

class KeyValueStoreTest : public ::testing::TestWithParam<StoreKind> {
protected:
    // gtest builds a new fixture for each test, so every test gets its own empty folder.
    TempDirectory directory_;
};

TEST_P(KeyValueStoreTest, KeepsTypedValues) {
    auto store = GetParam().make(directory_.path());
    ASSERT_TRUE(store);
    // Includes a NUL and 0xff, so a store that handled bytes as text would not give them back
    // unchanged.
    const Bytes json = {'{', '"', 'a', '"', ':', '1', '}', 0, 0xff};

    store->setString("authToken", "token-1");
    store->setString("empty", "");
    store->setString("nul", std::string("a\0b", 3));
    store->setBool("isRegistered", true);
    store->setBool("off", false);
    store->setBytes("OrlevoPendingBeaconData", json);
    store->setBytes("noBytes", {});

    EXPECT_EQ(store->string("authToken"), "token-1");
    EXPECT_EQ(store->string("empty"), "");
    EXPECT_EQ(store->string("nul"), std::string("a\0b", 3));
    EXPECT_EQ(store->boolean("isRegistered"), true);
    EXPECT_EQ(store->boolean("off"), false);
    EXPECT_EQ(store->bytes("OrlevoPendingBeaconData"), json);
    EXPECT_EQ(store->bytes("noBytes"), Bytes{});

    // A read of another type, or of a missing key, gives no value.
    EXPECT_EQ(store->bytes("authToken"), std::nullopt);
    EXPECT_EQ(store->string("isRegistered"), std::nullopt);
    EXPECT_EQ(store->boolean("OrlevoPendingBeaconData"), std::nullopt);
    EXPECT_EQ(store->string("missing"), std::nullopt);

    // A write replaces the value and its type; remove forgets it.
    store->setBool("authToken", false);
    EXPECT_EQ(store->boolean("authToken"), false);
    EXPECT_EQ(store->string("authToken"), std::nullopt);
    store->remove("isRegistered");
    store->remove("never-there");
    EXPECT_EQ(store->boolean("isRegistered"), std::nullopt);
}

TEST_P(KeyValueStoreTest, ListsKeysByPrefixAndSetsOnlyWhatItExpects) {
    auto store = GetParam().make(directory_.path());
    ASSERT_TRUE(store);
    store->setString("record/b", "2");
    store->setString("record/a", "1");
    store->setString("recordless", "x");
    store->setString("other", "y");
    // Keys come back sorted even though they were written b before a. "recordless" is left out
    // because the prefix includes the slash.
    EXPECT_THAT(store->keys("record/"), ::testing::ElementsAre("record/a", "record/b"));
    // If % were treated as a wildcard, all four keys would match.
    EXPECT_THAT(store->keys("%"), ::testing::IsEmpty());  // no pattern characters
    EXPECT_EQ(store->keys("").size(), 4U);

    using orlevo::detail::StoredValue;
    // Rows run in order on one key, each starting from the state the previous row left. Absent
    // expected means the key must not exist, and absent desired removes it. Trace: "1" is written,
    // then "absent", "0" and true all fail because the stored value is string "1". Matching "1"
    // swaps in bytes {1,2}, matching those removes the key, and a second removal fails because
    // nothing is left.
    const struct {
        const char* name;
        std::optional<StoredValue> expected;
        std::optional<StoredValue> desired;
        bool done;
        std::optional<StoredValue> after;
    } cases[] = {
        {"absent, expected absent", std::nullopt, StoredValue{std::string("1")}, true,
         StoredValue{std::string("1")}},
        {"present, expected absent", std::nullopt, StoredValue{std::string("2")}, false,
         StoredValue{std::string("1")}},
        {"another value", StoredValue{std::string("0")}, StoredValue{std::string("2")}, false,
         StoredValue{std::string("1")}},
        {"another type", StoredValue{true}, StoredValue{std::string("2")}, false,
         StoredValue{std::string("1")}},
        {"the value", StoredValue{std::string("1")}, StoredValue{Bytes{1, 2}}, true,
         StoredValue{Bytes{1, 2}}},
        {"removed", StoredValue{Bytes{1, 2}}, std::nullopt, true, std::nullopt},
        {"removed again", StoredValue{Bytes{1, 2}}, std::nullopt, false, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(store->compareAndSet("cas", c.expected, c.desired), c.done) << c.name;
        EXPECT_EQ(store->value("cas"), c.after) << c.name;
    }
    // A store always sees its own lease as held.
    EXPECT_TRUE(store->isLeaseHeld(store->leaseId()));
}

TEST(SqliteKeyValueStoreLeaseTest, HandlesOfOneProcessShareALeaseThatOthersSeeHeld) {
    TempDirectory directory;
    const auto file = directory.path() / "store.sqlite3";
    auto first = openStore(file);
    auto second = openStore(file);
    ASSERT_TRUE(first && second);
    // Handles of one process share one lease id.
    EXPECT_EQ(first->leaseId(), second->leaseId());
    EXPECT_TRUE(second->isLeaseHeld(first->leaseId()));
    // The lease is a file named after the id inside the folder "<database>.leases".
    const auto leaseFile = fs::path(file.string() + ".leases") / first->leaseId();
    EXPECT_TRUE(fs::exists(leaseFile));
    EXPECT_EQ(modeOf(leaseFile), 0600U);
    // Names no process could have held are not held; nothing outside the folder is read.
    for (const char* name : {"", "../store.sqlite3", "ABCDEF0123456789ABCDEF0123456789",
                             "0123456789abcdef0123456789abcde"}) {
        EXPECT_FALSE(first->isLeaseHeld(name)) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stores, KeyValueStoreTest,
    ::testing::Values(StoreKind{"InMemory",
                                [](const fs::path&) {
                                    return std::make_shared<InMemoryKeyValueStore>();
                                }},
                      StoreKind{"Sqlite",
                                [](const fs::path& directory) -> std::shared_ptr<KeyValueStore> {
                                    return openStore(directory / "store.sqlite3");
                                }}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The inner scope releases the first handle before the reopen. Removing then writing false checks
// that false is kept as a value, not as an absent key.
TEST(SqliteKeyValueStoreTest, StateSurvivesARestart) {
    TempDirectory directory;
    const auto path = directory.path() / "state" / "orlevo" / "orlevo.sqlite3";
    {
        auto store = openStore(path);
        ASSERT_TRUE(store);
        store->setString("authToken", "token-1");
        store->setBool("isRegistered", true);
        store->setBytes("OrlevoPendingBeaconData", Bytes{1, 2, 3});
        store->remove("isRegistered");
        store->setBool("isRegistered", false);
    }
    auto reopened = openStore(path);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->string("authToken"), "token-1");
    EXPECT_EQ(reopened->boolean("isRegistered"), false);
    EXPECT_EQ(reopened->bytes("OrlevoPendingBeaconData"), (Bytes{1, 2, 3}));
}

TEST(SqliteKeyValueStoreTest, FilesAreOwnerOnly) {
    TempDirectory directory;
    const auto created = directory.path() / "new" / "orlevo.sqlite3";
    const auto loose = directory.path() / "loose.sqlite3";
    std::ofstream(loose).close();
    // The loose file starts as 0644, so the test shows that opening tightens an existing file as
    // well as a new one.
    ASSERT_EQ(::chmod(loose.c_str(), 0644), 0);

    for (const auto& path : {created, loose}) {
        auto store = openStore(path);
        ASSERT_TRUE(store);
        store->setString("authToken", "secret");
        EXPECT_EQ(modeOf(path), 0600U) << path;
        // SQLite names the write-ahead log after the database with "-wal" appended; it only exists
        // in WAL mode.
        const fs::path wal = path.string() + "-wal";
        ASSERT_TRUE(fs::exists(wal)) << "the store must run in WAL mode";
        EXPECT_EQ(modeOf(wal), 0600U) << wal;
    }
    // Folders created on the way to the database are made owner-only.
    EXPECT_EQ(modeOf(created.parent_path()), 0700U);
}

TEST(SqliteKeyValueStoreTest, TwoStoresShareOneFile) {
    TempDirectory directory;
    const auto path = directory.path() / "shared.sqlite3";
    auto first = openStore(path);
    auto second = openStore(path);
    ASSERT_TRUE(first && second);

    first->setString("authToken", "token-1");
    EXPECT_EQ(second->string("authToken"), "token-1");
    second->setBool("isRegistered", true);
    EXPECT_EQ(first->boolean("isRegistered"), true);
    first->remove("authToken");
    EXPECT_EQ(second->string("authToken"), std::nullopt);
}

TEST(SqliteKeyValueStoreTest, UnusableFileFallsBackToMemoryAndKeepsTheFile) {
    TempDirectory directory;
    // 4096 bytes of 'x' are not a SQLite database, and a path beneath this regular file cannot be
    // created as a folder.
    const auto garbage = directory.path() / "garbage.sqlite3";
    const std::string content(4096, 'x');
    std::ofstream(garbage) << content;
    const auto underAFile = garbage / "orlevo.sqlite3";

    for (const auto& path : {garbage, underAFile}) {
        // Open alone reports failure as a reason string; openOrFallBack turns the same failure
        // into a working in-memory store.
        EXPECT_TRUE(std::holds_alternative<std::string>(SqliteKeyValueStore::open(path)));
        LogCapture logs;
        auto store = SqliteKeyValueStore::openOrFallBack(path);
        ASSERT_TRUE(store);
        EXPECT_EQ(dynamic_cast<InMemoryKeyValueStore*>(store.get()) != nullptr, true);
        store->setBool("isRegistered", true);
        EXPECT_EQ(store->boolean("isRegistered"), true);
        const auto errors = logs.takeErrors();
        // Exactly one error is logged for each fallback.
        ASSERT_EQ(errors.size(), 1U);
        EXPECT_THAT(errors[0], HasSubstr("Keeping state in memory."));
    }
    std::ifstream in(garbage);
    // The unusable file must come out byte for byte as it went in.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
}

TEST(SqliteKeyValueStoreTest, DefaultPathFollowsXdgStateHome) {
    // The variable is process-wide, so its previous value is saved here and restored at the end.
    const char* saved = std::getenv("XDG_STATE_HOME");
    const std::optional<std::string> previous =
        saved ? std::optional<std::string>(saved) : std::nullopt;

    ::setenv("XDG_STATE_HOME", "/var/lib/someone/state", 1);
    EXPECT_EQ(SqliteKeyValueStore::defaultPath(),
              fs::path("/var/lib/someone/state/orlevo/orlevo.sqlite3"));
    ::setenv("XDG_STATE_HOME", "relative/state", 1);  // not absolute: ignored
    const auto fallback = SqliteKeyValueStore::defaultPath();
    ASSERT_TRUE(fallback);
    // Only the tail is checked, because the home folder in front of it differs between machines.
    EXPECT_THAT(fallback->string(), HasSubstr("/.local/state/orlevo/orlevo.sqlite3"));

    if (previous) {
        ::setenv("XDG_STATE_HOME", previous->c_str(), 1);
    } else {
        ::unsetenv("XDG_STATE_HOME");
    }
}

}  // namespace
