// FixedDeviceInfo: a device whose every answer the test sets. Defaults describe an
// unremarkable phone with an identifier and no environment.
#pragma once

#include "Util/DeviceInfo.h"

#include <map>
#include <optional>
#include <string>

namespace orlevo::testing {

// Each answer is a field that starts at a default and changes only through its setter, so a query
// returns the same value until the test changes it.
class FixedDeviceInfo final : public detail::DeviceInfo {
public:
    // Setters return *this so calls can chain; the strings are taken by value and moved in.
    FixedDeviceInfo& setMachineIdentifier(std::string value);
    FixedDeviceInfo& setSystemName(std::string value);
    FixedDeviceInfo& setSystemVersion(std::string value);
    FixedDeviceInfo& setUniqueDeviceId(std::string value);
    FixedDeviceInfo& setDeviceType(detail::DeviceType value);
    FixedDeviceInfo& setJailbroken(bool value);
    /// Sets (or, with std::nullopt, unsets) one environment variable.
    FixedDeviceInfo& setEnvironment(const std::string& name, std::optional<std::string> value);

    // Queries return copies, so a later setter call does not alter strings a caller already holds.
    [[nodiscard]] std::string machineIdentifier() const override { return machineIdentifier_; }
    [[nodiscard]] std::string systemName() const override { return systemName_; }
    [[nodiscard]] std::string systemVersion() const override { return systemVersion_; }
    [[nodiscard]] std::string uniqueDeviceId() const override { return uniqueDeviceId_; }
    [[nodiscard]] detail::DeviceType deviceType() const override { return deviceType_; }
    [[nodiscard]] bool isJailbroken() const override { return jailbroken_; }
    [[nodiscard]] std::optional<std::string> environment(const std::string& name) const override;

private:
    std::string machineIdentifier_ = "iPhone12,8";
    std::string systemName_ = "iOS";
    std::string systemVersion_ = "14.4";
    // The same default identifier is used for every instance, so tests that compare ids see a
    // stable value.
    std::string uniqueDeviceId_ = "5E1D2A3B-4C5D-4E6F-8A9B-0C1D2E3F4A5B";
    detail::DeviceType deviceType_ = detail::DeviceType::phone;
    bool jailbroken_ = false;
    // Ordered map keyed by variable name. It starts empty, so environment() answers std::nullopt
    // for every name until one is set.
    std::map<std::string, std::string> environment_;
};

}  // namespace orlevo::testing
