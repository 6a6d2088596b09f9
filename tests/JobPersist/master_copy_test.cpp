// Copying a field's master file into the open job: the master files are
// written through the job store as the import writes them (no header row),
// the copy replaces what the job held of that kind in the work state, the
// open job and the job file, and a master that cannot be read, holds a
// damaged value or holds nothing changes nothing.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/JobShapes.h"
#include "API/JobPersist/MasterFileCopy.h"
#include "API/JobPersist/WorkCollection.h"
#include "tests/Support/KernelFixture.h"
#include "tests/Support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using RecordList = std::vector<std::unique_ptr<CJobPersistObject>>;

// The list keeps ownership of the records, and the store is handed plain pointers while the file
// is written. An empty list saves nothing, which is how a master without records is made further
// down.
fs::path WriteMaster(const fs::path& folder, const std::string& name, const RecordList& records) {
    return testsupport::WriteMasterFile(folder, name, [&](CJobPersistenceEngine& store) {
        for (const auto& r : records) store.Save(r.get());
    });
}

// Works for any record type that is built from an Id and has PolyId, Easting, Northing and JobId,
// so boundaries, obstacles and rate map zones share it.
template <class R>
std::unique_ptr<R> Vertex(uint32_t id, int32_t polyId, double e, double n) {
    auto r = std::make_unique<R>(id);
    r->PolyId = polyId;
    r->Easting = e;
    r->Northing = n;
    r->JobId = 77;  // the master's own; the copy gives the job's
    return r;
}

std::unique_ptr<CRateMapData> Zone(uint32_t id, int32_t layer, int32_t polyId, double e, double n, double rate) {
    auto r = Vertex<CRateMapData>(id, polyId, e, n);
    r->LayerId = layer;
    r->Rate = rate;
    return r;
}

// Gives a 400 m line running due north at easting e. StatusField 3 and LineSet 9 differ from the 0
// and 1 expected after a copy, so the test can tell that the copy sets them.
std::unique_ptr<CParRunLineData> RunLine(uint32_t id, double e) {
    auto r = std::make_unique<CParRunLineData>(id);
    r->LEasting = r->REasting = e;
    r->LNorthing = 6000000.0;
    r->RNorthing = 6000400.0;
    r->StatusField = 3;
    r->LineSet = 9;
    return r;
}

// A square of 100 m with its lower left corner at (e, n), vertex Ids from `id`.
template <class R>
void SquareMasterCopy(RecordList& out, uint32_t id, int32_t polyId, double e, double n) {
    // The corners run anticlockwise from the lower left and the first is not repeated at the end,
    // so a square is four records. With id 5 they take Ids 5 to 8, and the next square can start
    // at 9.
    out.push_back(Vertex<R>(id, polyId, e, n));
    out.push_back(Vertex<R>(id + 1, polyId, e + 100, n));
    out.push_back(Vertex<R>(id + 2, polyId, e + 100, n + 100));
    out.push_back(Vertex<R>(id + 3, polyId, e, n + 100));
}

// GoogleTest builds a new fixture for each test, so no job content carries over from one to the
// next. Masters is initialised from f.Dir, so f has to stay declared before it.
class MasterCopy : public ::testing::Test {
protected:
    testsupport::KernelFixture f;
    fs::path Masters = f.Dir.Path() / "MasterFiles";

    void SetUp() override { fs::create_directories(Masters); }

    // The target points at the fixture's own objects and owns none of them. Edit keeps its default
    // here; the last test replaces it. Config stays null except in the rate map test, which needs
    // a rig.
    SMasterCopyTarget Target(CConfigParams* config = nullptr) {
        SMasterCopyTarget t;
        t.Work = &f.Work;
        t.Job = &f.Job;
        t.Store = &f.JobStore;
        t.Config = config;
        return t;
    }
    // Counts rows in the job file, not in memory. Tests flush the store first, so that the copy's
    // writes have reached the file. The where text goes into the SQL unchanged.
    int64_t Count(const std::string& table, const std::string& where = "") {
        return f.QueryInt("SELECT COUNT(*) FROM " + table + (where.empty() ? "" : " WHERE " + where));
    }
};

TEST_F(MasterCopy, ABoundaryMasterBecomesTheJobsBoundaryPolygonsInPolyIdOrder) {
    // The job's earlier boundary, in memory and in the file.
    f.Job.Boundaries.Boundaries.Insert(9, 0, new CPolygon(9));
    f.Work.AddBoundaryPolygon(9, new CPolygon(9));
    // Id 500 lies outside the master's Ids 1 to 8, so the new rows cannot overwrite this one. If
    // the copy failed to delete it, the file would hold 9 rows instead of 8.
    CBoundaryData old(500);
    f.JobStore.Save(&old);
    // Recording is switched on so that the check below can show the copy ending it.
    f.Work.SetBoundaryRecording(true);

    RecordList records;
    SquareMasterCopy<CBoundaryData>(records, 1, 1, 500000.0, 6000000.0);
    SquareMasterCopy<CBoundaryData>(records, 5, 2, 501000.0, 6002000.0);
    const fs::path master = WriteMaster(Masters, "NORTH.BDR", records);

    const SMasterCopyResult r = CopyMasterBoundary(Target(), master);
    EXPECT_TRUE(r.Read);
    EXPECT_EQ(r.Records, 8);
    EXPECT_EQ(r.Shapes, 2);
    EXPECT_EQ(f.Work.GetBoundaryCount(), 2);
    EXPECT_EQ(f.Job.Boundaries.Boundaries.GetCount(), 2);
    std::vector<uint32_t> keys;
    f.Work.ForEachBoundary([&](uint32_t key, const CPolygon& p) {
        keys.push_back(key);
        EXPECT_EQ(p.GetCount(), 4);
        // Polygon 1 holds vertices 1 to 4 and polygon 2 holds 5 to 8, so their first keys are 1
        // and 5.
        EXPECT_EQ(p.GetFirstKey(), key == 1 ? 1 : 5);  // vertices under the record Ids
    });
    EXPECT_EQ(keys, (std::vector<uint32_t>{1, 2}));
    const CPolygon* jobPoly = f.Job.Boundaries.Boundaries.Find(2, 0);
    ASSERT_NE(jobPoly, nullptr);
    EXPECT_EQ(jobPoly->GetLastKey(), 8);
    // The extents must span both squares: the smallest easting comes from the first, while the
    // largest values come from the second, 501000 + 100 and 6002000 + 100.
    EXPECT_DOUBLE_EQ(f.Work.MinEasting, 500000.0);
    EXPECT_DOUBLE_EQ(f.Work.MaxEasting, 501100.0);
    EXPECT_DOUBLE_EQ(f.Work.MaxNorthing, 6002100.0);
    EXPECT_FALSE(f.Work.GetBoundaryRecording());

    ASSERT_TRUE(f.FlushStore());
    EXPECT_EQ(Count("BoundaryData"), 8);  // the old row went
    EXPECT_EQ(Count("BoundaryData", "JobId = " + std::to_string(f.Job.JobHeader.Id)), 8);
}

TEST_F(MasterCopy, ObstaclesGoToTheWorkStatesOutlinesAndTheirRecordsStayInTheJob) {
    // Record 40 and outline 40 clash with none of the new keys, so either one would still be found
    // if the copy merged instead of replacing.
    CObstacleData* old = new CObstacleData(40);
    f.Job.ObstacleRecords.Insert(40, 0, old);
    f.Work.AddObstaclePolygon(40, new CPolygon(40));
    f.Work.AddBoundaryPolygon(1, new CPolygon(1));  // boundaries are not obstacles

    RecordList records;
    // Outlines are keyed by PolyId, here 3 and 4, while the job's records are keyed by their own
    // Ids, 1 to 8. The two ranges overlap on purpose of the test data only, so the checks below
    // must use the right key for each.
    SquareMasterCopy<CObstacleData>(records, 1, 3, 500200.0, 6000200.0);
    SquareMasterCopy<CObstacleData>(records, 5, 4, 500400.0, 6000200.0);
    const SMasterCopyResult r = CopyMasterObstacles(Target(), WriteMaster(Masters, "ROCKS.OBS", records));
    EXPECT_TRUE(r.Read);
    std::vector<uint32_t> keys;
    f.Work.ForEachObstaclePolygon([&](uint32_t key, const CPolygon& p) {
        keys.push_back(key);
        EXPECT_EQ(p.GetCount(), 4);
    });
    EXPECT_EQ(keys, (std::vector<uint32_t>{3, 4}));
    EXPECT_EQ(f.Work.GetBoundaryCount(), 1);
    EXPECT_EQ(f.Job.ObstacleRecords.GetCount(), 8);
    EXPECT_EQ(f.Job.ObstacleRecords.Find(40, 0), nullptr);
    ASSERT_NE(f.Job.ObstacleRecords.Find(6, 0), nullptr);
    // Id 6 is the second corner of the second square, which starts at Id 5, so its PolyId is 4.
    EXPECT_EQ(f.Job.ObstacleRecords.Find(6, 0)->PolyId, 4);
    EXPECT_EQ(f.Job.ObstacleRecords.Find(6, 0)->JobId, static_cast<int32_t>(f.Job.JobHeader.Id));
    ASSERT_TRUE(f.FlushStore());
    EXPECT_EQ(Count("ObstacleData"), 8);
}

TEST_F(MasterCopy, RunLinesBecomeBlueLinesAndASecondImportReplacesTheFirst) {
    RecordList first, second;
    // Ids 4 and 5 occur in both masters. A merge would leave six lines, 1 to 6, whereas replacing
    // leaves three, 4 to 6.
    for (uint32_t i = 1; i <= 5; ++i) first.push_back(RunLine(i, 500000.0 + 24.0 * i));
    for (uint32_t i = 4; i <= 6; ++i) second.push_back(RunLine(i, 501000.0 + 24.0 * i));
    const fs::path a = WriteMaster(Masters, "A.PRL", first);
    const fs::path b = WriteMaster(Masters, "B.PRL", second);

    EXPECT_EQ(CopyMasterRunLines(Target(), a).Records, 5);
    const SMasterCopyResult r = CopyMasterRunLines(Target(), b);
    EXPECT_EQ(r.Records, 3);
    ASSERT_EQ(f.Work.ParallelRunLines.GetCount(), 3);
    for (auto* n = f.Work.ParallelRunLines.GetFirst(); n; n = f.Work.ParallelRunLines.GetNext(n)) {
        EXPECT_EQ(n->data->Colour, kParallelRunLineColour);
        EXPECT_EQ(n->data->Flag1, 0);
        EXPECT_EQ(n->data->Flag2, 0);
        EXPECT_DOUBLE_EQ(n->data->Start.x, 501000.0 + 24.0 * n->key1);
    }
    ASSERT_EQ(f.Job.ParRunLineRecords.GetCount(), 3);
    const CParRunLineData* rec = f.Job.ParRunLineRecords.Find(6, 0);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->StatusField, 0);
    EXPECT_EQ(rec->LineSet, 1);
    EXPECT_EQ(rec->JobId, static_cast<int32_t>(f.Job.JobHeader.Id));
    EXPECT_DOUBLE_EQ(rec->RNorthing, 6000400.0);
    ASSERT_TRUE(f.FlushStore());
    EXPECT_EQ(Count("ParRunLineData"), 3);
    // The first master's eastings end at 500120, so the limit of 501000 shuts out any row left
    // over from it.
    EXPECT_EQ(Count("ParRunLineData", "LineSet = 1 AND StatusField = 0 AND LEasting > 501000"), 3);
}

TEST_F(MasterCopy, ARateMapFillsItsLayersAndTheLegendAndAZoneTheMapRefusesIsLeftOut) {
    RecordList records;
    // Adds one 100 m square as four records with Ids from id upwards, so callers must step the Id
    // by 4 to keep them unique.
    auto zone = [&](uint32_t id, int32_t layer, int32_t poly, double e, double rate) {
        records.push_back(Zone(id, layer, poly, e, 6000000.0, rate));
        records.push_back(Zone(id + 1, layer, poly, e + 100, 6000000.0, rate));
        records.push_back(Zone(id + 2, layer, poly, e + 100, 6000100.0, rate));
        records.push_back(Zone(id + 3, layer, poly, e, 6000100.0, rate));
    };
    // Records number layers from 0 and the rate map's calls below from 1, so layer 0 here is read
    // back as layer 1. These two zones lie side by side and meet at easting 500100.
    zone(1, 0, 1, 500000.0, 80.0);
    zone(5, 0, 2, 500100.0, 120.0);
    zone(9, 1, 1, 500000.0, 45.0);   // the same PolyId in the next layer
    zone(13, 7, 1, 500000.0, 10.0);  // no such layer
    const fs::path master = WriteMaster(Masters, "VARIABLE.RMP", records);

    // Declared before config, so the folder object outlives the configuration that uses its path.
    testsupport::TempDir root;
    CConfigParams config(root.Path());
    ASSERT_TRUE(config.AddRig("SPRAYER"));
    CRigParams* rig = config.GetRigByName("SPRAYER");
    config.CurrentRig = rig;

    struct Case {
        int32_t type;
        bool control7300, control73V1;
    };
    // The same master is copied three times into one job, once per controller type. The first two
    // types each switch on their own rate control, and the third leaves both off.
    for (const Case& c : {Case{ect_7300, true, false}, Case{ect_73V1, false, true}, Case{ect_VRC_8000, false, false}}) {
        SCOPED_TRACE(c.type);
        rig->ControlType = c.type;
        // Both flags are reset on each pass; otherwise the one set for ect_7300 would still be on
        // when ect_73V1 is checked.
        rig->SprayController7300Params.ControlRate = false;
        rig->SprayController73V1Params.ControlRate = false;
        const SMasterCopyResult r = CopyMasterRateMap(Target(&config), master);
        EXPECT_TRUE(r.Read);
        // Shapes counts the refused zone too: four zones are read, one is refused, and the map
        // ends up with 2 + 1 polygons.
        EXPECT_EQ(r.Shapes, 4);
        EXPECT_EQ(r.Refused, 1);
        EXPECT_EQ(rig->SprayController7300Params.ControlRate.load(), c.control7300);
        EXPECT_EQ(rig->SprayController73V1Params.ControlRate.load(), c.control73V1);
    }
    {
        // The rate map is read directly here, so the work state's lock is held. The block ends
        // before the store is flushed, which releases the lock first.
        std::lock_guard<std::recursive_mutex> g(f.Work.GetLock());
        EXPECT_EQ(f.Work.RateMap.GetPolygonCount(1), 2);
        EXPECT_EQ(f.Work.RateMap.GetPolygonCount(2), 1);
        EXPECT_DOUBLE_EQ(f.Work.RateMap.GetRateAt(1, CPoint(500050.0, 6000050.0)), 80.0);
        EXPECT_DOUBLE_EQ(f.Work.RateMap.GetRateAt(1, CPoint(500150.0, 6000050.0)), 120.0);
        // This is the same point that gave 80 in layer 1, so the layers keep separate rates even
        // where PolyId and position match.
        EXPECT_DOUBLE_EQ(f.Work.RateMap.GetRateAt(2, CPoint(500050.0, 6000050.0)), 45.0);
        // The legend: step 0 and one step per rate.
        ASSERT_EQ(f.Work.RateMap.GetLegendCount(1), 3);
        // Steps are indexed from 0, so the last of layer 1's three steps, index 2, carries the
        // rate 120.
        EXPECT_DOUBLE_EQ(f.Work.RateMap.GetLegendValue(1, 2), 120.0);
        ASSERT_EQ(f.Work.RateMap.GetLegendCount(2), 2);
        EXPECT_DOUBLE_EQ(f.Work.RateMap.GetLegendValue(2, 1), 45.0);
    }
    // Every record is copied, the refused zone's too, once.
    EXPECT_EQ(f.Job.RateMapRecords.GetCount(), 16);
    ASSERT_TRUE(f.FlushStore());
    EXPECT_EQ(Count("RateMapData"), 16);
}

TEST_F(MasterCopy, AMasterThatCannotBeReadRemovesNothing) {
    // The job as it stands: one of each kind, in memory and in the file.
    RecordList boundary, obstacles, rates, lines;
    SquareMasterCopy<CBoundaryData>(boundary, 1, 1, 500000.0, 6000000.0);
    SquareMasterCopy<CObstacleData>(obstacles, 1, 1, 500000.0, 6000000.0);
    // The eastings alternate between 500050 and 500000 on one northing, so this zone has no area.
    // The map still counts it as a polygon, and the check for one polygon below relies on that.
    for (uint32_t i = 1; i <= 4; ++i) rates.push_back(Zone(i, 0, 1, 500000.0 + (i % 2) * 50, 6000000.0, 60.0));
    lines.push_back(RunLine(1, 500000.0));
    lines.push_back(RunLine(2, 500024.0));
    ASSERT_TRUE(CopyMasterBoundary(Target(), WriteMaster(Masters, "B.BDR", boundary)).Read);
    ASSERT_TRUE(CopyMasterObstacles(Target(), WriteMaster(Masters, "O.OBS", obstacles)).Read);
    ASSERT_TRUE(CopyMasterRateMap(Target(), WriteMaster(Masters, "R.RMP", rates)).Read);
    ASSERT_TRUE(CopyMasterRunLines(Target(), WriteMaster(Masters, "L.PRL", lines)).Read);
    // The starting rows must be in the file before any bad master is tried, so that later counts
    // compare against a settled state.
    ASSERT_TRUE(f.FlushStore());

    const fs::path missing = Masters / "GONE.BDR";
    const fs::path notAJob = Masters / "TEXT.BDR";
    std::FILE* file = std::fopen(notAJob.c_str(), "wb");
    std::fputs("Map,boundary exported as text\r\n", file);
    std::fclose(file);
    // Three different failures: a path with no file, a file that is not a database, and a master
    // to which no records were saved.
    std::vector<fs::path> bads{missing, notAJob, WriteMaster(Masters, "EMPTY.BDR", {})};
    // Masters holding every kind whose rows each carry one damaged cell: a
    // coordinate as text, a blob, infinity, NaN and a
    // polygon number as text.
    const struct {
        const char* name;
        // An SQL literal, quotes included, that is pasted into the UPDATE below. 9e999 is too
        // large for a double, so SQLite stores infinity. NaN has to be given as text, because
        // SQLite turns a real NaN into NULL.
        const char* value;
        const char* column;
    } damages[] = {{"text", "'east'", "Easting"},
                   {"blob", "x'0000A0C3'", "Easting"},
                   {"inf", "9e999", "Northing"},
                   {"nan", "'NaN'", "Northing"},
                   {"poly", "'one'", "PolyId"}};
    for (const auto& d : damages) {
        // One master holds all four kinds, so the same file can be given to all four copy
        // functions.
        RecordList all;
        SquareMasterCopy<CBoundaryData>(all, 1, 1, 510000.0, 6010000.0);
        SquareMasterCopy<CObstacleData>(all, 1, 1, 510000.0, 6010000.0);
        for (uint32_t i = 1; i <= 4; ++i) all.push_back(Zone(i, 0, 1, 510000.0 + (i % 2) * 50, 6010000.0, 70.0));
        all.push_back(RunLine(1, 510000.0));
        const fs::path master = WriteMaster(Masters, std::string(d.name) + ".BDR", all);
        sqlite3* db = nullptr;
        // The cells are changed through SQLite directly, since the record fields are numbers and
        // could not carry text or a blob.
        ASSERT_EQ(sqlite3_open(master.c_str(), &db), SQLITE_OK);
        // Run lines have no Easting, Northing or PolyId column, so the damage goes to LEasting,
        // RNorthing or LineSet instead.
        const std::string runColumn = std::string(d.column) == "Easting"    ? "LEasting"
                                      : std::string(d.column) == "Northing" ? "RNorthing"
                                                                            : "LineSet";
        for (const std::string table : {"BoundaryData", "ObstacleData", "RateMapData", "ParRunLineData"}) {
            const std::string column = table == "ParRunLineData" ? runColumn : d.column;
            // Just the row with Id 1 is damaged. For the kinds with four rows the other three stay
            // good, so a single bad cell must be enough to reject the whole master.
            const std::string sql = "UPDATE " + table + " SET " + column + "=" + d.value + " WHERE Id=1;";
            ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
        }
        sqlite3_close(db);
        bads.push_back(master);
    }
    // Eight masters go through four copy functions each. The job is checked again after each
    // master, so the trace names the file that changed something.
    for (const fs::path& bad : bads) {
        SCOPED_TRACE(bad.filename().string());
        EXPECT_FALSE(CopyMasterBoundary(Target(), bad).Read);
        EXPECT_FALSE(CopyMasterObstacles(Target(), bad).Read);
        EXPECT_FALSE(CopyMasterRateMap(Target(), bad).Read);
        EXPECT_FALSE(CopyMasterRunLines(Target(), bad).Read);
        EXPECT_EQ(f.Work.GetBoundaryCount(), 1);
        EXPECT_EQ(f.Job.Boundaries.Boundaries.GetCount(), 1);
        EXPECT_EQ(f.Job.ObstacleRecords.GetCount(), 4);
        EXPECT_EQ(f.Job.RateMapRecords.GetCount(), 4);
        EXPECT_EQ(f.Work.ParallelRunLines.GetCount(), 2);
        EXPECT_EQ(f.Job.ParRunLineRecords.GetCount(), 2);
        {
            std::lock_guard<std::recursive_mutex> g(f.Work.GetLock());
            EXPECT_EQ(f.Work.RateMap.GetPolygonCount(1), 1);
        }
        // Flushing before counting lets any delete or insert that a failed copy had queued reach
        // the file, where the counts would show it.
        ASSERT_TRUE(f.FlushStore());
        EXPECT_EQ(Count("BoundaryData"), 4);
        EXPECT_EQ(Count("ObstacleData"), 4);
        EXPECT_EQ(Count("RateMapData"), 4);
        EXPECT_EQ(Count("ParRunLineData"), 2);
    }
}

// A job edit that timed out never runs: the job and its file stay as they
// were, so memory and file still agree.
TEST_F(MasterCopy, AnEditThatDidNotRunChangesNothingAndQueuesNothing) {
    RecordList records;
    SquareMasterCopy<CBoundaryData>(records, 1, 1, 500000.0, 6000000.0);
    const fs::path master = WriteMaster(Masters, "LATE.BDR", records);
    SMasterCopyTarget t = Target();
    // Stands in for an edit that timed out: it returns false and does not call the function it is
    // given.
    t.Edit = [](std::function<void()>) { return false; };
    const SMasterCopyResult r = CopyMasterBoundary(t, master);
    // The master is read before the edit is attempted, so Read is true although Edited is false.
    EXPECT_TRUE(r.Read);
    EXPECT_FALSE(r.Edited);
    EXPECT_EQ(f.Work.GetBoundaryCount(), 0);
    // The job started without boundaries, so after the flush even one row would mean that the copy
    // had queued writes despite the failed edit.
    ASSERT_TRUE(f.FlushStore());
    EXPECT_EQ(Count("BoundaryData"), 0);
}

}  // namespace
