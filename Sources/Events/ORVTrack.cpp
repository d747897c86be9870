/*
 * Builds track values: the audio and subtitle constructors forward to the base with the audio or
 * text type and keep an optional language, and the base stores an empty URL string as no URL.
 */
#include <orlevo/Events/ORVAudioTrack.h>
#include <orlevo/Events/ORVSubtitleTrack.h>
#include <orlevo/Events/ORVTrack.h>

#include <utility>

namespace {

// Turns a present but empty URL into nullopt, so holders need only test for a value; an absent URL
// stays absent, and any non-empty text passes unchanged.
std::optional<std::string> presentURL(std::optional<std::string> url) {
    if (url.has_value() && url->empty()) {
        return std::nullopt;
    }
    return url;
}

}  // namespace

ORVTrack::ORVTrack(std::optional<std::string> url, ORVTrackType trackType, std::string label,
                   std::string identifier, bool isDefaultTrack)
    : url_(presentURL(std::move(url))),
      label_(std::move(label)),
      identifier_(std::move(identifier)),
      defaultTrack_(isDefaultTrack),
      type_(trackType) {}

ORVAudioTrack::ORVAudioTrack(std::optional<std::string> url, std::string label,
                             std::string identifier, bool isDefaultTrack,
                             std::optional<std::string> language)
    : ORVTrack(std::move(url), ORVTrackType::audio, std::move(label), std::move(identifier),
               isDefaultTrack),
      language_(std::move(language)) {}

ORVSubtitleTrack::ORVSubtitleTrack(std::optional<std::string> url, std::string label,
                                   std::string identifier, bool isDefaultTrack,
                                   std::optional<std::string> language)
    : ORVTrack(std::move(url), ORVTrackType::text, std::move(label), std::move(identifier),
               isDefaultTrack),
      language_(std::move(language)) {}
