// ORVProgramRestrictionsEvent: the current programme's non-blocking playback restrictions.
// Built on the main loop and handed to listeners as std::shared_ptr; immutable, so a
// listener may keep it beyond the call and read it on any thread.
#pragma once

#include <orlevo/Events/ORVEvent.h>
#include <orlevo/ORVProgramRestriction.h>

#include <string_view>
#include <utility>
#include <vector>

/// The current programme's non-blocking playback restrictions. Built on the main loop and handed to
/// listeners as std::shared_ptr; immutable, so a listener may keep it beyond the call and read it
/// on any thread.
class ORVProgramRestrictionsEvent : public ORVEvent {
public:
    /// Built by the library; the accessors return these values.
    explicit ORVProgramRestrictionsEvent(std::vector<ORVProgramRestriction> restrictions)
        : restrictions_(std::move(restrictions)) {}

    [[nodiscard]] std::string_view eventType() const override;
    /// The restrictions, in the order they were derived.
    [[nodiscard]] const std::vector<ORVProgramRestriction>& restrictions() const {
        return restrictions_;
    }

private:
    std::vector<ORVProgramRestriction> restrictions_;
};
