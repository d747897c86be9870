// ORVSubtitleChangedEvent: the selected subtitle track changed.
// Built on the main loop and handed to listeners as std::shared_ptr; immutable, so a
// listener may keep it beyond the call and read it on any thread.
#pragma once

#include <orlevo/Events/ORVEvent.h>
#include <orlevo/Events/ORVSubtitleTrack.h>

#include <memory>
#include <string_view>
#include <utility>

/// The selected subtitle track changed. Built on the main loop and handed to listeners as
/// std::shared_ptr; immutable, so a listener may keep it beyond the call and read it on any thread.
class ORVSubtitleChangedEvent : public ORVEvent {
public:
    /// Built by the library; the accessors return these values.
    ORVSubtitleChangedEvent(std::shared_ptr<const ORVSubtitleTrack> subtitleTrackOld,
                            std::shared_ptr<const ORVSubtitleTrack> subtitleTrackNew)
        : subtitleTrackOld_(std::move(subtitleTrackOld)),
          subtitleTrackNew_(std::move(subtitleTrackNew)) {}

    [[nodiscard]] std::string_view eventType() const override;
    /// The track selected before; null when there was none.
    [[nodiscard]] const std::shared_ptr<const ORVSubtitleTrack>& subtitleTrackOld() const {
        return subtitleTrackOld_;
    }
    /// The track selected now; null when there is none.
    [[nodiscard]] const std::shared_ptr<const ORVSubtitleTrack>& subtitleTrackNew() const {
        return subtitleTrackNew_;
    }

private:
    std::shared_ptr<const ORVSubtitleTrack> subtitleTrackOld_;
    std::shared_ptr<const ORVSubtitleTrack> subtitleTrackNew_;
};
