// ORVZanthEndpoint: one request to the Zanth backend ("/v1/client/..."), and the
// three builders its query text, header fields and JSON body come from.
//
// Parameters, Headers and Body are enumerations with payloads: one factory per
// case (Parameters::roll(...)), the case itself as a std::variant (value()), and
// get() giving the text or map the request carries. The session client assembles
// the endpoints from its own fields; nothing here sends anything.
//
// Query names and values are percent-encoded as query components: everything but
// letters, digits, "-._~" and ":@/" is escaped, so an identifier holding "&", "=",
// "+" or blanks keeps the query's shape, while a date reads "2024-03-01%2018:00:00".
// "?" is escaped too: it is legal in a query, but some servers refuse the request
// line when a second "?" follows the first.
// Pairs appear in the order the tables list them.
//
// Plain immutable values: any thread may build and read them.
#pragma once

#include "Client/ORVEndpoint.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <variant>

class ORVZanthEndpoint final : public ORVEndpoint {
public:
    using Instant = std::chrono::system_clock::time_point;

    /// The query pairs of a request; get() gives "?name=value&..." or "".
    class Parameters {
    public:
        struct Registration {
            std::string ownerUid;
            std::string accountId;
        };
        struct GetFPCertificate {
            std::string ownerUid;
            std::string accountId;
        };
        struct Roll {
            std::string ownerUid;
            std::string mediaId;
            std::string sessionId;
            std::string accountId;
        };
        struct Beacon {
            std::string ownerUid;
            std::string mediaId;
            std::string sessionId;
            std::string accountId;
        };
        struct GetFPLicense {
            std::string ownerUid;
            std::string mediaId;
            std::string sessionId;
            std::string accountId;
        };
        struct Query {
            std::string ownerUid;
            std::string mediaId;
            Instant startDate;
            Instant endDate;
            bool pbr = true;
            bool programs = true;
            bool partialPrograms = true;
            bool externalRecordings = false;
        };
        using Case =
            std::variant<Registration, GetFPCertificate, Roll, Beacon, GetFPLicense, Query>;

        [[nodiscard]] static Parameters registration(std::string ownerUid, std::string accountId);
        [[nodiscard]] static Parameters getFPCertificate(std::string ownerUid,
                                                         std::string accountId);
        [[nodiscard]] static Parameters roll(std::string ownerUid, std::string mediaId,
                                             std::string sessionId, std::string accountId);
        [[nodiscard]] static Parameters beacon(std::string ownerUid, std::string mediaId,
                                               std::string sessionId, std::string accountId);
        [[nodiscard]] static Parameters getFPLicense(std::string ownerUid, std::string mediaId,
                                                     std::string sessionId, std::string accountId);
        [[nodiscard]] static Parameters query(std::string ownerUid, std::string mediaId,
                                              Instant startDate, Instant endDate, bool pbr,
                                              bool programs, bool partialPrograms,
                                              bool externalRecordings);

        [[nodiscard]] const Case& value() const { return value_; }
        /// The query text: string pairs only when their value is non-empty; dates and
        /// booleans always. "" when no pair is left.
        [[nodiscard]] std::string get() const;

    private:
        explicit Parameters(Case value) : value_(std::move(value)) {}
        Case value_;
    };

    /// The header fields of a request.
    class Headers {
    public:
        struct Registration {
            std::string authToken;
        };
        struct Query {
            std::string authToken;
        };
        struct Roll {
            std::string authToken;
            std::optional<std::string> applicationToken;
        };
        struct Beacon {
            std::string authToken;
            std::optional<std::string> applicationToken;
        };
        struct GetFPLicense {
            std::string authToken;
            std::optional<std::string> applicationToken;
        };
        using Case = std::variant<Registration, Query, Roll, Beacon, GetFPLicense>;

        [[nodiscard]] static Headers registration(std::string authToken);
        [[nodiscard]] static Headers query(std::string authToken);
        [[nodiscard]] static Headers roll(std::string authToken,
                                          std::optional<std::string> applicationToken);
        [[nodiscard]] static Headers beacon(std::string authToken,
                                            std::optional<std::string> applicationToken);
        [[nodiscard]] static Headers getFPLicense(std::string authToken,
                                                  std::optional<std::string> applicationToken);

        [[nodiscard]] const Case& value() const { return value_; }
        /// "DeviceProfile" and "ZanthQTR" always; "AuthorizationToken" and
        /// "ApplicationToken" only when non-empty.
        [[nodiscard]] std::map<std::string, std::string> get() const;

    private:
        explicit Headers(Case value) : value_(std::move(value)) {}
        Case value_;
    };

    /// The JSON body of a POST: {"roll":{...}} or {"beacon":{...}}, compact.
    class Body {
    public:
        struct Roll {
            std::string rightsMode;
            std::optional<std::string> inhome;
            std::optional<std::string> latitude;
            std::optional<std::string> longitude;
            std::optional<std::string> startTime;
        };
        struct Beacon {
            bool isFinalBeacon = false;
            bool isLive = false;
            std::optional<std::string> inhome;
            std::optional<bool> inhomeChanged;
            std::optional<bool> inhome3pp;
        };
        using Case = std::variant<Roll, Beacon>;

        [[nodiscard]] static Body roll(std::string rightsMode, std::optional<std::string> inhome,
                                       std::optional<std::string> latitude = std::nullopt,
                                       std::optional<std::string> longitude = std::nullopt,
                                       std::optional<std::string> startTime = std::nullopt);
        [[nodiscard]] static Body beacon(bool isFinalBeacon, bool isLive,
                                         std::optional<std::string> inhome,
                                         std::optional<bool> inhomeChanged = std::nullopt,
                                         std::optional<bool> inhome3pp = std::nullopt);

        [[nodiscard]] const Case& value() const { return value_; }
        /// Optional strings appear only when non-empty, optional booleans only when
        /// given. "" when the text cannot be written (a string that is not UTF-8).
        [[nodiscard]] std::string get() const;

    private:
        explicit Body(Case value) : value_(std::move(value)) {}
        Case value_;
    };

    /// The fixed client identifier sent as "ZanthQTR".
    static constexpr const char* zanthQTR = "DCV4.1.7_TQ_Xy.l.l_Er";

    ORVZanthEndpoint(std::string baseUrl, std::string path, std::string parameters,
                     std::map<std::string, std::string> headers,
                     orlevo::detail::HttpMethod httpMethod, std::optional<std::string> body);

    [[nodiscard]] std::string baseUrl() const override { return baseUrl_; }
    [[nodiscard]] std::string path() const override { return path_; }
    [[nodiscard]] std::string parameters() const override { return parameters_; }
    [[nodiscard]] std::map<std::string, std::string> headers() const override { return headers_; }
    [[nodiscard]] orlevo::detail::HttpMethod httpMethod() const override { return httpMethod_; }
    [[nodiscard]] std::optional<std::string> body() const override { return body_; }

private:
    std::string baseUrl_;
    std::string path_;
    std::string parameters_;
    std::map<std::string, std::string> headers_;
    orlevo::detail::HttpMethod httpMethod_;
    std::optional<std::string> body_;
};

/// The FairPlay licence and certificate requests of a session, handed to the
/// player's DRM configuration (the library does not send them itself).
struct ORVFairplayEndpoint {
    ORVZanthEndpoint licenseEndpoint;
    ORVZanthEndpoint certificateEndpoint;
};

namespace orlevo::detail {

/// Percent-encodes `text` as a query name or value (see the file comment).
[[nodiscard]] std::string encodeZanthQueryComponent(std::string_view text);

}  // namespace orlevo::detail
