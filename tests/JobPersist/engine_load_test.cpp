/*
 * Writes small SQLite job files row by row, loads each with a persistence engine and checks where
 * the rows end up. The engine fills two collections, the work state used for drawing and lookup
 * and the open job's records, so many checks are made once in each. A file has to be complete and
 * its writer closed before the load starts, which is why writers live in inner blocks. Loading
 * reports progress through a callback, and the work state's run lines and rate map are read under
 * its lock. The later tests use damaged and missing rows to pin what is skipped and what fails the
 * load.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <initializer_list>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "API/Geometry/Alarms.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "tests/JobPersist/EngineTestKit.h"
#include "tests/Support/JobFileMaker.h"
#include "tests/Support/TempDir.h"

using enginekit::StartAndWait;
namespace fs = std::filesystem;

namespace {

// Member order matters: `folder` is worked out from `dir`, `work` takes the address of `alarms`,
// and `engine` comes after the collections it points to, so it is destroyed before them.
class EngineLoadTest : public ::testing::Test {
protected:
    EngineLoadTest() {
        SetLogFolder(dir.Path());
        // The tests write their job files here before an engine exists, and SQLite does not create
        // missing directories.
        fs::create_directories(folder);
    }
    // The body runs before the members are destroyed, so the log has left the temporary folder by
    // the time `dir` goes.
    ~EngineLoadTest() override { SetLogFolder(fs::path()); }

    // Loads `name` from the job folder, recording every progress call.
    bool Load(const std::string& fileName) {
        // The engine takes the name by non-const reference and may rewrite it, for instance
        // cutting a stored path down to its file part, so the caller's constant is copied first.
        std::string name = fileName;
        // On a second call the new engine is built before the assignment destroys the old one. The
        // collections are not emptied here; a test that loads twice has to clear them itself.
        engine = std::make_unique<CJobPersistenceEngine>(folder, name, &work, &jobs);
        // Hooked up before the start so that the first report is not missed. The lock is needed
        // because reports may come from the engine's thread while the test reads the list.
        engine->OnProgress = [this](int32_t total, int32_t loaded) {
            std::lock_guard<std::mutex> g(progressLock);
            progress.emplace_back(total, loaded);
        };
        return StartAndWait(*engine);
    }

    testsupport::TempDir dir;
    fs::path folder = JobFolderOf(dir.Path());
    CJobCollection jobs;
    CAlarmRegistry alarms;
    CWorkCollection work{&alarms};
    std::unique_ptr<CJobPersistenceEngine> engine;
    std::mutex progressLock;
    // Pairs of total and loaded rows in the order reported. Load does not empty it, so repeated
    // loads in one test append to the same list.
    std::vector<std::pair<int32_t, int32_t>> progress;
};

// Turns the position into a cell by dividing by the cell size and dropping the fraction, then
// walks that cell and counts `id`. A result of 1 means filed exactly once, 0 filed elsewhere or
// not at all, and 2 or more filed twice. Coordinates must not be negative, since the cell numbers
// are unsigned.
template <class T>
int CellCount(CAVLGridMap<uint32_t>& grid, double x, double y, uint32_t id) {
    uint32_t found = 0;
    const auto cx = static_cast<uint32_t>(x / GetGridCellSize());
    const auto cy = static_cast<uint32_t>(y / GetGridCellSize());
    int hits = 0;
    for (bool more = grid.FindFirst(cx, cy, found); more; more = grid.FindNext(found))
        if (found == id) ++hits;
    return hits;
}

// One file with rows of every kind; each placement checked where it lands.
TEST_F(EngineLoadTest, EveryTableLandsInTheWorkStateAndTheOpenJob) {
    {
        testsupport::JobFileWriter w(folder / "all.QVJ", true, false);
        CJobData h(1);
        h.Name = "North paddock";
        h.Zone = 55;
        h.ResI1 = 1;
        w.Insert(h);
        const double x0 = 600000.0, y0 = 6100000.0;
        // Two boundary polygons (runs of PolyId).
        const std::tuple<uint32_t, int32_t, double, double> boundary[] = {
            {1, 1, 0, 0}, {2, 1, 100, 0}, {3, 1, 100, 100}, {4, 2, 200, 0}, {5, 2, 300, 0}, {6, 2, 300, 50}, {7, 2, 200, 50}};
        for (auto [id, poly, dx, dy] : boundary) {
            CBoundaryData b(id);
            b.PolyId = poly;
            b.Easting = x0 + dx;
            b.Northing = y0 + dy;
            w.Insert(b);
        }
        CCoverageData c(11);
        c.LEasting = x0 + 10;
        c.LNorthing = y0 + 20;
        c.REasting = x0 + 34;
        c.RNorthing = y0 + 20;
        c.StatusField = 3;
        c.SectionsStatus = 5;
        // Refers to the section row with Id 1 written further down.
        c.SectionsId = 1;
        c.Bin1Rate = 80.5f;
        w.InsertCoverage(c);
        w.Finish();
        for (auto [id, status] : {std::pair<uint32_t, int32_t>{1, 1}, {2, 2}}) {
            CRunLineData r(id);
            r.LEasting = x0 + 5;
            r.LNorthing = y0 + id * 40.0;
            r.REasting = x0 + 95;
            r.RNorthing = y0 + id * 40.0;
            r.StatusField = status;
            w.Insert(r);
        }
        CMPointData m(4);
        m.Easting = x0 + 1;
        m.Northing = y0 + 2;
        m.TagName = "Gate";
        w.Insert(m);
        for (uint32_t id = 1; id <= 3; ++id) {
            CObstacleData o(id);
            // The shared PolyId makes one polygon of the three rows, and it is also the key the
            // polygon is later found under.
            o.PolyId = 9;
            o.Easting = x0 + 50 + id;
            o.Northing = y0 + 50;
            w.Insert(o);
        }
        for (uint32_t id = 1; id <= 6; ++id) {
            CRateMapData r(id);
            r.LayerId = id <= 3 ? 0 : 1;
            // PolyId is the same in both layers, so only the change of LayerId after row 3 can
            // split the six rows into two polygons. Layers count from 0 in the file and from 1 in
            // memory: LayerId 1 is checked below as layer 2.
            r.PolyId = 1;
            r.Rate = id <= 3 ? 50.0 : 70.0;
            r.Easting = x0 + (id % 3) * 10;
            r.Northing = y0 + (id % 2) * 10;
            w.Insert(r);
        }
        CSectionData s(1);
        const double widths[] = {2.0, 2.0, 4.0};
        s.SetSections(3, widths);
        w.Insert(s);
        CSummaryData su(1);
        w.Insert(su);
        CSundryData sd(2);
        sd.Operator = "Kim";
        w.Insert(sd);
        CWeatherData we(3);
        w.Insert(we);
        CBinData bin(2);
        w.Insert(bin);
        CBinProdData bp(2);
        w.Insert(bp);
        CBatchData ba(1);
        w.Insert(ba);
        CNameTag tag(1);
        w.Insert(tag);
    }
    ASSERT_TRUE(Load("all.QVJ")) << engine->GetErrorText();

    EXPECT_EQ(jobs.JobHeader.Name, "North paddock");
    EXPECT_EQ(jobs.JobHeader.Zone, 55);

    // Boundaries: one polygon per run of PolyId, in both places.
    ASSERT_EQ(work.GetBoundaryCount(), 2);
    ASSERT_EQ(jobs.Boundaries.Boundaries.GetCount(), 2);
    EXPECT_EQ(jobs.Boundaries.Boundaries.Find(2, 0)->GetCount(), 4);
    CPoint v;
    // Vertices are looked up by row Id, not by position: the polygon has only four, and Id 6 is
    // its third, at 600000 + 300.
    ASSERT_TRUE(jobs.Boundaries.Boundaries.Find(2, 0)->GetVertex(6, v));
    EXPECT_EQ(v.x, 600300.0);

    // Coverage: line, flags, sections, rate, grid cell of the midpoint.
    CCoverageLine* line = work.CoverageLines.Find(11, 0);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->Flag1, 1);
    EXPECT_EQ(line->Flag2, 1);
    EXPECT_EQ(line->Colour, 0xff0000u);
    EXPECT_EQ(line->SectionDataId, 1u);
    EXPECT_EQ(line->SectionMask, 5);
    EXPECT_FLOAT_EQ(line->GetAttribute(1), 80.5f);
    // The midpoint easting is 600000 + (10 + 34) / 2 = 600022. Both collections keep a grid of
    // their own, so each is checked.
    EXPECT_EQ(CellCount<uint32_t>(work.CoverageGrid, 600022.0, 6100020.0, 11), 1);
    EXPECT_EQ(CellCount<uint32_t>(jobs.CoverageGrid, 600022.0, 6100020.0, 11), 1);
    ASSERT_NE(jobs.CoverageRecords.Find(11, 0), nullptr);

    // Run lines by number, status flags, grid.
    CLine run;
    {
        // The lock covers the container only. Get fills the local `run`, which can then be checked
        // without it.
        std::lock_guard<std::recursive_mutex> g(work.GetLock());
        ASSERT_EQ(work.RunLines.GetCount(), 2);
        ASSERT_TRUE(work.RunLines.Get(2, run));
    }
    EXPECT_EQ(run.Flag1, 0);
    EXPECT_EQ(run.Flag2, 1);
    EXPECT_EQ(CellCount<uint32_t>(work.RunLineGrid, 600050.0, 6100080.0, 2), 1);
    EXPECT_EQ(CellCount<uint32_t>(jobs.RunLineGrid, 600050.0, 6100080.0, 2), 1);
    EXPECT_EQ(jobs.RunLineRecords.GetCount(), 2);

    ASSERT_NE(work.MarkedPoints.Find(4, 0), nullptr);
    EXPECT_EQ(work.MarkedPoints.Find(4, 0)->Tag, "Gate");
    EXPECT_EQ(jobs.MPointRecords.GetCount(), 1);

    int obstacles = 0;
    work.ForEachObstaclePolygon([&](uint32_t key, const CPolygon& p) {
        EXPECT_EQ(key, 9u);
        EXPECT_EQ(p.GetCount(), 3);
        ++obstacles;
    });
    EXPECT_EQ(obstacles, 1);
    EXPECT_EQ(jobs.ObstacleRecords.GetCount(), 3);

    {
        std::lock_guard<std::recursive_mutex> g(work.GetLock());
        EXPECT_EQ(work.RateMap.GetPolygonCount(1), 1);
        EXPECT_EQ(work.RateMap.GetPolygonCount(2), 1);
        EXPECT_TRUE(work.RateMap.IsLoaded());
        CPolygon p;
        ASSERT_TRUE(work.RateMap.GetFirstPolygon(2, p));
        EXPECT_EQ(p.Layer, 2);
        EXPECT_EQ(p.Value, 70.0);
    }
    EXPECT_EQ(jobs.RateMapRecords.GetCount(), 6);

    ASSERT_NE(jobs.GetLatestSectionData(), nullptr);
    ASSERT_NE(work.SectionRecords.Find(1, 0), nullptr);
    // Each collection must hold its own section record; one object shared by both would fail here.
    EXPECT_NE(work.SectionRecords.Find(1, 0), jobs.GetLatestSectionData());
    EXPECT_EQ(work.SectionRecords.Find(1, 0)->GetSectionWidth(2), 4.0);
    EXPECT_EQ(jobs.SummaryRecords.GetCount(), 1);
    EXPECT_EQ(jobs.GetLatestSundryData()->Operator, "Kim");
    EXPECT_EQ(jobs.WeatherRecords.GetCount(), 1);
    EXPECT_EQ(jobs.GetBinDataId(1), 2u);
    EXPECT_EQ(jobs.BinProdRecords.GetCount(), 1);
    EXPECT_EQ(jobs.BatchRecords.GetCount(), 1);

    // Extent over boundaries, coverage, lines, obstacles and rate map.
    EXPECT_EQ(work.MinEasting, 600000.0);
    EXPECT_EQ(work.MaxEasting, 600300.0);
    EXPECT_EQ(work.MinNorthing, 6100000.0);
    EXPECT_EQ(work.MaxNorthing, 6100100.0);

    // Progress: header, then tables; obstacle, rate-map and header rows are
    // in the total but never counted as loaded (nor the name tag).
    std::lock_guard<std::mutex> g(progressLock);
    ASSERT_FALSE(progress.empty());
    const int32_t total = 1 + 7 + 1 + 2 + 1 + 3 + 6 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1;
    EXPECT_EQ(progress.front(), std::make_pair(total, 0));
    EXPECT_EQ(progress.back(), std::make_pair(total, total - 1 - 3 - 6 - 1));
    for (size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i].second, progress[i - 1].second);
}

// A lone row is dropped from both collections. In a larger set each row keeps its Id and position,
// but status, set number and job Id are replaced on loading.
TEST_F(EngineLoadTest, ParallelLinesLoadOnlyAsASetOfTwoOrMore) {
    const struct {
        int rows;
        int loaded;
    } cases[] = {{1, 0}, {2, 2}, {3, 3}};
    for (const auto& c : cases) {
        const std::string name = "par" + std::to_string(c.rows) + ".QVJ";
        {
            testsupport::JobFileWriter w(folder / name);
            for (int i = 1; i <= c.rows; ++i) {
                // Ids 10, 20, 30 leave gaps, so finding 20 later shows that rows are not
                // renumbered.
                CParRunLineData p(static_cast<uint32_t>(i * 10));
                p.LEasting = 1000.0 * i;
                p.REasting = 1000.0 * i + 5;
                p.StatusField = 0;
                p.LineSet = 7;
                p.JobId = 99;
                w.Insert(p);
            }
        }
        // The fixture's collections outlive each pass and would still hold the previous file's
        // lines.
        jobs.Clear();
        work.Clear();
        ASSERT_TRUE(Load(name)) << engine->GetErrorText();
        EXPECT_EQ(work.ParallelRunLines.GetCount(), c.loaded) << c.rows;
        ASSERT_EQ(jobs.ParRunLineRecords.GetCount(), c.loaded) << c.rows;
        if (c.loaded > 0) {
            CParRunLineData* r = jobs.ParRunLineRecords.Find(20, 0);
            ASSERT_NE(r, nullptr);
            // The file holds status 0, set 7 and job 99; the loaded record has 2, 1 and 1. Status
            // 2 is also why Flag2 is set on the line below.
            EXPECT_EQ(r->StatusField, 2);
            EXPECT_EQ(r->LineSet, 1);
            EXPECT_EQ(r->JobId, 1);
            EXPECT_EQ(r->LEasting, 2000.0);
            EXPECT_EQ(work.ParallelRunLines.Find(20, 0)->Flag2, 1);
        }
    }
}

// A generated 100 ha job: 42,000 coverage rows in five pages, 4,200 run
// lines and a boundary of 1,000 vertices.
TEST_F(EngineLoadTest, HundredHectareJobLoadsCompletelyWithProgress) {
    const testsupport::GeneratedJob g = testsupport::MakeFieldJob(folder / "100ha.QVJ");
    ASSERT_TRUE(Load("100ha.QVJ")) << engine->GetErrorText();
    EXPECT_EQ(jobs.CoverageRecords.GetCount(), g.CoverageRows);
    EXPECT_EQ(work.CoverageLines.GetCount(), g.CoverageRows);
    EXPECT_EQ(jobs.RunLineRecords.GetCount(), g.RunLines);
    {
        std::lock_guard<std::recursive_mutex> lk(work.GetLock());
        EXPECT_EQ(work.RunLines.GetCount(), g.RunLines);
    }
    ASSERT_EQ(work.GetBoundaryCount(), 1);
    EXPECT_EQ(jobs.Boundaries.Boundaries.Find(1, 0)->GetCount(), g.BoundaryVertices);
    // 100 ha is 1,000,000 square metres.
    EXPECT_NEAR(jobs.Boundaries.Boundaries.Find(1, 0)->GetArea(), 1.0e6, 1.0);
    EXPECT_EQ(jobs.BinRecords.GetCount(), g.Bins);
    // Every coverage Id is filed in the cell of its midpoint.
    EXPECT_EQ(CellCount<uint32_t>(work.CoverageGrid, 500012.0, 5800000.5, 1), 1);
    // The last row lies in the 42nd strip of width 24: 41 * 24 + 12 = 996 east. With 42,000 rows
    // in 42 strips, each holds 1,000.
    EXPECT_EQ(CellCount<uint32_t>(jobs.CoverageGrid, 500000.0 + 41 * 24 + 12, 5800999.5, 42000), 1);

    std::lock_guard<std::mutex> lk(progressLock);
    const int32_t total = 1 + g.CoverageRows + g.RunLines + g.BoundaryVertices + g.Sections + g.Bins;
    EXPECT_EQ(progress.back(), std::make_pair(total, total - 1));
    // Requires more than one report per hundred rows on average, so progress cannot arrive in a
    // few large jumps.
    EXPECT_GT(progress.size(), static_cast<size_t>(total / 100));
    EXPECT_TRUE(engine->IsInitialised());
}

// Rows that cannot be read (here: a value longer than the connection
// accepts) are skipped, the rest of the table still loads, and the open
// job's next Ids stay above every Id the file holds, so later records of
// each kind are written instead of colliding with a damaged row.
TEST_F(EngineLoadTest, UnreadableRowsAreSkippedAndNextIdsStayAboveEveryStoredId) {
    {
        testsupport::JobFileWriter w(folder / "rows.QVJ");
        for (uint32_t id = 1; id <= 25; ++id) w.InsertCoverage(enginekit::Coverage(id));
        w.Finish();
        for (uint32_t id = 1; id <= 5; ++id) {
            CRunLineData r(id);
            r.LEasting = r.REasting = 500000.0;
            r.LNorthing = 5800000.0;
            r.RNorthing = 5800010.0;
            w.Insert(r);
        }
        for (uint32_t id = 1; id <= 4; ++id) {
            CParRunLineData p(id);
            p.LEasting = p.REasting = 500000.0 + id;
            w.Insert(p);
            CBoundaryData b(id);
            b.PolyId = 1;
            // Rows 1 to 3 form a triangle, so the polygon still has three vertices after row 4 is
            // damaged.
            b.Easting = 500000.0 + (id == 2 ? 100 : 0);
            b.Northing = 5800000.0 + (id == 3 ? 100 : 0);
            w.Insert(b);
        }
        for (uint32_t id = 1; id <= 3; ++id) {
            CMPointData m(id);
            m.TagName = "P";
            w.Insert(m);
        }
        for (uint32_t id = 2; id <= 5; ++id) {
            CBinData b(id);
            b.BinNum = static_cast<int32_t>(id - 1);
            w.Insert(b);
        }
        for (uint32_t id = 2; id <= 3; ++id) {
            CBinProdData p(id);
            w.Insert(p);
        }
        // The zeros become letters because SQLite would turn a text of digits into a number in a
        // FLOAT column, and the value would no longer be too long.
        const std::string big = "replace(hex(zeroblob(2000)),'0','z')";  // 4000 characters
        // Row 7 tests going on after a gap. Rows 24 and 25 are the highest Ids, so a next Id taken
        // from the rows that loaded would be 24 and collide.
        w.Exec("UPDATE CoverageData SET LEasting=" + big + " WHERE Id IN (7, 24, 25);");
        w.Exec("UPDATE RunLineData SET LEasting=" + big + " WHERE Id=5;");
        w.Exec("UPDATE ParRunLineData SET LEasting=" + big + " WHERE Id=4;");
        w.Exec("UPDATE BoundaryData SET Easting=" + big + " WHERE Id=4;");
        w.Exec("UPDATE MPointData SET TagName=" + big + " WHERE Id=3;");
        w.Exec("UPDATE BinData2 SET TargetRate=" + big + " WHERE Id=5;");
        w.Exec("UPDATE BinProdData SET Name=" + big + " WHERE Id=3;");
    }
    // Load is not used because the connection hook has to be set between construction and start.
    std::string name = "rows.QVJ";
    engine = std::make_unique<CJobPersistenceEngine>(folder, name, &work, &jobs);
    // The limit comes in once loading starts (the integrity check reads
    // every value and would refuse the file).
    engine->OnConnectionOpened = [](sqlite3* db) {
        sqlite3_trace_v2(
            db, SQLITE_TRACE_STMT,
            [](unsigned, void* ctx, void*, void* x) -> int {
                // Runs as each statement starts and waits for the loader's first row count. The
                // prefix must match the loader's SQL exactly; otherwise the limit is never set and
                // the long values are read like others.
                if (std::string_view(static_cast<const char*>(x)).starts_with("SELECT count(*)"))
                    sqlite3_limit(static_cast<sqlite3*>(ctx), SQLITE_LIMIT_LENGTH, 1000);
                return 0;
            },
            db);
    };
    ASSERT_TRUE(StartAndWait(*engine)) << engine->GetErrorText();

    // Coverage goes on past the unreadable row 7: 1..6 and 8..23.
    EXPECT_EQ(jobs.CoverageRecords.GetCount(), 22);
    EXPECT_EQ(work.CoverageLines.GetCount(), 22);
    EXPECT_EQ(jobs.CoverageRecords.Find(7, 0), nullptr);
    EXPECT_NE(jobs.CoverageRecords.Find(8, 0), nullptr);
    EXPECT_NE(jobs.CoverageRecords.Find(23, 0), nullptr);
    EXPECT_EQ(jobs.RunLineRecords.GetCount(), 4);
    EXPECT_EQ(jobs.ParRunLineRecords.GetCount(), 3);
    EXPECT_EQ(jobs.MPointRecords.GetCount(), 2);
    EXPECT_EQ(jobs.BinRecords.GetCount(), 3);
    EXPECT_EQ(jobs.Boundaries.Boundaries.Find(1, 0)->GetCount(), 3);

    // Each expected value is the highest Id in the file plus one, damaged rows included: bins
    // reach 5, so the next is 6.
    const struct {
        const char* kind;
        uint32_t next;
        uint32_t expected;
    } next[] = {
        {"coverage", jobs.NextCoverageId(), 26},       {"run line", jobs.NextRunLineId(), 6},
        {"parallel line", jobs.NextParRunLineId(), 5}, {"marked point", jobs.NextMPointId(), 4},
        {"boundary vertex", jobs.NextBoundaryVertexId(), 5}, {"bin", jobs.NextBinDataId(), 6},
        {"bin product", jobs.NextBinProdDataId(), 4},
    };
    for (const auto& n : next) EXPECT_EQ(n.next, n.expected) << n.kind;

    // Records under those Ids reach the file (no collision with a damaged row).
    CCoverageData c = enginekit::Coverage(jobs.NextCoverageId());
    CRunLineData r(jobs.NextRunLineId());
    CParRunLineData p(jobs.NextParRunLineId());
    CMPointData m(jobs.NextMPointId());
    CBoundaryData b(jobs.NextBoundaryVertexId());
    CBinData bin(jobs.NextBinDataId());
    CBinProdData prod(jobs.NextBinProdDataId());
    for (const CJobPersistObject* rec : std::initializer_list<const CJobPersistObject*>{&c, &r, &p, &m, &b, &bin, &prod})
        ASSERT_TRUE(engine->Save(rec));
    // Save only queues a record, so the queue has to drain before the commit can take all seven
    // along.
    ASSERT_TRUE(enginekit::WaitForEmptyQueue(*engine));
    engine->Commit();
    EXPECT_EQ(engine->GetHealth().WriteFailures, 0u) << engine->GetHealth().LastFailure;
    // The 25 original rows, three of them damaged but still stored, plus the new one.
    EXPECT_EQ(enginekit::QueryInt(folder / name, "SELECT count(*) FROM CoverageData;"), 26);

    jobs.Clear();  // a new job starts from 1 again
    EXPECT_EQ(jobs.NextCoverageId(), 1u);
    // Bin Ids start at 2 in an empty job, unlike coverage.
    EXPECT_EQ(jobs.NextBinDataId(), 2u);
}

// The file has its tables but no job header row. That alone must fail the load instead of opening
// a job with a default header.
TEST_F(EngineLoadTest, UnreadableHeaderFailsTheLoad) {
    { testsupport::JobFileWriter w(folder / "nohdr.QVJ", true, false); }
    EXPECT_FALSE(Load("nohdr.QVJ"));
    EXPECT_TRUE(engine->HasFailed());
    EXPECT_EQ(engine->GetErrorText(), "Failed to create read job record");
}

}  // namespace
