/*
 * Prints the call site's file, line and function to stderr, then aborts; reached when library code
 * runs off the main thread.
 */
#include "Platform/MainThreadCheck.h"

#include <cstdio>
#include <cstdlib>

namespace orlevo::detail {

void failMainThreadCheck(const SourceLocation& site) noexcept {
    std::fprintf(stderr, "orlevo: %s:%u: %s called off the main loop's thread\n", site.file_name(),
                 static_cast<unsigned>(site.line()), site.function_name());
    std::abort();
}

}  // namespace orlevo::detail
