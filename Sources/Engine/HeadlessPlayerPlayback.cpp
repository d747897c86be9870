/*
 * Keeps the playhead and playback state of a loaded player. The position is stored as position_ at
 * clock reading positionTick_ (see rebase). While playing and not stalled, the current position is
 * position_ advanced along the timeline by the elapsed clock. The clock is the sink's played
 * seconds when it reports them, otherwise the scheduler tick scaled by speed. A repeating tick
 * timer drives onTick, which handles window slides, end of stream, stalls, time events and segment
 * loading. Listener calls made through raise can re-enter the player, so each one is followed by a
 * generation check that stops further work.
 */
#include "Engine/HeadlessPlayer.h"
#include "Platform/MainThreadCheck.h"

#include <algorithm>
#include <cmath>

namespace orlevo::detail {

namespace {

// Floor for the tick period: a configured 0.001 s becomes 0.01 s.
constexpr double kMinimumTimeChangedInterval = 0.01;

double secondsSince1970(std::chrono::system_clock::time_point instant) {
    return std::chrono::duration<double>(instant.time_since_epoch()).count();
}

}  // namespace

// Seconds since the tick clock's epoch; only differences between readings are used.
double HeadlessPlayer::tickSeconds() const {
    return std::chrono::duration<double>(scheduler_->tickNow().time_since_epoch()).count();
}

double HeadlessPlayer::clockSeconds() const {
    if (options_.sink) {
        if (const auto played = options_.sink->playedSeconds()) {
            return *played;
        }
    }
    // Scaling by speed makes differences count media seconds: at speed 2, one tick second counts
    // as 2.
    return tickSeconds() * static_cast<double>(speed_);
}

void HeadlessPlayer::syncOutput() {
    // The output runs only while playing, not stalled and loaded; setRunning is called only when
    // that changes.
    const bool running = playing_ && !stalled_ && phase_ == Phase::loaded;
    if (options_.sink && running != outputRunning_) {
        outputRunning_ = running;
        options_.sink->setRunning(running);
    }
}

void HeadlessPlayer::restartOutput() {
    // Only sinks that refill on flush are reset; other sinks keep their data.
    if (!options_.sink || !options_.sink->refillsOnFlush()) {
        return;
    }
    if (segmentRequest_) {
        segmentRequest_->cancel();
        segmentRequest_.reset();
    }
    // Loaded ranges and the init section are forgotten so that segments, including the init
    // section, are fetched again for the new position.
    timeline_.clearLoaded();
    segmentSteps_.forgetInitSection();
    for (const auto& loader : {audioLoader_, subtitleLoader_}) {
        if (loader) {
            loader->forgetLoaded();
        }
    }
    outputEnded_ = false;
    outputFed_ = false;
    outputFragmented_.reset();
    // A flushed output holds until told to run; a playhead with nothing loaded at the
    // target stalls on the next tick, as it would without an output.
    outputRunning_ = false;
    options_.sink->flush();
    syncOutput();
}

void HeadlessPlayer::connectOutput() {
    if (!options_.sink) {
        return;
    }
    MediaSinkEvents events;
    // The callbacks hold a weak reference, so sink events arriving after the player is gone do
    // nothing.
    std::weak_ptr<HeadlessPlayer> weak = weak_from_this();
    events.firstFrame = [weak] {
        auto* self = alive(weak);
        // Reported at most once while firstFrameReported_ stays set, and only in the loaded phase.
        if (self && self->phase_ == Phase::loaded && !self->firstFrameReported_) {
            self->firstFrameReported_ = true;
            (void)self->raise(&VendorPlayerListener::onRenderFirstFrame,
                              VendorRenderFirstFrameEvent{});
        }
    };
    events.videoSize = [weak](int width, int height) {
        if (auto* self = alive(weak); self && self->phase_ == Phase::loaded) {
            (void)self->raise(&VendorPlayerListener::onVideoSizeChanged,
                              VendorVideoSizeChangedEvent{static_cast<double>(width),
                                                          static_cast<double>(height)});
        }
    };
    events.failed = [weak](std::uint32_t code, const std::string& message) {
        if (auto* self = alive(weak); self && self->phase_ != Phase::idle) {
            // The sink's numeric code is cast straight to HeadlessErrorCode; errors are reported
            // in any phase except idle.
            self->fail(static_cast<HeadlessErrorCode>(code), message);
        }
    };
    events.ended = [weak] {
        if (auto* self = alive(weak); self && self->phase_ == Phase::loaded) {
            // Lets onTick finish playback even if the clock has not yet reached rangeEnd.
            self->outputEnded_ = true;
            self->onTick();
        }
    };
    options_.sink->setEvents(std::move(events));
    options_.sink->setAudio(muted_, volume_);
}

double HeadlessPlayer::liveEdge() const {
    return timeline_.end();
}

double HeadlessPlayer::rangeStart() const {
    // A live range uses timeline positions (a window of 100..160 stays 100..160); otherwise it
    // runs from 0 to the window length.
    return live_ ? timeline_.start() : 0.0;
}

double HeadlessPlayer::rangeEnd() const {
    return live_ ? timeline_.end() : timeline_.end() - timeline_.start();
}

double HeadlessPlayer::windowDuration() const {
    return timeline_.end() - timeline_.start();
}

double HeadlessPlayer::holdBack() const {
    if (media_.serverControl && media_.serverControl->holdBack) {
        return *media_.serverControl->holdBack;
    }
    // The default is three target durations: 6 s segments give 18 s.
    return 3 * media_.targetDuration;
}

double HeadlessPlayer::position() const {
    if (phase_ != Phase::loaded) {
        return 0;
    }
    // The position stays frozen while paused or stalled.
    if (!playing_ || stalled_) {
        return position_;
    }
    // The elapsed clock, in media seconds, is carried along the timeline from position_.
    const double elapsed = clockSeconds() - positionTick_;
    return timeline_.advance(position_, elapsed);
}

void HeadlessPlayer::rebase(double position) {
    position_ = position;
    positionTick_ = clockSeconds();
}

double HeadlessPlayer::timeChangedInterval() const {
    // Falls back to 0.2 s without a config or for a non-finite value.
    const double interval = config_ ? config_->tweaksConfig().timeChangedInterval() : 0.2;
    return std::isfinite(interval) ? std::max(interval, kMinimumTimeChangedInterval) : 0.2;
}

// Returns false when a raised listener refused or the generation changed, so the caller stops.
bool HeadlessPlayer::updateStall(std::uint64_t generation) {
    if (!playing_ || phase_ != Phase::loaded) {
        return true;
    }
    if (!stalled_) {
        const double at = position();
        // A complete stream at its end (within 1e-6) is not a stall.
        const bool atEnd = (!live_ || ended_) && at >= rangeEnd() - 1e-6;
        if (atEnd || timeline_.bufferedAhead(at) > 0) {
            return true;
        }
        // Freezes the playhead where the data ran out.
        rebase(at);
        stalled_ = true;
        syncOutput();
        return raise(&VendorPlayerListener::onStallStarted, VendorStallStartedEvent{}) &&
               generation == generation_;
    }
    // Play on once a segment's worth is there (or the rest of an ended stream).
    const double ahead = timeline_.bufferedAhead(position_);
    const bool ending = (!live_ || ended_) && position_ + ahead >= rangeEnd() - 1e-6;
    // For example, a target duration of 6 and bufferTarget_ of 10 give min(10, 3) = 3 s to wait
    // for.
    const double wanted = std::min(bufferTarget_, std::max(0.001, media_.targetDuration / 2));
    if (ahead <= 0 || (ahead < wanted && !ending)) {
        return true;
    }
    stalled_ = false;
    rebase(position_);
    syncOutput();
    // A start that had no data reports onPlaying rather than onStallEnded.
    if (awaitingFirstData_) {
        awaitingFirstData_ = false;
        return raise(&VendorPlayerListener::onPlaying, VendorPlayingEvent{position_}) &&
               generation == generation_;
    }
    return raise(&VendorPlayerListener::onStallEnded, VendorStallEndedEvent{}) &&
           generation == generation_;
}

// Raises its events inline with generation checks and schedules a reload, whereas play posts its
// events and refreshes the playlist.
void HeadlessPlayer::startPlayback(std::uint64_t generation) {
    if (playing_ || phase_ != Phase::loaded) {
        return;
    }
    double from = position();
    // Playback restarts from the range start once it has finished.
    if (finished_) {
        from = rangeStart();
        finished_ = false;
    }
    // A live playhead that fell behind the window starts at the window's start.
    if (live_ && from < rangeStart()) {
        from = rangeStart();
    }
    rebase(from);
    playing_ = true;
    startTicking();
    scheduleReload();
    // Playing begins when there is media to play.
    const bool ready = timeline_.bufferedAhead(from) > 0;
    stalled_ = !ready;
    awaitingFirstData_ = !ready;
    syncOutput();
    if (!raise(&VendorPlayerListener::onPlay, VendorPlayEvent{from}) || generation != generation_) {
        return;
    }
    if (ready && (!raise(&VendorPlayerListener::onPlaying, VendorPlayingEvent{from}) ||
                  generation != generation_)) {
        return;
    }
    maybeLoadSegment();
}

void HeadlessPlayer::startTicking() {
    if (tickTimer_) {
        tickTimer_->cancel();
    }
    const auto period =
        std::chrono::duration_cast<Duration>(std::chrono::duration<double>(timeChangedInterval()));
    // The old timer was cancelled above, so only one tick timer runs at a time.
    tickTimer_ = scheduler_->scheduleRepeatingOnMain(period, [weak = weak_from_this()] {
        if (auto* self = alive(weak)) {
            self->onTick();
        }
    });
}

void HeadlessPlayer::stopTicking() {
    if (tickTimer_) {
        tickTimer_->cancel();
        tickTimer_.reset();
    }
}

void HeadlessPlayer::onTick() {
    if (!playing_ || phase_ != Phase::loaded) {
        return;
    }
    // Captured before any raise, so re-entrant resets are detected below.
    const auto generation = generation_;
    if (awaitingFirstData_) {
        // The playhead stays where it is until data arrives.
        return;  // no time passes before the first frame
    }
    // A window that slid past the playhead is told before playing on from its start.
    if (live_ && position_ < rangeStart() - 1e-9) {
        rebase(rangeStart());
        if (!raise(&VendorPlayerListener::onDvrWindowExceeded, VendorDvrWindowExceededEvent{}) ||
            generation != generation_) {
            return;
        }
    }
    const double at = position();
    const bool complete = !live_ || ended_;
    // Once the loaded data reaches the end of a complete stream, the sink is told on every tick.
    if (complete && options_.sink && at + timeline_.bufferedAhead(at) >= rangeEnd() - 1e-6) {
        options_.sink->endOfStream();
    }
    // The end is reached by the clock (within 1e-9) or by the sink reporting that it ended.
    const bool atEnd = complete && (at >= rangeEnd() - 1e-9 || outputEnded_);
    if (atEnd) {
        // Snaps to the end, stops the clock, and raises a final time change before
        // onPlaybackFinished.
        rebase(rangeEnd());
        playing_ = false;
        stalled_ = false;
        finished_ = true;
        syncOutput();
        stopTicking();
        if (!raise(&VendorPlayerListener::onTimeChanged, VendorTimeChangedEvent{position_}) ||
            generation != generation_) {
            return;
        }
        (void)raise(&VendorPlayerListener::onPlaybackFinished, VendorPlaybackFinishedEvent{});
        return;
    }
    if (!stalled_) {
        // Folds the elapsed time into position_ so that updateStall works from the current point.
        rebase(at);
    }
    if (!updateStall(generation) ||
        !raise(&VendorPlayerListener::onTimeChanged, VendorTimeChangedEvent{position()}) ||
        generation != generation_) {
        return;
    }
    maybeLoadSegment();
}

void HeadlessPlayer::play() {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    if (destroyed_) {
        return;
    }
    if (phase_ == Phase::loading) {
        // Remembered for when loading completes; pause during loading clears it.
        playRequested_ = true;
        return;
    }
    if (phase_ != Phase::loaded || playing_) {
        return;
    }
    double from = finished_ ? rangeStart() : position();
    if (live_ && from < rangeStart()) {
        from = rangeStart();
    }
    finished_ = false;
    rebase(from);
    playing_ = true;
    startTicking();
    // Reloads are stopped by pause, so resuming refreshes the playlist.
    refreshPlaylist();
    const bool ready = timeline_.bufferedAhead(from) > 0;
    stalled_ = !ready;
    awaitingFirstData_ = !ready;
    syncOutput();
    post(&VendorPlayerListener::onPlay, VendorPlayEvent{from});
    if (ready) {
        post(&VendorPlayerListener::onPlaying, VendorPlayingEvent{from});
    }
    maybeLoadSegment();
}

void HeadlessPlayer::pause() {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    if (phase_ == Phase::loading) {
        playRequested_ = false;
        return;
    }
    if (destroyed_ || phase_ != Phase::loaded || !playing_) {
        return;
    }
    rebase(position());
    playing_ = false;
    stalled_ = false;
    awaitingFirstData_ = false;
    syncOutput();
    stopTicking();
    // No playlist reloads run while paused.
    if (reloadTimer_) {
        reloadTimer_->cancel();
        reloadTimer_.reset();
    }
    post(&VendorPlayerListener::onPaused, VendorPausedEvent{position_});
}

bool HeadlessPlayer::isPaused() const {
    return phase_ == Phase::loaded && !playing_;
}

bool HeadlessPlayer::isLive() const {
    // False until media is loaded, even if live_ is set.
    return hasMedia_ && live_;
}

void HeadlessPlayer::seek(double time) {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    if (destroyed_ || phase_ != Phase::loaded || !std::isfinite(time)) {
        return;
    }
    const double from = position();
    // For example, seek(75) on a 60 s stream lands at 60.
    const double to = std::clamp(time, rangeStart(), rangeEnd());
    // Flushes the output before rebasing, so loading starts again at the target.
    restartOutput();
    rebase(to);
    finished_ = false;
    pendingTimeShift_.reset();
    if (!playing_) {
        // Paused players run no reload timer, so a seek refreshes the playlist here.
        refreshPlaylist();
    }
    post(&VendorPlayerListener::onSeek, VendorSeekEvent{{from}, {to}});
    post(&VendorPlayerListener::onSeeked, VendorSeekedEvent{});
    maybeLoadSegment();
}

void HeadlessPlayer::setTimeShift(double shift) {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    if (destroyed_ || phase_ != Phase::loaded || !live_ || !std::isfinite(shift)) {
        return;
    }
    const double from = timeShift();
    // The shift is clamped to [-window, 0]: a 60 s window and a shift of -90 give -60, which is
    // the window's start.
    const double target = std::clamp(shift, maxTimeShift(), 0.0);
    restartOutput();
    rebase(liveEdge() + target);
    pendingTimeShift_.reset();
    if (!playing_) {
        refreshPlaylist();
        if (playlistRequest_) {
            // The target is kept while the paused refresh is still in flight.
            pendingTimeShift_ = target;
        }
    }
    // Carries the old shift, the applied shift and the requested shift.
    post(&VendorPlayerListener::onTimeShift, VendorTimeShiftEvent{from, target, shift});
    post(&VendorPlayerListener::onTimeShifted, VendorTimeShiftedEvent{});
    maybeLoadSegment();
}

double HeadlessPlayer::duration() const {
    return hasMedia_ && phase_ == Phase::loaded ? windowDuration() : 0.0;
}

double HeadlessPlayer::currentTime() const {
    return position();
}

double HeadlessPlayer::currentTimeInMode(VendorTimeMode mode) const {
    if (phase_ != Phase::loaded) {
        return 0;
    }
    if (mode == VendorTimeMode::relativeTime) {
        // For live, the relative time is the offset from the window's start.
        return live_ ? position() - rangeStart() : position();
    }
    if (!live_) {
        const auto start = media_.startTime();
        // On demand, the absolute time adds the playlist's start time in seconds since 1970 when
        // there is one; live returns the position unchanged.
        return start ? secondsSince1970(*start) + position() : position();
    }
    return position();
}

double HeadlessPlayer::timeShift() const {
    if (phase_ != Phase::loaded || !live_) {
        return 0;
    }
    // Never positive: 0 at the live edge and negative behind it.
    return std::min(0.0, position() - liveEdge());
}

double HeadlessPlayer::maxTimeShift() const {
    return phase_ == Phase::loaded && live_ ? -windowDuration() : 0.0;
}

void HeadlessPlayer::mute() {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    if (!destroyed_ && !muted_) {
        muted_ = true;
        if (options_.sink) {
            options_.sink->setAudio(muted_, volume_);
        }
        post(&VendorPlayerListener::onMuted, VendorMutedEvent{});
    }
}

void HeadlessPlayer::unmute() {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    if (!destroyed_ && muted_) {
        muted_ = false;
        if (options_.sink) {
            options_.sink->setAudio(muted_, volume_);
        }
        post(&VendorPlayerListener::onUnmuted, VendorUnmutedEvent{});
    }
}

void HeadlessPlayer::setVolume(int volume) {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    // Clamped to 0..100 and forwarded even when unchanged; no event is posted.
    volume_ = std::clamp(volume, 0, 100);
    if (options_.sink) {
        options_.sink->setAudio(muted_, volume_);
    }
}

void HeadlessPlayer::setPlaybackSpeed(float speed) {
    ORV_DCHECK_ON_MAIN(*scheduler_);
    // Non-finite, zero and negative speeds are ignored.
    if (!std::isfinite(speed) || speed <= 0) {
        return;
    }
    // Fixes the position under the old speed first, because changing speed_ rescales the tick
    // clock's reading.
    rebase(position());
    speed_ = speed;
    if (options_.sink) {
        options_.sink->setRate(speed);
    }
    // The tick clock is scaled by the speed: start counting again from here.
    rebase(position_);
}

}  // namespace orlevo::detail
