// The "personal_info" text of a roll reply: base64 of a JSON object of string pairs
// that become query items of the manifest URL. The first input byte picks the form:
// even, the rest is the base64 text as sent; odd, the rest is the JSON text, encoded
// here first so the fuzzer reaches the JSON and URL stages directly.
#include "FuzzCheck.h"
#include "UrlCheck.h"
#include "Util/Base64.h"
#include "Util/ORVUtil.h"

namespace {

using namespace orlevo::detail;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view rest = fuzzText(data + 1, size - 1);
    const std::string personalInfo = (data[0] & 1U) != 0 ? base64Encode(rest) : std::string(rest);

    const auto bytes = base64Decode(personalInfo);
    if (bytes) {
        fuzzCheck(base64Decode(base64Encode(*bytes)) == bytes, "base64 round trip");
    }
    if ((data[0] & 1U) != 0) {
        fuzzCheck(bytes && std::string_view(reinterpret_cast<const char*>(bytes->data()),
                                            bytes->size()) == rest,
                  "our own base64 decodes to what was encoded");
    }
    const std::string text = bytes ? std::string(bytes->begin(), bytes->end()) : std::string();

    const auto pairs = toDictionary(text);
    if (!pairs.empty()) {
        const std::string json = toString(pairs);
        fuzzCheck(!json.empty(), "a map read from JSON text writes back as JSON");
        fuzzCheck(toDictionary(json) == pairs, "a map survives toString/toDictionary");
    }

    std::string url =
        appendQueryItemsChecked("https://cdn.example/live/channel/master.m3u8?token=a%2Fb", pairs);
    url = checkedAppendURLQueryItem(url, "sessionId", "5A0C1F3E-8C4B-4C55-9F1E-0D3D0C1A2B3C");
    fuzzCheck(parsesAsUrl(url), "the manifest URL is still a URL");
    return 0;
}
