/*
 * Builds the pieces of a Zanth backend request from tagged cases. Parameters, Headers and Body
 * each hold a std::variant of per-request structs, and each get() visits that variant with an
 * Overloaded set of lambdas to produce query text, a header map or a JSON string. Query text is
 * built from name/value pairs, which the sessionPairs and accountPairs helpers share between
 * cases, and each name and value goes through encodeZanthQueryComponent. Headers start from
 * baseHeaders, and the roll, beacon and licence cases add the application token. The endpoint
 * constructor only stores the finished strings, map, method and optional body.
 */
#include "Client/ORVZanthEndpoint.h"

#include "Util/ORVDevice.h"
#include "Util/ORVUtil.h"

#include <nlohmann/json.hpp>

#include <string_view>
#include <utility>
#include <vector>

namespace {

// Inherits from each lambda it is built from and brings in every call operator, so std::visit
// calls the lambda whose parameter matches the active alternative. A case with no matching lambda
// fails to compile.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Deduction guide that lets Overloaded{lambda, ...} deduce its base types from the lambdas it is
// given.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

using Pairs = std::vector<std::pair<std::string_view, std::string>>;

// Drops empty strings, so an unset identifier leaves no bare "name=" pair. With ownerUid and
// accountId both empty, a registration yields no pairs at all.
void addIfNotEmpty(Pairs& pairs, std::string_view name, const std::string& value) {
    if (!value.empty()) {
        pairs.emplace_back(name, value);
    }
}

// Booleans always produce a pair with one of these two words, unlike strings, which are skipped
// when empty.
const char* word(bool value) {
    return value ? "true" : "false";
}

// Owner, media, session and account: the pairs roll, beacon and licence share.
template <typename SessionCase>
Pairs sessionPairs(const SessionCase& value) {
    // The order of these calls fixes the order in the query text, and each pair is skipped when
    // its value is empty.
    Pairs pairs;
    addIfNotEmpty(pairs, "ownerUid", value.ownerUid);
    addIfNotEmpty(pairs, "mediaId", value.mediaId);
    addIfNotEmpty(pairs, "sessionId", value.sessionId);
    addIfNotEmpty(pairs, "accountId", value.accountId);
    return pairs;
}

// Registration and certificate cases send only the owner and the account, in that order.
template <typename AccountCase>
Pairs accountPairs(const AccountCase& value) {
    Pairs pairs;
    addIfNotEmpty(pairs, "ownerUid", value.ownerUid);
    addIfNotEmpty(pairs, "accountId", value.accountId);
    return pairs;
}

// An engaged but empty optional counts as absent, so std::optional holding "" behaves like
// std::nullopt for header and body members.
bool isPresent(const std::optional<std::string>& value) {
    return value && !value->empty();
}

// DeviceProfile and ZanthQTR are set on every request. AuthorizationToken is left out when the
// token is empty rather than sent blank. Because the result is a std::map, it iterates in key
// order, not insertion order.
std::map<std::string, std::string> baseHeaders(const std::string& authToken) {
    std::map<std::string, std::string> headers{
        {"DeviceProfile", ORVDevice::deviceProfile()},
        {"ZanthQTR", ORVZanthEndpoint::zanthQTR},
    };
    if (!authToken.empty()) {
        headers.emplace("AuthorizationToken", authToken);
    }
    return headers;
}

// Adds ApplicationToken for the cases whose struct carries one. emplace would not replace an
// existing key, but baseHeaders never sets this one.
template <typename TokenCase>
std::map<std::string, std::string> tokenHeaders(const TokenCase& value) {
    auto headers = baseHeaders(value.authToken);
    if (isPresent(value.applicationToken)) {
        headers.emplace("ApplicationToken", *value.applicationToken);
    }
    return headers;
}

}  // namespace

namespace orlevo::detail {

// Keeps unreserved characters plus ':', '@' and '/', and writes every other byte as '%' followed
// by two uppercase hex digits. Bytes are read as unsigned, so a space (0x20) becomes "%20" and
// "a&b" becomes "a%26b". The reservation is only a lower bound, because each escaped byte takes
// three characters.
std::string encodeZanthQueryComponent(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char raw : text) {
        const auto c = static_cast<unsigned char>(raw);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                          c == ':' || c == '@' || c == '/';
        if (keep) {
            out += raw;
        } else {
            out += '%';
            out += kHex[c >> 4U];
            out += kHex[c & 0x0FU];
        }
    }
    return out;
}

}  // namespace orlevo::detail

// Parameters

ORVZanthEndpoint::Parameters ORVZanthEndpoint::Parameters::registration(std::string ownerUid,
                                                                        std::string accountId) {
    // Each factory only moves its arguments into the matching case struct and checks nothing.
    // Empty strings are kept here and filtered later by get().
    return Parameters(Registration{std::move(ownerUid), std::move(accountId)});
}

ORVZanthEndpoint::Parameters ORVZanthEndpoint::Parameters::getFPCertificate(std::string ownerUid,
                                                                            std::string accountId) {
    return Parameters(GetFPCertificate{std::move(ownerUid), std::move(accountId)});
}

ORVZanthEndpoint::Parameters ORVZanthEndpoint::Parameters::roll(std::string ownerUid,
                                                                std::string mediaId,
                                                                std::string sessionId,
                                                                std::string accountId) {
    return Parameters(
        Roll{std::move(ownerUid), std::move(mediaId), std::move(sessionId), std::move(accountId)});
}

ORVZanthEndpoint::Parameters ORVZanthEndpoint::Parameters::beacon(std::string ownerUid,
                                                                  std::string mediaId,
                                                                  std::string sessionId,
                                                                  std::string accountId) {
    return Parameters(Beacon{std::move(ownerUid), std::move(mediaId), std::move(sessionId),
                             std::move(accountId)});
}

ORVZanthEndpoint::Parameters ORVZanthEndpoint::Parameters::getFPLicense(std::string ownerUid,
                                                                        std::string mediaId,
                                                                        std::string sessionId,
                                                                        std::string accountId) {
    return Parameters(GetFPLicense{std::move(ownerUid), std::move(mediaId), std::move(sessionId),
                                   std::move(accountId)});
}

ORVZanthEndpoint::Parameters ORVZanthEndpoint::Parameters::query(
    std::string ownerUid, std::string mediaId, Instant startDate, Instant endDate, bool pbr,
    bool programs, bool partialPrograms, bool externalRecordings) {
    // Dates and flags are stored as given. The struct's default flag values apply only when a
    // Query is built directly, not through this factory.
    return Parameters(Query{std::move(ownerUid), std::move(mediaId), startDate, endDate, pbr,
                            programs, partialPrograms, externalRecordings});
}

// Visits the stored case to collect pairs, then joins them with '?' before the first pair and '&'
// before each later one, encoding each name and value. Example: roll("u1", "m 2", "", "a") gives
// "?ownerUid=u1&mediaId=m%202&accountId=a", and a registration with both strings empty gives "".
std::string ORVZanthEndpoint::Parameters::get() const {
    const Pairs pairs = std::visit(
        Overloaded{
            [](const Registration& value) { return accountPairs(value); },
            [](const GetFPCertificate& value) { return accountPairs(value); },
            [](const Roll& value) { return sessionPairs(value); },
            [](const Beacon& value) { return sessionPairs(value); },
            [](const GetFPLicense& value) { return sessionPairs(value); },
            [](const Query& value) {
                Pairs collected;
                addIfNotEmpty(collected, "ownerUid", value.ownerUid);
                // The query request sends the media identifier under the name channelId, unlike
                // the session cases.
                addIfNotEmpty(collected, "channelId", value.mediaId);
                // Both dates and all four flags are added unconditionally, so a Query never yields
                // empty text.
                collected.emplace_back("startDate",
                                       orlevo::detail::toUTCDateString(value.startDate));
                collected.emplace_back("endDate", orlevo::detail::toUTCDateString(value.endDate));
                collected.emplace_back("pbr", word(value.pbr));
                collected.emplace_back("programs", word(value.programs));
                collected.emplace_back("partialPrograms", word(value.partialPrograms));
                collected.emplace_back("externalRecordings", word(value.externalRecordings));
                return collected;
            },
        },
        value_);
    std::string text;
    for (const auto& [name, value] : pairs) {
        text += text.empty() ? '?' : '&';
        text += orlevo::detail::encodeZanthQueryComponent(name);
        text += '=';
        text += orlevo::detail::encodeZanthQueryComponent(value);
    }
    return text;
}

// Headers

ORVZanthEndpoint::Headers ORVZanthEndpoint::Headers::registration(std::string authToken) {
    return Headers(Registration{std::move(authToken)});
}

ORVZanthEndpoint::Headers ORVZanthEndpoint::Headers::query(std::string authToken) {
    return Headers(Query{std::move(authToken)});
}

ORVZanthEndpoint::Headers ORVZanthEndpoint::Headers::roll(
    std::string authToken, std::optional<std::string> applicationToken) {
    return Headers(Roll{std::move(authToken), std::move(applicationToken)});
}

ORVZanthEndpoint::Headers ORVZanthEndpoint::Headers::beacon(
    std::string authToken, std::optional<std::string> applicationToken) {
    return Headers(Beacon{std::move(authToken), std::move(applicationToken)});
}

ORVZanthEndpoint::Headers ORVZanthEndpoint::Headers::getFPLicense(
    std::string authToken, std::optional<std::string> applicationToken) {
    return Headers(GetFPLicense{std::move(authToken), std::move(applicationToken)});
}

// Registration and Query carry only an auth token. The three session cases also carry an optional
// application token.
std::map<std::string, std::string> ORVZanthEndpoint::Headers::get() const {
    return std::visit(Overloaded{
                          [](const Registration& value) { return baseHeaders(value.authToken); },
                          [](const Query& value) { return baseHeaders(value.authToken); },
                          [](const Roll& value) { return tokenHeaders(value); },
                          [](const Beacon& value) { return tokenHeaders(value); },
                          [](const GetFPLicense& value) { return tokenHeaders(value); },
                      },
                      value_);
}

// Body

ORVZanthEndpoint::Body ORVZanthEndpoint::Body::roll(std::string rightsMode,
                                                    std::optional<std::string> inhome,
                                                    std::optional<std::string> latitude,
                                                    std::optional<std::string> longitude,
                                                    std::optional<std::string> startTime) {
    return Body(Roll{std::move(rightsMode), std::move(inhome), std::move(latitude),
                     std::move(longitude), std::move(startTime)});
}

ORVZanthEndpoint::Body ORVZanthEndpoint::Body::beacon(bool isFinalBeacon, bool isLive,
                                                      std::optional<std::string> inhome,
                                                      std::optional<bool> inhomeChanged,
                                                      std::optional<bool> inhome3pp) {
    return Body(Beacon{isFinalBeacon, isLive, std::move(inhome), inhomeChanged, inhome3pp});
}

// Uses ordered_json so members are written in insertion order. For Roll, rightsMode comes first,
// then inhome, latitude, longitude and startTime when present. For Beacon, complete and live come
// first.
std::string ORVZanthEndpoint::Body::get() const {
    const auto addString = [](nlohmann::ordered_json& object, const char* name,
                              const std::optional<std::string>& value) {
        if (isPresent(value)) {
            object[name] = *value;
        }
    };
    nlohmann::ordered_json document =
        std::visit(Overloaded{
                       [&](const Roll& value) {
                           // rightsMode is always written, even when it is empty, unlike the
                           // optional strings that follow.
                           nlohmann::ordered_json members = {{"rightsMode", value.rightsMode}};
                           addString(members, "inhome", value.inhome);
                           addString(members, "latitude", value.latitude);
                           addString(members, "longitude", value.longitude);
                           addString(members, "startTime", value.startTime);
                           return nlohmann::ordered_json{{"roll", std::move(members)}};
                       },
                       [&](const Beacon& value) {
                           nlohmann::ordered_json members = {{"complete", value.isFinalBeacon},
                                                             {"live", value.isLive}};
                           addString(members, "inhome", value.inhome);
                           // Optional booleans are written whenever they are engaged, whatever
                           // their value, so an engaged false still appears as
                           // "inhome_changed":false.
                           if (value.inhomeChanged) {
                               members["inhome_changed"] = *value.inhomeChanged;
                           }
                           if (value.inhome3pp) {
                               members["inhome3pp"] = *value.inhome3pp;
                           }
                           return nlohmann::ordered_json{{"beacon", std::move(members)}};
                       },
                   },
                   value_);
    try {
        // Writes compact output (indent -1). The strict handler throws on a string that is not
        // valid UTF-8, and that exception becomes an empty string rather than a partial body.
        return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
    } catch (const nlohmann::ordered_json::exception&) {
        return {};
    }
}

// The endpoint

ORVZanthEndpoint::ORVZanthEndpoint(std::string baseUrl, std::string path, std::string parameters,
                                   std::map<std::string, std::string> headers,
                                   orlevo::detail::HttpMethod httpMethod,
                                   std::optional<std::string> body)
    : baseUrl_(std::move(baseUrl)),
      path_(std::move(path)),
      parameters_(std::move(parameters)),
      headers_(std::move(headers)),
      httpMethod_(httpMethod),
      body_(std::move(body)) {}
