#pragma once
// Keyboard functions the screens share: a number formatter that picks its
// decimals from the size of the value, a simulated key press, and the Scroll
// Lock toggle (the master switch of product application).
#include <string>

#include "GUI_2/Platform/Keys.h"

// Decimals by the value: 3 below 10 in size, 2 below 100, 1 below 1000,
// else 0 (also for NaN); maxDecimals caps them (-1: no cap; another negative
// cap gives the general format). "." is the decimal point.
std::string FormatFloatAutoDecimals(double value, int maxDecimals);
// One press and one release of the key, delivered later to the focused widget.
void PressKey(short virtualKey);
// The toggle state; false without a keyboard.
bool IsScrollLockOn();
// Brings the toggle to the state at once (nothing when it is there already).
void SetScrollLock(bool on);
