// The run-line recorder driven fix by fix over a real open job: the chain
// beside the path, folds, gaps, corner rounding, covered marking, guidance
// along what was recorded and the job file reopened.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <map>
#include <numbers>
#include <random>
#include <memory>
#include <vector>

#include "API/Geometry/LogHub.h"
#include "API/Kernel/Circle.h"
#include "API/Kernel/CoverageLineManager.h"
#include "API/Kernel/GuidanceManager.h"
#include "API/Kernel/RunLineManager.h"
#include "API/Kernel/UpdateManager.h"
#include "tests/Kernel/KernelDrive.h"
#include "tests/Kernel/KernelHarness.h"
#include "tests/Kernel/RunLineDrive.h"
#include "tests/Support/KernelFixture.h"

namespace {

using kerneltest::AddJobRecord;
using kerneltest::GiveSections;
using kerneltest::PathBuilder;
using kerneltest::PlaceAntenna;
using kerneltest::SPose;

constexpr double kRunX0 = 600000.0;
constexpr double kRunY0 = 6000000.0;
constexpr double kSpacing = 11.5;

struct SRec {
    uint32_t Id;
    CLine Line;
    int32_t Status;
};

std::vector<SRec> Records(CJobCollection& job) {
    std::vector<SRec> out;
    auto& tree = job.RunLineRecords;
    std::lock_guard<std::recursive_mutex> g(tree.GetLock());
    for (auto* n = tree.GetFirst(); n != nullptr; n = tree.GetNext(n))
        out.push_back({n->key1, CLine(n->data->LEasting, n->data->LNorthing, n->data->REasting, n->data->RNorthing),
                       n->data->StatusField});
    return out;
}

void AddRunLineRecord(CJobCollection& job, uint32_t id, const CPoint& a, const CPoint& b, int32_t status) {
    auto* r = new CRunLineData(id);
    r->JobId = 1;
    r->LEasting = a.x;
    r->LNorthing = a.y;
    r->REasting = b.x;
    r->RNorthing = b.y;
    r->StatusField = status;
    ASSERT_TRUE(job.RunLineRecords.TryInsert(id, 0, r));
    job.RunLineGrid.Add(GridCellOf((a.x + b.x) / 2), GridCellOf((a.y + b.y) / 2), id);
}

// The log's lines that end in `text`.
int RunLineLogLinesWith(const std::filesystem::path& folder, const std::string& text) {
    std::ifstream in(folder / "AVLog.Log");
    int n = 0;
    for (std::string line; std::getline(in, line);)
        if (line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0) ++n;
    return n;
}

class RunLineTest : public ::testing::Test {
protected:
    RunLineTest() {
        GiveSections(f.Rig(), f.Job, {kSpacing});
        auto& layout = f.Rig().LayoutParams;
        layout.Overlap = 0.0;
        layout.Direction = 0;
        layout.TurnRadius = 12.0;
        layout.FixedBoom = true;
        layout.AntToBoom = 2.0;
        f.Work.SetApplicationOn(true);
        m = std::make_unique<CRunLineManager>(f.Context());
    }

    void Fix(const SPose& pose, double speed) {
        PlaceAntenna(f.Work, f.Rig(), pose, speed);
        m->ProcessFix();
    }
    void Drive(const std::vector<SPose>& poses, double speed) {
        for (const auto& p : poses) Fix(p, speed);
    }
    // Metres per fix at `speed` km/h and `hz` fixes a second.
    static double Step(double speed, double hz) { return speed / 3.6 / hz; }

    testsupport::KernelFixture f;
    std::unique_ptr<CRunLineManager> m;
};

// ---- the chain ------------------------------------------------------------------

TEST_F(RunLineTest, StraightChainOneSpacingLeftInTenMetreSegments) {
    const double speed = 12.0;
    PathBuilder path(CPoint(kRunX0, kRunY0), 0.0, Step(speed, 5.0));
    path.Straight(95.0);
    int fixes = 0;
    double newestBefore = 0.0;
    uint32_t newestIdBefore = 0;
    for (const auto& pose : path.Poses()) {
        Fix(pose, speed);
        ++fixes;
        const auto recs = Records(f.Job);
        if (recs.empty()) continue;
        const SRec& newest = recs.back();
        const double length = newest.Line.GetLength();
        // The newest grows until the next point would lie more than 10 m
        // from its start; then it is cut at exactly 10 m and a new one starts.
        EXPECT_LE(length, 10.0 + 1e-9);
        if (newest.Id == newestIdBefore && recs.size() > 2) {
            EXPECT_GE(length, newestBefore - 1e-9);
        }
        newestBefore = length;
        newestIdBefore = newest.Id;
    }
    const auto recs = Records(f.Job);
    ASSERT_GE(recs.size(), 9u);
    // The first line is made from two boom-centre points; with fewer than
    // two lines the next point adds a second one from the first's start.
    EXPECT_EQ(recs[0].Line.Start, recs[1].Line.Start);
    EXPECT_LT(recs[0].Line.GetLength(), 1.0);
    for (size_t i = 0; i < recs.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "line " << recs[i].Id);
        EXPECT_EQ(recs[i].Id, i + 1);
        EXPECT_EQ(recs[i].Status, 0);
        EXPECT_NEAR(recs[i].Line.Start.x, kRunX0 - kSpacing, 1e-6);
        EXPECT_NEAR(recs[i].Line.End.x, kRunX0 - kSpacing, 1e-6);
        if (i >= 1 && i + 1 < recs.size()) {
            EXPECT_NEAR(recs[i].Line.GetLength(), 10.0, 1e-9);
        }
        if (i >= 2) {
            EXPECT_EQ(recs[i].Line.Start, recs[i - 1].Line.End);
        }
    }
    // One insert per line, the rest are updates; each as the record says.
    const auto posted = f.Updates.Posted(euc_RUN_LINE);
    int inserts = 0, updates = 0;
    for (const auto& p : posted) {
        if (p.Operation == euo_INSERT) ++inserts;
        if (p.Operation == euo_UPDATE) ++updates;
        EXPECT_EQ(p.Tag, 1);
        EXPECT_EQ(p.Status, 0);
        EXPECT_EQ(p.Colour, 0xFF0000u);
    }
    EXPECT_EQ(inserts, static_cast<int>(recs.size()));
    // Fixes 1 and 2 fill the fix history, the 3rd gives the first point,
    // the 4th and 5th make lines 1 and 2; every later one moves the newest
    // end once (and at a cut also inserts).
    EXPECT_EQ(updates, fixes - 5);
    EXPECT_EQ(posted.back().Index, static_cast<int32_t>(recs.back().Id));
    EXPECT_EQ(posted.back().Point2, recs.back().Line.End);
}


TEST_F(RunLineTest, NewIdsFollowTheLargestInUse) {
    // Imported lines with a gap in their Ids: a count + 1 would take Id 3.
    AddRunLineRecord(f.Job, 3, {kRunX0 + 500, kRunY0}, {kRunX0 + 500, kRunY0 + 10}, 0);
    AddRunLineRecord(f.Job, 9, {kRunX0 + 500, kRunY0 + 10}, {kRunX0 + 500, kRunY0 + 20}, 0);
    PathBuilder path(CPoint(kRunX0, kRunY0), 0.0, Step(12.0, 5.0));
    Drive(path.Straight(40.0).Poses(), 12.0);
    const auto recs = Records(f.Job);
    ASSERT_GE(recs.size(), 6u);
    for (size_t i = 2; i < recs.size(); ++i) {
        EXPECT_EQ(recs[i].Id, 10 + i - 2);
        EXPECT_NEAR(recs[i].Line.Start.x, kRunX0 - kSpacing, 1e-6);
    }
    ASSERT_TRUE(f.FlushStore());
    EXPECT_EQ(f.QueryInt("SELECT COUNT(*) FROM RunLineData WHERE Id >= 10"), static_cast<int64_t>(recs.size() - 2));
}

TEST_F(RunLineTest, GapConditionsMakeGapLines) {
    struct Case {
        const char* name;
        void (*set)(CWorkCollection&, bool);
    } cases[] = {
        {"application off", [](CWorkCollection& w, bool on) { w.SetApplicationOn(!on); }},
        {"autosteer centre set-up", [](CWorkCollection& w, bool on) { w.SetAutoSetupCentreActive(on); }},
        {"autosteer valve set-up", [](CWorkCollection& w, bool on) { w.SetAutoSetupValveActive(on); }},
        {"autosteer diagnostics", [](CWorkCollection& w, bool on) { w.SetAutoSteerDiagnosticsActive(on); }},
    };
    double x = kRunX0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.Job.Clear();
        f.Updates.Clear();
        m = std::make_unique<CRunLineManager>(f.Context());
        c.set(f.Work, true);
        x += 100.0;
        PathBuilder path(CPoint(x, kRunY0), 0.0, Step(12.0, 5.0));
        Drive(path.Straight(35.0).Poses(), 12.0);
        c.set(f.Work, false);
        const auto recs = Records(f.Job);
        ASSERT_GE(recs.size(), 4u);
        for (const auto& r : recs) EXPECT_EQ(r.Status, 2) << "line " << r.Id;
        for (const auto& p : f.Updates.Posted(euc_RUN_LINE)) EXPECT_EQ(p.Status, kUpdateStatusGap);
    }
}

TEST_F(RunLineTest, ParallelModeStopsRecordingAndLeavesAGap) {
    PathBuilder path(CPoint(kRunX0, kRunY0), 0.0, Step(12.0, 5.0));
    const auto& poses = path.Straight(100.0).Poses();
    const size_t third = poses.size() / 3;
    for (size_t i = 0; i < third; ++i) Fix(poses[i], 12.0);
    const auto before = Records(f.Job);
    const int postedBefore = f.Updates.Count(euc_RUN_LINE);
    f.Work.SetParallelMode(true);
    for (size_t i = third; i < 2 * third; ++i) Fix(poses[i], 12.0);
    EXPECT_EQ(f.Updates.Count(euc_RUN_LINE), postedBefore) << "nothing recorded in parallel mode";
    EXPECT_TRUE(m->IsGapNext());
    f.Work.SetParallelMode(false);
    const CPoint resume = poses[2 * third].Antenna;
    for (size_t i = 2 * third; i < poses.size(); ++i) Fix(poses[i], 12.0);

    const auto recs = Records(f.Job);
    ASSERT_GT(recs.size(), before.size() + 2);
    // The first line after parallel mode is the gap: it starts at the first
    // point after it and grows as a gap to 10 m; live lines follow.
    const SRec& gap = recs[before.size()];
    EXPECT_EQ(gap.Status, 2);
    EXPECT_NEAR(gap.Line.Start.y, resume.y, 1e-6);
    EXPECT_NEAR(gap.Line.GetLength(), 10.0, 1e-9);
    for (size_t i = 0; i < recs.size(); ++i) {
        if (i != before.size()) {
            EXPECT_EQ(recs[i].Status, 0) << "line " << recs[i].Id;
        }
    }
}

TEST_F(RunLineTest, CurveTighterThanTheSpacingRecordsNoFold) {
    // A left turn of 6 m radius with the line recorded 11.5 m to the left:
    // offset points would fold over past the turn's centre.
    const double speed = 8.0;
    PathBuilder path(CPoint(kRunX0, kRunY0), 0.0, Step(speed, 5.0));
    path.Straight(40.0);
    const size_t curveFrom = path.Poses().size();
    path.Turn(6.0, -90.0);
    const size_t curveTo = path.Poses().size();
    path.Straight(60.0);
    const auto& poses = path.Poses();
    std::vector<int> postedAt;
    for (size_t i = 0; i < poses.size(); ++i) {
        const int before = f.Updates.Count(euc_RUN_LINE);
        Fix(poses[i], speed);
        if (f.Updates.Count(euc_RUN_LINE) > before) postedAt.push_back(static_cast<int>(i));
    }
    // Nothing recorded over the second half of the curve; recording
    // resumes on the straight.
    const size_t mid = (curveFrom + curveTo) / 2;
    for (int i : postedAt) EXPECT_TRUE(i < static_cast<int>(mid) || i >= static_cast<int>(curveTo)) << "fix " << i;
    ASSERT_FALSE(postedAt.empty());
    EXPECT_GT(postedAt.back(), static_cast<int>(curveTo) + 20);
    // No recorded point lies nearer to the path than one spacing (a fold
    // would bring it within 6 m; the rounded corner keeps within 0.05 m).
    for (const auto& r : Records(f.Job)) {
        for (const auto& pose : poses) {
            EXPECT_GT(r.Line.End.DistanceTo(pose.Antenna), kSpacing - 0.05) << "line " << r.Id;
            EXPECT_GT(r.Line.Start.DistanceTo(pose.Antenna), kSpacing - 0.05) << "line " << r.Id;
        }
    }
}

TEST_F(RunLineTest, OnlyTurnsTowardsTheRecordingSideAreHandled) {
    struct Case {
        uint8_t direction;
        double turn;       // degrees, > 0 right
        int turningState;  // work-state turn state while the turn is handled; -1: none
    } cases[] = {{0, -90.0, 0}, {1, 90.0, 2}, {1, -90.0, -1}, {0, 90.0, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "direction " << int(c.direction) << ", turn " << c.turn);
        f.Job.Clear();
        f.Rig().LayoutParams.Direction = c.direction;
        m = std::make_unique<CRunLineManager>(f.Context());
        PathBuilder path(CPoint(kRunX0, kRunY0), 0.0, Step(10.0, 5.0));
        bool handled = false, otherState = false, turningStateSeen = false;
        for (const auto& pose : path.Straight(50.0).Turn(12.0, c.turn).Straight(50.0).Poses()) {
            Fix(pose, 10.0);
            handled = handled || m->IsTurnInProgress();
            std::lock_guard<std::recursive_mutex> g(f.Work.GetLock());
            if (f.Work.TurnState != 1 && f.Work.TurnState != c.turningState) otherState = true;
            if (f.Work.TurnState == c.turningState) turningStateSeen = true;
        }
        EXPECT_EQ(handled, c.turningState >= 0);
        EXPECT_EQ(turningStateSeen, c.turningState >= 0);
        EXPECT_FALSE(otherState);
        EXPECT_EQ(m->GetCornersRounded(), c.turningState >= 0 ? 1 : 0);
        std::lock_guard<std::recursive_mutex> g(f.Work.GetLock());
        EXPECT_EQ(f.Work.TurnState, 1);
    }
}

TEST_F(RunLineTest, RestartsBeginANewLineFromTwoBoomCentrePoints) {
    // 11 km/h: the boom centre never lands exactly on an earlier antenna
    // position, whose probe would lie on the same line and refuse the point.
    PathBuilder path(CPoint(kRunX0, kRunY0), 0.0, Step(11.0, 5.0));
    const auto& poses = path.Straight(60.0).Poses();
    const size_t half = poses.size() / 2;
    for (size_t i = 0; i < half; ++i) Fix(poses[i], 11.0);
    ASSERT_GT(m->GetProbeCount(), 0u);
    const size_t lines = Records(f.Job).size();

    struct Case {
        const char* name;
        std::function<void()> restart;
        bool probesDropped;
    } cases[] = {
        {"StartNewLine", [&] { m->StartNewLine(); }, false},
        {"Reset", [&] { m->Reset(); }, true},
    };
    size_t at = half;
    size_t expectLines = lines;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t probes = m->GetProbeCount();
        c.restart();
        EXPECT_TRUE(m->IsNewLinePending());
        EXPECT_TRUE(m->GetLastPoint().IsUnset());
        EXPECT_EQ(m->GetProbeCount(), c.probesDropped ? 0u : probes);
        // The first point only becomes the last point; the second makes a
        // new line between two boom-centre points.
        Fix(poses[at++], 11.0);
        EXPECT_EQ(Records(f.Job).size(), expectLines);
        Fix(poses[at++], 11.0);
        const auto recs = Records(f.Job);
        ASSERT_EQ(recs.size(), expectLines + 1);
        EXPECT_NEAR(recs.back().Line.Start.y, poses[at - 2].Antenna.y - 2.0, 1e-6);
        EXPECT_NEAR(recs.back().Line.End.y, poses[at - 1].Antenna.y - 2.0, 1e-6);
        EXPECT_FALSE(m->IsNewLinePending());
        expectLines = recs.size();
        for (int k = 0; k < 5; ++k) Fix(poses[at++], 11.0);
        expectLines = Records(f.Job).size();
    }

    // A new recording side drops the probes and restarts the chain there.
    f.Rig().LayoutParams.Direction = 1;
    Fix(poses[at++], 11.0);
    EXPECT_EQ(m->GetDirection(), 1);
    Fix(poses[at++], 11.0);
    const auto recs = Records(f.Job);
    ASSERT_EQ(recs.size(), expectLines + 1);
    EXPECT_NEAR(recs.back().Line.Start.x, kRunX0 + kSpacing, 1e-6);
}

// ---- corners -------------------------------------------------------------------

// The runs of consecutive short lines of equal length: the chords of the
// rounded corners, as [first, last] indexes into the records.
std::vector<std::pair<size_t, size_t>> ChordRuns(const std::vector<SRec>& recs) {
    std::vector<std::pair<size_t, size_t>> runs;
    size_t i = 0;
    while (i < recs.size()) {
        const double len = recs[i].Line.GetLength();
        size_t j = i;
        while (j + 1 < recs.size() && len < 3.0 && len > 0.5 &&
               std::fabs(recs[j + 1].Line.GetLength() - len) < 1e-6)
            ++j;
        if (j - i >= 2) runs.emplace_back(i, j);
        i = j + 1;
    }
    return runs;
}

void ExpectContinuousChain(const std::vector<SRec>& recs) {
    for (size_t i = 0; i < recs.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "line " << recs[i].Id);
        EXPECT_EQ(recs[i].Id, i + 1);
        for (double v : {recs[i].Line.Start.x, recs[i].Line.Start.y, recs[i].Line.End.x, recs[i].Line.End.y})
            ASSERT_TRUE(std::isfinite(v));
        // Line 1 lies under line 2 (both start at the first point).
        if (i >= 2) {
            EXPECT_LT(recs[i].Line.Start.DistanceTo(recs[i - 1].Line.End), 1e-6);
        }
    }
}

TEST_F(RunLineTest, HeadlandLapCornersBecomeArcsOfTheTurnRadius) {
    // Recording on the inside: left of an anticlockwise lap, right of a
    // clockwise one. The recorded line runs 11.5 m inside the path; each
    // corner's ideal arc touches both straight parts.
    const CPoint centres[4] = {{kRunX0 + 276.5, kRunY0 + 23.5}, {kRunX0 + 276.5, kRunY0 + 176.5}, {kRunX0 + 23.5, kRunY0 + 176.5},
                               {kRunX0 + 23.5, kRunY0 + 23.5}};
    for (double speed : {8.0, 15.0}) {
        for (double hz : {5.0, 10.0}) {
            for (bool clockwise : {false, true}) {
                SCOPED_TRACE(testing::Message() << speed << " km/h, " << hz << " Hz, "
                                                << (clockwise ? "clockwise" : "anticlockwise"));
                f.Job.Clear();
                f.Rig().LayoutParams.Direction = clockwise ? 1 : 0;
                m = std::make_unique<CRunLineManager>(f.Context());
                Drive(kerneltest::RectangleLap(kRunX0, kRunY0, 300, 200, 12.0, clockwise, Step(speed, hz), 60.0), speed);
                EXPECT_EQ(m->GetCornersRounded(), 4);
                EXPECT_EQ(m->GetCornersLeftUnrounded(), 0);
                const auto recs = Records(f.Job);
                ExpectContinuousChain(recs);

                const auto runs = ChordRuns(recs);
                ASSERT_EQ(runs.size(), 4u);
                for (const auto& [first, last] : runs) {
                    // The corner it belongs to: the ideal centre nearest the arc.
                    const CPoint t1 = recs[first].Line.Start;
                    const CPoint* k = &centres[0];
                    for (const CPoint& c : centres)
                        if (c.DistanceTo(t1) < k->DistanceTo(t1)) k = &c;
                    SCOPED_TRACE(testing::Message() << "arc of lines " << recs[first].Id << ".." << recs[last].Id);
                    // About one chord per 2 m of the 18.8 m arc; the chain
                    // goes on from the last chord's end, which the next
                    // point stretches along the straight part.
                    ASSERT_LT(last + 1, recs.size());
                    EXPECT_GE(last - first + 2, 9u);
                    for (size_t i = first; i <= last + 1; ++i) {
                        EXPECT_NEAR(recs[i].Line.Start.DistanceTo(*k), 12.0, 0.2);
                    }
                    // The arc starts square to the straight part before it;
                    // the line after it ends on the straight part after it.
                    const CPoint d1 = t1 - *k, d2 = recs[last + 1].Line.End - *k;
                    EXPECT_LT(std::min(std::fabs(d1.x), std::fabs(d1.y)), 0.2);
                    EXPECT_LT(std::min(std::fabs(std::fabs(d2.x) - 12.0), std::fabs(std::fabs(d2.y) - 12.0)), 0.2);
                }
            }
        }
    }
}

TEST_F(RunLineTest, CornersAreRoundedAtEveryFieldSpeed) {
    // A corner is left unrounded (and logged) when the line past the turn
    // already has a newer record after it: the turn's end is known only some
    // fixes after the turn, so how often depends on the speed and the fix
    // rate. With 5 and 10 Hz receivers it never happens on a 12 m turn.
    for (double hz : {5.0, 10.0}) {
        for (double speed : {4.0, 6.0, 10.0, 12.0, 18.0, 20.0, 25.0}) {
            SCOPED_TRACE(testing::Message() << speed << " km/h, " << hz << " Hz");
            f.Job.Clear();
            m = std::make_unique<CRunLineManager>(f.Context());
            Drive(kerneltest::RectangleLap(kRunX0, kRunY0, 300, 200, 12.0, false, Step(speed, hz), 60.0), speed);
            EXPECT_EQ(m->GetCornersRounded(), 4);
            EXPECT_EQ(m->GetCornersLeftUnrounded(), 0);
            ExpectContinuousChain(Records(f.Job));
        }
    }
}

TEST_F(RunLineTest, TangentPointsFarApartWidenTheArc) {
    // A 160 degree turn: the tangent points of a 12 m arc lie
    // 2 x 12 x sin 80 = 23.6 m apart, more than 2 x 12 - 1, so the arc's
    // radius becomes half that plus 1 m.
    PathBuilder path(CPoint(kRunX0, kRunY0), 0.0, Step(10.0, 5.0));
    Drive(path.Straight(80.0).Turn(20.0, -160.0).Straight(120.0).Poses(), 10.0);
    ASSERT_EQ(m->GetCornersRounded(), 1);
    const auto recs = Records(f.Job);
    ExpectContinuousChain(recs);
    const auto runs = ChordRuns(recs);
    ASSERT_EQ(runs.size(), 1u);
    const auto [first, last] = runs[0];
    const double expected = 12.0 * std::sin(80.0 * std::numbers::pi / 180.0) + 1.0;
    const CCircle arc(recs[first].Line.Start, recs[(first + last) / 2].Line.End, recs[last].Line.End);
    EXPECT_NEAR(arc.GetRadius(), expected, 0.05);
    for (size_t i = first; i <= last + 1; ++i) {
        EXPECT_NEAR(recs[i].Line.Start.DistanceTo(arc.GetCentre()), arc.GetRadius(), 1e-6) << "line " << recs[i].Id;
    }
}

// ---- curves -------------------------------------------------------------------

// A first pass with application on, then the next pass driven on the true
// parallel of the first (one spacing over, plus `extra` metres further
// out), each fix of both passes off by up to 2 cm; guidance on the
// recorded chain must show the true offset, not the chords'.
struct SCurvedPass {
    std::vector<SPose> Path;  // the first pass without noise
    size_t SteadyFrom = 0;    // poses of the steady curve
    size_t SteadyTo = 0;
};

class CurvedPassTest : public RunLineTest {
protected:
    static constexpr double kNoise = 0.02;

    SPose Noisy(SPose pose) {
        std::uniform_real_distribution<double> d(-kNoise, kNoise);
        pose.Antenna = pose.Antenna + CPoint(d(random_), d(random_));
        return pose;
    }

    void DriveFirstPass(const SCurvedPass& pass, uint8_t direction, double speed) {
        f.Job.Clear();
        f.Rig().LayoutParams.Direction = direction;
        m = std::make_unique<CRunLineManager>(f.Context());
        for (const auto& pose : pass.Path) Fix(Noisy(pose), speed);
    }

    // Largest |shown - true| cross-track error over the steady curve, the
    // next pass driven with (or against) the first.
    double WorstGuidanceError(const SCurvedPass& pass, uint8_t direction, bool opposite, double extra, double speed) {
        CGuidanceManager guidance(f.Context());
        const double side = direction == 0 ? 270.0 : 90.0;
        // Positive: the machine right of the line, looking where it drives.
        const double expected = (direction == 0 ? -extra : extra) * (opposite ? -1.0 : 1.0);
        double worst = 0.0;
        const size_t n = pass.SteadyTo - pass.SteadyFrom;
        for (size_t k = 0; k < n; ++k) {
            const SPose& first = pass.Path[opposite ? pass.SteadyTo - 1 - k : pass.SteadyFrom + k];
            SPose next{Moved(first.Antenna, first.Heading + side, kSpacing + extra),
                       NormalizeHeading(first.Heading + (opposite ? 180.0 : 0.0))};
            PlaceAntenna(f.Work, f.Rig(), Noisy(next), speed);
            guidance.Update();
            std::lock_guard<std::recursive_mutex> g(f.Work.GetLock());
            if (!f.Work.Guiding) {
                ADD_FAILURE() << "not guiding at pose " << k;
                return 1e9;
            }
            worst = std::max(worst, std::fabs(f.Work.CrossTrackError - expected));
        }
        return worst;
    }

    // The pass-two checks of one first pass: with and against it, on the
    // line and 1 m beside it.
    void ExpectGuidedOnTheTrueLine(const SCurvedPass& pass, uint8_t direction, double speed) {
        for (bool opposite : {false, true}) {
            for (double extra : {0.0, 1.0}) {
                SCOPED_TRACE(testing::Message() << (opposite ? "against" : "with") << " the first pass, "
                                                << extra << " m beside the line");
                // 2 cm in each pass, 2 cm from a line to the points it was drawn through.
                EXPECT_LT(WorstGuidanceError(pass, direction, opposite, extra, speed), 3 * kNoise + 0.01);
            }
        }
    }

    std::mt19937 random_{20261216};
};

// Straight, an arc of `radius` turning `degrees` (> 0 right), straight; the
// steady curve leaves out 5 m at each end of the arc.
SCurvedPass Arc(double radius, double degrees, double step) {
    PathBuilder b(CPoint(kRunX0, kRunY0), 0.0, step);
    b.Straight(40.0);
    SCurvedPass pass;
    pass.SteadyFrom = b.Poses().size() + static_cast<size_t>(5.0 / step);
    b.Turn(radius, degrees);
    pass.SteadyTo = b.Poses().size() - static_cast<size_t>(5.0 / step);
    b.Straight(40.0);
    pass.Path = b.Poses();
    return pass;
}

TEST_F(CurvedPassTest, ArcsAreRecordedOnThePathDriven) {
    // Guiding on the inside of the curve (a left turn with the line on the
    // left) and on the outside; 25-30 m curves driven slowly are no corner.
    struct Case {
        double radius, degrees;
        uint8_t direction;
        double speed, hz;
    } cases[] = {
        {30, -90, 0, 5, 10},   {30, -90, 1, 12, 5},  {30, 90, 1, 20, 10},  {30, 90, 0, 8, 5},
        {60, -90, 0, 20, 5},   {60, -90, 1, 5, 10},  {60, 90, 1, 12, 10},  {60, 90, 0, 8, 5},
        {100, -70, 0, 12, 5},  {100, -70, 1, 8, 10}, {100, 70, 1, 5, 5},   {100, 70, 0, 20, 10},
        {300, -25, 0, 8, 10},  {300, -25, 1, 20, 5}, {300, 25, 1, 12, 10}, {300, 25, 0, 5, 5},
        {27, -120, 0, 5, 10},  {27, 120, 1, 8, 5},   {25, -120, 0, 6, 10}, {25, 120, 1, 5, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.radius << " m " << (c.degrees < 0 ? "left" : "right") << ", line on the "
                                        << (c.direction == 0 ? "left" : "right") << ", " << c.speed << " km/h, "
                                        << c.hz << " Hz");
        const SCurvedPass pass = Arc(c.radius, c.degrees, Step(c.speed, c.hz));
        DriveFirstPass(pass, c.direction, c.speed);
        EXPECT_EQ(m->GetCornersRounded(), 0);
        ExpectContinuousChain(Records(f.Job));
        ExpectGuidedOnTheTrueLine(pass, c.direction, c.speed);
    }
}

TEST_F(CurvedPassTest, SCurvesAndSpiralsAreRecordedOnThePathDriven) {
    const double step = Step(10.0, 10.0);
    SCurvedPass s;
    {
        PathBuilder b(CPoint(kRunX0, kRunY0), 0.0, step);
        b.Straight(40.0);
        s.SteadyFrom = b.Poses().size();
        b.Turn(60.0, 60.0).Turn(60.0, -60.0);
        s.SteadyTo = b.Poses().size();
        s.Path = b.Straight(40.0).Poses();
    }
    // Tightening from 200 m to 25 m in 5 degree pieces.
    SCurvedPass spiral;
    {
        PathBuilder b(CPoint(kRunX0, kRunY0), 0.0, step);
        b.Straight(40.0);
        spiral.SteadyFrom = b.Poses().size();
        for (int k = 0; k <= 30; ++k) b.Turn(200.0 * std::pow(25.0 / 200.0, k / 30.0), -5.0);
        spiral.SteadyTo = b.Poses().size();
        spiral.Path = b.Straight(40.0).Poses();
    }
    for (const SCurvedPass* pass : {&s, &spiral}) {
        for (uint8_t direction : {0, 1}) {
            SCOPED_TRACE(testing::Message() << (pass == &s ? "S-curve" : "spiral") << ", line on the "
                                            << (direction == 0 ? "left" : "right"));
            DriveFirstPass(*pass, direction, 10.0);
            EXPECT_EQ(m->GetCornersRounded(), 0);
            ExpectGuidedOnTheTrueLine(*pass, direction, 10.0);
        }
    }
}

TEST_F(CurvedPassTest, ChordsStayWithinTwoCentimetresOfTheArc) {
    // Without noise every recorded line lies on the true parallel arc to
    // 2 cm, and a gentle curve still gets lines of several metres.
    const double radius = 100.0, speed = 12.0;
    const SCurvedPass pass = Arc(radius, -70.0, Step(speed, 10.0));
    for (const auto& pose : pass.Path) Fix(pose, speed);
    const CPoint centre = Moved(CPoint(kRunX0, kRunY0 + 40.0), 270.0, radius);
    const double parallel = radius - kSpacing;  // the left side is the inside
    int onArc = 0;
    for (const auto& r : Records(f.Job)) {
        // Lines on the arc: from 90 to 20 degrees seen from the centre.
        auto onTheArc = [&](const CPoint& p) {
            const double h = centre.GetHeadingTo(p);
            return h > 20.5 && h < 89.5;
        };
        if (!onTheArc(r.Line.Start) || !onTheArc(r.Line.End)) continue;
        CPoint mid;
        r.Line.GetMidPoint(mid);
        ++onArc;
        SCOPED_TRACE(testing::Message() << "line " << r.Id);
        EXPECT_NEAR(r.Line.Start.DistanceTo(centre), parallel, 1e-6);
        EXPECT_NEAR(r.Line.End.DistanceTo(centre), parallel, 1e-6);
        EXPECT_GT(mid.DistanceTo(centre), parallel - 0.02);
    }
    // Chords of 2 cm sagitta on an 88.5 m circle are 3.8 m long; 108 m of arc.
    EXPECT_GT(onArc, 20);
    EXPECT_LT(onArc, 40);
}

TEST_F(CurvedPassTest, NoisyFixesDoNotSplitAStraightPass) {
    // 500 m straight off the grid's axes: noise of up to 2 cm on every fix
    // must leave about the lines of a clean drive, each on the true
    // parallel to within that noise.
    struct Case {
        double heading, speed, hz;
    } cases[] = {
        {17, 5, 5},   {17, 12, 10}, {17, 20, 20}, {17, 20, 5},  {17, 8, 20},
        {222, 5, 10}, {222, 12, 5}, {222, 20, 10}, {222, 5, 20}, {222, 15, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.heading << " deg, " << c.speed << " km/h, " << c.hz << " Hz");
        const CPoint start(kRunX0, kRunY0);
        const std::vector<SPose> path = PathBuilder(start, c.heading, Step(c.speed, c.hz)).Straight(500.0).Poses();
        f.Job.Clear();
        m = std::make_unique<CRunLineManager>(f.Context());
        for (const auto& pose : path) Fix(pose, c.speed);
        const size_t clean = Records(f.Job).size();
        SCurvedPass pass;
        pass.Path = path;
        DriveFirstPass(pass, 0, c.speed);
        const auto recs = Records(f.Job);
        std::cout << c.heading << " deg " << c.speed << " km/h " << c.hz << " Hz: " << clean << " lines clean, "
                  << recs.size() << " noisy\n";
        EXPECT_LE(recs.size(), clean + clean / 4);
        EXPECT_EQ(m->GetCornersRounded(), 0);
        ExpectContinuousChain(recs);
        // The true parallel, one spacing to the left.
        const CLine parallel(Moved(start, c.heading + 270.0, kSpacing),
                             Moved(Moved(start, c.heading, 500.0), c.heading + 270.0, kSpacing));
        auto across = [&](const CPoint& q) {
            const CPoint d = parallel.End - parallel.Start, v = q - parallel.Start;
            return std::fabs(d.x * v.y - d.y * v.x) / std::sqrt(d.Dot(d));
        };
        double worst = 0.0;
        for (const auto& r : recs) worst = std::max({worst, across(r.Line.Start), across(r.Line.End)});
        // A fix off by 2 cm in each axis.
        EXPECT_LT(worst, kNoise * std::numbers::sqrt2 + 1e-9);
    }
}

TEST_F(RunLineTest, CornersAreRoundedWhenCreepingWithAFastReceiver) {
    // 3 km/h at 20 Hz: 4 cm a fix, so the turn test reaches back over more
    // fixes than are kept at that speed for the probes.
    Drive(kerneltest::RectangleLap(kRunX0, kRunY0, 100, 80, 12.0, false, Step(3.0, 20.0), 30.0), 3.0);
    EXPECT_EQ(m->GetCornersRounded(), 4);
    EXPECT_EQ(m->GetCornersLeftUnrounded(), 0);
    ExpectContinuousChain(Records(f.Job));
    EXPECT_LE(m->GetTrailCount(), CRunLineManager::kMaxTrail);
}

// ---- covered lines -----------------------------------------------------------------

TEST_F(RunLineTest, LinesDrivenOverAreMarkedCoveredOnce) {
    // A strip 11.5 m wide from y 0 to 20 m (coverage records 1 and 2, the
    // strip painted with record 2's section).
    AddJobRecord(f.Job, 1, kRunX0 - 5.75, kRunY0, kRunX0 + 5.75, kRunY0, 1);
    AddJobRecord(f.Job, 2, kRunX0 - 5.75, kRunY0 + 20, kRunX0 + 5.75, kRunY0 + 20, 1);
    struct Case {
        uint32_t id;
        double x;
        int32_t status, expected;
        int messages;
    } cases[] = {
        {1, kRunX0 - 1.0, 0, 1, 1},  // covered: marked once
        {2, kRunX0 + 1.0, 2, 3, 1},  // a covered gap: 3, written once
        {3, kRunX0 + 2.0, 1, 1, 0},  // already covered: not tested again
        {4, kRunX0 + 3.0, 3, 3, 0},
        {5, kRunX0 + 20.0, 0, 0, 0},  // beside the strip
    };
    for (const auto& c : cases) {
        AddRunLineRecord(f.Job, c.id, {c.x, kRunY0 + 5}, {c.x, kRunY0 + 15}, c.status);
        CRunLineData r(c.id);
        r.JobId = 1;
        r.LEasting = r.REasting = c.x;
        r.LNorthing = kRunY0 + 5;
        r.RNorthing = kRunY0 + 15;
        r.StatusField = c.status;
        ASSERT_TRUE(f.Context().SaveRecord(r));
    }
    // Twenty fixes with the boom over the strip; the recorder's own chain
    // (11.5 m to the left, on fresh ground) stays live.
    PathBuilder path(CPoint(kRunX0, kRunY0 + 5), 0.0, 0.3);
    Drive(path.Straight(6.0).Poses(), 5.4);
    std::map<int32_t, std::vector<CUpdatePacket>> byId;
    for (const auto& p : f.Updates.Posted(euc_RUN_LINE)) byId[p.Index].push_back(p);
    ASSERT_TRUE(f.FlushStore());
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "line " << c.id);
        EXPECT_EQ(f.Job.RunLineRecords.Find(c.id, 0)->StatusField, c.expected);
        ASSERT_EQ(byId[static_cast<int32_t>(c.id)].size(), static_cast<size_t>(c.messages));
        if (c.messages == 1) {
            const CUpdatePacket& p = byId[static_cast<int32_t>(c.id)][0];
            EXPECT_EQ(p.Operation, euo_UPDATE);
            EXPECT_EQ(p.Status, c.expected);
            EXPECT_EQ(p.Point1, CPoint(c.x, kRunY0 + 5));
        }
        EXPECT_EQ(f.QueryInt("SELECT StatusField FROM RunLineData WHERE Id = " + std::to_string(c.id)), c.expected);
    }
    for (const auto& r : Records(f.Job)) {
        if (r.Id > 5) {
            EXPECT_EQ(r.Status, 0) << "line " << r.Id;
        }
    }
}

// A strip joined across a jump of thousands of kilometres (records 1 and 2)
// and a run line of a continent through the boom's square: the count leaves
// both out, once each in the log, and still marks the line over the real
// strip covered.
TEST_F(RunLineTest, AStripOrLineNoStepCanMakeIsLeftOutOfTheCountAndLoggedOnce) {
    SetLogFolder(f.Dir.Path());
    AddJobRecord(f.Job, 1, kRunX0 - 5.75, kRunY0 + 5000000.0, kRunX0 + 5.75, kRunY0 + 5000000.0, 1);
    AddJobRecord(f.Job, 2, kRunX0 - 5.75, kRunY0, kRunX0 + 5.75, kRunY0, 1);
    AddJobRecord(f.Job, 3, kRunX0 - 5.75, kRunY0 + 20, kRunX0 + 5.75, kRunY0 + 20, 1);
    AddRunLineRecord(f.Job, 1, {kRunX0 - 1.0, kRunY0 + 5}, {kRunX0 - 1.0, kRunY0 + 15}, 0);
    AddRunLineRecord(f.Job, 2, {kRunX0 + 1.0, kRunY0 - 3000000.0}, {kRunX0 + 1.0, kRunY0 + 3000000.0}, 0);
    for (uint32_t id : {1u, 2u}) {
        const CRunLineData* line = f.Job.RunLineRecords.Find(id, 0);
        ASSERT_NE(line, nullptr);
        ASSERT_TRUE(f.Context().SaveRecord(*line));
    }
    PathBuilder path(CPoint(kRunX0, kRunY0 + 5), 0.0, 0.3);
    Drive(path.Straight(6.0).Poses(), 5.4);
    ASSERT_TRUE(f.FlushStore());
    SetLogFolder({});
    EXPECT_EQ(f.Job.RunLineRecords.Find(1, 0)->StatusField, 1);
    EXPECT_EQ(f.Job.RunLineRecords.Find(2, 0)->StatusField, 0);
    EXPECT_EQ(RunLineLogLinesWith(f.Dir.Path(), "coverage strip 2 is too large for one step and is left out of the coverage count"), 1);
    EXPECT_EQ(RunLineLogLinesWith(f.Dir.Path(), "run line 2 is too long to count its coverage and stays open"), 1);
}

TEST_F(RunLineTest, AFixedBoomAheadOfTheAntennaNeedsMoreThan99Percent) {
    // 19 of the line's 20 m lie on covered ground: 95 %.
    AddJobRecord(f.Job, 1, kRunX0 - 5.75, kRunY0, kRunX0 + 5.75, kRunY0, 1);
    AddJobRecord(f.Job, 2, kRunX0 - 5.75, kRunY0 + 20, kRunX0 + 5.75, kRunY0 + 20, 1);
    AddRunLineRecord(f.Job, 1, {kRunX0 + 1.0, kRunY0 + 1}, {kRunX0 + 1.0, kRunY0 + 21}, 0);
    AddRunLineRecord(f.Job, 2, {kRunX0 + 2.0, kRunY0 + 2}, {kRunX0 + 2.0, kRunY0 + 18}, 0);  // fully covered
    struct Case {
        bool fixed;
        double antToBoom;
        int32_t partly;
    } cases[] = {{true, 2.0, 1}, {true, -1.0, 0}, {false, -1.0, 1}, {true, 0.0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.fixed ? "fixed" : "trailed") << " boom, AntToBoom " << c.antToBoom);
        f.Rig().LayoutParams.FixedBoom = c.fixed;
        f.Rig().LayoutParams.AntToBoom = c.antToBoom;
        for (uint32_t id : {1u, 2u}) f.Job.RunLineRecords.Find(id, 0)->StatusField = 0;
        f.Work.SetApplicationOn(false);  // the recorder's own lines stay gaps, far from these
        Fix({CPoint(kRunX0, kRunY0 + 10), 0.0}, 5.0);
        Fix({CPoint(kRunX0, kRunY0 + 10), 0.0}, 5.0);
        Fix({CPoint(kRunX0, kRunY0 + 10), 0.0}, 5.0);
        EXPECT_EQ(f.Job.RunLineRecords.Find(1, 0)->StatusField, c.partly);
        EXPECT_EQ(f.Job.RunLineRecords.Find(2, 0)->StatusField, 1);
    }
}

TEST_F(RunLineTest, TheNextPassOverAChainMarksEachLineOnce) {
    // Pass 1 north records a chain 11.5 m to its left; pass 2 drives south
    // right over it while the coverage recorder covers the ground.
    f.Rig().ControlType = ect_SCREEN;
    CCoverageLineManager coverage(f.Context(), nullptr);
    const double speed = 12.0;
    auto drive = [&](const std::vector<SPose>& poses) {
        for (const auto& pose : poses) {
            PlaceAntenna(f.Work, f.Rig(), pose, speed);
            coverage.ProcessFix(true);
            m->ProcessFix();
        }
    };
    PathBuilder pass1(CPoint(kRunX0, kRunY0), 0.0, Step(speed, 5.0));
    drive(pass1.Straight(120.0).Poses());
    coverage.Reset();
    const auto chain = Records(f.Job);
    ASSERT_GE(chain.size(), 12u);
    for (const auto& r : chain) ASSERT_EQ(r.Status, 0);
    // Pass 2 records on its right, on fresh ground beside its strip.
    f.Rig().LayoutParams.Direction = 1;
    f.Updates.Clear();
    PathBuilder pass2(CPoint(kRunX0 - kSpacing, kRunY0 + 130.0), 180.0, Step(speed, 5.0));
    drive(pass2.Straight(160.0).Poses());

    std::map<int32_t, int> covered;
    for (const auto& p : f.Updates.Posted(euc_RUN_LINE))
        if (p.Status & kUpdateStatusCovered) ++covered[p.Index];
    for (const auto& r : chain) {
        EXPECT_EQ(f.Job.RunLineRecords.Find(r.Id, 0)->StatusField, 1) << "line " << r.Id;
        EXPECT_EQ(covered[static_cast<int32_t>(r.Id)], 1) << "line " << r.Id;
    }
    // Pass 2's own chain lies beside its strip: live.
    const auto all = Records(f.Job);
    ASSERT_GT(all.size(), chain.size() + 10);
    for (size_t i = chain.size(); i < all.size(); ++i) {
        EXPECT_EQ(all[i].Status, 0) << "line " << all[i].Id;
        EXPECT_NEAR(all[i].Line.End.x, kRunX0 - 2 * kSpacing, 1e-6);
    }
}

TEST_F(RunLineTest, MessagesCarryTheStatusOfTheRecord) {
    // Ground worked before under the line being recorded: its newest lines
    // are found covered while they still grow, and every later message for
    // such a line keeps the covered bit, so the map never shows it live.
    for (int i = 0; i <= 110; ++i)
        AddJobRecord(f.Job, static_cast<uint32_t>(i + 1), kRunX0 - 17.25, kRunY0 - 10 + i, kRunX0 - 5.75, kRunY0 - 10 + i, i ? 1 : 0);
    PathBuilder path(CPoint(kRunX0, kRunY0), 0.0, Step(12.0, 5.0));
    Drive(path.Straight(80.0).Poses(), 12.0);
    std::map<int32_t, bool> covered;
    int extendedWhileCovered = 0;
    for (const auto& p : f.Updates.Posted(euc_RUN_LINE)) {
        if (covered[p.Index]) {
            EXPECT_EQ(p.Status & kUpdateStatusCovered, kUpdateStatusCovered) << "line " << p.Index;
            ++extendedWhileCovered;
        }
        if (p.Status & kUpdateStatusCovered) covered[p.Index] = true;
    }
    EXPECT_GT(extendedWhileCovered, 10);
    for (const auto& r : Records(f.Job)) EXPECT_EQ(r.Status, 1) << "line " << r.Id;
}

TEST_F(RunLineTest, AChainWhoseLinesWentAwayStartsAgain) {
    // The job's lines are emptied under a running chain (another job) and
    // the next point lies more than 10 m from the last one: recording goes
    // on from there instead of waiting for a point near the old one.
    PathBuilder path(CPoint(kRunX0, kRunY0), 0.0, Step(12.0, 5.0));
    const auto& poses = path.Straight(80.0).Poses();
    const size_t half = poses.size() / 2;
    for (size_t i = 0; i < half; ++i) Fix(poses[i], 12.0);
    f.Job.Clear();
    for (size_t i = half + 20; i < poses.size(); ++i) Fix(poses[i], 12.0);
    const auto recs = Records(f.Job);
    ASSERT_GE(recs.size(), 2u);
    EXPECT_GT(recs.front().Line.Start.y, poses[half + 19].Antenna.y);
    EXPECT_NEAR(recs.back().Line.End.y, poses.back().Antenna.y, 1e-6);
}

// ---- guidance, persistence ---------------------------------------------------------

TEST_F(RunLineTest, GuidanceFollowsTheRecordedChainOnTheNextPass) {
    const double speed = 12.0;
    PathBuilder pass1(CPoint(kRunX0, kRunY0), 0.0, Step(speed, 5.0));
    Drive(pass1.Straight(200.0).Poses(), speed);
    ASSERT_GT(Records(f.Job).size(), 15u);

    CGuidanceManager guidance(f.Context());
    for (double heading : {0.0, 180.0}) {
        SCOPED_TRACE(testing::Message() << "heading " << heading);
        for (double y = 30.0; y <= 170.0; y += 7.3) {
            PlaceAntenna(f.Work, f.Rig(), {CPoint(kRunX0 - kSpacing, kRunY0 + y), heading}, speed);
            guidance.Update();
            std::lock_guard<std::recursive_mutex> g(f.Work.GetLock());
            ASSERT_TRUE(f.Work.Guiding) << y;
            EXPECT_LT(std::fabs(f.Work.CrossTrackError), 0.05) << y;
        }
    }
}

TEST_F(RunLineTest, TheReopenedJobGivesBackTheChainWithItsRewrites) {
    f.Rig().LayoutParams.Direction = 0;
    Drive(kerneltest::RectangleLap(kRunX0, kRunY0, 300, 200, 12.0, false, Step(10.0, 5.0), 60.0), 10.0);
    ASSERT_EQ(m->GetCornersRounded(), 4);
    const auto recs = Records(f.Job);
    ASSERT_TRUE(f.FlushStore());
    f.JobStore.Stop();

    CAlarmRegistry alarms;
    CWorkCollection work(&alarms);
    CJobCollection job;
    CJobStoreHolder store;
    store.Install(testsupport::OpenJobStore(f.JobFile(), work, job));
    store.Stop();
    const auto back = Records(job);
    ASSERT_EQ(back.size(), recs.size());
    for (size_t i = 0; i < recs.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "line " << recs[i].Id);
        EXPECT_EQ(back[i].Id, recs[i].Id);
        // The file keeps coordinates to 8 decimals.
        EXPECT_NEAR(back[i].Line.Start.x, recs[i].Line.Start.x, 1e-7);
        EXPECT_NEAR(back[i].Line.Start.y, recs[i].Line.Start.y, 1e-7);
        EXPECT_NEAR(back[i].Line.End.x, recs[i].Line.End.x, 1e-7);
        EXPECT_NEAR(back[i].Line.End.y, recs[i].Line.End.y, 1e-7);
        EXPECT_EQ(back[i].Status, recs[i].Status);
    }
}

// ---- in the kernel -------------------------------------------------------------------

TEST(RunLineKernel, EveryFixRecordsAndTheRestartIsACommand) {
    testsupport::KernelFixture f;
    GiveSections(f.Rig(), f.Job, {kSpacing});
    f.Rig().ControlType = ect_SCREEN;
    kerneltest::KernelHarness h(f);
    h.Build();
    f.Work.SetApplicationOn(true);
    // North-east at 9 km/h, five fixes a second.
    const double step = 0.5 / std::sqrt(2.0);
    for (int i = 0; i < 150; ++i) {
        f.AdvanceMs(200);
        h.Fix(kRunX0 + i * step, kRunY0 + i * step, 45.0, 9.0);
    }
    const auto recs = Records(f.Job);
    ASSERT_GE(recs.size(), 6u);
    // One spacing to the left of the path.
    auto left = [](const CPoint& p) { return ((p.y - kRunY0) - (p.x - kRunX0)) / std::sqrt(2.0); };
    for (const auto& r : recs) {
        EXPECT_NEAR(left(r.Line.Start), kSpacing, 0.01) << "line " << r.Id;
        EXPECT_NEAR(left(r.Line.End), kSpacing, 0.01) << "line " << r.Id;
    }
    ASSERT_FALSE(h.kernel->RunLines().IsNewLinePending());
    ASSERT_TRUE(h.kernel->RestartRunLineRecording());
    h.Pass();
    EXPECT_TRUE(h.kernel->RunLines().IsNewLinePending());
    EXPECT_EQ(h.kernel->RunLines().GetProbeCount(), 0u);
}

}  // namespace
