#pragma once
// The names of the twelve point-tag types. Edit mode ("CONFIGURE TAG
// TYPES", from the system menu) renames them; pick mode ("SELECT TAG TYPE",
// from the run screen's MARK) starts on the type chosen last and closes by
// itself after 2 s unless the operator moves to another row or edits a
// name. A changed name is saved at once. The row current when the page
// closes through EXIT becomes the program-wide LastTagTypeIndex.
//
//   TakeChildFlags(OpenSetupPage<TTagNameForm>(false, nullptr, env));   // edit mode
//   std::string tag;                                                   // the run screen's MARK
//   TPageFlags f = OpenTagNamesPage(runScreen, env, true, &tag);
#include <string>

#include "GUI_2/Controls/UIFormBase.h"
#include "GUI_2/Pages/PageEnv.h"

class CTagName;

// 0..11: the tag-type row current when a tag page last closed through EXIT,
// in either mode; the next pick starts there. For the whole run, not stored.
extern int LastTagTypeIndex;

class TTagNameForm : public TUIBaseForm {
    Q_OBJECT
public:
    static constexpr int kCloseMs = 2000;
    static constexpr int kStopCheckMs = 200;

    TTagNameForm(bool pickMode, QWidget* owner, const pages::SPageEnv& env);
    ~TTagNameForm() override;

    const bool PickMode;
    bool NamesChanged = false;
    std::string NameBeforeEdit;
    TScreenTimer* CloseTimer;
    TScreenTimer* StopCloseTimer;

    void FormCreate() override;
    void CloseTimerTimer();
    void StopCloseTimerTimer();
    // Row N's action for the tag with Id N: start a name edit, or commit it.
    void EditTagName(int tagId, CUIMenuItem* row);
    void BeginNameEdit(CUIMenuItem* row);
    void ExitButtonAction() override;
    // The name the row of LastTagTypeIndex shows (row 1 outside 0..11).
    std::string ChosenTagName() const;

    void InitMenuItem1() override { InitTagRow(1); }
    void InitMenuItem2() override { InitTagRow(2); }
    void InitMenuItem3() override { InitTagRow(3); }
    void InitMenuItem4() override { InitTagRow(4); }
    void InitMenuItem5() override { InitTagRow(5); }
    void InitMenuItem6() override { InitTagRow(6); }
    void InitMenuItem7() override { InitTagRow(7); }
    void InitMenuItem8() override { InitTagRow(8); }
    void InitMenuItem9() override { InitTagRow(9); }
    void InitMenuItem10() override { InitTagRow(10); }
    void InitMenuItem11() override { InitTagRow(11); }
    void InitMenuItem12() override { InitTagRow(12); }
    void MenuItem1ButtonAction() override { EditTagName(1, MenuItem1); }
    void MenuItem2ButtonAction() override { EditTagName(2, MenuItem2); }
    void MenuItem3ButtonAction() override { EditTagName(3, MenuItem3); }
    void MenuItem4ButtonAction() override { EditTagName(4, MenuItem4); }
    void MenuItem5ButtonAction() override { EditTagName(5, MenuItem5); }
    void MenuItem6ButtonAction() override { EditTagName(6, MenuItem6); }
    void MenuItem7ButtonAction() override { EditTagName(7, MenuItem7); }
    void MenuItem8ButtonAction() override { EditTagName(8, MenuItem8); }
    void MenuItem9ButtonAction() override { EditTagName(9, MenuItem9); }
    void MenuItem10ButtonAction() override { EditTagName(10, MenuItem10); }
    void MenuItem11ButtonAction() override { EditTagName(11, MenuItem11); }
    void MenuItem12ButtonAction() override { EditTagName(12, MenuItem12); }

private:
    void InitTagRow(int n);
    void StopAutoClose();
    int CurrentIndex() const;

    CConfigParams* config_;
    int preselected_ = 0;
};

// The page, modal (the program's OpenTagNames hook); in pick mode
// `chosenTag` (may be null) gets the chosen row's name, read before the page
// goes.
TPageFlags OpenTagNamesPage(QWidget* owner, const pages::SPageEnv& env, bool pickMode, std::string* chosenTag);
