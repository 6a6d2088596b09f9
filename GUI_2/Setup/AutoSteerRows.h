#pragma once
// What the three autosteer pages share: rows on the page's grid, the
// two-press change of a row with its own button, live read-outs and the
// diagnostics password.
//
//   autosteer::DoubleRow(*this, 2, "COUNTS/DEGREE", "", "HELP", 1, 0.1, 100.0, &shown);
//   if (setup::NumberRowPress(*this, MenuItem2)) Commit(shown);   // second press
#include <filesystem>
#include <functional>
#include <string>

class CUIMenuItem;
class TUIBaseForm;

namespace autosteer {

// Row n at its grid place as a number row bound to `value`.
void DoubleRow(TUIBaseForm& page, int n, const std::string& caption, const std::string& units,
               const std::string& help, int decimals, double min, double max, double* value);
void IntRow(TUIBaseForm& page, int n, const std::string& caption, const std::string& help, int min, int max,
            int* value);
// A row's limits set whatever they were before (each limit alone is
// ignored unless it stays on its side of the other).
void SetLimits(CUIMenuItem* item, double min, double max);

// Row n at its grid place as a text row showing `value`.
void TextRow(TUIBaseForm& page, int n, const std::string& caption, const std::string& help,
             const std::string& value);
// A read-out: disabled, no button.
void ReadOnly(TUIBaseForm& page, int n);

// A row's two-press change (setup::NumberRowPress) on a row with its own
// button: while it changes, the arrows and Left and Right are hidden and only
// that button shows. `commit` runs at the second press, before the change ends.
bool TwoPressAction(TUIBaseForm& page, CUIMenuItem* item, void (TUIBaseForm::*show)(bool),
                    const std::function<void()>& commit = {});

// "ENABLED" / "DISABLED".
std::string EnabledText(bool enabled);

// The diagnostics password: the first line of "Diagnostics.Pwd" in the data
// root, or "wqzm" when the file is missing or its line empty.
inline constexpr const char* kDiagnosticsPasswordFile = "Diagnostics.Pwd";
inline constexpr const char* kDefaultDiagnosticsPassword = "wqzm";
std::string DiagnosticsPassword(const std::filesystem::path& dataRoot);

}  // namespace autosteer
