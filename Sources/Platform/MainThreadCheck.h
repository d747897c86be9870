// ORV_DCHECK_ON_MAIN(scheduler): in debug builds, aborts with the call site when
// library code runs off the main loop's thread. Compiled out in release builds.
#pragma once

#include "Platform/Scheduler.h"
#include "Util/SourceLocation.h"

namespace orlevo::detail {

[[noreturn]] void failMainThreadCheck(const SourceLocation& site) noexcept;

}  // namespace orlevo::detail

#if defined(ORV_ENABLE_DCHECKS)
#define ORV_DCHECK_ON_MAIN(scheduler)                                                           \
    do {                                                                                        \
        if (!(scheduler).isOnMainThread()) [[unlikely]] {                                       \
            ::orlevo::detail::failMainThreadCheck(::orlevo::detail::SourceLocation::current()); \
        }                                                                                       \
    } while (false)
#else
#define ORV_DCHECK_ON_MAIN(scheduler) \
    do {                              \
        (void)sizeof(scheduler);      \
    } while (false)
#endif
