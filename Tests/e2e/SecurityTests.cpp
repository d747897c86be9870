// Security checks on orlevo-play as a user runs it, against the simulator: secrets stay
// off its output while logging is off, the persisted store is owner-only whatever the
// umask, and hostile values can neither add a header or split a request nor add or
// change a query item (checked on the wire, in the simulator's journal).
#include "OrlevoPlayRun.h"
#include "Subprocess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <orlevo_play_programs.h>
#include <sys/stat.h>

namespace orlevo::e2e {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;
using zanthsim::JournalEntry;

// Reads the whole file as text; a file that cannot be opened gives an empty string, so a missing
// stderr file just adds nothing to a failure message.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), {}};
}

// Keeps the permission, setuid, setgid and sticky bits but drops the file type bits, so a
// directory compares directly with 0700; a failed stat is only a non-fatal expectation and then
// yields 0.
unsigned modeOf(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777U;
}

/// The raw items of a query text, in order, still encoded ("a=b&c" -> {"a=b", "c"}).
std::vector<std::string> rawItems(const std::string& query) {
    // The `<=` keeps a trailing empty item: "a&" gives {"a", ""}, since after "a" begin is 2,
    // equal to the size, and find returns npos, clamped to 2. An empty query gives no items at
    // all. For "a=b&c": '&' at 3 gives "a=b" and begin 4, then npos clamps to 5, giving "c" and
    // begin 6, which ends the loop.
    std::vector<std::string> items;
    std::size_t begin = 0;
    while (begin <= query.size() && !query.empty()) {
        const auto end = std::min(query.find('&', begin), query.size());
        items.push_back(query.substr(begin, end - begin));
        begin = end + 1;
    }
    return items;
}

// The journal entries recorded since `start`; a start past the end is clamped, giving an empty
// list rather than an iterator beyond the end.
std::vector<JournalEntry> requestsFrom(const std::vector<JournalEntry>& journal,
                                       std::size_t start) {
    return {journal.begin() + static_cast<std::ptrdiff_t>(std::min(start, journal.size())),
            journal.end()};
}

class Security : public SimulatedBackendTest {};

// Each secret is a distinct marker string, so a plain substring search finds it wherever it leaks.
// The run is repeated for JSON output and for the status line, and each is checked on both
// standard output and standard error.
TEST_F(Security, SecretsStayOffTheOutputWithLoggingOff) {
    const std::string token = "SECRETtokenQ7x9";
    const std::string appToken = "SECRETappK2m4";
    const std::string account = "SECRETaccountP5n8";
    const std::string cdnSignature = "SECRETcdnW3r6";
    const std::string subscriber = "SECRETsubscriberZ1v0";
    const std::string email = "SECRETmailH8j2";
    // Every channel gets the personal values, so whichever channel is played sends them, and the
    // manifest request checked below carries the subscriber.
    sim_.updateConfig([&](zanthsim::Config& config) {
        for (auto& channel : config.channels) {
            channel.personalInfo = {{"subscriber", subscriber}, {"email", email}};
        }
    });
    const std::vector<std::string> secrets = {token,        appToken,   account,
                                              cdnSignature, subscriber, email};

    for (const bool json : {true, false}) {
        SCOPED_TRACE(json ? "--json" : "status line");
        // Journal size before this pass, so the requests checked below are only this run's and not
        // the previous pass's.
        const std::size_t start = sim_.journal().size();
        std::vector<std::string> arguments = {"--server",
                                              sim_.baseUrl(),
                                              "--token",
                                              token,
                                              "--owner",
                                              "demo-owner",
                                              "--account",
                                              account,
                                              "--media-id",
                                              "demo-live",
                                              "--live",
                                              "--app-token",
                                              appToken,
                                              "--cdn-token",
                                              "sig=" + cdnSignature,
                                              "--state-dir",
                                              stateDir().string(),
                                              "--duration",
                                              "4"};
        if (json) {
            arguments.emplace_back("--json");
        }
        // A separate name per pass keeps each pass's standard error file apart; it is read back as
        // dir_ / (name + ".err").
        const std::string name = json ? "secrets-json" : "secrets-status";
        auto child = play(arguments, name);
        ASSERT_TRUE(child);
        ASSERT_EQ(child->waitForExit(30s), 0);

        std::string printed;
        for (const auto& line : child->lines()) {
            printed += line + "\n";
        }
        // Without playback, the absence of the secrets from the output would prove nothing.
        ASSERT_THAT(printed, HasSubstr(json ? "onSourceLoaded" : "source loaded"))
            << "the run did not play";
        const auto errors = fileText(dir_.path() / (name + ".err"));
        for (const auto& secret : secrets) {
            EXPECT_THAT(printed, Not(HasSubstr(secret))) << "on standard output";
            EXPECT_THAT(errors, Not(HasSubstr(secret))) << "on standard error";
        }

        // The secrets were in use: they went to the backend and the CDN.
        const auto journal = requestsFrom(sim_.journal(), start);
        // The secrets must also show up on the wire; otherwise their absence from the output could
        // simply mean the player never received or used them.
        const auto roll = std::find_if(journal.begin(), journal.end(), [](const auto& entry) {
            return entry.path == zanthsim::kRollPath;
        });
        ASSERT_NE(roll, journal.end());
        EXPECT_EQ(roll->header("AuthorizationToken"), token);
        EXPECT_EQ(roll->header("ApplicationToken"), appToken);
        EXPECT_EQ(roll->queryItems()["accountId"], account);
        const auto manifest = std::find_if(journal.begin(), journal.end(), [](const auto& entry) {
            // rfind at position 0 is a starts-with test: this finds the first request under /cdn/.
            return entry.path.rfind("/cdn/", 0) == 0;
        });
        ASSERT_NE(manifest, journal.end());
        EXPECT_EQ(manifest->queryItems()["subscriber"], subscriber);
        EXPECT_EQ(manifest->queryItems()["sig"], cdnSignature);
    }
}

TEST_F(Security, StoreAndItsDirectoriesAreOwnerOnlyUnderAPermissiveUmask) {
    const auto fresh = dir_.path() / "fresh";
    const auto state = fresh / "nested" / "state";
    const auto probe = dir_.path() / "probe";
    // `sh -c` gets "sh" as $0 and the probe path as $1. It sets umask 000, creates the probe with
    // `:` and a redirection, drops $1 with shift, and execs the player. Because of exec the player
    // takes over the shell's pid, so the SIGINT sent below reaches it directly.
    std::vector<std::string> arguments = {"-c", R"(umask 000 && : > "$1" && shift && exec "$@")",
                                          "sh", probe.string(), ORLEVO_PLAY_PROGRAM};
    auto backend = backendArguments("demo-token");
    // The state directory argument is swapped for a path three levels deep that does not exist
    // yet, so the player must create every level itself.
    std::replace(backend.begin(), backend.end(), stateDir().string(), state.string());
    arguments.insert(arguments.end(), backend.begin(), backend.end());
    auto child = Subprocess::start("/bin/sh", arguments, dir_.path() / "umask.err");
    ASSERT_TRUE(child);
    // Waiting for onSourceLoaded means the store has been opened before its modes are checked.
    ASSERT_TRUE(readUntil(*child, "onSourceLoaded", 30s)) << fileText(dir_.path() / "umask.err");
    // Under umask 000 the redirection creates the probe as 0666. Any other mode means the umask
    // never applied, and the owner-only checks would prove nothing.
    ASSERT_EQ(modeOf(probe), 0666U) << "the umask was not 000";

    // While the player runs, the database has its WAL and shared-memory files beside it.
    for (const auto& directory : {fresh, fresh / "nested", state}) {
        EXPECT_EQ(modeOf(directory), 0700U) << directory;
    }
    // The empty suffix names the database file itself.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const auto file = state / (std::string("orlevo.sqlite3") + suffix);
        ASSERT_TRUE(std::filesystem::exists(file)) << file;
        EXPECT_EQ(modeOf(file), 0600U) << file;
    }
    child->signal(SIGINT);
    EXPECT_EQ(child->waitForExit(15s), 0);
}

// Each case puts CR, LF or CR LF into one value. The run must refuse with exit code 1, and no
// journalled request may carry the injected header or the smuggled second request.
TEST_F(Security, LineBreaksInHeaderValuesNeverReachTheWire) {
    struct Case {
        const char* what;
        std::string token;
        std::string appToken;
        std::string serverSuffix;
    };
    const std::string injected = "X-Injected: yes";
    const std::vector<Case> cases = {
        {"token with CR LF", "demo-token\r\n" + injected, "app", ""},
        {"token with LF", "demo-token\n" + injected, "app", ""},
        {"token with CR", "demo-token\r" + injected, "app", ""},
        {"token ending in a new line", "demo-token\r\n", "app", ""},
        {"application token with CR LF", "demo-token", "app\r\n" + injected, ""},
        {"application token splitting the request", "demo-token",
         "app\r\n\r\nGET /v1/client/split HTTP/1.1\r\nHost: x", ""},
        {"server URL with CR LF", "demo-token", "app", "/\r\n" + injected},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.what);
        const std::size_t start = sim_.journal().size();
        auto arguments = backendArguments(item.token);
        // Appends the suffix to the second argument, which is the server URL in the case named for
        // it; the suffix is empty in every other case.
        arguments[1] += item.serverSuffix;
        arguments.insert(arguments.end(), {"--app-token", item.appToken, "--duration", "3"});
        auto child = play(arguments, "headers");
        ASSERT_TRUE(child);
        EXPECT_EQ(child->waitForExit(30s), 1);
        const auto calls = jsonCalls(*child);
        // The error, then the run's statistics.
        ASSERT_GE(calls.size(), 2U);
        // The error must come second-to-last, followed only by the statistics call.
        EXPECT_EQ(calls[calls.size() - 2]["on"], "onError");
        EXPECT_EQ(calls.back()["on"], "onStats");

        // Checks every request of this case, not just the first, since any request could carry the
        // broken value.
        for (const auto& entry : requestsFrom(sim_.journal(), start)) {
            EXPECT_FALSE(entry.header("X-Injected")) << entry.path;
            EXPECT_NE(entry.path, "/v1/client/split");
            EXPECT_THAT(entry.path, Not(HasSubstr("Injected")));
            for (const auto& [name, value] : entry.headers) {
                EXPECT_THAT(value, Not(HasSubstr("Injected"))) << name;
            }
        }
    }
}

TEST_F(Security, QueryValuesCannotAddOrChangeQueryItems) {
    // Each value mixes '&', '=', '#', '%', '+', '/', '?', spaces, an invalid escape ("%zz") and
    // non-ASCII bytes. Each must travel as a single query value and come back decoded unchanged.
    const std::string mediaId = "live&mediaId=evil#frag %41+\xc3\xa9/?x";
    const std::string owner = "owner&ownerUid=evil";
    const std::string account = "acc=1&accountId=2#x %zz";
    const std::string subscriber = "sub&sessionId=evil#x %2F \xc3\xa9";
    const std::string region = "r=1&region=2";
    const std::string signature = "v&sig=w#x %25 \xc3\xa9+";
    // Adds a copy of the first channel under the hostile media id, so the backend serves it. The
    // fixed manifest path gives the exact CDN path matched below. The ASSERT inside the lambda
    // only returns from the lambda.
    sim_.updateConfig([&](zanthsim::Config& config) {
        auto hostile = config.channels.front();
        ASSERT_TRUE(hostile.live);
        hostile.mediaId = mediaId;
        hostile.manifestPath = "live/demo-live/master.m3u8";
        hostile.personalInfo = {{"subscriber", subscriber}, {"region", region}};
        config.channels.push_back(hostile);
    });
    auto child =
        play({"--server", sim_.baseUrl(), "--token", "demo-token", "--owner", owner, "--account",
              account, "--media-id", mediaId, "--live", "--cdn-token", "sig=" + signature, "--json",
              "--state-dir", stateDir().string(), "--duration", "4"},
             "query");
    ASSERT_TRUE(child);
    ASSERT_EQ(child->waitForExit(30s), 0)
        << testing::PrintToString(child->lines()) << fileText(dir_.path() / "query.err");

    const auto journal = sim_.journal();
    std::string session;
    int backendRequests = 0;
    for (const auto& entry : journal) {
        SCOPED_TRACE(entry.path + "?" + entry.query);
        const auto items = entry.queryItems();
        const auto raw = rawItems(entry.query);
        // queryItems() works as a map keyed by name, so a duplicated name collapses there. The raw
        // item count catches a second mediaId, and the decoded values catch a changed one.
        if (entry.path == zanthsim::kRollPath || entry.path == zanthsim::kBeaconsPath) {
            ++backendRequests;
            EXPECT_EQ(raw.size(), 4U);
            EXPECT_EQ(items.size(), 4U);
            EXPECT_EQ(items.at("ownerUid"), owner);
            EXPECT_EQ(items.at("mediaId"), mediaId);
            EXPECT_EQ(items.at("accountId"), account);
            // The session id is kept so the manifest request can be checked against it; the
            // subscriber value itself tries to add a sessionId item.
            session = items.at("sessionId");
        } else if (entry.path == zanthsim::kRegistrationsPath) {
            ++backendRequests;
            EXPECT_EQ(raw.size(), 2U);
            EXPECT_EQ(items.at("ownerUid"), owner);
            EXPECT_EQ(items.at("accountId"), account);
        } else if (entry.path == zanthsim::kQueryPath) {
            ++backendRequests;
            EXPECT_EQ(items.at("ownerUid"), owner);
            EXPECT_EQ(items.at("channelId"), mediaId);
            // This path has no fixed count, but equal raw and decoded counts rule out a duplicated
            // name.
            EXPECT_EQ(raw.size(), items.size());
        } else if (entry.path == "/cdn/primary/live/demo-live/master.m3u8") {
            ++backendRequests;
            EXPECT_EQ(raw.size(), 4U);
            EXPECT_EQ(items.size(), 4U);
            EXPECT_EQ(items.at("subscriber"), subscriber);
            EXPECT_EQ(items.at("region"), region);
            EXPECT_EQ(items.at("sig"), signature);
            EXPECT_EQ(items.at("sessionId"), session);
        }
    }
    // At least five matched requests, so the checks above actually ran on enough of the wire.
    EXPECT_GE(backendRequests, 5);
    EXPECT_FALSE(session.empty());
}

}  // namespace
}  // namespace orlevo::e2e
