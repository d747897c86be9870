/*
 * Resolves playlist URI references against the playlist's own URL with libcurl's URL API. The
 * constructor parses the base once and also keeps its directory, which is the URL without query or
 * fragment, cut after its last '/'. When any step fails, no base is kept and every reference comes
 * back as written. resolve appends plain relative names to the directory without calling curl and
 * passes everything else to resolveWithCurl, which works on a fresh copy of the base handle for
 * each reference.
 */
#include "Engine/HlsParserInternals.h"
#include "Engine/HlsPlaylistParser.h"

#include <curl/curl.h>

#include <algorithm>

namespace orlevo::detail {

using namespace std::string_view_literals;
using namespace hlsparse;

namespace {

struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// Owns a string that curl allocated and frees it with curl_free on every return path; copying is
// deleted so the string is freed only once.
struct CurlString {
    char* text = nullptr;
    CurlString() = default;
    CurlString(const CurlString&) = delete;
    CurlString& operator=(const CurlString&) = delete;
    ~CurlString() { curl_free(text); }
};

// RFC 3986 scheme ":" — an absolute reference.
bool hasScheme(std::string_view reference) {
    if (reference.empty() || !isAsciiAlpha(reference.front())) {
        return false;
    }
    for (const char c : reference.substr(1)) {
        if (c == ':') {
            return true;
        }
        if (!isAsciiAlnum(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return false;
}

// A relative path (and query) that curl would append to the base directory untouched:
// no leading "/" or "?", no dot segments, no character that curl would encode or treat
// specially.
bool isPlainRelative(std::string_view reference) {
    // Only letters, digits, unreserved and sub-delimiter characters, '@', '/' and '?' may appear;
    // any other character, such as '%', '#' or ':', sends the reference to curl.
    if (reference.empty() || reference.front() == '/' || reference.front() == '?') {
        return false;
    }
    bool inQuery = false;
    std::size_t segmentStart = 0;
    const auto isDotSegment = [&](std::size_t end) {
        const auto segment = reference.substr(segmentStart, end - segmentStart);
        return segment == "."sv || segment == ".."sv;
    };
    for (std::size_t i = 0; i < reference.size(); ++i) {
        const char c = reference[i];
        if (isAsciiAlnum(c)) {
            continue;
        }
        switch (c) {
            case '-':
            case '.':
            case '_':
            case '~':
            case '!':
            case '$':
            case '&':
            case '\'':
            case '(':
            case ')':
            case '*':
            case '+':
            case ',':
            case ';':
            case '=':
            case '@':
                break;
            case '/':
                if (!inQuery) {
                    // A "." or ".." path segment needs curl to remove it, so "a/../b.ts" fails
                    // here at the second '/'.
                    if (isDotSegment(i)) {
                        return false;
                    }
                    segmentStart = i + 1;
                }
                break;
            case '?':
                if (!inQuery && isDotSegment(i)) {
                    return false;
                }
                inQuery = true;
                break;
            default:
                return false;
        }
    }
    // The last path segment is checked only when no query has begun, because after '?' dots are
    // plain text.
    return inQuery || !isDotSegment(reference.size());
}

}  // namespace

struct HlsUriResolver::Base {
    CurlUrl url;
    std::string directory;  // the base URL up to the last "/" of its path
};

HlsUriResolver::HlsUriResolver(std::string_view baseUrl) {
    if (baseUrl.empty()) {
        return;
    }
    CurlUrl url(curl_url());
    if (!url ||
        curl_url_set(url.get(), CURLUPART_URL, std::string(baseUrl).c_str(), 0) != CURLUE_OK) {
        return;
    }
    CurlUrl bare(curl_url_dup(url.get()));
    CurlString text;
    if (!bare || curl_url_set(bare.get(), CURLUPART_QUERY, nullptr, 0) != CURLUE_OK ||
        curl_url_set(bare.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK ||
        curl_url_get(bare.get(), CURLUPART_URL, &text.text, 0) != CURLUE_OK) {
        return;
    }
    std::string directory(text.text);
    const auto slash = directory.rfind('/');
    if (slash == std::string::npos) {
        return;
    }
    directory.resize(slash + 1);
    // base_ is set only after every step has succeeded, so a null base_ stands for an empty or
    // unusable URL.
    base_ = std::make_unique<Base>(Base{std::move(url), std::move(directory)});
}

HlsUriResolver::~HlsUriResolver() = default;

std::string HlsUriResolver::resolve(std::string_view reference) const {
    if (base_ && isPlainRelative(reference)) {
        std::string resolved;
        resolved.reserve(base_->directory.size() + reference.size());
        resolved.append(base_->directory).append(reference);
        return resolved;
    }
    return resolveWithCurl(reference);
}

std::string HlsUriResolver::resolveWithCurl(std::string_view reference) const {
    if (!base_ || reference.empty() || hasScheme(reference) ||
        reference.find('\0') != std::string_view::npos) {
        return std::string(reference);
    }
    // Each call changes a copy of the base, so the stored handle stays the same between calls.
    CurlUrl url(curl_url_dup(base_->url.get()));
    CurlString text;
    if (!url ||
        curl_url_set(url.get(), CURLUPART_URL, std::string(reference).c_str(),
                     CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
        curl_url_get(url.get(), CURLUPART_URL, &text.text, 0) != CURLUE_OK) {
        return std::string(reference);
    }
    return std::string(text.text);
}

}  // namespace orlevo::detail
