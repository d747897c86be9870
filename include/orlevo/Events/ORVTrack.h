// ORVTrack: the library's description of one media track of the loaded source.
//
// Tracks are built by the library from the engine's tracks and handed to the host
// as std::shared_ptr<const ...>; they are immutable, so any thread may read them.
// ORVAudioTrack and ORVSubtitleTrack refine it.
#pragma once

#include <orlevo/Events/ORVTrackType.h>

#include <optional>
#include <string>

/// The library's description of one media track of the loaded source.
class ORVTrack {
public:
    /// `trackType` fills `type`, `isDefaultTrack` fills `defaultTrack`. An empty `url`
    /// text is no URL, so it is stored as absent.
    ORVTrack(std::optional<std::string> url, ORVTrackType trackType, std::string label,
             std::string identifier, bool isDefaultTrack);
    virtual ~ORVTrack() = default;

    /// Where the track's media lives; absent when the source names no location.
    [[nodiscard]] const std::optional<std::string>& url() const { return url_; }
    /// Human-readable name.
    [[nodiscard]] const std::string& label() const { return label_; }
    /// Identifier used to select the track through the engine.
    [[nodiscard]] const std::string& identifier() const { return identifier_; }
    /// Whether the source marks the track as default.
    [[nodiscard]] bool defaultTrack() const { return defaultTrack_; }
    /// The kind of track: audio, text (subtitles), thumbnail, or none.
    [[nodiscard]] ORVTrackType type() const { return type_; }

private:
    std::optional<std::string> url_;
    std::string label_;
    std::string identifier_;
    bool defaultTrack_;
    ORVTrackType type_;
};
