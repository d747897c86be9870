// ORVAdQuartileEvent: playback passed a quartile of an ad.
// Built on the main loop and handed to listeners as std::shared_ptr; immutable, so a
// listener may keep it beyond the call and read it on any thread.
#pragma once

#include <orlevo/Events/ORVAdEvent.h>
#include <orlevo/Events/ORVAdQuartile.h>

#include <string>
#include <string_view>
#include <utility>

/// Playback passed a quartile of an ad. Built on the main loop and handed to listeners as
/// std::shared_ptr; immutable, so a listener may keep it beyond the call and read it on any thread.
class ORVAdQuartileEvent : public ORVAdEvent {
public:
    /// Built by the library; the accessors return these values.
    ORVAdQuartileEvent(ORVAdQuartile quartile, std::string data)
        : ORVAdEvent(std::move(data)), quartile_(quartile) {}

    [[nodiscard]] std::string_view eventType() const override;
    /// Which quartile was passed.
    [[nodiscard]] ORVAdQuartile quartile() const { return quartile_; }

private:
    ORVAdQuartile quartile_;
};
