/*
 * Checks the redirect rules of the curl layer in two parts. decideRedirect judges one hop from a
 * URL to another for a request kind and returns an optional refusal text and a cross-origin flag.
 * redirectedRequest, redirectedMethod and isFollowedRedirect then build the request for a followed
 * hop. The table shows that backend requests stay on their origin while media and tracking
 * requests may change host, and that each of the three kinds refuses a drop from https to http.
 */
#include "Platform/Curl/RedirectPolicy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using orlevo::detail::decideRedirect;
using orlevo::detail::HttpMethod;
using orlevo::detail::HttpRequest;
using orlevo::detail::HttpRequestKind;

// One table row: name becomes the test name, followed says whether the hop must be taken, and
// crossOrigin is the flag the decision must report.
struct RedirectCase {
    const char* name;
    HttpRequestKind kind;
    const char* from;
    const char* to;
    bool followed;
    bool crossOrigin;
};

class RedirectPolicyTest : public ::testing::TestWithParam<RedirectCase> {};

TEST_P(RedirectPolicyTest, FollowsOnlyWhatTheKindAllows) {
    const auto& c = GetParam();
    const auto decision = decideRedirect(c.kind, c.from, c.to);
    // A hop counts as followed when there is no refusal; on a mismatch the refusal text, or an
    // empty string when there is none, is printed with the failure.
    EXPECT_EQ(!decision.refusal.has_value(), c.followed) << decision.refusal.value_or("");
    EXPECT_EQ(decision.crossOrigin, c.crossOrigin);
}

constexpr auto kBackend = HttpRequestKind::backend;
constexpr auto kMedia = HttpRequestKind::media;
constexpr auto kTracking = HttpRequestKind::tracking;

// Host comparison ignores case and port 443 matches the https default, so
// BackendHostCaseAndDefaultPort is same-origin. A change of host, port or scheme from http to
// https is cross-origin and refused for backend but followed for media and tracking. Downgrades,
// ftp, file and unparsable targets are refused with crossOrigin reported false.
INSTANTIATE_TEST_SUITE_P(
    Redirects, RedirectPolicyTest,
    ::testing::Values(
        RedirectCase{"BackendSameOrigin", kBackend, "https://api.example/v1/a",
                     "https://api.example/v1/b", true, false},
        RedirectCase{"BackendHostCaseAndDefaultPort", kBackend, "https://API.example/a",
                     "https://api.example:443/b", true, false},
        RedirectCase{"BackendOtherHost", kBackend, "https://api.example/a",
                     "https://evil.example/a", false, true},
        RedirectCase{"BackendOtherPort", kBackend, "http://127.0.0.1:8000/a",
                     "http://127.0.0.1:8001/a", false, true},
        RedirectCase{"BackendHttpToHttps", kBackend, "http://api.example/a",
                     "https://api.example/a", false, true},
        RedirectCase{"BackendDowngrade", kBackend, "https://api.example/a", "http://api.example/a",
                     false, false},
        RedirectCase{"MediaOtherHost", kMedia, "https://cdn-a.example/m.m3u8",
                     "https://cdn-b.example/m.m3u8", true, true},
        RedirectCase{"MediaHttpToHttps", kMedia, "http://cdn.example/m", "https://cdn.example/m",
                     true, true},
        RedirectCase{"MediaDowngrade", kMedia, "https://cdn.example/m", "http://cdn.example/m",
                     false, false},
        RedirectCase{"TrackingOtherHost", kTracking, "https://ads.example/t",
                     "https://track.example/t", true, true},
        RedirectCase{"TrackingDowngrade", kTracking, "https://ads.example/t",
                     "http://ads.example/t", false, false},
        RedirectCase{"OtherScheme", kMedia, "https://cdn.example/m", "ftp://cdn.example/m", false,
                     false},
        RedirectCase{"FileScheme", kMedia, "http://cdn.example/m", "file:///etc/passwd", false,
                     false},
        RedirectCase{"NotAUrl", kMedia, "https://cdn.example/m", "not a url", false, false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A POST with a body and three headers is redirected once per status. 301, 302 and 303 turn it
// into a GET without body, while 307 and 308 keep method and body; across origins only the range
// header is carried, so AuthorizationToken and X-Other are dropped.
TEST(RedirectedRequestTest, MethodBodyAndHeadersOfTheNextHop) {
    HttpRequest post;
    post.kind = kMedia;
    post.method = HttpMethod::post;
    post.url = "https://a.example/x";
    post.body = "body";
    post.headers = {{"AuthorizationToken", "t"}, {"range", "bytes=0-9"}, {"X-Other", "o"}};

    for (const long status : {301L, 302L, 303L}) {
        const auto next =
            orlevo::detail::redirectedRequest(post, status, "https://a.example/y", false);
        EXPECT_EQ(next.method, HttpMethod::get) << status;
        EXPECT_FALSE(next.body) << status;
        EXPECT_EQ(next.headers, post.headers) << "same origin keeps every field";
    }
    for (const long status : {307L, 308L}) {
        const auto next =
            orlevo::detail::redirectedRequest(post, status, "https://b.example/y", true);
        EXPECT_EQ(next.method, HttpMethod::post) << status;
        EXPECT_EQ(next.body, "body") << status;
        EXPECT_EQ(next.url, "https://b.example/y");
        EXPECT_EQ(next.headers, (orlevo::detail::HttpHeaders{{"range", "bytes=0-9"}}))
            << "another origin gets only the range";
    }
    // HEAD stays HEAD even on 303 and 307 leaves a GET alone; 300 and 304 are not followed, 308
    // is.
    EXPECT_EQ(orlevo::detail::redirectedMethod(HttpMethod::head, 303), HttpMethod::head);
    EXPECT_EQ(orlevo::detail::redirectedMethod(HttpMethod::get, 307), HttpMethod::get);
    EXPECT_FALSE(orlevo::detail::isFollowedRedirect(304));
    EXPECT_FALSE(orlevo::detail::isFollowedRedirect(300));
    EXPECT_TRUE(orlevo::detail::isFollowedRedirect(308));
}

}  // namespace
