#include "API/Kernel/RunLineManager.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>

#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/GridMap.h"
#include "API/Geometry/LogHub.h"
#include "API/Geometry/MachinePosition.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/Circle.h"
#include "API/Kernel/CoverageBox.h"
#include "API/Kernel/UpdateManager.h"
#include "API/Platform/Numbers.h"

namespace {

constexpr int32_t kStatusLive = 0;
constexpr int32_t kStatusCovered = 1;
constexpr int32_t kStatusGap = 2;

// UTM coordinates are never -1: either one marks a point not yet known.
bool IsUnsetPoint(const CPoint& p) { return p.x == -1.0 || p.y == -1.0; }

CLine LineOf(const CRunLineData& r) { return CLine(r.LEasting, r.LNorthing, r.REasting, r.RNorthing); }

void SetLine(CRunLineData& r, const CLine& line) {
    r.LEasting = line.Start.x;
    r.LNorthing = line.Start.y;
    r.REasting = line.End.x;
    r.RNorthing = line.End.y;
}

// The segment lengthened by `before` metres at its start, then by `after`
// at its end, along its own heading.
CLine Lengthened(CLine line, double before, double after) {
    const double length = line.GetLength();
    line.ExtendTo(false, length + before);
    line.ExtendTo(true, length + before + after);
    return line;
}

// Probes and trail points kept, by speed (km/h).
size_t KeepLimit(double v) {
    if (v >= 20.0) return 75;
    if (v >= 10.0) return 100;
    if (v >= 5.0) return 125;
    return 225;
}

bool Crosses(const CLine& a, const CLine& b, CPoint& at) { return a.Intersect(b, at) == kIntersectCrossing; }

// Exactly the same ends (CPoint's == allows a tolerance).
bool SameLine(const CLine& a, const CLine& b) {
    return a.Start.x == b.Start.x && a.Start.y == b.Start.y && a.End.x == b.End.x && a.End.y == b.End.y;
}

double DistanceToSegment(const CPoint& p, const CLine& line) {
    const CPoint d = line.End - line.Start;
    const double length2 = d.Dot(d);
    const double t = length2 > 0.0 ? std::clamp((p - line.Start).Dot(d) / length2, 0.0, 1.0) : 0.0;
    return p.DistanceTo(line.Start + d * t);
}

// How far the path through the chord's ends and the `between` points
// surely bends away from the chord `line`: the least-squares parabola
// through them (along the chord, scaled to 0..1, against the offset across
// it) lies |c2| / 4 from its own chord at the middle; less `margin` standard errors of that, estimated from the
// scatter about the parabola. So fix noise neither makes a bend (few
// points on a short chord) nor hides one (many points); a shift or tilt of
// the chord (its noisy ends) is no bend. Needs four points or more spread
// along the chord; else 0.
double BendFromChord(const CLine& line, const std::vector<CPoint>& between, double margin) {
    const CPoint d = line.End - line.Start;
    const double length = std::sqrt(d.Dot(d));
    const size_t n = between.size() + 2;
    if (!(length > 0.0) || n < 4) return 0.0;
    const CPoint u = d * (1.0 / length);
    // Sums of t^k (k = 0..4), of t^k y (k = 0..2) and of y^2; the ends lie
    // at (0, 0) and (1, 0).
    double s[5] = {2.0, 1.0, 1.0, 1.0, 1.0}, r[3] = {}, yy = 0.0;
    for (const CPoint& q : between) {
        const CPoint v = q - line.Start;
        const double t = v.Dot(u) / length;
        const double y = u.x * v.y - u.y * v.x;
        yy += y * y;
        double tk = 1.0;
        for (int k = 0; k < 5; ++k) {
            s[k] += tk;
            if (k < 3) r[k] += tk * y;
            tk *= t;
        }
    }
    // Cramer's rule on the normal equations.
    auto det3 = [](double a, double b, double c, double e, double f, double g, double h, double i, double j) {
        return a * (f * j - g * i) - b * (e * j - g * h) + c * (e * i - f * h);
    };
    const double det = det3(s[0], s[1], s[2], s[1], s[2], s[3], s[2], s[3], s[4]);
    if (!(std::fabs(det) > 1e-12)) return 0.0;
    const double c0 = det3(r[0], s[1], s[2], r[1], s[2], s[3], r[2], s[3], s[4]) / det;
    const double c1 = det3(s[0], r[0], s[2], s[1], r[1], s[3], s[2], r[2], s[4]) / det;
    const double c2 = det3(s[0], s[1], r[0], s[1], s[2], r[1], s[2], s[3], r[2]) / det;
    const double residual = std::max(0.0, yy - c0 * r[0] - c1 * r[1] - c2 * r[2]);
    const double variance = residual / static_cast<double>(n - 3) * (s[0] * s[2] - s[1] * s[1]) / det;
    return std::fabs(c2) / 4.0 - margin * std::sqrt(std::max(0.0, variance)) / 4.0;
}

}  // namespace

CRunLineManager::CRunLineManager(const CKernelContext& context) : context_(context) {
    LoadSettings();
}

// ---- settings and lifecycle ------------------------------------------------------

void CRunLineManager::LoadSettings() {
    try {
        const CRigParams* rig = context_.Rig();
        if (rig == nullptr) return;
        implementWidth_ = rig->SectionParams.GetTotalWidth();
        overlap_ = rig->LayoutParams.Overlap;
        turnRadius_ = rig->LayoutParams.TurnRadius;
        spacing_ = implementWidth_ - overlap_;
        const uint8_t direction = rig->LayoutParams.Direction.load() != 0 ? 1 : 0;
        if (direction != direction_) {
            probes_.clear();
            newLinePending_ = true;
            lastPoint_ = CPoint();
        }
        direction_ = direction;
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

void CRunLineManager::Reset() {
    LoadSettings();
    probes_.clear();
    newLinePending_ = true;
    lastPoint_ = CPoint();
}

void CRunLineManager::StartNewLine() {
    lastPoint_ = CPoint();
    newLinePending_ = true;
}

// ---- the step per fix ----------------------------------------------------------

void CRunLineManager::ProcessFix() {
    try {
        LoadSettings();
        if (context_.Rig() == nullptr || context_.Work == nullptr || context_.Job == nullptr) return;
        if (context_.Work->FixHistory.GetCount() < 3) return;
        CPoint antenna;
        double speed = 0.0;
        {
            std::lock_guard<std::recursive_mutex> g(context_.Work->GetLock());
            antenna = context_.Work->MachinePosition.Antenna;
            speed = context_.Work->MachinePosition.GroundSpeed;
        }
        const size_t keep = KeepLimit(speed);
        trail_.push_back(antenna);
        DetectTurn();
        CPoint point;
        if (ProbeEdgePoint(point)) {
            AddEdgePoint(point);
            CompleteTurn();
        }
        // One of each per fix: the trees shrink gradually when the machine
        // speeds up.
        if (probes_.size() > keep) probes_.pop_front();
        // The trail keeps what the turn test reaches back to, however slowly
        // the machine goes (up to a cap).
        if ((trail_.size() > keep && trailSpare_) || trail_.size() > kMaxTrail) trail_.pop_front();
        MarkCoveredRunLines();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

bool CRunLineManager::ProbeEdgePoint(CPoint& point) {
    try {
        double heading = UNSET_HEADING;
        CPoint reference;
        bool parallel = false;
        {
            std::lock_guard<std::recursive_mutex> g(context_.Work->GetLock());
            const CMachinePosition& mp = context_.Work->MachinePosition;
            heading = mp.MachineHeading;
            reference = newLinePending_ ? mp.BoomCentre : mp.Antenna;
            parallel = context_.Work->ParallelMode != 0;
        }
        // No heading yet: no side to record on.
        if (heading == UNSET_HEADING || !std::isfinite(heading)) return false;
        const double side = heading + (direction_ == 0 ? 270.0 : 90.0);
        if (parallel) {
            gapNext_ = true;
            return false;
        }
        const CLine probe(reference, Moved(reference, side, spacing_ + kProbeExtra));
        bool clear = true;
        CPoint at;
        for (const CLine& stored : probes_) {
            const uint8_t code = probe.Intersect(stored, at);
            if (code == kIntersectCrossing || code == kIntersectCollinear) {
                clear = false;
                break;
            }
        }
        probes_.push_back(probe);
        if (!clear) return false;
        point = Moved(reference, side, spacing_);
        return true;
    } catch (...) {
        AV_REPORT_EXCEPTION();
        return false;
    }
}

void CRunLineManager::AddEdgePoint(const CPoint& p) {
    try {
        if (IsUnsetPoint(lastPoint_)) {
            lastPoint_ = p;
        } else if (newLinePending_) {
            AddRunLine(lastPoint_, p);
            lastPoint_ = p;
            newLinePending_ = false;
        } else {
            ExtendChain(p);
        }
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

void CRunLineManager::ExtendChain(const CPoint& p) {
    SRecordLine newest;
    const bool haveNewest = GetNewestRecord(newest);
    CPoint a = lastPoint_;
    if (haveNewest && !IsUnsetPoint(newest.Line.Start) && !IsUnsetPoint(newest.Line.End)) a = newest.Line.Start;
    const double d = a.DistanceTo(p);

    if (gapNext_) {
        AddRunLine(p, p);  // a zero-length gap line; the gap grows from here
        return;
    }
    if (d > kMaxSegment) {
        if (!haveNewest) {
            // The job's run lines went away under the chain (another job):
            // start again from here rather than never again.
            lastPoint_ = p;
            return;
        }
        CLine copy = newest.Line;
        // A zero-length (gap) line has no heading of its own.
        if (copy.GetLength() <= 0.0) copy.End = p;
        copy.ExtendTo(true, kMaxSegment);
        // Fixes far apart (a slow receiver) leave a curve between the
        // newest end and p: the line grows to full length only along the
        // path, else it ends where it is.
        if (DistanceToSegment(copy.End, CLine(newest.Line.End, p)) <= kMaxPointDeviation)
            MoveRunLineEnd(newest.Id, copy.End);
        StartLineAfter(p);
        return;
    }
    if (RunLineCount() < 2) {
        AddRunLine(a, p);
        return;
    }
    // Stretching the newest line to p would carry it off the path driven
    // (a curve): it keeps its end and the next line starts there.
    const CPoint end = newest.Line.End;
    if (newest.Id != pathPointsId_) pathPoints_.clear();
    pathPoints_.push_back(end);
    const CLine stretched(a, p);
    bool bends = false;
    if (pathPoints_.size() + 2 < kMinFitPoints) {
        // Too few points to tell a bend from fix noise: only a clear one.
        for (const CPoint& q : pathPoints_) bends = bends || DistanceToSegment(q, stretched) > kMaxPointDeviation;
    } else {
        bends = BendFromChord(stretched, pathPoints_, kBendMargin) > kMaxDeviation;
    }
    // A line shorter than kMinBendLength is too short for its bend to be
    // told from fix noise: it grows on (noise alone would leave short lines
    // whose headings swing).
    if (bends && newest.Line.GetLength() >= kMinBendLength) {
        StartLineAfter(p);
        return;
    }
    pathPointsId_ = newest.Id;
    MoveRunLineEnd(newest.Id, p);
}

void CRunLineManager::StartLineAfter(const CPoint& p) {
    // A corner waiting for the line past it closes while that line is still
    // the newest: once the next one exists it could only be left unrounded.
    CompleteTurn();
    SRecordLine newest;
    if (!GetNewestRecord(newest)) {
        lastPoint_ = p;
        return;
    }
    AddRunLine(newest.Line.End, p);
}

// ---- records -------------------------------------------------------------------

bool CRunLineManager::TakeGapCondition() {
    bool gap = gapNext_;
    gapNext_ = false;
    CWorkCollection& w = *context_.Work;
    {
        std::lock_guard<std::recursive_mutex> g(w.GetLock());
        if (w.ApplicationOn == 0) gap = true;
    }
    if (w.GetAutoSetupCentreActive() || w.GetAutoSetupValveActive() || w.GetAutoSteerDiagnosticsActive()) gap = true;
    return gap;
}

void CRunLineManager::AddRunLine(const CPoint& a, const CPoint& b) {
    // Work state first, tree second (lock order).
    const bool gap = TakeGapCondition();
    const uint32_t id = context_.Job->NextRunLineId();
    auto* record = new CRunLineData(id);
    record->JobId = 1;
    const CLine line(a, b);
    SetLine(*record, line);
    record->StatusField = gap ? kStatusGap : kStatusLive;
    const CRunLineData copy(*record);
    if (!context_.Job->RunLineRecords.TryInsert(id, 0, record)) {
        delete record;
        WriteToLogFile("Run line " + platform::FormatInt(id) + " not added: the Id is taken");
        return;
    }
    context_.SaveRecord(copy);
    IndexRunLine(id, line);
    lastPoint_ = b;
    pathPoints_.clear();
    PostLine(euo_INSERT, id, line, copy.StatusField);
}

void CRunLineManager::MoveRunLineEnd(uint32_t id, const CPoint& p) {
    const bool gap = TakeGapCondition();
    auto& tree = context_.Job->RunLineRecords;
    CRunLineData copy;
    CLine line;
    {
        std::lock_guard<std::recursive_mutex> g(tree.GetLock());
        CRunLineData* record = tree.Find(id, 0);
        if (record == nullptr) return;
        line = LineOf(*record);
        line.End = p;
        SetLine(*record, line);
        if (gap) record->StatusField = kStatusGap;
        copy = *record;
    }
    context_.UpdateRecord(copy);
    IndexRunLine(id, line);
    lastPoint_ = p;
    PostLine(euo_UPDATE, id, line, copy.StatusField);
}

void CRunLineManager::RewriteRunLine(uint32_t id, const CLine& line) {
    auto& tree = context_.Job->RunLineRecords;
    CRunLineData copy;
    {
        std::lock_guard<std::recursive_mutex> g(tree.GetLock());
        CRunLineData* record = tree.Find(id, 0);
        if (record == nullptr) return;
        record->JobId = 1;
        SetLine(*record, line);
        copy = *record;
    }
    pathPoints_.clear();
    context_.UpdateRecord(copy);
    IndexRunLine(id, line);
    PostLine(euo_UPDATE, id, line, copy.StatusField);
}

void CRunLineManager::IndexRunLine(uint32_t id, const CLine& line) {
    CPoint mid;
    line.GetMidPoint(mid);
    // A line that moves stays filed in its earlier cells too.
    context_.Job->RunLineGrid.Add(GridCellOf(mid.x), GridCellOf(mid.y), id);
}

void CRunLineManager::PostLine(uint8_t operation, uint32_t id, const CLine& line, int32_t status) {
    CUpdatePacket packet(static_cast<int32_t>(id), euc_RUN_LINE);
    packet.Operation = operation;
    packet.Point1 = line.Start;
    packet.Point2 = line.End;
    packet.Tag = 1;
    packet.SectionMask = 0;
    // The record's own status, so the map never shows a covered or gap line
    // as a live one.
    packet.Status = status & (kUpdateStatusCovered | kUpdateStatusGap);
    packet.Colour = kLineColour;
    context_.PostUpdate(packet);
}

bool CRunLineManager::GetRecord(uint32_t id, SRecordLine& out) const {
    auto& tree = context_.Job->RunLineRecords;
    std::lock_guard<std::recursive_mutex> g(tree.GetLock());
    const CRunLineData* r = tree.Find(id, 0);
    if (r == nullptr) return false;
    out.Id = id;
    out.Line = LineOf(*r);
    out.Status = r->StatusField;
    return true;
}

bool CRunLineManager::GetNewestRecord(SRecordLine& out) const {
    auto& tree = context_.Job->RunLineRecords;
    std::lock_guard<std::recursive_mutex> g(tree.GetLock());
    for (auto* n = tree.GetLast(); n != nullptr; n = tree.GetPrevHeld(n)) {
        if (n->data == nullptr) continue;
        out.Id = n->key1;
        out.Line = LineOf(*n->data);
        out.Status = n->data->StatusField;
        return true;
    }
    return false;
}

std::vector<uint32_t> CRunLineManager::RunLineIds() const {
    auto& tree = context_.Job->RunLineRecords;
    std::vector<uint32_t> ids;
    std::lock_guard<std::recursive_mutex> g(tree.GetLock());
    ids.reserve(static_cast<size_t>(tree.GetCount()));
    for (auto* n = tree.GetFirst(); n != nullptr; n = tree.GetNext(n))
        if (n->data != nullptr) ids.push_back(n->key1);
    return ids;
}

int32_t CRunLineManager::RunLineCount() const { return context_.Job->RunLineRecords.GetCount(); }

// ---- turns and corners -----------------------------------------------------------

double CRunLineManager::TurnSampleSpacing() const {
    double d = turnRadius_ / kTurnSampleRadii;
    if (!(d >= kMinTurnSampleSpacing)) d = kMinTurnSampleSpacing;  // NaN too
    // Fixes farther apart than that put a whole turn between two samples
    // (no two spans in a row would both turn): the samples spread out to
    // the newest fix step.
    const size_t n = trail_.size();
    if (n >= 2) d = std::max(d, trail_[n - 1].DistanceTo(trail_[n - 2]));
    return d;
}

bool CRunLineManager::SampleTrail(CPoint (&samples)[5], size_t& oldestUsed) const {
    // Path metres behind the newest point, in sample spacings, P0 to P4.
    static constexpr double kBehind[5] = {5.0, 3.0, 2.0, 1.0, 0.0};
    const double spacing = TurnSampleSpacing();
    const size_t count = trail_.size();
    if (count < 2) return false;
    samples[4] = trail_[count - 1];
    int k = 3;
    double walked = 0.0;
    for (size_t i = count - 1; i > 0 && k >= 0; --i) {
        const CPoint& near = trail_[i];
        const CPoint& far = trail_[i - 1];
        const double length = near.DistanceTo(far);
        // Every sample still wanted lies beyond `walked`, so length > 0 here.
        for (; k >= 0 && kBehind[k] * spacing <= walked + length; --k) {
            samples[k] = near + (far - near) * ((kBehind[k] * spacing - walked) / length);
            oldestUsed = i - 1;
        }
        walked += length;
    }
    return k < 0;
}

void CRunLineManager::DetectTurn() {
    try {
        trailSpare_ = false;
        CPoint samples[5];
        size_t oldestUsed = 0;
        if (!SampleTrail(samples, oldestUsed)) return;
        trailSpare_ = oldestUsed > 0;
        const double a1 = SignedHeadingDifference(samples[1].GetHeadingTo(samples[2]),
                                                  samples[2].GetHeadingTo(samples[3]));
        const double a2 = SignedHeadingDifference(samples[2].GetHeadingTo(samples[3]),
                                                  samples[3].GetHeadingTo(samples[4]));
        uint8_t kind = etk_NONE;
        if (a1 > kTurnAngle && a2 > kTurnAngle) kind = etk_RIGHT;
        else if (a1 < -kTurnAngle && a2 < -kTurnAngle) kind = etk_LEFT;
        // A turn lasts until the newest span has nearly straightened: near
        // the threshold it would otherwise end with its newest samples still
        // on the arc, and the line after the turn would point off the path.
        if (kind == etk_NONE && ((lastTurnKind_ == etk_RIGHT && a2 > kTurnEndAngle) ||
                                 (lastTurnKind_ == etk_LEFT && a2 < -kTurnEndAngle)))
            kind = lastTurnKind_;
        HandleTurnKind(kind, samples);
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

void CRunLineManager::HandleTurnKind(uint8_t kind, const CPoint (&samples)[5]) {
    const uint8_t previous = lastTurnKind_;
    lastTurnKind_ = kind;
    CWorkCollection& w = *context_.Work;
    switch (kind) {
    case etk_NONE:
        if (turnInProgress_) EndTurn(samples[3], samples[4]);
        w.SetTurnState(1);
        break;
    case etk_LEFT:
    case etk_RIGHT: {
        if (previous != kind && turnInProgress_) {
            EndTurn(samples[3], samples[4]);
            w.SetTurnState(1);
        }
        const uint8_t recordingSide = kind == etk_LEFT ? 0 : 1;
        if (direction_ == recordingSide && !turnInProgress_) {
            BeginTurn(kind, samples[0], samples[1]);
            w.SetTurnState(kind == etk_LEFT ? 0 : 2);
        }
        break;
    }
    default:
        break;
    }
}

void CRunLineManager::BeginTurn(uint8_t side, const CPoint& p0, const CPoint& p1) {
    lineBeforeTurn_ = Lengthened(CLine(p0, p1), 50.0, 50.0);
    turnLineBefore_ = lineBeforeTurn_;
    const double s = lineBeforeTurn_.GetHeading() + (side == etk_LEFT ? 270.0 : 90.0);
    const CLine probe(p1, Moved(p1, s, 200.0));

    // The recorded line beside the path before the turn, newest first.
    auto& tree = context_.Job->RunLineRecords;
    bool found = false;
    CPoint x, eStart, cEnd;
    {
        std::lock_guard<std::recursive_mutex> g(tree.GetLock());
        for (auto* n = tree.GetLast(); n != nullptr && !found; n = tree.GetPrevHeld(n)) {
            if (n->data == nullptr) continue;
            const CLine crossed = LineOf(*n->data);
            if (!Crosses(crossed, probe, x)) continue;
            found = true;
            cEnd = crossed.End;
            eStart = crossed.Start;
            double sum = crossed.GetLength();
            for (auto* o = tree.GetPrevHeld(n); o != nullptr && sum < 20.0; o = tree.GetPrevHeld(o)) {
                if (o->data == nullptr) continue;
                const CLine older = LineOf(*o->data);
                eStart = older.Start;
                sum += older.GetLength();
            }
        }
    }
    if (found) {
        const double r = eStart.GetHeadingTo(cEnd);
        const CPoint c = Moved(x, s, turnRadius_);
        turnLineBefore_ = CLine(Moved(c, r + 180.0, 100.0), Moved(c, r, 100.0));
    }
    {
        std::lock_guard<std::recursive_mutex> g(context_.Work->GetLock());
        context_.Work->TurnLineBefore = turnLineBefore_;
    }
    turnInProgress_ = true;
}

void CRunLineManager::EndTurn(const CPoint& p3, const CPoint& p4) {
    if (turnEndKnown_) return;
    lineAfterTurn_ = Lengthened(CLine(p3, p4), 100.0, 100.0);
    const double a = SignedHeadingDifference(lineBeforeTurn_.GetHeading(), lineAfterTurn_.GetHeading());
    const double q = lineAfterTurn_.GetHeading() + (a >= 0.0 ? 90.0 : 270.0);
    turnLineAfter_ = lineAfterTurn_;
    turnLineAfter_.Start.MoveByHeading(q, spacing_ + turnRadius_);
    turnLineAfter_.End.MoveByHeading(q, spacing_ + turnRadius_);
    {
        std::lock_guard<std::recursive_mutex> g(context_.Work->GetLock());
        context_.Work->TurnLineAfter = turnLineAfter_;
    }
    turnEndKnown_ = true;
}

void CRunLineManager::ClearTurn() {
    turnInProgress_ = false;
    turnEndKnown_ = false;
}

void CRunLineManager::CompleteTurn() {
    try {
        if (!turnInProgress_ || !turnEndKnown_) return;
        CPoint m;
        if (!Crosses(turnLineBefore_, turnLineAfter_, m)) {
            ClearTurn();
            return;
        }
        const double before = lineBeforeTurn_.GetHeading();
        const double after = lineAfterTurn_.GetHeading();
        const double a = SignedHeadingDifference(before, after);
        const double o = a >= 0.0 ? 270.0 : 90.0;
        turnProbeBefore_ = CLine(m, Moved(m, before + o, 2.0 * turnRadius_));
        turnProbeAfter_ = CLine(m, Moved(m, after + o, 2.0 * turnRadius_));
        {
            std::lock_guard<std::recursive_mutex> g(context_.Work->GetLock());
            context_.Work->TurnProbeBefore = turnProbeBefore_;
            context_.Work->TurnProbeAfter = turnProbeAfter_;
        }
        const int64_t l = FindCrossedRunLine(turnProbeAfter_, 2.0 * turnRadius_);
        if (l < 0) {
            // Not yet recorded past the corner: wait while the chain is near.
            SRecordLine newest;
            if (GetNewestRecord(newest) && newest.Line.End.DistanceTo(m) > 2.0 * turnRadius_) ClearTurn();
            return;
        }
        const int64_t f = FindCrossedRunLine(turnProbeBefore_, 6.0 * turnRadius_);
        if (f >= 0) RoundCorner(static_cast<uint32_t>(f), static_cast<uint32_t>(l), a);
        ClearTurn();
    } catch (...) {
        AV_REPORT_EXCEPTION();
        ClearTurn();
    }
}

int64_t CRunLineManager::FindCrossedRunLine(const CLine& probe, double limit) const {
    auto& tree = context_.Job->RunLineRecords;
    std::lock_guard<std::recursive_mutex> g(tree.GetLock());
    double sum = 0.0;
    CPoint at;
    for (auto* n = tree.GetLast(); n != nullptr; n = tree.GetPrevHeld(n)) {
        if (n->data == nullptr) continue;
        const CLine line = LineOf(*n->data);
        sum += line.GetLength();
        if (Crosses(line, probe, at)) return n->key1;
        if (sum >= limit) break;
    }
    return -1;
}

void CRunLineManager::RoundCorner(uint32_t f, uint32_t l, double a) {
    SRecordLine first, last;
    if (!GetRecord(f, first) || !GetRecord(l, last)) return;
    CPoint t1, t2;
    if (!Crosses(first.Line, turnProbeBefore_, t1)) return;
    // Both tangent points from the lines as recorded (F and L may be one
    // line, which the trim at T1 would cut short of T2).
    if (!Crosses(last.Line, turnProbeAfter_, t2)) return;

    const std::vector<uint32_t> ids = RunLineIds();
    if (ids.empty()) return;
    if (l != ids.back() || f > l) {
        // Rewriting every line after F would bend the lines recorded past
        // the corner round the circle.
        ++cornersLeftUnrounded_;
        WriteToLogFile("Run-line corner left unrounded: line " + platform::FormatInt(l) +
                       " past the turn is not the newest (" + platform::FormatInt(ids.back()) + ")");
        return;
    }

    double r = turnRadius_;
    const double span = t1.DistanceTo(t2);
    if (span > 2.0 * r - 1.0) r = span / 2.0 + 1.0;
    int count = 0;
    CPoint meet[2];
    if (!IntersectCircles(t1, r, t2, r, count, meet) || count < 1) return;
    const CPoint k = (a >= 0.0 && count == 2) ? meet[1] : meet[0];
    const double b0 = k.GetHeadingTo(t1);
    const double w = SignedHeadingDifference(b0, k.GetHeadingTo(t2));
    int m = 0;
    if (!CheckedTruncate(std::fabs(w * std::numbers::pi / 180.0 * r) * 0.5, m, "run-line corner steps")) return;
    // Lines between F and the newest, walked by the Ids in use.
    const auto after = std::upper_bound(ids.begin(), ids.end(), f);
    const int between = static_cast<int>(ids.end() - after);
    if (m < between) m = between;
    if (m == 0) return;  // an arc under 2 m on one line: the corner stays
    const double step = w / m;

    RewriteRunLine(f, CLine(first.Line.Start, t1));
    CPoint p = t1;
    double b = b0;
    int written = 0;
    for (auto it = after; it != ids.end(); ++it) {
        const CPoint q = Moved(k, b + step, r);
        RewriteRunLine(*it, CLine(p, q));
        p = q;
        b += step;
        ++written;
    }
    while (written < m) {
        const CPoint q = Moved(k, b + step, r);
        AddRunLine(p, q);
        p = q;
        b += step;
        ++written;
    }
    ++cornersRounded_;
}

// ---- covered lines ---------------------------------------------------------------

void CRunLineManager::MarkCoveredRunLines() {
    try {
        if (RunLineCount() < 2) return;
        const double cell = static_cast<double>(GetGridCellSize());
        const double square = std::max(3.0 * 5.0 * 20.0 * std::numbers::pi / 24.0, 1.25 * implementWidth_);
        int h = 0;
        if (!CheckedTruncate(std::sqrt(2.0 * (square / 2.0) * (square / 2.0)) / cell * 2.0, h, "run-line square"))
            return;
        CPoint left, right;
        {
            std::lock_guard<std::recursive_mutex> g(context_.Work->GetLock());
            left = context_.Work->MachinePosition.BoomLeft;
            right = context_.Work->MachinePosition.BoomRight;
        }
        const int64_t cx = GridCellOf((left.x + right.x) / 2.0);
        const int64_t cy = GridCellOf((left.y + right.y) / 2.0);

        // Each Id once per fix: a line that moved is filed in several cells.
        std::vector<uint32_t> ids;
        auto& grid = context_.Job->RunLineGrid;
        CGridWalk<uint32_t> walk;
        {
            // One lock for the square's cells (only the grid's: nothing
            // else is taken inside).
            std::lock_guard<std::recursive_mutex> g(grid.GetLock());
            for (int i = -h; i < h; ++i) {
                for (int j = -h; j < h; ++j) {
                    const int64_t x = cx + j, y = cy + i;
                    if (x < 0 || y < 0 || x > 0xfffffffe || y > 0xfffffffe) continue;
                    uint32_t id = 0;
                    for (bool more = grid.FindFirstHeld(static_cast<uint32_t>(x), static_cast<uint32_t>(y), id, walk);
                         more; more = grid.FindNext(id, walk))
                        ids.push_back(id);
                }
            }
        }
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        ForgetCountsUnder(NewCoverage());
        ++countStamp_;
        std::vector<std::pair<uint32_t, CLine>> fresh;
        std::vector<uint32_t> covered;
        {
            auto& tree = context_.Job->RunLineRecords;
            std::lock_guard<std::recursive_mutex> g(tree.GetLock());
            const CAvlNode<CRunLineData*>* node = nullptr;
            for (uint32_t id : ids) {
                // A chain's Ids follow each other: one step on from the last.
                const auto* next = tree.GetNextHeld(node);
                node = next != nullptr && next->key1 == id ? next : tree.FindNodeHeld(id, 0);
                const CRunLineData* r = node != nullptr ? node->data : nullptr;
                // Covered lines (bit 0) are never tested again, gap lines included.
                if (r == nullptr || (r->StatusField & kStatusCovered) != 0) continue;
                const CLine l = LineOf(*r);
                // A line counted open before, unchanged, with no coverage
                // added near it since, counts the same again.
                auto it = counted_.find(id);
                if (it != counted_.end() && SameLine(it->second.Line, l)) it->second.Stamp = countStamp_;
                else fresh.emplace_back(id, l);
            }
        }
        CountCoverage(fresh);
        for (const auto& entry : fresh)
            if (IsRunLineCovered(counted_[entry.first].Count)) covered.push_back(entry.first);
        for (uint32_t id : covered) {
            MarkRunLineCovered(id);
            counted_.erase(id);
        }
        // Only lines in the square stay counted: the memory follows the boom.
        std::erase_if(counted_, [this](const auto& entry) { return entry.second.Stamp != countStamp_; });
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

void CRunLineManager::CountCoverage(const std::vector<std::pair<uint32_t, CLine>>& all) {
    // A line no field holds (one joined across a jump) is left open and
    // uncounted: gathering and walking it would grow with its length.
    std::vector<std::pair<uint32_t, CLine>> lines;
    lines.reserve(all.size());
    for (const auto& entry : all) {
        if (entry.second.Start.DistanceTo(entry.second.End) <= kMaxCountedLineMetres) {
            lines.push_back(entry);
            continue;
        }
        SCoverageCount refused;
        refused.LineRefused = true;
        LogRefusedCount(entry.first, refused);
        counted_[entry.first] = SCountedLine{entry.second, refused, countStamp_};
    }
    if (lines.empty()) return;
    double minX = lines.front().second.Start.x, maxX = minX;
    double minY = lines.front().second.Start.y, maxY = minY;
    for (const auto& [id, l] : lines) {
        minX = std::min({minX, l.Start.x, l.End.x});
        maxX = std::max({maxX, l.Start.x, l.End.x});
        minY = std::min({minY, l.Start.y, l.End.y});
        maxY = std::max({maxY, l.Start.y, l.End.y});
    }
    // The coverage near all of them is gathered once; each line's count
    // paints only what it would have gathered itself, and lines that
    // would gather the same share one raster.
    const CCoverageStrips strips(context_.Job->CoverageGrid, *context_.Job,
                                 CCoverageStrips::RangeNear(minX, minY, maxX, maxY, implementWidth_));
    struct SGroup {
        CPoint Low, High;
        std::vector<size_t> Lines;
    };
    std::map<SGridRange, SGroup> groups;
    for (size_t k = 0; k < lines.size(); ++k) {
        const CLine& l = lines[k].second;
        const CPoint low(std::min(l.Start.x, l.End.x), std::min(l.Start.y, l.End.y));
        const CPoint high(std::max(l.Start.x, l.End.x), std::max(l.Start.y, l.End.y));
        const SGridRange range = CCoverageStrips::RangeNear(low.x, low.y, high.x, high.y, implementWidth_);
        auto [it, fresh] = groups.try_emplace(range, SGroup{low, high, {}});
        SGroup& g = it->second;
        if (!fresh) {
            g.Low = CPoint(std::min(g.Low.x, low.x), std::min(g.Low.y, low.y));
            g.High = CPoint(std::max(g.High.x, high.x), std::max(g.High.y, high.y));
        }
        g.Lines.push_back(k);
    }
    for (const auto& [range, g] : groups) {
        const int64_t cells = CBox::CellsFor(g.Low.x, g.Low.y, g.High.x, g.High.y, kCoverageCellsPerMetre);
        std::unique_ptr<CCoverageBox> box;
        if (cells >= 0 && cells <= kMaxRasterCells)
            box = std::make_unique<CCoverageBox>(g.Low, g.High, strips, range, *context_.Job);
        for (size_t k : g.Lines) {
            const auto& [id, line] = lines[k];
            SCoverageCount n;
            if (box) {
                int total = 0, covered = 0;
                box->CountLineCoverage(line, total, covered);
                n.Total = total;
                n.Covered = covered;
                n.StripsRefused = box->GetStripsRefused();
                n.NewestRefusedStrip = box->GetNewestRefusedStrip();
            } else {
                n = CountCoveredCells(line, context_.Job->CoverageGrid, *context_.Job, implementWidth_);
            }
            LogRefusedCount(id, n);
            counted_[id] = SCountedLine{line, n, countStamp_};
        }
    }
}

void CRunLineManager::LogRefusedCount(uint32_t id, const SCoverageCount& n) {
    // Each strip and line once: they are counted again at every fix near them.
    if (n.NewestRefusedStrip > refusedStripLogged_) {
        refusedStripLogged_ = n.NewestRefusedStrip;
        WriteToLogFile("Run lines: coverage strip " + platform::FormatInt(n.NewestRefusedStrip) +
                       " is too large for one step and is left out of the coverage count");
    }
    if (n.LineRefused && id > refusedLineLogged_) {
        refusedLineLogged_ = id;
        WriteToLogFile("Run lines: run line " + platform::FormatInt(id) +
                       " is too long to count its coverage and stays open");
    }
}

std::vector<CRunLineManager::SBox> CRunLineManager::NewCoverage() {
    std::vector<SBox> boxes;
    auto& tree = context_.Job->CoverageRecords;
    std::lock_guard<std::recursive_mutex> g(tree.GetLock());
    const int32_t count = tree.GetCount();
    const auto* last = tree.GetLast();
    const uint32_t newest = last != nullptr ? last->key1 : 0;
    int32_t added = 0;
    // Records are only ever added after the newest: each new one paints
    // the strip from the record before it, within their corners.
    for (const auto* n = last; n != nullptr && n->key1 > coverageSeenId_; n = tree.GetPrevHeld(n)) {
        ++added;
        const auto* before = tree.GetPrevHeld(n);
        if (n->data == nullptr || before == nullptr || before->data == nullptr || before->key1 + 1 != n->key1) continue;
        const CCoverageData& a = *before->data;
        const CCoverageData& b = *n->data;
        boxes.push_back(SBox{std::min({a.LEasting, a.REasting, b.LEasting, b.REasting}),
                             std::min({a.LNorthing, a.RNorthing, b.LNorthing, b.RNorthing}),
                             std::max({a.LEasting, a.REasting, b.LEasting, b.REasting}),
                             std::max({a.LNorthing, a.RNorthing, b.LNorthing, b.RNorthing})});
    }
    // Records gone, or added among older ones (another job, a load), or
    // another implement width or share needed: nothing counted before holds.
    const int needed = CoveredPercentNeeded();
    if (count != coverageSeenCount_ + added || implementWidth_ != countedWidth_ || needed != countedNeeded_) {
        counted_.clear();
        refusedStripLogged_ = refusedLineLogged_ = 0;
    }
    coverageSeenId_ = newest;
    coverageSeenCount_ = count;
    countedWidth_ = implementWidth_;
    countedNeeded_ = needed;
    return boxes;
}

void CRunLineManager::ForgetCountsUnder(const std::vector<SBox>& boxes) {
    if (boxes.empty()) return;
    // Two raster cells to spare: the fill rounds corners to cells.
    constexpr double kSpare = 2.0 / kCoverageCellsPerMetre;
    std::erase_if(counted_, [&boxes](const auto& entry) {
        const CLine& l = entry.second.Line;
        const double minX = std::min(l.Start.x, l.End.x) - kSpare, maxX = std::max(l.Start.x, l.End.x) + kSpare;
        const double minY = std::min(l.Start.y, l.End.y) - kSpare, maxY = std::max(l.Start.y, l.End.y) + kSpare;
        for (const SBox& b : boxes)
            if (!(b.MaxX < minX || b.MinX > maxX || b.MaxY < minY || b.MinY > maxY)) return true;
        return false;
    });
}

int CRunLineManager::CoveredPercentNeeded() const {
    if (const CRigParams* rig = context_.Rig(); rig != nullptr) {
        if (rig->LayoutParams.FixedBoom && rig->LayoutParams.AntToBoom < 0.0) return 99;
    }
    return 90;
}

bool CRunLineManager::IsRunLineCovered(const SCoverageCount& n) const {
    const int64_t percent = n.Total < 1 ? 0 : n.Covered * 100 / n.Total;
    return percent > CoveredPercentNeeded();
}

void CRunLineManager::MarkRunLineCovered(uint32_t id) {
    auto& tree = context_.Job->RunLineRecords;
    CRunLineData copy;
    {
        std::lock_guard<std::recursive_mutex> g(tree.GetLock());
        CRunLineData* record = tree.Find(id, 0);
        if (record == nullptr) return;
        record->StatusField |= kStatusCovered;
        copy = *record;
    }
    context_.UpdateRecord(copy);
    PostLine(euo_UPDATE, id, LineOf(copy), copy.StatusField);
}
