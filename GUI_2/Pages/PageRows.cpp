#include "GUI_2/Pages/PageRows.h"

#include "API/Config_Stuff/NameLists.h"
#include "GUI_2/Controls/UIFormBase.h"

namespace pages {

std::optional<std::string> PickedName(const TPickList& list, int index) {
    if (index >= 0 && index < list.Count()) return list.Names(index);
    return std::nullopt;
}

std::string PickRowName(const TPickList& list, int index, const std::string& storedName) {
    return PickedName(list, index).value_or(storedName);
}

void ShowRow(TUIBaseForm& page, int n, int left, int top, int width, const std::string& caption,
             const std::string& help) {
    CUIMenuItem* item = page.MenuItems[size_t(n - 1)];
    item->setGeometry(left, top, width, page.ItemHeight);
    item->SetMenuType(emt_STRING);
    item->SetCaption(caption);
    item->SetDescription("");
    item->SetValue("");
    item->SetUnits("");
    item->SetButtonType(ebt_TOGGLE);
    item->setEnabled(true);
    item->setVisible(true);
    page.HelpText[size_t(n - 1)] = help;
    page.ApplyMenuItemColours(item);
}

void HideRow(TUIBaseForm& page, int n) {
    CUIMenuItem* item = page.MenuItems[size_t(n - 1)];
    item->SetValue("");
    item->setVisible(false);
    item->setEnabled(false);
}

void BeginPickRow(TUIBaseForm& page, CUIMenuItem* item, const TPickList& list) {
    page.PickList = list;
    page.PickListIndex = page.PickList.IndexOfName(item->GetValue());
    page.EditState = 1;
    item->SetMenuState(emss_TOGGLE);
    page.ShowUpDownButtons(true);
    page.ShowLeftRightButtons(false);
}

void PickFirstWhenAbsent(TUIBaseForm& page, CUIMenuItem* item) {
    if (page.PickListIndex != -1 || page.PickList.Count() == 0) return;
    page.PickListIndex = 0;
    item->SetValue(page.PickList.Names(0));
}

void EndPickRow(TUIBaseForm& page, CUIMenuItem* item, const std::string& shown) {
    item->SetValue(shown);
    page.ShowUpDownButtons(true);
    page.ShowLeftRightButtons(true);
    DetachPickList(page, item);
}

void DetachPickList(TUIBaseForm& page, CUIMenuItem* item) {
    page.PickList = nullptr;
    page.PickListIndex = -1;
    page.EditState = 0;
    item->SetMenuState(emss_SELECTED);
}

CStringList FieldsOfFarm(const CPicklists& lists, const std::string& farm) {
    CStringList out;
    const int at = lists.FarmList.IndexOfName(farm);  // -1 for an empty name
    const CFarm* chosen = at >= 0 ? lists.FarmList.Objects(at) : nullptr;
    if (!chosen) return out;
    const TObjectList<CField>& fields = lists.FieldList;
    for (int i = 0; i < fields.Count(); ++i)
        if (const CField* f = fields.Objects(i); f && f->FarmId == chosen->Id) out.Add(fields.Strings(i));
    return out;
}

bool NumberRowPress(TUIBaseForm& page, CUIMenuItem* item, const SNumberRowSteps& steps) {
    if (page.EditState == 0) {
        page.EditState = 1;
        item->SetMenuState(emss_TOGGLE);
        if (steps.Begun) steps.Begun();
        return false;
    }
    if (page.EditState != 1) return false;
    if (steps.Commit) steps.Commit();
    page.EditState = 0;
    item->SetMenuState(emss_SELECTED);
    if (steps.Ended) steps.Ended();
    return true;
}

}  // namespace pages
