// ORVAudioChangedEvent: the selected audio track changed.
// Built on the main loop and handed to listeners as std::shared_ptr; immutable, so a
// listener may keep it beyond the call and read it on any thread.
#pragma once

#include <orlevo/Events/ORVAudioTrack.h>
#include <orlevo/Events/ORVEvent.h>

#include <memory>
#include <string_view>
#include <utility>

/// The selected audio track changed. Built on the main loop and handed to listeners as
/// std::shared_ptr; immutable, so a listener may keep it beyond the call and read it on any thread.
class ORVAudioChangedEvent : public ORVEvent {
public:
    /// Built by the library; the accessors return these values.
    ORVAudioChangedEvent(std::shared_ptr<const ORVAudioTrack> audioTrackOld,
                         std::shared_ptr<const ORVAudioTrack> audioTrackNew)
        : audioTrackOld_(std::move(audioTrackOld)), audioTrackNew_(std::move(audioTrackNew)) {}

    [[nodiscard]] std::string_view eventType() const override;
    /// The track selected before; null when there was none.
    [[nodiscard]] const std::shared_ptr<const ORVAudioTrack>& audioTrackOld() const {
        return audioTrackOld_;
    }
    /// The track selected now; null when there is none.
    [[nodiscard]] const std::shared_ptr<const ORVAudioTrack>& audioTrackNew() const {
        return audioTrackNew_;
    }

private:
    std::shared_ptr<const ORVAudioTrack> audioTrackOld_;
    std::shared_ptr<const ORVAudioTrack> audioTrackNew_;
};
