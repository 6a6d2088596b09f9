// The map layers other than coverage: run lines, parallel run lines,
// boundaries, obstacles, test lines, marked points and the rate map.
#include "GUI_2/Drawing/UI_MapLayers.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Geometry/GridMap.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/UpdateManager.h"
#include "GUI_2/MappingTransformationEngine.h"
#include "GUI_2/Platform/Canvas.h"
#include "GUI_2/Platform/Screen.h"

namespace {

// Above this view width the run-line layer goes through the whole collection instead of the grid
// cells.
constexpr double kLayerCellWalkMaxWidth = 800.0;
constexpr double kClipMinLength = 2.0;  // pixels: shorter halves are dropped

// Both run-line layers draw a line with either flag set only when showAll_ is on.
bool IsLayerCoveredOrGap(const CLine& line) { return line.Flag1 != 0 || line.Flag2 != 0; }

const CColorDefines* SchemeOf(const TMapSources& s) { return s.Colours ? s.Colours() : nullptr; }

}  // namespace

// ---- Run lines ---------------------------------------------------------------

CUI_RunLines::CUI_RunLines(TColor colour, CMappingTransformationEngine* transform, TMapSources sources)
    : CUI_ItemsBase(colour, transform, std::move(sources))
{
}

// Chooses between two walks: the whole collection when the view is wide or the job is small,
// otherwise the grid cells around the view's anchor. A line number found in several cells is drawn
// once for each, which repaints the same pixels.
void CUI_RunLines::DrawLayer(TCanvas& c)
try {
    const CColorDefines* scheme = SchemeOf(sources_);
    if (!scheme) return;
    CWorkCollection& w = Work();
    // The collection has no lock of its own: each step takes the work
    // state's, and no grid lock is held meanwhile.
    const auto locked = [&w](auto f) {
        // The result is returned by value and lines are copied into the caller's variable, so
        // nothing points into the collection once the lock is released.
        std::lock_guard<std::recursive_mutex> g(w.GetLock());
        return f(w.RunLines);
    };
    const TWorkFlags flags = ReadFlags();
    // In parallel mode CUI_PRunLines draws instead, so the two layers never both show lines for
    // the same flags.
    if (flags.ParallelMode || locked([](CLineCollection& l) { return l.GetCount(); }) == 0) return;
    int column = 0, row = 0;
    const int r = VisibleCellRange(flags, &column, &row);
    const int width = c.Pen.Width;
    const TColor colour = scheme->RunlineColor;
    c.Pen.Color = colour;
    c.Pen.Width = 1;
    // Runs after the lock is released, on the copied line, so canvas work does not hold up other
    // users of the work state.
    const auto visit = [&](const CLine& line) {
        if (!IsLayerCoveredOrGap(line) || showAll_) DrawRunLine(c, colour, line);
    };
    CLine line;
    if (transform_->GetViewWidth() > kLayerCellWalkMaxWidth || r == -1) {
        int32_t number = 0;
        // The line number is the cursor. It carries the walk from one step to the next although
        // the lock is given up in between.
        for (bool more = locked([&](CLineCollection& l) { return l.GetFirst(number, line); }); more;
             more = locked([&](CLineCollection& l) { return l.GetNext(number, line); }))
            visit(line);
    } else {
        CAVLGridMap<uint32_t>& cells = w.RunLineGrid;
        // Column and radius can each be as large as 2000000000, so their sum needs 64 bits.
        // Cutting the range to the grid's own cells bounds the loops, and a view wholly beside the
        // grid leaves x0 > x1 or y0 > y1 and draws nothing.
        const int64_t x0 = std::max<int64_t>(int64_t{column} - r, cells.GetMinXCell());
        const int64_t x1 = std::min<int64_t>(int64_t{column} + r, cells.GetMaxXCell());
        const int64_t y0 = std::max<int64_t>(int64_t{row} - r, cells.GetMinYCell());
        const int64_t y1 = std::min<int64_t>(int64_t{row} + r, cells.GetMaxYCell());
        CGridWalk<uint32_t> walk;
        std::vector<uint32_t> ids;
        for (int64_t x = x0; x <= x1; ++x)
            for (int64_t y = y0; y <= y1; ++y) {
                // The cell's numbers are gathered first, so its walk is finished before the
                // work-state lock is taken for the lines.
                ids.clear();
                uint32_t id = 0;
                for (bool more = cells.FindFirst(static_cast<uint32_t>(x), static_cast<uint32_t>(y), id, walk); more;
                     more = cells.FindNext(id, walk))
                    ids.push_back(id);
                for (uint32_t number : ids)
                    if (locked([&](CLineCollection& l) { return l.Get(static_cast<int32_t>(number), line); })) visit(line);
            }
    }
    c.Pen.Color = 0;
    c.Pen.Width = width;
} catch (...) {
    AV_REPORT_EXCEPTION();
}

void CUI_RunLines::DrawRunLine(TCanvas& c, TColor colour, const CLine& line) const
{
    c.Pen.Color = colour;
    c.Pen.Width = 1;
    DrawFieldSegment(c, line.Start, line.End);
}

// ---- Parallel run lines ------------------------------------------------------

CUI_PRunLines::CUI_PRunLines(TColor colour, CMappingTransformationEngine* transform, TMapSources sources)
    : CUI_ItemsBase(colour, transform, std::move(sources))
{
}

// Sets the clipping rectangle in pixels, with y growing downwards, so top is the smaller value.
// OutCode and ClipToView depend on it, and DrawLayer therefore sets it before its first clip.
void CUI_PRunLines::SetScreenRect(double left, double right, double top, double bottom)
{
    left_ = left;
    right_ = right;
    top_ = top;
    bottom_ = bottom;
}

// One bit for each edge the point lies beyond; 0 means inside, and a point exactly on an edge
// counts as inside. In a rectangle from 0 to 100 both ways, (120, 130) gives 8 + 2 = 10.
int CUI_PRunLines::OutCode(double x, double y) const
{
    int code = 0;
    if (y > bottom_) code |= 8;
    if (y < top_) code |= 4;
    if (x > right_) code |= 2;
    if (x < left_) code |= 1;
    return code;
}

// Clips by repeated halving. Returns 0 when nothing visible is found, 1 when both ends are already
// inside, and 3 when the ends were replaced by those of the visible part. In a rectangle from 0 to
// 100 both ways, (-100, 50) to (100, 50) is split at (0, 50): the left half comes to nothing, the
// right half is inside, and the result is (0, 50) to (100, 50).
int CUI_PRunLines::ClipToView(double& x1, double& y1, double& x2, double& y2) const
{
    const int a = OutCode(x1, y1), b = OutCode(x2, y2);
    if (a == 0 && b == 0) return 1;
    // A shared bit means both ends lie beyond the same edge, so no point between them can be
    // visible. Without a shared bit the line may still miss the rectangle at a corner, which only
    // the halving finds out.
    if ((a & b) != 0) return 0;
    const double mx = x1 + (x2 - x1) / 2.0, my = y1 + (y2 - y1) / 2.0;
    // Each half is clipped on its own when it is longer than 2 pixels.
    const auto clipHalf = [this](double& ax, double& ay, double& bx, double& by) {
        // Also ends the recursion, since each level halves the length. The price is that a clipped
        // line may stop a few pixels short of the edge.
        if (std::hypot(bx - ax, by - ay) <= kClipMinLength) return 0;
        return ClipToView(ax, ay, bx, by);
    };
    // The halves are clipped in copies, because clipHalf writes through its references; the
    // caller's ends change only when something visible was found.
    double fx1 = x1, fy1 = y1, fx2 = mx, fy2 = my;
    double sx1 = mx, sy1 = my, sx2 = x2, sy2 = y2;
    const int first = clipHalf(fx1, fy1, fx2, fy2);
    const int second = clipHalf(sx1, sy1, sx2, sy2);
    const bool firstIn = first == 1 || first == 3, secondIn = second == 1 || second == 3;
    if (firstIn) {
        x1 = fx1;
        y1 = fy1;
        // A straight line meets a rectangle in a single piece, so with both halves visible the
        // result runs from the first one's start to the second one's end.
        if (secondIn) {
            x2 = sx2;
            y2 = sy2;
        } else {
            x2 = fx2;
            y2 = fy2;
        }
        return 3;
    }
    if (secondIn) {
        x1 = sx1;
        y1 = sy1;
        x2 = sx2;
        y2 = sy2;
        return 3;
    }
    return 0;
}

// Draws only in parallel mode. The tree's lock is held for the whole walk because the nodes hold
// pointers to the lines, not copies.
void CUI_PRunLines::DrawLayer(TCanvas& c)
try {
    const CColorDefines* scheme = SchemeOf(sources_);
    if (!scheme || !ReadFlags().ParallelMode) return;
    CAvlTree<CLine*>& tree = Work().ParallelRunLines;
    std::lock_guard<std::recursive_mutex> g(tree.GetLock());
    // Leaves before the pen is touched, so there is nothing to restore.
    if (tree.GetCount() == 0) return;
    const int width = c.Pen.Width;
    c.Pen.Width = 1;
    c.Pen.Color = scheme->RunlineColor;
    SetScreenRect(transform_->ScreenLeft, transform_->ScreenRight, transform_->ScreenTop, transform_->ScreenBottom);
    for (auto* n = tree.GetFirst(); n != nullptr; n = tree.GetNext(n)) {
        const CLine* line = n->data;
        if (!line || (IsLayerCoveredOrGap(*line) && !showAll_)) continue;
        double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
        // Pixels are kept as doubles up to the clipping, since a far end may lie outside int
        // range.
        transform_->WorldToPixel(line->Start.x, line->Start.y, &x1, &y1);
        transform_->WorldToPixel(line->End.x, line->End.y, &x2, &y2);
        // NaN compares false with every edge, so OutCode would take it for a point inside and the
        // cast to int below would be undefined.
        if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) continue;
        if (ClipToView(x1, y1, x2, y2) == 0) continue;
        // Clipped to the picture, so the ends are well within int range.
        c.MoveTo(static_cast<int>(std::trunc(x1)), static_cast<int>(std::trunc(y1)));
        c.LineTo(static_cast<int>(std::trunc(x2)), static_cast<int>(std::trunc(y2)));
    }
    c.Pen.Width = width;
    c.Pen.Color = 0;
} catch (...) {
    AV_REPORT_EXCEPTION();
}

// ---- Boundaries --------------------------------------------------------------

CUI_BoundaryLines::CUI_BoundaryLines(TColor colour, CMappingTransformationEngine* transform, TMapSources sources)
    : CUI_ItemsBase(colour, transform, std::move(sources))
{
}

void CUI_BoundaryLines::DrawLayer(TCanvas& c)
try {
    const CColorDefines* scheme = SchemeOf(sources_);
    if (!scheme) return;
    CWorkCollection& w = Work();
    // The whole drawing under the work-state lock: the update drain and the
    // boundary recorder add vertices meanwhile.
    std::lock_guard<std::recursive_mutex> g(w.GetLock());
    const bool recording = w.GetBoundaryRecording();
    const int32_t count = w.GetBoundaryCount();
    int32_t number = 0;
    w.ForEachBoundary([&](uint32_t, const CPolygon& polygon) {
        // Counted outside the inner try, so a boundary that fails still takes its place. While
        // recording with three boundaries, 1 and 2 are closed and 3 stays open.
        ++number;
        try {
            // The boundary being recorded is the last one: it stays open.
            DrawBoundary(c, scheme->BoundaryColor, polygon, !(recording && number == count));
        } catch (...) {
            // One boundary that cannot be drawn costs only that boundary.
        }
    });
} catch (...) {
    AV_REPORT_EXCEPTION();
}

void CUI_BoundaryLines::DrawBoundary(TCanvas& c, TColor colour, const CPolygon& polygon, bool close) const
{
    // A single vertex makes no line.
    if (polygon.GetCount() < 2) return;
    const int width = c.Pen.Width;
    c.Pen.Color = colour;
    c.Pen.Width = 2;
    DrawVertexPath(c, polygon, close);
    c.Pen.Width = width;
}

// ---- Obstacles -----------------------------------------------------------------

CUI_Obstacles::CUI_Obstacles(TColor colour, CMappingTransformationEngine* transform, TMapSources sources)
    : CUI_ItemsBase(colour, transform, std::move(sources))
{
}

void CUI_Obstacles::DrawLayer(TCanvas& c)
try {
    CWorkCollection& w = Work();
    // Each obstacle has its own catch, so one that fails does not stop the rest.
    w.ForEachObstaclePoint([&](uint32_t, const CPoint& p) {
        try {
            DrawPointObstacle(c, p);
        } catch (...) {
        }
    });
    // The obstacle outlines, open. The work state's third polygon tree holds
    // the field boundaries, which the boundary layer draws.
    w.ForEachObstaclePolygon([&](uint32_t, const CPolygon& polygon) {
        try {
            DrawOutline(c, polygon);
        } catch (...) {
        }
    });
} catch (...) {
    AV_REPORT_EXCEPTION();
}

void CUI_Obstacles::DrawPointObstacle(TCanvas& c, const CPoint& p) const
{
    // 10 pixels at a 100 m view, 1 pixel from 1000 m on.
    const double metres = transform_->GetViewWidthMetres();
    // At 250 m this gives 10 / 2.5 = 4 pixels. At 3000 m it gives 0.33, which truncates to 0 and
    // is raised to 1 below. A width of zero or less falls back to 10, which also avoids dividing
    // by zero.
    const double scaled = metres > 0.0 ? 10.0 / (0.01 * metres) : 10.0;
    // The limit is tested before the cast, so a tiny view width cannot overflow the int.
    int r = scaled < 10.0 ? static_cast<int>(std::trunc(scaled)) : 10;
    if (r <= 0) r = 1;
    int x = 0, y = 0;
    if (!ToPixel(p, x, y)) return;
    c.Pen.Width = 1;
    c.Pen.Color = colour_;
    c.Brush.Color = colour_;
    c.Brush.Style = bsSolid;
    c.Ellipse(x - r, y - r, x + r, y + r);
}

void CUI_Obstacles::DrawOutline(TCanvas& c, const CPolygon& polygon) const
{
    // Outlines need at least four vertices here, whereas DrawBoundary accepts two.
    if (polygon.GetCount() < 4) return;
    const int width = c.Pen.Width;
    c.Pen.Color = colour_;
    c.Pen.Width = 2;
    DrawVertexPath(c, polygon, false);
    c.Pen.Width = width;
}

// ---- Test lines --------------------------------------------------------------

CUI_TestLines::CUI_TestLines(TColor colour, CMappingTransformationEngine* transform, TMapSources sources)
    : CUI_ItemsBase(colour, transform, std::move(sources))
{
}

void CUI_TestLines::DrawLayer(TCanvas& c)
try {
    // The list is optional: a null pointer and an empty list both draw nothing and leave the pen
    // alone.
    if (!testLines_ || testLines_->empty()) return;
    c.Pen.Color = colour_;
    c.Pen.Width = 3;
    for (const auto& packet : *testLines_) {
        if (!packet) continue;
        // Each packet brings its own colour, which replaces the layer's colour set above.
        c.Pen.Color = packet->Colour;
        DrawFieldSegment(c, packet->Point1, packet->Point2);
    }
    c.Pen.Width = 1;
} catch (...) {
    AV_REPORT_EXCEPTION();
}

// ---- Marked points -----------------------------------------------------------

CUI_MarkedPoints::CUI_MarkedPoints(TColor colour, CMappingTransformationEngine* transform, TMapSources sources)
    : CUI_ItemsBase(colour, transform, std::move(sources))
{
}

void CUI_MarkedPoints::DrawLayer(TCanvas& c)
try {
    const CColorDefines* scheme = SchemeOf(sources_);
    if (!scheme) return;
    // Read before the tree's lock is taken, so the options are not fetched while it is held.
    const bool night = ReadOptions().Night;
    CAvlTree<CMarkedPoint*>& tree = Work().MarkedPoints;
    std::lock_guard<std::recursive_mutex> g(tree.GetLock());
    int number = 0;
    for (auto* n = tree.GetFirst(); n != nullptr; n = tree.GetNext(n)) {
        // Counts null entries and points that cannot be placed as well, so an untagged third point
        // stays "MP-3" however the view moves.
        ++number;
        const CMarkedPoint* p = n->data;
        if (!p) continue;
        int x = 0, y = 0;
        if (!ToPixel(*p, x, y)) continue;
        DrawMarker(c, *scheme, night, x, y, p->Tag.empty() ? "MP-" + std::to_string(number) : p->Tag);
    }
} catch (...) {
    AV_REPORT_EXCEPTION();
}

// Paints three nested rounded squares and, to their right, the label. On a screen 1080 high b is
// 10, so the marker is 20 pixels wide; k is 17, e is raised from 1 to 2 and u is 5. The insets are
// then 0, 2 and 5, with corner sizes 17, 15 and 12.
void CUI_MarkedPoints::DrawMarker(TCanvas& c, const CColorDefines& scheme, bool night, int px, int py,
                                  const std::string& label) const
{
    // Sized by the screen: 1 % of its height from the marker's centre.
    int screenH = ScreenSize().H;
    if (screenH <= 0) screenH = transform_->ScreenBottom - transform_->ScreenTop;
    const int b = static_cast<int>(screenH * 0.01);
    const int l = px - b, t = py - b, r = px + b, bottom = py + b;
    const int k = (bottom - t) * 85 / 100;
    const int e = std::max((bottom - t) * 5 / 100, 2);
    const int u = e * 5 / 2;
    const auto square = [&c](TColor colour, int inset, int l0, int t0, int r0, int b0, int corner) {
        c.Pen.Color = colour;
        c.Brush.Color = colour;
        c.RoundRect(l0 + inset, t0 + inset, r0 - inset, b0 - inset, corner, corner);
    };
    c.Pen.Width = 1;
    c.Brush.Style = bsSolid;
    // Largest first: each square covers the middle of the one before and leaves only a rim of it
    // showing.
    square(scheme.ControlTopColor, 0, l, t, r, bottom, k);
    square(scheme.ButtonMinorColor, e, l, t, r, bottom, k - e);
    square(scheme.RunlineColor, u, l, t, r, bottom, k - u);
    if (label.empty()) return;
    // A copy of the whole font, put back at the end, so the label's settings do not reach later
    // text on this canvas.
    const TFont font = c.Font;
    c.Brush.Style = bsClear;
    c.Font.Name = "Arial";
    // Six tenths of twice the marker's size: with b at 10 the height is -24. By the Windows
    // convention a negative height measures the characters without their internal leading.
    c.Font.Height = -((4 * b) * 60 / 100);
    c.Font.Style = fsBold;
    c.Font.Color = night ? clWhite : clBlack;
    // Starts one marker half-width clear of the marker and spans 2 * b above and below its centre;
    // vertical centring, which needs DT_SINGLELINE, therefore puts the text level with the marker.
    TRect box = Rect(px + 2 * b, py - 2 * b, px + 2 * b + 200, py + 2 * b);
    c.DrawText(label, box, DT_SINGLELINE | DT_VCENTER);
    // A clear brush left behind would stop the next picture's background fill.
    c.Brush.Style = bsSolid;
    c.Font = font;
}

// ---- Rate map ----------------------------------------------------------------

CUI_ApplicationMap::CUI_ApplicationMap(TColor colour, CMappingTransformationEngine* transform, TMapSources sources)
    : CUI_ItemsBase(colour, transform, std::move(sources))
{
}

void CUI_ApplicationMap::DrawLayer(TCanvas& c)
try {
    if (!ReadOptions().ShowMap) return;
    // The rate map has no lock of its own: copied under the work state's.
    std::vector<std::pair<CPolygon, TColor>> zones;
    {
        // Colours are looked up in the same locked pass as the polygons, so both come from the
        // same state of the map. The block ends the lock before any drawing starts.
        CWorkCollection& w = Work();
        std::lock_guard<std::recursive_mutex> g(w.GetLock());
        if (!w.RateMap.IsLoaded()) return;
        CRateMapWalk walk;
        CPolygon polygon;
        for (bool more = w.RateMap.GetFirstPolygon(1, polygon, walk); more; more = w.RateMap.GetNextPolygon(1, polygon, walk))
            zones.emplace_back(polygon, w.RateMap.GetColourForRate(1, polygon.Value));
    }
    for (const auto& [polygon, colour] : zones) {
        c.Pen.Color = colour;
        c.Pen.Width = 2;
        // The zone outlines are drawn as open paths, with no line added from the last vertex back
        // to the first.
        DrawVertexPath(c, polygon, false);
    }
    c.Pen.Width = 1;
} catch (...) {
    AV_REPORT_EXCEPTION();
}
