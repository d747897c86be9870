#include "Engine/HeadlessPlayer.h"
#include "Util/ORVLog.h"
#include "Util/UrlRedaction.h"

#include <string>
#include <string_view>

namespace orlevo::detail {

namespace {

// An output that plays waits for the sound it was promised: an audio rendition that fails
// this many requests in a row (each after its retries, a target duration apart) is given up
// rather than hold the pictures up for good. The headless engine keeps no such promise and
// goes on trying.
constexpr int kAudioFailuresBeforeGivingUp = 3;

}  // namespace

void HeadlessPlayer::syncRenditionLoaders() {
    // Without media (load tests) there is nothing a rendition's playlist would be used for.
    if (phase_ != Phase::loaded || !options_.loadSegments || switchingCdn_) {
        return;
    }
    const auto sync = [&](std::shared_ptr<RenditionLoader>& loader,
                          const std::optional<std::size_t>& chosen, const char* kind) {
        const HlsRendition* rendition =
            chosen && *chosen < master_.renditions.size() ? &master_.renditions[*chosen] : nullptr;
        const bool playsSound = options_.sink && options_.sink->refillsOnFlush();
        const bool audio = std::string_view(kind) == "audio";
        std::string url = rendition != nullptr ? rendition->uri : std::string();
        if (audio && abandonedAudio_.count(url) != 0) {
            url.clear();  // the sound is the variant's own
        }
        if (loader && loader->playlistUrl() == url) {
            return;
        }
        if (loader) {
            loader->stop();
            loader.reset();
        }
        if (url.empty()) {
            return;  // none chosen, or carried in the variant's own stream
        }
        RenditionLoaderSetup setup;
        setup.scheduler = scheduler_;
        setup.transport = transport_;
        setup.retryPolicy = retryPolicy_;
        setup.sink = options_.sink;
        setup.live = live_;
        setup.fallbackEnd = timeline_.end();
        setup.definitions = master_.definitions;
        setup.seed = seed_;
        setup.keys = segmentSteps_.keyCache();
        seed_ += 1000;
        if (audio && playsSound) {
            setup.giveUpAfter = kAudioFailuresBeforeGivingUp;
            setup.onGiveUp = [weak = weak_from_this(), url] {
                if (auto self = weak.lock()) {
                    self->giveUpAudioRendition(url);
                }
            };
        }
        loader = RenditionLoader::start(kind, url, rendition->name, std::move(setup));
        loader->pump(position(), bufferTarget_);
    };
    // By playlist, not by loader: a new loader may sit where the old one was freed.
    const std::string audioBefore = audioLoader_ ? audioLoader_->playlistUrl() : std::string();
    sync(audioLoader_, audio_, "audio");
    sync(subtitleLoader_, subtitle_, "subtitles");
    const std::string audioAfter = audioLoader_ ? audioLoader_->playlistUrl() : std::string();
    // An output that plays holds the old sound (or none) for the media it was given.
    if (audioAfter != audioBefore && outputFed_ && options_.sink &&
        options_.sink->refillsOnFlush()) {
        restartOutput();
        maybeLoadSegment();
    }
}

void HeadlessPlayer::giveUpAudioRendition(const std::string& url) {
    // News of a loader since replaced (another track, another source) is stale.
    if (!audioLoader_ || audioLoader_->playlistUrl() != url || !audioLoader_->hasGivenUp()) {
        return;
    }
    const std::string name = audio_ ? master_.renditions[*audio_].name : std::string();
    ORV_LOG_W(
        "The audio rendition \"{}\" keeps failing ({}): it is given up for this source, "
        "the output goes on with the variant's own sound",
        name, redactUrl(url));
    abandonedAudio_.insert(url);
    syncRenditionLoaders();
}

void HeadlessPlayer::pumpRenditions() {
    if (phase_ != Phase::loaded || (!audioLoader_ && !subtitleLoader_)) {
        return;
    }
    const double at = position();
    for (auto* loader : {audioLoader_.get(), subtitleLoader_.get()}) {
        if (loader != nullptr) {
            loader->pump(at, bufferTarget_);
        }
    }
}

void HeadlessPlayer::reloadRenditions() {
    for (auto* loader : {audioLoader_.get(), subtitleLoader_.get()}) {
        if (loader != nullptr) {
            loader->reload();
        }
    }
}

void HeadlessPlayer::stopRenditionLoaders() {
    for (auto* loader : {&audioLoader_, &subtitleLoader_}) {
        if (*loader) {
            (*loader)->stop();
            loader->reset();
        }
    }
}

}  // namespace orlevo::detail
