// ORVProgram: one entry of the live programme guide (a show on a channel, its start and
// end times and the entitlements that govern it), and the lookup of the programme that
// covers an instant in a guide.
//
// A plain value. Start and end are kept as the backend's UTC texts
// ("yyyy-MM-dd HH:mm:ss") and, read once when set, as instants: a text that does not
// match the pattern gives no instant, so the programme has no duration and is never
// found by time. `decode` reads the backend's JSON form strictly (every member but
// "program_entitlements" required, each of its exact JSON kind) and yields the whole
// value or an ORVDecodingError. No shared state: values may be copied and read on any
// thread.
#pragma once

#include <orlevo/Client/Result.h>
#include <orlevo/ORVProgramEntitlements.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// One entry of the live programme guide, as the backend sends it (JSON member names given per
/// field). A plain value: copy it freely; no shared state.
class ORVProgram {
public:
    /// A point in UTC time.
    using Instant = std::chrono::system_clock::time_point;

    /// An empty programme: zeros, empty texts, no times, no entitlements.
    ORVProgram() = default;

    /// The backend's programme number (JSON "id").
    [[nodiscard]] std::uint64_t id() const { return id_; }
    /// Sets id().
    void setId(std::uint64_t id) { id_ = id; }
    /// The programme's title (JSON "name").
    [[nodiscard]] const std::string& name() const { return name_; }
    /// Sets name().
    void setName(std::string name) { name_ = std::move(name); }
    /// The programme's age rating as the backend sends it (JSON "rating").
    [[nodiscard]] std::int64_t rating() const { return rating_; }
    /// Sets rating().
    void setRating(std::int64_t rating) { rating_ = rating; }
    /// The programme's unique identifier (JSON "uid").
    [[nodiscard]] const std::string& uid() const { return uid_; }
    /// Sets uid().
    void setUid(std::string uid) { uid_ = std::move(uid); }
    /// Kept as text, never parsed.
    [[nodiscard]] const std::string& creationDate() const { return creationDate_; }
    /// Sets creationDate() (JSON "creation_date").
    void setCreationDate(std::string date) { creationDate_ = std::move(date); }
    /// When the programme becomes available, as the backend's number (JSON "activation_date"), kept
    /// as sent.
    [[nodiscard]] std::int64_t activationDate() const { return activationDate_; }
    /// Sets activationDate().
    void setActivationDate(std::int64_t date) { activationDate_ = date; }
    /// When the programme stops being available, as the backend's number (JSON
    /// "deactivation_date"), kept as sent.
    [[nodiscard]] std::int64_t deactivationDate() const { return deactivationDate_; }
    /// Sets deactivationDate().
    void setDeactivationDate(std::int64_t date) { deactivationDate_ = date; }
    /// Kept as text, never parsed.
    [[nodiscard]] const std::string& expirationDate() const { return expirationDate_; }
    /// Sets expirationDate() (JSON "expiration_date").
    void setExpirationDate(std::string date) { expirationDate_ = std::move(date); }
    /// The backend's figure, kept as sent; see getDuration() for the one the times give.
    [[nodiscard]] double duration() const { return duration_; }
    /// Sets duration() (JSON "duration"); getDuration() does not change.
    void setDuration(double duration) { duration_ = duration; }
    /// Whether the programme is broadcast live (JSON "live").
    [[nodiscard]] bool isLive() const { return isLive_; }
    /// Sets isLive().
    void setIsLive(bool isLive) { isLive_ = isLive; }
    /// The channel's media identifier (JSON "channel_uid").
    [[nodiscard]] const std::string& mediaId() const { return mediaId_; }
    /// Sets mediaId().
    void setMediaId(std::string mediaId) { mediaId_ = std::move(mediaId); }
    /// Start, as the backend's UTC text "yyyy-MM-dd HH:mm:ss" (JSON "start_time").
    [[nodiscard]] const std::string& startTime() const { return startTime_; }
    /// Sets startTime() and reads startDate() from it.
    void setStartTime(std::string startTime);
    /// End, as the backend's UTC text "yyyy-MM-dd HH:mm:ss" (JSON "end_time").
    [[nodiscard]] const std::string& endTime() const { return endTime_; }
    /// Sets endTime() and reads endDate() from it.
    void setEndTime(std::string endTime);
    /// The entitlements that govern the programme (JSON "program_entitlements"); absent when the
    /// backend sent none.
    [[nodiscard]] const std::optional<ORVProgramEntitlements>& programEntitlements() const {
        return programEntitlements_;
    }
    /// Sets programEntitlements().
    void setProgramEntitlements(std::optional<ORVProgramEntitlements> entitlements) {
        programEntitlements_ = std::move(entitlements);
    }

    /// startTime read as UTC; absent when the text does not match the pattern.
    [[nodiscard]] std::optional<Instant> startDate() const { return startDate_; }
    /// endTime read as UTC; absent when the text does not match the pattern.
    [[nodiscard]] std::optional<Instant> endDate() const { return endDate_; }

    /// End minus start in whole seconds (signed: an end before the start gives a
    /// negative value); absent when either time cannot be read.
    [[nodiscard]] std::optional<double> getDuration() const;

    /// Decodes the backend's JSON object; fails with an ORVDecodingError naming the
    /// member and the problem.
    [[nodiscard]] static orlevo::Result<ORVProgram> decode(std::string_view jsonText);
    /// Compact JSON text, members in declaration order, "program_entitlements" only
    /// when present.
    [[nodiscard]] std::string encode() const;

    /// Equal when every field is equal.
    friend bool operator==(const ORVProgram&, const ORVProgram&) = default;

private:
    std::uint64_t id_ = 0;
    std::string name_;
    std::int64_t rating_ = 0;
    std::string uid_;
    std::string creationDate_;
    std::int64_t activationDate_ = 0;
    std::int64_t deactivationDate_ = 0;
    std::string expirationDate_;
    double duration_ = 0;
    bool isLive_ = false;
    std::string mediaId_;
    std::string startTime_;
    std::string endTime_;
    std::optional<ORVProgramEntitlements> programEntitlements_;
    // Read from startTime_ / endTime_ whenever they are set.
    std::optional<Instant> startDate_;
    std::optional<Instant> endDate_;
};

/// The first programme of `programs`, in list order, whose start <= forTime <= end
/// (both ends inclusive); programmes whose times cannot be read are skipped. Absent
/// when none covers the instant.
[[nodiscard]] std::optional<ORVProgram> getProgram(const std::vector<ORVProgram>& programs,
                                                   ORVProgram::Instant forTime);
