// ORVSubtitleTrack: a subtitle track of the loaded source; its type is always `text`.
// Immutable, held as std::shared_ptr<const ORVSubtitleTrack>; any thread may read it.
#pragma once

#include <orlevo/Events/ORVTrack.h>

#include <optional>
#include <string>

/// A subtitle track of the loaded source; its type is always `text`. Immutable, held as
/// `std::shared_ptr<const ORVSubtitleTrack>`; any thread may read it.
class ORVSubtitleTrack : public ORVTrack {
public:
    /// Built by the library from the engine's track; an empty `url` is stored as absent.
    ORVSubtitleTrack(std::optional<std::string> url, std::string label, std::string identifier,
                     bool isDefaultTrack, std::optional<std::string> language);

    /// Language code of the track, if the source gives one.
    [[nodiscard]] const std::optional<std::string>& language() const { return language_; }

private:
    std::optional<std::string> language_;
};
