/*
 * Holds the shared steps for editing a rig: whether it is the one in use, how a change is written,
 * and how toggle rows and the page header behave. CommitRigEdit and RefillLookAhead both branch on
 * IsRigInUse, which compares pointers, so a copy of the current rig does not count as in use.
 */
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

void RefillLookAhead(const pages::SPageEnv& env, const CRigParams* rig, double on, double off) {
    // Another rig's look-ahead must not reach the work state, which belongs to the rig being
    // driven.
    if (!env.Work || !IsRigInUse(env, rig)) return;
    env.Work->SetSectionLookAhead(on, off);
}

bool ToggleRowPress(TUIBaseForm& page, CUIMenuItem* item, const TPickList& emptyList) {
    if (page.EditState == 0) {
        page.EditState = 1;
        item->SetMenuState(emss_TOGGLE);
        page.PickList = emptyList;
        page.ShowLeftRightButtons(false);
        return true;
    }
    // In any state other than 0 or 1 the press changes nothing and answers true, so the caller
    // does not treat the change as ended.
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
