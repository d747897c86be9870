// ORVSourceConfiguration: one source a host asks the player to load: either an external
// manifest URL, or a media identifier the library resolves through the backend, with
// optional title, start options, CDN options and analytics values. It has a JSON form
// (encode / decode).
//
// A reference type: hosts create it with std::make_shared and the player keeps the
// shared pointer. The identifying fields are fixed at construction; the descriptive ones
// may be changed. Not synchronised: use one object from one thread at a time.
#pragma once

#include <orlevo/Client/Result.h>
#include <orlevo/Configuration/ORVAnalyticsConfiguration.h>
#include <orlevo/Configuration/ORVCdnOptions.h>
#include <orlevo/Configuration/ORVSourceOptions.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

/// One source a host asks the player to load: either an external manifest URL, or a media
/// identifier the library resolves through the backend, with optional title, start options, CDN
/// options and analytics values. It has a JSON form (encode / decode).
class ORVSourceConfiguration {
public:
    /// An external source: the manifest at `sourceUrl`, no backend. mediaId,
    /// applicationToken and cdnOptions are absent.
    ORVSourceConfiguration(std::string sourceUrl, bool isLive, std::optional<std::string> title,
                           std::optional<ORVSourceOptions> sourceOptions,
                           std::optional<ORVAnalyticsConfiguration> analyticsConfiguration);

    /// A backend source: the media `mediaId`, resolved through the backend. sourceUrl is
    /// absent.
    ORVSourceConfiguration(std::string mediaId, bool isLive,
                           std::optional<std::string> applicationToken,
                           std::optional<std::string> title,
                           std::optional<ORVSourceOptions> sourceOptions,
                           std::optional<ORVCdnOptions> cdnOptions,
                           std::optional<ORVAnalyticsConfiguration> analyticsConfiguration);

    ORVSourceConfiguration(const ORVSourceConfiguration&) = delete;
    ORVSourceConfiguration& operator=(const ORVSourceConfiguration&) = delete;

    /// Decodes the JSON form. Keys are optional and unknown keys are ignored. Fails with an
    /// ORVDecodingError whose message names the key and what was expected when the text is
    /// not a JSON object, a present key holds the wrong JSON type, a required nested key
    /// ("startOffset", "cdnTokens", "cdnFailoverPercent") is missing, "cdnFailoverPercent"
    /// is not an integer in 0-255, "midStreamFailover" (optional) is not a boolean, or
    /// "startOffsetTimelineReference" is not 0, 1 or 2.
    /// A JSON null counts as an absent key. Never throws.
    [[nodiscard]] static orlevo::Result<std::shared_ptr<ORVSourceConfiguration>> decode(
        std::string_view jsonText);

    /// The JSON form: one compact object with a key for every present field. Absent when a
    /// value has no JSON form (a non-finite start offset, text that is not UTF-8).
    [[nodiscard]] std::optional<std::string> encode() const;

    /// Whether the source is live; absent only in a decoded configuration without "isLive".
    [[nodiscard]] std::optional<bool> isLive() const { return isLive_; }
    /// The manifest URL of an external source; absent for a backend source.
    [[nodiscard]] const std::optional<std::string>& sourceUrl() const { return sourceUrl_; }
    /// The media identifier of a backend source, resolved through the backend; absent for an
    /// external source.
    [[nodiscard]] const std::optional<std::string>& mediaId() const { return mediaId_; }
    /// The application token sent to the backend (an ApplicationToken header); absent for an
    /// external source.
    [[nodiscard]] const std::optional<std::string>& applicationToken() const {
        return applicationToken_;
    }

    /// The source's title, passed to analytics; absent when not given.
    [[nodiscard]] const std::optional<std::string>& title() const { return title_; }
    /// Sets title().
    void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
    /// Where playback starts; absent leaves the engine's default (the start of an on-demand source,
    /// the live edge of a live one).
    [[nodiscard]] const std::optional<ORVSourceOptions>& sourceOptions() const {
        return sourceOptions_;
    }
    /// Sets sourceOptions().
    void setSourceOptions(std::optional<ORVSourceOptions> options) { sourceOptions_ = options; }
    /// Used only for backend sources.
    [[nodiscard]] const std::optional<ORVCdnOptions>& cdnOptions() const { return cdnOptions_; }
    /// Sets cdnOptions().
    void setCdnOptions(std::optional<ORVCdnOptions> options) { cdnOptions_ = std::move(options); }
    /// Values handed to the analytics collector for this source; absent when not given.
    [[nodiscard]] const std::optional<ORVAnalyticsConfiguration>& analyticsConfiguration() const {
        return analyticsConfiguration_;
    }
    /// Sets analyticsConfiguration().
    void setAnalyticsConfiguration(std::optional<ORVAnalyticsConfiguration> configuration) {
        analyticsConfiguration_ = std::move(configuration);
    }

    /// Two configurations are equal when their sourceUrl and then their mediaId are equal
    /// (both absent, or both present with the same text); other fields do not count.
    friend bool operator==(const ORVSourceConfiguration& a, const ORVSourceConfiguration& b) {
        return a.sourceUrl_ == b.sourceUrl_ && a.mediaId_ == b.mediaId_;
    }

private:
    ORVSourceConfiguration() = default;

    std::optional<bool> isLive_;
    std::optional<std::string> sourceUrl_;
    std::optional<std::string> mediaId_;
    std::optional<std::string> applicationToken_;
    std::optional<std::string> title_;
    std::optional<ORVSourceOptions> sourceOptions_;
    std::optional<ORVCdnOptions> cdnOptions_;
    std::optional<ORVAnalyticsConfiguration> analyticsConfiguration_;
};
