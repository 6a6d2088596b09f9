#pragma once
// The screens need a display. Without DISPLAY, WAYLAND_DISPLAY and
// QT_QPA_PLATFORM, Qt would abort ("could not connect to display", status
// 134); main checks first and says how to run instead:
//
//   if (auto hint = platform::MissingDisplayHint()) { std::fputs(hint->c_str(), stderr); return platform::kNoDisplayExitCode; }
#include <functional>
#include <optional>
#include <string>

namespace platform {

constexpr int kNoDisplayExitCode = 2;

// Reads one environment variable (null when unset).
using TEnvLookup = std::function<const char*(const char*)>;

// The hint text when no display is set (an empty value counts as unset);
// nullopt when the program can start its screens.
std::optional<std::string> MissingDisplayHint(const TEnvLookup& env = {});

}  // namespace platform
