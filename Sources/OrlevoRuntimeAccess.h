// What Orlevo::create needs from a runtime the host gave it: the shared loop and
// transport, and the conversion of the host's HTTP settings both of them apply.
#pragma once

#include "Platform/Asio/AsioScheduler.h"
#include "Platform/Curl/CurlHttpTransport.h"
#include "Platform/PlatformServices.h"

#include <orlevo/Orlevo.h>
#include <orlevo/OrlevoRuntime.h>

#include <memory>

namespace orlevo::detail {

/// Checks `http` and copies it into `transport`; false, with an error line, when a value
/// could split a request or a time-out is negative.
[[nodiscard]] bool applyHttpSettings(const Orlevo::HttpSettings& http,
                                     CurlHttpTransport::Options& transport);

struct OrlevoRuntimeAccess {
    /// The runtime's loop when the options name one, else a new loop for the player alone.
    [[nodiscard]] static std::shared_ptr<AsioScheduler> loopFor(const Orlevo::Options& options);
    /// Points `platform` at the runtime's transport, when the options name one, and at
    /// an in-memory store when they ask for it.
    static void applyTo(const Orlevo::Options& options, PlatformOptions& platform);
};

}  // namespace orlevo::detail
