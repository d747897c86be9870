/*
 * Checks HlsUriResolver against a base that carries a query and a fragment. For each listed
 * reference, resolve and resolveWithCurl must both give the expected URI. Dot segments are
 * removed, root- and scheme-relative references are handled, spaces are percent-encoded, and
 * absolute URIs and other schemes are kept. Edge-case names only need the two methods to agree.
 * Bases that are not usable URLs leave references unchanged.
 */
#include "unit/HlsParserTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace orlevo::detail;
using namespace std::chrono;
using namespace hlstest;
using ::testing::ElementsAre;
using ::testing::Pair;

// ---------------------------------------------------------------------------------------
// URIs

TEST(HlsUriResolverTest, ResolvesRelativeReferencesAndKeepsAbsoluteOnes) {
    // The base's "?token=abc#t" must not reach the results: "seg1.ts" becomes ".../ch1/seg1.ts".
    const HlsUriResolver resolver("https://cdn.example.com/live/ch1/index.m3u8?token=abc#t");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"seg1.ts", "https://cdn.example.com/live/ch1/seg1.ts"},
        {"live-video=1-2.ts?x=1&y=2", "https://cdn.example.com/live/ch1/live-video=1-2.ts?x=1&y=2"},
        {"sub/a.ts", "https://cdn.example.com/live/ch1/sub/a.ts"},
        {"../keys/k", "https://cdn.example.com/live/keys/k"},
        {"./a/../b.ts", "https://cdn.example.com/live/ch1/b.ts"},
        {"/root.ts", "https://cdn.example.com/root.ts"},
        {"//other.example.com/x.ts", "https://other.example.com/x.ts"},
        {"a b.ts", "https://cdn.example.com/live/ch1/a%20b.ts"},
        {"http://elsewhere/a.ts", "http://elsewhere/a.ts"},
        {"skd://asset-1", "skd://asset-1"},
        {"data:text/plain;base64,AAAA", "data:text/plain;base64,AAAA"},
        {"", ""},
    };
    // Both methods must produce the same listed value, so the direct join and curl are pinned to
    // one answer.
    for (const auto& [reference, expected] : cases) {
        EXPECT_EQ(resolver.resolve(reference), expected) << reference;
        EXPECT_EQ(resolver.resolveWithCurl(reference), expected) << reference;
    }
    // Names at the edge of the direct join give what curl gives.
    for (const char* reference : {"a..b.ts", ".hidden", "..x", "a/./b", "a/..", "x?../y", "a//b",
                                  "a,b;c=d@e!$'()*+~.ts", "%41.ts", "ä.ts", "a#frag"}) {
        // No fixed answer for these, only agreement with curl.
        EXPECT_EQ(resolver.resolve(reference), resolver.resolveWithCurl(reference)) << reference;
    }
    // Without a usable base every reference stays as written.
    for (const char* base : {"", "not a url", "://"}) {
        EXPECT_EQ(HlsUriResolver(base).resolve("seg1.ts"), "seg1.ts") << base;
    }
}

}  // namespace
