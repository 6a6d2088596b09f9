/*
 * Lays out and configures menu rows for the autosteer pages and runs their two-press changes. The
 * row functions first go through Place, which puts the item on the grid and resets it to an
 * enabled row with a button, and then add type, value and limits. Anything that departs from that
 * default, such as units or ReadOnly, therefore has to come after it. The remaining helpers supply
 * the state text and read the diagnostics password from a file.
 */
#include "GUI_2/Setup/AutoSteerRows.h"

#include <fstream>

#include "GUI_2/Controls/UIFormBase.h"
#include "GUI_2/Setup/SetupRules.h"

namespace autosteer {

namespace {
// Fills the grid column by column, four rows to a column: n = 7 gives column index 6 / 4 = 1 and
// row index 6 % 4 = 2, the third place of the second column. n must be 1 to 12, as the position
// tables have no further entries.
CUIMenuItem* Place(TUIBaseForm& page, int n, const std::string& caption, const std::string& help) {
    CUIMenuItem* item = page.MenuItems[size_t(n - 1)];
    const int lefts[] = {page.ColumnLeft1, page.ColumnLeft2, page.ColumnLeft3};
    const int tops[] = {page.RowTop1, page.RowTop2, page.RowTop3, page.RowTop4};
    item->setGeometry(lefts[(n - 1) / 4], tops[(n - 1) % 4], page.ItemWidth, page.ItemHeight);
    item->SetButtonType(ebt_TOGGLE);
    page.ApplyMenuItemColours(item);
    item->SetCaption(caption);
    item->SetDescription("");
    item->SetUnits("");
    item->SetHasButton(true);
    item->setEnabled(true);
    item->setVisible(true);
    page.HelpText[size_t(n - 1)] = help;
    return item;
}
}  // namespace

void DoubleRow(TUIBaseForm& page, int n, const std::string& caption, const std::string& units,
               const std::string& help, int decimals, double min, double max, double* value) {
    CUIMenuItem* item = Place(page, n, caption, help);
    item->SetMenuType(emt_DOUBLE);
    // Has to follow Place, which clears the units.
    item->SetUnits(units);
    pages::BindDouble(item, value, min, max, decimals);
}

void IntRow(TUIBaseForm& page, int n, const std::string& caption, const std::string& help, int min, int max,
            int* value) {
    CUIMenuItem* item = Place(page, n, caption, help);
    item->SetMenuType(emt_INTEGER);
    pages::BindInt(item, value, min, max);
}

// The minimum is set twice because the old limits may block the first attempt. Going from 0..10 to
// 20..30, 20 is ignored while the maximum is 10, then 30 is accepted, and the second 20 takes
// hold. Going down to 0..5 the first two calls suffice.
void SetLimits(CUIMenuItem* item, double min, double max) {
    item->SetDoubleMin(min);
    item->SetDoubleMax(max);
    item->SetDoubleMin(min);
}

void TextRow(TUIBaseForm& page, int n, const std::string& caption, const std::string& help,
             const std::string& value) {
    CUIMenuItem* item = Place(page, n, caption, help);
    item->SetMenuType(emt_STRING);
    item->SetValue(value);
}

// Call it after the row function for the same row; Place would enable the item and give it a
// button again.
void ReadOnly(TUIBaseForm& page, int n) {
    CUIMenuItem* item = page.MenuItems[size_t(n - 1)];
    item->SetHasButton(false);
    item->setEnabled(false);
}

bool TwoPressAction(TUIBaseForm& page, CUIMenuItem* item, void (TUIBaseForm::*show)(bool),
                    const std::function<void()>& commit) {
    // One switch for both directions, so the end of a change restores exactly what its beginning
    // hid. It is captured by reference and is valid only until this function returns.
    auto buttons = [&](bool changing) {
        page.ShowUpDownButtons(!changing);
        page.ShowLeftRightButtons(!changing);
        (page.*show)(changing);
    };
    return setup::NumberRowPress(page, item,
                                 {.Begun = [&] { buttons(true); }, .Commit = commit, .Ended = [&] { buttons(false); }});
}

std::string EnabledText(bool enabled) { return enabled ? "ENABLED" : "DISABLED"; }

std::string DiagnosticsPassword(const std::filesystem::path& dataRoot) {
    std::ifstream in(dataRoot / kDiagnosticsPasswordFile);
    std::string line;
    if (in && std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) return line;
    }
    return kDefaultDiagnosticsPassword;
}

}  // namespace autosteer
