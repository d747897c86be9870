// The URL and JSON helpers on text that comes from outside: a manifest URL with a query
// item set on it (input lines: URL, item name, item value; without a third line the item
// has no value), and the whole input read as a JSON object of strings. A URL stays a
// URL, setting an item twice is the same as once, and a map read from JSON writes back
// to JSON that reads as the same map.
#include "FuzzCheck.h"
#include "UrlCheck.h"
#include "Util/ORVUtil.h"

#include <algorithm>

namespace {

using namespace orlevo::detail;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzzText(data, size);
    const auto pieces = splitFuzzInput(text, '\n', 3);
    const bool hasValue = std::count(text.begin(), text.end(), '\n') >= 2;
    const std::string url(pieces[0]);
    const std::string name(pieces[1]);
    const std::optional<std::string> value =
        hasValue ? std::optional<std::string>(pieces[2]) : std::nullopt;

    const std::string once = checkedAppendURLQueryItem(url, name, value);
    if (once != url && (!name.empty() || value)) {
        // A second, different item keeps the first in place.
        const std::string other = checkedAppendURLQueryItem(once, name + "_", "v");
        fuzzCheck(appendURLQueryItem(other, name, value) == other,
                  "an item set before another stays set");
    }

    const auto map = toDictionary(text);
    if (!map.empty()) {
        const std::string json = toString(map);
        fuzzCheck(!json.empty() && toDictionary(json) == map,
                  "a map survives toString/toDictionary");
    }
    return 0;
}
