// A named job opened by the headless run takes what the run screen takes
// from it: the rate source from its rate map and the guidance mode it was
// left in; and the job list's record takes the areas the run leaves.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/JobHistory.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/JobPersist/JobOpening.h"
#include "Headless/HeadlessRun.h"
#include "tests/Headless/PodRig.h"
#include "tests/Headless/ShortFieldRun.h"
#include "tests/Support/DriveGenerator.h"
#include "tests/Support/TempDir.h"

// Named: the folder's tests are built as one unit.
namespace jobopening {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRig = "POD RIG";
constexpr double kRigRate = 30.0;
constexpr int kSections = 5;

// Runs statements with bound reals on the job file (no other connection is open).
class JobFileWriter {
public:
    explicit JobFileWriter(const fs::path& file) { EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK); }
    ~JobFileWriter() { sqlite3_close(db_); }
    void Exec(const std::string& sql, const std::vector<double>& values = {}) {
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
        for (size_t i = 0; i < values.size(); ++i) sqlite3_bind_double(s, static_cast<int>(i + 1), values[i]);
        EXPECT_EQ(sqlite3_step(s), SQLITE_DONE) << sqlite3_errmsg(db_);
        sqlite3_finalize(s);
    }

private:
    sqlite3* db_ = nullptr;
};

struct Rect {
    double x0, y0, x1, y1;
    // At least `margin` inside.
    bool Inside(double x, double y, double margin) const {
        return x >= x0 + margin && x <= x1 - margin && y >= y0 + margin && y <= y1 - margin;
    }
    // At least `margin` outside.
    bool Outside(double x, double y, double margin) const {
        return x < x0 - margin || x > x1 + margin || y < y0 - margin || y > y1 + margin;
    }
};

// The short field with its job, made by a run without application (no
// coverage, no boundary), in a data root holding the pod rig.
class JobOpening : public ::testing::Test {
protected:
    void SetUp() override {
        // Five 4.8 m sections 2 m behind the antenna, the rig's own rate 30 L/ha.
        headlesstest::SeedPodRig(root.Path(), kRig, kSections, 4.8, 2.0,
                                 [](CRigParams& rig) { rig.Mistbox6106Params.TargetRate = kRigRate; });
        drive = testsupport::GenerateShortFieldDrive(testsupport::ShortFieldPlan());
        gps = root / "short.nmea";
        std::ofstream(gps, std::ios::binary) << drive.nmea;
        job = headlesstest::RunShortField(root.Path(), "", kRig);
        ASSERT_TRUE(fs::exists(job));
    }

    headless::SRunSummary Run(const fs::path& jobFile) {
        headless::SRunOptions o;
        o.DataRoot = root.Path();
        o.GpsFile = gps;
        o.JobName = jobFile.filename().string();
        o.ApplicationOn = true;
        o.SimulatePod = true;
        headless::CHeadlessRun run(o);
        run.Open();
        run.Run();
        return run.Finish();
    }

    // Field coordinates (from the south-west corner) to UTM.
    double E(double x) const { return drive.e0 + x; }
    double N(double y) const { return drive.n0 + y; }

    testsupport::TempDir root;
    testsupport::GeneratedDrive drive;
    fs::path gps, job;
};

// The map lies over the three passes (x 12, 36 and 52.8 m, y 24 .. 64 m),
// not over the headland side along the south edge (y 12 m) nor the turns'
// far ends: three bands south to north at 80, 40 and 120.55 L/ha, the
// middle one with a hole round the second pass.
TEST_F(JobOpening, ARateMapJobIsAppliedAtTheMapsRatesAndNowhereElse) {
    struct Zone {
        Rect r;
        double rate;
    };
    const std::vector<Zone> zones = {{{0, 20, 66, 36}, 80.0}, {{0, 36, 66, 52}, 40.0}, {{0, 52, 66, 68}, 120.55}};
    const Rect map{0, 20, 66, 68};
    const Rect hole{26, 39, 46, 49};
    {
        JobFileWriter w(job);
        int id = 0, poly = 0;
        auto ring = [&](const Rect& r, double rate) {
            for (auto [x, y] : {std::pair{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}, {r.x0, r.y0}})
                w.Exec("INSERT INTO RateMapData (Id, JobId, LayerId, PolyId, Easting, Northing, Rate) VALUES (" +
                           std::to_string(++id) + ", 1, 0, " + std::to_string(poly) + ", ?, ?, ?)",
                       {E(x), N(y), rate});
        };
        for (const Zone& z : zones) {
            ++poly;
            ring(z.r, z.rate);
            if (z.rate == 40.0) ring(hole, z.rate);  // the same polygon: even-odd makes it a hole
        }
    }

    const headless::SRunSummary s = Run(job);
    EXPECT_EQ(s.RateSource, kRateSourceMap);
    EXPECT_NE(headless::FormatSummary(s).find("rate source: the job's rate map\n"), std::string::npos);
    ASSERT_TRUE(s.StoreFailure.empty()) << s.StoreFailure;
    ASSERT_TRUE(s.JobListFailure.empty()) << s.JobListFailure;

    // Every record whose boom centre lies well inside a zone carries that
    // zone's rate; none was applied well inside the hole or off the map
    // (the pod takes a few fixes to follow a new rate, so 5 m is left at
    // each edge).
    constexpr double kMargin = 5.0;
    std::vector<int> inZone(zones.size(), 0);
    int offMap = 0, inHole = 0, checked = 0;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(job.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* q = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT Id, LEasting, LNorthing, REasting, RNorthing, SectionsStatus, Bin1Rate "
                                 "FROM CoverageData ORDER BY Id",
                                 -1, &q, nullptr),
              SQLITE_OK);
    while (sqlite3_step(q) == SQLITE_ROW) {
        if ((sqlite3_column_int(q, 5) & ((1 << kSections) - 1)) == 0) continue;  // a run's marker, all closed
        const double x = (sqlite3_column_double(q, 1) + sqlite3_column_double(q, 3)) / 2.0 - drive.e0;
        const double y = (sqlite3_column_double(q, 2) + sqlite3_column_double(q, 4)) / 2.0 - drive.n0;
        const double rate = sqlite3_column_double(q, 6);
        const std::string at = "record " + std::to_string(sqlite3_column_int(q, 0)) + " at (" + std::to_string(x) +
                               ", " + std::to_string(y) + ") rate " + std::to_string(rate);
        ++checked;
        if (map.Outside(x, y, kMargin)) {
            ++offMap;
            ADD_FAILURE() << at << ": applied off the map";
        } else if (hole.Inside(x, y, kMargin)) {
            ++inHole;
            ADD_FAILURE() << at << ": applied in the hole";
        }
        for (size_t z = 0; z < zones.size(); ++z) {
            if (!zones[z].r.Inside(x, y, kMargin) || !hole.Outside(x, y, kMargin)) continue;
            ++inZone[z];
            EXPECT_NEAR(rate, zones[z].rate, 0.0501) << at;  // the pod is told tenths of a L/ha
        }
        if (offMap + inHole > 10) break;
    }
    sqlite3_finalize(q);
    sqlite3_close(db);
    EXPECT_GT(checked, 20);
    for (size_t z = 0; z < zones.size(); ++z) EXPECT_GT(inZone[z], 3) << "zone at " << zones[z].rate << " L/ha";

    // The job list shows the area the job header holds.
    CConfigParams config(root.Path());
    const CJobsHistory* history = FindJobsHistoryOfFile(config, job.filename().string());
    ASSERT_NE(history, nullptr);
    EXPECT_GT(s.AreaHa, 0.0);
    EXPECT_NEAR(history->AreaCovered, s.AreaHa, 1e-6);
}

// A job left in parallel mode (an A-B line with its parallels) guides on
// them again and records no boundary; with the mode off the same job
// records the boundary the master switch starts.
TEST_F(JobOpening, AJobLeftInParallelModeGuidesOnItsLinesAndRecordsNoBoundary) {
    for (const bool parallel : {true, false}) {
        SCOPED_TRACE(parallel ? "parallel" : "run lines");
        const fs::path copy = job.parent_path() / (parallel ? "PARALLEL.QVJ" : "RUNLINES.QVJ");
        fs::copy_file(job, copy);
        {
            JobFileWriter w(copy);
            for (int k = 0; k < 3; ++k)
                w.Exec("INSERT INTO ParRunLineData (Id, JobId, LEasting, LNorthing, REasting, RNorthing, StatusField, "
                       "LineSet) VALUES (" + std::to_string(500 + k) + ", 1, ?, ?, ?, ?, 2, 1)",
                       {E(12.0 + 24.0 * k), N(0.0), E(12.0 + 24.0 * k), N(88.0)});
            w.Exec(std::string("UPDATE JobData SET LastModeParallel = ") + (parallel ? "1" : "0"));
        }
        const headless::SRunSummary s = Run(copy);
        ASSERT_TRUE(s.StoreFailure.empty()) << s.StoreFailure;
        EXPECT_EQ(s.ParallelMode, parallel);
        EXPECT_NE(headless::FormatSummary(s).find(parallel ? "guidance mode: parallel lines\n"
                                                           : "guidance mode: run lines\n"),
                  std::string::npos);
        EXPECT_GT(s.CoverageRows, 20);
        if (parallel) {
            EXPECT_EQ(s.BoundaryVertices, 0) << headless::FormatSummary(s);
        } else {
            EXPECT_GT(s.BoundaryVertices, 20) << headless::FormatSummary(s);
        }
    }
}

}  // namespace
}  // namespace jobopening
