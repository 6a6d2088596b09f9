/*
 * Formats a number with fewer decimals the larger it is, and passes key presses and Scroll Lock
 * requests to the object Keyboard() returns, doing nothing without one.
 */
#include "GUI_2/Controls/UIHelper.h"

#include <cmath>

#include "API/Platform/Numbers.h"

namespace {
int DecimalsFor(double v) {
    if (std::isnan(v)) return 0;
    if (v >= -1000 && v < -100) return 1;
    if (v >= -100 && v < -10) return 2;
    // The ranges are half open: -10 still gets 3 decimals, while 10 gets 2.
    if (v >= -10 && v < 10) return 3;
    if (v >= 10 && v < 100) return 2;
    if (v >= 100 && v < 1000) return 1;
    return 0;
}
}  // namespace

std::string FormatFloatAutoDecimals(double value, int maxDecimals) {
    int d = DecimalsFor(value);
    if (maxDecimals != -1 && maxDecimals < d) d = maxDecimals;
    if (d >= 0 && d <= 4) return platform::FormatFixed(value, d);
    return platform::FormatGeneral(value);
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
