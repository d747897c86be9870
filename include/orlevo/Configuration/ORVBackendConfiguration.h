// ORVBackendConfiguration: how the player reaches the operator's backend: base URL,
// credential, owner and account. An immutable value; copy freely, any thread.
#pragma once

#include <string>
#include <utility>

/// How the player reaches the operator's backend: base URL, credential, owner and account. An
/// immutable value; copy freely, any thread.
class ORVBackendConfiguration {
public:
    /// Note the argument order: the account comes before the owner.
    ORVBackendConfiguration(std::string serverUrl, std::string authToken, std::string accountId,
                            std::string ownerUid)
        : serverUrl_(std::move(serverUrl)),
          authToken_(std::move(authToken)),
          ownerUid_(std::move(ownerUid)),
          accountId_(std::move(accountId)) {}

    /// Base URL of the backend.
    [[nodiscard]] const std::string& serverUrl() const { return serverUrl_; }
    /// Credential presented to the backend.
    [[nodiscard]] const std::string& authToken() const { return authToken_; }
    /// Identifier of the content owner, sent to the backend as "ownerUid" when not empty.
    [[nodiscard]] const std::string& ownerUid() const { return ownerUid_; }
    /// May be empty.
    [[nodiscard]] const std::string& accountId() const { return accountId_; }

    /// Equal when all four texts are equal.
    friend bool operator==(const ORVBackendConfiguration&,
                           const ORVBackendConfiguration&) = default;

private:
    std::string serverUrl_;
    std::string authToken_;
    std::string ownerUid_;
    std::string accountId_;
};
