// DeviceInfo: the device queries the library makes, behind one interface so that
// tests can fix every answer.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace orlevo::detail {

/// The platform's user-interface idiom.
enum class DeviceType { unspecified, phone, pad, tv, carPlay, mac };

class DeviceInfo;

/// This machine's facts, from the platform layer the library was built with (sysfs,
/// os-release and machine-info on Linux).
[[nodiscard]] std::unique_ptr<DeviceInfo> makeSystemDeviceInfo();

class DeviceInfo {
public:
    virtual ~DeviceInfo() = default;

    /// The hardware model identifier: the machine field of uname (e.g. "x86_64").
    [[nodiscard]] virtual std::string machineIdentifier() const = 0;
    [[nodiscard]] virtual std::string systemName() const = 0;
    [[nodiscard]] virtual std::string systemVersion() const = 0;
    /// An app-specific identifier of this device as upper-case UUID text; "" when none.
    [[nodiscard]] virtual std::string uniqueDeviceId() const = 0;
    [[nodiscard]] virtual DeviceType deviceType() const = 0;
    /// The device-integrity check: whether the device is jailbroken.
    [[nodiscard]] virtual bool isJailbroken() const = 0;
    /// A process environment variable, absent when unset.
    [[nodiscard]] virtual std::optional<std::string> environment(const std::string& name) const = 0;
};

}  // namespace orlevo::detail
