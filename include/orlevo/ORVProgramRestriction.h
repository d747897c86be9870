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
    // The documented case names `rewind` and `pause` are also C library functions; clang's
    // -Wshadow would flag them in every host that includes this header.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wshadow"
#endif
    /// The restrictions by number: 100-107 stop playback, 200-207 forbid trick-play operations, 300
    /// and up limit where the video may be shown.
    enum Case : std::int32_t {
        wifi = 100,             ///< Not over WiFi (blocking).
        cellular = 101,         ///< Not over a cellular network (blocking).
        phone = 102,            ///< Not on phones (blocking).
        tablet = 103,           ///< Not on tablets (blocking).
        stb = 104,              ///< Not on set-top boxes (blocking).
        jailbroken = 105,       ///< Not on jailbroken devices (blocking).
        outOfHome = 106,        ///< Not outside the home network (blocking).
        iOS = 107,              ///< Not on iOS devices (blocking).
        rewind = 200,           ///< No rewind.
        fastForward = 201,      ///< No fast-forward.
        pause = 202,            ///< No pause.
        resume = 203,           ///< No resume.
        seekForward = 204,      ///< No seeking forward.
        seekBackward = 205,     ///< No seeking backward.
        restart = 206,          ///< No restart.
        timeshift = 207,        ///< No pause, resume, restart or seeking.
        extendedDisplay = 300,  ///< Not on an extended display.
        airplay = 301,          ///< Not over AirPlay.
    };
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

    // NOLINTNEXTLINE(google-explicit-constructor): behaves like the enumeration it wraps.
    /// The restriction `value`; converts implicitly, like the enumeration.
    ORVProgramRestriction(Case value) : value_(value) {}

    /// The restriction with this number; no value for any other number.
    [[nodiscard]] static std::optional<ORVProgramRestriction> fromRaw(std::int64_t rawValue);

    /// The case, for a switch.
    [[nodiscard]] Case value() const {
        return value_;
    }
    /// The restriction's number, e.g. 202.
    [[nodiscard]] std::int32_t rawValue() const {
        return value_;
    }
    /// "4-80-" followed by the number.
    [[nodiscard]] std::string code() const;
    /// The fixed text shown to the viewer, e.g. "Pause is not allowed for this program.".
    [[nodiscard]] std::string message() const;
    /// Numbers 100-107 stop playback; the others only limit what the viewer may do.
    [[nodiscard]] bool isBlocking() const {
        return value_ < 200;
    }

    /// Equal when the cases are equal.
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
/// Hashes by number, so restrictions can key unordered containers.
struct std::hash<ORVProgramRestriction> {
    /// The hash of rawValue().
    std::size_t operator()(const ORVProgramRestriction& restriction) const noexcept {
        return std::hash<std::int32_t>{}(restriction.rawValue());
    }
};
