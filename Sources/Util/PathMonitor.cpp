/*
 * Gives each interface kind a printable name and lets a network path report whether any of its
 * interfaces has a given kind.
 */
#include "Util/PathMonitor.h"

#include <algorithm>

namespace orlevo::detail {

std::string_view interfaceTypeName(InterfaceType type) noexcept {
    switch (type) {
        case InterfaceType::wifi:
            return "wifi";
        case InterfaceType::wiredEthernet:
            return "wiredEthernet";
        case InterfaceType::cellular:
            return "cellular";
        case InterfaceType::other:
            return "other";
    }
    // Reached only for a value outside the four enumerators, such as one cast from an integer,
    // which is then named as other.
    return "other";
}

bool NetworkPath::usesInterfaceType(InterfaceType type) const noexcept {
    return std::find(interfaces.begin(), interfaces.end(), type) != interfaces.end();
}

}  // namespace orlevo::detail
