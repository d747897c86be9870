/*
 * Keeps variant_, audio_ and subtitle_ as indexes into master_ and holds them consistent across
 * changes. selectVariant sets the variant and picks new audio and subtitle renditions in its
 * groups. switchVariant adds listener events, cancels in-flight work and reloads the playlists.
 * adaptiveChoice feeds the estimate, buffer and cap into selectVariantForThroughput. failOver
 * marks the current variant failed and picks another. The host-facing getters and setters map
 * rendition indexes to vendor tracks, matching identifiers only inside the current variant's
 * groups. Audio and subtitle changes go through syncRenditionLoaders so the loaders follow the
 * selection.
 */
#include "Engine/HeadlessMedia.h"
#include "Engine/HeadlessPlayer.h"
#include "Platform/MainThreadCheck.h"
#include "Util/ORVLog.h"

#include <limits>

namespace orlevo::detail {

// Precedence is NAME, then the first DEFAULT, then, only with orFirst, the first rendition of the
// group. Example: group [A, B default, C "English"] with keepName "English" gives C; without
// keepName it gives B. With no default and orFirst false, it gives nullopt.
std::optional<std::size_t> HeadlessPlayer::pickRendition(HlsMediaType type,
                                                         const std::string& group,
                                                         const std::string* keepName,
                                                         bool orFirst) const {
    std::optional<std::size_t> first;
    std::optional<std::size_t> byDefault;
    std::optional<std::size_t> byName;
    for (std::size_t i = 0; i < master_.renditions.size(); ++i) {
        const auto& rendition = master_.renditions[i];
        if (rendition.type != type || rendition.groupId != group) {
            continue;
        }
        if (!first) {
            first = i;
        }
        if (!byDefault && rendition.isDefault) {
            byDefault = i;
        }
        if (keepName != nullptr && !byName && rendition.name == *keepName) {
            byName = i;
        }
    }
    if (byName) {
        return byName;
    }
    if (byDefault) {
        return byDefault;
    }
    return orFirst ? first : std::nullopt;
}

void HeadlessPlayer::selectVariant(std::size_t index, bool initial) {
    variant_ = index;
    const HlsVariant& variant = master_.variants[index];
    // Audio: keep the language being heard (by NAME), else DEFAULT, else the first.
    const std::string audioName = audio_ ? master_.renditions[*audio_].name : std::string();
    audio_ = variant.audioGroup.empty() ? std::nullopt
                                        : pickRendition(HlsMediaType::audio, variant.audioGroup,
                                                        audio_ ? &audioName : nullptr, true);
    // Subtitles: on at the start only when a rendition is DEFAULT; later, they stay as they
    // are (the same NAME in the new group, else the DEFAULT one), and off stays off.
    if (variant.subtitlesGroup.empty() || (!initial && !subtitle_)) {
        subtitle_.reset();
    } else {
        const std::string subtitleName =
            subtitle_ ? master_.renditions[*subtitle_].name : std::string();
        // With orFirst false, a new group holding neither the old name nor a DEFAULT turns
        // subtitles off.
        subtitle_ = pickRendition(HlsMediaType::subtitles, variant.subtitlesGroup,
                                  subtitle_ ? &subtitleName : nullptr, false);
    }
}

const HlsVariant* HeadlessPlayer::currentVariant() const {
    return variant_ < master_.variants.size() ? &master_.variants[variant_] : nullptr;
}

void HeadlessPlayer::setMaxSelectableBitrate(std::uint64_t bitsPerSecond) {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    // The cap is always stored but only causes a switch once loaded and not during a source
    // switch.
    maxBitrate_ = bitsPerSecond;
    if (!hasMaster_ || phase_ != Phase::loaded || switchingCdn_) {
        return;
    }
    const std::size_t chosen = adaptiveChoice();
    if (chosen != variant_) {
        switchVariant(chosen);
    }
}

std::size_t HeadlessPlayer::adaptiveChoice() const {
    std::vector<std::size_t> usable;
    for (const auto i : candidates_) {
        if (failedVariants_.count(i) == 0) {
            usable.push_back(i);
        }
    }
    // When every candidate has failed, the current variant stays.
    if (usable.empty()) {
        return variant_;
    }
    AdaptationInput input;
    input.throughput = estimator_.estimate();
    input.measured = estimator_.hasEstimate();
    input.maxBitrate = maxBitrate_;
    input.bufferLevel = phase_ == Phase::loaded ? timeline_.bufferedAhead(position()) : 0;
    if (live_ && phase_ == Phase::loaded) {
        // The edge grows a segment at a time: loaded up to it, the buffer is at least this.
        input.bufferCeiling = std::max(0.0, liveEdge() - position() - media_.targetDuration);
    }
    // The current variant is passed only when its media is known and it has not failed.
    if (hasMedia_ && failedVariants_.count(variant_) == 0) {
        input.current = variant_;
    }
    if (!options_.loadSegments) {
        // Nothing is measured without segments: the cap alone decides, as it always did.
        input.throughput = std::numeric_limits<double>::max();
        input.measured = true;
        input.bufferLevel = std::numeric_limits<double>::max();
    }
    return selectVariantForThroughput(master_.variants, usable, input);
}

void HeadlessPlayer::switchVariant(std::size_t index) {
    // Old quality, audio and subtitle are captured before selectVariant changes them, for the
    // events below.
    const auto old = videoQuality();
    const auto oldAudio = audio();
    const auto oldSubtitle = subtitle_;
    selectVariant(index, false);
    ORV_LOG_D("Switching to variant {} ({} bit/s)", index, master_.variants[index].bandwidth);
    post(&VendorPlayerListener::onVideoDownloadQualityChanged,
         VendorVideoDownloadQualityChangedEvent{old, videoQuality()});
    // No audio event is posted when the new variant has no audio rendition or keeps the same one.
    if (const auto newAudio = audio(); newAudio && newAudio != oldAudio) {
        post(&VendorPlayerListener::onAudioChanged, VendorAudioChangedEvent{oldAudio, *newAudio});
    }
    if (subtitle_ != oldSubtitle) {
        std::optional<VendorSubtitleTrack> before;
        if (oldSubtitle) {
            before = subtitleTrackOf(master_.renditions[*oldSubtitle], *oldSubtitle);
        }
        post(&VendorPlayerListener::onSubtitleChanged, VendorSubtitleChangedEvent{before, {}});
    }
    // Pending reloads and the in-flight segment are cancelled before the loaders sync and the new
    // playlist is requested, so nothing from the old variant lands afterwards.
    if (reloadTimer_) {
        reloadTimer_->cancel();
        reloadTimer_.reset();
    }
    // What was loaded stays; the segment on its way belongs to the old variant.
    if (segmentRequest_) {
        segmentRequest_->cancel();
        segmentRequest_.reset();
    }
    cancelAbandonTimer();
    syncRenditionLoaders();
    requestMediaPlaylist();
}

bool HeadlessPlayer::failOver(const std::string& why, bool unreachable) {
    // A source switch is tried first only for unreachable failures while loaded.
    if (unreachable && phase_ == Phase::loaded && switchCdn(why)) {
        return true;
    }
    failedVariants_.insert(variant_);
    const auto failed = variant_;
    // The lower variants first (they are likelier to get through), then the rest.
    std::optional<std::size_t> next;
    for (const auto i : candidates_) {
        if (failedVariants_.count(i) != 0) {
            continue;
        }
        // Equal bandwidth counts as lower. Example: the failed variant is at 3 Mbit/s and 1, 2 and
        // 5 Mbit/s remain: 2 is chosen, the highest of the lower ones. If only 5 and 8 remain, 5
        // is chosen, the lowest of the higher ones.
        const bool lower = master_.variants[i].bandwidth <= master_.variants[failed].bandwidth;
        if (!next) {
            next = i;
            continue;
        }
        const bool nextLower =
            master_.variants[*next].bandwidth <= master_.variants[failed].bandwidth;
        if ((lower && !nextLower) ||
            (lower == nextLower &&
             (lower ? master_.variants[i].bandwidth > master_.variants[*next].bandwidth
                    : master_.variants[i].bandwidth < master_.variants[*next].bandwidth))) {
            next = i;
        }
    }
    if (!next) {
        // With no variant left, a source switch is the last resort, and only while loaded. False
        // lets the caller report the failure.
        return phase_ == Phase::loaded && switchCdn(why);
    }
    ORV_LOG_W("Variant {} failed ({}); going on with variant {}", failed, why, *next);
    if (phase_ == Phase::loaded) {
        switchVariant(*next);
    } else {
        // Before loading completes, the initial subtitle rule applies and no change events are
        // posted.
        selectVariant(*next, true);
        requestMediaPlaylist();
    }
    return true;
}

std::vector<VendorVideoQuality> HeadlessPlayer::availableVideoQualities() const {
    std::vector<VendorVideoQuality> qualities;
    if (!hasMaster_) {
        return qualities;
    }
    qualities.reserve(candidates_.size());
    // Every candidate is listed in candidates_ order, failed ones included.
    for (const auto i : candidates_) {
        qualities.push_back(videoQualityOf(master_.variants[i], i));
    }
    return qualities;
}

std::optional<VendorVideoQuality> HeadlessPlayer::videoQuality() const {
    if (!hasMaster_ || variant_ >= master_.variants.size()) {
        return std::nullopt;
    }
    return videoQualityOf(master_.variants[variant_], variant_);
}

float HeadlessPlayer::currentVideoFrameRate() const {
    const auto* variant = currentVariant();
    // 0 means no variant or no frame rate known.
    return variant != nullptr && variant->frameRate ? static_cast<float>(*variant->frameRate) : 0;
}

std::vector<VendorAudioTrack> HeadlessPlayer::availableAudio() const {
    std::vector<VendorAudioTrack> tracks;
    const auto* variant = currentVariant();
    if (variant == nullptr || variant->audioGroup.empty()) {
        return tracks;
    }
    for (std::size_t i = 0; i < master_.renditions.size(); ++i) {
        const auto& rendition = master_.renditions[i];
        if (rendition.type == HlsMediaType::audio && rendition.groupId == variant->audioGroup) {
            tracks.push_back(audioTrackOf(rendition, i));
        }
    }
    return tracks;
}

std::optional<VendorAudioTrack> HeadlessPlayer::audio() const {
    if (!audio_) {
        return std::nullopt;
    }
    return audioTrackOf(master_.renditions[*audio_], *audio_);
}

std::optional<std::size_t> HeadlessPlayer::renditionFor(HlsMediaType type,
                                                        const std::string& identifier) const {
    const auto* variant = currentVariant();
    if (variant == nullptr) {
        return std::nullopt;
    }
    const std::string& group =
        type == HlsMediaType::audio ? variant->audioGroup : variant->subtitlesGroup;
    for (std::size_t i = 0; i < master_.renditions.size(); ++i) {
        const auto& rendition = master_.renditions[i];
        // An empty group matches nothing, so a variant without that group yields nullopt.
        if (rendition.type != type || group.empty() || rendition.groupId != group) {
            continue;
        }
        // Identifiers are compared as the vendor tracks build them, not as raw NAME values.
        const std::string candidate = type == HlsMediaType::audio
                                          ? audioTrackOf(rendition, i).identifier
                                          : subtitleTrackOf(rendition, i).identifier;
        if (candidate == identifier) {
            return i;
        }
    }
    return std::nullopt;
}

void HeadlessPlayer::setAudio(const std::string& identifier) {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    const auto index = renditionFor(HlsMediaType::audio, identifier);
    if (!index) {
        ORV_LOG_W("No audio track {}", identifier);
        return;
    }
    // Choosing the track already playing posts no event and leaves abandonedAudio_ as it is.
    if (index == audio_) {
        return;
    }
    const auto old = audio();
    audio_ = index;
    // A choice of the host's tries the rendition again, even one given up before.
    abandonedAudio_.erase(master_.renditions[*index].uri);
    syncRenditionLoaders();
    // audio() is set here because audio_ was just given a valid index.
    post(&VendorPlayerListener::onAudioChanged, VendorAudioChangedEvent{old, *audio()});
}

std::vector<VendorSubtitleTrack> HeadlessPlayer::availableSubtitles() const {
    std::vector<VendorSubtitleTrack> tracks;
    // Outside loading and loaded there is nothing to list, not even the off track.
    if (phase_ != Phase::loaded && phase_ != Phase::loading) {
        return tracks;
    }
    // The off track always comes first whenever a list is returned.
    tracks.push_back(subtitlesOffTrack());
    const auto* variant = currentVariant();
    if (variant == nullptr || variant->subtitlesGroup.empty()) {
        return tracks;
    }
    for (std::size_t i = 0; i < master_.renditions.size(); ++i) {
        const auto& rendition = master_.renditions[i];
        if (rendition.type == HlsMediaType::subtitles &&
            rendition.groupId == variant->subtitlesGroup) {
            tracks.push_back(subtitleTrackOf(rendition, i));
        }
    }
    return tracks;
}

VendorSubtitleTrack HeadlessPlayer::subtitle() const {
    if (!subtitle_) {
        return subtitlesOffTrack();
    }
    return subtitleTrackOf(master_.renditions[*subtitle_], *subtitle_);
}

void HeadlessPlayer::setSubtitle(const std::optional<std::string>& identifier) {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    std::optional<std::size_t> index;
    // Both nullopt and kSubtitlesOffIdentifier mean off. An unknown identifier leaves the
    // selection unchanged.
    if (identifier && *identifier != kSubtitlesOffIdentifier) {
        index = renditionFor(HlsMediaType::subtitles, *identifier);
        if (!index) {
            ORV_LOG_W("No subtitle track {}", *identifier);
            return;
        }
    }
    if (index == subtitle_) {
        return;
    }
    // The event carries nullopt on either side when subtitles are off.
    std::optional<VendorSubtitleTrack> old;
    if (subtitle_) {
        old = subtitle();
    }
    subtitle_ = index;
    syncRenditionLoaders();
    std::optional<VendorSubtitleTrack> now;
    if (subtitle_) {
        now = subtitle();
    }
    post(&VendorPlayerListener::onSubtitleChanged, VendorSubtitleChangedEvent{old, now});
}

void HeadlessPlayer::removeSubtitle(const std::string& identifier) {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    // Playlist renditions stay listed; removing the selected one turns subtitles off.
    if (subtitle_ && subtitle().identifier == identifier) {
        setSubtitle(std::nullopt);
    }
}

}  // namespace orlevo::detail
