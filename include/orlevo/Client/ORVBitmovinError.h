// ORVBitmovinError: a failure of the vendor player or of the source given to it,
// code "4-7<module>-<number>". Immutable value; any thread may read it.
#pragma once

#include <orlevo/Client/ORVCustomError.h>
#include <orlevo/Client/ORVError.h>

#include <cstdint>
#include <string>
#include <string_view>

/// A failure of the vendor player or of the source given to it, code "4-7<module>-<number>".
/// Immutable value; any thread may read it.
class ORVBitmovinError final : public ORVError {
public:
    /// The start of every engine error code.
    static constexpr std::string_view bitmovinErrorCodePrefix = "4-7";

    /// From a vendor error code and the vendor's message; the code is mapped to
    /// a module digit and number (exact vendor codes first, then ranges).
    ORVBitmovinError(std::uint64_t vendorCode, std::string message);
    /// From a catalogue case: module "1" for invalidSource, "9" for any other.
    explicit ORVBitmovinError(const ORVCustomError& error);

    /// The library code a vendor error code maps to, e.g. 1114 -> "4-79-1002".
    [[nodiscard]] static std::string mapVendorCode(std::uint64_t vendorCode);

    [[nodiscard]] std::string code() const override { return code_; }
    [[nodiscard]] std::string message() const override { return message_; }

    /// Same code and message. Written out: the base class has no comparison of its own, so
    /// a defaulted one would be deleted.
    friend bool operator==(const ORVBitmovinError& a, const ORVBitmovinError& b) {
        return a.code_ == b.code_ && a.message_ == b.message_;
    }

private:
    std::string code_;
    std::string message_;
};
