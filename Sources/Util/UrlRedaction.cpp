/*
 * Masks user information and query values in a URL, and finds URLs inside free text to mask them
 * the same way. redactUrl splits the URL into scheme, authority, path, query and fragment, copies
 * the plain parts and rebuilds the query through appendRedactedQuery. redactUrlsInText finds each
 * "://", widens it to a URL using the scheme and terminator characters, and passes that slice to
 * redactUrl.
 */
#include "Util/UrlRedaction.h"

#include <algorithm>
#include <cctype>

namespace orlevo::detail {

namespace {

constexpr std::string_view mask = "***";

bool isSchemeChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

bool endsEmbeddedUrl(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`';
}

// "name=value&name2" -> "name=***&name2"; an item without '=' stays as it is.
void appendRedactedQuery(std::string& out, std::string_view query) {
    std::size_t begin = 0;
    // The <= lets an empty query or a trailing '&' produce an empty last item, so "a=1&&b" becomes
    // "a=***&&b" with every separator kept.
    while (begin <= query.size()) {
        const auto end = std::min(query.find('&', begin), query.size());
        const auto item = query.substr(begin, end - begin);
        const auto equals = item.find('=');
        if (equals == std::string_view::npos) {
            out.append(item);
        } else {
            out.append(item.substr(0, equals + 1));
            // An empty value gets no mask: "x=" stays "x=".
            if (equals + 1 < item.size()) {
                out.append(mask);
            }
        }
        if (end == query.size()) {
            break;
        }
        out.push_back('&');
        begin = end + 1;
    }
}

}  // namespace

std::string redactUrl(std::string_view url) {
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0 ||
        !std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(schemeEnd),
                     isSchemeChar)) {
        return std::string(url);
    }
    std::string out;
    out.reserve(url.size());
    const auto authorityBegin = schemeEnd + 3;
    out.append(url.substr(0, authorityBegin));

    const auto authorityEnd = std::min(url.find_first_of("/?#", authorityBegin), url.size());
    const auto authority = url.substr(authorityBegin, authorityEnd - authorityBegin);
    const auto at = authority.rfind('@');
    if (at != std::string_view::npos) {
        out.append(mask);
        out.append(authority.substr(at));
    } else {
        out.append(authority);
    }

    const auto fragment = std::min(url.find('#', authorityEnd), url.size());
    // A '?' after the '#' belongs to the fragment and is ignored; nothing from the '#' on is
    // appended.
    const auto question = std::min(url.find('?', authorityEnd), fragment);
    out.append(url.substr(authorityEnd, question - authorityEnd));
    if (question < fragment) {
        out.push_back('?');
        appendRedactedQuery(out, url.substr(question + 1, fragment - question - 1));
    }
    return out;
}

std::string redactUrlsInText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t position = 0;
    while (position < text.size()) {
        const auto found = text.find("://", position);
        if (found == std::string_view::npos) {
            break;
        }
        // Walk back over the scheme.
        auto begin = found;
        // Stopping at position keeps the walk out of text already copied, such as the end of the
        // URL just redacted. Any scheme characters count, not only http.
        while (begin > position && isSchemeChar(text[begin - 1])) {
            --begin;
        }
        // With no scheme character before it, "://" is copied as plain text and the search resumes
        // after it.
        if (begin == found) {
            out.append(text.substr(position, found + 3 - position));
            position = found + 3;
            continue;
        }
        auto end = found + 3;
        while (end < text.size() && !endsEmbeddedUrl(text[end])) {
            ++end;
        }
        out.append(text.substr(position, begin - position));
        out.append(redactUrl(text.substr(begin, end - begin)));
        position = end;
    }
    out.append(text.substr(position));
    return out;
}

}  // namespace orlevo::detail
