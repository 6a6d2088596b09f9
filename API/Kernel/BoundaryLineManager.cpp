/*
 * Turns the track of one boom end into a stored polygon, one fix at a time. A fix first refreshes
 * the settings, which may itself open a boundary; the first usable fix after opening lays out the
 * start zone, and later ones pass the boom end to the thinning step, which appends a vertex or
 * moves the last one. A vertex change goes to the job's polygon, the record store and the screen
 * under one vertex key. The recording flag exists twice: the work state's leads, and loading the
 * settings copies it to the job.
 */
#include "API/Kernel/BoundaryLineManager.h"

#include <mutex>

#include "API/Config_Stuff/GlobalOptions.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Line.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistObjects.h"
#include "API/JobPersist/JobShapes.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/UpdateManager.h"

namespace {

// Half-length of the lines of the bend test (m): far longer than any step.
constexpr double kProbeReach = 2000.0;

}  // namespace

CBoundaryLineManager::CBoundaryLineManager(const CKernelContext& context) : context_(context)
{
    polygonId_ = NextPolygonKey();
    LoadSettings();
}

CBoundaryLineManager::~CBoundaryLineManager() = default;

int32_t CBoundaryLineManager::NextPolygonKey() const
{
    CJobCollection& job = *context_.Job;
    if (job.Boundaries.Boundaries.GetCount() == 0) return 0;
    return static_cast<int32_t>(job.NextBoundaryPolygonId());
}

// Highest key means newest because a new polygon's key is taken past the largest in use. An empty
// tree gives null, which callers treat as a polygon without vertices.
CPolygon* CBoundaryLineManager::NewestPolygon() const
{
    auto& tree = context_.Job->Boundaries.Boundaries;
    std::lock_guard<std::recursive_mutex> g(tree.GetLock());
    auto* last = tree.GetLast();
    return last ? last->data : nullptr;
}

CPoint CBoundaryLineManager::BoomEndPoint() const
{
    const CMachinePosition mp = context_.Work->GetMachinePosition();
    return direction_ == 0 ? mp.BoomRight : mp.BoomLeft;
}

bool CBoundaryLineManager::CreateBoundariesOn() const
{
    const CConfigGlobals* globals = context_.GetGlobals();
    return globals && globals->CreateBoundaries;
}

void CBoundaryLineManager::LoadSettings()
{
    CWorkCollection& work = *context_.Work;
    CJobCollection& job = *context_.Job;
    const bool recording = work.GetBoundaryRecording();
    // The exchange stores the work state's flag and yields the job's old one in a single step, so
    // the area is measured again only when recording has really switched on or off.
    if (job.BoundaryRecording.exchange(recording) != recording) job.MeasureBoundaryArea();

    const CRigParams* rig = context_.Rig();
    // Without a rig the width, direction and line limit keep their earlier values, and no boundary
    // starts by itself.
    if (!rig) return;
    implementWidth_ = rig->SectionParams.GetTotalWidth();
    direction_ = rig->LayoutParams.Direction.load() == 0 ? 0 : 1;
    maxBoundaryLine_ = rig->MaxBoundaryLine.load();

    // The open job's polygons get every vertex at once; the work state's
    // copies only when the screen has applied the messages.
    if (!job.BoundaryRecording && CreateBoundariesOn() && job.Boundaries.Boundaries.GetCount() == 0)
        StartNewBoundary();
}

// Builds two separate polygons under one key, one for the work state and one for the open job, so
// neither side holds a pointer into the other. Clearing startFix_ makes the next usable fix lay
// out a fresh start zone before a point is recorded.
void CBoundaryLineManager::StartNewBoundary()
{
    CWorkCollection& work = *context_.Work;
    CJobCollection& job = *context_.Job;
    polygonId_ = NextPolygonKey();
    {
        std::lock_guard<std::recursive_mutex> g(work.GetLock());
        work.AddBoundaryPolygon(static_cast<uint32_t>(polygonId_), new CPolygon(polygonId_));
        work.SetBoundaryRecording(true);
    }
    auto* polygon = new CPolygon(polygonId_);
    // On a refused insert the tree has not taken the polygon, so it is freed here.
    if (!job.Boundaries.Boundaries.TryInsert(static_cast<uint32_t>(polygonId_), 0, polygon)) delete polygon;
    job.BoundaryRecording = true;
    job.MeasureBoundaryArea();
    closed_ = false;
    finishRequested_ = false;
    startFix_.reset();
}

// Leaves closed_ alone: AddBoundaryPoint sets it, so a boundary ended by request or by guidance
// does not count as closed by its own track.
void CBoundaryLineManager::StopRecording()
{
    FinishBoundaryRecording(*context_.Work, *context_.Job);
    finishRequested_ = false;
}

void CBoundaryLineManager::EndRecording()
{
    try {
        // Both flags are tested because the job's copy may lag behind the work state's until the
        // next LoadSettings.
        if (context_.Job->BoundaryRecording.load() || context_.Work->GetBoundaryRecording()) StopRecording();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

void CBoundaryLineManager::ProcessFix()
{
    try {
        // Loaded at every fix, so a changed rig or option takes effect at once and a boundary can
        // open by itself in the same step that then uses it.
        LoadSettings();
        if (!context_.Rig()) return;
        CWorkCollection& work = *context_.Work;
        if (!context_.Job->BoundaryRecording || !CreateBoundariesOn()) return;
        {
            std::lock_guard<std::recursive_mutex> g(work.GetLock());
            // LayOutStartZone needs the newest fix and the one before it.
            if (work.FixHistory.GetCount() < 2 || work.ParallelMode) return;
        }
        // startFix_ doubles as the sign that the zone exists. The fix that lays out the zone
        // records no point; recording begins with the one after.
        if (startFix_) AddBoundaryPoint(BoomEndPoint());
        else LayOutStartZone();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

void CBoundaryLineManager::LayOutStartZone()
{
    CWorkCollection& work = *context_.Work;
    CMachinePosition mp;
    {
        std::lock_guard<std::recursive_mutex> g(work.GetLock());
        auto& history = work.FixHistory;
        std::lock_guard<std::recursive_mutex> h(history.GetLock());
        auto* newest = history.GetLast();
        auto* before = newest ? history.GetPrev(newest) : nullptr;
        // Leaving before startFix_ is set means the next fix tries again.
        if (!before || !before->data) return;
        startFix_ = std::make_unique<CCoordinate>(*before->data);
        mp = work.MachinePosition;
    }
    // The machine's heading: the boom runs from its left end to its right.
    const double h = mp.BoomLeft.GetHeadingTo(mp.BoomRight) + 270.0;
    // Walks the four corners in turn: right front, right rear, left rear, left front. With an
    // implement 12 m wide the zone reaches 18 m to either side of the boom centre and from 2 to 12
    // m behind it, so the boom end starts outside it and meets it only on coming round.
    const CPoint c1 = Moved(Moved(mp.BoomCentre, h + 180.0, kZoneGap), h + 90.0, implementWidth_ * kZoneWidths / 2);
    const CPoint c2 = Moved(c1, h + 180.0, kZoneLength);
    const CPoint c3 = Moved(c2, h + 270.0, implementWidth_ * kZoneWidths);
    const CPoint c4 = Moved(c3, h, kZoneLength);
    startZone_.Clear();
    for (const CPoint& c : {c1, c2, c3, c4}) startZone_.AppendVertex(c);
}

void CBoundaryLineManager::AddBoundaryPoint(const CPoint& p)
{
    try {
        CJobCollection& job = *context_.Job;
        // The polygon being recorded is not tested against itself.
        if (!job.IsPointInBoundary(p)) {
            CPolygon* g = NewestPolygon();
            const int32_t count = g ? g->GetCount() : 0;
            if (count >= 2) {
                const auto& v = g->Vertices();
                // Vertices are held in key order and new keys go past the largest, so the last two
                // entries are the last two points recorded.
                auto last = v.rbegin();
                const CPoint b = last->second;
                const CPoint a = std::next(last)->second;
                AddOrMoveVertex(a, b, p);
            } else if (count == 1) {
                if (g->Vertices().begin()->second.DistanceTo(p) > kFirstSpan) AppendVertex(g, p);
            } else {
                AppendVertex(g, p);
            }
            // Tested after the point is recorded, so the point that closes the boundary belongs to
            // it. The same holds for a finish on request.
            if (startZone_.Contains(p)) closed_ = true;
            if (closed_ || finishRequested_) StopRecording();
        } else if (context_.Work->GetBoundaryRecording()) {
            // A point inside an existing boundary is not recorded; the polygon ends at its last
            // vertex.
            StopRecording();
            closed_ = true;
        }
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

void CBoundaryLineManager::Post(uint8_t operation, int32_t key, const CPoint& p) const
{
    CUpdatePacket packet(key, euc_BOUNDARY_VERTEX);
    packet.Operation = operation;
    packet.Point1 = p;
    packet.Tag = polygonId_;
    context_.PostUpdate(packet);
}

void CBoundaryLineManager::Store(int32_t key, const CPoint& p, bool update) const
{
    CBoundaryData record(static_cast<uint32_t>(key));
    record.JobId = static_cast<int32_t>(context_.Job->JobHeader.Id);
    record.PolyId = polygonId_;
    record.Easting = p.x;
    record.Northing = p.y;
    if (update) context_.UpdateRecord(record);
    else context_.SaveRecord(record);
}

void CBoundaryLineManager::AppendVertex(CPolygon* polygon, const CPoint& p)
{
    if (!polygon) return;
    // Vertex keys are the records' Ids, unique over every polygon of the
    // job: past the largest in use, never a count (imported boundaries
    // leave gaps).
    const int32_t k = static_cast<int32_t>(context_.Job->NextBoundaryVertexId());
    // When the polygon refuses the vertex, no message or record goes out, so the screen and the
    // store don't learn of a vertex the job lacks.
    if (!polygon->AddVertex(k, p)) return;
    Post(euo_INSERT, k, p);
    Store(k, p, false);
}

// Decides whether c becomes a new vertex or replaces b, where a and b are the last two vertices.
// On a straight run b slides along with the boom end, so the run costs two vertices until it bends
// or c lies more than maxBoundaryLine_ from a; then b stays and c is appended.
void CBoundaryLineManager::AddOrMoveVertex(const CPoint& a, const CPoint& b, const CPoint& c)
{
    try {
        const double l1 = a.DistanceTo(b), l2 = b.DistanceTo(c), l3 = a.DistanceTo(c);
        bool newVertex;
        // With a and b this close there is no reliable direction to measure a bend from, so the
        // distance from a alone decides.
        if (l1 <= kShortStep) {
            newVertex = l3 >= maxBoundaryLine_;
        } else if (l2 <= kShortStep) {
            newVertex = false;
        } else {
            // Distance of c from the line through a and b, over |bc|: the
            // sine of the bend at b.
            CLine ab(a, b);
            ab.ExtendTo(true, l1 + kProbeReach);
            ab.ExtendTo(false, l1 + 2 * kProbeReach);
            const double h = ab.GetHeading();
            const CLine cross(Moved(c, h + 90.0, kProbeReach), Moved(c, h + 270.0, kProbeReach));
            CPoint x;
            // Suppose a-b runs 5 m north and c lies 3 m further on. At 0.4 m to the side the sine
            // is 0.4 / 3.03 = 0.13, above kBendSine, and c is appended. At 0.2 m it is 0.07 and l3
            // is about 8 m, so with a limit of 10 m b moves to c. Without a crossing only the
            // length can call for a new vertex.
            const double s = ab.Intersect(cross, x) == kIntersectCrossing ? c.DistanceTo(x) / l2 : 0.0;
            newVertex = s > kBendSine || l3 > maxBoundaryLine_;
        }
        CPolygon* g = NewestPolygon();
        if (!g) return;
        if (newVertex) {
            AppendVertex(g, c);
            return;
        }
        // The last key is b's, so its existing record is updated and no new key is used up.
        const int32_t last = g->GetLastKey();
        if (!g->SetVertex(last, c)) return;
        Store(last, c, true);
        Post(euo_UPDATE, last, c);
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}
