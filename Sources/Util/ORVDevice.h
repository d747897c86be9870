// ORVDevice: what the backend and the entitlement rules learn about this device.
//
// Every fact is worked out once per process from this machine (LinuxDeviceInfo), on
// first use, and then kept: the model name, the profile, the device class, the
// integrity check and the device id never change while a process runs, and asking the
// system on every roll would read sysfs and /etc/machine-info each time. A host that
// sets its own device class, integrity check or model identifier (Orlevo::Options)
// replaces the facts once, at player creation (setCurrentDevice). All may be called
// from any thread: the first use is initialised exactly once even when two threads
// race for it.
//
// The pure functions below compute the same values from any DeviceInfo, so that tests
// can fix the device.
#pragma once

#include "Util/DeviceInfo.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orlevo::detail {

/// A DeviceInfo whose answers were all asked of `source` once, at construction, along
/// with the model name and profile they give. Of the environment it keeps only the
/// variable the library reads (SIMULATOR_MODEL_IDENTIFIER). Immutable: any thread.
class DeviceSnapshot final : public DeviceInfo {
public:
    explicit DeviceSnapshot(const DeviceInfo& source);

    [[nodiscard]] std::string machineIdentifier() const override { return machineIdentifier_; }
    [[nodiscard]] std::string systemName() const override { return systemName_; }
    [[nodiscard]] std::string systemVersion() const override { return systemVersion_; }
    [[nodiscard]] std::string uniqueDeviceId() const override { return uniqueDeviceId_; }
    [[nodiscard]] DeviceType deviceType() const override { return deviceType_; }
    [[nodiscard]] bool isJailbroken() const override { return isJailbroken_; }
    [[nodiscard]] std::optional<std::string> environment(const std::string& name) const override;

    [[nodiscard]] const std::string& modelName() const { return modelName_; }
    [[nodiscard]] const std::string& deviceProfile() const { return deviceProfile_; }

private:
    std::string machineIdentifier_;
    std::string systemName_;
    std::string systemVersion_;
    std::string uniqueDeviceId_;
    DeviceType deviceType_;
    bool isJailbroken_;
    std::optional<std::string> simulatorModel_;
    std::string modelName_;
    std::string deviceProfile_;
};

/// The process's device facts: this machine's, taken on first use, unless replaced.
[[nodiscard]] std::shared_ptr<const DeviceSnapshot> currentDevice();
/// Replaces the process's device facts (a host's own device class, integrity check or
/// model identifier). Requests and restriction checks made afterwards use them.
void setCurrentDevice(std::shared_ptr<const DeviceSnapshot> device);

}  // namespace orlevo::detail

class ORVDevice {
public:
    /// Base64 of the compact JSON object {"m": model name, "v": "apple", "o": system
    /// name, "r": system version, "d": unique device id}; sent as the "DeviceProfile"
    /// header.
    [[nodiscard]] static std::string deviceProfile();
    /// The device class (phone, pad, tv, ...).
    [[nodiscard]] static orlevo::detail::DeviceType deviceType();
    /// This device's identifier for the library as upper-case UUID text; "" when none.
    [[nodiscard]] static std::string uniqueDeviceId();
    /// The marketing name of the hardware model identifier (see modelNameForIdentifier).
    [[nodiscard]] static std::string modelName();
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
