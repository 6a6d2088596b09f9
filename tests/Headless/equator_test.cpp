// Fields across and along the equator, worked without screens, against the
// same drives 110 m north where both ends of every fix lie in one
// hemisphere. A job's plane is one plane: its zone and its hemisphere are
// held from the first fix, so northings run on across the equator instead
// of jumping by the southern false northing.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "API/Geometry/Polygon.h"
#include "API/JobPersist/JobPersistObjects.h"
#include "Headless/HeadlessRun.h"
#include "tests/Headless/PodRig.h"
#include "tests/Support/DriveGenerator.h"
#include "tests/Support/SqlQuery.h"
#include "tests/Support/TempDir.h"

namespace equatortest {

namespace fs = std::filesystem;

constexpr const char* kRig = "POD RIG";
constexpr double kMetresPerDegree = 110574.0;  // of latitude at the equator
constexpr double kBeside = 0.001;              // degrees north: about 110 m

struct SRow {
    double le, ln, re, rn;
};

struct SJobFigures {
    headless::SRunSummary Summary;
    fs::path JobFile;
    std::vector<SRow> Rows;
    double BoundaryHa = 0.0;
    int64_t Zone = 0, Hemisphere = 0;
};

void Exec(const fs::path& file, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// The rig of the volume tests: three 4 m sections, run lines right, so the
// clockwise lap closes a boundary along the field edge.
void Seed(const fs::path& root) {
    headlesstest::SeedPodRig(root, kRig, 3, 4.0, 2.0, [](CRigParams& r) {
        r.Mistbox6106Params.TargetRate = 120.0;
        r.LayoutParams.Direction = 1;
    });
}

// The drive of `plan` through the headless run on a new job (or the named
// one), the figures read back from the job file.
SJobFigures Work(const fs::path& root, const testsupport::FieldDrivePlan& plan, const std::string& name,
                 const std::string& jobName = {}) {
    const fs::path file = root / (name + ".nmea");
    std::ofstream(file, std::ios::binary) << testsupport::GenerateFieldDrive(plan).nmea;
    headless::SRunOptions o;
    o.DataRoot = root;
    o.GpsFile = file;
    o.RigName = kRig;
    o.JobName = jobName;
    o.Pace = headless::ePace::Fast;
    o.ApplicationOn = true;
    o.SimulatePod = true;
    headless::CHeadlessRun run(o);
    run.Open();
    run.Run();
    SJobFigures f;
    f.Summary = run.Finish();
    f.JobFile = run.JobFile();
    const fs::path& job = f.JobFile;
    CPolygon boundary;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(job.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    auto each = [&](const char* sql, const std::function<void(sqlite3_stmt*)>& row) {
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        while (sqlite3_step(st) == SQLITE_ROW) row(st);
        sqlite3_finalize(st);
    };
    each("SELECT LEasting, LNorthing, REasting, RNorthing FROM CoverageData ORDER BY Id", [&](sqlite3_stmt* st) {
        f.Rows.push_back({sqlite3_column_double(st, 0), sqlite3_column_double(st, 1), sqlite3_column_double(st, 2),
                          sqlite3_column_double(st, 3)});
    });
    int64_t vertices = 0;
    each("SELECT Easting, Northing FROM BoundaryData ORDER BY Id", [&](sqlite3_stmt* st) {
        boundary.AppendVertex(CPoint(sqlite3_column_double(st, 0), sqlite3_column_double(st, 1)));
        ++vertices;
    });
    sqlite3_close(db);
    f.BoundaryHa = vertices > 2 ? boundary.GetArea() * 0.0001 : 0.0;
    f.Zone = testsupport::QueryInt(job, "SELECT Zone FROM JobData WHERE Id=1");
    f.Hemisphere = testsupport::QueryInt(job, "SELECT ResI2 FROM JobData WHERE Id=1");
    return f;
}

// The largest step between one row and the next: a plane that changes
// hemisphere under the drive steps by ten thousand kilometres.
double LargestStep(const std::vector<SRow>& rows) {
    double worst = 0.0;
    for (size_t k = 1; k < rows.size(); ++k)
        worst = std::max(worst, std::hypot(rows[k].le - rows[k - 1].le, rows[k].ln - rows[k - 1].ln));
    return worst;
}

struct SEquatorCase {
    const char* Name;
    double SouthEdgeM;  // the field's south edge, metres north of the equator
    double Longitude;
    double Hz;
    bool FirstFixNorth;  // the lap starts 12 m north of the south edge
};

void PrintTo(const SEquatorCase& c, std::ostream* os) { *os << c.Name; }

class EquatorField : public ::testing::TestWithParam<SEquatorCase> {};

// The lap (north along the west edge, south along the east) and the passes
// up and down between, with 0.3 m of noise: the field beside gives the
// truth the equator must not change.
TEST_P(EquatorField, GivesWhatTheSameFieldBesideItGives) {
    const SEquatorCase c = GetParam();
    testsupport::TempDir dir;
    Seed(dir.Path());
    testsupport::FieldDrivePlan plan = headlesstest::PodLapPlan();
    plan.hz = c.Hz;
    plan.noiseM = 0.3;
    plan.lat0 = c.SouthEdgeM / kMetresPerDegree;
    plan.lon0 = c.Longitude;
    const SJobFigures equator = Work(dir.Path(), plan, "equator");
    plan.lat0 += kBeside;
    const SJobFigures beside = Work(dir.Path(), plan, "beside");

    ASSERT_TRUE(equator.Summary.StoreFailure.empty()) << equator.Summary.StoreFailure;
    ASSERT_TRUE(equator.Summary.JobListFailure.empty()) << equator.Summary.JobListFailure;
    EXPECT_EQ(equator.Summary.FixesProcessed, beside.Summary.FixesProcessed);
    EXPECT_EQ(equator.Summary.UnreadableFixes, 0);

    // The control is a field: a lap's boundary and some passes' strips.
    ASSERT_GT(beside.Summary.AreaHa, 0.3);
    ASSERT_GT(beside.BoundaryHa, 0.3);
    ASSERT_GT(beside.Rows.size(), 100u);

    // One plane: no row steps further than a fix can, and the plane is the
    // first fix's hemisphere, held in the job file with the zone.
    EXPECT_LT(LargestStep(equator.Rows), 30.0);
    EXPECT_EQ(equator.Hemisphere, c.FirstFixNorth ? kHemisphereNorth : kHemisphereSouth);
    EXPECT_EQ(beside.Hemisphere, kHemisphereNorth);
    EXPECT_EQ(equator.Zone, beside.Zone);
    for (const SRow& r : equator.Rows) {
        const double n = c.FirstFixNorth ? r.ln : r.ln - 10000000.0;
        ASSERT_LT(std::fabs(n), 200.0) << "a row at northing " << r.ln;
    }

    // What was recorded is what the field beside records: area, rows, run
    // lines, boundary, in the summary and the job list alike.
    EXPECT_NEAR(equator.Summary.AreaHa, beside.Summary.AreaHa, 0.002 * beside.Summary.AreaHa);
    EXPECT_NEAR(equator.BoundaryHa, beside.BoundaryHa, 0.001 * beside.BoundaryHa);
    EXPECT_EQ(equator.Rows.size(), beside.Rows.size());
    EXPECT_EQ(equator.Summary.RunLines, beside.Summary.RunLines);
    EXPECT_EQ(equator.Summary.Boundaries, beside.Summary.Boundaries);
    RecordProperty("figures", std::to_string(equator.Summary.AreaHa) + " " + std::to_string(beside.Summary.AreaHa) +
                                  " ha, rows " + std::to_string(equator.Rows.size()) + " " +
                                  std::to_string(beside.Rows.size()) + ", run lines " +
                                  std::to_string(equator.Summary.RunLines) + " " +
                                  std::to_string(beside.Summary.RunLines) + ", boundary " +
                                  std::to_string(equator.BoundaryHa) + " " + std::to_string(beside.BoundaryHa));
}

INSTANTIATE_TEST_SUITE_P(
    Headless, EquatorField,
    ::testing::Values(SEquatorCase{"AcrossFirstFixSouth_37E", -30.0, 37.07, 5.0, false},
                      SEquatorCase{"AcrossFirstFixNorth_78W", -10.0, -78.0, 5.0, true},
                      // The south headland's centre line (6 m in) on the equator.
                      SEquatorCase{"AlongTheSouthEdge_37E", -6.0, 37.07, 5.0, true},
                      // The north headland's (54 m in), all else south of it.
                      SEquatorCase{"AlongTheNorthEdge_78W_10Hz", -54.0, -78.0, 10.0, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// A job keeps its plane when it is opened again: the second run starts north
// of the equator on a job whose plane is southern and records on in it. A
// job stored before the hemisphere was held (ResI2 0) takes its first fix's,
// as every fix of it did then, and holds it from there.
TEST(EquatorJob, AnOpenedJobKeepsItsPlaneAndAnOldOneTakesItsFirstFixes) {
    testsupport::TempDir dir;
    Seed(dir.Path());
    testsupport::FieldDrivePlan south = headlesstest::PodLapPlan();
    south.lat0 = -200.0 / kMetresPerDegree;
    south.lon0 = 37.07;
    testsupport::FieldDrivePlan across = south;
    across.lat0 = -10.0 / kMetresPerDegree;  // first fix 2 m north

    const SJobFigures first = Work(dir.Path(), south, "south");
    ASSERT_EQ(first.Hemisphere, kHemisphereSouth);
    const std::string name = first.JobFile.filename().string();
    const SJobFigures second = Work(dir.Path(), across, "across", name);
    EXPECT_EQ(second.Hemisphere, kHemisphereSouth);
    ASSERT_GT(second.Rows.size(), first.Rows.size());
    for (size_t k = first.Rows.size(); k < second.Rows.size(); ++k)
        ASSERT_NEAR(second.Rows[k].ln, 10000000.0, 200.0) << "row " << k;

    // As an older program left it: zone set, no hemisphere.
    Exec(second.JobFile, "UPDATE JobData SET ResI2=0 WHERE Id=1");
    const SJobFigures third = Work(dir.Path(), across, "across-again", name);
    EXPECT_EQ(third.Hemisphere, kHemisphereNorth);
    ASSERT_GT(third.Rows.size(), second.Rows.size());
    for (size_t k = second.Rows.size(); k < third.Rows.size(); ++k)
        ASSERT_NEAR(third.Rows[k].ln, 0.0, 200.0) << "row " << k;
}

}  // namespace equatortest
