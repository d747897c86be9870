// The backend flags that orlevo-play and orlevo-load share (--server, --token,
// --token-file, --owner, --account, --media-id, --app-token, --cdn-token,
// --failover-percent, --live, --title): declared on a CLI11 app, then read and checked
// after parsing. Each tool adds its own rules on top (orlevo-play's --url, orlevo-load's
// required --server).
//
// Secrets need not be arguments, which every user of the machine can read in `ps`: the
// backend token comes from --token, else --token-file, else ORLEVO_TOKEN; the application
// token from --app-token, else ORLEVO_APP_TOKEN.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orlevo::tools {

/// What the backend flags name: a media id to roll through the operator's backend.
struct BackendFlags {
    std::string server;
    std::string token;
    std::string owner;
    std::string account;
    std::optional<std::string> mediaId;
    std::optional<std::string> appToken;
    std::map<std::string, std::string> cdnTokens;
    std::optional<std::uint8_t> failoverPercent;
    bool live = false;
    std::optional<std::string> title;
};

/// A command line that cannot run; the message says why.
struct UsageError {
    std::string message;
};

/// Reads an environment variable; no value when unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

/// The process environment.
[[nodiscard]] std::optional<std::string> processEnvironment(const char* name);

/// A whole decimal number, nothing around it.
[[nodiscard]] std::optional<long long> parseInteger(const std::string& text);
/// A finite number, nothing around it.
[[nodiscard]] std::optional<double> parseDouble(const std::string& text);

/// The backend flags of one CLI11 app. Lives as long as the app is parsed and read.
class BackendFlagSet {
public:
    /// Declares the flags on `app`: the source flags (--live, --title) in `sourceGroup`,
    /// the rest in `backendGroup`.
    BackendFlagSet(CLI::App& app, const std::string& sourceGroup, const std::string& backendGroup);

    /// After parsing: the values into `flags`. --token, --token-file, --owner and
    /// --account need --server; with --server a token (a flag or ORLEVO_TOKEN) and --owner
    /// are required, and --media-id too unless `mediaIdOptional`. Throws UsageError.
    void read(BackendFlags& flags, const EnvironmentLookup& environment,
              bool mediaIdOptional) const;

    /// Whether --server was given.
    [[nodiscard]] bool hasServer() const { return server_->count() > 0; }

    // The options, for a tool's own rules and descriptions.
    CLI::Option* server_;
    CLI::Option* live_;
    CLI::Option* title_;
    CLI::Option* token_;
    CLI::Option* tokenFile_;
    CLI::Option* owner_;
    CLI::Option* account_;
    CLI::Option* mediaId_;
    CLI::Option* appToken_;
    CLI::Option* cdnToken_;
    CLI::Option* failover_;

private:
    std::string serverValue_;
    bool liveValue_ = false;
    std::string titleValue_;
    std::string tokenValue_;
    std::string tokenFileValue_;
    std::string ownerValue_;
    std::string accountValue_;
    std::string mediaIdValue_;
    std::string appTokenValue_;
    std::vector<std::string> cdnTokenValues_;
    std::string failoverValue_;
};

}  // namespace orlevo::tools
