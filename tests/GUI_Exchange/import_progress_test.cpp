// The import progress page over a real configuration and master store: it
// starts a second after it shows, imports, tells what failed or was left
// out, and closes; an answer before the start imports nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <fstream>

#include "API/Config_Stuff/ConfigParams.h"
#include "GUI_2/Exchange/ImportProgress.h"
#include "tests/Support/TempDir.h"

namespace fs = std::filesystem;

namespace {


// The files to import lie in their own folder, apart from the configuration's root. Each test
// creates its pages as local variables, so they are gone before the destructor takes the clock
// away.
struct ImportProgressTest : testing::Test {
    testsupport::TempDir root, source;
    platform::ManualClock manual;
    TScreenClock clock{manual};
    std::unique_ptr<CConfigParams> config;
    std::vector<std::pair<std::string, std::string>> reports;

    ImportProgressTest() {
        SetScreenClock(&clock);
        config = std::make_unique<CConfigParams>(root.Path());
    }
    ~ImportProgressTest() override { SetScreenClock(nullptr); }

    fs::path Write(const std::string& name, const std::string& text) {
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before its path is returned. Binary mode keeps \r\n and a missing last break as
        // the test wrote them.
        std::ofstream(source / name, std::ios::binary) << text;
        return source / name;
    }
    std::unique_ptr<TDoImportDataForm> Page(uint8_t type, const fs::path& file) {
        // The 4 is the field id, under which the tests later look for what was registered.
        auto page = std::make_unique<TDoImportDataForm>(type, 4, file.string(), config.get());
        // Collects title and message instead of opening an error page, which would block the test
        // until someone answered it.
        page->ShowReport = [this](const std::string& t, const std::string& m) { reports.emplace_back(t, m); };
        return page;
    }
    // Shown, its start message delivered, then `ms` on the screen clock.
    void Run(TDoImportDataForm& page, int ms) {
        page.show();
        // Delivers the start message posted by the show. The one-second wait begins only then, so
        // moving the clock earlier would start nothing.
        QApplication::processEvents();
        clock.Advance(std::chrono::milliseconds(ms));
    }
};

}  // namespace

TEST_F(ImportProgressTest, TitleAndTextByDataType) {
    struct Case {
        uint8_t type;
        const char* title;
        const char* first;
    };
    const Case cases[] = {
        {1, "IMPORTING RUNLINES", "PLEASE WAIT WHILE THE SELECTED \n RUNLINES ARE IMPORTED.\n\n"},
        {2, "IMPORTING BOUNDARY", "PLEASE WAIT WHILE THE SELECTED \n BOUNDARY IS IMPORTED.\n\n"},
        {3, "IMPORTING OBSTACLES", "PLEASE WAIT WHILE THE SELECTED \n OBSTACLES ARE IMPORTED.\n\n"},
        {4, "IMPORTING RATE MAP", "PLEASE WAIT WHILE THE SELECTED \n RATE MAP IS IMPORTED.\n\n"},
    };
    for (const Case& c : cases) {
        // No file "x" exists: title and text depend on the data type alone and are ready before
        // the page shows.
        auto page = Page(c.type, "x");
        EXPECT_EQ(page->TitlePanel->GetCaption(), c.title);
        EXPECT_EQ(page->Label2->text().toStdString(), std::string(c.first) + "THIS MAY TAKE A FEW SECONDS");
    }
}

TEST_F(ImportProgressTest, ImportsASecondAfterShowingAndCloses) {
    auto page = Page(2, Write("edge.skm", "Line,0\nLinePoint,1,2\nLinePoint,3,4\nLinePoint,5,6\n"));
    Run(*page, 999);
    // One millisecond short of the second, so nothing may be registered yet.
    EXPECT_FALSE(page->DoneFlag);
    EXPECT_EQ(config->MasterBoundaryList.Count(), 0);
    clock.Advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(page->DoneFlag);
    ASSERT_TRUE(page->Result.Ok) << page->Result.Reason;
    // Counts the three LinePoint lines and not the Line record above them.
    EXPECT_EQ(page->Done, 3u);
    EXPECT_NE(config->GetMasterBoundary(4, "edge.skm"), nullptr);
    EXPECT_TRUE(reports.empty());
    // The import is done but the page still stands until its next check, which then closes it with
    // kProgressYes.
    clock.Advance(std::chrono::milliseconds(200));
    EXPECT_FALSE(page->isVisible()) << "the close check runs every 200 ms";
    EXPECT_EQ(page->result(), kProgressYes);
}

TEST_F(ImportProgressTest, FailuresAndSkipsAreTold) {
    struct Case {
        uint8_t type;
        const char* file;
        const char* text;
        const char* title;
        const char* report;
        bool registered;
    };
    const Case cases[] = {
        {1, "bad.src", "SPRAYMAP,UTM55\nPRUNLINE,1,2,3\n", "ERROR MESSAGE", "IMPORT FAILED\nLINE 2: MISSING FIELD 5",
         false},
        {4, "peer.vrt", "VRTPoly,9,1\nVRTPoint,0,0\nVRTPoly,1,5\nVRTPoint,0,0\nVRTPoint,1,1\n", "IMPORT DATA",
         "1 POLYGON SKIPPED, THE FIRST AT LINE 1", true},
        // A copy cut short: nothing imported, and the driver is told why.
        {2, "cut.skm", "Line,0\r\nLinePoint,330700,5752300\r\nLinePoint,33071", "ERROR MESSAGE",
         "IMPORT FAILED\nLINE 3: LAST LINE INCOMPLETE - FILE NOT IMPORTED", false},
        {3, "empty.skm", "\r\n", "ERROR MESSAGE", "IMPORT FAILED\nNO OBSTACLES IN THIS FILE", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The list belongs to the fixture, so reports of the case before would spoil the count.
        reports.clear();
        auto page = Page(c.type, Write(c.file, c.text));
        Run(*page, 1000);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].first, c.title);
        EXPECT_EQ(reports[0].second, c.report);
        EXPECT_EQ(page->Result.Ok, c.registered);
    }
    // Checked after all the cases: the three failures left nothing in their lists, and only the
    // rate map was registered.
    EXPECT_EQ(config->MasterRunLineList.Count(), 0);
    EXPECT_NE(config->GetMasterRateMap(4, "peer.vrt"), nullptr);
    EXPECT_EQ(config->MasterBoundaryList.Count(), 0);
    EXPECT_EQ(config->MasterObstacleList.Count(), 0);
}

TEST_F(ImportProgressTest, AnAnswerBeforeTheStartImportsNothing) {
    auto page = Page(1, Write("runs.src", "PRUNLINE,1,2,3,4\n"));
    // Half of the wait has passed, so the answer comes before the import starts.
    Run(*page, 500);
    // FormKeyUp takes the key by reference, so it needs a variable and not a constant.
    WORD key = VK_RETURN;
    page->FormKeyUp(key, 0);
    EXPECT_FALSE(page->isVisible());
    // Well past the moment of the start; the closed page must not import any more.
    clock.Advance(std::chrono::milliseconds(2000));
    EXPECT_EQ(config->MasterRunLineList.Count(), 0);

    // The count of W presses is shared between pages, so it starts from zero here and is put back
    // to zero at the end.
    ExitKeyPressCount = 0;
    auto exitPage = Page(1, source / "runs.src");
    Run(*exitPage, 100);
    // Two W in a row from the keypad leave the program, and the page counts this as a refusal
    // (kProgressNo).
    for (int i = 0; i < 2; ++i) {
        WORD w = 'W';
        exitPage->FormKeyUp(w, kKeypad);
    }
    EXPECT_TRUE(exitPage->ExitApplication);
    EXPECT_EQ(exitPage->result(), kProgressNo);
    ExitKeyPressCount = 0;
}
