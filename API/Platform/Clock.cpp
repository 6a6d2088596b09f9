/*
 * Hands out one shared SteadyClock, built on the first call.
 */
#include "API/Platform/Clock.h"

namespace platform {

Clock& SystemClock() {
    static SteadyClock clock;
    return clock;
}

}  // namespace platform
