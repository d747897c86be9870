// TrackingDataEndPoint: one ad-tracking ping, a GET of the tracking URL exactly as
// the stream gave it (no path, query or header added). A tracking request to the
// transport: its own connections and a short time-out (CurlHttpTransport.h), so pings
// never hold up the backend or the media. Immutable value; any thread.
#pragma once

#include "Client/ORVEndpoint.h"

#include <map>
#include <optional>
#include <string>
#include <utility>

class TrackingDataEndPoint final : public ORVEndpoint {
public:
    explicit TrackingDataEndPoint(std::string url) : url_(std::move(url)) {}

    [[nodiscard]] std::string baseUrl() const override { return url_; }
    [[nodiscard]] std::string path() const override { return {}; }
    [[nodiscard]] std::string parameters() const override { return {}; }
    [[nodiscard]] std::map<std::string, std::string> headers() const override { return {}; }
    [[nodiscard]] orlevo::detail::HttpMethod httpMethod() const override {
        return orlevo::detail::HttpMethod::get;
    }
    [[nodiscard]] std::optional<std::string> body() const override { return std::nullopt; }
    [[nodiscard]] orlevo::detail::HttpRequestKind kind() const override {
        return orlevo::detail::HttpRequestKind::tracking;
    }

private:
    std::string url_;
};
