// Whether a backend configuration can serve a backend load: present, with a server URL,
// a credential and an owner (the account may be empty). Pure; any thread.
#pragma once

#include <orlevo/Configuration/ORVBackendConfiguration.h>

#include <optional>

namespace orlevo::detail {

[[nodiscard]] inline bool isUsable(const std::optional<ORVBackendConfiguration>& configuration) {
    return configuration.has_value() && !configuration->serverUrl().empty() &&
           !configuration->authToken().empty() && !configuration->ownerUid().empty();
}

}  // namespace orlevo::detail
