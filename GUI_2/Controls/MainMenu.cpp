/*
 * Builds a framed dialog of eight headers in two columns of four and turns touches, buttons and
 * key releases into a selection or an action. The arrows, the row keys and a touch on a header all
 * end in a header's OnClick, which selects it and shows its help text, while ENTER and a header's
 * own button go to MenuButtonClick, which acts. Headers are numbered from 1 in the click handlers
 * but from 0 in Menus. Each way out passes through ExitButtonClick, so a flag meant for the opener
 * must be set before that call.
 */
#include "GUI_2/Controls/MainMenu.h"

#include <mutex>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Controls/DayNightColours.h"

namespace {
constexpr TColor kMenuAmber = RGB(255, 212, 0);

// Indexed by header number less one. The last three entries only fill the array out, since
// MenuClick ignores headers 6 to 8.
const char* const kHelp[8] = {
    "CREATE, EDIT OR VIEW JOB CONFIGURATION DETAILS",
    "ACCESS THE SYSTEM TOOLS",
    "CREATE, EDIT OR VIEW A MACHINE",
    "CHANGE COLOURS DAY/NIGHT",
    "PERFORM A NUDGE ON THE PARALLEL RUNLINES",
    "",
    "",
    "",
};
}  // namespace

TMainMenuForm::TMainMenuForm(QWidget* owner, CAgrivueApp* app, CWorkCollection* work, CConfigParams* config,
                             IMainMenuPages* pages)
    : TFramedPage(owner), App(app), work_(work), config_(config), pages_(pages), colours_(config) {
    Panel2 = new TFormPanel(this);
    Client = Panel2;
    Panel2->SingleBorder = true;
    for (int i = 0; i < 8; ++i) {
        auto* m = new CUIMenu(Panel2);
        m->SetFont(BoldArial(-26));
        const int n = i + 1;
        // n is captured by value: each handler keeps its own header number after the loop has
        // moved on.
        m->OnClick = [this, n](QWidget*) { MenuClick(n); };
        m->OnButtonClick = [this, n](QWidget*) { MenuButtonClick(n); };
        Menus[size_t(i)] = m;
    }
    MessageBar1 = new TMessageBar(this);
    MessageBar1->SetAutoFontHeight(true);
    BottomStack = {MessageBar1};
    auto button = [this](const char* caption, eAVButtonType type) { return MakeBandButton(Band6, caption, type); };
    DownButton = button("", ebt_DOWN);
    UpButton = button("", ebt_UP);
    EnterButton = button("ENTER", ebt_TEXT);
    LeftButton = button("", ebt_LEFT);
    RightButton = button("", ebt_RIGHT);
    ExitButton = button("EXIT", ebt_TEXT);
    // A release outside an arrow's shape gets no mouse-up: its click ends the
    // repeat too (the click fires first and adds the release's step).
    DownButton->OnClick = [this](QWidget*) {
        StopRepeat();
        DownButtonClick();
    };
    UpButton->OnClick = [this](QWidget*) {
        StopRepeat();
        UpButtonClick();
    };
    DownButton->OnMouseDown = [this](QWidget*, TMouseButton, TShiftState, int, int) { DownButtonPressed(); };
    UpButton->OnMouseDown = [this](QWidget*, TMouseButton, TShiftState, int, int) { UpButtonPressed(); };
    // False means no step on release, because the button's OnClick already makes it. Passing true
    // here would move the highlight twice for one touch.
    DownButton->OnMouseUp = [this](QWidget*, TMouseButton, TShiftState, int, int) { DownButtonReleased(false); };
    UpButton->OnMouseUp = [this](QWidget*, TMouseButton, TShiftState, int, int) { UpButtonReleased(false); };
    EnterButton->OnClick = [this](QWidget*) { EnterButtonClick(); };
    LeftButton->OnClick = [this](QWidget*) { LeftButtonClick(); };
    RightButton->OnClick = [this](QWidget*) { RightButtonClick(); };
    ExitButton->OnClick = [this](QWidget*) { ExitButtonClick(); };
    Timer2 = MakeRepeatTimer(this, [this] { Timer2Timer(); });
    // Comes last because it places and colours the controls made above and selects a header, which
    // writes to MessageBar1.
    FormCreate();
}

TMainMenuForm::~TMainMenuForm() { Timer2->SetEnabled(false); }

bool TMainMenuForm::ParallelMode() const {
    if (!work_) return false;
    // The kernel writes the flag under the work state's lock.
    std::lock_guard<std::recursive_mutex> hold(work_->GetLock());
    return work_->ParallelMode != 0;
}

// Order matters: the bands are sized and aligned first, since the button grid reads Band6's height
// and the header rows read Panel2's final y.
void TMainMenuForm::FormCreate() {
    const CColorDefines& cs = colours_.Colors();
    const TScreenSize s = ScreenSize();
    setGeometry(0, 0, s.W, s.H);
    // The bands keep their own colours; buttons and headers follow the scheme.
    SizeBands(s.W, s.H, 80);
    TitlePanel->SetCaption("MAIN MENU");
    for (TFormPanel* p : {Band1, TitlePanel, Band6}) p->SetColor(kMenuAmber);
    SymbolPanel->SetColor(kMenuAmber);
    Panel2->SetColor(RGB(248, 248, 248));
    StylePageMessageBar(MessageBar1, s.W, s.H);
    AlignControls();

    Grid = TButtonGrid::For(s.W, Band6->height());
    const std::pair<CAVButton*, int> places[] = {{DownButton, 2},  {UpButton, 3},    {EnterButton, 4},
                                                  {LeftButton, 5},  {RightButton, 6}, {ExitButton, 7}};
    for (const auto& [b, position] : places) {
        Grid.Place(b, position);
        b->setEnabled(true);
        b->setVisible(true);
        ApplyButtonColours(b, cs);
    }

    // The columns mirror each other: the left one runs from 3.5 to 46.5 percent of the width, the
    // right one from 53.5 to 96.5.
    ColumnLeft1 = PercentOf(s.W, 3.5);
    ColumnLeft2 = PercentOf(s.W, 53.5);
    // Rows are set as shares of the whole screen, then shifted into Panel2's coordinates. On a 600
    // pixel high screen the first row is at screen y 120, the next ones follow every 90, and each
    // header is 60 high, leaving gaps of 30.
    RowTop[0] = PercentOf(s.H, 20) - Panel2->y();
    for (int r = 1; r < 4; ++r) RowTop[r] = RowTop[r - 1] + PercentOf(s.H, 15);
    MenuWidth = PercentOf(s.W, 43);
    MenuHeight = PercentOf(s.H, 10);
    // Read once, so the fifth header's caption and its enabled state agree. They are not refreshed
    // while the menu is open.
    const bool parallel = ParallelMode();
    // The fourth header names the colours now in use, not those a press would switch to.
    const bool night = config_ && config_->Globals && config_->Globals->UseNightColors;
    const std::string captions[8] = {"  JOBS", "  SYSTEM", "  MACHINERY", night ? "  NIGHT" : "  DAY",
                                     parallel ? "  NUDGE" : "", "", "", ""};
    for (int i = 0; i < 8; ++i) {
        CUIMenu* m = Menus[size_t(i)];
        m->setGeometry(i < 4 ? ColumnLeft1 : ColumnLeft2, RowTop[i % 4], MenuWidth, MenuHeight);
        m->SetCaption(captions[i]);
        m->setVisible(true);
        const bool enabled = i < 4 || (i == 4 && parallel);
        m->setEnabled(enabled);
        m->SetHasButton(enabled);
        ApplyMenuColours(m);
    }
    // Gives the arrows and ENTER a current header from the start.
    MenuClick(1);
}

void TMainMenuForm::ApplyMenuColours(CUIMenu* m) {
    if (!m) return;
    const CColorDefines& cs = colours_.Colors();
    m->SetBottomColor(cs.ControlBottomColor);
    m->SetButtonColor(cs.BaseColor);
    m->SetColor(cs.BaseBGColor);
    m->SetMenuColor(cs.BaseControlColor);
    m->SetSelectedColor(cs.BaseControlSelectedColor);
    m->SetTopColor(cs.ControlTopColor);
}

// Gives the zero-based place in Menus, or -1 for a header not found there.
int TMainMenuForm::IndexOf(const CUIMenu* menu) const {
    for (int i = 0; i < 8; ++i)
        if (Menus[size_t(i)] == menu) return i;
    return -1;
}

void TMainMenuForm::SelectMenu(CUIMenu* menu, const std::string& helpText) {
    // The old header is cleared before the new one is set, so selecting the current header again
    // leaves it selected.
    if (CurrentMenu) CurrentMenu->SetSelected(false);
    CurrentMenu = menu;
    if (menu) menu->SetSelected(true);
    MessageBar1->SetCaption(helpText);
}

void TMainMenuForm::MenuClick(int n) {
    if (n >= 1 && n <= 5) SelectMenu(Menus[size_t(n - 1)], kHelp[n - 1]);
}

void TMainMenuForm::MenuButtonClick(int n) {
    switch (n) {
        case 1:
        case 2:
        case 3: OpenPage(n); break;
        case 4: ToggleDayNight(); break;
        case 5:
            // Nudge mode is set before the menu closes; without a work state the menu just closes.
            if (work_) work_->SetNudgeMode(true);
            ExitButtonClick();
            break;
        default: break;
    }
}

void TMainMenuForm::OpenPage(int n) {
    if (!pages_) return;
    const TPageFlags flags = n == 1   ? pages_->OpenJobs(this, App)
                             : n == 2 ? pages_->OpenSystem(this, App)
                                      : pages_->OpenMachinery(this, App);
    // Both flags are overwritten by each page's answer. If either is set the menu closes as well,
    // handing the request on to its own opener; otherwise it stays open.
    ReturnToRunScreen = flags.ReturnToRunScreen;
    ExitApplication = flags.ExitApplication;
    if (ReturnToRunScreen || ExitApplication) ExitButtonClick();
}

// Overwrites the scheme in memory only: pages and drawing that read it
// afterwards get the new colours; nothing is saved here.
void TMainMenuForm::ToggleDayNight() {
    if (!config_ || !config_->Globals) return;
    const bool night = !config_->Globals->UseNightColors;
    SetDayOrNight(*config_, night);
    Menus[3]->SetCaption(night ? "  NIGHT" : "  DAY");
}

// Goes through the header's own OnClick, so keys and arrows take the same path as a touch. The
// index counts from 0.
void TMainMenuForm::FireClick(int index) {
    CUIMenu* m = Menus[size_t(index)];
    if (m->OnClick) m->OnClick(m);
}

// Steps to the next enabled header, wrapping at the end. With parallel mode off, going down from
// index 3 skips 4 to 7 and lands on 0. No selection counts as index 0, and stopping at seven steps
// keeps the current header from being fired again.
void TMainMenuForm::DownButtonClick() {
    const int at = std::max(IndexOf(CurrentMenu), 0);
    for (int k = 1; k <= 7; ++k) {
        const int i = (at + k) % 8;
        if (Shown(Menus[size_t(i)])) return FireClick(i);
    }
}

void TMainMenuForm::UpButtonClick() {
    const int at = std::max(IndexOf(CurrentMenu), 0);
    for (int k = 1; k <= 7; ++k) {
        // Adding 8 keeps the remainder from going negative: from index 0 the first candidate is 7,
        // not -1.
        const int i = (at - k + 8) % 8;
        if (Shown(Menus[size_t(i)])) return FireClick(i);
    }
}

void TMainMenuForm::LeftButtonClick() {
    const int at = IndexOf(CurrentMenu);
    if (at < 0) return;
    // Adding 4 modulo 8 gives the same row in the other column: 0 leads to 4 and 4 back to 0. If
    // that header is disabled, as 5 is from 1, the current one is fired again.
    for (int i : {(at + 4) % 8, at})
        if (Shown(Menus[size_t(i)])) return FireClick(i);
}

// With two columns, left and right both mean the other column.
void TMainMenuForm::RightButtonClick() { LeftButtonClick(); }

void TMainMenuForm::EnterButtonClick() {
    const int at = IndexOf(CurrentMenu);
    // Asks for the mode again, since it may have ended after the header was enabled.
    if (at == 4 && !ParallelMode()) return;
    if (at >= 0) MenuButtonClick(at + 1);
}

void TMainMenuForm::ExitButtonClick() {
    // The repeat is stopped first so that the timer does not go on moving the highlight of a
    // closed menu.
    StopRepeat();
    closed_ = true;
    done(QDialog::Rejected);
}

void TMainMenuForm::StartRepeat(bool up) {
    // A held key can send many key-downs; those after the first are ignored, as is the opposite
    // direction, until StopRepeat runs.
    if (ButtonRepeatRunning) return;
    ButtonRepeatUp = up;
    Timer2->SetEnabled(true);
    ButtonRepeatRunning = true;
}

bool TMainMenuForm::StopRepeat() {
    Timer2->SetEnabled(false);
    ButtonRepeatRunning = false;
    return true;
}

// Keys pass true: pressing only starts the repeat, so the release supplies the step that a short
// press makes.
void TMainMenuForm::DownButtonReleased(bool click) {
    StopRepeat();
    if (click) DownButtonClick();
}

void TMainMenuForm::UpButtonReleased(bool click) {
    StopRepeat();
    if (click) UpButtonClick();
}

void TMainMenuForm::Timer2Timer() {
    if (ButtonRepeatUp)
        UpButtonClick();
    else
        DownButtonClick();
}


void TMainMenuForm::FormKeyDown(WORD& key, TShiftState shift) {
    const bool keypad = IsKeypad(shift);
    if (IsUpKey(key, keypad)) {
        UpButtonPressed();
        key = 0;
    } else if (IsDownKey(key, keypad)) {
        DownButtonPressed();
        key = 0;
    } else if ((keypad && (key == VK_F8 || key == VK_F9)) || key == VK_SCROLL) {
        key = 0;
    }
}

// Actions run on release; key-down only starts the arrow repeat or swallows keys. Setting key to 0
// marks it as used.
void TMainMenuForm::FormKeyUp(WORD& key, TShiftState shift) {
    const bool keypad = IsKeypad(shift);
    const WORD k = key;
    auto one = [&](std::initializer_list<WORD> keys) { return OneOf(k, keys); };
    // Any keypad letter from A to V breaks a started W sequence. W lies outside that range, so it
    // does not reset its own count.
    if (keypad && k >= 'A' && k <= 'V') ExitKeyPressCount = 0;
    bool consumed = true;
    if (k == VK_RETURN || (!keypad && k == VK_F5) || (keypad && one({'E', 'L', VK_F11})))
        EnterButtonClick();
    else if (k == VK_ESCAPE || (!keypad && k == 'S') || (keypad && one({'I', VK_F10})))
        ExitButtonClick();
    else if (k == VK_LEFT || (!keypad && k == 'J') || (keypad && one({'2', 'G', 'T'})))
        LeftButtonClick();
    else if (k == VK_RIGHT || (!keypad && k == VK_F3) || (keypad && one({'3', 'B', 'N'})))
        RightButtonClick();
    else if (IsUpKey(k, keypad))
        UpButtonReleased(true);
    else if (IsDownKey(k, keypad))
        DownButtonReleased(true);
    else if ((keypad && k == 'D') || k == VK_F6) {
        ReturnToRunScreen = true;
        ExitButtonClick();
    } else if (keypad && k == 'W') {
        // The first W is only counted and left unconsumed; the second sets the exit flag and
        // closes the menu.
        if (ExitKeyPressCount == 0) {
            ExitKeyPressCount = 1;
            consumed = false;
        } else {
            ExitApplication = true;
            ExitButtonClick();
        }
    } else if (keypad && one({'V', 'P', 'K', 'F'})) {
        // V, P, K and F stand for rows 0 to 3. A key for another row selects its left header; one
        // for the current row switches column. With index 1 selected, V fires 0; a second V fires
        // 4 in parallel mode, otherwise 0 again.
        const int line = k == 'V' ? 0 : k == 'P' ? 1 : k == 'K' ? 2 : 3;
        const int at = IndexOf(CurrentMenu);
        if (at >= 0 && at % 4 == line)
            RightButtonClick();
        else
            FireClick(line);
    } else if ((keypad && one({'C', 'H', 'M', 'R', 'S', 'U', VK_F5})) || k == VK_SCROLL) {
    } else {
        consumed = false;
    }
    if (consumed) key = 0;
}
