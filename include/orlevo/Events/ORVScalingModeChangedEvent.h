// ORVScalingModeChangedEvent: the video's scaling mode changed.
// Built on the main loop and handed to listeners as std::shared_ptr; immutable, so a
// listener may keep it beyond the call and read it on any thread.
#pragma once

#include <orlevo/Configuration/ORVScalingMode.h>
#include <orlevo/Events/ORVEvent.h>

#include <optional>
#include <string_view>

/// The video's scaling mode changed. Built on the main loop and handed to listeners as
/// std::shared_ptr; immutable, so a listener may keep it beyond the call and read it on any thread.
class ORVScalingModeChangedEvent : public ORVEvent {
public:
    /// Built by the library; the accessors return these values.
    ORVScalingModeChangedEvent(std::optional<ORVScalingMode> scalingModeOld,
                               std::optional<ORVScalingMode> scalingModeNew)
        : scalingModeOld_(scalingModeOld), scalingModeNew_(scalingModeNew) {}

    [[nodiscard]] std::string_view eventType() const override;
    /// The mode before; absent when none was known.
    [[nodiscard]] std::optional<ORVScalingMode> scalingModeOld() const { return scalingModeOld_; }
    /// The mode now; absent when none is known.
    [[nodiscard]] std::optional<ORVScalingMode> scalingModeNew() const { return scalingModeNew_; }

private:
    std::optional<ORVScalingMode> scalingModeOld_;
    std::optional<ORVScalingMode> scalingModeNew_;
};
