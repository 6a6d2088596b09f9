// Closing the run screen: the orderly shut-down of the kernel, the hand-over
// and the job store, what is saved at the end, and the map-update drain that
// writes the kernel's messages into the work state.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "API/Config_Stuff/UserNotifier.h"
#include "API/Geometry/Alarms.h"
#include "API/Geometry/LogHub.h"
#include "API/Geometry/Polygon.h"
#include "API/JobPersist/JobClosing.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"
#include "GUI_2/Controls/DayNightColours.h"
#include "GUI_2/MappingTransformationEngine.h"
#include "tests/Support/Gui/MainFormFixture.h"
#include "tests/Support/SqlQuery.h"
#include "tests/Support/TempDir.h"
#include "tests/Support/ToldOperator.h"

namespace {

using testsupport::MainFormFixture;
using testsupport::MainFormOptions;

int CoverageLineCount(CWorkCollection& work) {
    std::lock_guard<std::recursive_mutex> hold(work.GetLock());
    return work.CoverageLines.GetCount();
}

// One value of the configuration database, read on a connection of its own.
double QueryConfigReal(const std::filesystem::path& db, const std::string& sql) {
    sqlite3* c = nullptr;
    double v = -1.0;
    if (sqlite3_open_v2(db.c_str(), &c, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(c, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            v = sqlite3_column_double(s, 0);
        sqlite3_finalize(s);
    }
    sqlite3_close(c);
    return v;
}

// A job file with room for only a few more pages, as on a data drive that
// is nearly full: SQLite answers "database or disk is full" once they are
// used. The connection that makes a new file (no pages yet) is not limited.
void LeaveFewPages(sqlite3* db) {
    sqlite3_stmt* q = nullptr;
    int pages = 0;
    if (sqlite3_prepare_v2(db, "PRAGMA page_count;", -1, &q, nullptr) == SQLITE_OK && sqlite3_step(q) == SQLITE_ROW)
        pages = sqlite3_column_int(q, 0);
    sqlite3_finalize(q);
    if (pages == 0) return;
    const std::string limit = "PRAGMA max_page_count = " + std::to_string(pages + 4) + ";";
    sqlite3_exec(db, limit.c_str(), nullptr, nullptr, nullptr);
}

// The job file fills while the boom sprays on the replayed drive: the run
// screen's message bar shows the alarm while records are being lost, the
// close tells the driver how many records the file lacks, and the job's
// area (the file's header, the job list, the job) is the area of the rows
// the file holds.
TEST(MainFormClose, AJobFileThatFillsIsAnAlarmAndTheCloseSaysHowManyRecordsItLacks) {
    testsupport::ToldOperator told;
    MainFormOptions o;
    o.Args = MainFormFixture::ReplayArgs();
    o.OnJobConnectionOpened = LeaveFewPages;
    o.Notifier = &told;
    MainFormFixture f(o);
    TMainForm& form = f.Start();
    ASSERT_NE(form.App, nullptr);
    form.App->SetApplicationOn(true, true);

    ASSERT_TRUE(f.WaitFor([&] { return f.Alarms.IsActive(eai_JOB_FILE_WRITE_FAILED); }, std::chrono::seconds(120)));
    bool shown = false;
    for (int turn = 0; turn < kAlarmCount && !shown; ++turn) {
        form.ShowNextAlarm();
        shown = form.MessageBar1->GetCaption().find("JOB FILE WRITE FAILED") != std::string::npos;
    }
    EXPECT_TRUE(shown) << "the message bar cycles the active alarms";
    EXPECT_TRUE(told.Texts(eUserMessageKind::JobRecordsLost).empty()) << "the count comes at the close";

    f.Close();
    const std::vector<std::string> texts = told.Texts(eUserMessageKind::JobRecordsLost);
    ASSERT_EQ(texts.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(texts[0], m, std::regex("THE JOB FILE LACKS ([0-9]+) RECORDS"))) << texts[0];
    EXPECT_GT(std::stoi(m[1]), 0);

    double rowsHa = -1.0;
    ASSERT_TRUE(ReadCoveredAreaOfRows(f.JobFile(), f.Job, rowsHa));
    const double header = std::stod(testsupport::QueryText(f.JobFile(), "SELECT AreaCovered FROM JobData"));
    EXPECT_NEAR(header, rowsHa, 1e-8);
    EXPECT_NEAR(f.Job.GetCoveredArea(), rowsHa, 1e-8);
    EXPECT_NEAR(QueryConfigReal(f.Config->DatabasePath(), "SELECT AreaCovered FROM JobsHistories WHERE Name = 'TEST JOB'"),
                rowsHa, 1e-6);
}

// Another program holds the configuration while the job runs: the run
// screen's save of the job list's areas is refused, and the message bar
// shows alarm 103 until a save of them goes through again.
TEST(MainFormClose, AConfigurationThatRefusesTheJobListIsAnAlarmUntilItTakesItAgain) {
    MainFormOptions o;
    o.Args = MainFormFixture::ReplayArgs();
    MainFormFixture f(o);
    TMainForm& form = f.Start();
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(f.Config->DatabasePath().c_str(), &reader), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM JobsHistories;", nullptr, nullptr, nullptr), SQLITE_OK);
    form.PanelUpdateCount = 150;  // the periodic save
    form.UpdateStatusPanels();
    EXPECT_TRUE(f.Config->JobListRefused.load());
    ASSERT_TRUE(f.WaitFor([&] { return f.Alarms.IsActive(eai_CONFIG_WRITE_FAILED); }, std::chrono::seconds(60)));
    bool shown = false;
    for (int turn = 0; turn < kAlarmCount && !shown; ++turn) {
        form.ShowNextAlarm();
        shown = form.MessageBar1->GetCaption().find("CONFIG DATABASE WRITE FAILED") != std::string::npos;
    }
    EXPECT_TRUE(shown);

    sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    form.PanelUpdateCount = 300;
    form.UpdateStatusPanels();
    EXPECT_FALSE(f.Config->JobListRefused.load());
    EXPECT_TRUE(f.WaitFor([&] { return !f.Alarms.IsActive(eai_CONFIG_WRITE_FAILED); }, std::chrono::seconds(60)));
    f.Close();
}

TEST(MainFormClose, ReplayedCoverageReachesTheWorkStateAndEverythingIsSavedAtTheClose) {
    MainFormOptions o;
    o.Args = MainFormFixture::ReplayArgs();
    MainFormFixture f(o);
    TMainForm& form = f.Start();
    ASSERT_NE(form.App, nullptr);
    ASSERT_NE(form.App->GetKernel(), nullptr);
    form.App->SetApplicationOn(true, true);

    // The kernel's coverage messages come through the hand-over and the drain.
    ASSERT_TRUE(f.WaitFor([&] { return CoverageLineCount(f.Work) >= 20; }));
    form.MapTransform->SetViewWidth(345.0);
    const double shown = form.MapTransform->GetViewWidth();

    f.Close();
    EXPECT_EQ(GetRunScreenHandOver(), nullptr);
    EXPECT_TRUE(f.HandOver.IsClosed());
    EXPECT_FALSE(f.JobStore.IsOpen());
    // Every coverage record the kernel stored is in the work state too: the
    // last drain ran after the kernel stopped.
    const int64_t rows = f.CountJobRows("CoverageData");
    EXPECT_GE(rows, 20);
    EXPECT_EQ(CoverageLineCount(f.Work), rows);

    // The history record and the view width shown at the close are saved.
    const auto db = f.Config->DatabasePath();
    EXPECT_NEAR(QueryConfigReal(db, "SELECT ViewPortWidth FROM ConfigGlobals"), shown, 1e-6);
    EXPECT_GT(QueryConfigReal(db, "SELECT AreaCovered FROM JobsHistories WHERE Name = 'TEST JOB'"), 0.0);
    // The job preview is written beside the job file.
    std::filesystem::path preview = f.JobFile();
    preview.replace_extension(".BMP");
    EXPECT_TRUE(std::filesystem::exists(preview));
}

// A data folder that was moved or restored: the record still names the old
// folder, the job was opened from the data root's, and the preview goes
// beside the file that was opened.
TEST(MainFormClose, ThePreviewGoesBesideTheJobFileOpenedNotTheRecordsOldFolder) {
    MainFormOptions o;
    o.RealApp = false;
    MainFormFixture f(o);
    testsupport::TempDir old;
    std::filesystem::create_directories(old.Path() / "Jobs");
    f.Config->CurrentJobsHistory->FilePathName = (old.Path() / "Jobs" / f.JobFile().filename()).string();
    f.Start();
    f.Close();
    std::filesystem::path preview = f.JobFile();
    preview.replace_extension(".BMP");
    EXPECT_TRUE(std::filesystem::exists(preview));
    EXPECT_TRUE(std::filesystem::is_empty(old.Path() / "Jobs"));
}

// The picture the close (OFF, or a signal, which closes the same way) draws
// shows the job's coverage and boundary whether the program is in day or
// night colours: its own colours on white.
TEST(MainFormClose, TheJobPictureShowsCoverageAndBoundaryByDayAndByNight) {
    for (const bool night : {false, true}) {
        SCOPED_TRACE(night ? "night" : "day");
        MainFormOptions o;
        o.Args = MainFormFixture::ReplayArgs();
        MainFormFixture f(o);
        TMainForm& form = f.Start();
        SetDayOrNight(*f.Config, night);  // as the main menu's toggle
        form.App->SetApplicationOn(true, false);
        ASSERT_TRUE(f.WaitFor([&] { return CoverageLineCount(f.Work) >= 40; }));
        {
            // A boundary round the work so far, as the drain places one.
            std::lock_guard<std::recursive_mutex> hold(f.Work.GetLock());
            auto* edge = new CPolygon(77);
            edge->AppendVertex(CPoint(f.Work.MinEasting, f.Work.MinNorthing));
            edge->AppendVertex(CPoint(f.Work.MaxEasting, f.Work.MinNorthing));
            edge->AppendVertex(CPoint(f.Work.MaxEasting, f.Work.MaxNorthing));
            edge->AppendVertex(CPoint(f.Work.MinEasting, f.Work.MaxNorthing));
            ASSERT_TRUE(f.Work.AddBoundaryPolygon(77, edge));
        }
        f.Close();
        std::filesystem::path preview = f.JobFile();
        preview.replace_extension(".BMP");
        const QImage image(QString::fromStdString(preview.string()));
        ASSERT_FALSE(image.isNull());
        int coverage = 0, boundary = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c == QColor(0, 0, 0)) ++coverage;
                else if (c == QColor(0, 128, 0)) ++boundary;
            }
        EXPECT_GT(coverage, 50);
        EXPECT_GT(boundary, 200);
        EXPECT_EQ(image.pixelColor(0, 0), QColor(255, 255, 255));
    }
}

}  // namespace
