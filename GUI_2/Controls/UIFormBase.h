#pragma once
// The base of every setup page: a title band (symbol, title, header), twelve
// rows on a grid of three columns by four lines, a message bar with the help
// text of the current row and a bottom band of touch buttons in seven
// positions; the selection of a current row, its editing states (browse,
// change a value or pick-list entry, type text), the auto-repeat of held
// arrows and the keypad's key map. Every size is a percentage of the screen,
// every colour is read from the colour scheme when something is coloured.
//
// A page is made in two steps, because a constructor cannot reach a derived
// override: construct, then FormCreate. Openers go through the factory:
//
//   TPageFlags f = OpenSetupPage<TGpsPage>(config);   // construct, FormCreate, exec, delete
//   TakeChildFlags(f);                                 // closes this page too when a flag is set
//
// A derived page overrides InitMenuItem1..12 (placing and filling its rows),
// MenuItem1..12ButtonAction (the row actions) and the band actions it uses.
// Row actions follow the editing protocol: run with EditState 1 or 2 they end
// the change and lower EditState, which is how ENTER commits on row changes
// and on EXIT. A page that breaks the protocol is closed anyway: after three
// ENTER presses its change is dropped and one log line names page and row.
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QProgressBar>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "API/Geometry/PrecisionTimer.h"
#include "GUI_2/Controls/AVButton.h"
#include "GUI_2/Controls/FormPanel.h"
#include "GUI_2/Controls/MessageBar.h"
#include "GUI_2/Controls/PageFrame.h"
#include "GUI_2/Controls/PickList.h"
#include "GUI_2/Controls/SymbolPanel.h"
#include "GUI_2/Controls/UIMenu.h"
#include "GUI_2/Controls/UIMenuItem.h"
#include "GUI_2/Platform/Keys.h"
#include "GUI_2/Platform/Screen.h"
#include "GUI_2/Platform/ScreenTimer.h"

class CConfigParams;
class CColorDefines;

// The in-place text editor: frameless, upper-cases what is typed; its key
// releases go to OnKeyUp first (a handler consumes a key by setting it to 0).
class TEditBox : public QLineEdit {
    Q_OBJECT
public:
    explicit TEditBox(QWidget* parent = nullptr);
    std::function<void(WORD& key, TShiftState shift)> OnKeyUp;

protected:
    void keyReleaseEvent(QKeyEvent* e) override;
    // No auto-select: focus arriving keeps the caret and selection.
    void focusInEvent(QFocusEvent* e) override;
};

// What a closed page hands back to its opener. SaveFailed: a save of the
// page (or of a page it opened) failed, so the opener shows it too.
struct TPageFlags {
    bool ReturnToRunScreen = false;
    bool ExitApplication = false;
    bool SaveFailed = false;
};

// The message bar's text for a save that failed (once per page visit).
inline constexpr const char* kSaveFailedText = "SAVE FAILED";

class TUIBaseForm : public TFramedPage, public IKeyPreview {
    Q_OBJECT
public:
    // config: where colours and units come from (null: the built-in day
    // colours and metric units).
    explicit TUIBaseForm(QWidget* owner = nullptr, CConfigParams* config = nullptr);
    ~TUIBaseForm() override;

    // ---- components (and the bands of TFramedPage) ----
    CUIMenu* UIMenu1;
    TFormPanel* Panel2;
    std::array<CUIMenuItem*, 12> MenuItems{};
    CUIMenuItem *MenuItem1, *MenuItem2, *MenuItem3, *MenuItem4, *MenuItem5, *MenuItem6, *MenuItem7, *MenuItem8,
        *MenuItem9, *MenuItem10, *MenuItem11, *MenuItem12;
    TFormPanel* PreviewImagePanel;
    TImageBox* PreviewImage;
    QPlainTextEdit* CommentsMemo;
    QProgressBar* ProgressBar1;
    TMessageBar* MessageBar1;
    CAVButton *NewButton, *AddButton, *NextButton, *CalButton, *StartButton, *StopButton, *ToggleButton,
        *ActivateButton, *ClearButton, *SetButton;
    CAVButton *DownButton, *UpButton, *EnterButton, *CancelButton, *LeftButton, *EditButton, *ViewAllButton,
        *RightButton, *DeleteButton, *ExitButton;
    TScreenTimer* Timer1;
    TScreenTimer* Timer2;

    // ---- data members ----
    uint8_t EditState = 0;
    bool UseUSUnits = false;
    CUIMenuItem* CurrentItem = nullptr;
    std::array<std::string, 12> HelpText;
    int ColumnLeft1 = 0, ColumnLeft2 = 0, ColumnLeft3 = 0, ColumnLeftWide2 = 0;
    int RowTop1 = 0, RowTop2 = 0, RowTop3 = 0, RowTop4 = 0;
    int ItemWidth = 0, ItemWidthWide = 0, ItemWidthDouble = 0, ItemWidthFull = 0;
    int ItemHeight = 0;
    int ButtonCentre1 = 0, ButtonCentre2 = 0, ButtonCentre3 = 0, ButtonCentre4 = 0, ButtonCentre5 = 0,
        ButtonCentre6 = 0, ButtonCentre7 = 0;
    int TextButtonTop = 0, ArrowButtonTop = 0;
    int TextButtonWidth = 0, ArrowButtonSize = 0;
    CPrecisionTimer RepeatStopwatch;
    bool ValueRepeatUp = true;
    bool ValueRepeatRunning = false;
    bool ButtonRepeatRunning = false;
    bool ButtonRepeatUp = true;
    TPickList PickList;
    int PickListIndex = -1;
    TEditBox* EditBox = nullptr;
    int EditListIndex = -1;
    bool NewEntry = false;
    bool ReturnToRunScreen = false;
    bool ExitApplication = false;

    // ---- creation ----
    // Sizes, colours, button band, row grid, then InitMenuItem1..12. A
    // derived page's FormCreate calls this first.
    virtual void FormCreate();
    // What the page does as it goes (its saves on leaving): run once, after
    // the modal loop and before the opener reads Flags (ShowSetupPage,
    // FinishSetupPage).
    virtual void FormDestroy() {}

    // ---- row set-up and selection ----
    virtual void InitMenuItem1();
    virtual void InitMenuItem2();
    virtual void InitMenuItem3();
    virtual void InitMenuItem4();
    virtual void InitMenuItem5();
    virtual void InitMenuItem6();
    virtual void InitMenuItem7();
    virtual void InitMenuItem8();
    virtual void InitMenuItem9();
    virtual void InitMenuItem10();
    virtual void InitMenuItem11();
    virtual void InitMenuItem12();
    // InitMenuItem1..12 in order: every row set up (again).
    void InitMenuItems();
    virtual void DeselectMenuItem();
    virtual void SelectMenuItem(CUIMenuItem* item);
    virtual void ActivateMenuItem(CUIMenuItem* item, const std::string& helpText);

    // ---- row actions (ENTER on the current row, or a tap on its button) ----
    virtual void MenuItem1ButtonAction() {}
    virtual void MenuItem2ButtonAction() {}
    virtual void MenuItem3ButtonAction() {}
    virtual void MenuItem4ButtonAction() {}
    virtual void MenuItem5ButtonAction() {}
    virtual void MenuItem6ButtonAction() {}
    virtual void MenuItem7ButtonAction() {}
    virtual void MenuItem8ButtonAction() {}
    virtual void MenuItem9ButtonAction() {}
    virtual void MenuItem10ButtonAction() {}
    virtual void MenuItem11ButtonAction() {}
    virtual void MenuItem12ButtonAction() {}

    // ---- arrows and band actions ----
    virtual void DownButtonPressed();
    virtual void DownButtonReleased(bool click);
    virtual void UpButtonPressed();
    virtual void UpButtonReleased(bool click);
    virtual void NewButtonAction();
    virtual void AddButtonAction();
    virtual void NextButtonAction() {}
    virtual void CalButtonAction() {}
    virtual void StopButtonAction() {}
    virtual void ToggleButtonAction() {}
    virtual void ActivateButtonAction() {}
    virtual void StartButtonAction() {}
    virtual void ClearButtonAction() {}
    virtual void DownButtonAction();
    virtual void UpButtonAction();
    virtual void EnterButtonAction();
    virtual void CancelButtonAction() {}
    virtual void LeftButtonAction();
    virtual void EditButtonAction() {}
    virtual void ViewAllButtonAction() {}
    virtual void RightButtonAction();
    virtual void DeleteButtonAction() {}
    virtual void ExitButtonAction();
    virtual void SetButtonAction() {}

    // ---- handlers ----
    void FormKeyDown(WORD& key, TShiftState shift) override;
    void FormKeyUp(WORD& key, TShiftState shift) override;
    // Row N (1..12): made current with its help text unless it is current,
    // hidden or disabled. Derived pages call it to preselect a row.
    void MenuItemClick(int n);
    void MenuItem1Click() { MenuItemClick(1); }
    void MenuItem2Click() { MenuItemClick(2); }
    void MenuItem3Click() { MenuItemClick(3); }
    void MenuItem4Click() { MenuItemClick(4); }
    void MenuItem5Click() { MenuItemClick(5); }
    void MenuItem6Click() { MenuItemClick(6); }
    void MenuItem7Click() { MenuItemClick(7); }
    void MenuItem8Click() { MenuItemClick(8); }
    void MenuItem9Click() { MenuItemClick(9); }
    void MenuItem10Click() { MenuItemClick(10); }
    void MenuItem11Click() { MenuItemClick(11); }
    void MenuItem12Click() { MenuItemClick(12); }
    // Row N's action.
    void MenuItemButtonClick(int n);
    void DownButtonClick() { DownButtonAction(); }
    void UpButtonClick() { UpButtonAction(); }
    void EnterButtonClick() { EnterButtonAction(); }
    void LeftButtonClick() { LeftButtonAction(); }
    void RightButtonClick() { RightButtonAction(); }
    void ExitButtonClick() { ExitButtonAction(); }
    void NewButtonClick() { NewButtonAction(); }
    void AddButtonClick() { AddButtonAction(); }
    void NextButtonClick() { NextButtonAction(); }
    void CalButtonClick() { CalButtonAction(); }
    void StartButtonClick() { StartButtonAction(); }
    void StopButtonClick() { StopButtonAction(); }
    void ToggleButtonClick() { ToggleButtonAction(); }
    void ActivateButtonClick() { ActivateButtonAction(); }
    void ClearButtonClick() { ClearButtonAction(); }
    void SetButtonClick() { SetButtonAction(); }
    void CancelButtonClick() { CancelButtonAction(); }
    void EditButtonClick() { EditButtonAction(); }
    void ViewAllButtonClick() { ViewAllButtonAction(); }
    void DeleteButtonClick() { DeleteButtonAction(); }
    void Timer1Timer();
    void Timer2Timer();

    // ---- row moves (EditState 0) ----
    void SelectNextMenuItem();
    void SelectPreviousMenuItem();
    void SelectLeftMenuItem();
    void SelectRightMenuItem();

    // ---- bottom band ----
    void HideFirstPositionButtons();
    void HideEnterCancelButtons();
    void HideFifthPositionButtons();
    void HideSixthPositionButtons();
    void ShowNewButton(bool show);
    void ShowAddButton(bool show);
    void ShowNextButton(bool show);
    void ShowCalButton(bool show);
    void ShowStartButton(bool show);
    void ShowStopButton(bool show);
    void ShowToggleButton(bool show);
    void ShowActivateButton(bool show);
    void ShowClearButton(bool show);
    void ShowSetButton(bool show);
    void ShowUpDownButtons(bool show);
    void ShowEnterButton(bool show);
    void ShowCancelButton(bool show);
    void ShowLeftRightButtons(bool show);
    void ShowViewAllButton(bool show);
    void ShowEditButton(bool show);
    void ShowDeleteButton(bool show);
    void PressFirstPositionButton();
    void PressEnterOrCancel();
    void PressFifthPositionButton();
    void PressSixthPositionButton();
    void PressExitButton();

    // ---- colours ----
    void ApplyButtonColours(CAVButton* button);
    void ApplyMenuItemColours(CUIMenuItem* item);
    // The colour scheme in force: the configuration's, unless one was set.
    const CColorDefines& Colors() const;
    // Colours to read instead of the configuration's (the screen tour);
    // null goes back to the configuration's. The scheme must outlive the page.
    void SetColorScheme(const CColorDefines* scheme) { colours_.Set(scheme); }

    // ---- editing ----
    void BeginInPlaceEdit(TPickList list, CUIMenuItem* item);
    void PlaceEditBox(CUIMenuItem* item);
    std::string EndInPlaceEdit();
    void EditBoxKeyUp(WORD& key, TShiftState shift);
    void StepEditCharDown();
    void StepEditCharUp();
    void MoveEditCaretLeft();
    void MoveEditCaretRight();
    void ClearEditText();
    void StartButtonRepeat(bool up);
    void StartValueRepeat(bool up);

    // A child page closed: its flags become this page's, and when either is
    // set this page closes through its own EXIT. A child's failed save shows
    // here.
    void TakeChildFlags(const TPageFlags& flags);
    TPageFlags Flags() const { return {ReturnToRunScreen, ExitApplication, saveFailed_}; }
    // A save failed: "SAVE FAILED" in the message bar the first time in this
    // visit; the opener is told through Flags.
    void NoteSaveFailed();
    bool SaveFailed() const { return saveFailed_; }
    // FormDestroy once, then the flags.
    TPageFlags FinishSetupPage();
    // The form was closed (EXIT, Esc, the keypad, a child's flags).
    bool IsClosed() const { return closed_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Row N's place on the base grid (the base InitMenuItemN).
    void InitBaseMenuItem(int n);

private:
    int IndexOfItem(const CUIMenuItem* item) const;
    void FireItemClick(int index);
    // Presses ENTER while a change is open (untilBrowsing: while EditState
    // is not 0; else while text is typed), at most three times; then forces
    // browsing if the change is still open. False when it had to force.
    bool CommitByEnter(bool untilBrowsing);
    void ForceBrowsing();
    void CloseForm();
    void LetterJump(WORD key);
    void LineKey(int line);
    bool MemoActive() const;
    void StepEditChar(bool up);
    // Ends both repeats; true when the page was in list mode.
    bool StopRepeats();
    bool ListMode() const { return PickList || EditState != 1; }
    bool Shown(const QWidget* w) const { return w && !w->isHidden() && w->isEnabled(); }
    void Hide(CAVButton* b);
    void Show(CAVButton* b, bool show);

    CConfigParams* config_;
    TSchemeSource colours_;
    bool closed_ = false;
    bool created_ = false;
    bool saveFailed_ = false;
    bool finished_ = false;
};

// Construct, then FormCreate: the page as it is shown.
template <class Page, class... Args>
std::unique_ptr<Page> CreateSetupPage(Args&&... args) {
    auto page = std::make_unique<Page>(std::forward<Args>(args)...);
    page->FormCreate();
    return page;
}

// Runs a created page modally, takes its flags and deletes it.
TPageFlags ShowSetupPage(std::unique_ptr<TUIBaseForm> page);

template <class Page, class... Args>
TPageFlags OpenSetupPage(Args&&... args) {
    return ShowSetupPage(CreateSetupPage<Page>(std::forward<Args>(args)...));
}
