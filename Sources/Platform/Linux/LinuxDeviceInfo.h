// LinuxDeviceInfo: the device queries answered from this Linux machine.
//
//   machineIdentifier   the host's model identifier if given, else uname's machine field
//                       ("x86_64", "aarch64")
//   systemName/Version  uname's sysname and release ("Linux", "6.1.0-18-amd64")
//   uniqueDeviceId      an identifier derived from /etc/machine-id for this library only
//                       (sd_id128_get_machine_app_specific with kOrlevoApplicationId), so
//                       the machine id itself never leaves the machine and other programs
//                       cannot correlate it; "" when the machine has no id
//   deviceType          the host's override if given, else the chassis: CHASSIS= in
//                       /etc/machine-info, else the SMBIOS chassis type in sysfs
//   isJailbroken        the host's hook if given, else false (see below)
//   environment         getenv
//
// Every query reads the system afresh; the object holds only its options and may be
// used from any thread (environment() must not race with a setenv of the same process).
// The library asks it once per process, through a DeviceSnapshot (ORVDevice.h).
#pragma once

#include "Util/DeviceInfo.h"

#include <systemd/sd-id128.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orlevo::detail {

/// The application id that the unique device id is derived with. Fixed for the library:
/// changing it changes every device's id as the backend sees it.
/// 0d1aec68-260b-4012-bb9d-4750ecbdb45b
/// (SD_ID128_ARRAY, not SD_ID128_MAKE: the latter is a C compound literal.)
inline constexpr sd_id128_t kOrlevoApplicationId =
    SD_ID128_ARRAY(0d, 1a, ec, 68, 26, 0b, 40, 12, bb, 9d, 47, 50, ec, bd, b4, 5b);

class LinuxDeviceInfo final : public DeviceInfo {
public:
    struct Options {
        /// The device class to report instead of the chassis (a set-top box build whose
        /// firmware reports "desktop", say).
        std::optional<DeviceType> deviceType;
        /// The device-integrity check. Linux has no platform notion of a jailbroken
        /// device: the owner of a machine may run it as root by design, and without
        /// hardware attestation nothing a process can inspect proves otherwise. So the
        /// check answers false unless the host supplies a policy of its own (a locked
        /// down appliance may verify its image, for instance).
        std::function<bool()> integrityCheck;
        /// The hardware model identifier to report instead of uname's machine field (a
        /// set-top box build naming its product, say).
        std::optional<std::string> modelIdentifier;
        std::string machineInfoPath = "/etc/machine-info";
        std::string chassisTypePath = "/sys/class/dmi/id/chassis_type";
    };

    LinuxDeviceInfo();
    explicit LinuxDeviceInfo(Options options);

    [[nodiscard]] std::string machineIdentifier() const override;
    [[nodiscard]] std::string systemName() const override;
    [[nodiscard]] std::string systemVersion() const override;
    [[nodiscard]] std::string uniqueDeviceId() const override;
    [[nodiscard]] DeviceType deviceType() const override;
    [[nodiscard]] bool isJailbroken() const override;
    [[nodiscard]] std::optional<std::string> environment(const std::string& name) const override;

private:
    Options options_;
};

/// The device class for a systemd chassis name: "handset" is a phone, "tablet" a pad,
/// "tv" and "set-top" (also "settop", "stb") a TV; anything else is unspecified.
[[nodiscard]] DeviceType deviceTypeForChassis(std::string_view chassis);

/// The device class for an SMBIOS chassis type number as sysfs prints it ("11\n"):
/// hand held (11) is a phone, tablet (30) and detachable (32) a pad; anything else,
/// unreadable text included, is unspecified.
[[nodiscard]] DeviceType deviceTypeForSmbiosChassisType(std::string_view number);

/// The CHASSIS value of a machine-info file's text (KEY=VALUE lines, "#" comments,
/// optional single or double quotes); absent when the file names none.
[[nodiscard]] std::optional<std::string> chassisFromMachineInfo(std::string_view fileText);

}  // namespace orlevo::detail
