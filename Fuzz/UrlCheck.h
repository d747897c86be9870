// URL checks for the fuzz programs: whether libcurl's URL parser takes a text, and the
// query-item edit with the invariants every caller relies on.
#pragma once

#include "FuzzCheck.h"
#include "Util/ORVUtil.h"

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

namespace orlevo::detail {

/// Whether `text` is a URL the library's query-item editor accepts.
inline bool parsesAsUrl(const std::string& text) {
    struct Cleanup {
        void operator()(CURLU* handle) const noexcept { curl_url_cleanup(handle); }
    };
    const std::unique_ptr<CURLU, Cleanup> handle(curl_url());
    return handle && text.find('\0') == std::string::npos &&
           curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) ==
               CURLUE_OK;
}

/// appendURLQueryItem, checked: a URL stays a URL, setting the same item twice changes
/// nothing more, and a text that is not a URL comes back unchanged.
inline std::string checkedAppendURLQueryItem(const std::string& url, const std::string& name,
                                             const std::optional<std::string>& value) {
    std::string result = appendURLQueryItem(url, name, value);
    if (!parsesAsUrl(url)) {
        fuzzCheck(result == url, "a text that is not a URL comes back unchanged");
        return result;
    }
    fuzzCheck(parsesAsUrl(result), "a URL with a query item set is still a URL");
    // An unnamed item without a value has no text at all, so there is nothing to find
    // and replace the second time.
    const bool itemHasText = !name.empty() || value.has_value();
    if (result != url && itemHasText) {
        fuzzCheck(appendURLQueryItem(result, name, value) == result,
                  "setting the same query item twice changes nothing more");
    }
    return result;
}

/// Appends every pair to `url`, the first few checked. Each check parses the whole URL a few
/// times, so checking all of a reply's thousands of pairs made one input cost seconds
/// (quadratic in the pairs); the rest go on unchecked and the result is checked once.
template <typename Pairs>
std::string appendQueryItemsChecked(std::string url, const Pairs& pairs) {
    constexpr std::size_t kChecked = 8;
    const bool wasUrl = parsesAsUrl(url);
    std::size_t index = 0;
    for (const auto& [name, value] : pairs) {
        url = index++ < kChecked ? checkedAppendURLQueryItem(url, name, value)
                                 : appendURLQueryItem(url, name, value);
    }
    if (index > kChecked) {
        fuzzCheck(!wasUrl || parsesAsUrl(url), "a URL with many query items set is still a URL");
    }
    return url;
}

}  // namespace orlevo::detail
