// The export progress page: it starts the work a second after it is shown,
// closes within 200 ms of its end, answers keys, and shows the progress.
#include <gtest/gtest.h>

#include <QApplication>

#include "API/Geometry/LogHub.h"
#include "GUI_2/Controls/AVDialog.h"
#include "GUI_2/Exchange/ExportProgressPage.h"
#include "GUI_2/Platform/ScreenTimer.h"
#include "tests/Exchange/ExchangeJobKit.h"
#include "tests/Support/JobFileMaker.h"
#include "tests/Support/TempDir.h"

namespace fs = std::filesystem;
using namespace exchange;

namespace {


// Drives the progress page with a clock that moves only when a test advances it, so the waits are
// exact and cost no real time. Each test gets its own temporary folder with a job file of one
// header and three runlines, and exports into the "stick" folder beside it.
class ExportProgressTest : public ::testing::Test {
protected:
    ExportProgressTest() : screenClock(manual) {
        SetScreenClock(&screenClock);
        SetLogFolder(dir.Path());
        exchangekit::Records r;
        // The names and the day set here make up the file name that Written expects: F, G, A and 1
        // February 2026 give F_G_A_Run_20260201.src.
        Add(r, exchangekit::Header("F", "G", "A", exchangekit::LocalSeconds(2026, 2, 1, 9, 0, 0)));
        for (uint32_t i = 1; i <= 3; ++i) {
            auto& p = exchangekit::Add(r, std::make_unique<CParRunLineData>(i));
            // Each line runs 100 units north at a fixed easting, and the eastings are 500001,
            // 500002 and 500003, so the three lines are distinct and none has zero length.
            p.LEasting = p.REasting = 500000 + i, p.LNorthing = 6000000, p.RNorthing = 6000100;
        }
        fs::create_directories(dir / "Jobs");
        job = exchangekit::MakeJobFile(dir / "Jobs", r);
    }
    // The clock and the log folder are set globally. This body runs before the members are
    // destroyed, so the global pointer is cleared while the clock it points to still exists.
    ~ExportProgressTest() override {
        SetScreenClock(nullptr);
        SetLogFolder(fs::path());
    }
    template <class R>
    static R& Add(exchangekit::Records& r, std::unique_ptr<R> p) {
        return exchangekit::Add(r, std::move(p));
    }
    // The pending events are processed before the page is handed out, so the start message has
    // been dealt with and the tests can count their milliseconds from here.
    std::unique_ptr<TDoExportDataForm> Page(uint8_t type = eedt_RUNLINE) {
        auto page = std::make_unique<TDoExportDataForm>(type, job, dir / "stick", SExportOptions{});
        page->show();
        QApplication::processEvents();  // WM_EXPORT_START
        return page;
    }
    fs::path Written() const { return dir / "stick" / "AV_Exports" / "F_G_A_Run_20260201.src"; }

    // Members are built in the order of declaration, so the fixed zone is in place before the
    // constructor body turns 9:00 local time into the header's time. The day in the file name then
    // does not depend on the machine.
    exchangekit::LocalZone zone{"UTC0"};
    // Has to stay above screenClock, which is constructed from it.
    platform::ManualClock manual;
    TScreenClock screenClock;
    testsupport::TempDir dir;
    fs::path job;
};

TEST_F(ExportProgressTest, WorksAfterASecondAndClosesWithin200Ms) {
    auto page = Page();
    // One millisecond short of the second: nothing may have started yet. The next advance, by 1,
    // reaches exactly 1000 and the work is done within that call.
    screenClock.Advance(std::chrono::milliseconds(999));
    EXPECT_FALSE(page->WorkDone());
    EXPECT_FALSE(fs::exists(Written()));
    EXPECT_TRUE(page->isVisible());

    screenClock.Advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(page->WorkDone());
    EXPECT_TRUE(page->Result().Ok) << page->Result().Detail;
    EXPECT_TRUE(fs::exists(Written()));
    screenClock.Advance(std::chrono::milliseconds(200));
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(page->result(), QDialog::Accepted);
}

TEST_F(ExportProgressTest, AnAnswerBeforeTheWorkExportsNothing) {
    for (WORD key : {WORD(VK_RETURN), WORD(VK_ESCAPE)}) {
        auto page = Page();
        screenClock.Advance(std::chrono::milliseconds(500));
        WORD k = key;
        page->FormKeyUp(k, 0);
        // The handler sets the key to 0 to mark it as used.
        EXPECT_EQ(k, 0);
        EXPECT_FALSE(page->isVisible());
        EXPECT_EQ(page->result(), mrYes);
        // Goes far past the second at which the work would have started, to show that closing the
        // page also cancelled the pending start.
        screenClock.Advance(std::chrono::milliseconds(5000));
        EXPECT_FALSE(page->WorkDone());
        EXPECT_FALSE(fs::exists(Written()));
    }
}

TEST_F(ExportProgressTest, KeysAnswerAsTheTableSays) {
    struct Case {
        const char* what;
        std::vector<std::pair<WORD, TShiftState>> keys;
        int result;  // 0: still open
        bool exitApplication;
    };
    const Case cases[] = {
        {"keypad D", {{'D', kKeypad}}, mrYes, false},
        {"keypad E", {{'E', kKeypad}}, mrYes, false},
        {"keypad I", {{'I', kKeypad}}, mrYes, false},
        {"keypad L", {{'L', kKeypad}}, mrYes, false},
        {"keypad F10", {{VK_F10, kKeypad}}, mrYes, false},
        {"keypad F11", {{VK_F11, kKeypad}}, mrYes, false},
        {"keypad U", {{'U', kKeypad}}, mrNo, false},
        {"keypad F5", {{VK_F5, kKeypad}}, mrNo, false},
        {"plain F5", {{VK_F5, 0}}, mrYes, false},
        {"P", {{'P', 0}}, mrNo, false},
        {"shifted S", {{'S', ssShift}}, mrYes, false},
        {"keypad S", {{'S', kKeypad}}, 0, false},
        {"keypad P", {{'P', kKeypad}}, 0, false},
        {"F8 swallowed", {{VK_F8, 0}}, 0, false},
        {"scroll lock swallowed", {{VK_SCROLL, 0}}, 0, false},
        {"keypad W once", {{'W', kKeypad}}, 0, false},
        {"keypad W twice", {{'W', kKeypad}, {'W', kKeypad}}, mrNo, true},
        {"keypad W, other, W", {{'W', kKeypad}, {'C', kKeypad}, {'W', kKeypad}}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The count is global and outlives a page, so a single W from one case would otherwise
        // make the first W of the next case count as the second.
        ExitKeyPressCount = 0;
        auto page = Page();
        for (auto [key, shift] : c.keys) {
            WORD k = key;
            // A key can close the page, and the keys after it are then not sent. For two W presses
            // the first must leave the page open, or the second would never arrive; another key
            // between them starts the count again.
            if (page->isVisible()) page->FormKeyUp(k, shift);
        }
        EXPECT_EQ(page->isVisible(), c.result == 0);
        // An open page has no answer yet, so the result is compared only where the page should
        // have closed.
        if (c.result != 0) { EXPECT_EQ(page->result(), c.result); }
        EXPECT_EQ(page->ExitApplication, c.exitApplication);
    }
    ExitKeyPressCount = 0;
}

TEST_F(ExportProgressTest, TitleAndTextByDataType) {
    struct Case {
        uint8_t type;
        const char* title;
        const char* text;
    };
    const Case cases[] = {
        {eedt_JOB, "EXPORTING JOB", "PLEASE WAIT WHILE THE CURRENT \n JOB IS EXPORTED.\n\nTHIS MAY TAKE A FEW SECONDS"},
        {eedt_RUNLINE, "EXPORTING RUNLINES",
         "PLEASE WAIT WHILE THE CURRENT \n JOBS RUNLINES ARE EXPORTED.\n\nTHIS MAY TAKE A FEW SECONDS"},
        {eedt_BOUNDARY, "EXPORTING BOUNDARY",
         "PLEASE WAIT WHILE THE CURRENT \n JOBS BOUNDARY IS EXPORTED.\n\nTHIS MAY TAKE A FEW SECONDS"},
        {eedt_OBSTACLE, "EXPORTING OBSTACLES",
         "PLEASE WAIT WHILE THE CURRENT \n JOBS OBSTACLES ARE EXPORTED.\n\nTHIS MAY TAKE A FEW SECONDS"},
        {4, "", ""},
    };
    for (const Case& c : cases) {
        // The page is never shown here: the texts are already set by the constructor, and no
        // export starts. Type 4 is outside the four data types and leaves both texts empty.
        TDoExportDataForm page(c.type, job, dir / "stick", {});
        EXPECT_EQ(page.TitlePanel->GetCaption(), c.title);
        EXPECT_EQ(page.Label2->text().toStdString(), c.text);
        EXPECT_TRUE(page.PositiveButton->isHidden());
        EXPECT_FALSE(page.NegativeButton->isEnabled());
    }
}

TEST_F(ExportProgressTest, ProgressIsClampedAndShownAsAPercentage) {
    TDoExportDataForm page(eedt_BOUNDARY, job, dir / "stick", {});
    struct Case {
        uint32_t done, total;
        int value, maximum;
        const char* percent;
    };
    // The boundary files' two passes count past the total.
    const Case cases[] = {{1, 3, 1, 3, "33.33%"}, {7, 4, 4, 4, "100.00%"}, {5, 0, 0, 100, "0.00%"}};
    // 1 of 3 gives 33.33%. 7 of 4 is held at 4 and shows 100.00%. With a total of 0 the bar gets
    // the range 0 to 100 and stays at 0, so nothing is divided by zero.
    for (const Case& c : cases) {
        page.UpdateProgress(c.done, c.total);
        EXPECT_EQ(page.ProgressBar1->value(), c.value);
        EXPECT_EQ(page.ProgressBar1->maximum(), c.maximum);
        EXPECT_EQ(page.PercentPanel->GetCaption(), c.percent);
    }
}

TEST_F(ExportProgressTest, SizesFollowTheScreen) {
    for (auto [w, h] : {std::pair{800, 600}, std::pair{1024, 768}}) {
        // Set before the page is built, so the constructor already sees the new size;
        // ClearScreenSize at the end of the round keeps it from reaching other tests.
        SetScreenSize(w, h);
        TDoExportDataForm page(eedt_JOB, job, dir / "stick", {});
        page.show();
        EXPECT_EQ(page.geometry(), QRect(0, 0, w, h));
        EXPECT_EQ(page.Band1->height(), PercentOf(h, 9.55));
        EXPECT_EQ(page.ProgressBar1->height(), PercentOf(h, 8));
        EXPECT_EQ(page.PercentPanel->height(), PercentOf(h, 8));
        // QRect's bottom is the last row inside the rectangle, so adding 1 gives the first row
        // below it: the bar must touch Band6 with no gap.
        EXPECT_EQ(page.ProgressBar1->geometry().bottom() + 1, page.Band6->geometry().top());
        // The panel's lower edge is converted to page coordinates first, because its own position
        // is relative to its parent and could not be compared with the bar's.
        EXPECT_LE(page.PercentPanel->mapTo(&page, QPoint(0, page.PercentPanel->height())).y(),
                  page.ProgressBar1->geometry().top());
        page.hide();
        ClearScreenSize();
    }
}

}  // namespace
