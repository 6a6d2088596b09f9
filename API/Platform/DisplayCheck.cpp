/*
 * Decides whether the screens can start by looking for the first non-empty display variable, read
 * through the caller's lookup or, when that holds no function, through std::getenv.
 */
#include "API/Platform/DisplayCheck.h"

#include <cstdlib>

namespace platform {

std::optional<std::string> MissingDisplayHint(const TEnvLookup& env) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = env ? env(name) : std::getenv(name);
        if (value && *value) return std::nullopt;
    }
    return std::string(
        "No display: set DISPLAY or WAYLAND_DISPLAY, or run\n"
        "  xvfb-run -a scripts/run.sh\n"
        "or, for a headless run without a window,\n"
        "  QT_QPA_PLATFORM=offscreen scripts/run.sh\n");
}

}  // namespace platform
