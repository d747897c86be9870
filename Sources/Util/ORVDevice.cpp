/*
 * Maps hardware model identifiers to marketing names through a sorted constant table, and derives
 * the model name and the Base64 device profile from any DeviceInfo. One process-wide
 * DeviceSnapshot of those answers sits in an atomic shared pointer, created on first use from the
 * system's DeviceInfo. setCurrentDevice swaps in another, and currentDevice and the ORVDevice
 * accessors read whichever is current. A DeviceSnapshot computes its own model name and profile
 * with the same free functions, from the answers it copied.
 */
#include "Util/ORVDevice.h"

#include "Util/Base64.h"
#include "Util/ORVUtil.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <utility>

namespace orlevo::detail {

namespace {

struct ModelRow {
    std::string_view identifier;
    std::string_view name;
};

// The vendor's published hardware model list: music players, phones, tablets, TV boxes
// and smart speakers. Sorted by identifier for binary search (checked by a test).
constexpr std::array kModels = std::to_array<ModelRow>({
    {"AppleTV5,3", "Apple TV"},
    {"AppleTV6,2", "Apple TV 4K"},
    {"AudioAccessory1,1", "HomePod"},
    {"AudioAccessory5,1", "HomePod mini"},
    {"iPad11,1", "iPad mini (5th generation)"},
    {"iPad11,2", "iPad mini (5th generation)"},
    {"iPad11,3", "iPad Air (3rd generation)"},
    {"iPad11,4", "iPad Air (3rd generation)"},
    {"iPad11,6", "iPad (8th generation)"},
    {"iPad11,7", "iPad (8th generation)"},
    {"iPad13,1", "iPad Air (4th generation)"},
    {"iPad13,2", "iPad Air (4th generation)"},
    {"iPad2,1", "iPad 2"},
    {"iPad2,2", "iPad 2"},
    {"iPad2,3", "iPad 2"},
    {"iPad2,4", "iPad 2"},
    {"iPad2,5", "iPad mini"},
    {"iPad2,6", "iPad mini"},
    {"iPad2,7", "iPad mini"},
    {"iPad3,1", "iPad (3rd generation)"},
    {"iPad3,2", "iPad (3rd generation)"},
    {"iPad3,3", "iPad (3rd generation)"},
    {"iPad3,4", "iPad (4th generation)"},
    {"iPad3,5", "iPad (4th generation)"},
    {"iPad3,6", "iPad (4th generation)"},
    {"iPad4,1", "iPad Air"},
    {"iPad4,2", "iPad Air"},
    {"iPad4,3", "iPad Air"},
    {"iPad4,4", "iPad mini 2"},
    {"iPad4,5", "iPad mini 2"},
    {"iPad4,6", "iPad mini 2"},
    {"iPad4,7", "iPad mini 3"},
    {"iPad4,8", "iPad mini 3"},
    {"iPad4,9", "iPad mini 3"},
    {"iPad5,1", "iPad mini 4"},
    {"iPad5,2", "iPad mini 4"},
    {"iPad5,3", "iPad Air 2"},
    {"iPad5,4", "iPad Air 2"},
    {"iPad6,11", "iPad (5th generation)"},
    {"iPad6,12", "iPad (5th generation)"},
    {"iPad6,3", "iPad Pro (9.7-inch)"},
    {"iPad6,4", "iPad Pro (9.7-inch)"},
    {"iPad6,7", "iPad Pro (12.9-inch) (1st generation)"},
    {"iPad6,8", "iPad Pro (12.9-inch) (1st generation)"},
    {"iPad7,1", "iPad Pro (12.9-inch) (2nd generation)"},
    {"iPad7,11", "iPad (7th generation)"},
    {"iPad7,12", "iPad (7th generation)"},
    {"iPad7,2", "iPad Pro (12.9-inch) (2nd generation)"},
    {"iPad7,3", "iPad Pro (10.5-inch)"},
    {"iPad7,4", "iPad Pro (10.5-inch)"},
    {"iPad7,5", "iPad (6th generation)"},
    {"iPad7,6", "iPad (6th generation)"},
    {"iPad8,1", "iPad Pro (11-inch) (1st generation)"},
    {"iPad8,10", "iPad Pro (11-inch) (2nd generation)"},
    {"iPad8,11", "iPad Pro (12.9-inch) (4th generation)"},
    {"iPad8,12", "iPad Pro (12.9-inch) (4th generation)"},
    {"iPad8,2", "iPad Pro (11-inch) (1st generation)"},
    {"iPad8,3", "iPad Pro (11-inch) (1st generation)"},
    {"iPad8,4", "iPad Pro (11-inch) (1st generation)"},
    {"iPad8,5", "iPad Pro (12.9-inch) (3rd generation)"},
    {"iPad8,6", "iPad Pro (12.9-inch) (3rd generation)"},
    {"iPad8,7", "iPad Pro (12.9-inch) (3rd generation)"},
    {"iPad8,8", "iPad Pro (12.9-inch) (3rd generation)"},
    {"iPad8,9", "iPad Pro (11-inch) (2nd generation)"},
    {"iPhone10,1", "iPhone 8"},
    {"iPhone10,2", "iPhone 8 Plus"},
    {"iPhone10,3", "iPhone X"},
    {"iPhone10,4", "iPhone 8"},
    {"iPhone10,5", "iPhone 8 Plus"},
    {"iPhone10,6", "iPhone X"},
    {"iPhone11,2", "iPhone XS"},
    {"iPhone11,4", "iPhone XS Max"},
    {"iPhone11,6", "iPhone XS Max"},
    {"iPhone11,8", "iPhone XR"},
    {"iPhone12,1", "iPhone 11"},
    {"iPhone12,3", "iPhone 11 Pro"},
    {"iPhone12,5", "iPhone 11 Pro Max"},
    {"iPhone12,8", "iPhone SE (2nd generation)"},
    {"iPhone13,1", "iPhone 12 mini"},
    {"iPhone13,2", "iPhone 12"},
    {"iPhone13,3", "iPhone 12 Pro"},
    {"iPhone13,4", "iPhone 12 Pro Max"},
    {"iPhone3,1", "iPhone 4"},
    {"iPhone3,2", "iPhone 4"},
    {"iPhone3,3", "iPhone 4"},
    {"iPhone4,1", "iPhone 4s"},
    {"iPhone5,1", "iPhone 5"},
    {"iPhone5,2", "iPhone 5"},
    {"iPhone5,3", "iPhone 5c"},
    {"iPhone5,4", "iPhone 5c"},
    {"iPhone6,1", "iPhone 5s"},
    {"iPhone6,2", "iPhone 5s"},
    {"iPhone7,1", "iPhone 6 Plus"},
    {"iPhone7,2", "iPhone 6"},
    {"iPhone8,1", "iPhone 6s"},
    {"iPhone8,2", "iPhone 6s Plus"},
    {"iPhone8,4", "iPhone SE"},
    {"iPhone9,1", "iPhone 7"},
    {"iPhone9,2", "iPhone 7 Plus"},
    {"iPhone9,3", "iPhone 7"},
    {"iPhone9,4", "iPhone 7 Plus"},
    {"iPod5,1", "iPod touch (5th generation)"},
    {"iPod7,1", "iPod touch (6th generation)"},
    {"iPod9,1", "iPod touch (7th generation)"},
});

// Neighbours are compared with a strict less-than, which also fails for equal identifiers, so one
// check covers both order and duplicates. The order is byte order, not numeric: for the same
// prefix, "11,1" sorts before "2,1" because '1' is less than '2'.
constexpr bool isSortedByIdentifier() {
    for (std::size_t i = 1; i < kModels.size(); ++i) {
        if (!(kModels[i - 1].identifier < kModels[i].identifier)) {
            return false;
        }
    }
    return true;
}
static_assert(isSortedByIdentifier(), "the model table must be sorted and free of duplicates");

// The snapshot asks its source for this variable and answers for it alone, so modelNameFor gives
// the same result on a snapshot as on its source.
constexpr std::string_view kSimulatorVariable = "SIMULATOR_MODEL_IDENTIFIER";

// Written only by setCurrentDevice; the first read takes this machine's facts.
std::atomic<std::shared_ptr<const DeviceSnapshot>>& deviceSlot() {
    // A function-local static is initialised once even when threads race; the system DeviceInfo is
    // copied into a snapshot and then destroyed. setCurrentDevice also goes through here, so the
    // system is queried on first use even when its facts are about to be replaced.
    static std::atomic<std::shared_ptr<const DeviceSnapshot>> slot{
        std::make_shared<const DeviceSnapshot>(*makeSystemDeviceInfo())};
    return slot;
}

}  // namespace

std::string modelNameForIdentifier(std::string_view identifier) {
    // The comparator takes a row and a view, so lower_bound finds the first row not less than the
    // identifier. The equality test below tells a match from the insertion point of an unknown
    // identifier, which comes back unchanged.
    const auto row = std::lower_bound(
        kModels.begin(), kModels.end(), identifier,
        [](const ModelRow& candidate, std::string_view id) { return candidate.identifier < id; });
    if (row != kModels.end() && row->identifier == identifier) {
        return std::string(row->name);
    }
    return std::string(identifier);
}

std::string modelNameFor(const DeviceInfo& device) {
    const std::string identifier = device.machineIdentifier();
    if (identifier != "i386" && identifier != "x86_64") {
        return modelNameForIdentifier(identifier);
    }
    // An unset variable and an empty one both mean "no simulated model": the empty text
    // would otherwise name the simulator "Simulator " with nothing after it.
    auto simulated = device.environment(std::string(kSimulatorVariable));
    if (!simulated || simulated->empty()) {
        simulated = "iOS";
    }
    // On an "x86_64" host with the variable unset, "iOS" is not in the table and comes back
    // unchanged, giving "Simulator iOS".
    return "Simulator " + modelNameForIdentifier(*simulated);
}

std::string deviceProfileFor(const DeviceInfo& device) {
    // The model name is worked out again from device, so a snapshot's profile and modelName both
    // come from the same answers.
    const std::map<std::string, std::string> profile{
        {"m", modelNameFor(device)},    {"v", "apple"},
        {"o", device.systemName()},     {"r", device.systemVersion()},
        {"d", device.uniqueDeviceId()},
    };
    const std::string json = toString(profile);
    // When toString gives empty text, the profile is empty instead of an encoding.
    return json.empty() ? std::string{} : base64Encode(json);
}

std::size_t modelIdentifierCount() noexcept {
    return kModels.size();
}

DeviceSnapshot::DeviceSnapshot(const DeviceInfo& source)
    : machineIdentifier_(source.machineIdentifier()),
      systemName_(source.systemName()),
      systemVersion_(source.systemVersion()),
      uniqueDeviceId_(source.uniqueDeviceId()),
      deviceType_(source.deviceType()),
      isJailbroken_(source.isJailbroken()),
      simulatorModel_(source.environment(std::string(kSimulatorVariable))) {
    // Runs after every copied field is set and passes *this, so the model name and profile come
    // from the copied answers and source is not asked again.
    modelName_ = modelNameFor(*this);
    deviceProfile_ = deviceProfileFor(*this);
}

std::optional<std::string> DeviceSnapshot::environment(const std::string& name) const {
    // Any other name gives no value, even when the process has it set.
    return name == kSimulatorVariable ? simulatorModel_ : std::nullopt;
}

std::shared_ptr<const DeviceSnapshot> currentDevice() {
    // The load returns a copy of the shared pointer, so a snapshot a caller holds stays valid when
    // setCurrentDevice replaces it.
    return deviceSlot().load();
}

void setCurrentDevice(std::shared_ptr<const DeviceSnapshot> device) {
    // A null pointer is ignored, so the slot never holds null and currentDevice's result can
    // always be dereferenced.
    if (device) {
        deviceSlot().store(std::move(device));
    }
}

}  // namespace orlevo::detail

std::string ORVDevice::deviceProfile() {
    // Each accessor loads the current snapshot afresh, so two calls on either side of a
    // setCurrentDevice can answer from different snapshots.
    return orlevo::detail::currentDevice()->deviceProfile();
}

orlevo::detail::DeviceType ORVDevice::deviceType() {
    return orlevo::detail::currentDevice()->deviceType();
}

std::string ORVDevice::uniqueDeviceId() {
    return orlevo::detail::currentDevice()->uniqueDeviceId();
}

std::string ORVDevice::modelName() {
    return orlevo::detail::currentDevice()->modelName();
}
