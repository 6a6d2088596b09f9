/*
 * Draws the guidance picture while the work state is guiding: the road, its centre line, the
 * machine and the path it is about to take. DrawOn copies the changing state once, brings the
 * implement width and the anchor up to date, then draws either the one active parallel line or a
 * walk along the run lines, with the machine last so that it lies over the road. Members carry
 * data between the steps: previousCrossbar_ joins each road strip to the one before, and
 * centreLinePoints_ gathers projected points until the centre line is drawn.
 */
#include "GUI_2/Drawing/UI_Guidance.h"

#include <cmath>
#include <mutex>
#include <numbers>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/MappingTransformationEngine3D.h"
#include "GUI_2/PixelRange.h"
#include "GUI_2/Platform/Canvas.h"
#include "GUI_2/Vector3D.h"

namespace {

constexpr double kBackWalkMetres = 50.0;     // the road starts this far behind the active line
constexpr double kForwardWalkMetres = 500.0; // and covers at most this much
constexpr double kKmhToMs = 0.2777777777777778;
constexpr double kPathStepSeconds = 4.0;     // three steps: twelve seconds
constexpr double kPathTurnFactor = 500.0;    // degrees of heading per unit of curvature and step
constexpr double kHeadingPointerMetres = 5.0;
constexpr TColor kVehicleFill = 0x00FFFF;    // yellow
constexpr TColor kVehicleOutline = 0x000000;

bool IsCoveredOrGap(const CLine& line) { return line.Flag1 != 0 || line.Flag2 != 0; }

bool IsUnset(const CLine& line) { return line.Start.IsUnset() && line.End.IsUnset(); }

// A projected pixel value (already within +-2^30) as a canvas coordinate.
int ToCanvas(double v) { return static_cast<int>(std::trunc(v)); }

}  // namespace

// The callbacks look up the rig and the colours at each call, so a change of rig shows at the next
// drawing. They keep the config pointer, which must outlive the returned sources unless it is
// null.
TGuidanceSources GuidanceSourcesOf(CWorkCollection* work, CConfigParams* config)
{
    TGuidanceSources s;
    s.Work = work;
    s.Rig = [config]() -> const CRigParams* { return config ? config->CurrentRig.Get() : nullptr; };
    s.Colours = [config]() -> const CColorDefines* { return config ? config->ColorScheme : nullptr; };
    return s;
}

CUI_Guidance::CUI_Guidance(TColor /*colour*/, CMappingTransformationEngine3D* transform, TGuidanceSources sources)
    : transform_(transform), sources_(std::move(sources))
{
    // Four times -1 stands for "no crossbar yet"; DrawStrip tests for it and then begins a strip
    // at the line's own start.
    previousCrossbar_ = CLine(-1.0, -1.0, -1.0, -1.0);
    if (const CRigParams* rig = sources_.Rig ? sources_.Rig() : nullptr) UpdateImplementWidth(*rig);
}

CUI_Guidance::~CUI_Guidance() = default;

void CUI_Guidance::Draw(TBitmap* bitmap)
{
    if (bitmap) DrawOn(bitmap->Canvas());
}

CUI_Guidance::TState CUI_Guidance::ReadState() const
{
    // One copy under the work-state lock: the kernel thread writes these
    // while the screen draws, and a point half old and half new would put
    // the road around a position the machine never had.
    TState s;
    // Work must not be null here; DrawOn tests it before the call.
    CWorkCollection& w = *sources_.Work;
    std::lock_guard<std::recursive_mutex> g(w.GetLock());
    s.Guiding = w.Guiding != 0;
    s.ParallelMode = w.ParallelMode != 0;
    s.ActiveId = w.ActiveRunLineId;
    s.WithLineDirection = w.GetWithLineDirection();
    s.GuidancePoint = w.GetGuidancePoint();
    s.Position = w.GetMachinePosition();
    return s;
}

void CUI_Guidance::DrawOn(TCanvas& c)
{
    if (!transform_ || !sources_.Work || !sources_.Rig || !sources_.Colours) return;
    const TState s = ReadState();
    if (!s.Guiding) return;
    const CRigParams* rig = sources_.Rig();
    const CColorDefines* scheme = sources_.Colours();
    if (!rig || !scheme) return;
    const TColours colours{scheme->GuideVRoadColor, scheme->GuideCenterLineColor};
    const double antToDriveAxle = rig->LayoutParams.AntToDriveAxle;

    // The order matters: the anchor is computed from the implement width, and the projections of
    // the drawing that follows depend on the anchor.
    UpdateImplementWidth(*rig);
    UpdateAnchor(s);
    if (s.ParallelMode) {
        DrawParallelView(c, s, colours, antToDriveAxle);
    } else {
        // Forgets the crossbar of the last drawing, otherwise the first strip would stretch from
        // where that walk ended.
        previousCrossbar_ = CLine(-1.0, -1.0, -1.0, -1.0);
        DrawRunLineView(c, s, colours, antToDriveAxle);
    }
    centreLinePoints_.clear();
}

void CUI_Guidance::UpdateImplementWidth(const CRigParams& rig) { implementWidth_ = rig.SectionParams.GetTotalWidth(); }

void CUI_Guidance::UpdateAnchor(const TState& s)
{
    const int64_t h = transform_->ScreenBottom;
    if (h <= 0) return;  // a hidden picture: keep the anchor
    // A quarter of the implement width behind the antenna, the same point at which DrawVehicle
    // measures its pixel width.
    const CPoint a = Moved(s.Position.Antenna, s.Position.GpsHeading - 180.0, implementWidth_ / 4.0);
    const int64_t w = transform_->GetImplementPixelWidth(a.x, a.y);
    // The anchor is 5 % of the picture height plus a quarter of the implement's pixel width, which
    // is the length DrawVehicle gives its triangle. With a height of 400 and a width of 80 pixels
    // that is (20 + 20) / 400 = 0.1.
    transform_->AnchorY = (0.05 * static_cast<double>(h) + static_cast<double>(w / 4)) / static_cast<double>(h);
}

// Start lies to the right of the heading, since minus 270 degrees equals plus 90, and End to the
// left, each half the implement width away: 6 m for a 12 m implement. The corner order of the road
// quads relies on this.
CLine CUI_Guidance::Crossbar(const CPoint& at, double headingDeg) const
{
    return CLine(Moved(at, headingDeg - 270.0, implementWidth_ / 2.0), Moved(at, headingDeg - 90.0, implementWidth_ / 2.0));
}

void CUI_Guidance::DrawRunLineView(TCanvas& c, const TState& s, const TColours& colours, double antToDriveAxle)
{
    DrawWalk(c, s, colours, antToDriveAxle, s.WithLineDirection);
}

// Walks the run lines in the direction of travel: ascending numbers when alongLine is true,
// descending otherwise. It first steps back from the active line, then draws forward until the
// length or the lines run out. Fewer than two run lines draw nothing, not even the machine.
void CUI_Guidance::DrawWalk(TCanvas& c, const TState& s, const TColours& colours, double antToDriveAxle,
                            bool alongLine)
{
    CWorkCollection& w = *sources_.Work;
    // The run-line collection has no lock of its own: each step takes the
    // work-state lock.
    const auto locked = [&w](auto f) {
        // The lock is released after each step, so the collection may change in between. Results
        // are therefore copied out, and no pointer into the collection is kept.
        std::lock_guard<std::recursive_mutex> g(w.GetLock());
        return f(w.RunLines);
    };
    const int savedWidth = c.Pen.Width;
    if (locked([](CLineCollection& l) { return l.GetCount(); }) >= 2) {
        // Start up to 50 m of lines behind the active line.
        int32_t number = 0;
        CLine line;
        if (s.ActiveId >= 0) {
            number = s.ActiveId;
            double back = 0.0;
            // With lines of 20 m the sum goes 20, 40, 60, so the walk starts three lines back. It
            // also ends where no further line exists.
            while (back < kBackWalkMetres &&
                   locked([&](CLineCollection& l) { return alongLine ? l.GetPrevious(number, line) : l.GetNext(number, line); }))
                back += line.GetLength();
        } else {
            // Without an active line the walk starts at the end of the collection it will move
            // away from.
            number = alongLine ? 0 : locked([](CLineCollection& l) { return l.GetCount(); }) - 1;
        }
        double sum = 0.0;
        // Reads the starting line afresh, because the steps above may not have filled it.
        bool have = locked([&](CLineCollection& l) { return l.Get(number, line); });
        while (have) {
            DrawStrip(c, line, colours);
            CollectCentreLine(line, sum);
            // Tested after drawing, so the line that reaches 500 m is still drawn: lines of 20 m
            // end after the 25th. The metres behind the active line count too.
            if (sum >= kForwardWalkMetres) break;
            have = locked([&](CLineCollection& l) { return alongLine ? l.GetNext(number, line) : l.GetPrevious(number, line); });
        }
        // Drawn after all strips, because a later strip could otherwise cover the centre line of
        // an earlier one.
        DrawCentreLines(c, colours);
        DrawMachine(c, s, colours, antToDriveAxle);
    }
    c.Pen.Width = savedWidth;
}

// Projects the four edges one by one and chains their ends into a polygon. An edge that
// ProjectLine rejects adds nothing, so the result may have fewer corners, or more where an edge
// was shortened. False means that no edge was left.
bool CUI_Guidance::CollectQuad(const CPoint (&q)[4], bool keepClosingPoint, std::vector<CVector3D>& out) const
{
    out.clear();
    for (int i = 0; i < 4; ++i) {
        const CPoint& from = q[i];
        const CPoint& to = q[(i + 1) % 4];
        CVector3D a(from.x, from.y, 0.0), b(to.x, to.y, 0.0);
        if (!transform_->ProjectLine(&a, &b, false)) continue;
        // Neighbouring edges share a corner, which is added once when both project it alike. A
        // whole quad thus yields five points, the last equal to the first, and four once the
        // closing point is dropped.
        if (out.empty() || a != out.back()) out.push_back(a);
        out.push_back(b);
    }
    if (out.empty()) return false;
    if (!keepClosingPoint && out.size() > 1 && out.front() == out.back()) out.pop_back();
    return true;
}

void CUI_Guidance::FillPolygon(TCanvas& c, const std::vector<CVector3D>& points, TColor colour)
{
    std::vector<TPoint> poly;
    poly.reserve(points.size());
    for (const CVector3D& p : points) poly.push_back({ToCanvas(p.x), ToCanvas(p.y)});
    const TColor pen = c.Pen.Color, brush = c.Brush.Color;
    // The pen takes the fill colour as well, so no outline in another colour shows between
    // neighbouring strips.
    c.Pen.Color = colour;
    c.Brush.Color = colour;
    c.Polygon(poly);
    c.Pen.Color = pen;
    c.Brush.Color = brush;
}

void CUI_Guidance::DrawStrip(TCanvas& c, const CLine& line, const TColours& colours)
{
    if (IsCoveredOrGap(line)) {
        // Breaks the chain, so the next open line starts at its own crossbar instead of bridging
        // this one with road.
        previousCrossbar_ = CLine(-1.0, -1.0, -1.0, -1.0);
        return;
    }
    const double heading = line.GetHeading();
    if (IsUnset(previousCrossbar_)) previousCrossbar_ = Crossbar(line.Start, heading);
    const CLine e = Crossbar(line.End, heading);
    // The corners go round the strip: right and left of the old crossbar, then left and right of
    // the new one.
    CPoint q[4] = {previousCrossbar_.Start, previousCrossbar_.End, e.End, e.Start};
    CPoint crossing;
    // On a sharp bend the two crossbars cross, and this corner order would give a polygon that
    // cuts itself. Swapping the first and last corner makes the crossbars its diagonals, so the
    // outline runs around them.
    if (e.Intersect(previousCrossbar_, crossing) == kIntersectCrossing) std::swap(q[0], q[3]);
    std::vector<CVector3D> points;
    if (CollectQuad(q, false, points)) FillPolygon(c, points, colours.Road);
    // The next strip begins on this crossbar, which keeps the road closed on bends where the
    // heading changes.
    previousCrossbar_ = e;
}

void CUI_Guidance::CollectCentreLine(const CLine& line, double& sum)
{
    // Added before the line can be skipped, so covered lines and gaps count towards the length of
    // the walk.
    sum += line.GetLength();
    if (IsCoveredOrGap(line)) return;
    CVector3D a(line.Start.x, line.Start.y, 0.0), b(line.End.x, line.End.y, 0.0);
    if (!transform_->ProjectLine(&a, &b, true)) return;
    // DrawCentreLines joins the points in the order they were added, so lines must be collected in
    // walking order.
    centreLinePoints_.emplace_back(a.x, a.y);
    centreLinePoints_.emplace_back(b.x, b.y);
}

void CUI_Guidance::DrawCentreLines(TCanvas& c, const TColours& colours)
{
    if (centreLinePoints_.size() >= 2) {
        const TPen pen = c.Pen;
        const TColor brush = c.Brush.Color;
        c.Pen.Width = 1;
        c.Pen.Style = psDashDotDot;
        c.Pen.Color = colours.CentreLine;
        c.Brush.Color = colours.Road;
        for (size_t i = 1; i < centreLinePoints_.size(); ++i) {
            c.MoveTo(ToCanvas(centreLinePoints_[i - 1].x), ToCanvas(centreLinePoints_[i - 1].y));
            c.LineTo(ToCanvas(centreLinePoints_[i].x), ToCanvas(centreLinePoints_[i].y));
        }
        c.Pen = pen;
        c.Brush.Color = brush;
    }
    centreLinePoints_.clear();
}

void CUI_Guidance::DrawParallelView(TCanvas& c, const TState& s, const TColours& colours, double antToDriveAxle)
{
    CWorkCollection& w = *sources_.Work;
    CLine line;
    {
        // Lock order: the work-state lock, then the tree's own.
        std::lock_guard<std::recursive_mutex> g(w.GetLock());
        std::lock_guard<std::recursive_mutex> t(w.ParallelRunLines.GetLock());
        // The test for -1 must come before the cast below, which would turn it into the key
        // 4294967295.
        if (w.ParallelRunLines.GetCount() < 2 || s.ActiveId == -1) return;
        const CLine* found = w.ParallelRunLines.Find(static_cast<uint32_t>(s.ActiveId), 0);
        if (!found) return;
        // Copied so that projection and drawing can run after both locks are released, when the
        // found pointer may no longer be valid.
        line = *found;
    }
    const double heading = line.GetHeading();
    const CLine start = Crossbar(line.Start, heading);
    const CLine end = Crossbar(line.End, heading);
    // Both crossbars have the same heading and so cannot cross; the corner swap of DrawStrip is
    // not needed here.
    const CPoint q[4] = {start.Start, start.End, end.End, end.Start};
    std::vector<CVector3D> points;
    if (CollectQuad(q, true, points)) FillPolygon(c, points, colours.Road);

    CVector3D a(line.Start.x, line.Start.y, 0.0), b(line.End.x, line.End.y, 0.0);
    if (transform_->ProjectLine(&a, &b, false)) {
        const TPenStyle style = c.Pen.Style;
        const TColor pen = c.Pen.Color, brush = c.Brush.Color;
        c.Pen.Width = 1;
        c.Pen.Style = psDash;
        c.Pen.Color = colours.CentreLine;
        c.Brush.Color = colours.CentreLine;
        c.MoveTo(ToCanvas(a.x), ToCanvas(a.y));
        c.LineTo(ToCanvas(b.x), ToCanvas(b.y));
        c.Pen.Style = style;
        c.Pen.Color = pen;
        c.Brush.Color = brush;
    }
    DrawMachine(c, s, colours, antToDriveAxle);
}

void CUI_Guidance::DrawMachine(TCanvas& c, const TState& s, const TColours& colours, double antToDriveAxle)
{
    DrawVehicle(c, s);
    DrawHeadingPointer(c, s, colours);
    // Without a guidance point there is no target to compute a curvature from, so only the path is
    // left out.
    if (!s.GuidancePoint.IsUnset()) DrawPredictedPath(c, s, colours, antToDriveAxle);
}

// The triangle has its tip at the antenna and points up the picture whatever the heading. With the
// tip at (200, 300) and a width of 80 pixels, the base runs from (160, 320) to (240, 320), and a
// line from tip to base marks the middle.
void CUI_Guidance::DrawVehicle(TCanvas& c, const TState& s)
{
    const CPoint& ant = s.Position.Antenna;
    const CPoint a = Moved(ant, s.Position.GpsHeading - 180.0, implementWidth_ / 4.0);
    const int64_t w = transform_->GetImplementPixelWidth(a.x, a.y);
    int64_t px = 0, py = 0;
    if (!transform_->WorldToScreen(ant.x, ant.y, &px, &py)) return;
    const int x = ClampPixel(px), y = ClampPixel(py);
    const int halfW = ClampPixel(w / 2), quarterW = ClampPixel(w / 4);
    // Added in 64 bits and then clamped, so a large width cannot overflow an int.
    const int tail = ClampPixel(int64_t{y} + quarterW);

    const TPen pen = c.Pen;
    const TColor brush = c.Brush.Color;
    c.Pen.Width = 2;
    c.Pen.Color = kVehicleOutline;
    c.Brush.Color = kVehicleFill;
    c.Polygon({{x, y}, {ClampPixel(int64_t{x} - halfW), tail}, {ClampPixel(int64_t{x} + halfW), tail}});
    c.MoveTo(x, y);
    c.LineTo(x, tail);
    c.Pen.Width = pen.Width;
    c.Pen.Color = pen.Color;
    c.Brush.Color = brush;
}

void CUI_Guidance::DrawHeadingPointer(TCanvas& c, const TState& s, const TColours& colours)
{
    const CPoint& ant = s.Position.Antenna;
    const CPoint ahead = Moved(ant, s.Position.GpsHeading, kHeadingPointerMetres);
    double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
    transform_->WorldToPixel(ant.x, ant.y, &x1, &y1);
    transform_->WorldToPixel(ahead.x, ahead.y, &x2, &y2);
    // Converting a double outside the range of int is undefined in C++, so both ends are limited
    // before ToCanvas. A segment that cannot be limited is not drawn.
    if (!SaturateSegment(x1, y1, x2, y2)) return;
    const int width = c.Pen.Width;
    const TColor colour = c.Pen.Color;
    c.Pen.Color = colours.CentreLine;
    c.Pen.Width = 5;
    c.MoveTo(ToCanvas(x1), ToCanvas(y1));
    c.LineTo(ToCanvas(x2), ToCanvas(y2));
    c.Pen.Width = width;
    c.Pen.Color = colour;
}

// Steps three times from the antenna at the present speed, turning by the same angle before each
// step. At 9 km/h a step is 10 m, and a curvature of 0.01 turns 5 degrees, giving headings 5, 10
// and 15 degrees off the present one. At standstill all four points coincide and just the end dot
// remains.
void CUI_Guidance::DrawPredictedPath(TCanvas& c, const TState& s, const TColours& colours, double antToDriveAxle)
{
    const double k = GetPathCurvature(s, antToDriveAxle);
    const double d = s.Position.GroundSpeed * kKmhToMs * kPathStepSeconds;
    const CPoint p0 = s.Position.Antenna;
    const double h1 = s.Position.GpsHeading + kPathTurnFactor * k;
    const CPoint p1 = Moved(p0, h1, d);
    const double h2 = h1 + kPathTurnFactor * k;
    const CPoint p2 = Moved(p1, h2, d);
    const double h3 = h2 + kPathTurnFactor * k;
    const CPoint p3 = Moved(p2, h3, d);

    std::vector<TPoint> curve;
    for (const CPoint& p : {p0, p1, p2, p3}) {
        int64_t px = 0, py = 0;
        if (!transform_->WorldToScreen(p.x, p.y, &px, &py)) return;  // NaN: no path
        curve.push_back({ClampPixel(px), ClampPixel(py)});
    }
    const TPen pen = c.Pen;
    const TColor brush = c.Brush.Color;
    c.Pen.Color = colours.CentreLine;
    c.Pen.Width = 1;
    c.Pen.Style = psSolid;
    // The curve starts at the first point and ends at the fourth; the two between are control
    // points that bend it without lying on it in general.
    c.PolyBezier(curve);
    // The end dot: a zero-length line with a wide pen.
    c.Pen.Width = 5;
    c.MoveTo(curve[3].X, curve[3].Y);
    c.LineTo(curve[3].X, curve[3].Y);
    c.Pen = pen;
    c.Brush.Color = brush;
}

// The arc is measured from the drive axle, found behind the antenna along the machine heading, and
// not from the antenna where the drawn path begins.
double CUI_Guidance::GetPathCurvature(const TState& s, double antToDriveAxle) const
{
    const double heading = s.Position.MachineHeading;
    const CPoint driveAxle = Moved(s.Position.Antenna, heading + 180.0, antToDriveAxle);
    return ArcCurvature(driveAxle, s.GuidancePoint, heading);
}

// Curvature of the circle that leaves a along the heading and passes through b: twice the sideways
// offset over the squared distance, positive to the right. From (0, 0) with heading 0 to (2, 4) it
// is 4 / 20 = 0.2, a radius of 5.
double CUI_Guidance::ArcCurvature(const CPoint& a, const CPoint& b, double headingDeg)
{
    // This also catches a equal to b, where the division below would be 0 by 0.
    if (a.y == b.y) return 0.0;
    const double h = headingDeg * (std::numbers::pi / 180.0);
    const double dx = b.x - a.x, dy = b.y - a.y;
    // Turns the offset into the machine's own axes, with the heading counted clockwise from north
    // (y): at 90 degrees, forward is dx and sideways is -dy.
    const double lateral = dx * std::cos(h) - dy * std::sin(h);
    const double forward = dx * std::sin(h) + dy * std::cos(h);
    return 2.0 * lateral / (lateral * lateral + forward * forward);
}
