// ORVProgramRestriction: one playback restriction derived from a programme's
// entitlements, with its number, code ("4-80-<number>") and message.
//
// A small value type that behaves like an enumeration (ORVProgramRestriction::wifi
// converts implicitly; `value()` gives the case for a switch). Immutable; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

/// One playback restriction derived from a programme's entitlements, with its number, code
/// ("4-80-<number>") and message.
class ORVProgramRestriction {
public:
    enum Case : std::int32_t {
        wifi = 100,
        cellular = 101,
        phone = 102,
        tablet = 103,
        stb = 104,
        jailbroken = 105,
        outOfHome = 106,
        iOS = 107,
        rewind = 200,
        fastForward = 201,
        pause = 202,
        resume = 203,
        seekForward = 204,
        seekBackward = 205,
        restart = 206,
        timeshift = 207,
        extendedDisplay = 300,
        airplay = 301,
    };

    // NOLINTNEXTLINE(google-explicit-constructor): behaves like the enumeration it wraps.
    ORVProgramRestriction(Case value) : value_(value) {}

    /// The restriction with this number; no value for any other number.
    [[nodiscard]] static std::optional<ORVProgramRestriction> fromRaw(std::int64_t rawValue);

    [[nodiscard]] Case value() const { return value_; }
    [[nodiscard]] std::int32_t rawValue() const { return value_; }
    /// "4-80-" followed by the number.
    [[nodiscard]] std::string code() const;
    [[nodiscard]] std::string message() const;
    /// Numbers 100-107 stop playback; the others only limit what the viewer may do.
    [[nodiscard]] bool isBlocking() const { return value_ < 200; }

    friend bool operator==(const ORVProgramRestriction& a, const ORVProgramRestriction& b) {
        return a.value_ == b.value_;
    }

private:
    Case value_;
};

/// The non-blocking restrictions of `restrictions` (numbers 200 and up), in order,
/// duplicates kept.
[[nodiscard]] std::vector<ORVProgramRestriction> getNonPlaybackBlockingRestrictions(
    const std::vector<ORVProgramRestriction>& restrictions);

template <>
struct std::hash<ORVProgramRestriction> {
    std::size_t operator()(const ORVProgramRestriction& restriction) const noexcept {
        return std::hash<std::int32_t>{}(restriction.rawValue());
    }
};
