// A whole field worked without screens: a configuration database with a pod
// rig, a new job through the job store, a generated drive replayed through
// the replay link into the kernel, application switched on as the master
// switch would. One ManualClock paces the kernel, the pod's dispatch timer
// and the replay, so every fix is handled before the next one comes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/JobHistory.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/JobClosing.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobOpening.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"
#include "API/GPS_Interface/AutoSteerPacket.h"
#include "API/GPS_Interface/GPSSimulatorFileInput.h"
#include "Headless/HeadlessRun.h"
#include "tests/Headless/PodRig.h"
#include "tests/Support/DriveGenerator.h"
#include "tests/JobPersist/EngineTestKit.h"
#include "tests/Support/TempDir.h"

namespace {

using enginekit::QueryInt;

namespace fs = std::filesystem;
using testsupport::DriveEpoch;
using testsupport::DrivePhase;

constexpr const char* kRig = "POD RIG";
constexpr int kSections = 5;
constexpr double kSectionWidth = 4.8;
constexpr double kBoom = kSections * kSectionWidth;
constexpr double kAntToBoom = 2.0;
constexpr double kLookAheadOn = 1.2, kLookAheadOff = 0.6;
constexpr int kShiftedPass = 4;
constexpr double kPi = 3.14159265358979323846;

// A data root whose configuration holds the pod rig: a 6106 pod with five
// 4.8 m sections on a fixed boom 2 m behind the antenna, run lines on the
// right (the lap below is clockwise, so the boundary follows the field edge).
void SeedConfiguration(const fs::path& root) {
    headlesstest::SeedPodRig(root, kRig, kSections, kSectionWidth, kAntToBoom, [](CRigParams& rig) {
        rig.LayoutParams.Direction = 1;
        rig.LayoutParams.Overlap = 0.0;
        rig.LayoutParams.AntOffset = 0.0;
        rig.Mistbox6106Params.LookAheadOn = kLookAheadOn;
        rig.Mistbox6106Params.LookAheadOff = kLookAheadOff;
        rig.Mistbox6106Params.TargetRate = 120.0;
    });
}

struct Boom {
    double lx, ly, rx, ry;  // left and right ends
};

Boom BoomAt(const DriveEpoch& e) {
    const double h = e.heading * kPi / 180.0;
    const double cx = e.e - kAntToBoom * std::sin(h), cy = e.n - kAntToBoom * std::cos(h);
    const double half = kBoom / 2.0;
    return {cx - half * std::cos(h), cy + half * std::sin(h), cx + half * std::cos(h), cy - half * std::sin(h)};
}

// Ground painted by the boom, on 0.2 m cells.
class Raster {
public:
    Raster(double e0, double n0, double width, double height) : e0_(e0 - 30), n0_(n0 - 30) {
        w_ = static_cast<int>((width + 60) / kCell);
        h_ = static_cast<int>((height + 60) / kCell);
        cells_.assign(static_cast<size_t>(w_) * h_, 0);
    }
    // The strip between two boom lines (two triangles, so a boom turning
    // about a point inside it still paints what it swept).
    void Strip(const Boom& a, const Boom& b) {
        Triangle(a.lx, a.ly, a.rx, a.ry, b.rx, b.ry);
        Triangle(a.lx, a.ly, b.rx, b.ry, b.lx, b.ly);
    }
    bool Covered(double x, double y) const {
        const int i = static_cast<int>((x - e0_) / kCell), j = static_cast<int>((y - n0_) / kCell);
        return i >= 0 && j >= 0 && i < w_ && j < h_ && cells_[static_cast<size_t>(j) * w_ + i] != 0;
    }
    double AreaM2() const { return static_cast<double>(std::count(cells_.begin(), cells_.end(), 1)) * kCell * kCell; }

private:
    static constexpr double kCell = 0.2;
    void Triangle(double x1, double y1, double x2, double y2, double x3, double y3) {
        const double minX = std::min({x1, x2, x3}), maxX = std::max({x1, x2, x3});
        const double minY = std::min({y1, y2, y3}), maxY = std::max({y1, y2, y3});
        auto side = [](double ax, double ay, double bx, double by, double px, double py) {
            return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
        };
        for (int j = std::max(0, static_cast<int>((minY - n0_) / kCell));
             j <= std::min(h_ - 1, static_cast<int>((maxY - n0_) / kCell)); ++j) {
            for (int i = std::max(0, static_cast<int>((minX - e0_) / kCell));
                 i <= std::min(w_ - 1, static_cast<int>((maxX - e0_) / kCell)); ++i) {
                const double px = e0_ + (i + 0.5) * kCell, py = n0_ + (j + 0.5) * kCell;
                const double d1 = side(x1, y1, x2, y2, px, py), d2 = side(x2, y2, x3, y3, px, py),
                             d3 = side(x3, y3, x1, y1, px, py);
                const bool neg = d1 < 0 || d2 < 0 || d3 < 0, pos = d1 > 0 || d2 > 0 || d3 > 0;
                if (!(neg && pos)) cells_[static_cast<size_t>(j) * w_ + i] = 1;
            }
        }
    }
    double e0_, n0_;
    int w_ = 0, h_ = 0;
    std::vector<uint8_t> cells_;
};

// Share of a section's ground under the boom that is covered (9 probes).
double SectionCovered(const Raster& r, const Boom& b, int section) {
    int covered = 0;
    for (int k = 0; k < 9; ++k) {
        const double f = (section + (k + 0.5) / 9.0) / kSections;
        covered += r.Covered(b.lx + f * (b.rx - b.lx), b.ly + f * (b.ry - b.ly)) ? 1 : 0;
    }
    return covered / 9.0;
}

bool Moving(const DriveEpoch& e) { return e.speedKmh > 0.5; }

class FieldRun : public ::testing::Test {
protected:
    void SetUp() override {
        SeedConfiguration(dir.Path());
        testsupport::FieldDrivePlan plan;
        plan.shiftedPass = kShiftedPass;
        plan.shift = kBoom / 2.0;
        plan.boomWidth = kBoom;
        drive = testsupport::GenerateFieldDrive(plan);
        file = dir / "drive.nmea";
        std::ofstream(file, std::ios::binary) << drive.nmea;
    }

    testsupport::TempDir dir;
    testsupport::GeneratedDrive drive;
    fs::path file;
};

TEST_F(FieldRun, AFieldWorkedThroughTheKernelLeavesAWholeJob) {
    headless::SRunOptions o;
    o.DataRoot = dir.Path();
    o.GpsFile = file;
    o.RigName = kRig;
    o.Pace = headless::ePace::Fast;
    o.EpochMs = 200;  // 5 Hz
    o.ApplicationOn = true;
    o.SimulatePod = true;
    headless::CHeadlessRun* running = nullptr;
    std::vector<uint16_t> masks;  // commanded after each fix
    o.OnEpoch = [&] { masks.push_back(running->Work().GetSectionMask()); };
    headless::CHeadlessRun run(o);
    running = &run;
    run.Open();
    run.Run();
    const headless::SRunSummary summary = run.Finish();
    const std::vector<DriveEpoch>& epochs = drive.epochs;

    // Every fix was handled, the source's end was seen.
    EXPECT_TRUE(summary.SourceEnded);
    ASSERT_EQ(masks.size(), epochs.size());
    EXPECT_EQ(summary.FixesRead, static_cast<int64_t>(epochs.size()));
    EXPECT_EQ(summary.FixesProcessed, static_cast<int64_t>(epochs.size()));
    EXPECT_EQ(summary.FixesRejected, 0);

    // Only the alarms expected: no GPS until the first fix.
    const std::map<int, int> expectedAlarms = {{eai_GPS_NO_COMMS, 1}};
    EXPECT_EQ(summary.AlarmRaises, expectedAlarms) << headless::FormatSummary(summary);

    // ---- coverage: runs start with their marker, Ids follow on, all in the file
    CJobCollection& job = run.Job();
    std::vector<const CCoverageData*> rows;
    for (auto* n = job.CoverageRecords.GetFirst(); n; n = job.CoverageRecords.GetNext(n)) rows.push_back(n->data);
    ASSERT_GT(rows.size(), 1000u);
    int markers = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]->Id, i + 1) << "Ids are consecutive";
        const bool marker = rows[i]->SectionsStatus == 0 && rows[i]->Bin1Rate == 0.0f;
        if (i == 0) {
            EXPECT_TRUE(marker) << "the first run starts with its marker";
        }
        if (!marker) continue;
        ++markers;
        // A marker lies 0.1 m behind its run's first line, parallel to it.
        ASSERT_LT(i + 1, rows.size());
        const CCoverageData& m = *rows[i];
        const CCoverageData& first = *rows[i + 1];
        EXPECT_NEAR(std::hypot(first.LEasting - m.LEasting, first.LNorthing - m.LNorthing), 0.1, 0.02);
        EXPECT_NEAR(std::hypot(first.REasting - m.REasting, first.RNorthing - m.RNorthing), 0.1, 0.02);
    }
    EXPECT_GE(markers, 1);
    const fs::path jobFile = run.JobFile();
    EXPECT_EQ(summary.CoverageRows, static_cast<int64_t>(rows.size()));
    EXPECT_EQ(QueryInt(jobFile, "SELECT COUNT(*) FROM CoverageData WHERE Id BETWEEN 1 AND " +
                                    std::to_string(rows.size())),
              static_cast<int64_t>(rows.size()));

    // ---- the ground the boom swept, fix by fix, and the sections over it
    Raster ground(drive.e0, drive.n0, 300.0, 200.0);
    std::vector<size_t> shiftedPass;
    int checked = 0, mismatches = 0;
    for (size_t i = 0; i < epochs.size(); ++i) {
        const DriveEpoch& e = epochs[i];
        if (e.phase == DrivePhase::Pass && e.pass == kShiftedPass && Moving(e)) {
            // The mask after this fix is the decision for the ground the
            // boom reaches a look-ahead later; one look-ahead step either
            // way is allowed where the covered ground begins or ends.
            const double v = e.speedKmh / 3.6;
            const int ahead = static_cast<int>(std::ceil(kLookAheadOn * v / 0.556)) + 1;
            for (int s = 0; s < kSections; ++s) {
                bool allowOn = false, allowOff = false;
                for (int k = -ahead; k <= ahead; ++k) {
                    const long j = static_cast<long>(i) + k;
                    if (j < 0 || j >= static_cast<long>(epochs.size()) || epochs[static_cast<size_t>(j)].pass != kShiftedPass)
                        continue;
                    const double c = SectionCovered(ground, BoomAt(epochs[static_cast<size_t>(j)]), s);
                    if (k == 0 && c > 0.1 && c < 0.9) allowOn = allowOff = true;  // half over the last pass
                    if (c <= 0.1) allowOn = true;
                    if (c >= 0.9) allowOff = true;
                }
                const bool on = (masks[i] >> s & 1) != 0;
                ++checked;
                if (on ? !allowOn : !allowOff) {
                    ++mismatches;
                    ADD_FAILURE() << "fix " << i << " section " << s + 1 << (on ? " on over covered ground" : " off over bare ground");
                    if (mismatches > 10) break;
                }
            }
        }
        if (i > 0 && Moving(e) && Moving(epochs[i - 1])) ground.Strip(BoomAt(epochs[i - 1]), BoomAt(e));
    }
    EXPECT_GT(checked, 500);

    // The area the kernel counted is the union of the strips it recorded
    // (ground under two swaths counts once), and that union is the ground
    // the boom swept but for the strip the rig's "OVERLAP < 10%" leaves
    // where the shifted pass half covers a section.
    Raster sprayed(drive.e0, drive.n0, 300.0, 200.0);
    for (size_t i = 1; i < rows.size(); ++i) {
        const CCoverageData& a = *rows[i - 1];
        const CCoverageData& b = *rows[i];
        for (int sct = 0; sct < kSections; ++sct) {
            if ((b.SectionsStatus >> sct & 1) == 0) continue;
            auto part = [&](const CCoverageData& r) {
                const double f0 = static_cast<double>(sct) / kSections, f1 = static_cast<double>(sct + 1) / kSections;
                const double dx = r.REasting - r.LEasting, dy = r.RNorthing - r.LNorthing;
                return Boom{r.LEasting + f0 * dx, r.LNorthing + f0 * dy, r.LEasting + f1 * dx, r.LNorthing + f1 * dy};
            };
            sprayed.Strip(part(a), part(b));
        }
    }
    const double union_ = sprayed.AreaM2() / 10000.0, swept = ground.AreaM2() / 10000.0;
    EXPECT_NEAR(job.JobHeader.AreaCovered, union_, union_ * 0.01) << "union " << union_ << " ha";
    const double halfSectionGap = (kSectionWidth / 2.0) * (drive.passes[kShiftedPass].yTo > drive.passes[kShiftedPass].yFrom
                                                               ? drive.passes[kShiftedPass].yTo - drive.passes[kShiftedPass].yFrom
                                                               : drive.passes[kShiftedPass].yFrom - drive.passes[kShiftedPass].yTo) / 10000.0;
    EXPECT_NEAR(union_, swept - halfSectionGap, swept * 0.01) << "swept " << swept << " ha";
    EXPECT_NEAR(summary.AreaHa, job.JobHeader.AreaCovered, 1e-8);  // the file keeps eight decimals

    // ---- run lines: a chain one boom beside each pass, on the right
    std::vector<const CRunLineData*> lines;
    for (auto* n = job.RunLineRecords.GetFirst(); n; n = job.RunLineRecords.GetNext(n)) lines.push_back(n->data);
    EXPECT_EQ(summary.RunLines, static_cast<int64_t>(lines.size()));
    for (size_t k = 0; k < drive.passes.size(); ++k) {
        const testsupport::PassLine& p = drive.passes[k];
        const bool north = p.yTo > p.yFrom;
        const double x = p.x + (north ? kBoom : -kBoom);  // right of the direction of travel
        const double lo = std::min(p.yFrom, p.yTo), hi = std::max(p.yFrom, p.yTo);
        // Driven over later: a later pass runs along it.
        bool later = false;
        for (size_t m = k + 1; m < drive.passes.size(); ++m) later = later || std::fabs(drive.passes[m].x - x) < 0.5;
        double length = 0.0;
        for (const CRunLineData* l : lines) {
            if (std::fabs(l->LEasting - x) > 0.3 || std::fabs(l->REasting - x) > 0.3) continue;
            const double y1 = std::max(lo + 5, std::min(l->LNorthing, l->RNorthing));
            const double y2 = std::min(hi - 5, std::max(l->LNorthing, l->RNorthing));
            if (y2 <= y1) continue;
            length += y2 - y1;
            if (later) {
                EXPECT_EQ(l->StatusField & 1, 1) << "pass " << k << " line " << l->Id << " was driven over";
            }
        }
        // A turn towards the line's side rounds its first metres.
        EXPECT_GT(length, 0.8 * (hi - lo - 10)) << "pass " << k << ": run-line chain at x " << x - drive.e0;
    }

    // ---- the boundary: one polygon round the field, closed, in the file
    EXPECT_FALSE(run.Work().GetBoundaryRecording());
    int polygons = 0;
    const CPolygon* boundary = nullptr;
    for (auto* n = job.Boundaries.Boundaries.GetFirst(); n; n = job.Boundaries.Boundaries.GetNext(n)) {
        ++polygons;
        boundary = n->data;
    }
    ASSERT_EQ(polygons, 1);
    EXPECT_NEAR(boundary->GetArea(), 300.0 * 200.0, 300.0 * 200.0 * 0.03);
    CPoint first, last;
    ASSERT_TRUE(boundary->GetVertex(boundary->GetFirstKey(), first));
    ASSERT_TRUE(boundary->GetVertex(boundary->GetLastKey(), last));
    EXPECT_LT(std::hypot(first.x - last.x, first.y - last.y), 15.0) << "the lap closed the polygon";
    EXPECT_EQ(summary.Boundaries, 1);
    EXPECT_EQ(summary.BoundaryVertices, boundary->GetCount());
    for (const auto& [key, v] : boundary->Vertices()) {
        const std::string where = "SELECT COUNT(*) FROM BoundaryData WHERE abs(Easting - " + std::to_string(v.x) +
                                  ") < 0.001 AND abs(Northing - " + std::to_string(v.y) + ") < 0.001";
        EXPECT_EQ(QueryInt(jobFile, where), 1) << "vertex " << key;
    }

    // ---- the file opens again with the same counts
    const int64_t coverageRows = summary.CoverageRows, runLines = summary.RunLines,
                  vertices = summary.BoundaryVertices;
    CWorkCollection work;
    CJobCollection reopened;
    std::string name = jobFile.filename().string();
    CJobStoreHolder store;
    auto engine = std::make_unique<CJobPersistenceEngine>(jobFile.parent_path(), name, &work, &reopened);
    ASSERT_TRUE(enginekit::StartAndWait(*engine)) << engine->GetErrorText();
    store.Install(std::move(engine));
    int64_t n = 0;
    for (auto* c = reopened.CoverageRecords.GetFirst(); c; c = reopened.CoverageRecords.GetNext(c)) ++n;
    EXPECT_EQ(n, coverageRows);
    n = 0;
    for (auto* c = reopened.RunLineRecords.GetFirst(); c; c = reopened.RunLineRecords.GetNext(c)) ++n;
    EXPECT_EQ(n, runLines);
    n = 0;
    for (auto* c = reopened.Boundaries.Boundaries.GetFirst(); c; c = reopened.Boundaries.Boundaries.GetNext(c))
        n += c->data->GetCount();
    EXPECT_EQ(n, vertices);
    EXPECT_NEAR(reopened.JobHeader.AreaCovered, job.JobHeader.AreaCovered, 1e-6);
    // The rows counted again as a close counts a file that lacks records:
    // the run's own figure (sections closed and reopened on the shifted pass).
    double rowsHa = -1.0;
    ASSERT_TRUE(ReadCoveredAreaOfRows(jobFile, reopened, rowsHa));
    EXPECT_NEAR(rowsHa, job.JobHeader.AreaCovered, 1e-9);
    EXPECT_EQ(reopened.JobHeader.RigName, kRig);
    EXPECT_NE(reopened.JobHeader.StartTime, 0u);
    EXPECT_GE(reopened.JobHeader.EndTime, reopened.JobHeader.StartTime);
    store.Stop();
}

// The same kind of run on the system clock at the replay's own pace: a
// short drive, application on, coverage and the end of the file.
TEST_F(FieldRun, RealTimeSmoke) {
    testsupport::FieldDrivePlan plan;
    plan.width = 60.0;
    plan.height = 60.0;
    plan.boomWidth = kBoom;
    plan.speedKmh = 15.0;
    plan.hz = 5.0;
    testsupport::GeneratedDrive shortDrive = testsupport::GenerateFieldDrive(plan);
    // The first 40 fixes: rest, then part of the lap (about 7 s at 186 ms a line).
    std::string text;
    size_t pos = 0;
    for (int i = 0; i < 80 && pos < shortDrive.nmea.size(); ++i) {
        const size_t eol = shortDrive.nmea.find('\n', pos);
        text += shortDrive.nmea.substr(pos, eol - pos + 1);
        pos = eol + 1;
    }
    const fs::path shortFile = dir / "short.nmea";
    std::ofstream(shortFile, std::ios::binary) << text;

    headless::SRunOptions o;
    o.DataRoot = dir.Path();
    o.GpsFile = shortFile;
    o.RigName = kRig;
    o.Pace = headless::ePace::Real;
    o.ApplicationOn = true;
    o.SimulatePod = true;
    headless::CHeadlessRun run(o);
    run.Open();
    run.Run();
    const headless::SRunSummary s = run.Finish();
    EXPECT_TRUE(s.SourceEnded);
    EXPECT_EQ(s.FixesRead, 40);
    // On the system clock a loaded machine may hold the kernel past the GPS
    // time-out now and then; most fixes still go through.
    EXPECT_GE(s.FixesProcessed, 30);
    EXPECT_GT(s.CoverageRows, 5);
    EXPECT_GT(s.AreaHa, 0.0);
    EXPECT_TRUE(fs::exists(s.JobFile));
}

// ---- the sample drive and captures like a real receiver's ------------------------------

std::vector<std::string> ReadLines(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
    return lines;
}

fs::path SampleDrive() { return testsupport::ProjectDataDir() / "sample_drive.nmea"; }

// The GGA time of day of a line in seconds (hhmmss.ss in field 1).
double GgaSeconds(const std::string& line) {
    const std::string t = line.substr(line.find(',') + 1, 9);
    return std::stoi(t.substr(0, 2)) * 3600.0 + std::stoi(t.substr(2, 2)) * 60.0 + std::stod(t.substr(4));
}

// The sample drive's GGA + VTG pairs at least `seconds` apart.
std::string ThinnedSampleDrive(double seconds, const std::string& between = {}) {
    const std::vector<std::string> lines = ReadLines(SampleDrive());
    std::string out;
    double last = -1e9;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].rfind("$GPGGA", 0) != 0) continue;
        const double t = GgaSeconds(lines[i]);
        if (t < last + seconds - 1e-6) continue;
        last = t;
        out += between + lines[i] + lines[i + 1];
    }
    return out;
}

int AlarmOneRaises(const headless::SRunSummary& s) {
    const auto it = s.AlarmRaises.find(eai_GPS_NO_COMMS);
    return it == s.AlarmRaises.end() ? 0 : it->second;
}

headless::SRunSummary RunFile(const fs::path& root, const fs::path& file, const std::string& rig = {},
                              std::function<void(headless::CHeadlessRun&)> onEpoch = {}) {
    headless::SRunOptions o;
    o.DataRoot = root;
    o.GpsFile = file;
    o.RigName = rig;
    o.ApplicationOn = true;
    o.SimulatePod = !rig.empty();
    headless::CHeadlessRun* running = nullptr;
    if (onEpoch) o.OnEpoch = [&] { onEpoch(*running); };
    headless::CHeadlessRun run(o);
    running = &run;
    run.Open();
    run.Run();
    return run.Finish();
}

// A pod rig of fifteen 2 m sections at the pod's default settings covers
// the sample drive without leaving a stripe beside its earlier passes.
TEST(HeadlessRun, FifteenTwoMetreSectionsLeaveNoStripeOnTheSampleDrive) {
    testsupport::TempDir root;
    constexpr int kCount = 15;
    constexpr double kWidth = 2.0;
    {
        CConfigParams config(root.Path());
        ASSERT_TRUE(config.IsUsable());
        ASSERT_TRUE(config.AddRig("FIFTEEN"));
        CRigParams* rig = config.GetRigByName("FIFTEEN");
        ASSERT_NE(rig, nullptr);
        rig->ControlType = ect_AUTO_SPRAY_BOOM_6106;
        rig->SectionParams.NumberOfSections = kCount;
        for (int i = 0; i < CSectionParams::kMaxSections; ++i)
            rig->SectionParams.Width[static_cast<size_t>(i)] = i < kCount ? kWidth : 0.0;
        ASSERT_TRUE(rig->SaveAll(config.Db));
        ASSERT_TRUE(config.SaveAll());
    }
    const headless::SRunSummary s = RunFile(root.Path(), SampleDrive(), "FIFTEEN");
    ASSERT_GT(s.CoverageRows, 100);

    std::vector<CCoverageData> rows;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(s.JobFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(db, "SELECT Id, LEasting, LNorthing, REasting, RNorthing, SectionsStatus FROM CoverageData ORDER BY Id",
                           -1, &q, nullptr);
        while (sqlite3_step(q) == SQLITE_ROW) {
            CCoverageData r(static_cast<uint32_t>(sqlite3_column_int64(q, 0)));
            r.LEasting = sqlite3_column_double(q, 1);
            r.LNorthing = sqlite3_column_double(q, 2);
            r.REasting = sqlite3_column_double(q, 3);
            r.RNorthing = sqlite3_column_double(q, 4);
            r.SectionsStatus = sqlite3_column_int(q, 5);
            rows.push_back(r);
        }
        sqlite3_finalize(q);
        sqlite3_close(db);
    }
    double minE = 1e300, minN = 1e300, maxE = -1e300, maxN = -1e300;
    for (const CCoverageData& r : rows) {
        minE = std::min({minE, r.LEasting, r.REasting});
        maxE = std::max({maxE, r.LEasting, r.REasting});
        minN = std::min({minN, r.LNorthing, r.RNorthing});
        maxN = std::max({maxN, r.LNorthing, r.RNorthing});
    }
    // The ground under the boom (every strip of a run, whatever its
    // sections) and the ground applied (the sections that were on).
    Raster under(minE, minN, maxE - minE, maxN - minN), applied(minE, minN, maxE - minE, maxN - minN);
    auto part = [&](const CCoverageData& r, int first, int last) {
        const double f0 = static_cast<double>(first) / kCount, f1 = static_cast<double>(last + 1) / kCount;
        const double dx = r.REasting - r.LEasting, dy = r.RNorthing - r.LNorthing;
        return Boom{r.LEasting + f0 * dx, r.LNorthing + f0 * dy, r.LEasting + f1 * dx, r.LNorthing + f1 * dy};
    };
    for (size_t i = 1; i < rows.size(); ++i) {
        const CCoverageData &a = rows[i - 1], &b = rows[i];
        if (b.SectionsStatus == 0 && b.Id != a.Id + 1) continue;
        const bool marker = (b.SectionsStatus & 0x7fff) == 0 && i + 1 < rows.size() &&
                            std::hypot(rows[i + 1].LEasting - b.LEasting, rows[i + 1].LNorthing - b.LNorthing) < 0.2;
        if (marker) continue;  // a run starts here
        under.Strip(part(a, 0, kCount - 1), part(b, 0, kCount - 1));
        for (int k = 0; k < kCount; ++k)
            if (b.SectionsStatus >> k & 1) applied.Strip(part(a, k, k), part(b, k, k));
    }
    EXPECT_GT(under.AreaM2(), 10000.0);
    EXPECT_NEAR(applied.AreaM2(), under.AreaM2(), under.AreaM2() * 0.005)
        << "under the boom " << under.AreaM2() / 10000 << " ha, applied " << applied.AreaM2() / 10000 << " ha";
}

// A receiver at one fix every 1.1 s records the same area as at 5 Hz, and
// its alarm 1 sounds only at the start.
TEST(HeadlessRun, AReceiverAtOneFixASecondRecordsItsCoverage) {
    testsupport::TempDir root;
    const headless::SRunSummary dense = RunFile(root.Path(), SampleDrive());
    const fs::path thin = root / "thin.nmea";
    std::ofstream(thin, std::ios::binary) << ThinnedSampleDrive(1.1);
    const headless::SRunSummary sparse = RunFile(root.Path(), thin);
    ASSERT_GT(dense.AreaHa, 0.5);
    EXPECT_NEAR(sparse.AreaHa, dense.AreaHa, dense.AreaHa * 0.01);
    // No time-out between its first fixes while its rate is not known yet.
    EXPECT_EQ(AlarmOneRaises(sparse), AlarmOneRaises(dense)) << headless::FormatSummary(sparse);
}

// The sentence with its checksum: "$" + body + "*hh" + line end.
std::string Sentence(const std::string& body) {
    uint8_t sum = 0;
    for (char c : body) sum ^= static_cast<uint8_t>(c);
    static const char digits[] = "0123456789ABCDEF";
    return "$" + body + "*" + digits[sum >> 4] + digits[sum & 0x0F] + "\r\n";
}

// A receiver that sends each epoch as RMC, VTG, ZDA, GGA: the sample drive
// so reordered records what the drive in GGA, VTG order records, with no
// fix taken for one without its VTG and none paired with another epoch's.
TEST(HeadlessRun, AReceiverSendingItsVtgBeforeItsGgaRecordsWhatTheSameDriveInGgaOrderDoes) {
    testsupport::TempDir root;
    const std::vector<std::string> lines = ReadLines(SampleDrive());
    std::string reordered;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].rfind("$GPGGA", 0) != 0 || lines[i + 1].rfind("$GPVTG", 0) != 0) continue;
        const std::string time = lines[i].substr(7, lines[i].find(',', 7) - 7);
        reordered += Sentence("GPRMC," + time + ",A,5153.8200000,N,00632.4600000,E,0.0,0.0,160826,,,D");
        reordered += lines[i + 1];
        reordered += Sentence("GPZDA," + time + ",16,08,2026,00,00");
        reordered += lines[i];
    }
    const fs::path file = root / "vtg_first.nmea";
    std::ofstream(file, std::ios::binary) << reordered;
    const headless::SRunSummary inOrder = RunFile(root.Path(), SampleDrive());
    const headless::SRunSummary vtgFirst = RunFile(root.Path(), file);
    ASSERT_GT(inOrder.AreaHa, 0.5);
    EXPECT_EQ(vtgFirst.FixesRead, inOrder.FixesRead);
    EXPECT_EQ(vtgFirst.FixesProcessed, inOrder.FixesProcessed);
    EXPECT_EQ(vtgFirst.Unpaired, 0);
    EXPECT_EQ(vtgFirst.CoverageRows, inOrder.CoverageRows);
    EXPECT_NEAR(vtgFirst.AreaHa, inOrder.AreaHa, 1e-9);
    EXPECT_EQ(vtgFirst.RunLines, inOrder.RunLines);
    EXPECT_EQ(AlarmOneRaises(vtgFirst), AlarmOneRaises(inOrder));
    const std::string text = headless::FormatSummary(vtgFirst);
    EXPECT_NE(text.find(", without a VTG 0)"), std::string::npos) << text;
}

// The summary counts every GGA once: read = processed + rejected, where a
// whole GGA of a receiver without a fix is a fix without a position, not an
// unreadable line; the GPS filter's refusals are among the processed. Every
// alarm raise counts, also one raised and cleared between two looks.
TEST(HeadlessRun, TheSummaryCountsEveryFixOnceAndEveryAlarmRaise) {
    testsupport::TempDir root;
    int ggas = 0, withoutPosition = 0;
    for (const std::string& line : ReadLines(SampleDrive())) {
        if (line.rfind("$GPGGA", 0) != 0) continue;
        ++ggas;
        withoutPosition += line.find(",,,,,") != std::string::npos ? 1 : 0;
    }
    ASSERT_GT(withoutPosition, 0);
    int epochs = 0, flashes = 0;
    const headless::SRunSummary s = RunFile(root.Path(), SampleDrive(), {}, [&](headless::CHeadlessRun& run) {
        if (++epochs % 100 != 0) return;
        run.Alarms().Raise(eai_NG_NO_COMMS, kAlarmCategoryLink, 1);
        run.Alarms().Clear(eai_NG_NO_COMMS);
        ++flashes;
    });
    EXPECT_EQ(s.FixesRead, ggas);
    EXPECT_EQ(s.NoPosition, withoutPosition);
    EXPECT_EQ(s.UnreadableFixes, 0);
    EXPECT_EQ(s.Unpaired, 0);
    EXPECT_EQ(s.FixesRejected, withoutPosition);
    EXPECT_EQ(s.FixesRead, s.FixesProcessed + s.FixesRejected);
    EXPECT_GT(s.FilterRefused, 0) << "the drive has fixes with too few satellites";
    EXPECT_LT(s.FilterRefused, s.FixesProcessed);
    const std::string text = headless::FormatSummary(s);
    EXPECT_NE(text.find("fixes rejected: " + std::to_string(withoutPosition) + " (unreadable 0, without a position " +
                        std::to_string(withoutPosition) + ", without a VTG 0)\n"),
              std::string::npos)
        << text;
    ASSERT_GT(flashes, 5);
    const auto ng = s.AlarmRaises.find(eai_NG_NO_COMMS);
    ASSERT_NE(ng, s.AlarmRaises.end()) << text;
    EXPECT_EQ(ng->second, flashes);
}

// A rig whose autosteer is selected while no steering controller speaks
// works the sample drive as a rig without autosteer does: every fix with
// its VTG is processed as it is complete, the same coverage is recorded,
// and the steering alarm is raised once and stays. A controller that
// answers for a while and falls silent again costs no fix either, none is
// counted as without a VTG.
TEST(HeadlessRun, ASilentSteeringControllerCostsNoFixWhetherItNeverSpokeOrFellSilent) {
    testsupport::TempDir root;
    {
        CConfigParams config(root.Path());
        ASSERT_TRUE(config.IsUsable());
        for (const char* name : {"PLAIN", "STEER"}) {
            ASSERT_TRUE(config.AddRig(name));
            CRigParams* rig = config.GetRigByName(name);
            ASSERT_NE(rig, nullptr);
            rig->AutoSteerParams.Type = std::string(name) == "STEER" ? 1 : 0;
            ASSERT_TRUE(rig->SaveAll(config.Db));
        }
        ASSERT_TRUE(config.SaveAll());
    }
    auto raises = [](const headless::SRunSummary& s, int id) {
        const auto it = s.AlarmRaises.find(id);
        return it == s.AlarmRaises.end() ? 0 : it->second;
    };
    const headless::SRunSummary plain = RunFile(root.Path(), SampleDrive(), "PLAIN");
    const headless::SRunSummary silent = RunFile(root.Path(), SampleDrive(), "STEER");
    ASSERT_GT(plain.FixesProcessed, 1000);
    ASSERT_GT(plain.CoverageRows, 100);
    EXPECT_EQ(silent.FixesProcessed, plain.FixesProcessed);
    EXPECT_EQ(silent.FixesRejected, silent.NoPosition);
    EXPECT_EQ(silent.Unpaired, 0);
    EXPECT_EQ(silent.CoverageRows, plain.CoverageRows);
    EXPECT_NEAR(silent.AreaHa, plain.AreaHa, 1e-9);
    EXPECT_EQ(silent.RunLines, plain.RunLines);
    EXPECT_EQ(raises(silent, eai_STEERING_NO_MESSAGES), 1) << headless::FormatSummary(silent);
    EXPECT_EQ(raises(plain, eai_STEERING_NO_MESSAGES), 0);
    EXPECT_EQ(AlarmOneRaises(silent), AlarmOneRaises(plain)) << "the receiver's comms as without autosteer";

    // For a stretch of the drive the controller answers every fix, and its
    // sentences steer those fixes; every fix runs with its VTG throughout.
    int lines = 0;
    const headless::SRunSummary held =
        RunFile(root.Path(), SampleDrive(), "STEER", [&lines](headless::CHeadlessRun& run) {
            ++lines;
            if (lines < 600 || lines >= 900) return;
            CAutoSteerPacket sentence(lines);
            run.Kernel()->QueuePacket(emk_AUTOSTEER, &sentence);
        });
    EXPECT_EQ(held.FixesProcessed, plain.FixesProcessed);
    EXPECT_NEAR(held.AreaHa, plain.AreaHa, 1e-9);
    EXPECT_EQ(raises(held, eai_STEERING_NO_MESSAGES), 2) << headless::FormatSummary(held);
    EXPECT_EQ(held.Unpaired, 0);
    EXPECT_EQ(held.FixesRead, held.FixesProcessed + held.FixesRejected);
    const std::string text = headless::FormatSummary(held);
    EXPECT_NE(text.find(", without a VTG 0)\n"), std::string::npos)
        << text;
}

// At fast pace the kernel's clock follows the fixes' time stamps, and so do
// the times the records carry, as on a receiver: the coverage rows' times
// rise with the drive and span its length, and so do the job's times.
TEST(HeadlessRun, AFastReplaysRecordsCarryTheDrivesOwnTimes) {
    testsupport::TempDir root;
    const headless::SRunSummary s = RunFile(root.Path(), SampleDrive());
    ASSERT_GT(s.CoverageRows, 100);
    double first = -1.0, last = -1.0;
    for (const std::string& line : ReadLines(SampleDrive())) {
        if (line.rfind("$GPGGA", 0) != 0) continue;
        if (first < 0) first = GgaSeconds(line);
        last = GgaSeconds(line);
    }
    const double drive = last - first;
    ASSERT_GT(drive, 120.0);

    std::vector<int64_t> times;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(s.JobFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, "SELECT Seconds FROM CoverageData ORDER BY Id", -1, &q, nullptr);
    while (sqlite3_step(q) == SQLITE_ROW) times.push_back(sqlite3_column_int64(q, 0));
    sqlite3_finalize(q);
    sqlite3_close(db);
    ASSERT_EQ(static_cast<int64_t>(times.size()), s.CoverageRows);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end())) << "times rise with the drive";
    const double span = static_cast<double>(times.back() - times.front());
    EXPECT_GT(span, 0.8 * drive) << "the drive lasts " << drive << " s";
    EXPECT_LE(span, drive + 1.0);
    EXPECT_GT(std::set<int64_t>(times.begin(), times.end()).size(), 100u);

    const int64_t start = QueryInt(s.JobFile, "SELECT StartTime FROM JobData ORDER BY Id LIMIT 1");
    const int64_t end = QueryInt(s.JobFile, "SELECT EndTime FROM JobData ORDER BY Id LIMIT 1");
    EXPECT_LE(start, times.front());
    EXPECT_GE(end, times.back());
    EXPECT_NEAR(static_cast<double>(end - start), drive, 2.0);
}

// A 1 Hz capture with a receiver's other sentences between its fixes: at
// fast pace the clock follows the fixes' time stamps, so alarm 1 comes
// only at the start; the summary counts GGA lines as fixes and other
// unreadable lines apart.
TEST(HeadlessRun, FastPaceFollowsTheFixTimesOfACaptureWithManySentences) {
    testsupport::TempDir root;
    std::string between;
    for (int k = 0; k < 30; ++k)
        between += testsupport::NmeaChecksummed("GPGSV,8,1,30," + std::to_string(k) + ",45,120,40");
    std::string text = ThinnedSampleDrive(1.0, between);
    // One unreadable GGA and one unreadable VTG (checksums broken).
    const size_t gga = text.find("$GPGGA", text.size() / 2);
    const size_t ggaStar = text.find('*', gga);
    text[ggaStar + 1] = text[ggaStar + 1] == '0' ? '1' : '0';
    const size_t vtg = text.find("$GPVTG", text.size() / 3);
    const size_t vtgStar = text.find('*', vtg);
    text[vtgStar + 1] = text[vtgStar + 1] == '0' ? '1' : '0';
    const fs::path file = root / "capture.nmea";
    std::ofstream(file, std::ios::binary) << text;
    // The two above, and the drive's own GGAs of a receiver without a fix.
    int ggas = 0, badGgas = 0, badVtgs = 0, withoutPosition = 0;
    bool ggaRead = false;
    for (const std::string& line : ReadLines(file)) {
        if (line.rfind("$GPGGA", 0) == 0) {
            ++ggas;
            ggaRead = GPSSimulatorFileInput::IsReadableGga(line);
            const bool noFix = line.find(",,,,,") != std::string::npos;
            withoutPosition += noFix ? 1 : 0;
            badGgas += ggaRead || noFix ? 0 : 1;
        } else if (line.rfind("$GPVTG", 0) == 0) {
            badVtgs += ggaRead && !GPSSimulatorFileInput::IsReadableVtg(line) ? 1 : 0;
        }
    }
    ASSERT_GE(badGgas, 1);
    ASSERT_GE(badVtgs, 1);

    const headless::SRunSummary s = RunFile(root.Path(), file);
    EXPECT_LE(AlarmOneRaises(s), 2) << headless::FormatSummary(s);
    EXPECT_EQ(s.FixesRead, ggas);
    EXPECT_EQ(s.UnreadableFixes, badGgas);
    EXPECT_EQ(s.NoPosition, withoutPosition);
    EXPECT_EQ(s.UnreadableOther, badVtgs);
    EXPECT_EQ(s.FixesRead, s.FixesProcessed + s.FixesRejected);
    EXPECT_GT(s.AreaHa, 0.5);
}

// Application off and on again inside the closed headland boundary starts
// no second boundary.
TEST_F(FieldRun, ApplicationOnAgainInsideTheClosedBoundaryStartsNoSecondOne) {
    size_t epoch = 0;
    bool switched = false;
    const headless::SRunSummary s = RunFile(dir.Path(), file, kRig, [&](headless::CHeadlessRun& run) {
        const DriveEpoch& e = drive.epochs[std::min(epoch++, drive.epochs.size() - 1)];
        if (switched || e.phase != DrivePhase::Pass || e.pass != 1 || run.Work().GetBoundaryRecording()) return;
        switched = true;
        run.App().SetApplicationOn(false, false);
        run.App().SetApplicationOn(true, true);
    });
    EXPECT_TRUE(switched);
    EXPECT_EQ(s.Boundaries, 1);
}

// What the job store could not write fails the run: a coverage row put in
// the file behind the kernel's back takes the Id the kernel writes next.
TEST_F(FieldRun, AWriteTheJobStoreCouldNotMakeFailsTheRun) {
    int epoch = 0;
    const headless::SRunSummary s = RunFile(dir.Path(), file, kRig, [&](headless::CHeadlessRun& run) {
        if (++epoch != 300) return;
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(run.JobFile().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_busy_timeout(db, 10000);
        // A row of zeros under the Id the kernel takes soon.
        int columns = 0;
        sqlite3_exec(db, "PRAGMA table_info(CoverageData)", [](void* n, int, char**, char**) { return ++*static_cast<int*>(n), 0; },
                     &columns, nullptr);
        std::string sql = "INSERT INTO CoverageData VALUES (" + std::to_string(run.Job().NextCoverageId() + 5);
        for (int c = 1; c < columns; ++c) sql += ", 0";
        sql += ")";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    });
    EXPECT_GT(s.CoverageRows, 100);
    // The row is there, but not the kernel's.
    EXPECT_NE(s.StoreFailure.find("lacks 0 records of the run and holds 1 without their last change"), std::string::npos)
        << s.StoreFailure;
}

// Records of the open job the file does not hold as the job does: coverage
// rows missing or with other ends or volume, run lines missing or with
// other ends or status (an update that failed leaves the older line).
int64_t RecordsTheFileLacks(CJobCollection& job, const fs::path& file) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* coverage = nullptr;
    sqlite3_stmt* line = nullptr;
    sqlite3_prepare_v2(db, "SELECT LEasting, Bin1VolUsed FROM CoverageData WHERE Id = ?", -1, &coverage, nullptr);
    sqlite3_prepare_v2(db, "SELECT LEasting, REasting, RNorthing, StatusField FROM RunLineData WHERE Id = ?", -1, &line,
                       nullptr);
    int64_t lacking = 0;
    // The file keeps a number's text to its own precision.
    const auto near = [](double a, double b) { return std::abs(a - b) <= 1e-6 * std::max(1.0, std::abs(b)); };
    for (auto* n = job.CoverageRecords.GetFirst(); n; n = job.CoverageRecords.GetNext(n)) {
        const CCoverageData& c = *n->data;
        sqlite3_bind_int64(coverage, 1, c.Id);
        const bool same = sqlite3_step(coverage) == SQLITE_ROW && near(sqlite3_column_double(coverage, 0), c.LEasting) &&
                          near(sqlite3_column_double(coverage, 1), c.Bin1VolUsed);
        sqlite3_reset(coverage);
        lacking += same ? 0 : 1;
    }
    for (auto* n = job.RunLineRecords.GetFirst(); n; n = job.RunLineRecords.GetNext(n)) {
        const CRunLineData& r = *n->data;
        sqlite3_bind_int64(line, 1, r.Id);
        const bool same = sqlite3_step(line) == SQLITE_ROW && near(sqlite3_column_double(line, 0), r.LEasting) &&
                          near(sqlite3_column_double(line, 1), r.REasting) &&
                          near(sqlite3_column_double(line, 2), r.RNorthing) &&
                          sqlite3_column_int(line, 3) == r.StatusField;
        lacking += same ? 0 : 1;
        sqlite3_reset(line);
    }
    sqlite3_finalize(coverage);
    sqlite3_finalize(line);
    sqlite3_close(db);
    return lacking;
}

// Another program holds the job file's write lock for longer than the
// store waits, in the middle of a pass: what the store could not write is
// said, counted as the records the file lacks, and the job list's area is
// the one the file holds.
TEST_F(FieldRun, ALockHeldByAnotherProgramCostsTheRecordsTheRunSays) {
    headless::SRunOptions o;
    o.DataRoot = dir.Path();
    o.GpsFile = file;
    o.RigName = kRig;
    o.ApplicationOn = true;
    o.SimulatePod = true;
    headless::CHeadlessRun* running = nullptr;
    size_t epoch = 0;
    sqlite3* other = nullptr;
    std::thread holder;
    std::atomic<bool> released{false};
    o.OnEpoch = [&] {
        const DriveEpoch& e = drive.epochs[std::min(epoch++, drive.epochs.size() - 1)];
        if (other) {
            // The drive goes on once the hold is over: its end would start
            // the close, whose own wait would take the store's over.
            const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            while (!released.load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return;
        }
        if (e.phase != DrivePhase::Pass || e.pass != 2) return;
        running->Store().Commit();
        ASSERT_EQ(sqlite3_open(running->JobFile().c_str(), &other), SQLITE_OK);
        // The store may be inside a transaction of its own: wait it out.
        sqlite3_busy_timeout(other, 60000);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
        // Held until the store gave up on a write, which makes it fail at
        // once (a bound against a hang).
        holder = std::thread([&] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            while (!running->Store().IsFailing() && running->Store().GetHealth().WriteFailures == 0 &&
                   std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
            released = true;
        });
    };
    headless::CHeadlessRun run(o);
    running = &run;
    run.Open();
    run.Run();
    const headless::SRunSummary s = run.Finish();
    ASSERT_TRUE(holder.joinable());
    holder.join();
    sqlite3_close(other);

    // Which write the lock refuses first depends on timing: a refused update
    // of a record written again later (a run line growing, the header) costs
    // nothing in the end, and the run is whole; else the count is what the
    // file lacks.
    const int64_t lacking = RecordsTheFileLacks(run.Job(), run.JobFile());
    std::smatch m;
    if (s.StoreFailure.empty()) {
        EXPECT_EQ(lacking, 0);
    } else {
        ASSERT_TRUE(std::regex_search(s.StoreFailure, m,
                                      std::regex("lacks ([0-9]+) records of the run and holds ([0-9]+) without")))
            << s.StoreFailure;
        EXPECT_EQ(std::stoi(m[1]) + std::stoi(m[2]), lacking) << s.StoreFailure;
    }
    EXPECT_GT(s.CoverageRows, 100);
    CConfigParams config(dir.Path());
    const CJobsHistory* listed = FindJobsHistoryOfFile(config, run.JobFile().filename().string());
    ASSERT_NE(listed, nullptr);
    EXPECT_DOUBLE_EQ(listed->AreaCovered, s.AreaHa);
}

}  // namespace
