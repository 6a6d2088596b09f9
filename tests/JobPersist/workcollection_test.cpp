/*
 * Exercises the shared working state of a job: its reset values, section look-ahead queues,
 * position record, extents, run lines, shapes and section records. Most tests build a fresh
 * collection wired to its own alarm registry, change it through setters or straight through its
 * public trees, then compare what getters, walks and queue contents report. Heap objects handed to
 * a tree or an Add call are not deleted by the tests themselves, apart from the shape sets one
 * test builds in a tree of its own. The last test covers the global instance, which has to be
 * created and freed explicitly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "API/Geometry/Alarms.h"
#include "API/JobPersist/WorkCollection.h"

namespace {

// Corners run counter-clockwise from the lower left, and the ring is not closed with a repeated
// first vertex. The result is a raw heap pointer that no test deletes directly, so pass it
// straight to something that takes ownership.
CPolygon* WorkSquare(int32_t id, double x0, double y0, double size) {
    auto* p = new CPolygon(id);
    p->AppendVertex(CPoint(x0, y0));
    p->AppendVertex(CPoint(x0 + size, y0));
    p->AppendVertex(CPoint(x0 + size, y0 + size));
    p->AppendVertex(CPoint(x0, y0 + size));
    return p;
}

// Copies from head to tail, so comparing the result with a vector checks length, order and values
// at once.
std::vector<uint16_t> QueueMasks(const CLList<uint16_t>& q) {
    std::vector<uint16_t> out;
    for (auto* n = q.GetHead(); n != nullptr; n = n->next) out.push_back(n->data);
    return out;
}

// The registry is declared before the collection because the collection is built with its address;
// members are destroyed in reverse order, so the registry also outlives it.
class WorkCollectionTest : public ::testing::Test {
protected:
    // Runs after both members exist and before any test body, so the registry is already enabled
    // when Reset raises its alarms.
    WorkCollectionTest() { alarms.Enable(); }
    CAlarmRegistry alarms;
    CWorkCollection work{&alarms};
};

// The values set first differ from what Reset must give, so an expectation on them cannot pass
// merely because a field was never touched.
TEST_F(WorkCollectionTest, ResetRestoresEveryValueAndRaisesTheStartupAlarms) {
    work.SetRQ9000Present(true);
    work.SetSectionMask(0x0003);
    work.SetActiveRunLineId(7);
    work.SetTurnState(2);
    work.SetAutoSectionControl(false);
    work.SetLine1On(false);
    work.SetWithLineDirection(false);
    for (int i = 0; i < 6; ++i) work.SetSteerSensorHistory(i, 9);
    work.SetApplicationOn(true);
    work.SetNudgeMode(true);
    work.SetGuidancePoint(CPoint(1, 2));
    work.SetLatitudeText("42 21 49.4");
    work.SetUtmZone(19);
    work.SetActualRate(2, 30.0);
    work.SetMachineHeading(45.0);
    work.SetBoundaryRecording(true);
    work.SetSteerAngle(3.5);
    work.SetGpsCommsOk(true);
    work.SetAutoSetupStage3Active(true);
    work.ExtendExtents(CPoint(5, 5));

    work.Reset();

    // 0x7fff has the low fifteen bits set and the top bit clear.
    EXPECT_EQ(work.GetSectionMask(), 0x7fff);
    EXPECT_EQ(work.ActiveRunLineId, -1);
    EXPECT_EQ(work.TurnState, 1);
    EXPECT_TRUE(work.GetAutoSectionControl());
    EXPECT_TRUE(work.GetLine1On());
    EXPECT_TRUE(work.GetWithLineDirection());
    for (int i = 0; i < 6; ++i) EXPECT_EQ(work.GetSteerSensorHistory(i), 500);
    EXPECT_EQ(work.ApplicationOn, 0);
    EXPECT_FALSE(work.GetNudgeMode());
    EXPECT_TRUE(work.GetGuidancePoint().IsUnset());
    EXPECT_EQ(work.GetLatitudeText(), "");
    EXPECT_EQ(work.GetUtmZone(), 0);
    EXPECT_EQ(work.GetActualRate(2), 0.0);
    EXPECT_EQ(work.GetMachinePosition().MachineHeading, 0.0);
    // The previous heading goes to the unset marker while the current one goes to 0.0, so a reader
    // can tell that no earlier heading exists.
    EXPECT_EQ(work.GetMachinePosition().PreviousMachineHeading, UNSET_HEADING);
    EXPECT_FALSE(work.GetBoundaryRecording());
    EXPECT_EQ(work.GetSteerAngle(), 0.0);
    EXPECT_FALSE(work.GetGpsCommsOk());
    EXPECT_FALSE(work.GetAutoSetupStage3Active());
    EXPECT_EQ(work.KernelValue, -1.0);
    // The extents start inverted, minimum above maximum, so the first point inside these limits
    // replaces both ends.
    EXPECT_EQ(work.MinEasting, 1000000.0);
    EXPECT_EQ(work.MaxEasting, 0.0);
    EXPECT_EQ(work.MinNorthing, 10000000.0);
    EXPECT_EQ(work.MaxNorthing, 0.0);
    EXPECT_EQ(work.SectionOnLookAhead, 1);
    EXPECT_EQ(work.SectionOffLookAhead, 1);
    EXPECT_TRUE(work.GetRQ9000Present()) << "Reset leaves the terminal-present flag";
    // One entry per queue matches the look-ahead counts of 1 checked above, and it carries the
    // freshly reset mask.
    EXPECT_EQ(QueueMasks(work.SectionOnQueue), std::vector<uint16_t>{0x7fff});
    EXPECT_EQ(QueueMasks(work.SectionOffQueue), std::vector<uint16_t>{0x7fff});

    struct Expected {
        uint8_t id, category;
    } expected[] = {{eai_GPS_AUTONOMOUS, 2},          {eai_GPS_NO_COMMS, 1},    {eai_GPS_NO_VALID_POSITION, 1},
                    {eai_GPS_INSUFFICIENT_SATELLITES, 3}, {eai_MISTBOX_NO_COMMS, 1}, {eai_VRC_NO_COMMS, 1}};
    const auto active = alarms.Snapshot();
    // Stops the test on a wrong count, because the loop below indexes six entries. Comparing by
    // position also makes the snapshot's order part of the expectation.
    ASSERT_EQ(active.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(active[i].AlarmId, expected[i].id);
        EXPECT_EQ(active[i].Category, expected[i].category);
        EXPECT_EQ(active[i].Priority, 1);
    }
}

TEST_F(WorkCollectionTest, ClearEmptiesAllJobDataThenResets) {
    work.Reset();
    {
        // The trees are filled directly rather than through the collection's own methods, so the
        // test takes the lock itself. The block releases it before the calls that follow.
        std::lock_guard<std::recursive_mutex> g(work.GetLock());
        work.SectionRecords.TryInsert(1, 0, new CSectionData(1));
        work.FixHistory.TryInsert(1, 0, new CCoordinate());
        work.RunLines.Add(1, CLine(0, 0, 1, 1));
        work.ParallelRunLines.TryInsert(1, 0, new CLine(0, 0, 1, 1));
        work.CoverageLines.TryInsert(1, 0, new CCoverageLine(0, 0, 1, 1));
        work.MarkedPoints.TryInsert(1, 0, new CMarkedPoint(3, 4));
        work.CoverageGrid.Add(1, 1, 1u);
        work.RunLineGrid.Add(1, 1, 1u);
        work.Shapes.Points.TryInsert(0, 0, new CPoint(1, 1));
        auto* rate = WorkSquare(1, 0, 0, 10);
        rate->Value = 20;
        ASSERT_TRUE(work.RateMap.AddPolygon(0, rate));
    }
    work.AddObstaclePolygon(0, WorkSquare(1, 0, 0, 5));
    work.AddBoundaryPolygon(0, WorkSquare(1, 0, 0, 50));
    // Leaves more than one entry in both queues, so the single entries expected after Clear show
    // that the old ones went.
    work.SetSectionLookAhead(2.0, 2.0);
    work.SetUtmZone(33);

    work.Clear();

    EXPECT_EQ(work.SectionRecords.GetCount(), 0);
    EXPECT_EQ(work.FixHistory.GetCount(), 0);
    EXPECT_EQ(work.RunLines.GetCount(), 0);
    EXPECT_EQ(work.ParallelRunLines.GetCount(), 0);
    EXPECT_EQ(work.CoverageLines.GetCount(), 0);
    EXPECT_EQ(work.MarkedPoints.GetCount(), 0);
    EXPECT_EQ(work.CoverageGrid.GetCount(), 0);
    EXPECT_EQ(work.RunLineGrid.GetCount(), 0);
    EXPECT_EQ(work.Shapes.Points.GetCount(), 0);
    EXPECT_EQ(work.Shapes.Polygons.GetCount(), 0);
    EXPECT_EQ(work.GetBoundaryCount(), 0);
    EXPECT_FALSE(work.RateMap.IsLoaded());
    EXPECT_EQ(work.GetUtmZone(), 0);
    EXPECT_EQ(QueueMasks(work.SectionOnQueue), std::vector<uint16_t>{0x7fff}) << "emptied, then one reset entry";
    EXPECT_EQ(QueueMasks(work.SectionOffQueue), std::vector<uint16_t>{0x7fff});
}

TEST_F(WorkCollectionTest, LookAheadQueuesHoldTheCurrentMask) {
    work.Reset();
    work.SetSectionMask(0x0015);
    // The counts fit five entries per unit of time plus the head entry: 1.0 gives 5 + 1 = 6, and
    // 0.4 gives 2 + 1 = 3.
    work.SetSectionLookAhead(1.0, 0.4);
    EXPECT_EQ(work.SectionOnLookAhead, 6);
    EXPECT_EQ(work.SectionOffLookAhead, 3);
    EXPECT_EQ(QueueMasks(work.SectionOnQueue), std::vector<uint16_t>(6, 0x0015));
    EXPECT_EQ(QueueMasks(work.SectionOffQueue), std::vector<uint16_t>(3, 0x0015));
    // Keys count up from 0 at the head, so six entries end at key 5.
    EXPECT_EQ(work.SectionOnQueue.GetHead()->key, 0);
    EXPECT_EQ(work.SectionOnQueue.GetTail()->key, 5);

    work.SetSectionMask(0x0002);
    work.SetSectionLookAhead(0.0, 0.0);
    EXPECT_EQ(QueueMasks(work.SectionOnQueue), std::vector<uint16_t>{0x0002}) << "replaced, not appended";
    EXPECT_EQ(QueueMasks(work.SectionOffQueue), std::vector<uint16_t>{0x0002});

    // A bad setting never leaves a queue without its head entry, nor grows
    // without bound.
    work.SetSectionLookAhead(-3.0, std::numeric_limits<double>::quiet_NaN());
    // A negative time and a NaN both fall back to the head entry alone, the same result as 0.0.
    EXPECT_EQ(work.SectionOnQueue.GetCount(), 1);
    EXPECT_EQ(work.SectionOffQueue.GetCount(), 1);
    // Both times are far beyond any usable queue, and the second does not even fit an integer; the
    // count stops at 1000 instead.
    work.SetSectionLookAhead(1e12, 1e300);
    EXPECT_EQ(work.SectionOnQueue.GetCount(), 1000);
    EXPECT_EQ(work.SectionOffLookAhead, 1000);
}

TEST_F(WorkCollectionTest, IndexedAccessorsCheckTheirRange) {
    work.Reset();
    // Each array: its size, a setter and a getter. Out of range, a setter
    // changes nothing and a getter gives 0.
    struct Array {
        const char* name;
        int size;
        std::function<void(int, double)> set;
        std::function<double(int)> get;
    } arrays[] = {
        {"actual rate", 4, [&](int i, double v) { work.SetActualRate(i, v); },
         [&](int i) { return work.GetActualRate(i); }},
        {"applied volume", 4, [&](int i, double v) { work.SetAppliedVolume(i, v); },
         [&](int i) { return work.GetAppliedVolume(i); }},
        {"heading changes", 5, [&](int i, double v) { work.SetHeadingChangeHistory(i, v); },
         [&](int i) { return work.GetHeadingChangeHistory(i); }},
        {"steer sensor", 6, [&](int i, double v) { work.SetSteerSensorHistory(i, static_cast<int32_t>(v)); },
         [&](int i) { return static_cast<double>(work.GetSteerSensorHistory(i)); }},
    };
    for (auto& a : arrays) {
        SCOPED_TRACE(a.name);
        // Filling with 10, 11, 12 and so on gives each slot its own value, distinct from the 99.0
        // written out of range and the 0 a bad read returns.
        for (int i = 0; i < a.size; ++i) a.set(i, 10.0 + i);
        // Covers just below the range, the first index past the end, and one far outside.
        for (int bad : {-1, a.size, 1000}) {
            a.set(bad, 99.0);
            EXPECT_EQ(a.get(bad), 0.0);
        }
        // Reads everything back after the bad writes, so one that landed in a neighbouring slot
        // would show here.
        for (int i = 0; i < a.size; ++i) EXPECT_EQ(a.get(i), 10.0 + i);
    }
}

// Every point and number is different, so a setter that filled the wrong field would be caught.
TEST_F(WorkCollectionTest, MachinePositionSettersFillTheRecord) {
    work.Reset();
    work.SetAntennaPoint(CPoint(1, 1));
    work.SetGpsHeading(90.0);
    work.SetGroundSpeed(12.5);
    work.SetMachineHeading(91.0);
    work.SetForwardPoint(CPoint(2, 2));
    work.SetHitchPoint(CPoint(3, 3));
    work.SetImplementAxlePoint(CPoint(4, 4));
    work.SetBoomCentrePoint(CPoint(5, 5));
    work.SetBoomLeftPoint(CPoint(6, 6));
    work.SetBoomRightPoint(CPoint(7, 7));
    const CMachinePosition m = work.GetMachinePosition();
    EXPECT_EQ(m.Antenna, CPoint(1, 1));
    EXPECT_EQ(m.GpsHeading, 90.0);
    EXPECT_EQ(work.GetGpsHeading(), 90.0);
    EXPECT_EQ(m.GroundSpeed, 12.5);
    EXPECT_EQ(work.GetGroundSpeed(), 12.5);
    EXPECT_EQ(m.MachineHeading, 91.0);
    EXPECT_EQ(m.ForwardPoint, CPoint(2, 2));
    EXPECT_EQ(m.Hitch, CPoint(3, 3));
    EXPECT_EQ(m.ImplementAxle, CPoint(4, 4));
    EXPECT_EQ(m.BoomCentre, CPoint(5, 5));
    EXPECT_EQ(m.BoomLeft, CPoint(6, 6));
    EXPECT_EQ(m.BoomRight, CPoint(7, 7));
}

TEST_F(WorkCollectionTest, ExtentsWidenFromTheResetValues) {
    work.Reset();
    work.ExtendExtents(CPoint(500000, 6000000));
    EXPECT_EQ(work.MinEasting, 500000.0);
    EXPECT_EQ(work.MaxEasting, 500000.0);
    EXPECT_EQ(work.MinNorthing, 6000000.0);
    EXPECT_EQ(work.MaxNorthing, 6000000.0);
    // Both ends of the line matter: the start supplies the new minimum easting and maximum
    // northing, the end the maximum easting and minimum northing.
    work.ExtendExtentsByLine(CLine(499990, 6000050, 500020, 5999900));
    EXPECT_EQ(work.MinEasting, 499990.0);
    EXPECT_EQ(work.MaxEasting, 500020.0);
    EXPECT_EQ(work.MinNorthing, 5999900.0);
    EXPECT_EQ(work.MaxNorthing, 6000050.0);
}

TEST_F(WorkCollectionTest, NudgeMovesParallelLinesAtRightAngles) {
    work.ParallelRunLines.TryInsert(1, 0, new CLine(100, 100, 100, 200));  // heading north
    work.ParallelRunLines.TryInsert(2, 0, new CLine(0, 50, 100, 50));      // heading east
    work.NudgeParallelRunLines(250);
    const CLine* north = work.ParallelRunLines.Find(1, 0);
    const CLine* east = work.ParallelRunLines.Find(2, 0);
    EXPECT_NEAR(north->Start.x, 100.25, 1e-9);
    EXPECT_NEAR(north->End.x, 100.25, 1e-9);
    EXPECT_NEAR(north->Start.y, 100.0, 1e-9);
    EXPECT_NEAR(north->End.y, 200.0, 1e-9);
    EXPECT_NEAR(east->Start.y, 49.75, 1e-9);
    EXPECT_NEAR(east->End.y, 49.75, 1e-9);
    // Nudges add up and edit the stored lines in place, which is why the pointers found earlier
    // still serve: 100.25 - 0.5 = 99.75 and 49.75 + 0.5 = 50.25.
    work.NudgeParallelRunLines(-500);
    EXPECT_NEAR(north->Start.x, 99.75, 1e-9);
    EXPECT_NEAR(north->End.x, 99.75, 1e-9);
    EXPECT_NEAR(east->End.y, 50.25, 1e-9);
    work.ClearLineTree(work.ParallelRunLines);
    EXPECT_EQ(work.ParallelRunLines.GetCount(), 0);
}

TEST_F(WorkCollectionTest, BoundaryTestsWithAndWithoutTheLastPolygon) {
    const CPoint inFirst(5, 5), inSecond(105, 105);
    work.AddBoundaryPolygon(0, WorkSquare(1, 0, 0, 10));
    EXPECT_TRUE(work.IsPointInBoundary(inFirst));
    // A lone polygon is also the last one, so nothing remains to test against and the answer is
    // false.
    EXPECT_FALSE(work.IsPointInBoundaryExceptLast(inFirst));
    work.AddBoundaryPolygon(1, WorkSquare(2, 100, 100, 10));
    EXPECT_TRUE(work.IsPointInBoundaryExceptLast(inFirst));
    EXPECT_FALSE(work.IsPointInBoundaryExceptLast(inSecond));
    EXPECT_TRUE(work.IsPointInBoundary(inSecond));
    EXPECT_FALSE(work.IsPointInBoundary(CPoint(50, 50)));
    // Obstacles are not boundaries.
    work.AddObstaclePolygon(0, WorkSquare(9, 40, 40, 20));
    EXPECT_FALSE(work.IsPointInBoundary(CPoint(50, 50)));
}

TEST_F(WorkCollectionTest, ObstaclesAndBoundariesAreClearedAndWalkedApart) {
    work.AddBoundaryPolygon(0, WorkSquare(1, 0, 0, 100));
    work.AddObstaclePolygon(0, WorkSquare(2, 10, 10, 5));
    work.AddObstaclePolygon(1, WorkSquare(3, 30, 30, 5));
    // Key 0 is already used by an obstacle polygon and a boundary; points, polygons and boundaries
    // are keyed separately, so this does not clash.
    work.AddObstaclePoint(0, new CPoint(50, 50));
    EXPECT_FALSE(work.AddObstaclePolygon(1, WorkSquare(4, 0, 0, 1))) << "key taken: refused and freed";

    std::vector<int32_t> obstacleIds, boundaryIds;
    int points = 0;
    work.ForEachObstaclePolygon([&](uint32_t, const CPolygon& p) { obstacleIds.push_back(p.Id); });
    work.ForEachBoundary([&](uint32_t, const CPolygon& p) { boundaryIds.push_back(p.Id); });
    work.ForEachObstaclePoint([&](uint32_t, const CPoint&) { ++points; });
    EXPECT_EQ(obstacleIds, (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(boundaryIds, (std::vector<int32_t>{1}));
    EXPECT_EQ(points, 1);

    // Takes obstacle polygons and points together but leaves the boundaries.
    work.ClearObstacles();
    EXPECT_EQ(work.Shapes.Polygons.GetCount(), 0);
    EXPECT_EQ(work.Shapes.Points.GetCount(), 0);
    EXPECT_EQ(work.GetBoundaryCount(), 1);
    EXPECT_TRUE(work.IsPointInBoundary(CPoint(50, 50)));

    work.AddObstaclePolygon(0, WorkSquare(5, 10, 10, 5));
    work.ClearBoundaries();
    EXPECT_EQ(work.GetBoundaryCount(), 0);
    EXPECT_EQ(work.Shapes.Polygons.GetCount(), 1);
}

TEST_F(WorkCollectionTest, LoadShapeSetAppendsCopiesOfTheChosenSet) {
    CAvlTree<CShapes*> sets;
    auto* first = new CShapes();
    first->Points.TryInsert(5, 0, new CPoint(1, 1));
    auto* second = new CShapes();
    second->Points.TryInsert(10, 0, new CPoint(2, 2));
    second->Points.TryInsert(11, 0, new CPoint(3, 3));
    second->Polygons.TryInsert(20, 0, WorkSquare(7, 0, 0, 1));
    second->Boundaries.TryInsert(30, 0, WorkSquare(8, 0, 0, 100));
    sets.TryInsert(1, 0, first);
    sets.TryInsert(2, 0, second);

    work.AddObstaclePoint(0, new CPoint(9, 9));
    // The first argument is a zero-based position in the tree, not a key: 1 picks the second set,
    // stored under key 2. Its points 10 and 11 are renumbered to 1 and 2, after the existing 0.
    work.LoadShapeSet(1, sets);
    ASSERT_EQ(work.Shapes.Points.GetCount(), 3);
    EXPECT_EQ(*work.Shapes.Points.Find(1, 0), CPoint(2, 2)) << "appended after the existing key 0";
    EXPECT_EQ(*work.Shapes.Points.Find(2, 0), CPoint(3, 3));
    ASSERT_NE(work.Shapes.Polygons.Find(0, 0), nullptr);
    EXPECT_EQ(work.Shapes.Polygons.Find(0, 0)->Id, 7);
    ASSERT_NE(work.Shapes.Boundaries.Find(0, 0), nullptr);
    EXPECT_NE(work.Shapes.Boundaries.Find(0, 0), second->Boundaries.Find(30, 0)) << "a copy, not the set's own";
    EXPECT_TRUE(work.IsPointInBoundary(CPoint(50, 50)));

    // With two sets, position 2 is just past the end; it and -1 add nothing and leave the loaded
    // shapes alone.
    work.LoadShapeSet(2, sets);
    work.LoadShapeSet(-1, sets);
    EXPECT_EQ(work.Shapes.Points.GetCount(), 3);
    EXPECT_EQ(work.GetBoundaryCount(), 1);

    // The tree holds plain pointers, so the sets are deleted before Clear drops the nodes.
    // Stepping on from n afterwards is fine because the delete frees the node's data, not the
    // node.
    for (auto* n = sets.GetFirst(); n != nullptr; n = sets.GetNext(n)) delete n->data;
    sets.Clear();
    EXPECT_TRUE(work.IsPointInBoundary(CPoint(50, 50))) << "the copies outlive the sets";
}

TEST_F(WorkCollectionTest, SectionLayoutsComeFromTheRecordCopies) {
    auto* s = new CSectionData(4);
    // Widths 1 and 3 share the 40-long line in proportion: the first section takes 40 * 1 / 4 =
    // 10, so the second runs from 10 to 40.
    const double w[] = {1, 3};
    s->SetSections(2, w);
    work.SectionRecords.TryInsert(4, 0, s);
    CCoverageLine line(0, 0, 40, 0);
    // Must match the key the record was inserted under, since the span is worked out from the
    // layout found in the collection passed in.
    line.SectionDataId = 4;
    CLine out;
    ASSERT_TRUE(line.GetSectionSpan(1, 1, out, work));
    EXPECT_NEAR(out.Start.x, 10.0, 1e-9);
    EXPECT_NEAR(out.End.x, 40.0, 1e-9);
}

TEST(WorkCollectionGlobal, IsCreatedExplicitly) {
    EXPECT_EQ(WorkCollection, nullptr);
    CAlarmRegistry alarms;
    CWorkCollection* w = CreateWorkCollection(&alarms);
    EXPECT_EQ(WorkCollection, w);
    // Called while the local registry is still alive, because the collection was created with its
    // address; it also puts the global pointer back to null.
    FreeWorkCollection();
    EXPECT_EQ(WorkCollection, nullptr);
}

}  // namespace
