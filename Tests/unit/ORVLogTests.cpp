/*
 * Checks the logging facade: the level calls d, e, w, i, v and s, the ORV_LOG_* macros, a host
 * handler set with setHandler, enable and disable, and the helper that reduces a compiler
 * signature to a bare function name. Each test installs a LogCapture, which collects written
 * lines, message parts and error messages. A written line is a 23-character local stamp followed
 * by " X/ORVLog: [base:function:line] -> message", so most checks cut the stamp off with
 * kStampLength and compare the rest exactly.
 */
#include "Util/ORVLog.h"
#include "Util/ORVUtil.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

namespace {

using orlevo::testing::LogCapture;
using ::testing::ElementsAre;
using ::testing::SizeIs;

// Every test strips this many leading characters before comparing, so a change to the stamp format
// must change this value too.
constexpr std::size_t kStampLength = 23;  // "yyyy-MM-dd HH:mm:ss.SSS"

// Logs in UTC so that the stamp can be compared with the clock read around the call.
class ORVLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Kept in an optional so TearDown can tell an unset TZ, which it unsets again, from one
        // set to some value, which it restores.
        if (const char* old = std::getenv("TZ")) {
            previousZone_ = old;
        }
        // tzset must follow each setenv, or the local-time conversion can keep using the zone it
        // read earlier.
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    void TearDown() override {
        if (previousZone_) {
            setenv("TZ", previousZone_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

    // Checks only the shape: each 'd' in the pattern needs a digit and every other position needs
    // that exact character, so "2021-03-04 05:06:07.890" passes while a 22-character text or one
    // with 'T' in place of the space fails.
    static bool isStamp(std::string_view text) {
        constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd.ddd";
        if (text.size() != kShape.size()) {
            return false;
        }
        for (std::size_t i = 0; i < kShape.size(); ++i) {
            const bool digit = text[i] >= '0' && text[i] <= '9';
            if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) {
                return false;
            }
        }
        return true;
    }

private:
    std::optional<std::string> previousZone_;
};

TEST_F(ORVLogTest, WritesTheDocumentedLineCharacterByCharacter) {
    LogCapture capture;
    const std::string before =
        orlevo::detail::toDateStringWithMilliseconds(std::chrono::system_clock::now());
    ORVLog::d("Tracking succeeded for: https://t.example/a?b=1",
              "/Users/dev/Sources/ORVQuartileEventManager.swift", 128, 17,
              "postTrackingData(url:)");
    const std::string after =
        orlevo::detail::toDateStringWithMilliseconds(std::chrono::system_clock::now());

    ASSERT_THAT(capture.lines(), SizeIs(1));
    const std::string line = capture.lines().front();
    const std::string stamp = line.substr(0, kStampLength);
    EXPECT_TRUE(isStamp(stamp)) << line;
    // Plain string comparison works because the zero-padded, fixed-width stamps sort as text in
    // the same order as the times they show.
    EXPECT_LE(before, stamp);
    EXPECT_GE(after, stamp);
    // The path is cut to its base name without extension, the function to what comes before its
    // parenthesis, and the column 17 is not printed.
    EXPECT_EQ(line.substr(kStampLength),
              " D/ORVLog: [ORVQuartileEventManager:postTrackingData:128] -> Tracking succeeded "
              "for: https://t.example/a?b=***")
        << "query values of URLs never reach a line";
}

struct SiteCase {
    const char* filename;
    const char* funcName;
    const char* expectedSite;
};

TEST_F(ORVLogTest, PrintsTheFileBaseNameAndTheFunctionNameBeforeItsParenthesis) {
    // Traced from these rows: the base name ends at its first dot, so "ORVClient.generated.swift"
    // gives "ORVClient"; a dot in a directory does not count; a trailing slash or a leading dot
    // gives an empty file part; the function part ends at the first '(', so "(leading)" gives
    // nothing and "name(x) (y)" gives "name".
    const SiteCase cases[] = {
        {"/a/b/ORVClient.swift", "getResponse(response:responseTime:ignoreNilData:completion:)",
         "[ORVClient:getResponse:7]"},
        {"ORVClient.generated.swift", "run", "[ORVClient:run:7]"},
        {"relative/dir.d/NoExtension", "f()", "[NoExtension:f:7]"},
        {"", "", "[::7]"},
        {"/trailing/slash/", "(leading)", "[::7]"},
        {".hidden", "name(x) (y)", "[:name:7]"},
    };
    LogCapture capture;
    for (const auto& c : cases) {
        ORVLog::d("m", c.filename, 7, 0, c.funcName);
    }
    const auto lines = capture.lines();
    ASSERT_THAT(lines, SizeIs(std::size(cases)));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].substr(kStampLength),
                  std::string(" D/ORVLog: ") + cases[i].expectedSite + " -> m")
            << cases[i].filename;
    }
}

TEST_F(ORVLogTest, EachLevelHasItsTag) {
    LogCapture capture;
    ORVLog::d("debug", "F.cpp", 1, 0, "f");
    ORVLog::e("error", "F.cpp", 2, 0, "f");
    ORVLog::w("warning", "F.cpp", 3, 0, "f");
    ORVLog::i("info", "F.cpp", 4, 0, "f");
    ORVLog::v("verbose", "F.cpp", 5, 0, "f");
    ORVLog::s("sixth", "F.cpp", 6, 0, "f");
    std::vector<std::string> tails;
    for (const auto& line : capture.lines()) {
        tails.push_back(line.substr(kStampLength));
    }
    EXPECT_THAT(tails, ElementsAre(" D/ORVLog: [F:f:1] -> debug", " E/ORVLog: [F:f:2] -> error",
                                   " W/ORVLog: [F:f:3] -> warning", " I/ORVLog: [F:f:4] -> info",
                                   " V/ORVLog: [F:f:5] -> verbose", " S/ORVLog: [F:f:6] -> sixth"));
    // Only the e-level call lands in the error list, and it is kept as the bare message without
    // stamp or site.
    EXPECT_THAT(capture.takeErrors(), ElementsAre("error"));
}

// Helpers with known names for the macro tests; each returns the line it logged on.
int logDebugFromHelper(int value) {
    // Must stay directly above the macro: the expected line is computed from here, so inserting a
    // line between them breaks the match.
    const int line = __LINE__ + 1;
    ORV_LOG_D("value is {} and {}", value, "text");
    return line;
}

std::function<int()> makeLoggingCallback() {
    // The record names the enclosing function makeLoggingCallback, not the lambda, as the
    // expectation below requires.
    return [] {
        const int line = __LINE__ + 1;
        ORV_LOG_W("from a lambda");
        return line;
    };
}

// The expected name carries no template arguments, so the instantiation for std::string still
// prints as logErrorFromTemplate.
template <typename T>
int logErrorFromTemplate(T value) {
    const int line = __LINE__ + 1;
    ORV_LOG_E("template {}", value);
    return line;
}

TEST_F(ORVLogTest, MacrosCaptureFileFunctionAndLine) {
    LogCapture capture;
    const int debugLine = logDebugFromHelper(42);
    const int lambdaLine = makeLoggingCallback()();
    const int templateLine = logErrorFromTemplate(std::string("x"));
    std::vector<std::string> tails;
    for (const auto& line : capture.lines()) {
        tails.push_back(line.substr(kStampLength));
    }
    EXPECT_THAT(tails,
                ElementsAre(fmt::format(" D/ORVLog: [ORVLogTests:logDebugFromHelper:{}] -> value "
                                        "is 42 and text",
                                        debugLine),
                            fmt::format(" W/ORVLog: [ORVLogTests:makeLoggingCallback:{}] -> from "
                                        "a lambda",
                                        lambdaLine),
                            fmt::format(" E/ORVLog: [ORVLogTests:logErrorFromTemplate:{}] -> "
                                        "template x",
                                        templateLine)));
    EXPECT_THAT(capture.takeErrors(), ElementsAre("template x"));
}

TEST_F(ORVLogTest, AHostHandlerGetsEachLineInPiecesInsteadOfTheOutput) {
    LogCapture capture;  // switches logging on and stands for standard output
    struct Seen {
        ORVLogLevel level;
        char tag;
        std::string file;
        std::string function;
        int line;
        std::string message;
    };
    std::vector<Seen> seen;
    // While a handler is set, lines go to it as separate fields instead of the output; the file
    // field is already the base name and the function the bare name.
    ORVLog::setHandler([&seen](const ORVLogRecord& record) {
        seen.push_back({record.level, record.tag, std::string(record.file),
                        std::string(record.function), record.line, std::string(record.message)});
    });
    const int debugLine = logDebugFromHelper(7);
    // Both the user-and-password part and the query value are replaced by *** before the handler
    // sees the message.
    ORV_LOG_W("fetching https://u:p@cdn.example/a.m3u8?token=secret");
    // Disabling also silences the handler, so the error below reaches neither the handler nor the
    // output.
    ORVLog::disable();
    ORV_LOG_E("not while off");
    ORVLog::enable();
    // An empty function removes the handler and sends later lines back to the output.
    ORVLog::setHandler({});
    ORV_LOG_D("back to the output");

    ASSERT_EQ(seen.size(), 2U);
    EXPECT_EQ(seen[0].level, ORVLogLevel::debug);
    EXPECT_EQ(seen[0].tag, 'D');
    EXPECT_EQ(seen[0].file, "ORVLogTests");
    EXPECT_EQ(seen[0].function, "logDebugFromHelper");
    EXPECT_EQ(seen[0].line, debugLine);
    EXPECT_EQ(seen[0].message, "value is 7 and text");
    EXPECT_EQ(seen[1].level, ORVLogLevel::warning);
    EXPECT_EQ(seen[1].message, "fetching https://***@cdn.example/a.m3u8?token=***");
    EXPECT_THAT(capture.messages(), ElementsAre("back to the output"));
}

TEST_F(ORVLogTest, NothingIsWrittenOrEvaluatedWhileOff) {
    LogCapture capture;
    ORVLog::disable();
    EXPECT_FALSE(ORVLog::isEnabled());
    int evaluations = 0;
    const auto costly = [&] {
        ++evaluations;
        return std::string("built");
    };
    ORVLog::d("d", "F.cpp", 1, 0, "f");
    ORVLog::e("e", "F.cpp", 1, 0, "f");
    ORVLog::w("w", "F.cpp", 1, 0, "f");
    // The macros do not evaluate their arguments while logging is off, so costly() never runs and
    // the counter stays at zero; the direct calls write nothing either.
    ORV_LOG_D("{}", costly());
    ORV_LOG_E("{}", costly());
    ORV_LOG_W("{}", costly());
    EXPECT_EQ(evaluations, 0);
    EXPECT_THAT(capture.lines(), SizeIs(0));

    ORVLog::enable();
    ORV_LOG_D("{}", costly());
    // Once enabled again, the arguments are evaluated exactly once for the one line written.
    EXPECT_EQ(evaluations, 1);
    EXPECT_THAT(capture.messages(), ElementsAre("built"));
}

TEST(BareFunctionNameTest, ReducesCompilerSignaturesToTheName) {
    using orlevo::detail::bareFunctionName;
    // The rows show the rules: return type, namespace and class qualifiers, template arguments,
    // the parameter list, a lambda suffix and a "[with ...]" clause are dropped, while text with
    // no parenthesis, such as "name", the empty text and "<<<", comes back as given.
    const std::pair<const char*, const char*> cases[] = {
        {"void ns::Class::name(int) const", "name"},
        {"int main()", "main"},
        {"name", "name"},
        {"{anonymous}::helper()", "helper"},
        {"std::function<void(int)> ns::make(std::string_view)", "make"},
        {"ns::Class::method()::<lambda(int)>", "method"},
        {"void ns::Box<std::map<int, int> >::put(int)", "put"},
        {"T ns::Box<int>::run(U) [with U = std::vector<int>; T = int]", "run"},
        {"int ns::get<std::pair<int, int> >(int)", "get"},
        {"", ""},
        {"<<<", "<<<"},
    };
    for (const auto& [signature, expected] : cases) {
        EXPECT_EQ(bareFunctionName(signature), expected) << signature;
    }
}

}  // namespace
