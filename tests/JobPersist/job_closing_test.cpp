// Closing a job: the job's own boundary area (closed polygons only), what
// was applied after the newest coverage record, the variable-rate
// controller's last totals, the job list's record and the picture, in one
// step whichever way the job is left.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/JobHistory.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Config_Stuff/UserNotifier.h"
#include "API/Geometry/CoverageLine.h"
#include "API/Geometry/Alarms.h"
#include "API/Geometry/Polygon.h"
#include "API/JobPersist/JobActivation.h"
#include "API/JobPersist/JobClosing.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/RunFigures.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Platform/Clock.h"
#include "tests/Support/JobFileMaker.h"
#include "tests/Support/KernelFixture.h"
#include "tests/Support/SqlQuery.h"
#include "tests/Support/TempDir.h"
#include "tests/Support/ToldOperator.h"
#include "tests/Support/WaitUntil.h"

namespace {

// A w x h m rectangle with its lower left corner at (x, y).
CPolygon* Rectangle(int32_t id, double x, double y, double w, double h) {
    auto* p = new CPolygon(id);
    for (const CPoint& c : {CPoint(x, y), CPoint(x + w, y), CPoint(x + w, y + h), CPoint(x, y + h)}) p->AppendVertex(c);
    return p;
}

TEST(JobClosing, TheBoundaryAreaIsThatOfTheClosedPolygons) {
    struct Case {
        const char* what;
        std::vector<double> sides;  // squares, in key order
        bool recording;
        double hectares;
    };
    const Case cases[] = {
        {"none", {}, false, 0.0},
        {"one closed 75 m square", {75.0}, false, 0.5625},
        {"two closed", {100.0, 50.0}, false, 1.25},
        {"the newest open", {100.0, 50.0}, true, 1.0},
        {"only one, open", {100.0}, true, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CJobCollection job;
        for (size_t i = 0; i < c.sides.size(); ++i)
            ASSERT_TRUE(job.Boundaries.Boundaries.TryInsert(static_cast<uint32_t>(i), 0,
                                                             Rectangle(static_cast<int32_t>(i), 1000.0 * i, 0.0,
                                                                       c.sides[i], c.sides[i])));
        job.BoundaryRecording = c.recording;
        EXPECT_DOUBLE_EQ(job.MeasureBoundaryArea(), c.hectares);
        EXPECT_DOUBLE_EQ(job.GetBoundaryArea(), c.hectares);
        job.ClearBoundaries();
        EXPECT_DOUBLE_EQ(job.GetBoundaryArea(), 0.0);
    }
}

// Two coverage records in the job and its file, as the recorder leaves them.
void AddTwoRecords(testsupport::KernelFixture& f) {
    for (uint32_t id : {1u, 2u}) {
        auto* r = new CCoverageData(id);
        r->JobId = 1;
        for (int bin = 1; bin <= 4; ++bin) r->SetBinVolUsed(bin, 1.0f);
        ASSERT_TRUE(f.Job.CoverageRecords.TryInsert(id, 0, r));
        ASSERT_TRUE(f.JobStore.Save(r));
    }
}

// Up to the last fix: what came after it (the receiver gone) is counted in
// the tank but filed on no record.
TEST(JobClosing, WhatWasAppliedAfterTheNewestRecordUpToTheLastFixGoesIntoIt) {
    struct Case {
        const char* what;
        int32_t type;
        double expected[4];
    };
    const Case cases[] = {
        {"pod: bin 1 in every column", ect_AUTO_SPRAY_BOOM_6106, {1.75, 1.75, 1.75, 1.75}},
        {"variable rate: each bin its own", ect_VRC_8500, {1.75, 1.5, 1.0, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::KernelFixture f;
        f.Rig().ControlType = c.type;
        AddTwoRecords(f);
        f.Work.AddAppliedVolume(0, 0.75);
        f.Work.AddAppliedVolume(1, 0.5);
        f.Work.MarkAppliedVolumeAtFix();
        f.Work.AddAppliedVolume(0, 12.0);  // the pod still reporting, no fix any more
        f.Work.AddAppliedVolume(1, 9.0);
        EXPECT_TRUE(FileAppliedVolume(f.Work, f.Job, &f.JobStore, &f.Rig()));
        ASSERT_TRUE(f.FlushStore());
        const CCoverageData* newest = f.Job.CoverageRecords.Find(2, 0);
        ASSERT_NE(newest, nullptr);
        const float got[4] = {newest->GetBinVolUsed(1), newest->GetBinVolUsed(2), newest->GetBinVolUsed(3), newest->GetBinVolUsed(4)};
        for (int bin = 0; bin < 4; ++bin) {
            EXPECT_FLOAT_EQ(got[bin], static_cast<float>(c.expected[bin])) << "bin " << bin + 1;
            const std::string column = "Bin" + std::to_string(bin + 1) + "VolUsed";
            EXPECT_EQ(testsupport::QueryText(f.JobFile(), "SELECT " + column + " FROM CoverageData WHERE Id = 2"),
                      testsupport::QueryText(f.JobFile(), "SELECT CAST(" + std::to_string(c.expected[bin]) + " AS REAL)"))
                << column;
            EXPECT_EQ(f.Work.GetAppliedVolume(bin), 0.0);
        }
        EXPECT_EQ(f.QueryInt("SELECT COUNT(*) FROM CoverageData WHERE Bin1VolUsed = 1.0"), 1) << "the older record stays";
        // Nothing more applied: nothing changes.
        EXPECT_TRUE(FileAppliedVolume(f.Work, f.Job, &f.JobStore, &f.Rig()));
        EXPECT_FLOAT_EQ(newest->Bin1VolUsed, static_cast<float>(c.expected[0]));
    }
}

TEST(JobClosing, WithoutACoverageRecordTheVolumeIsNotFiled) {
    testsupport::KernelFixture f;
    f.Work.AddAppliedVolume(0, 2.0);
    EXPECT_FALSE(FileAppliedVolume(f.Work, f.Job, &f.JobStore, &f.Rig()));
    EXPECT_EQ(f.Work.GetAppliedVolume(0), 2.0);
}

// A variable-rate job closed after the controller counted a packet that no
// fix carried into the job: the close takes the controller's totals, fills
// the job list from the job and draws the picture last, for the file the
// job list names.
TEST(JobClosing, TheCloseFilesTheLastPacketAndWritesTheJobListFromTheJob) {
    testsupport::KernelFixture f;
    CRigParams& rig = f.Rig();
    rig.ControlType = ect_VRC_8500;
    for (int n = 1; n <= 2; ++n) {
        auto* bin = new CBinData(static_cast<uint32_t>(n));
        bin->BinNum = n;
        bin->Weight = 800.0;
        ASSERT_TRUE(f.Job.BinRecords.TryInsert(bin->Id, 0, bin));
        ASSERT_TRUE(f.JobStore.Save(bin));
    }
    rig.VRC8500Params.GetBin(1)->BinWeight.store(820.0);
    rig.VRC8500Params.GetBin(2)->BinWeight.store(850.0);
    rig.VRC8500Params.GetBin(2)->BinArea.store(1.25);
    rig.VRC8500Params.LoadArea.store(2.5);
    AddTwoRecords(f);
    f.Work.AddAppliedVolume(1, 50.0);  // bin 2's last packet
    // One closed boundary of 0.5625 ha and one of 0.16 ha still being
    // recorded, which the close finishes as the job will reopen with it.
    ASSERT_TRUE(f.Job.Boundaries.Boundaries.TryInsert(0, 0, Rectangle(0, 0, 0, 75, 75)));
    ASSERT_TRUE(f.Job.Boundaries.Boundaries.TryInsert(1, 0, Rectangle(1, 500, 0, 40, 40)));
    f.Job.BoundaryRecording = true;
    f.Job.JobHeader.AreaCovered = 0.42;  // the kernel's, as it left it
    f.Work.MarkAppliedVolumeAtFix();      // the packet came before the last fix

    CConfigParams config(f.Dir.Path() / "config");
    ASSERT_TRUE(config.IsUsable());
    ASSERT_TRUE(config.AddJobsHistory("FIELD 7"));
    CJobsHistory* history = config.GetJobsHistoryByName("FIELD 7");
    ASSERT_NE(history, nullptr);
    history->FilePathName = f.JobFile().filename().string();
    history->BoundaryArea = 9.0;  // what an earlier close left
    config.CurrentJobsHistory = history;

    SJobClose close;
    close.Config = &config;
    close.Work = &f.Work;
    close.Job = &f.Job;
    close.Store = &f.JobStore;
    close.Rig = &rig;
    std::vector<std::filesystem::path> pictures;
    bool storeOpenAtPicture = true;
    close.DrawPicture = [&](const std::filesystem::path& file) {
        pictures.push_back(file);
        storeOpenAtPicture = f.JobStore.IsOpen();
    };
    const std::filesystem::path file = f.JobFile();
    const SJobCloseResult done = CloseJob(close);

    EXPECT_TRUE(done.StoreRan);
    EXPECT_TRUE(done.VolumeFiled);
    EXPECT_TRUE(done.Areas.Saved);
    EXPECT_FALSE(f.JobStore.IsOpen());
    EXPECT_EQ(testsupport::QueryInt(file, "SELECT Weight FROM BinData2 WHERE BinNum = 1"), 820);
    EXPECT_EQ(testsupport::QueryInt(file, "SELECT Weight FROM BinData2 WHERE BinNum = 2"), 850);
    EXPECT_EQ(testsupport::QueryText(file, "SELECT Area || ' ' || LoadArea FROM BinData2 WHERE BinNum = 2"), "1.25 2.5");
    EXPECT_EQ(testsupport::QueryInt(file, "SELECT Bin2VolUsed FROM CoverageData WHERE Id = 2"), 51);
    EXPECT_EQ(testsupport::QueryInt(file, "SELECT Bin1VolUsed FROM CoverageData WHERE Id = 2"), 1);

    CConfigParams reread(f.Dir.Path() / "config");
    const CJobsHistory* saved = reread.GetJobsHistoryByName("FIELD 7");
    ASSERT_NE(saved, nullptr);
    EXPECT_DOUBLE_EQ(saved->BoundaryArea, 0.5625 + 0.16);
    EXPECT_DOUBLE_EQ(saved->AreaCovered, 0.42);

    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0], ResolveJobFile(config.DataRoot(), history->FilePathName));
    EXPECT_FALSE(storeOpenAtPicture) << "the job is written before its picture";

    // Closed again (nothing open any more): neither the job list nor a picture.
    pictures.clear();
    f.Job.JobHeader.AreaCovered = 0.0;
    const SJobCloseResult again = CloseJob(close);
    EXPECT_FALSE(again.StoreRan);
    EXPECT_FALSE(again.Areas.Changed);
    EXPECT_TRUE(pictures.empty());
    EXPECT_DOUBLE_EQ(CConfigParams(f.Dir.Path() / "config").GetJobsHistoryByName("FIELD 7")->AreaCovered, 0.42);
}

// A data root with a configuration and one job file in its "Jobs" folder:
// the header says 0.527 ha covered, one closed 50 m square boundary.
TConfigOpenOptions TellingTo(testsupport::ToldOperator& told) {
    TConfigOpenOptions o;
    o.Notifier = &told;
    return o;
}

struct ListedJob {
    testsupport::TempDir dir;
    std::filesystem::path file = dir.Path() / "Jobs" / "FIELD 7.QVJ";
    testsupport::ToldOperator told;
    CConfigParams config{dir.Path(), TellingTo(told)};
    CAlarmRegistry alarms;
    CWorkCollection work{&alarms};
    CJobCollection job;
    CJobStoreHolder store;

    ListedJob() {
        std::filesystem::create_directories(file.parent_path());
        {
            testsupport::JobFileWriter w(file);
            w.Exec("UPDATE JobData SET AreaCovered = 0.527;");
            uint32_t id = 1;
            for (const auto& [e, n] : {std::pair{0.0, 0.0}, {50.0, 0.0}, {50.0, 50.0}, {0.0, 50.0}}) {
                CBoundaryData v(id++);
                v.JobId = 1;
                v.PolyId = 0;
                v.Easting = e;
                v.Northing = n;
                w.Insert(v);
            }
        }
        EXPECT_TRUE(config.IsUsable());
        EXPECT_TRUE(config.AddJobsHistory("FIELD 7"));
        Listed("FIELD 7", "FIELD 7.QVJ", 2.5, 1.0);
    }
    // A job-list entry for `fileName` with those areas, saved.
    CJobsHistory* Listed(const std::string& name, const std::string& fileName, double covered, double boundary) {
        config.AddJobsHistory(name);
        CJobsHistory* h = config.GetJobsHistoryByName(name);
        h->FilePathName = fileName;
        h->AreaCovered = covered;
        h->BoundaryArea = boundary;
        EXPECT_TRUE(h->Save(config.Db));
        return h;
    }
    // The job's store running on its file (a busy file waited for 100 ms
    // a write), and another program's connection that then takes `begin`'s
    // lock on the file; null when it could not.
    sqlite3* StartStoreThenHoldFile(const char* begin) {
        config.CurrentJobsHistory = config.GetJobsHistoryByName("FIELD 7");
        std::string name = file.filename().string();
        store.Install(testsupport::StartJobStore(file.parent_path(), name, &work, &job, true,
                                                 [](sqlite3* db) { sqlite3_busy_timeout(db, 100); }));
        sqlite3* other = nullptr;
        if (sqlite3_open(file.c_str(), &other) != SQLITE_OK ||
            sqlite3_exec(other, begin, nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_close(other);
            return nullptr;
        }
        return other;
    }
    double Saved(const std::string& name, const char* column) const {
        const std::string text = testsupport::QueryText(
            dir.Path() / ConfigDbFileName,
            std::string("SELECT ") + column + " FROM JobsHistories WHERE Name = '" + name + "'");
        return std::stod(text);
    }
    SJobCloseResult Close() {
        SJobClose close;
        close.Config = &config;
        close.Work = &work;
        close.Job = &job;
        close.Store = &store;
        return CloseJob(close);
    }
};

// Leaving with no job open (a load that failed, a job closed before) or
// with a loaded job the job list's current entry does not name writes into
// no job's entry.
TEST(JobClosing, AWayOutWithNoJobOpenWritesNoJobListEntry) {
    struct Case {
        const char* what;
        std::function<void(ListedJob&)> arrange;
        double boundary;  // the entry's boundary area before the way out
    };
    const Case cases[] = {
        {"a job closed before, then the state cleared",
         [](ListedJob& j) {
             j.store.Install(testsupport::OpenJobStore(j.file, j.work, j.job));
             j.job.JobHeader.AreaCovered = 2.5;
             j.job.MeasureBoundaryArea();
             EXPECT_TRUE(j.Close().Areas.Saved);
             j.work.Clear();
             j.job.Clear();
         },
         0.25},
        {"a load that failed",
         [](ListedJob& j) {
             const std::filesystem::path bad = j.file.parent_path() / "BAD.QVJ";
             std::ofstream(bad, std::ios::binary) << std::string(4096, 'x');
             std::string name = bad.filename().string();
             auto engine = std::make_unique<CJobPersistenceEngine>(bad.parent_path(), name, &j.work, &j.job);
             engine->Start();
             while (!engine->HasFailed() && !engine->IsInitialised())
                 std::this_thread::sleep_for(std::chrono::milliseconds(1));
             ASSERT_TRUE(engine->HasFailed());
             j.store.Install(std::move(engine));
         },
         1.0},
        {"a job loaded whose entry is not current",
         [](ListedJob& j) {
             const std::filesystem::path other = j.file.parent_path() / "OTHER.QVJ";
             { testsupport::JobFileWriter w(other); }
             j.Listed("OTHER", "OTHER.QVJ", 0.9, 0.0);
             j.store.Install(testsupport::OpenJobStore(other, j.work, j.job));
         },
         1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListedJob j;
        j.config.CurrentJobsHistory = j.config.GetJobsHistoryByName("FIELD 7");
        c.arrange(j);
        const SJobCloseResult done = j.Close();
        EXPECT_FALSE(done.Areas.Changed);
        EXPECT_FALSE(j.store.IsOpen());
        EXPECT_DOUBLE_EQ(j.Saved("FIELD 7", "AreaCovered"), 2.5);
        EXPECT_DOUBLE_EQ(j.Saved("FIELD 7", "BoundaryArea"), c.boundary);
    }
}

// A coverage row of a 10 m boom across x 0..10 at northing y, all sections on.
CCoverageData BoomRow(uint32_t id, double y, int32_t seconds, int32_t sections = kAllCoverageSections) {
    CCoverageData r(id);
    r.JobId = 1;
    r.LEasting = 0.0;
    r.REasting = 10.0;
    r.LNorthing = r.RNorthing = y;
    r.Seconds = seconds;
    r.SectionsStatus = sections;
    return r;
}

// The rows of a job file that lacks one: a run's start marker 0.1 m behind
// its first line (Id 1), lines 10 m apart (Ids 2 to 4), line 5 lost, lines
// 6 and 7. Their strips: 2-3, 3-4 and 6-7, 100 m2 each; none from the marker,
// none to line 6 (its predecessor is not in the file).
void WriteRowsLackingOne(const std::filesystem::path& file) {
    testsupport::JobFileWriter w(file, false, false);
    for (CCoverageData row : {BoomRow(1, -kCoverageStartMarkerBack, 100, 0), BoomRow(2, 0.0, 100), BoomRow(3, 10.0, 101),
                              BoomRow(4, 20.0, 102), BoomRow(6, 40.0, 104), BoomRow(7, 50.0, 105)})
        w.Insert(row);
}
constexpr double kRowsLackingOneHa = 0.03;

// The area of a file's rows is counted as the kernel counts it, whatever the
// header says: the marker's 0.1 m and a strip to a row whose predecessor is
// missing count nothing.
TEST(JobClosing, TheAreaOfAFilesRowsCountsOnlyStripsBothOfWhoseRowsItHolds) {
    ListedJob j;
    WriteRowsLackingOne(j.file);
    double ha = -1.0;
    ASSERT_TRUE(ReadCoveredAreaOfRows(j.file, j.job, ha));
    EXPECT_NEAR(ha, kRowsLackingOneHa, 1e-12);
    EXPECT_FALSE(ReadCoveredAreaOfRows(j.dir.Path() / "Jobs" / "NONE.QVJ", j.job, ha));
}

// A job file SQLite may read but not write (a write-protected file): the
// job takes the area of the rows the file holds, not what the drive
// recorded, in its header, in memory and in the job list; the close counts
// every record the file lacks, each once, and tells the driver so.
TEST(JobClosing, AFileThatTookNothingGivesTheJobListItsOwnAreasAndATrueLostCount) {
    ListedJob j;
    WriteRowsLackingOne(j.file);
    j.config.CurrentJobsHistory = j.config.GetJobsHistoryByName("FIELD 7");
    std::string name = j.file.filename().string();
    j.store.Install(testsupport::StartJobStore(j.file.parent_path(), name, &j.work, &j.job, true, [](sqlite3* db) {
        sqlite3_exec(db, "PRAGMA query_only = 1;", nullptr, nullptr, nullptr);
    }));
    ASSERT_NEAR(j.job.MeasureBoundaryArea(), 0.25, 1e-9);
    // The drive: a second boundary of 40 x 40 m, three coverage records,
    // one of them written twice, and the header's new area.
    auto* square = Rectangle(1, 200.0, 0.0, 40.0, 40.0);
    uint32_t vertexId = 10;
    for (const CPoint& p : {CPoint(200, 0), CPoint(240, 0), CPoint(240, 40), CPoint(200, 40)}) {
        CBoundaryData v(vertexId++);
        v.PolyId = 1;
        v.Easting = p.x;
        v.Northing = p.y;
        ASSERT_TRUE(j.store.Save(&v));
    }
    ASSERT_TRUE(j.job.Boundaries.Boundaries.TryInsert(1, 0, square));
    for (uint32_t id = 8; id <= 10; ++id) {
        CCoverageData c = BoomRow(id, 10.0 * (id - 2), 100 + static_cast<int32_t>(id));
        ASSERT_TRUE(j.store.Save(&c));
        if (id == 10) {
            ASSERT_TRUE(j.store.Update(&c));
        }
    }
    j.job.JobHeader.AreaCovered = 0.613;
    j.job.PublishCoveredArea(0.613);
    ASSERT_TRUE(j.store.Update(&j.job.JobHeader));

    const SJobCloseResult done = j.Close();
    EXPECT_TRUE(done.StoreRan);
    EXPECT_EQ(done.StoreHealth.LostRecords, 7u) << "the gaps: 4 vertices, 3 coverage records";
    EXPECT_EQ(done.StoreHealth.StaleRecords, 1u) << "the header, which the file holds without its last change";
    EXPECT_TRUE(done.StoreHealth.HeaderStale);
    EXPECT_TRUE(done.HeaderSettled);
    EXPECT_EQ(done.StaleRecords, 0u) << "the close wrote the header";
    EXPECT_GE(done.StoreHealth.WriteFailures, 8u);
    EXPECT_TRUE(done.Areas.Saved);
    EXPECT_NEAR(j.Saved("FIELD 7", "AreaCovered"), kRowsLackingOneHa, 1e-12);
    EXPECT_NEAR(j.Saved("FIELD 7", "BoundaryArea"), 0.25, 1e-9);
    EXPECT_NEAR(std::stod(testsupport::QueryText(j.file, "SELECT AreaCovered FROM JobData")), kRowsLackingOneHa, 1e-12)
        << "the header counts no ground the file lacks";
    EXPECT_NEAR(j.job.JobHeader.AreaCovered, kRowsLackingOneHa, 1e-12);
    EXPECT_NEAR(j.job.GetCoveredArea(), kRowsLackingOneHa, 1e-12);
    const std::vector<std::string> told = j.told.Texts(eUserMessageKind::JobRecordsLost);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("THE JOB FILE LACKS 7 RECORDS OF THIS JOB:"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("THE RUN COUNTED 0.61 HA; THE FILE HOLDS 0.03 HA."), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("THE JOB'S AREA IS NOW THE 0.03 HA THE FILE HOLDS."), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("OPENED AGAIN, THE JOB SHOWS THE GROUND OF THE LOST RECORDS UNSPRAYED."), std::string::npos)
        << told[0];

    // The job opened again shows that area.
    CWorkCollection work;
    CJobCollection reopened;
    auto engine = testsupport::OpenJobStore(j.file, work, reopened);
    EXPECT_NEAR(reopened.GetCoveredArea(), kRowsLackingOneHa, 1e-12);
    engine->Close();
}

// A clean close tells nobody anything and keeps the header's area.
TEST(JobClosing, AWholeFileKeepsTheAreaTheRunCountedAndTellsNothing) {
    ListedJob j;
    j.config.CurrentJobsHistory = j.config.GetJobsHistoryByName("FIELD 7");
    j.store.Install(testsupport::OpenJobStore(j.file, j.work, j.job));
    CCoverageData c = BoomRow(1, 0.0, 100);
    ASSERT_TRUE(j.store.Save(&c));
    j.job.JobHeader.AreaCovered = 0.613;
    j.job.PublishCoveredArea(0.613);
    ASSERT_TRUE(j.store.Update(&j.job.JobHeader));
    const SJobCloseResult done = j.Close();
    EXPECT_EQ(done.StoreHealth.LostRecords, 0u);
    EXPECT_DOUBLE_EQ(j.Saved("FIELD 7", "AreaCovered"), 0.613);
    EXPECT_EQ(testsupport::QueryText(j.file, "SELECT AreaCovered FROM JobData"), "0.613");
    EXPECT_TRUE(j.told.Texts(eUserMessageKind::JobRecordsLost).empty());
}

// The job list holds the areas as the configuration stores them, eight
// decimals: right after a whole save it says so, whatever the decimals.
TEST(JobClosing, TheJobListHoldsAreasSavedWithMoreDecimalsThanItKeeps) {
    ListedJob j;
    CJobsHistory* listed = j.config.GetJobsHistoryByName("FIELD 7");
    j.config.CurrentJobsHistory = listed;
    for (const auto& [boundary, covered] : {std::pair{0.25, 0.5}, {0.123456789123, 1.987654321987}, {1e-9, 7.000000004999}}) {
        SCOPED_TRACE(covered);
        ASSERT_TRUE(RecordJobAreaValues(j.config, boundary, covered).Saved);
        EXPECT_TRUE(JobListHoldsAreas(j.config));
        listed->AreaCovered = covered + 1e-7;  // a change the file lacks
        EXPECT_FALSE(JobListHoldsAreas(j.config));
    }
}

// Another program holds the job file (an immediate lock) while the header
// is written, and lets go: the write refused is made good by a later one,
// so the close reports no loss, tells the driver nothing and the job list
// takes the run's own area.
TEST(JobClosing, AWriteAnotherProgramHeldOffAndALaterOneMadeGoodIsNoLoss) {
    ListedJob j;
    sqlite3* other = j.StartStoreThenHoldFile("BEGIN IMMEDIATE;");
    ASSERT_NE(other, nullptr);
    j.job.JobHeader.AreaCovered = 0.25;
    j.job.PublishCoveredArea(0.25);
    ASSERT_TRUE(j.store.Update(&j.job.JobHeader));
    // The failure is counted before the record it lost: wait for the loss.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (j.store.GetHealth().LostRecords == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(j.store.GetHealth().WriteFailures, 0u);
    EXPECT_EQ(j.store.GetHealth().LostRecords, 1u) << "the header, while held";
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    j.job.JobHeader.AreaCovered = 0.2512345678912;
    j.job.PublishCoveredArea(j.job.JobHeader.AreaCovered);
    ASSERT_TRUE(j.store.Update(&j.job.JobHeader));

    const SJobCloseResult done = j.Close();
    EXPECT_GT(done.StoreHealth.WriteFailures, 0u);
    EXPECT_EQ(done.StoreHealth.LostRecords, 0u);
    EXPECT_EQ(done.StoreHealth.StaleRecords, 0u);
    EXPECT_FALSE(done.FileRead) << "nothing to settle";
    EXPECT_TRUE(j.told.Texts(eUserMessageKind::JobRecordsLost).empty());
    EXPECT_NEAR(j.Saved("FIELD 7", "AreaCovered"), 0.2512345678912, 1e-8);
    EXPECT_TRUE(JobListHoldsAreas(j.config));
    EXPECT_EQ(testsupport::QueryText(j.file, "SELECT AreaCovered FROM JobData"), "0.25123457");
}

// The file fills while records are written (SQLite's page limit as a full
// disk): the close counts as lacking exactly the records whose rows the
// file does not hold, and rows it holds without their last change apart.
TEST(JobClosing, TheLostCountIsTheRowsTheFileLacks) {
    ListedJob j;
    j.config.CurrentJobsHistory = j.config.GetJobsHistoryByName("FIELD 7");
    std::string name = j.file.filename().string();
    j.store.Install(testsupport::StartJobStore(j.file.parent_path(), name, &j.work, &j.job, true, [](sqlite3* db) {
        // Room for a few pages more than the file has.
        sqlite3_stmt* pages = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA page_count;", -1, &pages, nullptr);
        const int64_t now = sqlite3_step(pages) == SQLITE_ROW ? sqlite3_column_int64(pages, 0) : 0;
        sqlite3_finalize(pages);
        sqlite3_exec(db, ("PRAGMA max_page_count = " + std::to_string(now + 4) + ";").c_str(), nullptr, nullptr, nullptr);
    }));
    constexpr uint32_t kRows = 600;
    std::vector<CCoverageData> rows;
    for (uint32_t id = 1; id <= kRows; ++id) {
        rows.push_back(BoomRow(id, 10.0 * id, 100 + static_cast<int32_t>(id)));
        ASSERT_TRUE(j.store.Save(&rows.back()));
    }
    // A row the file took early, changed after it filled.
    rows[0].Seconds = 99;
    ASSERT_TRUE(j.store.Update(&rows[0]));
    j.job.JobHeader.AreaCovered = 0.6;
    ASSERT_TRUE(j.store.Update(&j.job.JobHeader));
    const SJobCloseResult done = j.Close();

    int64_t held = 0;
    for (uint32_t id = 1; id <= kRows; ++id)
        held += testsupport::QueryInt(j.file, "SELECT COUNT(*) FROM CoverageData WHERE Id = " + std::to_string(id));
    ASSERT_GT(held, 0) << "the file took its first rows";
    ASSERT_LT(held, static_cast<int64_t>(kRows)) << "the file filled";
    EXPECT_EQ(done.StoreHealth.LostRecords, kRows - static_cast<uint32_t>(held));
    const bool firstHeld = testsupport::QueryInt(j.file, "SELECT COUNT(*) FROM CoverageData WHERE Id = 1") == 1;
    const bool firstChanged = testsupport::QueryInt(j.file, "SELECT Seconds FROM CoverageData WHERE Id = 1") == 99;
    EXPECT_EQ(done.StoreHealth.StaleRecords,
              (firstHeld && !firstChanged ? 1u : 0u) + (done.StoreHealth.HeaderStale ? 1u : 0u));
    const std::vector<std::string> told = j.told.Texts(eUserMessageKind::JobRecordsLost);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("THE JOB FILE LACKS " + std::to_string(kRows - held) + " RECORDS"), std::string::npos)
        << told[0];
}

// A close whose file refuses the header (the disk still full) says so and
// does not call the job's area settled; the job list takes the rows' area,
// and the job opened again (the disk with room) takes it too, in its
// header, so closing it again keeps it.
TEST(JobClosing, AHeaderTheFileRefusedIsNotCalledSettledAndTheNextOpenSettlesIt) {
    ListedJob j;
    WriteRowsLackingOne(j.file);
    j.config.CurrentJobsHistory = j.config.GetJobsHistoryByName("FIELD 7");
    {
        // Any writer of the header is refused, as by a full disk.
        testsupport::JobFileWriter w(j.file, false, false);
        w.Exec("CREATE TRIGGER refuse_header BEFORE UPDATE ON JobData BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;");
    }
    std::string name = j.file.filename().string();
    j.store.Install(testsupport::StartJobStore(j.file.parent_path(), name, &j.work, &j.job, true, {}));
    j.job.JobHeader.AreaCovered = 0.613;
    j.job.PublishCoveredArea(0.613);
    ASSERT_TRUE(j.store.Update(&j.job.JobHeader));

    const SJobCloseResult done = j.Close();
    EXPECT_EQ(done.StoreHealth.LostRecords, 0u);
    EXPECT_EQ(done.StoreHealth.StaleRecords, 1u);
    EXPECT_TRUE(done.FileRead);
    EXPECT_FALSE(done.HeaderSettled);
    EXPECT_NE(done.HeaderFailure.find("disk is full"), std::string::npos) << done.HeaderFailure;
    EXPECT_EQ(done.StaleRecords, 1u) << "the header still lacks its change";
    EXPECT_NEAR(done.FileHa, kRowsLackingOneHa, 1e-12);
    EXPECT_NEAR(j.Saved("FIELD 7", "AreaCovered"), kRowsLackingOneHa, 1e-8);
    EXPECT_DOUBLE_EQ(std::stod(testsupport::QueryText(j.file, "SELECT AreaCovered FROM JobData")), 0.527);
    const std::vector<std::string> told = j.told.Texts(eUserMessageKind::JobRecordsLost);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].find("THE JOB'S AREA IS NOW"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("THE JOB FILE HOLDS 1 RECORDS OF THIS JOB WITHOUT THEIR LAST CHANGE"), std::string::npos)
        << told[0];
    EXPECT_NE(told[0].find("THE RUN COUNTED 0.61 HA; THE FILE HOLDS 0.03 HA. THE FILE'S OWN AREA COULD NOT BE SET TO "
                           "IT; THE JOB TAKES 0.03 HA WHEN IT IS OPENED AGAIN."),
              std::string::npos)
        << told[0];

    // Room again: the job opened takes its rows' area, in its header too.
    { testsupport::JobFileWriter w(j.file, false, false); w.Exec("DROP TRIGGER refuse_header;"); }
    CAlarmRegistry alarms;
    CWorkCollection work(&alarms);
    CJobCollection reopened;
    CJobStoreHolder store;
    store.Install(testsupport::OpenJobStore(j.file, work, reopened));
    EXPECT_DOUBLE_EQ(reopened.JobHeader.AreaCovered, 0.527);
    EXPECT_TRUE(ActivateLoadedJob(j.config, reopened, work, &store).AreaSettled);
    EXPECT_NEAR(reopened.GetCoveredArea(), kRowsLackingOneHa, 1e-12);
    SJobClose close;
    close.Config = &j.config;
    close.Work = &work;
    close.Job = &reopened;
    close.Store = &store;
    const SJobCloseResult again = CloseJob(close);
    EXPECT_EQ(again.StoreHealth.LostRecords + again.StoreHealth.StaleRecords, 0u);
    EXPECT_NEAR(std::stod(testsupport::QueryText(j.file, "SELECT AreaCovered FROM JobData")), kRowsLackingOneHa, 1e-8);
    EXPECT_NEAR(j.Saved("FIELD 7", "AreaCovered"), kRowsLackingOneHa, 1e-8);
    // A header that agrees with its rows is left alone.
    CWorkCollection work3(&alarms);
    CJobCollection third;
    auto engine = testsupport::OpenJobStore(j.file, work3, third);
    EXPECT_FALSE(SettleHeaderAreaFromRecords(third, nullptr));
    engine->Close();
}

}  // namespace

// Another program holds the job file for good (an exclusive transaction:
// a sync tool, a database browser left open) while the run queues records,
// then the job closes. The close waits for the file a bounded time, shows
// which file it waits for, and stops waiting when the time runs out or a
// signal asks the program to end: it reports every record the file lacks,
// keeps the job list's areas and leaves a note from which the next start
// sets them from the file's rows once the other program let go.
TEST(JobClosing, AFileAnotherProgramHoldsForGoodIsWaitedForABoundedTimeAndNoted) {
    struct Case {
        const char* what;
        std::chrono::milliseconds bound;
        bool signal;  // a signal comes while the close waits
        const char* why;
    };
    const Case cases[] = {
        {"the time runs out", std::chrono::milliseconds(1500), false, "another program held it for 1.5 s"},
        {"a signal ends the wait", std::chrono::minutes(10), true, "the program was asked to end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListedJob j;
        WriteRowsLackingOne(j.file);
        j.config.CurrentJobsHistory = j.config.GetJobsHistoryByName("FIELD 7");
        j.store.Install(testsupport::OpenJobStore(j.file, j.work, j.job));
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(j.file.c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
        // Forty records queued behind a busy file: written one by one they
        // would keep the close for 40 busy time-outs.
        constexpr uint32_t kQueued = 40;
        for (uint32_t id = 8; id < 8 + kQueued; ++id) {
            CCoverageData row = BoomRow(id, 10.0 * id, 100 + static_cast<int32_t>(id));
            ASSERT_TRUE(j.store.Save(&row));
        }
        std::vector<std::filesystem::path> shown;
        std::atomic<bool> signalled{false};
        SJobClose close;
        close.Config = &j.config;
        close.Work = &j.work;
        close.Job = &j.job;
        close.Store = &j.store;
        close.HeldFile.Bound = c.bound;
        close.HeldFile.Ended = [&] { return signalled.load(); };
        close.HeldFile.Waiting = [&](const std::filesystem::path& file) {
            if (shown.empty() || shown.back() != file) shown.push_back(file);
            if (c.signal) signalled = true;
        };
        const auto began = std::chrono::steady_clock::now();
        const SJobCloseResult done = CloseJob(close);
        EXPECT_LT(std::chrono::steady_clock::now() - began, c.bound + std::chrono::seconds(20));
        ASSERT_FALSE(shown.empty()) << "the wait is shown";
        EXPECT_EQ(shown.front(), j.file) << "for the job file";
        EXPECT_NE(done.HeldFileGaveUp.find(c.why), std::string::npos) << done.HeldFileGaveUp;
        EXPECT_EQ(done.StoreHealth.LostRecords, kQueued);
        EXPECT_FALSE(done.FileRead);
        EXPECT_TRUE(done.NoteKept);
        EXPECT_FALSE(j.store.IsOpen());
        const std::vector<std::string> told = j.told.Texts(eUserMessageKind::JobRecordsLost);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find("THE JOB FILE LACKS 40 RECORDS OF THIS JOB:"), std::string::npos) << told[0];
        EXPECT_NE(told[0].find("ANOTHER PROGRAM HELD THE FILE, SO IT COULD NOT BE READ BACK: THE JOB LIST TAKES THE "
                               "AREA THE FILE HOLDS AT THE NEXT START."),
                  std::string::npos)
            << told[0];
        EXPECT_DOUBLE_EQ(j.Saved("FIELD 7", "AreaCovered"), 2.5) << "the job list keeps its areas meanwhile";
        SRunFiguresNote note;
        ASSERT_TRUE(ReadRunFiguresNote(RunFiguresNoteOf(j.file), note));
        EXPECT_TRUE(note.JobListRefused);
        EXPECT_FALSE(note.TankRefused) << "the tank's figures went to the configuration";

        // The other program lets go; the next start sets the job list from
        // the rows the file holds.
        sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        SettleRunFigures(j.config, j.file.parent_path());
        EXPECT_NEAR(j.Saved("FIELD 7", "AreaCovered"), kRowsLackingOneHa, 1e-9);
        EXPECT_NEAR(j.Saved("FIELD 7", "BoundaryArea"), 0.25, 1e-9);
        EXPECT_FALSE(std::filesystem::exists(RunFiguresNoteOf(j.file)));
    }
}

// The close's bound is over the time it waited: a 20 ms hold at the start
// and one after 400 ms of free work leave most of it; two connections
// waiting at once count their common time once; the reason told is the
// time waited.
TEST(JobClosing, TheHeldFileBoundIsOverTheTimeWaitedSummed) {
    using namespace std::chrono_literals;
    platform::ManualClock clock;
    SHeldFileWaitOptions options;
    options.Bound = 300ms;
    options.Clock = &clock;
    CHeldFileWait wait(options);
    const std::filesystem::path file = "FIELD.QVJ";
    EXPECT_TRUE(wait.OnBusy(file, 0));
    clock.Advance(20ms);
    EXPECT_TRUE(wait.OnBusy(file, 1));  // then the statement goes through
    clock.Advance(400ms);               // free work
    EXPECT_TRUE(wait.OnBusy(file, 0)) << "20 ms of 300 waited";
    // The store's thread waits on its own connection alongside.
    auto other = [&](int tries) {
        bool again = false;
        std::thread([&] { again = wait.OnBusy(file, tries); }).join();
        return again;
    };
    EXPECT_TRUE(other(0));
    clock.Advance(100ms);
    EXPECT_TRUE(wait.OnBusy(file, 1));
    EXPECT_TRUE(other(1));
    EXPECT_EQ(wait.WaitedFor(), 120ms) << "the common 100 ms once";
    EXPECT_FALSE(wait.GaveUp());
    EXPECT_EQ(wait.Why(), "");
    clock.Advance(185ms);
    EXPECT_FALSE(wait.OnBusy(file, 2));
    EXPECT_TRUE(wait.GaveUp());
    EXPECT_FALSE(wait.EndedBySignal());
    EXPECT_EQ(wait.Why(), "another program held it for 0.3 s");
    EXPECT_FALSE(other(2)) << "once given up, no connection waits";
}

// Writes another program held off go through again once it lets go: the
// store no longer says it fails (the run screen's alarm clears), while the
// record it lost stays counted and the close reports it.
TEST(JobClosing, AStoreWhoseWritesGoThroughAgainStopsFailingAndTheCloseStillCountsTheLoss) {
    ListedJob j;
    sqlite3* other = j.StartStoreThenHoldFile("BEGIN EXCLUSIVE;");
    ASSERT_NE(other, nullptr);
    CCoverageData lost = BoomRow(20, 0.0, 100);
    ASSERT_TRUE(j.store.Save(&lost));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return j.store.GetHealth().LostRecords == 1; }, std::chrono::seconds(60)));
    EXPECT_TRUE(j.store.IsFailing());
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    CCoverageData next = BoomRow(21, 10.0, 101);
    ASSERT_TRUE(j.store.Save(&next));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !j.store.IsFailing(); }, std::chrono::seconds(60)))
        << "the writes go through again";
    EXPECT_EQ(j.store.GetHealth().LostRecords, 1u) << "the lost record stays counted";
    EXPECT_TRUE(j.store.GetHealth().Failing) << "the lasting health still says a write failed";

    const SJobCloseResult done = j.Close();
    EXPECT_EQ(done.StoreHealth.LostRecords, 1u);
    const std::vector<std::string> told = j.told.Texts(eUserMessageKind::JobRecordsLost);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("THE JOB FILE LACKS 1 RECORDS OF THIS JOB:"), std::string::npos) << told[0];
}
