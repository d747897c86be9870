// ORVVideoDownloadQualityChangedEvent: the engine switched the video quality it downloads.
// Built on the main loop and handed to listeners as std::shared_ptr; immutable, so a
// listener may keep it beyond the call and read it on any thread.
#pragma once

#include <orlevo/Events/ORVEvent.h>
#include <orlevo/Events/ORVVideoQuality.h>

#include <memory>
#include <string_view>
#include <utility>

/// The engine switched the video quality it downloads. Built on the main loop and handed to
/// listeners as std::shared_ptr; immutable, so a listener may keep it beyond the call and read it
/// on any thread.
class ORVVideoDownloadQualityChangedEvent : public ORVEvent {
public:
    /// Built by the library; the accessors return these values.
    ORVVideoDownloadQualityChangedEvent(std::shared_ptr<const ORVVideoQuality> videoQualityOld,
                                        std::shared_ptr<const ORVVideoQuality> videoQualityNew)
        : videoQualityOld_(std::move(videoQualityOld)),
          videoQualityNew_(std::move(videoQualityNew)) {}

    [[nodiscard]] std::string_view eventType() const override;
    /// The quality downloaded before; null when there was none.
    [[nodiscard]] const std::shared_ptr<const ORVVideoQuality>& videoQualityOld() const {
        return videoQualityOld_;
    }
    /// The quality downloaded now; null when there is none.
    [[nodiscard]] const std::shared_ptr<const ORVVideoQuality>& videoQualityNew() const {
        return videoQualityNew_;
    }

private:
    std::shared_ptr<const ORVVideoQuality> videoQualityOld_;
    std::shared_ptr<const ORVVideoQuality> videoQualityNew_;
};
