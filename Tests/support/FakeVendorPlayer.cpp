/*
 * Implements the fakes. Each player command appends one text line through record() and then
 * updates State, and each query reads State. Listeners are held weakly and turned into live
 * pointers only when raise() runs. The view keeps its own command list and asks its handler for
 * isFullscreen(). The factory keeps the last player and view it built, so a test can reach objects
 * that the code under test created.
 */
#include "support/FakeVendorPlayer.h"

#include <fmt/format.h>

#include <algorithm>

namespace orlevo::testing {

FakeVendorPlayer::FakeVendorPlayer(std::shared_ptr<VendorPlayerConfig> config)
    : config_(std::move(config)) {}

void FakeVendorPlayer::load(std::shared_ptr<const VendorSourceConfig> source) {
    record("load:" + (source ? source->url() : std::string("<none>")));
    lastSource_ = std::move(source);
}

void FakeVendorPlayer::unload() {
    record("unload");
}

void FakeVendorPlayer::destroy() {
    record("destroy");
    // Only sets the flag; commands after destroy are still recorded and applied.
    state_.isDestroyed = true;
}

void FakeVendorPlayer::play() {
    record("play");
    state_.isPlaying = true;
    state_.isPaused = false;
}

void FakeVendorPlayer::pause() {
    record("pause");
    state_.isPlaying = false;
    state_.isPaused = true;
}

void FakeVendorPlayer::seek(double time) {
    // fmt prints the shortest form, so seek(95.0) records "seek:95" and seek(95.5) records
    // "seek:95.5".
    record(fmt::format("seek:{}", time));
    state_.currentTime = time;
}

void FakeVendorPlayer::mute() {
    record("mute");
    state_.isMuted = true;
}

void FakeVendorPlayer::unmute() {
    record("unmute");
    state_.isMuted = false;
}

void FakeVendorPlayer::setVolume(int volume) {
    record(fmt::format("setVolume:{}", volume));
    state_.volume = volume;
}

void FakeVendorPlayer::setPlaybackSpeed(float speed) {
    record(fmt::format("setPlaybackSpeed:{}", speed));
    state_.playbackSpeed = speed;
}

void FakeVendorPlayer::setTimeShift(double timeShift) {
    record(fmt::format("setTimeShift:{}", timeShift));
    state_.timeShift = timeShift;
}

void FakeVendorPlayer::setMaxSelectableBitrate(std::uint64_t bitsPerSecond) {
    record(fmt::format("setMaxSelectableBitrate:{}", bitsPerSecond));
    state_.maxSelectableBitrate = bitsPerSecond;
}

void FakeVendorPlayer::setSubtitle(const std::optional<std::string>& identifier) {
    // std::nullopt records "setSubtitle:none". Like removeSubtitle and setAudio, this leaves State
    // unchanged.
    record("setSubtitle:" + identifier.value_or("none"));
}

void FakeVendorPlayer::removeSubtitle(const std::string& identifier) {
    record("removeSubtitle:" + identifier);
}

void FakeVendorPlayer::setAudio(const std::string& identifier) {
    record("setAudio:" + identifier);
}

void FakeVendorPlayer::showAirPlayTargetPicker() {
    record("showAirPlayTargetPicker");
}

void FakeVendorPlayer::addPlayerListener(std::weak_ptr<VendorPlayerListener> listener) {
    // The address is taken while the listener is alive, so removal can match by pointer after the
    // listener expires. An already expired listener is not registered.
    const VendorPlayerListener* address = nullptr;
    if (const auto strong = listener.lock()) {
        address = strong.get();
    }
    if (address != nullptr) {
        listeners_.push_back({std::move(listener), address});
    }
}

void FakeVendorPlayer::removePlayerListener(const VendorPlayerListener* listener) {
    // Removes only the first matching registration, so a listener added twice stays registered
    // once.
    const auto found = std::find_if(listeners_.begin(), listeners_.end(),
                                    [listener](const auto& r) { return r.address == listener; });
    if (found != listeners_.end()) {
        listeners_.erase(found);
    }
}

double FakeVendorPlayer::currentTimeInMode(VendorTimeMode mode) const {
    // Every mode but relativeTime answers currentTime.
    return mode == VendorTimeMode::relativeTime ? state_.relativeCurrentTime : state_.currentTime;
}

std::vector<std::shared_ptr<VendorPlayerListener>> FakeVendorPlayer::listeners() const {
    std::vector<std::shared_ptr<VendorPlayerListener>> live;
    live.reserve(listeners_.size());
    for (const auto& registration : listeners_) {
        // Expired registrations are skipped here but stay in listeners_.
        if (auto listener = registration.listener.lock()) {
            live.push_back(std::move(listener));
        }
    }
    return live;
}

void FakeVendorPlayer::Buffer::setTargetLevel(double seconds) {
    owner_.record(fmt::format("setTargetLevel:{}", seconds));
    owner_.state_.bufferLevel.targetLevel = seconds;
}

VendorBufferLevel FakeVendorPlayer::Buffer::getLevel(VendorBufferType type) const {
    VendorBufferLevel level = owner_.state_.bufferLevel;
    // Only the type comes from the caller; every other field, including a target level set above,
    // comes from State::bufferLevel.
    level.type = type;
    return level;
}

bool FakeVendorPlayerView::isFullscreen() const {
    const auto handler = fullscreenHandler_.lock();
    // Answers false both without a handler and once the handler has expired.
    return handler != nullptr && handler->isFullscreen();
}

void FakeVendorPlayerView::enterFullscreen() {
    // Recorded only; the fullscreen state is whatever the handler answers.
    commands_.emplace_back("enterFullscreen");
}

void FakeVendorPlayerView::exitFullscreen() {
    commands_.emplace_back("exitFullscreen");
}

void FakeVendorPlayerView::setFullscreenHandler(std::weak_ptr<VendorFullscreenHandler> handler) {
    commands_.emplace_back("setFullscreenHandler");
    fullscreenHandler_ = std::move(handler);
}

void FakeVendorPlayerView::addUserInterfaceListener(
    std::weak_ptr<VendorUserInterfaceListener> listener) {
    commands_.emplace_back("addUserInterfaceListener");
    userInterfaceListeners_.push_back(std::move(listener));
}

std::vector<std::shared_ptr<VendorUserInterfaceListener>>
FakeVendorPlayerView::userInterfaceListeners() const {
    std::vector<std::shared_ptr<VendorUserInterfaceListener>> live;
    for (const auto& weak : userInterfaceListeners_) {
        if (auto listener = weak.lock()) {
            live.push_back(std::move(listener));
        }
    }
    return live;
}

std::shared_ptr<VendorPlayer> FakeVendorPlayerFactory::createPlayer(
    std::shared_ptr<VendorPlayerConfig> config) {
    // Each call replaces the kept player, so player() is always the latest one.
    player_ = std::make_shared<FakeVendorPlayer>(std::move(config));
    return player_;
}

std::shared_ptr<VendorPlayerView> FakeVendorPlayerFactory::createPlayerView(
    std::shared_ptr<VendorPlayer> player) {
    // withVideoLayer_ is read here, so setWithVideoLayer affects only views created after it.
    view_ = std::make_shared<FakeVendorPlayerView>(std::move(player), withVideoLayer_);
    return view_;
}

}  // namespace orlevo::testing
