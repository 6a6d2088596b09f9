// The tag names page in its two modes: renaming (saved at once, an unchanged
// name writes nothing, EXIT commits a running edit), the pick mode's
// automatic close and what stops it, the program-wide preselection, a
// missing tag record, and the run screen's MARK through the page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "API/Config_Stuff/ConfigParams.h"
#include "GUI_2/Controls/PageFrame.h"
#include "GUI_2/Main/ProgramPages.h"
#include "GUI_2/MainForm/MainForm.h"
#include "GUI_2/Setup/TagNameForm.h"
#include "tests/GUI_Setup/SystemPagesFixture.h"
#include "tests/Support/Gui/MainFormFixture.h"

using setuptest::PagesFixture;

namespace {


// LastTagTypeIndex is a program-wide, zero-based index that outlives the page. The guard sets the
// start value and puts 0 back at the end of the scope, so one test's choice does not become the
// next test's preselection. It has to exist before the page is created, because the page picks its
// first row from it.
struct LastIndexGuard {
    explicit LastIndexGuard(int start) { LastTagTypeIndex = start; }
    ~LastIndexGuard() { LastTagTypeIndex = 0; }
};

// Gives the current row counted from 1, or 0 when CurrentItem is none of the twelve rows.
int Row(const TUIBaseForm& page) {
    for (int i = 0; i < 12; ++i)
        if (page.MenuItems[size_t(i)] == page.CurrentItem) return i + 1;
    return 0;
}

// Reads the database and not the list in memory, so a test can tell a saved name from one that
// changed only in the configuration.
std::string StoredName(PagesFixture& f, int id) {
    return f.Query("SELECT Name FROM TagNames WHERE Id = " + std::to_string(id));
}

// Starts a name edit on the current row and replaces the typed text.
void TypeTagNames(TTagNameForm& page, const std::string& text) {
    // The first Enter opens the edit box; the new text stays uncommitted until the caller presses
    // Enter again or EXIT. A failed ASSERT here leaves only this helper, and the calling test runs
    // on.
    page.EnterButtonClick();
    ASSERT_EQ(page.EditState, 2);
    ASSERT_NE(page.EditBox, nullptr);
    page.EditBox->setText(QString::fromStdString(text));
}

}  // namespace

TEST(TagNamesPage, EditModeRenamesAndSavesAtOnce) {
    PagesFixture f;
    // Index 7 would preselect row 8 in pick mode, so landing on row 1 shows that edit mode ignores
    // it.
    LastIndexGuard last(7);
    auto page = CreateSetupPage<TTagNameForm>(false, nullptr, f.Env());
    EXPECT_EQ(page->TitlePanel->GetCaption(), "CONFIGURE TAG TYPES");
    EXPECT_TRUE(page->UIMenu1->isHidden());
    EXPECT_EQ(Row(*page), 1) << "edit mode always starts on row 1";
    EXPECT_EQ(page->MenuItem12->GetCaption(), "TAG TYPE 12");
    EXPECT_EQ(page->MenuItem12->GetValue(), "TAG 12");
    EXPECT_EQ(page->MessageBar1->GetCaption(), "CONFIGURE TAG TYPE 1");
    EXPECT_FALSE(page->CloseTimer->GetEnabled());
    // Well past the 2000 ms after which pick mode closes by itself.
    f.Advance(5000);
    EXPECT_FALSE(page->IsClosed());

    page->MenuItem3Click();
    TypeTagNames(*page, "ROCK");
    EXPECT_EQ(page->MenuItem3->GetMenuState(), emss_EDIT);
    EXPECT_EQ(page->NameBeforeEdit, "TAG 3");
    page->EnterButtonClick();
    EXPECT_EQ(page->EditState, 0);
    EXPECT_EQ(page->MenuItem3->GetMenuState(), emss_SELECTED);
    EXPECT_EQ(page->MenuItem3->GetValue(), "ROCK");
    EXPECT_EQ(f.config->GetTagNameById(3)->Name, "ROCK");
    EXPECT_EQ(StoredName(f, 3), "ROCK");
    EXPECT_TRUE(page->NamesChanged);

    // An unchanged name writes nothing: the row changed behind the page stays.
    ASSERT_TRUE(f.config->Db->Execute(DBSql{"UPDATE TagNames SET Name = 'ELSEWHERE' WHERE Id = 3", {}}));
    // The UPDATE went straight to the database, so the page still holds ROCK and typing ROCK is no
    // change. Had the commit written anyway, ELSEWHERE would be gone.
    TypeTagNames(*page, "ROCK");
    page->EnterButtonClick();
    EXPECT_EQ(StoredName(f, 3), "ELSEWHERE");

    // EXIT during an edit commits it, and the row becomes the preselection.
    page->MenuItem6Click();
    TypeTagNames(*page, "WET PATCH");
    page->ExitButtonClick();
    EXPECT_TRUE(page->IsClosed());
    EXPECT_EQ(StoredName(f, 6), "WET PATCH");
    // Row 6 counted from 0.
    EXPECT_EQ(LastTagTypeIndex, 5);
}

TEST(TagNamesPage, PickModeClosesByItselfOnTheTypeChosenLast) {
    // `last` is the zero-based index left by an earlier page, `row` the row expected from it,
    // counted from 1: 4 gives row 5, while 12 and -1 are out of range and give row 1.
    struct Case {
        int last;
        int row;
    };
    // The first time (0) row 1; a value outside 0..11 also row 1.
    for (const Case c : {Case{0, 1}, Case{4, 5}, Case{11, 12}, Case{12, 1}, Case{-1, 1}}) {
        SCOPED_TRACE(c.last);
        PagesFixture f;
        LastIndexGuard last(c.last);
        auto page = CreateSetupPage<TTagNameForm>(true, nullptr, f.Env());
        EXPECT_EQ(page->TitlePanel->GetCaption(), "SELECT TAG TYPE");
        EXPECT_EQ(Row(*page), c.row);
        // One millisecond short of the limit and then exactly on it, which pins the automatic
        // close to 2000 ms.
        f.Advance(1999);
        EXPECT_FALSE(page->IsClosed());
        f.Advance(1);
        EXPECT_TRUE(page->IsClosed());
        // Closing writes the row back as an index, so an out-of-range start such as 12 is replaced
        // by 0.
        EXPECT_EQ(LastTagTypeIndex, c.row - 1);
        EXPECT_EQ(page->ChosenTagName(), "TAG " + std::to_string(c.row));
    }
}

TEST(TagNamesPage, PickModeStaysOpenOnceTheOperatorActs) {
    {
        SCOPED_TRACE("moving to another row");
        PagesFixture f;
        LastIndexGuard last(2);
        auto page = CreateSetupPage<TTagNameForm>(true, nullptr, f.Env());
        // Half of the waiting time is used up before the move from row 3 to row 4; the later 10000
        // ms would have closed the page had the countdown only been restarted.
        f.Advance(1000);
        page->DownButtonClick();
        EXPECT_EQ(Row(*page), 4);
        f.Advance(10000);
        EXPECT_FALSE(page->IsClosed());
        page->ExitButtonClick();
        EXPECT_EQ(LastTagTypeIndex, 3) << "the new row is the next preselection";
        auto next = CreateSetupPage<TTagNameForm>(true, nullptr, f.Env());
        EXPECT_EQ(Row(*next), 4);
    }
    {
        SCOPED_TRACE("starting a name edit");
        PagesFixture f;
        LastIndexGuard last(0);
        auto page = CreateSetupPage<TTagNameForm>(true, nullptr, f.Env());
        // The edit starts with 100 ms left. The next 200 ms carry the clock to 2100 ms, past the
        // moment of closing, so the page survives only if the edit holds the close off in time.
        f.Advance(1900);
        TypeTagNames(*page, "STUMP");
        f.Advance(200);
        EXPECT_FALSE(page->CloseTimer->GetEnabled()) << "stopped within 200 ms";
        EXPECT_FALSE(page->StopCloseTimer->GetEnabled());
        f.Advance(5000);
        EXPECT_FALSE(page->IsClosed());
        page->ExitButtonClick();
        EXPECT_EQ(StoredName(f, 1), "STUMP");
        EXPECT_EQ(page->ChosenTagName(), "STUMP");
    }
}

TEST(TagNamesPage, AMissingTagRecordShowsAnEmptyDisabledRow) {
    PagesFixture f;
    LastIndexGuard last(0);
    auto& tags = f.config->TagNameList;
    // Delete moves the later records down one place, so i steps back to look at the one that slid
    // in: after deleting at index 1, i becomes 0 and ++i returns it to 1.
    for (int i = 0; i < tags.Count(); ++i)
        if (tags.Objects(i)->Id == 2) tags.Delete(i--);
    ASSERT_EQ(f.config->GetTagNameById(2), nullptr);
    auto page = CreateSetupPage<TTagNameForm>(false, nullptr, f.Env());
    EXPECT_EQ(page->MenuItem2->GetValue(), "");
    EXPECT_FALSE(page->MenuItem2->isEnabled());
    page->DownButtonClick();
    EXPECT_EQ(Row(*page), 3) << "the row is skipped";
    // Pressing the disabled row's own button must not open an edit either, since there is no
    // record to take the name.
    page->MenuItemButtonClick(2);
    EXPECT_EQ(page->EditState, 0);
}

// ---- the run screen's MARK ---------------------------------------------------------------

namespace {


// Runs `act` on the modal page once it is up.
void WhenThePageIsUp(std::function<void(TTagNameForm&)> act) {
    // MarkPoint does not return until the page has closed, so the action is queued beforehand and
    // runs from the event loop once the page is showing. The lambda holds its own copy of `act`
    // because this helper has returned by then. If the active modal widget is not a tag names
    // page, the action is skipped.
    QTimer::singleShot(0, [act] {
        if (auto* page = dynamic_cast<TTagNameForm*>(QApplication::activeModalWidget())) act(*page);
    });
}

}  // namespace

TEST(TagNamesPage, MarkOnTheRunScreenTakesTheChosenName) {
    testsupport::MainFormFixture f;
    TMainForm& form = f.Start();
    LastIndexGuard last(3);
    // Index 3 preselects row 4, the tag with Id 4, so the untouched page yields ROCK. That choice
    // carries over to the second mark, where two rows down is row 6, GATE, stored as index 5.
    f.Config->GetTagNameById(4)->Name = "ROCK";
    f.Config->GetTagNameById(6)->Name = "GATE";
    TProgramPages pages(setuptest::EnvOf(f, nullptr));
    form.MenuPages = &pages;

    // Left alone: the type chosen last, after 2 s.
    WhenThePageIsUp([&](TTagNameForm&) { f.ScreenClock.Advance(std::chrono::milliseconds(2000)); });
    form.MarkPoint();
    ASSERT_NE(f.Job.MPointRecords.Find(1, 0), nullptr);
    EXPECT_EQ(f.Job.MPointRecords.Find(1, 0)->TagName, "ROCK");

    // Two rows down and EXIT.
    WhenThePageIsUp([](TTagNameForm& page) {
        page.DownButtonClick();
        page.DownButtonClick();
        page.ExitButtonClick();
    });
    form.MarkPoint();
    ASSERT_NE(f.Job.MPointRecords.Find(2, 0), nullptr);
    EXPECT_EQ(f.Job.MPointRecords.Find(2, 0)->TagName, "GATE");
    EXPECT_EQ(LastTagTypeIndex, 5);

    // Keypad W twice: the exit request, and no mark.
    WhenThePageIsUp([](TTagNameForm& page) {
        for (int i = 0; i < 2; ++i) {
            WORD key = 'W';
            page.FormKeyUp(key, kKeypad);
        }
    });
    form.MarkPoint();
    // The third MarkPoint adds nothing: the job's records and the working list both stay at the
    // two marks made above.
    EXPECT_EQ(f.Job.MPointRecords.GetCount(), 2);
    std::lock_guard<std::recursive_mutex> g(f.Work.GetLock());
    EXPECT_EQ(f.Work.MarkedPoints.GetCount(), 2);
    // The W presses counted up a program-wide counter, which is cleared so that later tests start
    // from zero.
    ExitKeyPressCount = 0;
}
