#pragma once
// What the three autosteer pages share: rows on the page's grid, the
// two-press change of a row, live read-outs and the diagnostics password.
//
//   autosteer::DoubleRow(*this, 2, "COUNTS/DEGREE", "", "HELP", 1, 0.1, 100.0, &shown);
//   if (autosteer::TwoPress(*this, MenuItem2)) Commit(shown);   // second press
#include <filesystem>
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

// A row's change: the first press begins it (EditState 1, toggle state) and
// answers false; the second ends it (EditState 0, selected) and answers
// true, the moment to commit.
bool TwoPress(TUIBaseForm& page, CUIMenuItem* item);
// The same for an action row: while it changes, the arrows and Left and
// Right are hidden and only the action's button shows.
bool TwoPressAction(TUIBaseForm& page, CUIMenuItem* item, void (TUIBaseForm::*show)(bool));

// "ENABLED" / "DISABLED".
std::string EnabledText(bool enabled);

// The diagnostics password: the first line of "Diagnostics.Pwd" in the data
// root, or "wqzm" when the file is missing or its line empty.
inline constexpr const char* kDiagnosticsPasswordFile = "Diagnostics.Pwd";
inline constexpr const char* kDefaultDiagnosticsPassword = "wqzm";
std::string DiagnosticsPassword(const std::filesystem::path& dataRoot);

}  // namespace autosteer
