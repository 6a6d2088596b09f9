// Parallel-line sets on a real job file: the 1000 records, their messages,
// the shown window following the antenna, and refused A-B pairs.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "API/Geometry/LogHub.h"
#include "API/Kernel/PRunLineManager.h"
#include "tests/Support/KernelFixture.h"

namespace {

std::mutex feedbackLock;
std::vector<std::string> channel3;

int RecordFeedback(uint32_t channel, const std::string& text)
{
    std::lock_guard<std::mutex> g(feedbackLock);
    // Text on other channels is dropped, so a test can compare the whole vector with the one
    // message it expects.
    if (channel == 3) channel3.push_back(text);
    return 0;
}

const CPoint kPivotA(600000.0, 6000000.0);
const CPoint kPivotB(600000.0, 6000100.0);

class ParallelLines : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One 11.5 m section without overlap gives a spacing of 11.5 m; the refusal test brings it
        // to 0 or below by raising the overlap alone.
        f.Rig().SectionParams.NumberOfSections = 1;
        f.Rig().SectionParams.Width[0] = 11.5;
        f.Rig().LayoutParams.Overlap = 0.0;
        f.Rig().LayoutParams.Direction = 0;
        // ProcessFix does nothing while the fix history is empty, so one entry is needed before
        // the window can move.
        f.Work.FixHistory.Insert(1, 0, new CCoordinate());
        MoveAntenna(0.0, 50.0);
        EnableFeedback();
        SetFeedbackCallback(&RecordFeedback);
        std::lock_guard<std::mutex> g(feedbackLock);
        channel3.clear();
    }
    void TearDown() override
    {
        // The callback is global and would otherwise stay set after this fixture is gone.
        SetFeedbackCallback(nullptr);
        DisableFeedback();
    }

    // Everything queued is in the file. (FlushStore answers false when the
    // store has committed on its own and no transaction is left open.)
    void Flush()
    {
        f.FlushStore();
        // A failed ASSERT returns from Flush only, so the calling test still runs on.
        ASSERT_EQ(f.JobStore.GetQueueLength(), 0);
    }

    void MoveAntenna(double east, double north) { f.Work.SetAntennaPoint(CPoint(kPivotA.x + east, kPivotA.y + north)); }

    CParRunLineData Line(int id)
    {
        const CParRunLineData* r = f.Job.ParRunLineRecords.Find(static_cast<uint32_t>(id), 0);
        EXPECT_NE(r, nullptr) << id;
        // Returns a copy, so a test can keep a record and compare it after the set may have been
        // replaced; a missing number fails the test but gives an empty record instead of a null
        // dereference.
        return r ? *r : CParRunLineData();
    }

    // Numbers of the lines with status 0.
    std::vector<int> Shown()
    {
        // The tree is walked in key order, which makes the result ascending and directly
        // comparable with Range.
        std::vector<int> out;
        auto& t = f.Job.ParRunLineRecords;
        for (auto* n = t.GetFirst(); n; n = t.GetNext(n))
            if (n->data->StatusField == 0) out.push_back(static_cast<int>(n->key1));
        return out;
    }

    static std::vector<int> Range(int from, int to)
    {
        std::vector<int> v;
        for (int i = from; i <= to; ++i) v.push_back(i);
        return v;
    }

    // (number, status) of each kind-5 update message.
    std::vector<std::pair<int, int>> Updates()
    {
        std::vector<std::pair<int, int>> out;
        for (const auto& p : f.Updates.Posted(euc_PAR_RUN_LINE)) {
            // Only window changes are expected here, so the inserts of a new set must be cleared
            // before the call.
            EXPECT_EQ(p.Operation, euo_UPDATE);
            out.emplace_back(p.Index, p.Status);
        }
        return out;
    }

    testsupport::KernelFixture f;
};

TEST_F(ParallelLines, ABNorthMakesTheSetSavedOnceAndAnnouncedInOrder)
{
    CPRunLineManager m(f.Context());
    ASSERT_TRUE(m.CreateParallelLines(kPivotA, kPivotB));
    EXPECT_EQ(m.GetLineCount(), 1000);
    ASSERT_EQ(f.Job.ParRunLineRecords.GetCount(), 1000);

    const CParRunLineData l500 = Line(500);
    EXPECT_NEAR(l500.LEasting, kPivotA.x, 1e-6);
    EXPECT_NEAR(l500.LNorthing, kPivotA.y - 2000.0, 1e-6);
    EXPECT_NEAR(l500.REasting, kPivotB.x, 1e-6);
    EXPECT_NEAR(l500.RNorthing, kPivotB.y + 2000.0, 1e-6);
    EXPECT_NEAR(Line(501).LEasting, kPivotA.x + 11.5, 1e-6);
    EXPECT_NEAR(Line(499).REasting, kPivotA.x - 11.5, 1e-6);
    EXPECT_EQ(Line(1).JobId, 1);
    EXPECT_EQ(Line(1).LineSet, 1);
    EXPECT_EQ(Shown(), Range(496, 504));
    EXPECT_EQ(m.GetNearLine(), 500);

    // 1000 inserts in Id order, hidden, then only the window's lines shown.
    const auto posted = f.Updates.Posted();
    ASSERT_GE(posted.size(), 1009u);
    for (int i = 0; i < 1000; ++i) {
        const CUpdatePacket& p = posted[static_cast<size_t>(i)];
        ASSERT_EQ(p.Kind, euc_PAR_RUN_LINE);
        ASSERT_EQ(p.Operation, euo_INSERT);
        ASSERT_EQ(p.Index, i + 1);
        ASSERT_EQ(p.Status, kUpdateStatusGap);
        ASSERT_EQ(p.Tag, 1);
        ASSERT_EQ(p.SectionMask, 0u);
        ASSERT_EQ(p.Colour, 0xFF0000u);
        const CParRunLineData r = Line(i + 1);
        ASSERT_EQ(p.Point1, CPoint(r.LEasting, r.LNorthing));
        ASSERT_EQ(p.Point2, CPoint(r.REasting, r.RNorthing));
    }
    for (size_t i = 1000; i < posted.size(); ++i) {
        EXPECT_EQ(posted[i].Operation, euo_UPDATE);
        EXPECT_EQ(posted[i].Status, 0);
        EXPECT_GE(posted[i].Index, 496);
        EXPECT_LE(posted[i].Index, 504);
    }

    // In the file: every record once, as saved (hidden; showing is memory only).
    Flush();
    EXPECT_EQ(f.QueryInt("SELECT COUNT(*) FROM ParRunLineData"), 1000);
    EXPECT_EQ(f.QueryInt("SELECT COUNT(DISTINCT Id) FROM ParRunLineData"), 1000);
    EXPECT_EQ(f.QueryInt("SELECT MIN(Id) FROM ParRunLineData"), 1);
    EXPECT_EQ(f.QueryInt("SELECT COUNT(*) FROM ParRunLineData WHERE StatusField = 2 AND LineSet = 1"), 1000);

    // A new pair replaces the whole set, in the file too.
    const CPoint c(kPivotA.x + 300.0, kPivotA.y), d(kPivotA.x + 400.0, kPivotA.y);
    ASSERT_TRUE(m.CreateParallelLines(c, d));
    EXPECT_NEAR(Line(500).LNorthing, kPivotA.y, 1e-6);
    EXPECT_NEAR(Line(501).LNorthing, kPivotA.y - 11.5, 1e-6);  // east-bound: right is south
    Flush();
    EXPECT_EQ(f.QueryInt("SELECT COUNT(*) FROM ParRunLineData"), 1000);
    EXPECT_EQ(f.QueryInt("SELECT COUNT(*) FROM ParRunLineData WHERE ABS(LNorthing - 6000000.0) < 0.001"), 1);
}

TEST_F(ParallelLines, ShownWindowFollowsTheAntenna)
{
    CPRunLineManager m(f.Context());
    ASSERT_TRUE(m.CreateParallelLines(kPivotA, kPivotB));
    f.Updates.Clear();

    // 17 m east: 5755.5 m right of line 1, nearest line 501.
    MoveAntenna(17.0, 50.0);
    // 17 / 11.5 is 1.48, which rounds to one line right of 500.
    m.ProcessFix();
    EXPECT_EQ(m.GetNearLine(), 501);
    EXPECT_EQ(Shown(), Range(497, 505));
    // The line leaving the window is hidden first, then all nine of the new window are posted,
    // even 497 to 504 that were already shown.
    std::vector<std::pair<int, int>> want = {{496, 2}};
    for (int i = 497; i <= 505; ++i) want.emplace_back(i, 0);
    EXPECT_EQ(Updates(), want);

    // The same line again: nothing changes, nothing is posted.
    f.Updates.Clear();
    MoveAntenna(16.0, 900.0);
    m.ProcessFix();
    EXPECT_EQ(f.Updates.Count(), 0);

    // Beyond the lengthened end: every line hidden, the old window announced.
    MoveAntenna(17.0, 100.0 + 2000.5);
    m.ProcessFix();
    EXPECT_EQ(m.GetNearLine(), -1);
    EXPECT_TRUE(Shown().empty());
    want.clear();
    for (int i = 497; i <= 505; ++i) want.emplace_back(i, 2);
    EXPECT_EQ(Updates(), want);

    // Back in: the new window only. Without a recent fix nothing runs.
    f.Updates.Clear();
    // 23 m west is exactly two spacings, so the nearest line is 498 and the window 494 to 502.
    MoveAntenna(-23.0, 10.0);
    m.ProcessFix();
    EXPECT_EQ(Shown(), Range(494, 502));
    f.Work.ClearLineTree(f.Work.FixHistory);
    MoveAntenna(0.0, 10.0);
    m.ProcessFix();
    // At 0 m east the nearest line would be 500; staying at 498 shows that the pass was skipped.
    EXPECT_EQ(m.GetNearLine(), 498);

    // Numbers the job does not hold are ignored.
    f.Updates.Clear();
    for (int k : {-5, 0, 1001, 5000}) m.SetLineHidden(k, false);
    EXPECT_EQ(f.Updates.Count(), 0);
}

TEST_F(ParallelLines, DirectionOneNumbersRightToLeft)
{
    f.Rig().LayoutParams.Direction = 1;
    CPRunLineManager m(f.Context());
    ASSERT_TRUE(m.CreateParallelLines(kPivotA, kPivotB));
    EXPECT_NEAR(Line(501).LEasting, kPivotA.x - 11.5, 1e-6);
    EXPECT_NEAR(Line(1).LEasting, kPivotA.x + 499 * 11.5, 1e-6);
    MoveAntenna(17.0, 50.0);
    m.ProcessFix();
    // The same 17 m east now counts downwards: the nearest line is 499, so the window is 495 to
    // 503.
    EXPECT_EQ(Shown(), Range(495, 503));
}

TEST_F(ParallelLines, RefusedPairsKeepThePreviousSet)
{
    CPRunLineManager m(f.Context());
    ASSERT_TRUE(m.CreateParallelLines(kPivotA, kPivotB));
    Flush();
    const CParRunLineData before = Line(500);
    f.Updates.Clear();

    // Each case breaks one rule only: the short pairs keep the good spacing, and the spacing cases
    // use a 50 m pair with overlaps that leave 0 and -0.5 m.
    struct Case {
        const char* name;
        CPoint a, b;
        double overlap;
        const char* text;
    } cases[] = {
        {"same spot", kPivotA, kPivotA, 0.0, CPRunLineManager::kShortABText},
        {"4.9 m", kPivotA, CPoint(kPivotA.x, kPivotA.y + 4.9), 0.0, CPRunLineManager::kShortABText},
        {"spacing 0", kPivotA, CPoint(kPivotA.x + 50.0, kPivotA.y), 11.5, CPRunLineManager::kNarrowSpacingText},
        {"spacing below 0", kPivotA, CPoint(kPivotA.x + 50.0, kPivotA.y), 12.0, CPRunLineManager::kNarrowSpacingText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.Rig().LayoutParams.Overlap = c.overlap;
        {
            // The lock is released before CreateParallelLines, because the callback takes the same
            // non-recursive mutex to record the refusal.
            std::lock_guard<std::mutex> g(feedbackLock);
            channel3.clear();
        }
        EXPECT_FALSE(m.CreateParallelLines(c.a, c.b));
        EXPECT_EQ(m.GetLineCount(), 1000);
        EXPECT_EQ(f.Job.ParRunLineRecords.GetCount(), 1000);
        EXPECT_EQ(Line(500).LEasting, before.LEasting);
        EXPECT_EQ(Line(500).LNorthing, before.LNorthing);
        EXPECT_EQ(f.Updates.Count(), 0);
        std::lock_guard<std::mutex> g(feedbackLock);
        EXPECT_EQ(channel3, std::vector<std::string>{c.text});
    }
    Flush();
    EXPECT_EQ(f.QueryInt("SELECT COUNT(*) FROM ParRunLineData"), 1000);

    // With no usable spacing the window is let go, never divided by 0.
    MoveAntenna(17.0, 50.0);
    // The overlap is still 12.0 from the last case, so this pass meets a spacing of -0.5 m.
    m.ProcessFix();
    EXPECT_EQ(m.GetNearLine(), -1);
    EXPECT_TRUE(Shown().empty());
}

}  // namespace
