/*
 * Turns a base64 text of personal information into query items: the text is size-checked, decoded,
 * parsed by toDictionary, and the resulting pairs are count-checked before being copied into
 * QueryItems. Either limit being exceeded logs one warning and yields no items.
 */
#include "Program/PersonalInfoQuery.h"

#include "Util/Base64.h"
#include "Util/ORVLog.h"

namespace orlevo::detail {

QueryItems personalInfoQueryItems(std::string_view base64Text) {
    // The length is checked on the base64 text itself, before any decoding, so oversized input
    // costs no decoding or parsing work.
    if (base64Text.size() > kMaxPersonalInfoBytes) {
        ORV_LOG_W("Personal information of {} bytes ignored: more than {} bytes.",
                  base64Text.size(), kMaxPersonalInfoBytes);
        return {};
    }
    std::string text;
    // Base64 that fails to decode leaves `text` empty, and toDictionary is then left to reject it.
    if (auto bytes = base64Decode(base64Text)) {
        text.assign(bytes->begin(), bytes->end());
    }
    // toDictionary rejects text that is not UTF-8 JSON with string members.
    const auto pairs = toDictionary(text);
    if (pairs.size() > kMaxPersonalInfoPairs) {
        ORV_LOG_W("Personal information of {} pairs ignored: more than {} pairs.", pairs.size(),
                  kMaxPersonalInfoPairs);
        return {};
    }
    QueryItems items;
    // Reserving up front is possible because the pair count is known and already capped at
    // kMaxPersonalInfoPairs.
    items.reserve(pairs.size());
    for (const auto& [name, value] : pairs) {
        items.emplace_back(name, value);
    }
    return items;
}

}  // namespace orlevo::detail
