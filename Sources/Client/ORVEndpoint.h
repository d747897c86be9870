// ORVEndpoint: the description of one HTTP request (base URL, path, query text,
// header fields, method, optional body) that ORVClient sends.
//
// Implementations are plain values (the backend's endpoints, tracking pings).
// `url()` joins base URL, path and query text exactly as given: nothing is
// inserted and nothing is escaped. Immutable once built, so any thread may read one.
#pragma once

#include "Platform/HttpTransport.h"

#include <map>
#include <optional>
#include <string>

class ORVEndpoint {
public:
    virtual ~ORVEndpoint() = default;

    /// Scheme, host and optional port; no trailing path expected.
    [[nodiscard]] virtual std::string baseUrl() const = 0;
    /// Path to append, beginning with "/"; may be empty.
    [[nodiscard]] virtual std::string path() const = 0;
    /// The complete, already-encoded query part with its leading "?", or empty.
    [[nodiscard]] virtual std::string parameters() const = 0;
    /// Request header fields, one per entry; may be empty.
    [[nodiscard]] virtual std::map<std::string, std::string> headers() const = 0;
    [[nodiscard]] virtual orlevo::detail::HttpMethod httpMethod() const = 0;
    /// Request body text, used by POST requests only.
    [[nodiscard]] virtual std::optional<std::string> body() const = 0;
    /// Whom the request is for: the transport's redirect and connection rules follow it.
    [[nodiscard]] virtual orlevo::detail::HttpRequestKind kind() const {
        return orlevo::detail::HttpRequestKind::backend;
    }

    /// baseUrl, then path if not empty, then parameters if not empty.
    [[nodiscard]] std::string url() const;

protected:
    ORVEndpoint() = default;
    ORVEndpoint(const ORVEndpoint&) = default;
    ORVEndpoint& operator=(const ORVEndpoint&) = default;
    ORVEndpoint(ORVEndpoint&&) = default;
    ORVEndpoint& operator=(ORVEndpoint&&) = default;
};
