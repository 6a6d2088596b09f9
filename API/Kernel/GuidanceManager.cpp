/*
 * Steers the machine along recorded run lines or along a set of parallel lines, one pass per
 * Update(). A pass copies the work state and rig settings into pass_, finds the line under or near
 * the machine, and then derives cross-track error, headings and two look-ahead points from it. The
 * setters write pass_ and the shared work collection together, so later steps of a pass see what
 * earlier ones found; the look-ahead step therefore has to come after the cross-track step.
 * activeRunLine_ carries the run line from one pass to the next, with -1 for none. Record trees
 * are read under their own locks, and the search request has a separate one.
 */
#include "API/Kernel/GuidanceManager.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/GridMap.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/Circle.h"
#include "API/Kernel/PRunLineManager.h"

namespace {
// Lies outside 0..360, so it cannot be mistaken for a heading. GuideRunLines uses the variable
// only after a search has succeeded and overwritten it.
constexpr double kNoHeading = -360.0;
// Side of the square searched for the nearest line: a 20 m turn circle's
// reach, or 1.25 implement widths when that is more.
constexpr double kNearestSearchSize = 3.0 * 5.0 * 20.0 * std::numbers::pi / 24.0;
// Metres added at each end of a segment in GuideAlongLine, so that a machine that has left a short
// line behind can still be measured against it.
constexpr double kAlongLineExtension = 50.0;

using RecordLock = std::lock_guard<std::recursive_mutex>;

// L becomes Start and R becomes End. Headings, the driving-with-the-line test and the walk
// direction rest on this order, so both overloads must keep it.
CLine SegmentOf(const CRunLineData& r) { return CLine(r.LEasting, r.LNorthing, r.REasting, r.RNorthing); }
CLine SegmentOf(const CParRunLineData& r) { return CLine(r.LEasting, r.LNorthing, r.REasting, r.RNorthing); }

// Millimetre key of a distance; false for one that no int64 holds.
bool MillimetreKey(double metres, int64_t& key) { return TryTruncate(1000.0 * metres, key); }
}  // namespace

// parallelLines may be null: FindParallelLine then compares the set with the rig itself instead of
// having it remade. The context's Work must already be there, because the settings are read at
// once.
CGuidanceManager::CGuidanceManager(const CKernelContext& context, CPRunLineManager* parallelLines)
    : context_(context), parallelLines_(parallelLines)
{
    RefreshSettings();
}

// Only raises a flag; the search itself runs in the next run-line pass that has records. In
// parallel mode, or with no run lines, the request stays pending.
void CGuidanceManager::RequestNearestSearch()
{
    std::lock_guard<std::mutex> g(searchLock_);
    searchRequested_ = true;
}

// Remains true while the search is running, since GuideRunLines lowers the flag only after the
// search has returned.
bool CGuidanceManager::IsSearchRequested() const
{
    std::lock_guard<std::mutex> g(searchLock_);
    return searchRequested_;
}

// Runs at the start of each Update, so a changed implement width or mode takes effect in the same
// pass. Without a rig the half width is 0, which gives cross lines of no length, and Meets refuses
// those.
void CGuidanceManager::RefreshSettings()
{
    const CRigParams* rig = context_.Rig();
    halfWidth_ = rig != nullptr ? rig->SectionParams.GetTotalWidth() * 0.5 : 0.0;
    bool parallel;
    {
        std::lock_guard<std::recursive_mutex> g(context_.Work->GetLock());
        parallel = context_.Work->ParallelMode != 0;
    }
    pass_.Parallel = parallel;
    // The active Id means a run line in one mode and a line number of the set in the other, so it
    // must not survive a change of mode.
    if (parallel != lastParallelMode_) {
        activeRunLine_ = -1;
        SetGuiding(false);
        SetActiveId(-1);
    }
    lastParallelMode_ = parallel;
}

// The settings come first because BeginPass does not set pass_.Parallel, which chooses the branch
// below. Exceptions are reported and end here, so the caller's loop goes on; values already
// written in that pass stay.
void CGuidanceManager::Update()
{
    try {
        RefreshSettings();
        if (!BeginPass()) {
            Stop();
            return;
        }
        if (pass_.Parallel) GuideParallelLines();
        else GuideRunLines();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

// Takes the whole work state under one lock, so position, errors and headings belong to the same
// moment. False means there is no rig, and Update then stops guiding.
bool CGuidanceManager::BeginPass()
{
    CWorkCollection& w = *context_.Work;
    {
        std::lock_guard<std::recursive_mutex> g(w.GetLock());
        pass_.Position = w.MachinePosition;
        pass_.Guiding = w.Guiding != 0;
        pass_.ActiveId = w.ActiveRunLineId;
        pass_.CrossTrack = w.CrossTrackError;
        pass_.WithLine = w.GetWithLineDirection();
        pass_.LineHeading = w.GetLineHeading();
        pass_.HeadingError = w.GetHeadingError();
    }
    const CRigParams* rig = context_.Rig();
    if (rig == nullptr) return false;
    const CLayoutParams& layout = rig->LayoutParams;
    pass_.FixedBoom = layout.FixedBoom;
    pass_.AntToBoom = layout.AntToBoom;
    // Picks the smaller signed offset and then takes its size, which is not the smaller size: 0.5
    // and -2.0 give 2.0.
    pass_.AxleOffset = std::fabs(layout.AntToDriveAxle < layout.AntToSteerAxle ? layout.AntToDriveAxle
                                                                                : layout.AntToSteerAxle);
    const CAutoSteerParams& steer = rig->AutoSteerParams;
    pass_.LookAhead.MinLookAhead = steer.MinLookAhead;
    pass_.LookAhead.MaxLookAhead = steer.MaxLookAhead;
    pass_.LookAhead.CloseBandProportion = steer.CloseBandProportion;
    pass_.LookAhead.CloseHeadingDegrees = steer.CloseHeadingDegrees;
    return true;
}

// ---- run-line mode ----------------------------------------------------------

void CGuidanceManager::GuideRunLines()
{
    // Order of a pass: choose the start line, lay the cross line, find a crossing by search or by
    // following, then set errors and points. n is the highest Id and count the number of records;
    // they differ when Ids have gaps, so neither can stand in for the other.
    auto& tree = context_.Job->RunLineRecords;
    int n = 0;
    int count = 0;
    {
        RecordLock g(tree.GetLock());
        count = tree.GetCount();
        // Capped before the cast, since a key above INT32_MAX would turn into a negative Id.
        if (const auto* last = tree.GetLast()) n = static_cast<int>(std::min<uint32_t>(last->key1, INT32_MAX));
    }
    // k keeps the line of the last pass for the fallback below, because a failed search resets
    // activeRunLine_ to -1. The upper bound is at least 1: std::clamp is undefined when its bounds
    // are reversed.
    const int k = std::clamp(activeRunLine_, 1, std::max(n, 1));
    activeRunLine_ = k;
    if (n < 1) {
        Stop();
        return;
    }

    const CMachinePosition& mp = pass_.Position;
    pass_.Reference = (pass_.FixedBoom && pass_.AntToBoom < 0.0) ? mp.BoomCentre : mp.Antenna;
    CPoint right = pass_.Reference;
    CPoint left = pass_.Reference;
    // Reaches a full implement width to each side: a half width of 12 m gives 24 m right and 24 m
    // left.
    right.MoveByHeading(mp.MachineHeading + 90.0, 2.0 * halfWidth_);
    left.MoveByHeading(mp.MachineHeading + 270.0, 2.0 * halfWidth_);
    pass_.Cross = CLine(right, left);

    CPoint x;
    double heading = kNoHeading;
    bool found;
    bool searched = false;
    {
        // The flag is copied and the lock released before the search, so a caller of
        // RequestNearestSearch never waits for a grid scan.
        std::lock_guard<std::mutex> g(searchLock_);
        searched = searchRequested_;
    }
    if (searched) {
        found = FindNearestRunLine(count, x, heading);
        std::lock_guard<std::mutex> g(searchLock_);
        searchRequested_ = false;
    } else {
        found = FollowActiveLine(n, count, x, heading);
    }

    std::optional<double> lineHeading;
    if (found) {
        SetCrossTrack(x, activeRunLine_);
        lineHeading = heading;
    } else {
        lineHeading = GuideAlongLine(k, n);
    }
    // Replaces the heading that SetCrossTrack stored with one turned to within 90 degrees of the
    // machine's. For a line of 180 and a machine at 10, the heading becomes 0.
    SetLineHeading(lineHeading ? AlignLineHeading(mp.MachineHeading, *lineHeading) : 0.0);

    if (found) UpdateLookAheadPoints(x);
    else Stop();  // the cross-track error stays as the fallback left it
}

// Tries the cheapest answer first: the last active line, then its neighbours in the chain, then
// the grid cells around the machine. On true, x, heading and activeRunLine_ describe the same
// line; on false activeRunLine_ is -1.
bool CGuidanceManager::FollowActiveLine(int n, int count, CPoint& x, double& heading)
{
    if (count <= kMinRunLinesToFollow) {
        activeRunLine_ = -1;
        return false;
    }
    // At 40 km/h the machine covers 2.2 m in 0.2 s, cut to 2, so the window is 25 / 2 = 12 and up
    // to 11 further lines are tried.
    const int window = FollowWindow(pass_.Position.GroundSpeed);
    const int a = std::clamp(activeRunLine_, 1, n);
    auto& tree = context_.Job->RunLineRecords;
    {
        // The Held calls take no lock of their own, so this one must span the whole walk,
        // including each use of node->data. It is released before the grid search.
        RecordLock g(tree.GetLock());
        auto* node = tree.FindNodeHeld(static_cast<uint32_t>(a), 0);
        if (node != nullptr && node->data != nullptr) {
            const CLine segment = SegmentOf(*node->data);
            if (node->data->StatusField == 0 && Meets(pass_.Cross, segment, pass_.Reference, x)) {
                activeRunLine_ = a;
                heading = segment.GetHeading();
                return true;
            }
            // Along the chain: upwards when driving with the line, downwards
            // against it, over the next window - 1 lines that exist.
            activeRunLine_ = -1;
            // WithLine is still the value of the previous pass here; SetCrossTrack renews it only
            // after a line has been found.
            for (int step = 1; step < window; ++step) {
                node = pass_.WithLine ? tree.GetNextHeld(node) : tree.GetPrevHeld(node);
                if (node == nullptr || node->data == nullptr) break;
                const CLine s = SegmentOf(*node->data);
                if (node->data->StatusField == 0 && Meets(pass_.Cross, s, pass_.Reference, x)) {
                    activeRunLine_ = static_cast<int>(node->key1);
                    heading = s.GetHeading();
                    return true;
                }
            }
        }
    }
    if (SearchNearbyCells(x, heading)) return true;
    activeRunLine_ = -1;
    return false;
}

// Looks through the 3 x 3 block of cells around the reference point. The answer is not the nearest
// line: within a cell the first match ends the walk, and a later cell whose first Id also meets
// the cross line replaces the earlier answer.
bool CGuidanceManager::SearchNearbyCells(CPoint& x, double& heading)
{
    const int cell = GetGridCellSize();
    int64_t cx = 0, cy = 0;
    // With cells of 50 m, an x of 1234 gives cell 24 and columns 23 to 25. A position whose cell
    // number cannot be held ends the search before anything is changed.
    if (!TryTruncate(pass_.Reference.x / cell, cx) || !TryTruncate(pass_.Reference.y / cell, cy)) return false;
    // Lines below 0 (a northern plane's northings just south of the equator)
    // are filed in cell 0, as GridCellOf files them.
    cx = std::max<int64_t>(cx, 0);
    cy = std::max<int64_t>(cy, 0);
    auto& grid = context_.Job->RunLineGrid;
    bool have = false;
    for (int64_t gx = cx - 1; gx <= cx + 1; ++gx) {
        for (int64_t gy = cy - 1; gy <= cy + 1; ++gy) {
            // Grid keys are uint32, so a cell outside that range is skipped rather than wrapped to
            // a far one.
            if (gx < 0 || gy < 0 || gx > UINT32_MAX || gy > UINT32_MAX) continue;
            CGridWalk<uint32_t> walk;
            uint32_t id = 0;
            bool more = grid.FindFirst(static_cast<uint32_t>(gx), static_cast<uint32_t>(gy), id, walk);
            // Once an answer exists, later cells have only their first Id looked at.
            const bool firstOnly = have;
            while (more) {
                SRunLine line;
                CPoint at;
                // GetRunLine fails for an Id that the grid still lists but the tree does not hold;
                // such an Id is passed over.
                if (GetRunLine(static_cast<int>(id), line) && line.Status == 0 &&
                    Meets(pass_.Cross, line.Segment, pass_.Reference, at)) {
                    activeRunLine_ = line.Id;
                    x = at;
                    heading = line.Segment.GetHeading();
                    have = true;
                    break;
                }
                if (firstOnly) break;
                more = grid.FindNext(id, walk);
            }
        }
    }
    return have;
}

// Answers a requested search: collects crossings in a wider block of cells and takes the one
// closest to the reference point. If none is found, the 3 x 3 search has a last try.
bool CGuidanceManager::FindNearestRunLine(int count, CPoint& x, double& heading)
{
    activeRunLine_ = -1;
    if (count <= kMinRunLinesToFollow) return false;
    // The constant is about 39.3 m, so a 24 m implement (1.25 x 24 = 30) uses 39.3 and a 36 m one
    // uses 45. r is half the diagonal of that square.
    const double size = std::max(kNearestSearchSize, 1.25 * 2.0 * halfWidth_);
    const double r = std::sqrt(2.0) * size / 2.0;
    int64_t span = 0;
    const int cell = GetGridCellSize();
    int64_t cx = 0, cy = 0;
    // For a 39.3 m square, 2r is about 55.5 m; cells of 10 m would give a span of 5. The limit of
    // 1000 bounds the nested loops, whose work grows with the square of span.
    if (!TryTruncate(2.0 * r / cell, span) || span > 1000 || !TryTruncate(pass_.Reference.x / cell, cx) ||
        !TryTruncate(pass_.Reference.y / cell, cy))
        return false;
    cx = std::max<int64_t>(cx, 0);  // cell 0 holds what lies below 0 (GridCellOf)
    cy = std::max<int64_t>(cy, 0);

    // Nearest crossing by millimetres; of two at the same distance the first stays.
    std::map<int64_t, int> candidates;
    auto& grid = context_.Job->RunLineGrid;
    // The range is half open: a span of 5 covers offsets -5 to 4, and a span of 0 covers no cell
    // at all, which leaves the work to SearchNearbyCells.
    for (int64_t j = -span; j < span; ++j) {
        for (int64_t i = -span; i < span; ++i) {
            const int64_t gx = cx + i, gy = cy + j;
            if (gx < 0 || gy < 0 || gx > UINT32_MAX || gy > UINT32_MAX) continue;
            CGridWalk<uint32_t> walk;
            uint32_t id = 0;
            for (bool more = grid.FindFirst(static_cast<uint32_t>(gx), static_cast<uint32_t>(gy), id, walk); more;
                 more = grid.FindNext(id, walk)) {
                SRunLine line;
                CPoint at;
                if (!GetRunLine(static_cast<int>(id), line) || line.Status != 0) continue;
                // Only a true crossing has a distance to rank. A line collinear with the cross
                // line can still be found by SearchNearbyCells, which uses Meets.
                if (pass_.Cross.Intersect(line.Segment, at) != kIntersectCrossing) continue;
                int64_t key = 0;
                // emplace leaves an existing key alone, so a line met again in another cell
                // changes nothing.
                if (MillimetreKey(pass_.Reference.DistanceTo(at), key)) candidates.emplace(key, line.Id);
            }
        }
    }
    if (!candidates.empty()) {
        SRunLine line;
        CPoint at;
        // The map holds only Ids, so the line is read and crossed again; it may have been removed
        // since it was collected.
        if (GetRunLine(candidates.begin()->second, line) &&
            pass_.Cross.Intersect(line.Segment, at) == kIntersectCrossing) {
            activeRunLine_ = line.Id;
            x = at;
            heading = line.Segment.GetHeading();
            return true;
        }
    }
    if (SearchNearbyCells(x, heading)) return true;
    activeRunLine_ = -1;
    return false;
}

// Fallback when no line meets the cross line: measures the antenna against line k, lengthened,
// over a cross line of two implement widths per side. It works with the GPS heading and the
// antenna, not the machine heading and pass_.Reference. Returns the heading of the lengthened
// line, or nothing.
std::optional<double> CGuidanceManager::GuideAlongLine(int k, int n)
{
    // Also zeroes the error, so that no distance from an earlier pass is left standing.
    auto fail = [this]() -> std::optional<double> {
        SetGuiding(false);
        SetActiveId(-1);
        SetCrossTrackError(0.0);
        return std::nullopt;
    };
    if (k < 1 || k > n) return fail();
    activeRunLine_ = k;
    const CMachinePosition& mp = pass_.Position;
    const double gh = mp.GpsHeading;
    CPoint right = mp.Antenna;
    CPoint left = mp.Antenna;
    right.MoveByHeading(gh + 90.0, 4.0 * halfWidth_);
    left.MoveByHeading(gh + 270.0, 4.0 * halfWidth_);
    const CLine cross(right, left);

    SRunLine line;
    CPoint at;
    if (GetRunLine(k, line)) {
        CLine segment = line.Segment;
        // The ends move along the GPS heading and not along the segment's own, so the heading
        // returned below is that of the lengthened segment, which can differ from the stored
        // line's.
        segment.End.MoveByHeading(gh, kAlongLineExtension);
        segment.Start.MoveByHeading(gh + 180.0, kAlongLineExtension);
        if (Meets(cross, segment, mp.Antenna, at)) {
            const CLine offset(at, mp.Antenna);
            double e = offset.GetLength();
            // The length has no side. The sign comes from the side of the GPS heading on which the
            // antenna lies as seen from the crossing.
            if (SignedHeadingDifference(gh, offset.GetHeading()) < 0.0) e = -e;
            SetCrossTrackError(e);
            SetGuiding(true);
            SetActiveId(k);
            return segment.GetHeading();
        }
    }
    activeRunLine_ = -1;
    return fail();
}

// Fills a point and heading for each distance, in order of preference: a crossing of the circle of
// that radius with a run line, ahead of the machine; the midpoint of the nearest suitable line in
// a band beyond the distance; a point straight ahead. There is always a result.
void CGuidanceManager::PointsAlongRunLines(int startId, const double (&distance)[2], CPoint (&point)[2],
                                           double (&heading)[2])
{
    const CMachinePosition& mp = pass_.Position;
    const double mh = mp.MachineHeading;
    CPoint origin = mp.Antenna;
    // The circles are centred here, ahead of the antenna, while the band distances and the 30
    // degree test are taken from the antenna itself. Keep the two apart when changing either.
    origin.MoveByHeading(mh, pass_.AxleOffset);
    const bool up = pass_.WithLine;

    // One walk serves both distances: each takes the first line the walk
    // meets at its distance, as a walk of its own would.
    struct SLook {
        double Distance = 0.0;
        double Squared = 0.0;
        int64_t Low = 0, High = -1;      // usable candidate keys, millimetres
        double LowSquared = 0.0, HighSquared = -1.0;
        std::map<int64_t, int> Candidates;  // by millimetres from the antenna
        std::optional<CPoint> Result;
        double Heading = 0.0;
    } look[2];
    for (int i = 0; i < 2; ++i) {
        SLook& l = look[i];
        l.Distance = distance[i];
        l.Squared = distance[i] * distance[i];
        // The band runs from the distance to the distance plus one implement width: 7 m with a 24
        // m implement gives keys 7000 to 31000. High = -1 marks a band that cannot be used.
        if (!MillimetreKey(distance[i], l.Low) || !MillimetreKey(2.0 * halfWidth_ + distance[i], l.High)) l.High = -1;
        // Loose bounds in metres squared (a millimetre either way).
        const double lowMetres = std::max(0.0, l.Low / 1000.0 - 0.001);
        // Keys are truncated, so key 31000 stands for anything up to just under 31.001 m; hence
        // the + 1. The loose bounds only sort out early, and the key test in the walk decides.
        const double highMetres = (l.High + 1) / 1000.0 + 0.001;
        l.LowSquared = lowMetres * lowMetres;
        // No squared distance is as low as -1, so an unusable band takes no candidate without a
        // test of its own.
        l.HighSquared = l.High < 0 ? -1.0 : highMetres * highMetres;
    }

    auto& tree = context_.Job->RunLineRecords;
    {
        RecordLock g(tree.GetLock());
        const int count = tree.GetCount();
        // A start Id of -1 is looked up as 0, since the cast would make it a huge key. If no such
        // node exists, the walk begins at the end of the chain that suits its direction.
        auto* node = tree.FindNode(static_cast<uint32_t>(std::max(startId, 0)), 0);
        if (node == nullptr) node = up ? tree.GetFirst() : tree.GetLast();
        // Beyond both bands and both circles a line does nothing: the walk
        // passes it with these two tests (most of a long chain).
        double bandFar = -1.0, circleFar = 0.0;
        for (const SLook& l : look) {
            bandFar = std::max(bandFar, l.HighSquared);
            circleFar = std::max(circleFar, l.Squared);
        }
        // Every line once and the start line again, wrapping at the ends
        // (the lock is held: steps take none).
        auto step = [&] {
            node = up ? tree.GetNextHeld(node) : tree.GetPrevHeld(node);
            if (node == nullptr) node = up ? tree.GetFirst() : tree.GetLast();
        };
        // visited <= count allows count + 1 visits, which ends the wrapping walk even if the
        // circles are never met. It ends sooner once both distances have a crossing.
        for (int visited = 0; node != nullptr && visited <= count && !(look[0].Result && look[1].Result);
             ++visited) {
            const CRunLineData* r = node->data;
            if (r != nullptr && r->StatusField == 0) {
                const double x1 = r->LEasting, y1 = r->LNorthing, x2 = r->REasting, y2 = r->RNorthing;
                // Squared distances first: most lines lie outside the bands.
                const CPoint toMid((x1 + x2) * 0.5 - mp.Antenna.x, (y1 + y2) * 0.5 - mp.Antenna.y);
                const double d2 = toMid.Dot(toMid);
                // Gap from origin to the segment's bounding box along x, 0 when inside its range:
                // origin 10 and a box from 14 to 20 give max(0, 4, -10) = 4.
                const double gapX = std::max({0.0, std::min(x1, x2) - origin.x, origin.x - std::max(x1, x2)});
                const double gapY = std::max({0.0, std::min(y1, y2) - origin.y, origin.y - std::max(y1, y2)});
                const double gap2 = gapX * gapX + gapY * gapY;
                if (d2 > bandFar && gap2 > circleFar) {
                    step();
                    continue;
                }
                const CLine segment(x1, y1, x2, y2);
                CPoint mid;
                segment.GetMidPoint(mid);
                std::optional<bool> withinAngle;
                for (SLook& l : look) {
                    if (l.Result) continue;
                    int64_t key = 0;
                    if (d2 >= l.LowSquared && d2 <= l.HighSquared && MillimetreKey(std::sqrt(d2), key) &&
                        key >= l.Low && key <= l.High) {
                        // The angle does not depend on the distance, so it is worked out at most
                        // once per segment and only when a band needs it.
                        if (!withinAngle) {
                            const double s = SignedHeadingDifference(mp.Antenna.GetHeadingTo(mid), mh);
                            withinAngle = s >= -30.0 && s <= 30.0;
                        }
                        if (*withinAngle) l.Candidates.emplace(key, static_cast<int>(node->key1));
                    }
                    // A segment whose box stays farther than the radius cannot meet the circle.
                    if (gap2 > l.Squared) continue;
                    int n = 0;
                    CPoint points[2];
                    IntersectLineWithCircle(segment, CCircle(l.Distance, origin), n, points);
                    // A circle can cross a segment twice, ahead and behind; the first point that
                    // lies ahead of the antenna is taken.
                    if (n >= 1 && IsAhead(points[0])) l.Result = points[0];
                    else if (n == 2 && IsAhead(points[1])) l.Result = points[1];
                    if (l.Result) l.Heading = AlignLineHeading(mp.GpsHeading, segment.GetHeading());
                }
            }
            step();
        }
    }
    for (int i = 0; i < 2; ++i) {
        SLook& l = look[i];
        // The map is ordered by distance, so the first line that can still be read is the nearest.
        // The tree lock was released after the walk, so a candidate may be gone by now.
        for (auto it = l.Candidates.begin(); !l.Result && it != l.Candidates.end(); ++it) {
            SRunLine line;
            if (!GetRunLine(it->second, line)) continue;
            CPoint mid;
            line.Segment.GetMidPoint(mid);
            l.Result = mid;
            l.Heading = AlignLineHeading(mp.GpsHeading, line.Segment.GetHeading());
        }
        // Neither a crossing nor a candidate: the point lies on the machine's own heading, which
        // also makes the dereference below valid.
        if (!l.Result) {
            CPoint ahead = origin;
            ahead.MoveByHeading(mh, l.Distance);
            l.Result = ahead;
            l.Heading = NormalizeHeading(mh);
        }
        point[i] = *l.Result;
        heading[i] = l.Heading;
    }
}

// ---- parallel mode ----------------------------------------------------------

void CGuidanceManager::GuideParallelLines()
{
    // x stays at its default when no line is found. That does no harm, because
    // UpdateLookAheadPoints ignores it once guiding is off.
    CPoint x;
    const int k = FindParallelLine(x);
    if (k == -1) {
        SetGuiding(false);
        SetActiveId(-1);
        SetCrossTrackError(0.0);
        SetLineHeading(0.0);
        SetHeadingError(0.0);
    } else {
        SetCrossTrack(x, k);
    }
    UpdateLookAheadPoints(x);
}

// Returns the number of the line nearest the antenna and sets x to the foot on it, or returns -1.
// The number is calculated from the frame of the set, not searched for, and the record is then
// looked up.
int CGuidanceManager::FindParallelLine(CPoint& x)
{
    // A rig changed since the set was made: the set is made again first.
    if (parallelLines_ != nullptr && !parallelLines_->FollowRigSpacing()) return -1;
    // Lines are counted with the spacing and side the set was made with,
    // whatever the rig says by now.
    CPRunLineManager::SSetFrame set;
    if (!CPRunLineManager::ReadSetFrame(*context_.Job, set)) return -1;
    if (parallelLines_ == nullptr) {
        // Nothing remakes the set here: one made for another rig guides not at all.
        double spacing = 0.0;
        uint8_t direction = 0;
        CPRunLineManager::RigSpacing(context_.Rig(), spacing, direction);
        if (!set.IsMadeWith(spacing, direction)) return -1;
    }
    const CPoint& antenna = pass_.Position.Antenna;
    const int k = set.NumberAt(antenna);
    // NumberAt can give a number for which no line exists. Those below 1 are refused here, before
    // the cast to unsigned, and the others by the failed lookup.
    if (k < 1) return -1;
    CLine line;
    {
        auto& tree = context_.Job->ParRunLineRecords;
        RecordLock g(tree.GetLock());
        const CParRunLineData* r = tree.Find(static_cast<uint32_t>(k), 0);
        if (r == nullptr) return -1;
        line = SegmentOf(*r);
    }
    const double h = line.GetHeading();
    CPoint left = antenna;
    CPoint right = antenna;
    // The search line is square to the guidance line and reaches 100 m to each side of the
    // antenna, so the crossing is the perpendicular foot and its distance is the true offset.
    left.MoveByHeading(h + 270.0, 100.0);
    right.MoveByHeading(h + 90.0, 100.0);
    // A line that misses the search line gives no crossing to measure from:
    // not guiding, rather than an error of 0 at the antenna.
    if (line.Intersect(CLine(left, right), x) != kIntersectCrossing) return -1;
    return k;
}

// Needs pass_.LineHeading and pass_.CrossTrack of this pass, so SetCrossTrack has to run first.
// The point lies on the line, measured from the crossing x moved forward by the axle offset.
CPoint CGuidanceManager::PointAlongParallelLine(double distance, const CPoint& x)
{
    CPoint start = x;
    start.MoveByHeading(pass_.LineHeading, pass_.AxleOffset);
    const double off = std::fabs(pass_.CrossTrack);
    // Far from the line the point moves further ahead, for a flatter approach: distance 10 and
    // error 8 give 10 + 8 - 5 = 13. At an error of exactly half the distance nothing is added, so
    // there is no jump.
    if (off > distance / 2.0) distance = distance + off - distance / 2.0;
    context_.Work->SetGuidanceHeading(pass_.LineHeading);
    start.MoveByHeading(pass_.LineHeading, distance);
    return start;
}

// ---- both modes -------------------------------------------------------------

void CGuidanceManager::SetCrossTrack(const CPoint& x, int number)
{
    // Derives the side and size of the error, the driving direction, the heading error and the
    // line heading from crossing x on line `number`. If the line can no longer be read it returns
    // before writing, and the earlier values stand.
    const CMachinePosition& mp = pass_.Position;
    // Must be the point the crossing was searched from, or the offset would not be square to the
    // machine or line.
    const CPoint& reference = pass_.Parallel ? mp.Antenna : pass_.Reference;
    const CLine offset(x, reference);
    const bool negative = SignedHeadingDifference(mp.MachineHeading, offset.GetHeading()) < 0.0;

    CLine line;
    if (pass_.Parallel) {
        auto& tree = context_.Job->ParRunLineRecords;
        RecordLock g(tree.GetLock());
        const CParRunLineData* r = tree.Find(static_cast<uint32_t>(number), 0);
        if (r == nullptr) return;
        line = SegmentOf(*r);
    } else {
        SRunLine run;
        if (!GetRunLine(number, run)) return;
        line = run.Segment;
    }
    double h = line.GetHeading();
    // Exactly square to the line still counts as driving with it.
    const bool with = HeadingDifference(mp.MachineHeading, h) <= 90.0;
    // Against the line its heading is turned round, so the heading error is measured from the
    // driving direction: a machine at 185 on a line of 0 is 5 degrees off, not 175.
    if (!with) h += 180.0;
    SetWithLine(with);
    SetHeadingError(SignedHeadingDifference(mp.MachineHeading, h));
    SetLineHeading(h);
    SetGuiding(true);
    SetActiveId(number);
    const double e = offset.GetLength();
    SetCrossTrackError(negative ? -e : e);
}

// Works from pass_ as the setters left it. At 18 km/h (5 m/s) with times of 2 and 4 s, the
// guidance distance runs from 12 m on the line to 22 m away from it, and the steering distance is
// 22 m.
void CGuidanceManager::UpdateLookAheadPoints(const CPoint& x)
{
    const double speed = pass_.Position.GroundSpeed;
    const double g = GuidanceLookAheadDistance(speed, pass_.CrossTrack, pass_.HeadingError, pass_.LookAhead);
    const double t = SteeringLookAheadDistance(speed, pass_.LookAhead.MaxLookAhead);
    CWorkCollection& w = *context_.Work;
    if (pass_.Guiding) {
        // The steering point last: the guidance heading is the one found there.
        if (pass_.Parallel) {
            w.SetGuidancePoint(PointAlongParallelLine(g, x));
            w.SetSteeringPoint(PointAlongParallelLine(t, x));
        } else {
            CPoint points[2];
            double headings[2];
            // One call serves both distances, so the chain is walked and locked once. Index 0 is
            // the guidance point and index 1 the steering point.
            PointsAlongRunLines(pass_.ActiveId, {g, t}, points, headings);
            w.SetGuidancePoint(points[0]);
            w.SetGuidanceHeading(headings[0]);
            w.SetSteeringPoint(points[1]);
            w.SetGuidanceHeading(headings[1]);
        }
    } else {
        w.SetSteeringPoint(CPoint());
        w.SetGuidancePoint(CPoint());
        w.SetGuidanceHeading(0.0);
    }
}

// Leaves the cross-track error, heading error and with-line flag as they are; a caller that wants
// them cleared must do so itself.
void CGuidanceManager::Stop()
{
    activeRunLine_ = -1;
    SetGuiding(false);
    SetActiveId(-1);
    SetLineHeading(0.0);
    context_.Work->SetSteeringPoint(CPoint());
    context_.Work->SetGuidancePoint(CPoint());
    context_.Work->SetGuidanceHeading(0.0);
}

// Copies the record out under the lock, so the caller can use it after the lock is gone. The check
// on id comes before the cast, where -1 would become 4294967295. On false, out is unchanged.
bool CGuidanceManager::GetRunLine(int id, SRunLine& out) const
{
    if (id < 1) return false;
    auto& tree = context_.Job->RunLineRecords;
    RecordLock g(tree.GetLock());
    const CRunLineData* r = tree.Find(static_cast<uint32_t>(id), 0);
    if (r == nullptr) return false;
    out.Id = id;
    out.Segment = SegmentOf(*r);
    out.Status = r->StatusField;
    return true;
}

// True when the segment touches the cross line; x is written only then. For collinear lines x is
// the foot of `reference`, as there is no single crossing.
bool CGuidanceManager::Meets(const CLine& cross, const CLine& segment, const CPoint& reference, CPoint& x)
{
    // A segment of no length lies "on one straight line" with every other
    // one: it would meet every cross line, wherever it is.
    if (!(segment.GetLength() > 0.0) || !(cross.GetLength() > 0.0)) return false;
    CPoint at;
    switch (cross.Intersect(segment, at)) {
    case kIntersectCrossing:
        x = at;
        return true;
    case kIntersectCollinear: {
        // On one straight line: they meet only where they overlap.
        const CPoint d = cross.End - cross.Start;
        const double len2 = d.Dot(d);
        // Positions along the cross line, 0 at its start and 1 at its end; len2 is above 0 thanks
        // to the length check. On a 48 m cross line a segment from 60 to 72 m gives 1.25 and 1.5,
        // so they do not overlap.
        const double t0 = (segment.Start - cross.Start).Dot(d) / len2;
        const double t1 = (segment.End - cross.Start).Dot(d) / len2;
        if (std::max(t0, t1) < 0.0 || std::min(t0, t1) > 1.0) return false;
        x = FootOnLine(reference, segment.Start, segment.End);
        return true;
    }
    default:
        return false;
    }
}

// Ahead is judged by the GPS heading, the direction of travel, and not by the machine heading.
bool CGuidanceManager::IsAhead(const CPoint& p) const
{
    return IsAheadOf(pass_.Position.Antenna, pass_.Position.GpsHeading, p);
}

// Like the setters below, writes the pass copy and the shared value together. Writing only one
// would let the rest of the pass disagree with what others read.
void CGuidanceManager::SetGuiding(bool v)
{
    pass_.Guiding = v;
    context_.Work->SetGuiding(v);
}

void CGuidanceManager::SetActiveId(int v)
{
    pass_.ActiveId = v;
    context_.Work->SetActiveRunLineId(v);
}

void CGuidanceManager::SetCrossTrackError(double v)
{
    pass_.CrossTrack = v;
    context_.Work->SetCrossTrackError(v);
}

// BeginPass reads this back, so it also decides which way FollowActiveLine walks the chain in the
// next pass.
void CGuidanceManager::SetWithLine(bool v)
{
    pass_.WithLine = v;
    context_.Work->SetWithLineDirection(v);
}

void CGuidanceManager::SetLineHeading(double v)
{
    pass_.LineHeading = v;
    context_.Work->SetLineHeading(v);
}

// Feeds the guidance look-ahead distance of the same pass, so it has to be set before
// UpdateLookAheadPoints.
void CGuidanceManager::SetHeadingError(double v)
{
    pass_.HeadingError = v;
    context_.Work->SetHeadingError(v);
}
