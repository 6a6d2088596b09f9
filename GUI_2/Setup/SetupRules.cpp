#include "GUI_2/Setup/SetupRules.h"

#include "API/Config_Stuff/ConfigParams.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Controls/UIFormBase.h"
#include "GUI_2/Pages/PageJob.h"

namespace setup {

bool IsRigInUse(const pages::SPageEnv& env, const CRigParams* rig) {
    return rig && env.Config && env.Config->CurrentRig.Get() == rig;
}

bool CommitRigEdit(const pages::SPageEnv& env, TUIBaseForm* page, const CRigParams* rig,
                   const std::function<void()>& edit) {
    if (!IsRigInUse(env, rig)) {
        edit();
        return true;
    }
    return pages::RunJobEdit(env, page, edit);
}

std::optional<std::string> PickedName(const TPickList& list, int index) {
    if (index >= 0 && index < list.Count()) return list.Names(index);
    return std::nullopt;
}

std::string PickRowName(const TPickList& list, int index, const std::string& storedName) {
    return PickedName(list, index).value_or(storedName);
}

void RefillLookAhead(const pages::SPageEnv& env, const CRigParams* rig, double on, double off) {
    if (!env.Work || !IsRigInUse(env, rig)) return;
    env.Work->SetSectionLookAhead(on, off);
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

void EndPickRow(TUIBaseForm& page, CUIMenuItem* item, const std::string& shown) {
    item->SetValue(shown);
    page.ShowUpDownButtons(true);
    page.ShowLeftRightButtons(true);
    page.PickList = nullptr;
    page.PickListIndex = -1;
    page.EditState = 0;
    item->SetMenuState(emss_SELECTED);
}

bool ToggleRowPress(TUIBaseForm& page, CUIMenuItem* item, const TPickList& emptyList) {
    if (page.EditState == 0) {
        page.EditState = 1;
        item->SetMenuState(emss_TOGGLE);
        page.PickList = emptyList;
        page.ShowLeftRightButtons(false);
        return true;
    }
    if (page.EditState != 1) return true;
    page.PickList = nullptr;
    page.EditState = 0;
    item->SetMenuState(emss_SELECTED);
    page.ShowUpDownButtons(true);
    page.ShowEnterButton(true);
    page.ShowLeftRightButtons(true);
    return false;
}

void ShowRigHeader(TUIBaseForm& page, const CRigParams& rig) {
    page.UIMenu1->setVisible(true);
    page.UIMenu1->setEnabled(false);
    page.UIMenu1->SetCaption("  " + rig.Name.Get());
    page.CurrentItem = nullptr;
    page.MenuItem1Click();
}

}  // namespace setup

// ---- number rows ------------------------------------------------------------------------

namespace setup {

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

}  // namespace setup
