/*
 * Names HTTP methods and vets a request before it goes on the wire. It rejects a NUL byte in the
 * URL, header names outside the HTTP token characters, and header values that could split the
 * request.
 */
#include "Platform/HttpTransport.h"

#include <algorithm>

namespace orlevo::detail {
namespace {

bool isTokenCharacter(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
    return kSymbols.find(c) != std::string_view::npos;
}

bool breaksTheLine(char c) {
    return c == '\r' || c == '\n' || c == '\0';
}

}  // namespace

std::string_view toString(HttpMethod method) noexcept {
    switch (method) {
        case HttpMethod::get:
            return "GET";
        case HttpMethod::post:
            return "POST";
        case HttpMethod::head:
            return "HEAD";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer, and
    // reads it as GET.
    return "GET";
}

std::optional<std::string> findRequestProblem(const HttpRequest& request) {
    if (request.url.find('\0') != std::string::npos) {
        return "URL contains a NUL byte";
    }
    for (const auto& [name, value] : request.headers) {
        // The empty check is needed because std::all_of returns true on an empty range.
        if (name.empty() || !std::all_of(name.begin(), name.end(), isTokenCharacter)) {
            return "invalid header field name";
        }
        if (std::any_of(value.begin(), value.end(), breaksTheLine)) {
            return "header field " + name + " holds CR, LF or NUL";
        }
    }
    return std::nullopt;
}

}  // namespace orlevo::detail
