/*
 * Opens, reads and closes the change of a pick row; the page's PickList, PickListIndex and
 * EditState carry the state between the three calls.
 */
#include "GUI_2/Setup/PickRow.h"

void StartPickRow(TUIBaseForm& page, CUIMenuItem* row, TPickList list) {
    page.PickList = list;
    page.PickListIndex = page.PickList.IndexOfName(row->GetValue());
    page.EditState = 1;
    row->SetMenuState(emss_TOGGLE);
    page.ShowUpDownButtons(true);
    page.ShowLeftRightButtons(false);
}

std::optional<std::string> ChosenPickName(const TUIBaseForm& page) {
    // The index is checked at both ends, since EndRowChange leaves it at -1.
    if (!page.PickList || page.PickListIndex < 0 || page.PickListIndex >= page.PickList.Count()) return std::nullopt;
    return page.PickList.Names(page.PickListIndex);
}

void EndRowChange(TUIBaseForm& page, CUIMenuItem* row) {
    page.PickList = nullptr;
    page.PickListIndex = -1;
    page.EditState = 0;
    if (row) row->SetMenuState(emss_SELECTED);
}
