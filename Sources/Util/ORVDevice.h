// ORVDevice: what the backend and the entitlement rules learn about this device.
//
// deviceProfile(), deviceType() and modelName() are worked out once per process from
// this machine (LinuxDeviceInfo), on first use, and then kept; uniqueDeviceId() is read
// afresh each time. All four may be called from any thread: the first use is
// initialised exactly once even when two threads race for it.
//
// The pure functions below compute the same values from any DeviceInfo, so that tests
// can fix the device.
#pragma once

#include "Platform/DeviceInfo.h"

#include <string>
#include <string_view>

class ORVDevice {
public:
    /// Base64 of the compact JSON object {"m": model name, "v": "apple", "o": system
    /// name, "r": system version, "d": unique device id}; sent as the "DeviceProfile"
    /// header.
    [[nodiscard]] static const std::string& deviceProfile();
    /// The device class (phone, pad, tv, ...).
    [[nodiscard]] static orlevo::detail::DeviceType deviceType();
    /// This device's identifier for the library as upper-case UUID text; "" when none.
    [[nodiscard]] static std::string uniqueDeviceId();
    /// The marketing name of the hardware model identifier (see modelNameForIdentifier).
    [[nodiscard]] static const std::string& modelName();
};

namespace orlevo::detail {

/// The marketing name for a hardware model identifier ("iPhone12,8" -> "iPhone SE (2nd
/// generation)"); an identifier the table does not know comes back unchanged.
[[nodiscard]] std::string modelNameForIdentifier(std::string_view identifier);

/// The model name of `device`: its machine identifier through the table, except that a
/// simulator host ("i386", "x86_64") gives "Simulator " followed by the name of the
/// identifier in SIMULATOR_MODEL_IDENTIFIER, or "iOS" when that is unset or empty.
[[nodiscard]] std::string modelNameFor(const DeviceInfo& device);

/// The device profile of `device`, as ORVDevice::deviceProfile describes it.
[[nodiscard]] std::string deviceProfileFor(const DeviceInfo& device);

/// Number of identifiers in the model table (tests check the table is complete).
[[nodiscard]] std::size_t modelIdentifierCount() noexcept;

}  // namespace orlevo::detail
