// VendorMetadata and VendorDaterangeMetadata: timed metadata the engine found in a stream
// (an HLS EXT-X-DATERANGE tag, an ID3 frame, ...), handed to listeners in the metadata
// callbacks. Immutable once built; shared (std::shared_ptr<const VendorMetadata>) between
// the engine and its listeners. Main loop only.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace orlevo {

/// The kind of a metadata object.
enum class VendorMetadataType {
    id3,        ///< ID3 tags.
    emsg,       ///< MPEG-DASH event messages.
    daterange,  ///< HLS EXT-X-DATERANGE tags (VendorDaterangeMetadata).
    scte,       ///< SCTE-35 cues.
};

/// Base of every metadata object; `type()` tells which kind it is.
class VendorMetadata {
public:
    virtual ~VendorMetadata() = default;
    /// Which kind of metadata this is.
    [[nodiscard]] virtual VendorMetadataType type() const = 0;

protected:
    /// For implementations only.
    VendorMetadata() = default;
    /// For implementations only.
    VendorMetadata(const VendorMetadata&) = default;
    /// For implementations only.
    VendorMetadata& operator=(const VendorMetadata&) = default;
};

/// One date range of an HLS playlist: its attributes and the span it covers.
class VendorDaterangeMetadata final : public VendorMetadata {
public:
    /// The clock of the range's dates (UTC).
    using Clock = std::chrono::system_clock;

    /// `entries`: the tag's attributes, name ("X-AD-URLS") to value text with any
    /// quotes removed.
    VendorDaterangeMetadata(std::map<std::string, std::string> entries, Clock::time_point startDate,
                            std::optional<Clock::time_point> endDate)
        : entries_(std::move(entries)), startDate_(startDate), endDate_(endDate) {}

    /// Always `daterange`.
    [[nodiscard]] VendorMetadataType type() const override { return VendorMetadataType::daterange; }

    /// The tag's attributes, name to unquoted value.
    [[nodiscard]] const std::map<std::string, std::string>& entries() const { return entries_; }
    /// The range's START-DATE.
    [[nodiscard]] Clock::time_point startDate() const { return startDate_; }
    /// Absent when the tag gives neither an end date nor a duration.
    [[nodiscard]] std::optional<Clock::time_point> endDate() const { return endDate_; }

private:
    std::map<std::string, std::string> entries_;
    Clock::time_point startDate_;
    std::optional<Clock::time_point> endDate_;
};

}  // namespace orlevo
