/*
 * Answers the DeviceInfo queries on Linux, reading uname, systemd's machine id, /etc/machine-info
 * and sysfs afresh on each call, with Options able to override the model, the device class and the
 * integrity answer. deviceType() takes the override, else the CHASSIS value through
 * deviceTypeForChassis, else the sysfs number through deviceTypeForSmbiosChassisType. Any failed
 * read yields an empty string or an unspecified class rather than an error.
 */
#include "Platform/Linux/LinuxDeviceInfo.h"

#include <uuid/uuid.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/utsname.h>
#include <utility>

namespace orlevo::detail {

namespace {

// A uname field: the text up to its first NUL, never past the end of the array.
template <std::size_t N>
std::string fieldText(const char (&field)[N]) {
    // strnlen stops at N, so a field that fills its whole array without a NUL gives exactly N
    // characters.
    return std::string(field, strnlen(field, N));
}

std::optional<struct utsname> systemIdentification() {
    struct utsname info {};
    if (uname(&info) != 0) {
        return std::nullopt;
    }
    return info;
}

std::optional<std::string> readSmallFile(const std::string& path) {
    constexpr std::size_t kLimit = 64 * 1024;  // machine-info and sysfs entries are tiny
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::string text(kLimit, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than kLimit sets failbit, which is expected here; gcount() gives the bytes
    // actually read, so a 4-byte file leaves text of size 4. Longer files are cut at kLimit.
    text.resize(static_cast<std::size_t>(file.gcount()));
    return text;
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view kBlank = " \t\r\n";
    const auto first = text.find_first_not_of(kBlank);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(kBlank);
    // Example: "  tablet\n" gives "tablet"; empty or all-blank text gives an empty view.
    return text.substr(first, last - first + 1);
}

}  // namespace

LinuxDeviceInfo::LinuxDeviceInfo() : LinuxDeviceInfo(Options{}) {}

LinuxDeviceInfo::LinuxDeviceInfo(Options options) : options_(std::move(options)) {}

std::string LinuxDeviceInfo::machineIdentifier() const {
    if (options_.modelIdentifier) {
        return *options_.modelIdentifier;
    }
    const auto info = systemIdentification();
    return info ? fieldText(info->machine) : std::string{};
}

std::string LinuxDeviceInfo::systemName() const {
    const auto info = systemIdentification();
    return info ? fieldText(info->sysname) : std::string{};
}

std::string LinuxDeviceInfo::systemVersion() const {
    const auto info = systemIdentification();
    return info ? fieldText(info->release) : std::string{};
}

std::string LinuxDeviceInfo::uniqueDeviceId() const {
    sd_id128_t id{};
    // A negative result, such as a machine with no id, yields an empty string.
    if (sd_id128_get_machine_app_specific(kOrlevoApplicationId, &id) < 0) {
        return {};
    }
    char text[37] = {};
    uuid_unparse_upper(id.bytes, text);
    return std::string(text);
}

DeviceType LinuxDeviceInfo::deviceType() const {
    if (options_.deviceType) {
        return *options_.deviceType;
    }
    // A CHASSIS value ends the search even when it maps to unspecified: "laptop" never reaches
    // sysfs, which is read only when the file is missing or names no chassis.
    if (const auto machineInfo = readSmallFile(options_.machineInfoPath)) {
        if (const auto chassis = chassisFromMachineInfo(*machineInfo)) {
            return deviceTypeForChassis(*chassis);
        }
    }
    if (const auto chassisType = readSmallFile(options_.chassisTypePath)) {
        return deviceTypeForSmbiosChassisType(*chassisType);
    }
    return DeviceType::unspecified;
}

bool LinuxDeviceInfo::isJailbroken() const {
    return options_.integrityCheck ? options_.integrityCheck() : false;
}

std::optional<std::string> LinuxDeviceInfo::environment(const std::string& name) const {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

DeviceType deviceTypeForChassis(std::string_view chassis) {
    chassis = trim(chassis);
    if (chassis == "handset") {
        return DeviceType::phone;
    }
    if (chassis == "tablet") {
        return DeviceType::pad;
    }
    if (chassis == "tv" || chassis == "set-top" || chassis == "settop" || chassis == "stb") {
        return DeviceType::tv;
    }
    return DeviceType::unspecified;
}

DeviceType deviceTypeForSmbiosChassisType(std::string_view number) {
    number = trim(number);
    int value = 0;
    // The whole trimmed text must parse: "11\n" trims to "11", giving 11 and so phone, while
    // "11a", empty text or a number beyond int gives unspecified.
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc{} || end != number.data() + number.size()) {
        return DeviceType::unspecified;
    }
    switch (value) {
        case 0x0B:  // hand held
            return DeviceType::phone;
        case 0x1E:  // tablet
        case 0x20:  // detachable
            return DeviceType::pad;
        default:
            return DeviceType::unspecified;
    }
}

std::optional<std::string> chassisFromMachineInfo(std::string_view fileText) {
    std::optional<std::string> chassis;
    while (!fileText.empty()) {
        const auto newline = fileText.find('\n');
        const std::string_view line = trim(fileText.substr(0, newline));
        // Without a trailing newline the last line is the rest of the text, and removing all of it
        // ends the loop.
        fileText.remove_prefix(newline == std::string_view::npos ? fileText.size() : newline + 1);
        if (line.empty() || line.front() == '#' || line.front() == ';') {
            continue;
        }
        const auto equals = line.find('=');
        // Keys are trimmed, so " CHASSIS = tv" counts; lines without '=' are skipped.
        if (equals == std::string_view::npos || trim(line.substr(0, equals)) != "CHASSIS") {
            continue;
        }
        std::string_view value = trim(line.substr(equals + 1));
        // One pair of like quotes is stripped: CHASSIS="tv" gives tv, while a value opening with '
        // and ending with " keeps both.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        chassis = std::string(value);  // the last assignment wins, as in a shell
    }
    // An empty final value means none: CHASSIS="" alone, or an empty assignment after
    // CHASSIS=tablet, gives no value.
    if (chassis && chassis->empty()) {
        return std::nullopt;
    }
    return chassis;
}

std::unique_ptr<DeviceInfo> makeSystemDeviceInfo() {
    return std::make_unique<LinuxDeviceInfo>();
}

}  // namespace orlevo::detail
