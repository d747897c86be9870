/*
 * Moves a loaded player from a failing manifest URL to the next mirror and rebuilds its variant
 * choice from that mirror's manifest. cdn_ selects the URL: 0 is the source's own URL and n is
 * alternateUrls()[n-1]. switchCdn advances cdn_, cancels the pending reload, playlist, segment,
 * rendition and abandon work, and fetches the new manifest, whose answer arrives in
 * onAlternateManifest. A failed fetch, an unparsable body, or a master playlist without variants
 * or playable variants moves on to the next mirror, and the player fails only when none remain. On
 * success the chosen audio and subtitle renditions are found again by name, a variant is chosen
 * afresh, and the media playlist request completes the switch.
 */
#include "Engine/HeadlessMedia.h"
#include "Engine/HeadlessPlayer.h"
#include "Util/ORVLog.h"
#include "Util/UrlRedaction.h"

#include <fmt/format.h>

namespace orlevo::detail {

namespace {

// Returns the first rendition matching both type and name, or an empty optional when the new
// manifest has no such rendition, which leaves that track unselected.
std::optional<std::size_t> renditionNamed(const MasterPlaylist& master, HlsMediaType type,
                                          const std::string& name) {
    for (std::size_t i = 0; i < master.renditions.size(); ++i) {
        if (master.renditions[i].type == type && master.renditions[i].name == name) {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace

const std::string& HeadlessPlayer::manifestUrl() const {
    // A function-local static gives a stable empty string to return by reference while no source
    // is set.
    static const std::string none;
    if (!source_) {
        return none;
    }
    // With cdn_ at 2 this reads alternateUrls()[1]; switchCdn never lets cdn_ pass
    // alternateUrls().size(), so the index stays in range.
    return cdn_ == 0 ? source_->url() : source_->alternateUrls()[cdn_ - 1];
}

bool HeadlessPlayer::switchCdn(const std::string& why) {
    // Refuses on the last mirror: with two alternates and cdn_ already at 2 it returns false, and
    // callers then report the failure themselves.
    if (!source_ || cdn_ >= source_->alternateUrls().size()) {
        return false;
    }
    // Advanced before logging and fetching, so both use the new mirror's URL.
    ++cdn_;
    ORV_LOG_W("CDN failing ({}); going on with {}", why, redactUrl(manifestUrl()));
    if (reloadTimer_) {
        reloadTimer_->cancel();
        reloadTimer_.reset();
    }
    // Pointers to both request members, so one loop cancels and clears each of them.
    for (auto* request : {&playlistRequest_, &segmentRequest_}) {
        if (*request) {
            (*request)->cancel();
            request->reset();
        }
    }
    stopRenditionLoaders();
    cancelAbandonTimer();
    switchingCdn_ = true;
    // The answer goes to onAlternateManifest rather than the first-load handler.
    playlistRequest_ = fetch(EngineRequestKind::playlist, HttpMethod::get, manifestUrl(), {},
                             std::nullopt, &HeadlessPlayer::onAlternateManifest);
    return true;
}

void HeadlessPlayer::onAlternateManifest(std::uint64_t generation, LoadResult result) {
    // Ignores answers from an older generation or arriving after the player left the loaded phase.
    if (generation != generation_ || phase_ != Phase::loaded) {
        return;
    }
    playlistRequest_.reset();
    const std::string url = manifestUrl();
    if (!result.ok()) {
        const auto& outcome = result.outcome;
        const std::string message =
            outcome.hasResponse()
                ? fmt::format("Manifest request answered HTTP {}: {}",
                              outcome.response().statusCode, redactUrl(url))
                : fmt::format("Manifest could not be fetched ({}): {}",
                              redactUrlsInText(outcome.failure().description), redactUrl(url));
        // Each failure tries the next mirror first; the error is reported only once switchCdn
        // refuses.
        if (!switchCdn(message)) {
            failFetch("Manifest", url, result);
        }
        return;
    }
    const auto& body = result.outcome.response().body;
    auto parsed = parsePlaylist(
        std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), result.url);
    // A null master with a successful parse means the body was a media playlist, which is handled
    // by the else branch below.
    auto* master = parsed.ok() ? std::get_if<MasterPlaylist>(&parsed.value()) : nullptr;
    if (!parsed.ok() || (master != nullptr && master->variants.empty())) {
        const std::string message = fmt::format("Manifest could not be parsed: {}", redactUrl(url));
        if (!switchCdn(message)) {
            fail(HeadlessErrorCode::playlistUnparsable, message);
        }
        return;
    }

    const auto oldQuality = videoQuality();
    if (master != nullptr) {
        // The same renditions by name on the new CDN (their place in its playlist may
        // differ); selectVariant then keeps them within the chosen variant's groups.
        const std::string audioName = audio_ ? master_.renditions[*audio_].name : std::string();
        const std::string subtitleName =
            subtitle_ ? master_.renditions[*subtitle_].name : std::string();
        master_ = std::move(*master);
        hasMaster_ = true;
        audio_ = audioName.empty() ? std::nullopt
                                   : renditionNamed(master_, HlsMediaType::audio, audioName);
        subtitle_ = subtitleName.empty()
                        ? std::nullopt
                        : renditionNamed(master_, HlsMediaType::subtitles, subtitleName);
        // Variants are filtered by maxVideoHeight, and failures recorded against the old mirror's
        // variants are dropped.
        candidates_ = playableVariants(master_.variants, VariantFilter{options_.maxVideoHeight});
        failedVariants_.clear();
        if (candidates_.empty()) {
            if (!switchCdn("no playable variant")) {
                fail(HeadlessErrorCode::noVariants, "Manifest lists no variant: " + redactUrl(url));
            }
            return;
        }
        // A variant index of the old CDN may not exist here: the choice starts afresh.
        variant_ = candidates_.front();
        selectVariant(adaptiveChoice(), false);
    } else {
        // A media playlist given directly: its mirror is the one variant.
        HlsVariant only;
        // The response's URL serves as the single variant's URI.
        only.uri = result.url;
        master_ = MasterPlaylist{};
        master_.variants.push_back(std::move(only));
        candidates_ = {0};
        variant_ = 0;
        failedVariants_.clear();
    }
    // oldQuality was taken before master_ changed, so listeners see the quality before and after
    // along with the new manifest URL.
    post(&VendorPlayerListener::onVideoDownloadQualityChanged,
         VendorVideoDownloadQualityChangedEvent{oldQuality, videoQuality(), manifestUrl()});
    // The media playlist of the new CDN ends the switch; its segments share the old one's
    // sequence numbers, so the timeline (and what of it is loaded) carries on.
    requestMediaPlaylist();
}

}  // namespace orlevo::detail
