#pragma once
// The change of a row as the system pages run it: a pick row starts on the
// entry of its shown value; committed with no entry chosen (the stored
// value is not in the list) it keeps the stored value.
//
//   if (EditState == 0) return StartPickRow(*this, MenuItem2, BaudRatePicklist);
//   if (auto name = ChosenPickName(*this)) rig->GPSParams.BaudRateEnum = PicklistNameToValue(eplt_BAUD_RATE, *name);
//   EndRowChange(*this, MenuItem2);
#include <optional>
#include <string>

#include "GUI_2/Controls/UIFormBase.h"

// The list attached at the shown value's entry, EditState 1, the row
// toggled, the arrows shown and Left/Right hidden.
void StartPickRow(TUIBaseForm& page, CUIMenuItem* row, TPickList list);
// The name of the chosen entry; none when no entry is chosen.
std::optional<std::string> ChosenPickName(const TUIBaseForm& page);
// The list detached, EditState 0, the row selected.
void EndRowChange(TUIBaseForm& page, CUIMenuItem* row);
