/*
 * Shows the twelve tag names as menu rows and renames them in place. Row n stands for the tag with
 * Id n and sits at index n - 1, the number CurrentIndex returns and LastTagTypeIndex keeps. In
 * pick mode one timer closes the page while a faster one polls for operator activity and switches
 * both off. Leaving through ExitButtonAction stores the index that ChosenTagName later reads, so
 * the name is asked for after the modal loop ends and before the page is destroyed.
 */
#include "GUI_2/Setup/TagNameForm.h"

#include "API/Config_Stuff/ConfigParams.h"
#include "GUI_2/Pages/PageSave.h"
#include "GUI_2/Setup/SetupRules.h"

int LastTagTypeIndex = 0;

namespace {
// The global is writable from outside, so its range is checked here: a stored 12 gives 0 and
// clicks row 1 instead of a row 13 that does not exist.
int PreselectedIndex() { return LastTagTypeIndex >= 0 && LastTagTypeIndex <= 11 ? LastTagTypeIndex : 0; }
}  // namespace

TTagNameForm::TTagNameForm(bool pickMode, QWidget* owner, const pages::SPageEnv& env)
    : TUIBaseForm(owner, env.Config), PickMode(pickMode), config_(env.Config) {
    CloseTimer = new TScreenTimer(this);
    CloseTimer->SetInterval(kCloseMs);
    CloseTimer->SetEnabled(false);
    CloseTimer->OnTimer = [this] { CloseTimerTimer(); };
    StopCloseTimer = new TScreenTimer(this);
    StopCloseTimer->SetInterval(kStopCheckMs);
    StopCloseTimer->SetEnabled(false);
    StopCloseTimer->OnTimer = [this] { StopCloseTimerTimer(); };
}

TTagNameForm::~TTagNameForm() { StopAutoClose(); }

void TTagNameForm::InitTagRow(int n) {
    InitBaseMenuItem(n);
    CUIMenuItem* row = MenuItems[size_t(n - 1)];
    row->SetCaption("TAG TYPE " + std::to_string(n));
    row->SetDescription("");
    row->SetUnits("");
    row->SetMenuType(emt_STRING);
    row->SetButtonType(ebt_TOGGLE);
    const CTagName* tag = config_ ? config_->GetTagNameById(n) : nullptr;
    // A database without this tag's row: nothing to show or rename.
    row->SetValue(tag ? tag->Name : "");
    row->setVisible(true);
    row->setEnabled(tag != nullptr);
    row->SetHasButton(tag != nullptr);
    HelpText[size_t(n - 1)] = "CONFIGURE TAG TYPE " + std::to_string(n);
}

void TTagNameForm::FormCreate() {
    TUIBaseForm::FormCreate();
    UIMenu1->hide();
    UIMenu1->setEnabled(false);
    CurrentItem = nullptr;
    if (!PickMode) {
        TitlePanel->SetCaption("CONFIGURE TAG TYPES");
        MenuItem1Click();
        return;
    }
    TitlePanel->SetCaption("SELECT TAG TYPE");
    // The poll compares against this remembered index: with 4 stored, row 5 is clicked and any
    // current index other than 4 ends the automatic close.
    preselected_ = PreselectedIndex();
    MenuItemClick(preselected_ + 1);
    CloseTimer->SetEnabled(true);
    StopCloseTimer->SetEnabled(true);
}

int TTagNameForm::CurrentIndex() const {
    for (int i = 0; i < 12; ++i)
        if (MenuItems[size_t(i)] == CurrentItem) return i;
    // No tag row is current. The poll sees -1 as a move away from the preselected row, and the
    // exit stores it as 0.
    return -1;
}

void TTagNameForm::StopAutoClose() {
    CloseTimer->SetEnabled(false);
    StopCloseTimer->SetEnabled(false);
}

void TTagNameForm::StopCloseTimerTimer() {
    // Any sign of the operator at work keeps the page open until EXIT.
    if (CurrentIndex() != preselected_ || NamesChanged || !CurrentItem ||
        CurrentItem->GetMenuState() != emss_SELECTED)
        StopAutoClose();
}

void TTagNameForm::CloseTimerTimer() {
    // Both timers can fall due together: the operator's act of the last
    // 200 ms still wins over the close.
    StopCloseTimerTimer();
    // The poll has no return value; a close timer it switched off is the sign that it found
    // activity.
    if (!CloseTimer->GetEnabled()) return;
    StopAutoClose();
    ExitButtonAction();
}

void TTagNameForm::BeginNameEdit(CUIMenuItem* row) {
    if (!row) return;
    // An editor still open is ended first, before EditBox is pointed at the new one.
    if (EditBox) EndInPlaceEdit();
    EditBox = new TEditBox(Panel2);
    EditState = 2;
    PlaceEditBox(row);
}

void TTagNameForm::EditTagName(int tagId, CUIMenuItem* row) {
    CTagName* tag = config_ ? config_->GetTagNameById(tagId) : nullptr;
    if (!tag || !row) return;
    // The same button starts and commits: state 0 opens the editor, state 2 on the next press
    // takes its text.
    if (EditState == 0) {
        NameBeforeEdit = row->GetValue();
        EditState = 2;
        row->SetMenuState(emss_EDIT);
        ShowUpDownButtons(true);
        ShowLeftRightButtons(true);
        BeginNameEdit(CurrentItem);
        return;
    }
    if (EditState != 2) return;
    const std::string name = EndInPlaceEdit();
    // Comparing with the name kept at the start means an unchanged text writes nothing to the
    // database and leaves NamesChanged false.
    if (name != NameBeforeEdit) {
        tag->Name = name;
        pages::SaveRecord(this, config_->Db, *tag, "Id " + std::to_string(tagId));
        row->SetValue(name);
        NamesChanged = true;
    } else {
        row->SetValue(NameBeforeEdit);
    }
    setup::EndPickRow(*this, row, row->GetValue());
}

void TTagNameForm::ExitButtonAction() {
    StopAutoClose();
    // Read before the base class exit runs, so nothing that exit does to CurrentItem can alter the
    // stored choice.
    const int index = CurrentIndex();
    TUIBaseForm::ExitButtonAction();  // commits a running edit first
    LastTagTypeIndex = index >= 0 ? index : 0;
}

std::string TTagNameForm::ChosenTagName() const {
    const int index = LastTagTypeIndex >= 0 && LastTagTypeIndex <= 11 ? LastTagTypeIndex : 0;
    return MenuItems[size_t(index)]->GetValue();
}

TPageFlags OpenTagNamesPage(QWidget* owner, const pages::SPageEnv& env, bool pickMode, std::string* chosenTag) {
    auto page = CreateSetupPage<TTagNameForm>(pickMode, owner, env);
    page->exec();
    const TPageFlags flags = page->FinishSetupPage();
    // The rows still exist here because `page` lives until the return.
    if (chosenTag) *chosenTag = page->ChosenTagName();
    return flags;
}
