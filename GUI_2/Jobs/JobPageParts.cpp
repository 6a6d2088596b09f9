/*
 * Small helpers the job pages share for their title badge, rows and name pickers. Most act
 * directly on the page passed in and keep nothing themselves: the picker's progress lives in the
 * page's PickList, PickListIndex and EditState. OpenPicker and ReturnToPicker both leave the page
 * ready for a name to be picked, and the page's own button action then reads it with PickedName.
 */
#include "GUI_2/Jobs/JobPageParts.h"

#include <QPalette>
#include <mutex>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Controls/UIFormBase.h"
#include "GUI_2/Platform/Graphics.h"

// Works out the free width and text height from the badge's size, then shrinks the font to fit. A
// badge 400 wide and 100 high gives t 10 and a 2, so room is 305 - 14 = 291 and the starting font
// height is 80 * 80 / 100 = 64, negated to mean character height.
void FitBadgeCaption(CUIMenu* badge, const std::string& caption) {
    const int h = badge->height(), w = badge->width();
    const int t = h / 10, a = (h / 25) / 2;
    const int room = (w - h * 15 / 100 - h * 70 / 100 - t) - (a + t + 2);
    TFont font = badge->GetFont();
    font.Height = -(((h - a - 2) - (2 * a + t + 2)) * 80 / 100);
    font = FitFontToWidth(font, caption, room, 8);
    badge->SetAutoFontHeight(false);
    badge->SetFont(font);
    badge->SetCaption(caption);
}

namespace jobpages {

void ShowJobBadge(TUIBaseForm& page, const pages::SPageEnv& env) {
    page.UIMenu1->show();
    page.UIMenu1->setEnabled(false);
    // The job is read only when the store is open and a job exists; otherwise the badge shows just
    // the two spaces.
    const bool open = env.Store && env.Store->IsOpen() && env.Job;
    FitBadgeCaption(page.UIMenu1, "  " + (open ? env.Job->JobHeader.RigName : std::string()));
}

bool IsApplicationOn(CWorkCollection* work) {
    if (!work) return false;
    // The lock is recursive, so a caller already holding it on this thread can ask without
    // blocking itself.
    std::lock_guard<std::recursive_mutex> g(work->GetLock());
    return work->ApplicationOn != 0;
}

// Sets both roles because Qt's text editors paint their background with Base and plain widgets
// with Window. Starting from the widget's own palette keeps its other colours.
void SetBackground(QWidget* widget, TColor colour) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Base, ToQColor(colour));
    pal.setColor(QPalette::Window, ToQColor(colour));
    widget->setPalette(pal);
}

// Rows count from 1 and the arrays from 0, so row 1 is index 0 and n must be at least 1. The row's
// item must already exist, which is why pages call InitBaseMenuItem first.
void DescribeRow(TUIBaseForm& page, int n, const std::string& caption, int menuType, int buttonType,
                 const std::string& units, const std::string& help) {
    CUIMenuItem* item = page.MenuItems[size_t(n - 1)];
    item->SetCaption(caption);
    item->SetDescription("");
    item->SetUnits(units);
    item->SetMenuType(static_cast<eMenuType>(menuType));
    item->SetButtonType(static_cast<eButtonType>(buttonType));
    item->SetHasButton(true);
    item->setVisible(true);
    item->setEnabled(true);
    page.HelpText[size_t(n - 1)] = help;
    // Done last, once the row's type and enabled state are set.
    page.ApplyMenuItemColours(item);
}

void OpenPicker(TUIBaseForm& page, CUIMenuItem* item, TPickList list, bool withAdd) {
    if (withAdd && list.Count() == 0) {
        // An empty list has nothing to stand on, so the index is -1. The page is put into the
        // picking state first, so ADD is pressed from the same state as with a filled list.
        page.PickList = list;
        page.PickListIndex = -1;
        page.EditState = 1;
        item->SetMenuState(emss_TOGGLE);
        page.AddButtonClick();  // nothing to pick from: type a name
        item->SetMenuState(emss_EDIT);
        return;
    }
    pages::BeginPickRow(page, item, list);
    if (withAdd) page.ShowAddButton(true);
}

std::string PickedName(const TUIBaseForm& page) { return pages::PickRowName(page.PickList, page.PickListIndex, ""); }

void ReturnToPicker(TUIBaseForm& page, CUIMenuItem* item, TPickList list, const std::string& name) {
    page.PickList = list;
    // A name the list does not hold gives a negative index, so the picker then stands on no entry.
    page.PickListIndex = list.IndexOfName(name);
    page.ShowLeftRightButtons(false);
    page.ShowUpDownButtons(list.Count() > 0);
    page.ShowAddButton(true);
    // State 1 is what makes the next press take the picked name instead of opening the list again.
    page.EditState = 1;
    item->SetMenuState(emss_TOGGLE);
}

void SavePodRecord(TUIBaseForm* page, const pages::SPageEnv& env, CRigParams& rig) {
    // Without a configuration there is no database to write to, so nothing is saved.
    if (env.Config) pages::SaveRecord(page, env.Config->Db, rig.Mistbox6106Params, "rig " + std::to_string(rig.Id));
}

}  // namespace jobpages
