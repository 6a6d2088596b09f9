#pragma once
// Rows of the rate-controller pages on the base grid (rows 1-4 in column 1,
// 5-8 in column 2, 9-12 in column 3, standard size).
#include <string>

class CUIMenuItem;
class TUIBaseForm;

namespace vrc {

// Row n placed, shown and enabled as a text row with its caption and help.
CUIMenuItem* GridRow(TUIBaseForm& page, int n, const std::string& caption, const std::string& help);
// Row n made read-only: disabled, no button, no help text.
void ReadOnlyRow(TUIBaseForm& page, int n);
// A whole-number row bound to `value`; the limits are set first, so the
// value is held inside them as soon as it is bound.
CUIMenuItem* IntRow(TUIBaseForm& page, int n, const std::string& caption, const std::string& help, int min,
                    int max, int* value);
// A number row's change: the first press starts it, the second ends it.
// True when this press ended it.
bool NumberRowPress(TUIBaseForm& page, CUIMenuItem* item);

}  // namespace vrc
