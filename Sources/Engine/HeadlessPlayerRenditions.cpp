#include "Engine/HeadlessPlayer.h"

namespace orlevo::detail {

void HeadlessPlayer::syncRenditionLoaders() {
    // Without media (load tests) there is nothing a rendition's playlist would be used for.
    if (phase_ != Phase::loaded || !options_.loadSegments || switchingCdn_) {
        return;
    }
    const auto sync = [&](std::shared_ptr<RenditionLoader>& loader,
                          const std::optional<std::size_t>& chosen, const char* kind) {
        const HlsRendition* rendition =
            chosen && *chosen < master_.renditions.size() ? &master_.renditions[*chosen] : nullptr;
        const std::string url = rendition != nullptr ? rendition->uri : std::string();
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
