/*
 * Defines the backend command-line flags shared by the tools and turns their values into a
 * BackendFlags record. The constructor registers each option on a CLI::App and keeps both the
 * option handle and the variable it fills. read must run after the app has parsed, because it uses
 * each handle's count() to tell a given option from an unset one. read checks that backend options
 * appear only with --server and takes the token from --token, --token-file or ORLEVO_TOKEN, in
 * that order. It throws UsageError at the first broken rule. parseInteger and parseDouble accept
 * only text that is wholly a number.
 */
#include "BackendFlags.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>

namespace orlevo::tools {
namespace {

/// The first line of `path`, without its line break: a token file written by `echo`
/// must not send a newline to the server.
std::optional<std::string> readTokenFile(const std::string& path) {
    std::ifstream file(path);
    if (!file) {
        return std::nullopt;
    }
    std::string token;
    // Only the first line is read. An empty file yields an empty token, not nullopt; nullopt means
    // only that the file could not be opened.
    std::getline(file, token);
    // Drops the carriage return left by a CRLF line end.
    if (!token.empty() && token.back() == '\r') {
        token.pop_back();
    }
    return token;
}

// Every usage rule goes through here, so read stops at the first rule that fails.
void require(bool condition, const std::string& message) {
    if (!condition) {
        throw UsageError{message};
    }
}

}  // namespace

// Returns nullopt for an unset variable, and an empty string for one that is set but empty.
std::optional<std::string> processEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// from_chars takes a leading minus but no plus sign or spaces, and next != end rejects trailing
// text. So 42 parses while 42x and +1 do not, and a value beyond long long fails as out of range.
std::optional<long long> parseInteger(const std::string& text) {
    long long value = 0;
    const auto* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || next != end || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// Also rejects inf and nan, which from_chars accepts, so only finite numbers pass. 1e999 fails as
// out of range.
std::optional<double> parseDouble(const std::string& text) {
    double value = 0;
    const auto* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || next != end || text.empty() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Each option's handle is kept next to its value so read can tell given options from unset ones.
// The two group names only decide where options are listed in help.
BackendFlagSet::BackendFlagSet(CLI::App& app, const std::string& sourceGroup,
                               const std::string& backendGroup) {
    server_ =
        app.add_option("--server", serverValue_, "backend base URL: resolve --media-id through it")
            ->option_text("URL")
            ->group(sourceGroup);
    live_ = app.add_flag("--live", liveValue_, "the source is a live stream")->group(sourceGroup);
    title_ = app.add_option("--title", titleValue_, "title of the source")
                 ->option_text("T")
                 ->group(sourceGroup);
    token_ = app.add_option("--token", tokenValue_,
                            "the backend's authorisation token (visible in ps: prefer "
                            "ORLEVO_TOKEN)")
                 ->option_text("T")
                 ->group(backendGroup);
    tokenFile_ = app.add_option("--token-file", tokenFileValue_,
                                "read the authorisation token from this file")
                     ->option_text("PATH")
                     ->group(backendGroup);
    // Giving both token options is reported by CLI::App while parsing, before read runs.
    tokenFile_->excludes(token_);
    owner_ = app.add_option("--owner", ownerValue_, "owner identifier")
                 ->option_text("O")
                 ->group(backendGroup);
    account_ = app.add_option("--account", accountValue_, "account identifier (default: none)")
                   ->option_text("A")
                   ->group(backendGroup);
    mediaId_ = app.add_option("--media-id", mediaIdValue_, "media identifier to roll")
                   ->option_text("M")
                   ->group(backendGroup);
    appToken_ =
        app.add_option("--app-token", appTokenValue_, "application token (or ORLEVO_APP_TOKEN)")
            ->option_text("X")
            ->group(backendGroup);
    // Each --cdn-token occurrence appends one raw NAME=VALUE item, and read splits them.
    cdnToken_ = app.add_option("--cdn-token", cdnTokenValues_,
                               "add a URL token to the manifest URL (repeatable)")
                    ->option_text("NAME=VALUE")
                    ->group(backendGroup);
    // Taken as text and range-checked in read, so a bad value gets this tool's own message.
    failover_ = app.add_option("--failover-percent", failoverValue_,
                               "how often, in percent (0 to 100), the second CDN is chosen "
                               "(default 0: never)")
                    ->option_text("N")
                    ->group(backendGroup);
}

void BackendFlagSet::read(BackendFlags& flags, const EnvironmentLookup& environment,
                          bool mediaIdOptional) const {
    const bool isServer = hasServer();
    flags.server = serverValue_;
    flags.live = liveValue_;
    // Token, token file, owner and account are allowed only together with a server.
    for (auto* option : {token_, tokenFile_, owner_, account_}) {
        require(option->count() == 0 || isServer, option->get_name() + " needs --server");
    }
    // Sources are tried in order: --token, then --token-file, then ORLEVO_TOKEN, the last only
    // when a server is set. An unreadable token file fails at once.
    std::optional<std::string> secret;
    if (token_->count() > 0) {
        secret = tokenValue_;
    } else if (tokenFile_->count() > 0) {
        secret = readTokenFile(tokenFileValue_);
        require(secret.has_value(), "--token-file cannot read \"" + tokenFileValue_ + "\"");
    } else if (isServer) {
        secret = environment("ORLEVO_TOKEN");
    }
    if (isServer) {
        // An empty token from a file or the environment still counts as present; only an absent
        // one fails.
        require(secret.has_value(), "--server needs --token, --token-file or ORLEVO_TOKEN");
        require(owner_->count() > 0, "--server needs --owner");
        // mediaIdOptional lets a caller accept --server without --media-id.
        require(mediaId_->count() > 0 || mediaIdOptional, "--server needs --media-id");
    }
    // Without a server, no token source was allowed, so the token is empty.
    flags.token = secret.value_or("");
    flags.owner = ownerValue_;
    flags.account = accountValue_;
    // mediaId and title are written only when given; otherwise flags keeps what the caller already
    // had in those fields.
    if (mediaId_->count() > 0) {
        flags.mediaId = mediaIdValue_;
    }
    if (appToken_->count() > 0) {
        flags.appToken = appTokenValue_;
    } else if (isServer) {
        flags.appToken = environment("ORLEVO_APP_TOKEN");
    }
    if (title_->count() > 0) {
        flags.title = titleValue_;
    }
    // Splits at the first =, so NAME=a=b gives NAME the value a=b. An empty name or a missing =
    // fails, an empty value is allowed, and a repeated name keeps the last value.
    for (const auto& item : cdnTokenValues_) {
        const auto equals = item.find('=');
        require(equals != std::string::npos && equals > 0,
                "--cdn-token expects NAME=VALUE, got \"" + item + "\"");
        flags.cdnTokens[item.substr(0, equals)] = item.substr(equals + 1);
    }
    if (failover_->count() > 0) {
        const auto value = parseInteger(failoverValue_);
        require(value && *value >= 0 && *value <= 100,
                "--failover-percent expects a whole number from 0 to 100, got \"" + failoverValue_ +
                    "\"");
        // The 0 to 100 check above keeps this narrowing cast exact.
        flags.failoverPercent = static_cast<std::uint8_t>(*value);
    }
}

}  // namespace orlevo::tools
