/*
 * Places rows on the twelve-cell page grid and gives them their behaviour: plain, read-only or
 * whole-number. IntRow builds on GridRow, while ReadOnlyRow changes a row that has already been
 * placed.
 */
#include "GUI_2/RateControl/VRCRows.h"

#include <array>

#include "GUI_2/Controls/UIFormBase.h"
#include "GUI_2/Setup/SetupRules.h"

namespace vrc {

CUIMenuItem* GridRow(TUIBaseForm& page, int n, const std::string& caption, const std::string& help) {
    // Row numbers run down the columns and must be 1 to 12. Row 7 gives 6 / 4 = 1 and 6 % 4 = 2:
    // second column, third row.
    const std::array<int, 3> lefts = {page.ColumnLeft1, page.ColumnLeft2, page.ColumnLeft3};
    const std::array<int, 4> tops = {page.RowTop1, page.RowTop2, page.RowTop3, page.RowTop4};
    setup::ShowRow(page, n, lefts[size_t((n - 1) / 4)], tops[size_t((n - 1) % 4)], page.ItemWidth, caption, help);
    CUIMenuItem* item = page.MenuItems[size_t(n - 1)];
    item->SetHasButton(true);
    return item;
}

void ReadOnlyRow(TUIBaseForm& page, int n) {
    CUIMenuItem* item = page.MenuItems[size_t(n - 1)];
    item->SetHasButton(false);
    item->setEnabled(false);
    page.HelpText[size_t(n - 1)] = "";
}

CUIMenuItem* IntRow(TUIBaseForm& page, int n, const std::string& caption, const std::string& help, int min,
                    int max, int* value) {
    CUIMenuItem* item = GridRow(page, n, caption, help);
    item->SetMenuType(emt_INTEGER);
    // A limit is ignored unless min stays below max: the maximum first.
    item->SetIntMax(max);
    item->SetIntMin(min);
    // Set again because the first call may have been refused. Going from 50-100 to 1-8, a maximum
    // of 8 is ignored while the minimum is 50, and is accepted once the minimum is 1.
    item->SetIntMax(max);
    item->SetIntValue(value);
    page.ApplyMenuItemColours(item);
    return item;
}

bool NumberRowPress(TUIBaseForm& page, CUIMenuItem* item) {
    // EditState belongs to the page and not to the row, so one row at a time can be in change.
    if (page.EditState == 0) {
        page.EditState = 1;
        item->SetMenuState(emss_TOGGLE);
        return false;
    }
    page.EditState = 0;
    item->SetMenuState(emss_SELECTED);
    return true;
}

}  // namespace vrc
