// Guidance over run lines and parallel lines written into a real open job:
// which line is followed, the signed cross-track error, the direction, and
// the look-ahead points on the guide path.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "API/Kernel/GuidanceManager.h"
#include "API/Kernel/PRunLineManager.h"
#include "tests/Support/KernelFixture.h"

namespace {

constexpr double kGuideX0 = 600000.0;
constexpr double kGuideY0 = 6000000.0;

struct SOut {
    bool Guiding;
    int Active;
    double CrossTrack;
    bool WithLine;
    double LineHeading;
    double HeadingError;
    double GuidanceHeading;
    CPoint GuidancePoint;
    CPoint SteeringPoint;
};

double DistanceToSegment(const CPoint& p, const CLine& l)
{
    const CPoint d = l.End - l.Start;
    double t = (p - l.Start).Dot(d) / d.Dot(d);
    t = std::clamp(t, 0.0, 1.0);
    return p.DistanceTo(l.Start + d * t);
}

class Guidance : public ::testing::Test {
protected:
    Guidance() : f(testsupport::KernelFixture::Options{false, false}) {}

    void SetUp() override
    {
        CRigParams& rig = f.Rig();
        rig.SectionParams.NumberOfSections = 1;
        rig.SectionParams.Width[0] = 12.0;  // cross line 12 m either side
        rig.LayoutParams.Overlap = 0.0;
        rig.LayoutParams.Direction = 0;
        rig.LayoutParams.FixedBoom = true;
        rig.LayoutParams.AntToBoom = 2.0;
        rig.LayoutParams.AntToSteerAxle = 0.0;  // look-ahead origin at the antenna
        rig.LayoutParams.AntToDriveAxle = 3.0;
    }

    void AddRunLine(int id, const CPoint& l, const CPoint& r, int status = 0)
    {
        auto* rec = new CRunLineData(static_cast<uint32_t>(id));
        rec->JobId = 1;
        rec->LEasting = l.x;
        rec->LNorthing = l.y;
        rec->REasting = r.x;
        rec->RNorthing = r.y;
        rec->StatusField = status;
        ASSERT_TRUE(f.Job.RunLineRecords.TryInsert(rec->Id, 0, rec));
        CPoint mid;
        CLine(l, r).GetMidPoint(mid);
        f.Job.RunLineGrid.Add(GridCellOf(mid.x), GridCellOf(mid.y), rec->Id);
    }

    // A line far away from everything, to make up the count.
    void AddFiller(int id) { AddRunLine(id, {kGuideX0 + 5000.0 + 20.0 * id, kGuideY0}, {kGuideX0 + 5000.0 + 20.0 * id, kGuideY0 + 10.0}); }

    // A straight chain running north from kGuideY0 at kGuideX0, 10 m per Id.
    void AddNorthChain(int firstId, int lastId, double fromNorth)
    {
        for (int id = firstId; id <= lastId; ++id) {
            const double y = kGuideY0 + fromNorth + 10.0 * (id - firstId);
            AddRunLine(id, {kGuideX0, y}, {kGuideX0, y + 10.0});
        }
    }

    void Place(const CPoint& antenna, double heading, double speed)
    {
        std::lock_guard<std::recursive_mutex> g(f.Work.GetLock());
        CMachinePosition& mp = f.Work.MachinePosition;
        mp.Antenna = antenna;
        mp.BoomCentre = antenna;
        mp.MachineHeading = heading;
        mp.GpsHeading = heading;
        mp.GroundSpeed = speed;
    }

    SOut Read()
    {
        std::lock_guard<std::recursive_mutex> g(f.Work.GetLock());
        return {f.Work.Guiding != 0,
                f.Work.ActiveRunLineId,
                f.Work.CrossTrackError,
                f.Work.GetWithLineDirection(),
                f.Work.GetLineHeading(),
                f.Work.GetHeadingError(),
                f.Work.GetGuidanceHeading(),
                f.Work.GetGuidancePoint(),
                f.Work.GetSteeringPoint()};
    }

    static void ExpectFinite(const SOut& o)
    {
        for (double v : {o.CrossTrack, o.LineHeading, o.HeadingError, o.GuidanceHeading, o.GuidancePoint.x,
                         o.GuidancePoint.y, o.SteeringPoint.x, o.SteeringPoint.y})
            EXPECT_TRUE(std::isfinite(v));
    }

    SLookAheadSettings LookAhead() const { return SLookAheadSettings{}; }

    testsupport::KernelFixture f;
};

TEST_F(Guidance, ElevenRunLinesGuideWithSignedCrossTrack)
{
    AddNorthChain(1, 10, 0.0);
    CGuidanceManager m(f.Context());
    Place({kGuideX0 + 3.0, kGuideY0 + 35.0}, 0.0, 10.0);
    m.Update();
    EXPECT_FALSE(Read().Guiding);
    EXPECT_EQ(Read().Active, -1);
    EXPECT_TRUE(Read().GuidancePoint.IsUnset());

    AddNorthChain(11, 11, 100.0);
    const double t = SteeringLookAheadDistance(10.0, 4.0);
    struct Case {
        double east, heading;
        double xte;
        bool with;
        double lineHeading;
        double pointNorth;  // of the steering point, from the antenna
    } cases[] = {
        {3.0, 0.0, 3.0, true, 0.0, std::sqrt(t * t - 9.0)},
        {-3.0, 0.0, -3.0, true, 0.0, std::sqrt(t * t - 9.0)},
        {3.0, 180.0, -3.0, false, 180.0, -std::sqrt(t * t - 9.0)},
        {-3.0, 180.0, 3.0, false, 180.0, -std::sqrt(t * t - 9.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.east << " m east, heading " << c.heading);
        Place({kGuideX0 + c.east, kGuideY0 + 35.0}, c.heading, 10.0);
        m.Update();
        const SOut o = Read();
        EXPECT_TRUE(o.Guiding);
        EXPECT_EQ(o.Active, 4);
        EXPECT_NEAR(o.CrossTrack, c.xte, 1e-9);
        EXPECT_EQ(o.WithLine, c.with);
        EXPECT_DOUBLE_EQ(o.LineHeading, c.lineHeading);
        EXPECT_NEAR(o.HeadingError, 0.0, 1e-9);
        // 3 m off is outside the close band: both points at the long look-ahead.
        EXPECT_NEAR(o.SteeringPoint.x, kGuideX0, 1e-9);
        EXPECT_NEAR(o.SteeringPoint.y, kGuideY0 + 35.0 + c.pointNorth, 1e-6);
        EXPECT_NEAR(o.GuidancePoint.DistanceTo({kGuideX0 + c.east, kGuideY0 + 35.0}), t, 1e-6);
        EXPECT_DOUBLE_EQ(o.GuidanceHeading, c.lineHeading);
    }

    // Switching to parallel mode drops the active line; there are no
    // parallel lines, so nothing guides.
    f.Work.SetParallelMode(true);
    m.Update();
    EXPECT_EQ(m.GetActiveRunLine(), -1);
    EXPECT_FALSE(Read().Guiding);
    EXPECT_EQ(Read().Active, -1);
    EXPECT_TRUE(Read().SteeringPoint.IsUnset());
    f.Work.SetParallelMode(false);
    m.Update();
    EXPECT_EQ(Read().Active, 4);
}

// A job whose plane is northern records northings below 0 just south of the
// equator; the grid files them in cell 0, and both searches find them there.
TEST_F(Guidance, AChainBelowNorthingZeroGuidesAsOneAboveIt)
{
    for (double y0 : {1000.0, -300.0, -4000.0}) {
        SCOPED_TRACE(y0);
        f.Job.Clear();
        // Beyond the follow scan's window from line 1: the cells are searched.
        for (int id = 1; id <= 40; ++id) {
            const double y = y0 + 10.0 * (id - 1);
            AddRunLine(id, {kGuideX0, y}, {kGuideX0, y + 10.0});
        }
        CGuidanceManager m(f.Context());
        Place({kGuideX0 + 3.0, y0 + 305.0}, 0.0, 10.0);
        m.Update();
        const SOut o = Read();
        EXPECT_TRUE(o.Guiding);
        EXPECT_EQ(o.Active, 31);
        EXPECT_NEAR(o.CrossTrack, 3.0, 1e-9);
    }
}

TEST_F(Guidance, FollowScanLooksAlongTheChainWithinTheSpeedWindow)
{
    // Line 30 is followed first; then the machine jumps to where only the
    // target line meets the cross line. The target's midpoint lies far from
    // the machine, so only the scan along the Ids can find it.
    constexpr int kA = 30;
    struct Case {
        double speed, heading;
        int offset;  // target Id - 30
        bool found;
    } cases[] = {
        {30.0, 0.0, 24, true},   {30.0, 0.0, 25, false},  {50.0, 0.0, 11, true},  {50.0, 0.0, 12, false},
        {70.0, 0.0, 7, true},    {70.0, 0.0, 8, false},   {30.0, 180.0, -24, true}, {30.0, 180.0, -25, false},
        {30.0, 0.0, -3, false},  {30.0, 180.0, 3, false},  // upwards with the line, downwards against it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.speed << " km/h, heading " << c.heading << ", target 30"
                                        << std::showpos << c.offset);
        f.Job.Clear();
        const int target = kA + c.offset;
        // Next in the scan: a live line of no length, which lies "on one
        // straight line" with any cross line and must not be taken for met.
        const int point = c.heading == 0.0 ? kA + 1 : kA - 1;
        for (int id = 1; id <= 60; ++id)
            if (id != kA && id != target && id != point) AddFiller(id);
        AddRunLine(point, {kGuideX0 + 3.0, kGuideY0 + 900.0}, {kGuideX0 + 3.0, kGuideY0 + 900.0});
        AddRunLine(kA, {kGuideX0, kGuideY0}, {kGuideX0, kGuideY0 + 100.0});
        AddRunLine(target, {kGuideX0 + 5.0, kGuideY0 + 280.0}, {kGuideX0 + 5.0, kGuideY0 + 1000.0});

        CGuidanceManager m(f.Context());
        Place({kGuideX0 + 1.0, kGuideY0 + 50.0}, c.heading, c.speed);
        m.Update();
        ASSERT_EQ(Read().Active, kA);
        Place({kGuideX0 + 1.0, kGuideY0 + 300.0}, c.heading, c.speed);
        m.Update();
        EXPECT_EQ(Read().Guiding, c.found);
        EXPECT_EQ(Read().Active, c.found ? target : -1);
    }
}

TEST_F(Guidance, ParallelLinesGuideAcrossTheSet)
{
    CPRunLineManager lines(f.Context());
    ASSERT_TRUE(lines.CreateParallelLines({kGuideX0, kGuideY0}, {kGuideX0, kGuideY0 + 100.0}));
    f.Work.SetParallelMode(true);
    CGuidanceManager m(f.Context());
    const double g = GuidanceLookAheadDistance(10.0, 3.0, 0.0, LookAhead());

    struct Case {
        double east, north, heading;
        bool guiding;
        int active;
        double xte;
        bool with;
        double lineHeading, headingError;
    } cases[] = {
        {3.0, 50.0, 0.0, true, 500, 3.0, true, 0.0, 0.0},
        {-3.0, 50.0, 0.0, true, 500, -3.0, true, 0.0, 0.0},
        {15.0, 50.0, 0.0, true, 501, 3.0, true, 0.0, 0.0},
        {3.0, 50.0, 180.0, true, 500, -3.0, false, 180.0, 0.0},
        // Exactly square to the lines still counts as driving with them.
        {3.0, 50.0, 90.0, true, 500, 3.0, true, 0.0, -90.0},
        // Line 500 exists, but the antenna is beyond the lengthened ends.
        {3.0, 2100.5, 0.0, false, -1, 0.0, true, 0.0, 0.0},
        {3.0, -2000.5, 0.0, false, -1, 0.0, true, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.east << " east, " << c.north << " north, heading " << c.heading);
        Place({kGuideX0 + c.east, kGuideY0 + c.north}, c.heading, 10.0);
        m.Update();
        const SOut o = Read();
        EXPECT_EQ(o.Guiding, c.guiding);
        EXPECT_EQ(o.Active, c.active);
        EXPECT_NEAR(o.CrossTrack, c.xte, 1e-9);
        if (c.guiding) {
            EXPECT_EQ(o.WithLine, c.with);
        }
        EXPECT_DOUBLE_EQ(o.LineHeading, c.lineHeading);
        EXPECT_NEAR(o.HeadingError, c.headingError, 1e-9);
        if (!c.guiding) {
            EXPECT_TRUE(o.GuidancePoint.IsUnset());
            EXPECT_TRUE(o.SteeringPoint.IsUnset());
            EXPECT_EQ(o.GuidanceHeading, 0.0);
        }
    }

    // The points run along the line from the crossing, the guidance point
    // at the guidance look-ahead.
    Place({kGuideX0 + 3.0, kGuideY0 + 50.0}, 0.0, 10.0);
    m.Update();
    EXPECT_NEAR(Read().GuidancePoint.x, kGuideX0, 1e-9);
    EXPECT_NEAR(Read().GuidancePoint.y, kGuideY0 + 50.0 + g, 1e-9);
    EXPECT_NEAR(Read().SteeringPoint.y, kGuideY0 + 50.0 + SteeringLookAheadDistance(10.0, 4.0), 1e-9);
    // Far off the line the point moves further ahead: D + |e| - D / 2.
    Place({kGuideX0 + 5.99, kGuideY0 + 50.0}, 0.0, 10.0);
    m.Update();
    const double t = SteeringLookAheadDistance(10.0, 4.0);
    EXPECT_NEAR(Read().SteeringPoint.y, kGuideY0 + 50.0 + t, 1e-9);
    f.Rig().AutoSteerParams.MaxLookAhead = 0.5;  // t = 3.39 m, e = 5.99 m
    m.Update();
    const double t2 = SteeringLookAheadDistance(10.0, 0.5);
    EXPECT_NEAR(Read().SteeringPoint.y, kGuideY0 + 50.0 + t2 + 5.99 - t2 / 2.0, 1e-9);
    f.Rig().AutoSteerParams.MaxLookAhead = 4.0;

    // A set running west driven eastwards: the line heading is turned to
    // 450 and kept above 360.
    ASSERT_TRUE(lines.CreateParallelLines({kGuideX0, kGuideY0}, {kGuideX0 - 100.0, kGuideY0}));
    Place({kGuideX0 - 50.0, kGuideY0 + 2.0}, 80.0, 10.0);
    m.Update();
    EXPECT_TRUE(Read().Guiding);
    EXPECT_EQ(Read().Active, 500);
    EXPECT_FALSE(Read().WithLine);
    EXPECT_DOUBLE_EQ(Read().LineHeading, 450.0);
    EXPECT_DOUBLE_EQ(Read().GuidanceHeading, 450.0);
}

TEST_F(Guidance, CurvedChainPointsLieOnTheChainAhead)
{
    // 20 chords of 10 m on a 60 m circle, driven clockwise.
    const CPoint centre(kGuideX0, kGuideY0);
    const double radius = 60.0;
    const double step = 2.0 * std::asin(5.0 / radius) * 180.0 / std::numbers::pi;
    auto onCircle = [&](double bearing) {
        CPoint p = centre;
        p.MoveByHeading(bearing, radius);
        return p;
    };
    std::vector<CLine> chain;
    for (int i = 1; i <= 20; ++i) {
        chain.emplace_back(onCircle(step * (i - 1)), onCircle(step * i));
        AddRunLine(i, chain.back().Start, chain.back().End);
    }
    auto onChain = [&](const CPoint& p) {
        double best = 1e9;
        int at = -1;
        for (size_t i = 0; i < chain.size(); ++i) {
            const double d = DistanceToSegment(p, chain[i]);
            if (d < best) best = d, at = static_cast<int>(i);
        }
        EXPECT_LT(best, 1e-6);
        return at;
    };

    CGuidanceManager m(f.Context());
    CPoint antenna;
    chain[7].GetMidPoint(antenna);
    const double heading = chain[7].GetHeading();
    Place(antenna, heading, 10.0);
    m.Update();
    SOut o = Read();
    ASSERT_TRUE(o.Guiding);
    EXPECT_EQ(o.Active, 8);
    EXPECT_NEAR(o.CrossTrack, 0.0, 1e-9);
    const double g = GuidanceLookAheadDistance(10.0, 0.0, 0.0, LookAhead());
    const double t = SteeringLookAheadDistance(10.0, 4.0);
    EXPECT_NEAR(o.GuidancePoint.DistanceTo(antenna), g, 1e-6);
    EXPECT_NEAR(o.SteeringPoint.DistanceTo(antenna), t, 1e-6);
    EXPECT_TRUE(IsAheadOf(antenna, heading, o.GuidancePoint));
    EXPECT_TRUE(IsAheadOf(antenna, heading, o.SteeringPoint));
    onChain(o.GuidancePoint);
    const int steeringChord = onChain(o.SteeringPoint);
    ASSERT_GT(steeringChord, 7);  // further along the curve
    // The heading left behind is the one found at the steering point.
    EXPECT_DOUBLE_EQ(o.GuidanceHeading, AlignLineHeading(heading, chain[steeringChord].GetHeading()));
    EXPECT_NE(o.GuidanceHeading, heading);

    // At the chain's end nothing lies ahead on the circle: a candidate's
    // midpoint ahead within the look-ahead band is taken...
    CPoint nearEnd = chain[19].End;
    const double endHeading = chain[19].GetHeading();
    nearEnd.MoveByHeading(endHeading + 180.0, 2.0);
    CPoint ahead = nearEnd;
    ahead.MoveByHeading(endHeading, 15.0);
    CPoint a1 = ahead, a2 = ahead;
    a1.MoveByHeading(endHeading + 90.0, 1.0);
    a2.MoveByHeading(endHeading + 270.0, 1.0);
    AddRunLine(21, a1, a2);
    Place(nearEnd, endHeading, 10.0);
    m.Update();
    o = Read();
    ASSERT_TRUE(o.Guiding);
    EXPECT_EQ(o.Active, 20);
    EXPECT_NEAR(o.GuidancePoint.DistanceTo(ahead), 0.0, 1e-9);
    EXPECT_NEAR(o.SteeringPoint.DistanceTo(ahead), 0.0, 1e-9);
    EXPECT_DOUBLE_EQ(o.GuidanceHeading, AlignLineHeading(endHeading, CLine(a1, a2).GetHeading()));
    // ... and without one, the point straight ahead of the machine.
    f.Job.RunLineRecords.Find(21, 0)->StatusField = 2;
    m.Update();
    o = Read();
    CPoint straight = nearEnd;
    straight.MoveByHeading(endHeading, t);
    EXPECT_NEAR(o.SteeringPoint.DistanceTo(straight), 0.0, 1e-9);
    EXPECT_NEAR(o.GuidancePoint.DistanceTo(nearEnd), GuidanceLookAheadDistance(10.0, o.CrossTrack, 0.0, LookAhead()),
                1e-6);
    EXPECT_DOUBLE_EQ(o.GuidanceHeading, endHeading);
}

TEST_F(Guidance, ChainWithMissingIdsIsFollowedAcrossTheGap)
{
    AddNorthChain(1, 40, 0.0);
    AddNorthChain(61, 100, 400.0);
    CGuidanceManager m(f.Context());
    const double t = SteeringLookAheadDistance(10.0, 4.0);
    for (double y = 5.0; y < 780.0; y += 10.0) {
        SCOPED_TRACE(testing::Message() << "at " << y << " m");
        Place({kGuideX0 + 1.0, kGuideY0 + y}, 0.0, 10.0);
        m.Update();
        const SOut o = Read();
        const int segment = static_cast<int>(y / 10.0);
        ASSERT_TRUE(o.Guiding);
        ASSERT_EQ(o.Active, segment < 40 ? segment + 1 : segment + 21);
        EXPECT_NEAR(o.CrossTrack, 1.0, 1e-9);
        EXPECT_NEAR(o.SteeringPoint.x, kGuideX0, 1e-9);
        EXPECT_NEAR(o.SteeringPoint.y, kGuideY0 + y + std::sqrt(t * t - 1.0), 1e-6);
    }
}

TEST_F(Guidance, NearestSearchTakesTheClosestLiveLine)
{
    // Ids in the order the plain follow would meet them.
    AddRunLine(1, {kGuideX0 + 20.0, kGuideY0}, {kGuideX0 + 20.0, kGuideY0 + 100.0});     // live, 20 m right
    AddRunLine(2, {kGuideX0 + 3.0, kGuideY0}, {kGuideX0 + 3.0, kGuideY0 + 100.0}, 2);    // gap, 3 m right
    AddRunLine(3, {kGuideX0 - 1.5, kGuideY0}, {kGuideX0 - 1.5, kGuideY0 + 100.0}, 3);    // covered gap
    AddRunLine(4, {kGuideX0 - 8.0, kGuideY0}, {kGuideX0 - 8.0, kGuideY0 + 100.0});       // live, 8 m left
    for (int id = 5; id <= 15; ++id) AddFiller(id);
    f.Rig().SectionParams.Width[0] = 24.0;  // the cross line reaches 24 m either side
    CGuidanceManager m(f.Context());
    Place({kGuideX0, kGuideY0 + 50.0}, 0.0, 10.0);
    m.Update();
    EXPECT_EQ(Read().Active, 1);

    // A request waits through a parallel-mode pass, then one run-line pass
    // uses it and clears it.
    m.RequestNearestSearch();
    f.Work.SetParallelMode(true);
    m.Update();
    EXPECT_TRUE(m.IsSearchRequested());
    f.Work.SetParallelMode(false);
    m.Update();
    EXPECT_FALSE(m.IsSearchRequested());
    EXPECT_EQ(Read().Active, 4);
    EXPECT_NEAR(Read().CrossTrack, 8.0, 1e-9);
    // The next passes follow it.
    m.Update();
    EXPECT_EQ(Read().Active, 4);
}

TEST_F(Guidance, DegenerateSettingsLeaveNoNaN)
{
    AddNorthChain(1, 12, 0.0);
    f.Rig().AutoSteerParams.CloseBandProportion = 0.0;
    f.Rig().AutoSteerParams.CloseHeadingDegrees = 0.0;
    CGuidanceManager m(f.Context());
    Place({kGuideX0 + 0.5, kGuideY0 + 35.0}, 0.0, 10.0);
    m.Update();
    SOut o = Read();
    ASSERT_TRUE(o.Guiding);
    ExpectFinite(o);
    // A band of 0 counts as far from the line: the long look-ahead.
    EXPECT_NEAR(o.GuidancePoint.DistanceTo({kGuideX0 + 0.5, kGuideY0 + 35.0}), SteeringLookAheadDistance(10.0, 4.0), 1e-6);
    Place({kGuideX0 + 0.5, kGuideY0 + 35.0}, 0.0, 1.0);  // below 2 km/h: the fixed band
    m.Update();
    ExpectFinite(Read());

    // Parallel lines with no spacing left: no line is found, nothing divides by 0.
    CPRunLineManager lines(f.Context());
    ASSERT_TRUE(lines.CreateParallelLines({kGuideX0, kGuideY0}, {kGuideX0, kGuideY0 + 100.0}));
    f.Rig().LayoutParams.Overlap = 12.0;
    f.Work.SetParallelMode(true);
    Place({kGuideX0 + 3.0, kGuideY0 + 50.0}, 0.0, 10.0);
    m.Update();
    o = Read();
    EXPECT_FALSE(o.Guiding);
    EXPECT_EQ(o.Active, -1);
    ExpectFinite(o);
    EXPECT_TRUE(o.SteeringPoint.IsUnset());

    // Without a rig nothing guides.
    f.Rig().LayoutParams.Overlap = 0.0;
    f.SetRigPresent(false);
    m.Update();
    EXPECT_FALSE(Read().Guiding);
    EXPECT_EQ(Read().Active, -1);
}

}  // namespace
