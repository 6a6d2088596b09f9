// The setup page's structure: creation, sizes, colours, rows, selection,
// row moves and the bottom band. Editing, keys and auto-repeat are in
// UIFormBaseEditing.cpp.
#include "GUI_2/Controls/UIFormBase.h"

#include <QEvent>
#include <QKeyEvent>
#include <cmath>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/LogHub.h"
#include "GUI_2/Controls/ProgressBar.h"

namespace {

TFont Arial(int height) { return BoldArial(height); }

void SetBackground(QWidget* w, TColor c) {
    // Text views fill their area with Base and plain widgets with Window, so both roles are set.
    QPalette pal = w->palette();
    pal.setColor(QPalette::Base, ToQColor(c));
    pal.setColor(QPalette::Window, ToQColor(c));
    w->setPalette(pal);
}

}  // namespace

// ---- TEditBox --------------------------------------------------------------

TEditBox::TEditBox(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    // Qt emits textEdited for typing but not for setText, so putting the upper-case text back does
    // not call this handler again.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString upper = text.toUpper();
        if (upper == text) return;
        // setText moves the cursor to the end; without restoring it, typing in the middle of a
        // text would jump there.
        const int pos = cursorPosition();
        setText(upper);
        setCursorPosition(pos);
    });
}

void TEditBox::focusInEvent(QFocusEvent* e) {
    // QLineEdit may select the whole text when it gains focus, for instance by Tab. The caret and
    // selection are read before the base call and restored after it, so returning to the box does
    // not set up the text to be overwritten.
    const int caret = cursorPosition();
    const int start = selectionStart();
    const int length = int(selectedText().size());
    QLineEdit::focusInEvent(e);
    if (length > 0)
        setSelection(start, length);
    else {
        deselect();
        setCursorPosition(caret);
    }
}

void TEditBox::keyReleaseEvent(QKeyEvent* e) {
    try {
        if (OnKeyUp) {
            TShiftState shift = 0;
            WORD key = VirtualKey(*e, &shift);
            if (key) {
                OnKeyUp(key, shift);
                // The handler consumes a key by setting it to 0. A key that is left alone, has no
                // virtual code, or whose handler threw still reaches QLineEdit.
                if (key == 0) {
                    e->accept();
                    return;
                }
            }
        }
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
    QLineEdit::keyReleaseEvent(e);
}

// ---- construction ----------------------------------------------------------

TUIBaseForm::TUIBaseForm(QWidget* owner, CConfigParams* config)
    : TFramedPage(owner), RepeatStopwatch(ScreenClock().Clock()), config_(config), colours_(config) {
    // A missing configuration or missing globals means no US units.
    UseUSUnits = config_ && config_->Globals && config_->Globals->DisplayUnits != 0;

    UIMenu1 = new CUIMenu(TitlePanel);
    UIMenu1->setEnabled(false);
    UIMenu1->SetAutoFontHeight(true);
    UIMenu1->SetFont(Arial(-20));

    Panel2 = new TFormPanel(this);
    Panel2->SingleBorder = true;
    // AlignControls gives the client the space between the bands, so the rows' panel follows every
    // resize.
    Client = Panel2;
    for (int i = 0; i < 12; ++i) {
        auto* item = new CUIMenuItem(Panel2);
        item->resize(200, 60);
        item->SetButtonColor(RGB(255, 212, 0));
        item->SetColor(RGB(248, 248, 248));
        item->SetDecimalPlaces(1);
        item->SetFont(Arial(-12));
        // Handlers and help texts use row numbers 1..12 while the array counts from 0. The number
        // is captured by value, so each row keeps its own.
        const int n = i + 1;
        item->OnClick = [this, n](QWidget*) { MenuItemClick(n); };
        item->OnButtonClick = [this, n](QWidget*) { MenuItemButtonClick(n); };
        MenuItems[size_t(i)] = item;
    }
    // These names point to the same objects as the array and own nothing; replacing one alone
    // would split the two views of a row.
    MenuItem1 = MenuItems[0], MenuItem2 = MenuItems[1], MenuItem3 = MenuItems[2], MenuItem4 = MenuItems[3];
    MenuItem5 = MenuItems[4], MenuItem6 = MenuItems[5], MenuItem7 = MenuItems[6], MenuItem8 = MenuItems[7];
    MenuItem9 = MenuItems[8], MenuItem10 = MenuItems[9], MenuItem11 = MenuItems[10], MenuItem12 = MenuItems[11];
    CurrentItem = MenuItem1;

    PreviewImagePanel = new TFormPanel(Panel2);
    PreviewImagePanel->BevelOuter = bvLowered;
    PreviewImagePanel->BorderWidth = 1;
    PreviewImage = new TImageBox(PreviewImagePanel);
    CommentsMemo = new QPlainTextEdit(Panel2);
    CommentsMemo->setFrameShape(QFrame::NoFrame);
    CommentsMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    CommentsMemo->hide();

    ProgressBar1 = NewProgressBar(this);
    ProgressBar1->hide();
    // Showing or hiding the bar changes the room left for the client, and eventFilter watches for
    // that to lay the page out again.
    ProgressBar1->installEventFilter(this);
    MessageBar1 = new TMessageBar(this);
    MessageBar1->SetAutoFontHeight(true);
    // Listed from the button band upwards: the message bar lies directly on the band and the
    // progress bar above it.
    BottomStack = {MessageBar1, ProgressBar1};
    auto text = [this](const char* caption) { return MakeBandButton(Band6, caption); };
    auto arrow = [this](eAVButtonType type) { return MakeBandButton(Band6, "", type); };
    NewButton = text("NEW"), AddButton = text("ADD"), NextButton = text("NEXT"), CalButton = text("CAL");
    StartButton = text("START"), StopButton = text("STOP"), ToggleButton = text("TOGGLE");
    ActivateButton = text("ACTIVATE"), ClearButton = text("CLEAR"), SetButton = text("SET");
    DownButton = arrow(ebt_DOWN);
    UpButton = arrow(ebt_UP);
    EnterButton = text("ENTER"), CancelButton = text("CANCEL");
    LeftButton = arrow(ebt_LEFT);
    EditButton = text("EDIT"), ViewAllButton = text("VIEW ALL");
    RightButton = arrow(ebt_RIGHT);
    DeleteButton = text("DELETE");
    ExitButton = text("EXIT");

    // Adapts a callback without arguments to the widget argument that OnClick passes.
    auto on = [](CAVButton* b, std::function<void()> f) { b->OnClick = [f](QWidget*) { f(); }; };
    on(NewButton, [this] { NewButtonClick(); });
    on(AddButton, [this] { AddButtonClick(); });
    on(NextButton, [this] { NextButtonClick(); });
    on(CalButton, [this] { CalButtonClick(); });
    on(StartButton, [this] { StartButtonClick(); });
    on(StopButton, [this] { StopButtonClick(); });
    on(ToggleButton, [this] { ToggleButtonClick(); });
    on(ActivateButton, [this] { ActivateButtonClick(); });
    on(ClearButton, [this] { ClearButtonClick(); });
    on(SetButton, [this] { SetButtonClick(); });
    on(EnterButton, [this] { EnterButtonClick(); });
    on(CancelButton, [this] { CancelButtonClick(); });
    on(LeftButton, [this] { LeftButtonClick(); });
    on(EditButton, [this] { EditButtonClick(); });
    on(ViewAllButton, [this] { ViewAllButtonClick(); });
    on(RightButton, [this] { RightButtonClick(); });
    on(DeleteButton, [this] { DeleteButtonClick(); });
    on(ExitButton, [this] { ExitButtonClick(); });
    // The arrows repeat from press to release. A release outside the rounded
    // shape gets no mouse-up, so the click (which every release fires, before
    // the mouse-up) ends a running repeat too: a slid-off finger must not
    // leave a value running on.
    on(DownButton, [this] {
        if (ValueRepeatRunning || ButtonRepeatRunning) DownButtonReleased(false);
        DownButtonClick();
    });
    on(UpButton, [this] {
        if (ValueRepeatRunning || ButtonRepeatRunning) UpButtonReleased(false);
        UpButtonClick();
    });
    DownButton->OnMouseDown = [this](QWidget*, TMouseButton, TShiftState, int, int) { DownButtonPressed(); };
    DownButton->OnMouseUp = [this](QWidget*, TMouseButton, TShiftState, int, int) { DownButtonReleased(false); };
    UpButton->OnMouseDown = [this](QWidget*, TMouseButton, TShiftState, int, int) { UpButtonPressed(); };
    UpButton->OnMouseUp = [this](QWidget*, TMouseButton, TShiftState, int, int) { UpButtonReleased(false); };

    Timer1 = new TScreenTimer(this);
    Timer1->SetEnabled(false);
    Timer1->OnTimer = [this] { Timer1Timer(); };
    Timer2 = new TScreenTimer(this);
    Timer2->SetEnabled(false);
    Timer2->SetInterval(200);
    Timer2->OnTimer = [this] { Timer2Timer(); };
}

TUIBaseForm::~TUIBaseForm() {
    // The timers stop first so that no tick reaches a page being taken down. A derived page's own
    // members are already destroyed at this point, so the rows must let go of any value pointers
    // into them.
    Timer1->SetEnabled(false);
    Timer2->SetEnabled(false);
    for (CUIMenuItem* item : MenuItems) {
        item->SetIntValue(nullptr);
        item->SetDoubleValue(nullptr);
        item->SetValuePtr(nullptr);
    }
}

const CColorDefines& TUIBaseForm::Colors() const { return colours_.Colors(); }

// ---- creation ----------------------------------------------------------------

void TUIBaseForm::FormCreate() {
    // The order below matters. The bands are sized before anything is measured from them,
    // AlignControls places the rows' panel before the row tops are computed, and the rows are
    // initialised last because they read the finished columns and sizes.
    const CColorDefines& cs = Colors();
    const TScreenSize screen = ScreenSize();
    const int W = screen.W, H = screen.H;
    setGeometry(0, 0, W, H);

    PreviewImagePanel->hide();
    PreviewImagePanel->setEnabled(false);
    PreviewImage->setEnabled(false);

    SizeBands(W, H, 60);
    ColourTitleBand(cs);

    ProgressBar1->resize(W, PercentOf(H, 4));

    // The menu sits inside TitlePanel, which starts where the symbol ends, so the symbol's width
    // is taken off the screen position. At W = 1024 that is 665 - 182 = 483.
    UIMenu1->setGeometry(PercentOf(W, 65) - SymbolPanel->width(), PercentOf(Band1->height(), 10), PercentOf(W, 30),
                         PercentOf(H, 7));
    UIMenu1->SetCaption("TODO RIGNAME");
    UIMenu1->SetColor(cs.BaseColor);
    UIMenu1->SetTopColor(cs.ControlTopColor);
    UIMenu1->SetBottomColor(cs.ControlBottomColor);
    UIMenu1->SetMenuColor(cs.BaseControlColor);

    Panel2->SetColor(cs.BaseBGColor);
    StylePageMessageBar(MessageBar1, W, H);
    Band6->SetColor(cs.BaseColor);
    // Gives Panel2 its real top, which the row positions below subtract.
    AlignControls();

    const TButtonGrid grid = TButtonGrid::For(W, Band6->height());
    ButtonCentre1 = grid.Centre[0];
    ButtonCentre2 = grid.Centre[1];
    ButtonCentre3 = grid.Centre[2];
    ButtonCentre4 = grid.Centre[3];
    ButtonCentre5 = grid.Centre[4];
    ButtonCentre6 = grid.Centre[5];
    ButtonCentre7 = grid.Centre[6];
    TextButtonTop = grid.TextButtonTop;
    ArrowButtonTop = grid.ArrowButtonTop;
    TextButtonWidth = grid.TextButtonWidth;
    ArrowButtonSize = grid.ArrowButtonSize;

    // Visibility and enabling go together, so a hidden button cannot take input. Alternatives may
    // share a position because at most one of them starts out shown.
    auto place = [&](CAVButton* b, int position, bool shown) {
        grid.Place(b, position);
        b->setEnabled(shown);
        b->setVisible(shown);
        ApplyButtonColours(b);
    };
    for (CAVButton* b : {NewButton, AddButton, NextButton, CalButton, StartButton, StopButton, ToggleButton,
                         ActivateButton, ClearButton, SetButton})
        place(b, 1, false);
    place(DownButton, 2, true);
    place(UpButton, 3, true);
    place(EnterButton, 4, true);
    place(CancelButton, 4, false);
    place(LeftButton, 5, true);
    place(EditButton, 5, false);
    place(ViewAllButton, 5, false);
    place(RightButton, 6, true);
    place(DeleteButton, 6, false);
    place(ExitButton, 7, true);

    // The pitch from row to row, larger than the row height so that a gap remains. At H = 768 the
    // pitch is 121 and the height 99, leaving 22.
    const int S = PercentOf(H, 15.8);
    ColumnLeft1 = PercentOf(W, 2);
    // Columns are 32.5% apart and normal rows 31% wide. A wide row in the first column ends at 2 +
    // 45 = 47%, before the wide second column at 52.5%.
    ColumnLeft2 = PercentOf(W, 34.5);
    ColumnLeft3 = PercentOf(W, 67);
    ColumnLeftWide2 = PercentOf(W, 52.5);
    // Turns a screen position into one inside Panel2. With H = 768 and a title band of 73, the
    // tops are 49, 170, 291 and 412.
    RowTop1 = PercentOf(H, 16) - Panel2->y();
    RowTop2 = RowTop1 + S;
    RowTop3 = RowTop1 + 2 * S;
    RowTop4 = RowTop1 + 3 * S;
    ItemWidth = PercentOf(W, 31);
    ItemWidthWide = PercentOf(W, 45);
    ItemWidthDouble = PercentOf(W, 60.5);
    ItemWidthFull = PercentOf(W, 96);
    ItemHeight = PercentOf(H, 13);

    created_ = true;
    InitMenuItems();
}

void TUIBaseForm::InitMenuItems() {
    InitMenuItem1();
    InitMenuItem2();
    InitMenuItem3();
    InitMenuItem4();
    InitMenuItem5();
    InitMenuItem6();
    InitMenuItem7();
    InitMenuItem8();
    InitMenuItem9();
    InitMenuItem10();
    InitMenuItem11();
    InitMenuItem12();
}

bool TUIBaseForm::eventFilter(QObject* watched, QEvent* event) {
    // By the time these events arrive Qt has updated the hidden state that AlignControls tests.
    // The event is still passed on below, so the bar handles it as usual.
    if (watched == ProgressBar1 && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        try {
            AlignControls();
        } catch (...) {
            AV_REPORT_EXCEPTION();
        }
    }
    return TFramedPage::eventFilter(watched, event);
}

void TUIBaseForm::InitBaseMenuItem(int n) {
    CUIMenuItem* item = MenuItems[size_t(n - 1)];
    const int column = (n - 1) / 4, line = (n - 1) % 4;
    const int lefts[] = {ColumnLeft1, ColumnLeft2, ColumnLeft3};
    const int tops[] = {RowTop1, RowTop2, RowTop3, RowTop4};
    item->setGeometry(lefts[column], tops[line], ItemWidth, ItemHeight);
    item->SetCaption("");
    item->SetButtonType(ebt_TOGGLE);
    ApplyMenuItemColours(item);
}

void TUIBaseForm::InitMenuItem1() { InitBaseMenuItem(1); }
void TUIBaseForm::InitMenuItem2() { InitBaseMenuItem(2); }
void TUIBaseForm::InitMenuItem3() { InitBaseMenuItem(3); }
void TUIBaseForm::InitMenuItem4() { InitBaseMenuItem(4); }
void TUIBaseForm::InitMenuItem5() { InitBaseMenuItem(5); }
void TUIBaseForm::InitMenuItem6() { InitBaseMenuItem(6); }
void TUIBaseForm::InitMenuItem7() { InitBaseMenuItem(7); }
void TUIBaseForm::InitMenuItem8() { InitBaseMenuItem(8); }
void TUIBaseForm::InitMenuItem9() { InitBaseMenuItem(9); }
void TUIBaseForm::InitMenuItem10() { InitBaseMenuItem(10); }
void TUIBaseForm::InitMenuItem11() { InitBaseMenuItem(11); }
void TUIBaseForm::InitMenuItem12() { InitBaseMenuItem(12); }

// ---- colours -------------------------------------------------------------------

void TUIBaseForm::ApplyButtonColours(CAVButton* button) { ::ApplyButtonColours(button, Colors()); }

// Reads the scheme at each call, so calling it again recolours a row after a scheme change.
void TUIBaseForm::ApplyMenuItemColours(CUIMenuItem* item) {
    if (!item) return;
    const CColorDefines& cs = Colors();
    item->ActiveButtonColor = cs.OnColor;
    item->SetBottomColor(cs.ControlBottomColor);
    item->SetButtonColor(cs.BaseColor);
    item->SetColor(cs.BaseBGColor);
    item->SetEditColor(cs.BaseControlEditColor);
    item->SetMenuColor(cs.BaseControlColor);
    item->SetSelectedColor(cs.BaseControlSelectedColor);
    item->SetToggleColor(cs.BaseControlToggleColor);
    item->SetTopColor(cs.ControlTopColor);
}

// ---- selection ------------------------------------------------------------------

int TUIBaseForm::IndexOfItem(const CUIMenuItem* item) const {
    // Null or a widget that is not one of the twelve gives -1, which the callers treat as no
    // current row.
    for (int i = 0; i < 12; ++i)
        if (MenuItems[size_t(i)] == item) return i;
    return -1;
}

void TUIBaseForm::DeselectMenuItem() {
    if (!CurrentItem) return;
    // An open edit must end while its row is still current. It also precedes the change to normal,
    // since a dropped edit sets the row back to selected.
    CommitByEnter(true);
    // The comments memo, when shown, is coloured as part of row 4 and loses the highlight along
    // with it.
    if (!CommentsMemo->isHidden() && CurrentItem == MenuItem4) SetBackground(CommentsMemo, Colors().BaseControlColor);
    CurrentItem->SetMenuState(emss_NORMAL);
}

// Does not touch the row selected before; ActivateMenuItem deselects that one first. Null leaves
// the page without a current row.
void TUIBaseForm::SelectMenuItem(CUIMenuItem* item) {
    CurrentItem = item;
    if (!item) return;
    item->SetMenuState(emss_SELECTED);
    if (!CommentsMemo->isHidden() && item == MenuItem4) SetBackground(CommentsMemo, Colors().BaseControlSelectedColor);
}

void TUIBaseForm::ActivateMenuItem(CUIMenuItem* item, const std::string& helpText) {
    // Must run before CurrentItem changes, because it commits and resets the old row. The help
    // text comes last and so replaces any message set during the commit.
    DeselectMenuItem();
    SelectMenuItem(item);
    MessageBar1->SetCaption(helpText);
}

void TUIBaseForm::MenuItemClick(int n) {
    if (n < 1 || n > 12) return;
    CUIMenuItem* item = MenuItems[size_t(n - 1)];
    // Clicking the current row does nothing, so an edit open on it is not committed by the click.
    if (item == CurrentItem || !Shown(item)) return;
    ActivateMenuItem(item, HelpText[size_t(n - 1)]);
}

void TUIBaseForm::MenuItemButtonClick(int n) {
    switch (n) {
        case 1: MenuItem1ButtonAction(); break;
        case 2: MenuItem2ButtonAction(); break;
        case 3: MenuItem3ButtonAction(); break;
        case 4: MenuItem4ButtonAction(); break;
        case 5: MenuItem5ButtonAction(); break;
        case 6: MenuItem6ButtonAction(); break;
        case 7: MenuItem7ButtonAction(); break;
        case 8: MenuItem8ButtonAction(); break;
        case 9: MenuItem9ButtonAction(); break;
        case 10: MenuItem10ButtonAction(); break;
        case 11: MenuItem11ButtonAction(); break;
        case 12: MenuItem12ButtonAction(); break;
        default: break;
    }
}

void TUIBaseForm::EnterButtonAction() {
    // ENTER acts as a press of the current row's button, with the index turned into a row number.
    // Without a current row nothing happens.
    const int i = IndexOfItem(CurrentItem);
    if (i >= 0) MenuItemButtonClick(i + 1);
}

// ---- row moves ------------------------------------------------------------------

void TUIBaseForm::FireItemClick(int index) {
    CUIMenuItem* item = MenuItems[size_t(index)];
    // Going through OnClick means a handler assigned in place of the default one is honoured by
    // key moves too. The index must be 0..11.
    if (item->OnClick) item->OnClick(item);
}

void TUIBaseForm::SelectNextMenuItem() {
    const int at = IndexOfItem(CurrentItem);
    for (int k = 1; k <= 11; ++k) {
        // The added 12 keeps the remainder from going negative. From index 11 the first try is 24
        // % 12 = 0, a wrap to the top; with no current row it is (-1 + 1 + 12) % 12 = 0 as well.
        const int i = ((at < 0 ? -1 : at) + k + 12) % 12;
        if (Shown(MenuItems[size_t(i)])) {
            FireItemClick(i);
            return;
        }
    }
}

void TUIBaseForm::SelectPreviousMenuItem() {
    const int at = IndexOfItem(CurrentItem);
    for (int k = 1; k <= 11; ++k) {
        // From index 0 the first try is 23 % 12 = 11, the last row. With no current row it is 35 %
        // 12 = 11, so the search also begins at the end.
        const int i = ((at < 0 ? 12 : at) - k + 24) % 12;
        if (Shown(MenuItems[size_t(i)])) {
            FireItemClick(i);
            return;
        }
    }
}

void TUIBaseForm::SelectLeftMenuItem() {
    int i = IndexOfItem(CurrentItem);
    if (i < 0) return;
    for (int k = 0; k < 3; ++k) {
        // Stays on the same line and wraps across the columns: index 1 tries 9, then 5, then 1
        // again. Landing on itself does no harm, as MenuItemClick ignores the current row.
        i = i >= 4 ? i - 4 : i + 8;
        if (Shown(MenuItems[size_t(i)])) {
            FireItemClick(i);
            return;
        }
    }
}

void TUIBaseForm::SelectRightMenuItem() {
    int i = IndexOfItem(CurrentItem);
    if (i < 0) return;
    for (int k = 0; k < 3; ++k) {
        // The mirror of the left move: index 9 tries 1, then 5, then 9.
        i = i < 8 ? i + 4 : i - 8;
        if (Shown(MenuItems[size_t(i)])) {
            FireItemClick(i);
            return;
        }
    }
}

// ---- bottom band ----------------------------------------------------------------

void TUIBaseForm::Hide(CAVButton* b) {
    b->setVisible(false);
    b->setEnabled(false);
    // A button hidden while held down would otherwise come back still drawn as pressed.
    b->SetIsPressed(false);
}

void TUIBaseForm::Show(CAVButton* b, bool show) {
    b->setVisible(show);
    b->setEnabled(show);
    // The pressed state is cleared only on hiding, so showing a button again does not interrupt
    // one being held.
    if (!show) b->SetIsPressed(false);
}

void TUIBaseForm::HideFirstPositionButtons() {
    // These ten share position 1, so they are cleared together before one of them is shown. A
    // button added at that position must join this list, or it could overlap the others.
    for (CAVButton* b : {NewButton, AddButton, NextButton, CalButton, StartButton, StopButton, ToggleButton,
                         ActivateButton, ClearButton, SetButton})
        Hide(b);
}
void TUIBaseForm::HideEnterCancelButtons() {
    Hide(EnterButton);
    Hide(CancelButton);
}
void TUIBaseForm::HideFifthPositionButtons() {
    Hide(LeftButton);
    Hide(ViewAllButton);
    Hide(EditButton);
}
void TUIBaseForm::HideSixthPositionButtons() {
    Hide(RightButton);
    Hide(DeleteButton);
}

// The whole position is cleared whatever the argument, so passing false leaves position 1 empty
// rather than bringing back the button shown before.
#define AV_SHOW_FIRST(name)                      \
    void TUIBaseForm::Show##name(bool show) {    \
        HideFirstPositionButtons();              \
        Show(name, show);                        \
    }
AV_SHOW_FIRST(NewButton)
AV_SHOW_FIRST(AddButton)
AV_SHOW_FIRST(NextButton)
AV_SHOW_FIRST(CalButton)
AV_SHOW_FIRST(StartButton)
AV_SHOW_FIRST(StopButton)
AV_SHOW_FIRST(ToggleButton)
AV_SHOW_FIRST(ActivateButton)
AV_SHOW_FIRST(ClearButton)
AV_SHOW_FIRST(SetButton)
#undef AV_SHOW_FIRST

void TUIBaseForm::ShowUpDownButtons(bool show) {
    Show(UpButton, show);
    Show(DownButton, show);
}
void TUIBaseForm::ShowEnterButton(bool show) {
    // ENTER and CANCEL share position 4, so passing false here hides CANCEL as well.
    HideEnterCancelButtons();
    Show(EnterButton, show);
}
void TUIBaseForm::ShowCancelButton(bool show) {
    HideEnterCancelButtons();
    Show(CancelButton, show);
}
void TUIBaseForm::ShowLeftRightButtons(bool show) {
    // The arrows take positions 5 and 6 as a pair, so the text buttons at both must go first.
    HideFifthPositionButtons();
    HideSixthPositionButtons();
    Show(LeftButton, show);
    Show(RightButton, show);
}
void TUIBaseForm::ShowViewAllButton(bool show) {
    HideFifthPositionButtons();
    Show(ViewAllButton, show);
}
void TUIBaseForm::ShowEditButton(bool show) {
    // Clears position 5 only; whatever stands at position 6 stays, so this button can appear
    // beside the right arrow or DELETE.
    HideFifthPositionButtons();
    Show(EditButton, show);
}
void TUIBaseForm::ShowDeleteButton(bool show) {
    HideSixthPositionButtons();
    Show(DeleteButton, show);
}

void TUIBaseForm::PressFirstPositionButton() {
    // Pairs each button with its handler. The search stops at the first one shown, so a single key
    // press runs one action at most.
    const std::pair<CAVButton*, void (TUIBaseForm::*)()> first[] = {
        {NewButton, &TUIBaseForm::NewButtonClick},         {AddButton, &TUIBaseForm::AddButtonClick},
        {NextButton, &TUIBaseForm::NextButtonClick},       {CalButton, &TUIBaseForm::CalButtonClick},
        {StartButton, &TUIBaseForm::StartButtonClick},     {StopButton, &TUIBaseForm::StopButtonClick},
        {ToggleButton, &TUIBaseForm::ToggleButtonClick},   {ActivateButton, &TUIBaseForm::ActivateButtonClick},
        {ClearButton, &TUIBaseForm::ClearButtonClick},     {SetButton, &TUIBaseForm::SetButtonClick},
    };
    for (const auto& [button, click] : first)
        if (Shown(button)) {
            (this->*click)();
            return;
        }
}

void TUIBaseForm::PressEnterOrCancel() {
    // ENTER is tested first and wins if both should be shown.
    if (Shown(EnterButton))
        EnterButtonClick();
    else if (Shown(CancelButton))
        CancelButtonClick();
}

void TUIBaseForm::PressFifthPositionButton() {
    if (Shown(LeftButton))
        LeftButtonClick();
    else if (Shown(EditButton)) {
        // The caption selects the action: under "EXP ALL" the key does the left arrow's work
        // instead of opening an edit.
        if (EditButton->GetCaption() == "EXP ALL")
            LeftButtonClick();
        else
            EditButtonClick();
    } else if (Shown(ViewAllButton))
        ViewAllButtonClick();
}

void TUIBaseForm::PressSixthPositionButton() {
    // With the right arrow hidden, the key does that arrow's work only while DELETE reads "DEL
    // ALL"; under another caption the key does nothing.
    if (Shown(RightButton))
        RightButtonClick();
    else if (Shown(DeleteButton) && DeleteButton->GetCaption() == "DEL ALL")
        RightButtonClick();
}

void TUIBaseForm::PressExitButton() {
    if (Shown(ExitButton)) ExitButtonClick();
}

// ---- closing --------------------------------------------------------------------

bool TUIBaseForm::CommitByEnter(bool untilBrowsing) {
    // With true the page must get back to state 0; with false it is enough to leave state 2, so
    // state 1 already counts as done.
    auto open = [&] { return untilBrowsing ? EditState != 0 : EditState == 2; };
    // Some edits need more than one ENTER to close. The limit of three keeps a row that refuses
    // its value from looping forever; after that the change is dropped and the result is false.
    for (int i = 0; i < 3 && open(); ++i) EnterButtonClick();
    if (!open()) return true;
    ForceBrowsing();
    return false;
}

void TUIBaseForm::ForceBrowsing() {
    // Gives 0 in the log when there is no current row.
    const int row = IndexOfItem(CurrentItem) + 1;
    WriteToLogFile("Setup page \"" + TitlePanel->GetCaption() + "\": row " + std::to_string(row) +
                   " kept its change open after ENTER; the change was dropped");
    if (EditBox) EndInPlaceEdit();
    // Repeats must end along with the edit, or a running timer could go on changing the value
    // after the page is back to browsing.
    StopRepeats();
    // List and index are reset together, so no stale index is left for the next list.
    PickList = nullptr;
    PickListIndex = -1;
    EditState = 0;
    if (CurrentItem) CurrentItem->SetMenuState(emss_SELECTED);
}

void TUIBaseForm::CloseForm() {
    closed_ = true;
    // The page object outlives its dialog loop until the caller has read its flags, so the timers
    // are stopped before done ends the loop.
    Timer1->SetEnabled(false);
    Timer2->SetEnabled(false);
    done(QDialog::Rejected);
}

void TUIBaseForm::ExitButtonAction() {
    // The result is ignored on purpose of leaving: the page closes even when an open change had to
    // be dropped.
    CommitByEnter(true);
    CloseForm();
}

void TUIBaseForm::NoteSaveFailed() {
    // The flag stays set once raised, so the message is written only the first time and later
    // failures do not replace newer text.
    if (saveFailed_) return;
    saveFailed_ = true;
    if (MessageBar1) MessageBar1->SetCaption(kSaveFailedText);
}

TPageFlags TUIBaseForm::FinishSetupPage() {
    // FormDestroy runs once however often this is called. The flags are read after it, so whatever
    // it records is included.
    if (!finished_) {
        finished_ = true;
        FormDestroy();
    }
    return Flags();
}

void TUIBaseForm::TakeChildFlags(const TPageFlags& flags) {
    // A child's failed save is only ever added to this page's state, while the two requests below
    // are overwritten with the child's values.
    if (flags.SaveFailed) NoteSaveFailed();
    ReturnToRunScreen = flags.ReturnToRunScreen;
    ExitApplication = flags.ExitApplication;
    // Closing this page as well carries the request up: each page in a nested chain hands it to
    // its opener, which exits in turn.
    if (ReturnToRunScreen || ExitApplication) ExitButtonClick();
}

TPageFlags ShowSetupPage(std::unique_ptr<TUIBaseForm> page) {
    if (!page) return {};
    page->exec();
    // The flags are copied out before the page is destroyed. They carry the outcome, so the result
    // of exec is not used.
    const TPageFlags flags = page->FinishSetupPage();
    page.reset();
    return flags;
}
