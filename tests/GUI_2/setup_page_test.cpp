// The base setup page: its sizes on the screen, the colours it reads from the
// configuration, the row moves, the bottom band, taps on rows, and how a page
// and a chain of pages close.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <fstream>
#include <sstream>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/LogHub.h"
#include "tests/Support/Gui/Mouse.h"
#include "tests/Support/Gui/SamplePage.h"
#include "tests/Support/TempDir.h"

using testsupport::TSamplePage;

namespace {

// Overrides the screen size for one scope and clears it in the destructor, so it is undone even
// when an assertion ends the test early. Declare it before the page, which takes its sizes from
// the screen when created.
struct ScreenSizeGuardSetupPage {
    ScreenSizeGuardSetupPage(int w, int h) { SetScreenSize(w, h); }
    ~ScreenSizeGuardSetupPage() { ClearScreenSize(); }
};

QRect Geometry(const QWidget* w) { return w->geometry(); }

// Searches by pointer and counts from 1; 0 means that the current item is null or not one of the
// page's rows.
int RowNumberSetupPage(const TUIBaseForm& page) {
    for (int i = 0; i < 12; ++i)
        if (page.MenuItems[size_t(i)] == page.CurrentItem) return i + 1;
    return 0;
}

// Gives an empty string when the file cannot be opened, so a missing log shows up as a failed
// count and not as an exception.
std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// Pins the page's geometry in pixels. The bands are percentages of the screen with the fraction
// cut off: 9.55 % of 600 is 57.3, so the top band is 57 high, and 10.2 % is 61.2, so the bottom
// band is 61.
TEST(SetupPageLayout, SizesOnAn800x600Screen) {
    ScreenSizeGuardSetupPage size(800, 600);
    auto page = CreateSetupPage<TUIBaseForm>();
    EXPECT_EQ(page->Band1->height(), 57);
    EXPECT_EQ(page->SymbolPanel->width(), 142);
    EXPECT_EQ(page->MessageBar1->height(), 30);
    EXPECT_EQ(page->Band6->height(), 61);
    EXPECT_EQ(page->ProgressBar1->height(), 24);
    // The panel takes what the bands leave, 452 pixels from 57 to 509. The message bar follows at
    // 509 and the bottom band at 539, so the parts meet without gap or overlap and end at 600.
    EXPECT_EQ(Geometry(page->Panel2), QRect(0, 57, 800, 600 - 57 - 30 - 61));
    EXPECT_EQ(Geometry(page->Band6), QRect(0, 539, 800, 61));
    EXPECT_EQ(Geometry(page->MessageBar1), QRect(0, 509, 800, 30));
    // The help text reads as on the main menu and the picker, whatever the
    // scheme's message-bar colours.
    EXPECT_EQ(page->MessageBar1->GetColor(), clBlack);
    EXPECT_EQ(page->MessageBar1->GetFont().Color, RGB(248, 230, 0));
    EXPECT_TRUE(page->MessageBar1->GetFont().Style & fsBold);
    EXPECT_EQ(Geometry(page->UIMenu1), QRect(520 - 142, 5, 240, 42));

    const int centres[] = {page->ButtonCentre1, page->ButtonCentre2, page->ButtonCentre3, page->ButtonCentre4,
                           page->ButtonCentre5, page->ButtonCentre6, page->ButtonCentre7};
    // The seven centres stand 112 apart, with 64 left at either side of the 800.
    EXPECT_EQ(std::vector<int>(std::begin(centres), std::end(centres)),
              (std::vector<int>{64, 176, 288, 400, 512, 624, 736}));
    // Buttons are placed by their centre: half the width of 80 is taken off, and 40 high in a band
    // of 61 leaves 10 above. The arrows are 56 square, so they take off 28.
    EXPECT_EQ(Geometry(page->NewButton), QRect(64 - 40, 10, 80, 40));
    EXPECT_EQ(Geometry(page->EnterButton), QRect(400 - 40, 10, 80, 40));
    EXPECT_EQ(Geometry(page->ExitButton), QRect(736 - 40, 10, 80, 40));
    EXPECT_EQ(Geometry(page->DownButton), QRect(176 - 28, 4, 56, 56));
    EXPECT_EQ(Geometry(page->RightButton), QRect(624 - 28, 4, 56, 56));

    // Three columns of 248 with gaps of 12 give a step of 260. The last one ends at 784, which
    // leaves the same margin of 16 on the right as on the left.
    EXPECT_EQ(page->ColumnLeft1, 16);
    EXPECT_EQ(page->ColumnLeft2, 276);
    EXPECT_EQ(page->ColumnLeft3, 536);
    EXPECT_EQ(page->ColumnLeftWide2, 420);
    EXPECT_EQ(page->RowTop1, 39);
    // A row is 78 high with 16 below it, hence a step of 94.
    EXPECT_EQ(page->RowTop2 - page->RowTop1, 94);
    EXPECT_EQ(page->RowTop4, 39 + 3 * 94);
    EXPECT_EQ(Geometry(page->MenuItem1), QRect(16, 39, 248, 78));
    // Rows are numbered down the columns, four to each: 6 is the second row of the second column
    // and 12 the last of the third.
    EXPECT_EQ(Geometry(page->MenuItem6), QRect(276, 39 + 94, 248, 78));
    EXPECT_EQ(Geometry(page->MenuItem12), QRect(536, 39 + 3 * 94, 248, 78));
    EXPECT_EQ(page->MenuItem7->GetButtonType(), ebt_TOGGLE);
    EXPECT_EQ(page->ItemWidthFull, 768);

    // Shown after creation: the arrows, ENTER, Left, Right and EXIT.
    for (CAVButton* b : {page->DownButton, page->UpButton, page->EnterButton, page->LeftButton, page->RightButton,
                         page->ExitButton})
        EXPECT_TRUE(!b->isHidden() && b->isEnabled());
    // Hidden buttons must be disabled too, so both states are checked.
    for (CAVButton* b : {page->NewButton, page->SetButton, page->CancelButton, page->EditButton, page->ViewAllButton,
                         page->DeleteButton})
        EXPECT_TRUE(b->isHidden() && !b->isEnabled());
    EXPECT_EQ(page->CurrentItem, page->MenuItem1);
    EXPECT_EQ(page->EditState, 0);
}

TEST(SetupPageLayout, PercentagesTruncateInExtendedPrecision) {
    // 10.2 has no exact binary form and is stored slightly below its value. In extended precision
    // 10.2 % of 1000 stays just under 102 and truncates to 101, while plain double arithmetic
    // would round the product up and give 102.
    EXPECT_EQ(PercentOf(1000, 10.2), 101) << "not 102";
    EXPECT_EQ(PercentOf(600, 9.55), 57);
    EXPECT_EQ(PercentOf(768, 15.8), 121);
    ScreenSizeGuardSetupPage size(1280, 1000);
    auto page = CreateSetupPage<TUIBaseForm>();
    // The same edge seen on a real page: at a height of 1000 the band is 101, not 102.
    EXPECT_EQ(page->Band6->height(), 101);
}

TEST(SetupPageLayout, ColoursAndUnitsComeFromTheConfiguration) {
    testsupport::TempDir dir;
    CConfigParams config(dir.Path());
    ASSERT_TRUE(config.IsUsable());
    config.Globals->DisplayUnits = 1;
    config.ColorScheme->BaseControlColor = RGB(10, 20, 30);
    config.ColorScheme->ButtonMajorColor = RGB(40, 50, 60);
    // The configuration must hold its values before this call, because the page reads the units
    // and colours when it is created.
    auto page = CreateSetupPage<TUIBaseForm>(nullptr, &config);
    EXPECT_TRUE(page->UseUSUnits);
    EXPECT_EQ(page->MenuItem5->GetMenuColor(), RGB(10, 20, 30));
    EXPECT_EQ(page->UIMenu1->GetMenuColor(), RGB(10, 20, 30));
    EXPECT_EQ(page->ExitButton->GetButtonColor(), RGB(40, 50, 60));
    EXPECT_EQ(page->MenuItem5->ActiveButtonColor, TColor(config.ColorScheme->OnColor));

    // Read when colouring: a scheme changed later shows at the next colouring.
    config.ColorScheme->BaseControlColor = RGB(1, 2, 3);
    page->ApplyMenuItemColours(page->MenuItem5);
    // A null row is allowed and must leave everything as it is.
    page->ApplyMenuItemColours(nullptr);
    EXPECT_EQ(page->MenuItem5->GetMenuColor(), RGB(1, 2, 3));
    // Without a configuration the page falls back to units other than US.
    EXPECT_FALSE(CreateSetupPage<TUIBaseForm>()->UseUSUnits);
}

// Each case starts a new page, hides or disables some rows, makes one move and checks where it
// lands. Next and Previous step by 1, Right and Left by 4, all wrapping within 1 to 12 and passing
// over rows that cannot be used.
TEST(SetupPageRows, MovesFindTheNextVisibleEnabledRow) {
    struct Case {
        const char* name;
        std::vector<int> shown;  // rows left visible and enabled (empty: all)
        std::vector<int> disabled;
        int from;
        void (TUIBaseForm::*move)();
        int expected;
    };
    // Right from 10 gives 14, which wraps to 2, then 6, then 10 again, so with 2 and 6 hidden the
    // row stays. Left from 1 gives -3, which wraps to 9; from 7 it meets the disabled 3 and goes
    // on to 11.
    const Case cases[] = {
        {"next wraps from 12", {1, 12}, {}, 12, &TUIBaseForm::SelectNextMenuItem, 1},
        {"next alone", {12}, {}, 12, &TUIBaseForm::SelectNextMenuItem, 12},
        {"next skips disabled", {}, {2, 3}, 1, &TUIBaseForm::SelectNextMenuItem, 4},
        {"previous wraps from 1", {}, {}, 1, &TUIBaseForm::SelectPreviousMenuItem, 12},
        {"right from 10 tries 2", {}, {}, 10, &TUIBaseForm::SelectRightMenuItem, 2},
        {"right from 10 then 6", {1, 6, 10}, {}, 10, &TUIBaseForm::SelectRightMenuItem, 6},
        {"right from 10 ends at 10", {1, 10}, {}, 10, &TUIBaseForm::SelectRightMenuItem, 10},
        {"left from 1 wraps to 9", {}, {}, 1, &TUIBaseForm::SelectLeftMenuItem, 9},
        {"left from 7 skips 3", {}, {3}, 7, &TUIBaseForm::SelectLeftMenuItem, 11},
    };
    for (const Case& c : cases) {
        auto page = CreateSetupPage<TSamplePage>();
        for (int n = 1; n <= 12; ++n) {
            CUIMenuItem* row = page->MenuItems[size_t(n - 1)];
            // An empty list hides nothing; otherwise every row not named in it is hidden.
            if (!c.shown.empty() && std::find(c.shown.begin(), c.shown.end(), n) == c.shown.end()) row->hide();
            if (std::find(c.disabled.begin(), c.disabled.end(), n) != c.disabled.end()) row->setEnabled(false);
        }
        // The start row is reached by a click, which works only on a usable row, so it must not be
        // among the hidden or disabled ones.
        page->MenuItemClick(c.from);
        ASSERT_EQ(RowNumberSetupPage(*page), c.from) << c.name;
        ((*page).*c.move)();
        EXPECT_EQ(RowNumberSetupPage(*page), c.expected) << c.name;
        EXPECT_EQ(page->CurrentItem->GetMenuState(), emss_SELECTED) << c.name;
        // The help texts are indexed from 0 and the rows from 1.
        EXPECT_EQ(page->MessageBar1->GetCaption(), page->HelpText[size_t(c.expected - 1)]) << c.name;
        // Exactly one row may be selected, so the row that was left must have gone back to normal.
        for (CUIMenuItem* row : page->MenuItems)
            if (row != page->CurrentItem) { EXPECT_EQ(row->GetMenuState(), emss_NORMAL) << c.name; }
    }
}

TEST(SetupPageRows, AClickOnTheCurrentHiddenOrDisabledRowChangesNothing) {
    auto page = CreateSetupPage<TSamplePage>();
    page->MenuItem5Click();
    ASSERT_EQ(RowNumberSetupPage(*page), 5);
    // A row change writes the new row's help text into the message bar. A marker that survives
    // shows that the click did nothing at all, not merely that the row number stayed the same.
    page->MessageBar1->SetCaption("unchanged");
    page->MenuItem5Click();
    EXPECT_EQ(page->MessageBar1->GetCaption(), "unchanged");

    // Row 1 is made current first; otherwise the clicks on row 5 would be ignored for being on the
    // current row, and hiding or disabling it would prove nothing.
    page->MenuItem1Click();
    for (bool hide : {true, false}) {
        page->MessageBar1->SetCaption("unchanged");
        hide ? page->MenuItem5->hide() : page->MenuItem5->setEnabled(false);
        page->MenuItem5Click();
        EXPECT_EQ(RowNumberSetupPage(*page), 1);
        EXPECT_EQ(page->MessageBar1->GetCaption(), "unchanged");
        page->MenuItem5->show();
        // Both states are restored, so the second pass tests a disabled row that is visible.
        page->MenuItem5->setEnabled(true);
    }
}

TEST(SetupPageRows, ATapMakesTheRowCurrentAndItsButtonRunsTheAction) {
    auto page = CreateSetupPage<TSamplePage>();
    TRecordingCanvas rec(page->ItemWidth, page->ItemHeight);
    page->MenuItem5->PaintTo(rec);  // the hit circle is the last paint's
    const TPoint centre = page->MenuItem5->HitCentre();
    // This point is in the row but outside its hit circle, so the tap selects the row and logs no
    // action. The second tap, at the circle's centre, runs it.
    testsupport::Press(page->MenuItem5, 20, 60);
    testsupport::Release(page->MenuItem5, 20, 60);
    EXPECT_EQ(RowNumberSetupPage(*page), 5);
    EXPECT_TRUE(page->Log.empty());
    testsupport::Press(page->MenuItem5, centre.X, centre.Y);
    testsupport::Release(page->MenuItem5, centre.X, centre.Y);
    EXPECT_EQ(page->Log, std::vector<std::string>{"row5"});

    // ENTER runs the current row's action.
    page->EnterButtonClick();
    EXPECT_EQ(page->Log.size(), 2u);
    page->CurrentItem = nullptr;
    page->EnterButtonClick();
    EXPECT_EQ(page->Log.size(), 2u) << "no current row: nothing";
}

// Buttons share positions in the bottom band: EDIT, VIEW ALL and Left have one, NEW, ADD and SET
// another, Right and DELETE a third, ENTER and CANCEL a fourth. Showing one hides the others of
// its position. Calling the same method with false hides whatever is there.
TEST(SetupPageBand, ShowOperationsEmptyTheirPosition) {
    auto page = CreateSetupPage<TSamplePage>();
    auto shown = [](CAVButton* b) { return !b->isHidden() && b->isEnabled(); };
    page->ShowEditButton(false);
    EXPECT_FALSE(shown(page->LeftButton)) << "Left shares the fifth position";
    EXPECT_FALSE(shown(page->EditButton));
    page->ShowViewAllButton(true);
    EXPECT_TRUE(shown(page->ViewAllButton));
    page->ShowEditButton(true);
    EXPECT_FALSE(shown(page->ViewAllButton));
    EXPECT_TRUE(shown(page->EditButton));

    page->ShowNewButton(true);
    // ADD is marked as pressed while hidden, so that the check after SET replaces it can tell
    // whether hiding releases a button.
    page->AddButton->SetIsPressed(true);
    page->ShowAddButton(true);
    EXPECT_FALSE(shown(page->NewButton));
    EXPECT_TRUE(shown(page->AddButton));
    page->ShowSetButton(true);
    EXPECT_FALSE(shown(page->AddButton));
    EXPECT_FALSE(page->AddButton->GetIsPressed()) << "a hidden button is drawn released";

    page->ShowDeleteButton(true);
    EXPECT_FALSE(shown(page->RightButton));
    page->ShowLeftRightButtons(true);
    EXPECT_TRUE(shown(page->LeftButton) && shown(page->RightButton));
    // Bringing back the pair clears two positions at once, EDIT from Left's and DELETE from
    // Right's.
    EXPECT_FALSE(shown(page->EditButton) || shown(page->DeleteButton));
    page->ShowCancelButton(true);
    EXPECT_FALSE(shown(page->EnterButton));
    page->ShowUpDownButtons(false);
    EXPECT_FALSE(shown(page->UpButton) || shown(page->DownButton));
    EXPECT_TRUE(shown(page->CancelButton)) << "nothing else hidden";
}

TEST(SetupPageClosing, ExitCommitsARunningChangeThenCloses) {
    auto page = CreateSetupPage<TSamplePage>();
    page->MenuItem2Click();
    page->EnterButtonClick();
    ASSERT_EQ(page->EditState, 1);
    page->UpButtonPressed();
    // The press has already stepped the rate from 50 to 51. The release ends the repeat and adds
    // no step.
    page->UpButtonReleased(false);
    EXPECT_EQ(page->Rate, 51);
    page->ExitButtonClick();
    // The number after the colon is the edit state the action was called in: 0 opens the change
    // and 1 commits it. The second entry therefore shows that EXIT pressed ENTER before closing.
    EXPECT_EQ(page->Log, (std::vector<std::string>{"row2:0", "row2:1"}));
    EXPECT_EQ(page->EditState, 0);
    EXPECT_TRUE(page->IsClosed());
    EXPECT_EQ(page->Rate, 51);
}

TEST(SetupPageClosing, APageWhoseActionKeepsItsChangeOpenStillClosesAndLogsOnce) {
    testsupport::TempDir dir;
    // The log folder is global, so it is saved and later put back, and the test writes into its
    // own temporary folder.
    const auto savedFolder = GetLogFolder();
    SetLogFolder(dir.Path());
    auto page = CreateSetupPage<TSamplePage>();
    // Makes the sample page's row action leave the edit state open when it should commit, so
    // pressing ENTER alone can never end the change.
    page->BreakProtocol = true;
    page->MenuItem2Click();
    page->EnterButtonClick();
    ASSERT_EQ(page->EditState, 1);

    // A row change presses ENTER too: it is forced as well.
    page->MenuItem3Click();
    EXPECT_EQ(page->EditState, 0);
    EXPECT_EQ(RowNumberSetupPage(*page), 3);
    // The first entry opens the change. The page then presses ENTER three times, sees the state
    // still at 1 and ends the change by force, which lets the move to row 3 go ahead.
    EXPECT_EQ(page->Log, (std::vector<std::string>{"row2:0", "row2:1", "row2:1", "row2:1"})) << "three presses";

    page->MenuItem2Click();
    page->EnterButtonClick();
    // Drops the entry of the opening press, so the three counted after EXIT are its own attempts.
    page->Log.clear();
    page->ExitButtonClick();
    EXPECT_TRUE(page->IsClosed());
    EXPECT_EQ(page->EditState, 0);
    EXPECT_EQ(page->Log.size(), 3u);
    SetLogFolder(savedFolder);

    const std::string log = ReadFile(dir.Path() / "AVLog.Log");
    size_t lines = 0;
    // Counts the page's title in the log. The search resumes one character after each hit, or it
    // would find the same one for ever.
    for (size_t at = 0; (at = log.find("SAMPLE SETUP", at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 2u) << log;  // one for the row change, one for the exit
    EXPECT_NE(log.find("row 2"), std::string::npos) << log;
    EXPECT_EQ(log.find("row 3"), std::string::npos) << "row 3 was only browsed";
}

TEST(SetupPageClosing, AForcedEndClosesTheEditorAndDetachesTheList) {
    auto page = CreateSetupPage<TSamplePage>();
    page->EnterButtonClick();  // row 1: pick list attached
    page->NewButtonClick();
    // State 2 is typing a new name on top of the open pick, so the forced end has two levels to
    // undo: the editor and the list.
    ASSERT_EQ(page->EditState, 2);
    ASSERT_NE(page->EditBox, nullptr);
    // Set only now, so the ENTER and NEW above work as usual and the row change alone meets the
    // stubborn action.
    page->BreakProtocol = true;
    page->MenuItem2Click();
    EXPECT_EQ(page->EditState, 0);
    EXPECT_EQ(page->EditBox, nullptr);
    EXPECT_FALSE(page->PickList);
    // No list leaves no position in it, hence -1. A stale index would point into a list that is no
    // longer attached.
    EXPECT_EQ(page->PickListIndex, -1);
    EXPECT_EQ(RowNumberSetupPage(*page), 2);
    EXPECT_EQ(page->MenuItem1->GetMenuState(), emss_NORMAL);
}

TEST(SetupPageClosing, KeypadDOnTheTopPageClosesTheWholeChain) {
    std::vector<TSamplePage*> open;
    // Opens a child page from its opener and blocks until the child closes; the returned flags
    // then go to the opener. Each child gets the same function, so pages nest to any depth. The
    // local variables captured by reference stay alive because the outermost call blocks as well.
    std::function<void(TSamplePage&)> next = [&](TSamplePage& opener) {
        auto child = CreateSetupPage<TSamplePage>();
        child->Depth = opener.Depth + 1;
        child->OnNext = next;
        // The raw pointer is noted before ownership moves into ShowSetupPage. It stays valid while
        // the child is open and is removed once the call returns.
        open.push_back(child.get());
        opener.TakeChildFlags(ShowSetupPage(std::move(child)));
        open.pop_back();
    };
    auto top = CreateSetupPage<TSamplePage>();
    top->OnNext = next;
    open.push_back(top.get());
    int steps = 0;
    std::function<void()> drive = [&] {
        // A limit on the steps, so a page that never becomes active cannot keep the timer going
        // for ever.
        if (++steps > 10) return;
        auto* page = dynamic_cast<TSamplePage*>(QApplication::activeModalWidget());
        // The newest page may not be the active modal window yet. Acting now would press a button
        // on the wrong page, so the step is tried again 10 ms later.
        if (!page || page != open.back()) {
            QTimer::singleShot(10, drive);
            return;
        }
        if (page->Depth < 3) {
            // The next step must be queued before the click, because the click opens a child and
            // does not return until that child has closed.
            QTimer::singleShot(0, drive);
            page->NextButtonClick();
        } else {
            WORD key = 'D';
            // Only the deepest page gets the key. The pages below it close because each takes over
            // its child's flags.
            page->FormKeyUp(key, ssShift | ssAlt | ssCtrl);
        }
    };
    QTimer::singleShot(0, drive);
    const TPageFlags flags = ShowSetupPage(std::move(top));
    // The flag has travelled from the deepest page through every opener to the caller of the first
    // one.
    EXPECT_TRUE(flags.ReturnToRunScreen);
    EXPECT_FALSE(flags.ExitApplication);
    EXPECT_LE(steps, 10);
}
