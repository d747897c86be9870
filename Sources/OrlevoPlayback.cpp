// Orlevo's playback state and commands, the time model, tracks and qualities: mostly
// the engine's, with the live programme's bounds where the programme manager knows them.
#include "Events/VendorTrackConversion.h"
#include "OrlevoImpl.h"
#include "Stats/PlaybackStatsCollector.h"
#include "Util/ORVLog.h"

#include <utility>

using namespace orlevo;

// Forwarded state and commands

bool Orlevo::isDestroyed() const {
    return impl_->player_->isDestroyed();
}
bool Orlevo::isMuted() const {
    return impl_->player_->isMuted();
}
int Orlevo::volume() const {
    return impl_->player_->volume();
}
void Orlevo::setVolume(int volume) {
    impl_->player_->setVolume(volume);
}
bool Orlevo::isPaused() const {
    return impl_->player_->isPaused();
}
bool Orlevo::isPlaying() const {
    return impl_->player_->isPlaying();
}
bool Orlevo::isLive() const {
    return impl_->player_->isLive();
}
double Orlevo::currentTime() const {
    return impl_->player_->currentTime();
}
std::shared_ptr<ORVPlayerConfiguration> Orlevo::config() const {
    return impl_->playerConfiguration_;
}
double Orlevo::timeShift() const {
    return impl_->player_->timeShift();
}
void Orlevo::setTimeShift(double timeShift) {
    impl_->player_->setTimeShift(timeShift);
}
bool Orlevo::isAd() const {
    return impl_->player_->isAd();
}
bool Orlevo::isAirPlayActive() const {
    return impl_->player_->isAirPlayActive();
}
bool Orlevo::isAirPlayAvailable() const {
    return impl_->player_->isAirPlayAvailable();
}
float Orlevo::playbackSpeed() const {
    return impl_->player_->playbackSpeed();
}
void Orlevo::setPlaybackSpeed(float speed) {
    impl_->player_->setPlaybackSpeed(speed);
}

double Orlevo::bufferLevel() const {
    // Only the forward-duration buffer is reported: the seconds buffered ahead of the playhead.
    return impl_->player_->buffer().getLevel(VendorBufferType::forwardDuration).level;
}

ORVMediaSourceType Orlevo::streamType() const {
    // none is returned both when no source is configured and when the engine's raw type has no
    // ORVMediaSourceType counterpart.
    if (!impl_->sourceConfig_) {
        return ORVMediaSourceType::none;
    }
    return ORVMediaSourceTypeFromRaw(static_cast<std::int64_t>(impl_->sourceConfig_->type()))
        .value_or(ORVMediaSourceType::none);
}

std::uint64_t Orlevo::maxSelectableBitrate() const {
    return impl_->player_->maxSelectableBitrate();
}
void Orlevo::setMaxSelectableBitrate(std::uint64_t bitsPerSecond) {
    impl_->player_->setMaxSelectableBitrate(bitsPerSecond);
}
float Orlevo::currentVideoFrameRate() const {
    return impl_->player_->currentVideoFrameRate();
}
void Orlevo::unload() {
    // The overload that takes no argument passes an empty completion, so nothing is reported back
    // to the caller.
    unload(std::function<void(ORVFinalBeaconFate)>{});
}
void Orlevo::unload(std::function<void(ORVFinalBeaconFate)> completion) {
    // The stats load ends first, before the program manager or the engine starts tearing down.
    if (impl_->services_->playbackStats) {
        impl_->services_->playbackStats->endLoad();
    }
    // With a program manager, the completion is handed to it and its unload decides the final
    // beacon's fate.
    if (impl_->programMgr_) {
        impl_->programMgr_->unload(std::move(completion));
    } else if (completion) {
        impl_->services_->scheduler->postToMain(
            [completion = std::move(completion)] { completion(ORVFinalBeaconFate::noneOwed); });
    }
    // The engine unloads last, after the completion has been handed on or posted.
    impl_->player_->unload();
}
void Orlevo::destroy() {
    impl_->player_->destroy();
}
void Orlevo::play() {
    impl_->player_->play();
}
void Orlevo::pause() {
    impl_->player_->pause();
}
void Orlevo::setBufferTargetLevel(double value) {
    impl_->player_->buffer().setTargetLevel(value);
}
void Orlevo::seek(double time) {
    impl_->player_->seek(time);
}
void Orlevo::mute() {
    impl_->player_->mute();
}
void Orlevo::unmute() {
    impl_->player_->unmute();
}

double Orlevo::currentTime(ORVTimeMode mode) const {
    // The mode is converted by its numeric value, so ORVTimeMode and VendorTimeMode must keep the
    // same numbering.
    return impl_->player_->currentTimeInMode(
        static_cast<VendorTimeMode>(static_cast<std::uint32_t>(mode)));
}

// Time model

double Orlevo::duration() const {
    // A duration known to the current programme wins over the engine's. The engine's value is used
    // only when there is no programme or it reports no duration.
    if (impl_->programMgr_ && impl_->programMgr_->currentProgram()) {
        if (const auto programDuration = impl_->programMgr_->currentProgram()->getDuration()) {
            return *programDuration;
        }
    }
    return impl_->player_->duration();
}

std::optional<double> Orlevo::currentProgramStart() const {
    const auto& program = impl_->programMgr_->currentProgram();
    if (!program) {
        return std::nullopt;
    }
    // Gives seconds since the epoch as a double. For example, a start 90 s after the epoch gives
    // 90.0. It returns nullopt when there is no programme or no start date.
    const auto start = program->startDate();
    if (!start) {
        return std::nullopt;
    }
    return std::chrono::duration<double>(start->time_since_epoch()).count();
}

std::optional<ORVTimeRange> Orlevo::getSeekableRange() const {
    // Before a source has loaded, or without a program manager, no range exists and an error is
    // logged.
    if (!impl_->programMgr_ || !impl_->hasSourceLoaded_) {
        ORV_LOG_E("Seekable range for the current program is not available yet!");
        return std::nullopt;
    }
    // When the stream is not live, the range is built from the engine's duration alone.
    if (!impl_->programMgr_->isLive()) {
        return ORVTimeRange(impl_->player_->duration());
    }
    // For live streams the range is built from the playhead, the current time shift, the deepest
    // allowed shift and the programme start when one is known.
    const double current = impl_->player_->currentTime();
    const double shift = impl_->player_->timeShift();
    const double maxShift = impl_->player_->maxTimeShift();
    return ORVTimeRange(current, shift, maxShift, currentProgramStart());
}

double Orlevo::maxTimeShift() const {
    // The maximum shift is the negated duration of the seekable range. For example, a 600 s range
    // gives -600. When no range is available, which also logs an error, the engine's own value is
    // used.
    if (const auto range = getSeekableRange()) {
        return -range->duration;
    }
    return impl_->player_->maxTimeShift();
}

std::optional<ORVTimeRange> Orlevo::getCurrentLiveProgramTimeRange() const {
    const ORVProgram* program = impl_->programMgr_ && impl_->programMgr_->currentProgram()
                                    ? &*impl_->programMgr_->currentProgram()
                                    : nullptr;
    // Both a start date and an end date are required; a programme missing either one gives
    // nullopt.
    if (program == nullptr || !program->startDate() || !program->endDate()) {
        ORV_LOG_E("Time range for the current live program is not available yet!");
        return std::nullopt;
    }
    return ORVTimeRange(*program->startDate(), *program->endDate());
}

// Tracks and qualities

std::vector<std::shared_ptr<const ORVSubtitleTrack>> Orlevo::getAvailableSubtitleTracks() const {
    std::vector<std::shared_ptr<const ORVSubtitleTrack>> tracks;
    // Engine tracks are converted one by one in engine order.
    for (const auto& track : impl_->player_->availableSubtitles()) {
        tracks.push_back(orlevo::detail::toSubtitleTrack(track));
    }
    return tracks;
}

std::shared_ptr<const ORVSubtitleTrack> Orlevo::getCurrentSubtitleTrack() const {
    return orlevo::detail::toSubtitleTrack(impl_->player_->subtitle());
}

std::vector<std::shared_ptr<const ORVAudioTrack>> Orlevo::getAvailableAudioTracks() const {
    std::vector<std::shared_ptr<const ORVAudioTrack>> tracks;
    for (const auto& track : impl_->player_->availableAudio()) {
        tracks.push_back(orlevo::detail::toAudioTrack(track));
    }
    return tracks;
}

std::shared_ptr<const ORVAudioTrack> Orlevo::getCurrentAudioTrack() const {
    return orlevo::detail::toAudioTrack(impl_->player_->audio());
}

std::vector<std::shared_ptr<const ORVVideoQuality>> Orlevo::availableVideoQualities() const {
    std::vector<std::shared_ptr<const ORVVideoQuality>> qualities;
    for (const auto& quality : impl_->player_->availableVideoQualities()) {
        qualities.push_back(orlevo::detail::toVideoQuality(quality));
    }
    return qualities;
}

std::shared_ptr<const ORVVideoQuality> Orlevo::videoQuality() const {
    return orlevo::detail::toVideoQuality(impl_->player_->videoQuality());
}

void Orlevo::removeSubtitle(const std::string& trackIdentifier) {
    impl_->player_->removeSubtitle(trackIdentifier);
}

void Orlevo::setSubtitle(const std::optional<std::string>& trackIdentifier) {
    impl_->player_->setSubtitle(trackIdentifier);
}

void Orlevo::setAudio(const std::string& trackIdentifier) {
    impl_->player_->setAudio(trackIdentifier);
}
