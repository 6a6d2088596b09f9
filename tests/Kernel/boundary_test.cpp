#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "API/Geometry/Coordinate.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/Kernel/BoundaryLineManager.h"
#include "API/Kernel/UpdateManager.h"
#include "tests/Support/JobFileMaker.h"
#include "tests/Support/KernelFixture.h"

namespace {

using testsupport::KernelFixture;

// The job's polygons as plain maps: key -> (vertex key -> point).
using PolygonMap = std::map<int32_t, std::map<int32_t, std::pair<double, double>>>;
PolygonMap Polygons(CJobCollection& job) {
    PolygonMap out;
    auto& tree = job.Boundaries.Boundaries;
    for (auto* n = tree.GetFirst(); n != nullptr; n = tree.GetNext(n)) {
        auto& poly = out[static_cast<int32_t>(n->key1)];
        for (const auto& [k, p] : n->data->Vertices()) poly[k] = {p.x, p.y};
    }
    return out;
}

// The boundary polygons a job file gives back when it is opened again.
PolygonMap Reopened(const std::filesystem::path& file) {
    CAlarmRegistry alarms;
    CWorkCollection work(&alarms);
    CJobCollection job;
    CJobStoreHolder store;
    store.Install(testsupport::OpenJobStore(file, work, job));
    store.Stop();
    return Polygons(job);
}

// Drives the boom over the field: the boundary follows the right boom end
// (layout direction 0), so a step takes the right end to `p` heading
// `heading`, the centre 12 m to its left.
class Driver {
public:
    // The receiver has been running: one fix is in the history already.
    Driver(KernelFixture& f, CBoundaryLineManager& m, double width) : f_(f), m_(m), width_(width) { AddFix(); }

    void AddFix() {
        std::lock_guard<std::recursive_mutex> g(f_.Work.GetLock());
        auto* fix = new CCoordinate();
        if (!f_.Work.FixHistory.TryInsert(++fixes_, 0, fix)) delete fix;
    }

    void StepTo(const CPoint& rightEnd, double heading) {
        const CPoint centre = Moved(rightEnd, heading + 270.0, width_ / 2);
        AddFix();
        f_.Work.SetBoomCentrePoint(centre);
        f_.Work.SetBoomLeftPoint(Moved(centre, heading + 270.0, width_ / 2));
        f_.Work.SetBoomRightPoint(rightEnd);
        m_.ProcessFix();
    }
    // From the current end along a straight in 1 m steps; returns the end.
    CPoint Straight(CPoint from, double heading, double metres) {
        for (int i = 1; i <= static_cast<int>(metres); ++i) StepTo(Moved(from, heading, i), heading);
        return Moved(from, heading, metres);
    }

private:
    KernelFixture& f_;
    CBoundaryLineManager& m_;
    double width_;
    uint32_t fixes_ = 0;
};

class Boundary : public ::testing::Test {
protected:
    void SetUp() override {
        f.Rig().SectionParams.NumberOfSections = 1;
        f.Rig().SectionParams.Width[0] = 24.0;
        f.Rig().LayoutParams.Direction = 0;
        f.Globals.CreateBoundaries = true;
    }
    std::vector<CUpdatePacket> Posted(uint8_t op) {
        std::vector<CUpdatePacket> out;
        for (const auto& p : f.Updates.Posted(euc_BOUNDARY_VERTEX))
            if (p.Operation == op) out.push_back(p);
        return out;
    }
    KernelFixture f;
};

TEST_F(Boundary, LapOfARectangleClosesInTheStartZone) {
    // A new job and CreateBoundaries on: recording starts by itself, key 0.
    CBoundaryLineManager m(f.Context());
    ASSERT_TRUE(f.Work.GetBoundaryRecording());
    ASSERT_TRUE(f.Job.BoundaryRecording);
    EXPECT_EQ(m.GetPolygonId(), 0);

    // Counter-clockwise round 300 x 200 m with the right boom end on the
    // edge, starting 50 m along the bottom edge.
    Driver d(f, m, 24.0);
    CPoint p(500050.0, 6000000.0);
    d.StepTo(p, 90.0);  // lays out the start zone
    EXPECT_TRUE(m.HasStartZone());
    EXPECT_EQ(f.Updates.Count(), 0);
    p = d.Straight(p, 90.0, 250);
    p = d.Straight(p, 0.0, 200);
    p = d.Straight(p, 270.0, 300);
    p = d.Straight(p, 180.0, 200);
    ASSERT_TRUE(f.Work.GetBoundaryRecording());
    int steps = 0;
    while (f.Work.GetBoundaryRecording() && steps < 50) {
        p = Moved(p, 90.0, 1.0);
        d.StepTo(p, 90.0);
        ++steps;
    }
    EXPECT_TRUE(m.IsClosed());
    EXPECT_FALSE(f.Job.BoundaryRecording);
    // The zone starts 12 m behind the start point (2 m behind the boom
    // centre), so the boundary closes 11 or 12 m short of the start.
    EXPECT_NEAR(p.x, 500038.0, 1.0);

    const PolygonMap polys = Polygons(f.Job);
    ASSERT_EQ(polys.size(), 1u);
    const auto& v = polys.at(0);
    // The corners are vertices; along the edges about one vertex per 10 m.
    for (const auto& corner : {std::pair{500300.0, 6000000.0}, std::pair{500300.0, 6000200.0},
                               std::pair{500000.0, 6000200.0}, std::pair{500000.0, 6000000.0}}) {
        bool found = false;
        for (const auto& [k, q] : v) found |= std::hypot(q.first - corner.first, q.second - corner.second) < 1e-6;
        EXPECT_TRUE(found) << corner.first << " " << corner.second;
    }
    const double perimeter = 250 + 200 + 300 + 200 + 38;
    EXPECT_GE(static_cast<double>(v.size()), perimeter / 11.0);
    EXPECT_LE(static_cast<double>(v.size()), perimeter / 10.0 + 10);
    for (auto a = v.begin(), b = std::next(a); b != v.end(); ++a, ++b) {
        EXPECT_LE(std::hypot(b->second.first - a->second.first, b->second.second - a->second.second), 11.0 + 1e-9)
            << b->first;
    }
    CPolygon poly;
    for (const auto& [k, q] : v) poly.AddVertex(k, CPoint(q.first, q.second));
    EXPECT_NEAR(poly.GetArea(), 300.0 * 200.0, 300.0);

    // Each vertex posted once as it was added (under its key) and saved once;
    // every other point moved the last vertex.
    const auto inserts = Posted(euo_INSERT);
    const auto updates = Posted(euo_UPDATE);
    EXPECT_EQ(inserts.size(), v.size());
    std::set<int32_t> keys;
    for (const auto& u : inserts) {
        EXPECT_TRUE(keys.insert(u.Index).second) << u.Index;
        EXPECT_EQ(u.Tag, 0);
        EXPECT_TRUE(v.count(u.Index));
    }
    EXPECT_GT(updates.size(), v.size() * 5);
    for (const auto& u : updates) EXPECT_TRUE(keys.count(u.Index));
    EXPECT_EQ(inserts.size() + updates.size(), static_cast<size_t>(950 + steps - 1));  // the 1 m step ties

    ASSERT_TRUE(f.FlushStore());
    EXPECT_EQ(f.QueryInt("SELECT COUNT(*) FROM BoundaryData"), static_cast<int64_t>(v.size()));
    EXPECT_EQ(f.QueryInt("SELECT COUNT(DISTINCT Id) FROM BoundaryData WHERE PolyId = 0"),
              static_cast<int64_t>(v.size()));

    // Closed: later steps record nothing.
    const int before = f.Updates.Count();
    d.Straight(p, 90.0, 20);
    EXPECT_EQ(f.Updates.Count(), before);

    // The file holds the vertices where they ended up.
    f.JobStore.Stop();
    EXPECT_EQ(Reopened(f.JobFile()), polys);
}

TEST_F(Boundary, StartZoneFirstVertexAndTheSecond) {
    CBoundaryLineManager m(f.Context());
    Driver d(f, m, 24.0);
    const CPoint start(500000.0, 6000000.0);
    d.StepTo(start, 0.0);  // heading north: the centre is 12 m west
    EXPECT_TRUE(m.HasStartZone());
    EXPECT_EQ(f.Updates.Count(), 0);
    EXPECT_EQ(Polygons(f.Job).at(0).size(), 0u);
    // The zone: 2 to 12 m behind the boom centre, 36 m either side of it.
    const CPolygon& zone = m.GetStartZone();
    ASSERT_EQ(zone.GetCount(), 4);
    const CPoint centre(499988.0, 6000000.0);
    const CPoint expected[4] = {CPoint(centre.x + 36, centre.y - 2), CPoint(centre.x + 36, centre.y - 12),
                                CPoint(centre.x - 36, centre.y - 12), CPoint(centre.x - 36, centre.y - 2)};
    int i = 0;
    for (const auto& [k, q] : zone.Vertices()) {
        EXPECT_NEAR(q.x, expected[i].x, 1e-6) << i;
        EXPECT_NEAR(q.y, expected[i].y, 1e-6) << i;
        ++i;
    }

    d.StepTo(start, 0.0);  // the first vertex
    EXPECT_EQ(Polygons(f.Job).at(0).size(), 1u);
    d.StepTo(Moved(start, 0.0, 1.0), 0.0);  // 1.0 m: not yet
    EXPECT_EQ(Polygons(f.Job).at(0).size(), 1u);
    d.StepTo(Moved(start, 0.0, 1.01), 0.0);
    EXPECT_EQ(Polygons(f.Job).at(0).size(), 2u);
    EXPECT_EQ(Posted(euo_INSERT).size(), 2u);
    EXPECT_EQ(Posted(euo_UPDATE).size(), 0u);
    EXPECT_TRUE(f.Work.GetBoundaryRecording());
}

TEST_F(Boundary, BendAddsAVertexAtOnce) {
    struct Case {
        double sine;
        bool newVertex;
    };
    for (const Case& c : {Case{0.05, false}, Case{0.09, false}, Case{0.11, true}, Case{1.0, true}}) {
        KernelFixture g;
        g.Rig().SectionParams.NumberOfSections = 1;
        g.Rig().SectionParams.Width[0] = 24.0;
        CBoundaryLineManager m(g.Context());
        Driver d(g, m, 24.0);
        CPoint p(500000.0, 6000000.0);
        d.StepTo(p, 90.0);
        p = d.Straight(p, 90.0, 5);  // two vertices: 0 m and 5 m (moved along)
        const size_t before = Polygons(g.Job).at(0).size();
        ASSERT_EQ(before, 2u);
        // 2 m on, bent to the left by asin(sine).
        const double bend = std::asin(c.sine) * 180.0 / 3.141592653589793;
        d.StepTo(Moved(p, 90.0 - bend, 2.0), 90.0 - bend);
        EXPECT_EQ(Polygons(g.Job).at(0).size(), before + (c.newVertex ? 1 : 0)) << c.sine;
    }
}

TEST_F(Boundary, FinishEndsAtTheNextPointWhichIsStillAdded) {
    CBoundaryLineManager m(f.Context());
    Driver d(f, m, 24.0);
    CPoint p(500000.0, 6000000.0);
    d.StepTo(p, 90.0);
    p = d.Straight(p, 90.0, 30);
    m.FinishBoundary();
    EXPECT_TRUE(m.IsFinishRequested());
    EXPECT_TRUE(f.Work.GetBoundaryRecording());
    // A corner: the last point is a new vertex.
    const size_t before = Polygons(f.Job).at(0).size();
    const CPoint last = Moved(p, 0.0, 3.0);
    d.StepTo(last, 0.0);
    EXPECT_FALSE(f.Work.GetBoundaryRecording());
    EXPECT_FALSE(f.Job.BoundaryRecording);
    EXPECT_FALSE(m.IsFinishRequested());
    EXPECT_FALSE(m.IsClosed());
    const PolygonMap polys = Polygons(f.Job);
    const auto& v = polys.at(0);
    ASSERT_EQ(v.size(), before + 1);
    EXPECT_EQ(v.rbegin()->second, (std::pair{last.x, last.y}));
    const int posted = f.Updates.Count();
    d.Straight(last, 0.0, 10);
    EXPECT_EQ(f.Updates.Count(), posted);
}

TEST_F(Boundary, EnteringAnExistingBoundaryEndsRecording) {
    // An earlier boundary: a 100 m square north-east of the start.
    CBoundaryLineManager m(f.Context());
    Driver d(f, m, 24.0);
    CPoint p(500000.0, 6000000.0);
    d.StepTo(p, 90.0);
    p = d.Straight(p, 90.0, 100);
    p = d.Straight(p, 0.0, 100);
    p = d.Straight(p, 270.0, 100);
    m.FinishBoundary();
    p = d.Straight(p, 180.0, 100);
    ASSERT_FALSE(f.Work.GetBoundaryRecording());
    const PolygonMap first = Polygons(f.Job);

    // A second one starting south of it, driving north into it.
    m.StartNewBoundary();
    EXPECT_EQ(m.GetPolygonId(), 1);
    CPoint q(500050.0, 5999950.0);
    d.StepTo(q, 0.0);
    q = d.Straight(q, 0.0, 49);  // up to 1 m short of the square
    ASSERT_TRUE(f.Work.GetBoundaryRecording());
    const size_t before = Polygons(f.Job).at(1).size();
    const int posted = f.Updates.Count();
    d.StepTo(Moved(q, 0.0, 2.0), 0.0);  // 1 m inside
    EXPECT_FALSE(f.Work.GetBoundaryRecording());
    EXPECT_FALSE(f.Job.BoundaryRecording);
    EXPECT_TRUE(m.IsClosed());
    // The point inside is not recorded, and the first boundary is untouched.
    EXPECT_EQ(Polygons(f.Job).at(1).size(), before);
    EXPECT_EQ(f.Updates.Count(), posted);
    EXPECT_EQ(Polygons(f.Job).at(0), first.at(0));
}

TEST_F(Boundary, NothingRecordedWhenSwitchedOff) {
    struct Case {
        const char* what;
        bool createBoundaries, parallelMode;
    };
    for (const Case& c : {Case{"CreateBoundaries off", false, false}, Case{"parallel lines", true, true}}) {
        KernelFixture g;
        g.Globals.CreateBoundaries = c.createBoundaries;
        g.Work.SetParallelMode(c.parallelMode);
        CBoundaryLineManager m(g.Context());
        m.StartNewBoundary();  // asked for all the same
        Driver d(g, m, 24.0);
        d.Straight(CPoint(500000.0, 6000000.0), 90.0, 30);
        EXPECT_FALSE(m.HasStartZone()) << c.what;
        EXPECT_EQ(g.Updates.Count(), 0) << c.what;
        EXPECT_EQ(Polygons(g.Job).at(0).size(), 0u) << c.what;
    }
    // Off, the option starts nothing by itself either.
    KernelFixture g;
    g.Globals.CreateBoundaries = false;
    CBoundaryLineManager m(g.Context());
    EXPECT_FALSE(g.Work.GetBoundaryRecording());
    EXPECT_EQ(g.Job.Boundaries.Boundaries.GetCount(), 0);
}

TEST(BoundaryImported, GapsInIdsLeaveOldPolygonsAlone) {
    // A job with two imported boundaries whose Ids have gaps: polygon 3
    // under Ids 1, 2, 5, 6 and polygon 7 under 20 to 23.
    testsupport::TempDir dir;
    const auto folder = dir.Path() / "Jobs";
    std::filesystem::create_directories(folder);
    const auto file = folder / "imported.QVJ";
    {
        testsupport::JobFileWriter w(file);
        auto add = [&](uint32_t id, int32_t poly, double x, double y) {
            CBoundaryData b(id);
            b.JobId = 1;
            b.PolyId = poly;
            b.Easting = x;
            b.Northing = y;
            w.Insert(b);
        };
        add(1, 3, 500000, 6000000);
        add(2, 3, 500100, 6000000);
        add(5, 3, 500100, 6000100);
        add(6, 3, 500000, 6000100);
        for (uint32_t i = 0; i < 4; ++i) add(20 + i, 7, 501000 + (i == 1 || i == 2) * 50.0, 6000000 + (i >= 2) * 50.0);
    }
    const PolygonMap imported = Reopened(file);
    ASSERT_EQ(imported.size(), 2u);

    // The program's objects over the loaded job, as the kernel has them.
    testsupport::KernelFixture base(testsupport::KernelFixture::Options{false, false});
    base.Rig().SectionParams.NumberOfSections = 1;
    base.Rig().SectionParams.Width[0] = 24.0;
    base.Globals.CreateBoundaries = true;
    CAlarmRegistry alarms;
    CWorkCollection work(&alarms);
    CJobCollection job;
    CJobStoreHolder store;
    store.Install(testsupport::OpenJobStore(file, work, job));
    CKernelContext ctx = base.Context();
    ctx.Work = &work;
    ctx.Job = &job;
    ctx.JobStore = &store;

    CBoundaryLineManager m(ctx);
    EXPECT_FALSE(work.GetBoundaryRecording());  // the job has boundaries: no automatic start
    m.StartNewBoundary();
    EXPECT_EQ(m.GetPolygonId(), 8);

    // Records through the fixture's driver on these objects.
    uint32_t fixes = 1;
    {
        std::lock_guard<std::recursive_mutex> g(work.GetLock());
        work.FixHistory.TryInsert(fixes, 0, new CCoordinate());
    }
    auto step = [&](const CPoint& right, double heading) {
        {
            std::lock_guard<std::recursive_mutex> g(work.GetLock());
            auto* fix = new CCoordinate();
            if (!work.FixHistory.TryInsert(++fixes, 0, fix)) delete fix;
        }
        const CPoint centre = Moved(right, heading + 270.0, 12.0);
        work.SetBoomCentrePoint(centre);
        work.SetBoomLeftPoint(Moved(centre, heading + 270.0, 12.0));
        work.SetBoomRightPoint(right);
        m.ProcessFix();
    };
    CPoint p(502000.0, 6000000.0);
    step(p, 90.0);
    for (int i = 1; i <= 40; ++i) step(Moved(p, 90.0, i), 90.0);
    p = Moved(p, 90.0, 40);
    for (int i = 1; i <= 30; ++i) step(Moved(p, 0.0, i), 0.0);

    const PolygonMap now = Polygons(job);
    ASSERT_EQ(now.size(), 3u);
    EXPECT_EQ(now.at(3), imported.at(3));
    EXPECT_EQ(now.at(7), imported.at(7));
    ASSERT_GE(now.at(8).size(), 5u);
    EXPECT_EQ(now.at(8).begin()->first, 24);  // past the largest Id in use
    store.Stop();

    // Every polygon, vertex for vertex, from the file.
    EXPECT_EQ(Reopened(file), now);
}

}  // namespace
