// ORVAdEvent: the base of the ad events (started, finished, quartile), carrying the
// tracking URL that was pinged.
// Built on the main loop and handed to listeners as std::shared_ptr; immutable, so a
// listener may keep it beyond the call and read it on any thread.
#pragma once

#include <orlevo/Events/ORVEvent.h>

#include <string>
#include <string_view>
#include <utility>

/// The base of the ad events (started, finished, quartile), carrying the tracking URL that was
/// pinged. Built on the main loop and handed to listeners as std::shared_ptr; immutable, so a
/// listener may keep it beyond the call and read it on any thread.
class ORVAdEvent : public ORVEvent {
public:
    /// Built by the library; the accessors return these values.
    explicit ORVAdEvent(std::string data) : data_(std::move(data)) {}

    [[nodiscard]] std::string_view eventType() const override;
    /// The tracking URL, as absolute text, whose ping this event accompanies.
    [[nodiscard]] const std::string& data() const { return data_; }

private:
    std::string data_;
};
