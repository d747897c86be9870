// The engine behind a CDN that redirects: relative URIs resolve against the URL that
// answered, not the one asked for, and every engine request is a media request.
#include "Engine/HeadlessPlayer.h"
#include "support/ManualScheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orlevo::detail {
namespace {

using ::testing::ElementsAre;

// Answers from a table of URL -> (body, effective URL); records what was asked.
class RedirectingTransport final : public HttpTransport {
public:
    explicit RedirectingTransport(std::shared_ptr<Scheduler> scheduler)
        : scheduler_(std::move(scheduler)) {}

    std::shared_ptr<HttpRequestHandle> start(HttpRequest request, OnFinished onFinished) override {
        requests.push_back(request.url);
        kinds.push_back(request.kind);
        const auto found = answers.find(request.url);
        HttpOutcome outcome =
            found == answers.end()
                ? HttpOutcome(HttpResponse{404, {}, {}})
                : HttpOutcome(HttpResponse{200,
                                           {found->second.first.begin(), found->second.first.end()},
                                           found->second.second});
        if (auto task = onFinished(std::move(outcome))) {
            scheduler_->postToMain(std::move(task));
        }
        return nullptr;
    }

    std::map<std::string, std::pair<std::string, std::string>> answers;
    std::vector<std::string> requests;
    std::vector<HttpRequestKind> kinds;

private:
    std::shared_ptr<Scheduler> scheduler_;
};

TEST(HeadlessPlayerRedirectTest, RelativeUrisFollowTheUrlThatAnswered) {
    auto scheduler = std::make_shared<testing::ManualScheduler>();
    auto transport = std::make_shared<RedirectingTransport>(scheduler);
    // The origin sends the master to an edge; the edge sends the media playlist on again;
    // a transport that cannot tell (empty effective URL) leaves the requested one.
    transport->answers["https://origin.example/live/master.m3u8"] = {
        "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360\nv/index.m3u8\n",
        "https://edge-1.example/t/master.m3u8"};
    transport->answers["https://edge-1.example/t/v/index.m3u8"] = {
        "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXT-X-PLAYLIST-TYPE:VOD\n"
        "#EXTINF:6,\ns0.ts\n#EXTINF:6,\n../s1.ts\n#EXT-X-ENDLIST\n",
        "https://edge-2.example/u/v/index.m3u8"};
    transport->answers["https://edge-2.example/u/v/s0.ts"] = {"x", ""};
    transport->answers["https://edge-2.example/u/s1.ts"] = {"x", ""};

    auto player = HeadlessPlayer::create(nullptr, scheduler, transport);
    player->load(std::make_shared<VendorSourceConfig>("https://origin.example/live/master.m3u8",
                                                      VendorSourceType::hls));
    for (int i = 0; i < 10; ++i) {
        scheduler->runUntilIdle();
    }
    EXPECT_THAT(transport->requests,
                ElementsAre("https://origin.example/live/master.m3u8",
                            "https://edge-1.example/t/v/index.m3u8",
                            "https://edge-2.example/u/v/s0.ts", "https://edge-2.example/u/s1.ts"));
    for (const auto kind : transport->kinds) {
        EXPECT_EQ(kind, HttpRequestKind::media);
    }
    EXPECT_EQ(player->fetchedSegmentCount(), 2U);
}

}  // namespace
}  // namespace orlevo::detail
