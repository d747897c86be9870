// Reading one ad break's "X-AD-URLS" attribute (five pieces, each a percent-encoded ad URL
// whose tracking URL is encoded once more) into its marker and ping schedule, as a live
// load does for every break in the playlist window before the source is loaded; beside
// the floor: curl parsing each of the five decoded ad URLs once, which the reading keeps
// to tell a URL from other text.
#include "ORVQuartileEventManager.h"
#include "Platform/Asio/AsioScheduler.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fmt/format.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace orlevo;

namespace {

constexpr const char* kEvents[] = {"impression", "firstQuartile", "midpoint", "thirdQuartile",
                                   "complete"};

std::string trackingUrl(const std::string& name) {
    return "http://127.0.0.1:40123/ads/track?e=" + name + "&ad=break-1709316000";
}

std::string percentEncoded(const std::string& text) {
    std::string encoded;
    for (const char c : text) {
        const bool unreserved = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' ||
                                c == '.' || c == '_' || c == '~';
        encoded += unreserved ? std::string(1, c) : fmt::format("%{:02X}", c);
    }
    return encoded;
}

// The ad URL of event `index` of a 30 s break, as the simulator writes it.
std::string adUrl(const std::string& name, int index) {
    return fmt::format(
        "http://127.0.0.1:40123/ads/track?elapsedTime={}&ad=break-1709316000"
        "&tracking={}",
        7.5 * index, percentEncoded(trackingUrl(name)));
}

std::string adBreakAttribute() {
    std::string attribute;
    int share = 0;
    for (const char* name : kEvents) {
        if (!attribute.empty()) {
            attribute += ';';
        }
        attribute += std::string(name) + "," + percentEncoded(adUrl(name, share++));
    }
    return attribute;
}

void BM_AdBreakParse(benchmark::State& state) {
    const auto loop = std::make_shared<orlevo::detail::AsioScheduler>();
    const std::string attribute = adBreakAttribute();
    const auto start = std::chrono::system_clock::time_point{} + std::chrono::seconds(1709316000);
    const VendorDaterangeMetadata dateRange({}, start, start + std::chrono::seconds(30));
    std::size_t entries = 0;
    for (auto _ : state) {
        // A fresh manager: one that has seen the break would pass over it.
        auto manager = std::make_shared<ORVQuartileEventManager>(loop, nullptr);
        manager->generateQuartileEventForAds(attribute, dateRange);
        entries = manager->quartileEvents().size();
    }
    if (entries != std::size(kEvents)) {
        state.SkipWithError("the break did not give five entries");
    }
}
BENCHMARK(BM_AdBreakParse);

void BM_AdBreakParseFloor_CurlParseOnly(benchmark::State& state) {
    std::vector<std::string> urls;
    int share = 0;
    for (const char* name : kEvents) {
        urls.push_back(adUrl(name, share++));
    }
    for (auto _ : state) {
        for (const auto& url : urls) {
            CURLU* handle = curl_url();
            benchmark::DoNotOptimize(
                curl_url_set(handle, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME));
            curl_url_cleanup(handle);
        }
    }
}
BENCHMARK(BM_AdBreakParseFloor_CurlParseOnly);

}  // namespace
