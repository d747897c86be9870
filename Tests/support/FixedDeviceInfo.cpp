/*
 * Chainable setters each overwrite one stored answer and return the same object, so a test can
 * write info.setSystemName("tvOS").setJailbroken(true).
 */
#include "support/FixedDeviceInfo.h"

#include <utility>

namespace orlevo::testing {

FixedDeviceInfo& FixedDeviceInfo::setMachineIdentifier(std::string value) {
    machineIdentifier_ = std::move(value);
    return *this;
}

FixedDeviceInfo& FixedDeviceInfo::setSystemName(std::string value) {
    systemName_ = std::move(value);
    return *this;
}

FixedDeviceInfo& FixedDeviceInfo::setSystemVersion(std::string value) {
    systemVersion_ = std::move(value);
    return *this;
}

FixedDeviceInfo& FixedDeviceInfo::setUniqueDeviceId(std::string value) {
    uniqueDeviceId_ = std::move(value);
    return *this;
}

FixedDeviceInfo& FixedDeviceInfo::setDeviceType(detail::DeviceType value) {
    deviceType_ = value;
    return *this;
}

FixedDeviceInfo& FixedDeviceInfo::setJailbroken(bool value) {
    jailbroken_ = value;
    return *this;
}

FixedDeviceInfo& FixedDeviceInfo::setEnvironment(const std::string& name,
                                                 std::optional<std::string> value) {
    // Setting a name twice keeps the latest value. std::nullopt erases the entry, and erasing a
    // name that was never set does nothing.
    if (value) {
        environment_[name] = std::move(*value);
    } else {
        environment_.erase(name);
    }
    return *this;
}

std::optional<std::string> FixedDeviceInfo::environment(const std::string& name) const {
    if (const auto found = environment_.find(name); found != environment_.end()) {
        // Answers a copy of the stored value; a name never set, or since erased, answers
        // std::nullopt.
        return found->second;
    }
    return std::nullopt;
}

}  // namespace orlevo::testing
