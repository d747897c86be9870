/*
 * Returns the library's version string taken from ORLEVO_VERSION_STRING.
 */
#include <orlevo/ORVVersion.h>

namespace orlevo {

const char* runtimeVersion() noexcept {
    return ORLEVO_VERSION_STRING;
}

}  // namespace orlevo
