#include "GUI_2/Controls/UIHelper.h"

#include <charconv>
#include <cmath>

#include "API/Platform/Numbers.h"

namespace {
int DecimalsFor(double v) {
    if (std::isnan(v)) return 0;
    if (v >= -1000 && v < -100) return 1;
    if (v >= -100 && v < -10) return 2;
    if (v >= -10 && v < 10) return 3;
    if (v >= 10 && v < 100) return 2;
    if (v >= 100 && v < 1000) return 1;
    return 0;
}

// The general number format: up to 15 significant digits, no trailing zeros.
std::string General(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    return std::string(buf, r.ptr);
}
}  // namespace

std::string FormatFloatAutoDecimals(double value, int maxDecimals) {
    int d = DecimalsFor(value);
    if (maxDecimals != -1 && maxDecimals < d) d = maxDecimals;
    if (d >= 0 && d <= 4) return platform::FormatFixed(value, d);
    return General(value);
}

void PressKey(short virtualKey) {
    if (TKeyboard* k = Keyboard()) k->PressKey(WORD(virtualKey));
}

bool IsScrollLockOn() {
    TKeyboard* k = Keyboard();
    return k && k->IsScrollLockOn();
}

void SetScrollLock(bool on) {
    if (TKeyboard* k = Keyboard()) k->SetScrollLock(on);
}
