/*
 * Measures how much of a line lies on ground already covered, in two ways. The raster way collects
 * the strips filed near the line, paints their switched-on sections into a box of cells and walks
 * the line through that box, counting painted cells; a line whose box would be too large is cut
 * into pieces. The exact way clips the line against the triangles the raster would fill and merges
 * the resulting spans. Both share the collected strips, where a strip is the ground between two
 * coverage records with consecutive Ids, and both skip strips at or above a given Id.
 */
#include "API/Kernel/CoverageBox.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "API/JobPersist/JobCollection.h"

namespace {

// Cell numbers stay well inside int so that differences and the walk's
// error terms never overflow.
constexpr double kCellReach = 1073741824.0;  // 2^30

// Tests the same sum that CellOf truncates, so a value accepted here converts without overflow.
// NaN and infinities fail.
bool InReach(double v, double scale) {
    const double c = v * scale + 0.5;
    return std::isfinite(c) && c > -kCellReach && c < kCellReach;
}

int CellOf(double v, double scale) {
    if (!InReach(v, scale)) throw std::out_of_range("coverage raster: coordinate out of reach");
    return static_cast<int>(std::trunc(v * scale + 0.5));
}

SCellRect RectOf(double x1, double y1, double x2, double y2, double scale) {
    SCellRect r;
    r.MinColumn = CellOf(std::min(x1, x2), scale);
    r.MaxColumn = CellOf(std::max(x1, x2), scale);
    r.MinRow = CellOf(std::min(y1, y2), scale);
    r.MaxRow = CellOf(std::max(y1, y2), scale);
    return r;
}

// Both ends of a rectangle are included, hence the + 1: columns 3 to 5 are three cells. Widening
// before subtracting keeps the product of two large sides within 64 bits.
int64_t CellsOf(const SCellRect& r) {
    return (int64_t{r.MaxColumn} - r.MinColumn + 1) * (int64_t{r.MaxRow} - r.MinRow + 1);
}

}  // namespace

// ---- CStepper ---------------------------------------------------------------

CStepper::CStepper(int dx, int dy) {
    // The longer axis moves one cell per step and the other follows when the error term says so.
    // On a tie y leads.
    xMajor_ = std::abs(dy) < std::abs(dx);
    if (xMajor_) Init(dx, dy);
    else Init(dy, dx);
    Reset();
}

void CStepper::Init(int major, int minor) {
    // A magnitude of 0 gets step -1, which does no harm: a zero major yields just the start cell,
    // and with a zero minor the error stays negative, so the minor axis doesn't move.
    majorStep_ = major > 0 ? 1 : -1;
    minorStep_ = minor > 0 ? 1 : -1;
    majorMag_ = std::abs(major);
    minorMag_ = std::abs(minor);
    twoMinor_ = 2 * minorMag_;
    twoMajorMinusMinor_ = 2 * (majorMag_ - minorMag_);
}

void CStepper::Reset() {
    error_ = 2 * minorMag_ - majorMag_;
    counter_ = 0;
}

// For dx = 5, dy = 2 the error starts at -1 and runs 3, -3, 1, -5, -1, giving the cells (0,0),
// (1,0), (2,1), (3,1), (4,2), (5,2).
void CStepper::Advance(int& major, int& minor) {
    major += majorStep_;
    if (error_ < 0) {
        error_ += twoMinor_;
    } else {
        error_ -= twoMajorMinusMinor_;
        minor += minorStep_;
    }
}

// The first call leaves x and y as they are, so the start cell is visited too. A walk yields the
// major length plus one cells and ends on the far end; afterwards it returns false and leaves the
// position unchanged. The caller must hand back the same x and y each time, as the stepper keeps
// only the error and the count.
bool CStepper::Next(int& x, int& y) {
    if (counter_ > majorMag_) return false;
    if (counter_ > 0) {
        if (xMajor_) Advance(x, y);
        else Advance(y, x);
    }
    ++counter_;
    return true;
}

// ---- CBox -------------------------------------------------------------------

CBox::CBox(double x1, double y1, double x2, double y2, double scale) : scale_(static_cast<float>(scale)) {
    // Uses the stored float scale, not the argument, so that the box edges are rounded exactly as
    // ToCell later rounds the points looked up in it.
    Allocate(RectOf(x1, y1, x2, y2, scale_));
}

CBox::CBox(const SCellRect& cells, double scale) : scale_(static_cast<float>(scale)) {
    Allocate(cells);
}

void CBox::Allocate(const SCellRect& r) {
    // Both checks come before any member is set or memory taken, so an oversized rectangle fails
    // without a huge allocation.
    if (r.MaxColumn < r.MinColumn || r.MaxRow < r.MinRow) throw std::invalid_argument("coverage raster: empty box");
    const int64_t cells = CellsOf(r);
    if (cells > kMaxRasterCells) throw std::length_error("coverage raster: box too large");
    minColumn_ = r.MinColumn;
    maxColumn_ = r.MaxColumn;
    minRow_ = r.MinRow;
    maxRow_ = r.MaxRow;
    columns_ = maxColumn_ - minColumn_ + 1;
    rows_ = maxRow_ - minRow_ + 1;
    cells_.assign(static_cast<size_t>(cells), 0);
}

// Lets a caller learn the size of a box without building it: -1 stands for a coordinate that would
// make the constructor throw.
int64_t CBox::CellsFor(double x1, double y1, double x2, double y2, double scale) {
    // Goes through float as the constructor does, otherwise the count could differ from the box
    // really built.
    const double s = static_cast<float>(scale);
    if (!InReach(x1, s) || !InReach(x2, s) || !InReach(y1, s) || !InReach(y2, s)) return -1;
    return CellsOf(RectOf(x1, y1, x2, y2, s));
}

int CBox::ToCell(double coordinate) const {
    return CellOf(coordinate, static_cast<double>(scale_));
}

// Column and row count from the box's own corner, not from the field's origin. Outside the box
// reads as not set.
bool CBox::IsCellSet(int column, int row) const {
    if (column < 0 || column >= columns_ || row < 0 || row >= rows_) return false;
    return cells_[static_cast<size_t>(row) * columns_ + column] != 0;
}

int64_t CBox::CountSetCells() const {
    // Painting writes nothing but 1 into cells, so counting ones is enough.
    return std::count(cells_.begin(), cells_.end(), uint8_t{1});
}

// Takes cell numbers of the field and shifts them to the box. Steps outside the box count in
// neither total, which lets several boxes along one line each be given the whole walk and count
// just their own part.
void CBox::CountCellsAlong(int x1, int y1, int x2, int y2, int& total, int& set) const {
    total = 0;
    set = 0;
    int x = x1 - minColumn_, y = y1 - minRow_;
    CStepper walk(x2 - x1, y2 - y1);
    walk.Reset();
    while (walk.Next(x, y)) {
        if (x < 0 || x >= columns_ || y < 0 || y >= rows_) continue;
        ++total;
        if (cells_[static_cast<size_t>(y) * columns_ + x] != 0) ++set;
    }
}

void CBox::CountLineCells(double x1, double y1, double x2, double y2, int& total, int& set) const {
    CountCellsAlong(ToCell(x1), ToCell(y1), ToCell(x2), ToCell(y2), total, set);
}

// Clips to the box, so callers may pass spans that lie partly or wholly outside it.
void CBox::FillRow(int row, int from, int to) {
    if (row < 0 || row >= rows_) return;
    from = std::max(from, 0);
    to = std::min(to, columns_ - 1);
    if (from > to) return;
    std::memset(&cells_[static_cast<size_t>(row) * columns_ + from], 1, static_cast<size_t>(to - from + 1));
}

// Fills row by row: the long edge from the lowest to the highest corner gives one side of a row,
// the two short edges the other, and the edge cells themselves are painted. For (0,0), (4,0),
// (0,2) it paints columns 0-4, 0-3 and 0-1 of rows 0 to 2. False means refused for its size with
// nothing painted; a triangle outside the box returns true.
bool CBox::FillTriangleCells(int x1, int y1, int x2, int y2, int x3, int y3) {
    struct V {
        int x, y;
    };
    // The walk below steps through every row and column the triangle spans,
    // inside the box or not.
    const auto span = [](int p, int q, int r) { return int64_t{std::max({p, q, r})} - std::min({p, q, r}); };
    if (span(x1, x2, x3) > kMaxFillSpanCells || span(y1, y2, y3) > kMaxFillSpanCells) return false;
    V a{x1 - minColumn_, y1 - minRow_}, b{x2 - minColumn_, y2 - minRow_}, c{x3 - minColumn_, y3 - minRow_};

    // Skipped when every edge lies wholly beyond one side of the box (the
    // three edges then share that side: the triangle is outside).
    auto beyond = [&](const V& p, const V& q) {
        return (p.x < 0 && q.x < 0) || (p.x >= columns_ && q.x >= columns_) || (p.y < 0 && q.y < 0) ||
               (p.y >= rows_ && q.y >= rows_);
    };
    if (beyond(a, b) && beyond(b, c) && beyond(c, a)) return true;

    // After these three swaps the rows rise from low over mid to high, so each edge walk climbs
    // and a row, once left, is not entered again.
    if (b.y < a.y) std::swap(a, b);
    if (c.y < a.y) std::swap(a, c);
    if (c.y < b.y) std::swap(b, c);
    const V& low = a;
    const V& mid = b;
    const V& high = c;

    CStepper longEdge(high.x - low.x, high.y - low.y);
    longEdge.Reset();
    int lx = low.x, ly = low.y;
    bool longPending = longEdge.Next(lx, ly);

    int row = low.y, from = low.x, to = low.x;
    auto widen = [&](int x) {
        if (x < from) from = x;
        if (x > to) to = x;
    };
    // Takes in the long edge's cells on the current row before filling, and leaves that walk
    // waiting on its first cell of the next row.
    auto finishRow = [&] {
        while (longPending && ly == row) {
            widen(lx);
            longPending = longEdge.Next(lx, ly);
        }
        FillRow(row, from, to);
    };
    auto walkShortEdge = [&](const V& p, const V& q) {
        CStepper edge(q.x - p.x, q.y - p.y);
        edge.Reset();
        int x = p.x, y = p.y;
        while (edge.Next(x, y)) {
            if (y != row) {
                // Must run before row changes, since it fills the row still held there. A step
                // rises by at most one row, so no row is skipped.
                finishRow();
                row = y;
                from = to = x;
            } else {
                widen(x);
            }
        }
    };
    walkShortEdge(low, mid);
    walkShortEdge(mid, high);
    // The last row has no following row to trigger its fill.
    finishRow();
    return true;
}

bool CBox::FillTriangle(const CPoint& a, const CPoint& b, const CPoint& c) {
    return FillTriangleCells(ToCell(a.x), ToCell(a.y), ToCell(b.x), ToCell(b.y), ToCell(c.x), ToCell(c.y));
}

bool CBox::FillQuad(const CPoint& p1, const CPoint& p2, const CPoint& p3, const CPoint& p4) {
    // Both triangles are attempted before the results are combined, so a refusal of the first
    // doesn't keep the second from being painted. They share the diagonal p2-p3, with p1-p2 and
    // p3-p4 as opposite edges.
    const bool first = FillTriangle(p1, p2, p3);
    const bool second = FillTriangle(p3, p4, p2);
    return first && second;
}

// ---- CCoverageBox -----------------------------------------------------------

// ---- CCoverageStrips --------------------------------------------------------

namespace {

// The raster cells of the rectangle round a strip's four corners; false
// when a corner is out of reach (painting it throws, as it always did).
bool StripCells(const CCoverageData& a, const CCoverageData& b, SCellRect& out) {
    const double s = static_cast<float>(kCoverageCellsPerMetre);
    const double xs[4] = {a.LEasting, a.REasting, b.LEasting, b.REasting};
    const double ys[4] = {a.LNorthing, a.RNorthing, b.LNorthing, b.RNorthing};
    const double minX = *std::min_element(xs, xs + 4), maxX = *std::max_element(xs, xs + 4);
    const double minY = *std::min_element(ys, ys + 4), maxY = *std::max_element(ys, ys + 4);
    if (!InReach(minX, s) || !InReach(maxX, s) || !InReach(minY, s) || !InReach(maxY, s)) return false;
    out = RectOf(minX, minY, maxX, maxY, s);
    return true;
}

}  // namespace

// Widens the rectangle by half the implement width plus half a grid cell, so that strips filed in
// a neighbouring cell but reaching over are found. With grid cells of 10 m and a width of 12 m the
// margin is 1.1 cells, and x from 100 to 130 gives columns 8 to 14.
SGridRange CCoverageStrips::RangeNear(double minX, double minY, double maxX, double maxY, double implementWidth) {
    const double cell = GetGridCellSize();
    // A NaN, infinite or negative width counts as 0, which still leaves the half cell.
    if (!(implementWidth > 0.0) || !std::isfinite(implementWidth)) implementWidth = 0.0;
    const double margin = implementWidth / (2.0 * cell) + 0.5;
    // Grid keys are unsigned: cells below 0 hold nothing.
    auto gridCell = [](double v) { return v > 0.0 ? static_cast<int64_t>(std::trunc(v)) : int64_t{0}; };
    return SGridRange{gridCell(minX / cell - margin), gridCell(minY / cell - margin), gridCell(maxX / cell + margin),
                      gridCell(maxY / cell + margin)};
}

SGridRange CCoverageStrips::RangeNear(const CLine& line, double implementWidth) {
    return RangeNear(std::min(line.Start.x, line.End.x), std::min(line.Start.y, line.End.y),
                     std::max(line.Start.x, line.End.x), std::max(line.Start.y, line.End.y), implementWidth);
}

// Collects Ids from the grid first and looks up their records afterwards. The two locks are taken
// one after the other, not nested. A and B point at the job's own records, so those must stay in
// place for as long as the strips are used.
CCoverageStrips::CCoverageStrips(CAVLGridMap<uint32_t>& index, CJobCollection& job, const SGridRange& range,
                                 uint32_t paintBelow) {
    {
        std::lock_guard<std::recursive_mutex> hold(index.GetLock());
        CGridWalk<uint32_t> walk;
        for (int64_t r = range.Row0; r <= range.Row1; ++r) {
            for (int64_t c = range.Column0; c <= range.Column1; ++c) {
                uint32_t id = 0;
                bool more = index.FindFirstHeld(static_cast<uint32_t>(c), static_cast<uint32_t>(r), id, walk);
                while (more) {
                    // A strip needs the record before it, so Ids start at 2. One filed in several
                    // cells is kept once per cell, because Paint filters by cell; users skip the
                    // repeats.
                    if (id >= 2 && id < paintBelow) strips_.push_back(SStrip{id, c, r, nullptr, nullptr, false, {}});
                    more = index.FindNext(id, walk);
                }
            }
        }
    }
    // In Id order: a run's strips follow each other in the tree, so each
    // record and its predecessor come from one step of the walk instead of
    // two searches.
    std::sort(strips_.begin(), strips_.end(), [](const SStrip& x, const SStrip& y) { return x.Id < y.Id; });
    auto& tree = job.CoverageRecords;
    std::lock_guard<std::recursive_mutex> hold(tree.GetLock());
    using Node = CAvlNode<CCoverageData*>;
    const Node* last = nullptr;  // the node of the previous Id
    for (SStrip& strip : strips_) {
        const uint32_t id = strip.Id;
        const Node* a = nullptr;
        const Node* b = nullptr;
        // For the Ids 7, 7, 8, 12 the first 7 is searched for, the second reuses its node, 8 is
        // one step on, and 12 is searched for again.
        if (last != nullptr && last->key1 == id) {
            b = last;  // filed in a second cell
            a = tree.GetPrevHeld(b);
        } else if (last != nullptr && last->key1 == id - 1) {
            a = last;
            b = tree.GetNextHeld(last);
            if (b != nullptr && b->key1 != id) b = nullptr;
        } else {
            b = tree.FindNodeHeld(id, 0, kAvlExact);
            a = tree.GetPrevHeld(b);
        }
        // Neighbours in the tree need not have consecutive Ids. Across a gap there is no strip, so
        // A stays null and the strip is passed over later.
        if (a != nullptr && a->key1 != id - 1) a = nullptr;
        if (b != nullptr) last = b;
        strip.A = a != nullptr ? a->data : nullptr;
        strip.B = b != nullptr ? b->data : nullptr;
        if (strip.A != nullptr && strip.B != nullptr) strip.Bounded = StripCells(*strip.A, *strip.B, strip.Cells);
    }
}

// ---- Applied ground of a strip --------------------------------------------

const SSectionLayout* CStripLayouts::Find(const ISectionLayoutSource& source, int32_t id) {
    if (id != id_) {
        id_ = id;
        found_ = source.FindSectionLayout(static_cast<uint32_t>(id), layout_);
    }
    return found_ && layout_.HasSpan() ? &layout_ : nullptr;
}

namespace {

// Calls quad(p1, p2, q1, q2) for each run of sections that record b shows
// on: p1-p2 that run's part of a's edge, q1-q2 of b's.
template <class Quad>
void ForEachAppliedQuad(const CCoverageData& a, const CCoverageData& b, const SSectionLayout& layout, Quad&& quad) {
    const uint16_t mask = static_cast<uint16_t>(b.SectionsStatus);
    const CPoint aStart(a.LEasting, a.LNorthing), aEnd(a.REasting, a.RNorthing);
    const CPoint bStart(b.LEasting, b.LNorthing), bEnd(b.REasting, b.RNorthing);
    // Fractions[k - 1] is where section k - 1 ends and section k begins, measured from the left
    // end of the edge; the left end itself is 0.
    auto fraction = [&](int k) { return k == 0 ? 0.0 : layout.Fractions[k - 1]; };
    int i = 0;
    while (i < layout.Count) {
        while (i < layout.Count && (mask & (1u << i)) == 0) ++i;
        if (i >= layout.Count) break;
        const int first = i;
        while (i < layout.Count && (mask & (1u << i)) != 0) ++i;
        // Neighbouring sections that are on form one quadrilateral. With four equal sections and
        // the middle two on, first is 1 and i is 3, so the piece runs from 0.25 to 0.75 of both
        // edges.
        const double t = fraction(first), u = fraction(i);
        quad(aStart + (aEnd - aStart) * t, aStart + (aEnd - aStart) * u, bStart + (bEnd - bStart) * t,
             bStart + (bEnd - bStart) * u);
    }
}

// Points on a strip's edge count as inside it, so that a line along the edge
// two strips share is covered; a line that only touches a strip gets no
// more of it than this (metres) across.
constexpr double kEdgeSlack = 1e-6;

// Narrows [lo, hi] (fractions of the segment from the origin by d) to the
// part inside the triangle; false when nothing is. Corners are relative to
// the segment's start.
bool ClipToTriangle(const CPoint& d, const CPoint& v0, const CPoint& v1, const CPoint& v2, double& lo, double& hi) {
    const double area = (v1.x - v0.x) * (v2.y - v0.y) - (v1.y - v0.y) * (v2.x - v0.x);
    // A flat triangle (a record laid twice in one place) holds no ground.
    if (!(std::fabs(area) > 1e-9)) return false;
    // Makes the inside of each edge positive whichever way round the corners run.
    const double side = area > 0.0 ? 1.0 : -1.0;
    const CPoint* v[3] = {&v0, &v1, &v2};
    for (int k = 0; k < 3; ++k) {
        const CPoint& p = *v[k];
        const CPoint& q = *v[(k + 1) % 3];
        const double ex = q.x - p.x, ey = q.y - p.y;
        const double length = std::hypot(ex, ey);
        // Distance inside the edge along the segment: at + s x slope.
        const double at = side * (ey * p.x - ex * p.y) / length;
        // Take the corners (2,-1), (6,-1), (2,3) and d = (10, 0). The first edge is parallel to d
        // and has the start on its inner side, the second lowers hi to 0.5 and the third raises lo
        // to 0.2, so x from 2 to 5 remains, apart from the slack.
        const double slope = side * (ex * d.y - ey * d.x) / length;
        const double bound = (-kEdgeSlack - at);
        if (slope == 0.0) {
            if (bound > 0.0) return false;
        } else if (slope > 0.0) {
            lo = std::max(lo, bound / slope);
        } else {
            hi = std::min(hi, bound / slope);
        }
        // An empty or single-point remainder counts as nothing. lo and hi may have been narrowed
        // by then, so callers set them afresh for the next triangle.
        if (!(hi > lo)) return false;
    }
    return true;
}

}  // namespace

// Returns disjoint spans in rising order, as fractions of the line from its start. Only the strips
// handed in are looked at, so they must have been collected for a range that takes in the line.
std::vector<SLineSpan> CoveredSpans(const CLine& line, const CCoverageStrips& strips,
                                    const ISectionLayoutSource& layouts, uint32_t paintBelow) {
    std::vector<SLineSpan> spans;
    const CPoint origin = line.Start;
    const CPoint d = line.End - line.Start;
    // A line without length, or with a coordinate that isn't finite, has no fractions to report.
    if (!std::isfinite(d.x) || !std::isfinite(d.y) || (d.x == 0.0 && d.y == 0.0)) return spans;
    const double minX = std::min(line.Start.x, line.End.x) - kEdgeSlack;
    const double maxX = std::max(line.Start.x, line.End.x) + kEdgeSlack;
    const double minY = std::min(line.Start.y, line.End.y) - kEdgeSlack;
    const double maxY = std::max(line.Start.y, line.End.y) + kEdgeSlack;
    CStripLayouts found;
    uint32_t previous = 0;
    for (const CCoverageStrips::SStrip& strip : strips.Strips()) {
        // The strips are sorted by Id, so the copies of one filed in several cells stand together
        // and comparing with the previous Id drops them.
        if (strip.Id == previous || strip.Id >= paintBelow) continue;
        previous = strip.Id;
        if (strip.A == nullptr || strip.B == nullptr) continue;
        const CCoverageData& a = *strip.A;
        const CCoverageData& b = *strip.B;
        // Just the low 15 bits are looked at; with none of them set the strip covers nothing and
        // needs no layout.
        if ((b.SectionsStatus & 0x7fff) == 0) continue;
        // Every part of the strip lies within its corners' rectangle.
        if (std::max({a.LEasting, a.REasting, b.LEasting, b.REasting}) < minX ||
            std::min({a.LEasting, a.REasting, b.LEasting, b.REasting}) > maxX ||
            std::max({a.LNorthing, a.RNorthing, b.LNorthing, b.RNorthing}) < minY ||
            std::min({a.LNorthing, a.RNorthing, b.LNorthing, b.RNorthing}) > maxY)
            continue;
        const SSectionLayout* layout = found.Find(layouts, b.SectionsId);
        if (layout == nullptr) continue;
        // The two triangles the raster fills, (p1, p2, q1) and (q1, q2, p2):
        // the quadrilateral, or what is painted of one that folds over.
        ForEachAppliedQuad(a, b, *layout, [&](const CPoint& p1, const CPoint& p2, const CPoint& q1, const CPoint& q2) {
            const CPoint lp1 = p1 - origin, lp2 = p2 - origin, lq1 = q1 - origin, lq2 = q2 - origin;
            double lo = 0.0, hi = 1.0;
            if (ClipToTriangle(d, lp1, lp2, lq1, lo, hi)) spans.push_back(SLineSpan{lo, hi});
            lo = 0.0;
            hi = 1.0;
            if (ClipToTriangle(d, lq1, lq2, lp2, lo, hi)) spans.push_back(SLineSpan{lo, hi});
        });
    }
    // Sorting by start lets one pass merge whatever overlaps or touches: 0.1-0.4, 0.3-0.6, 0.8-0.9
    // become 0.1-0.6 and 0.8-0.9. Merging in place works because the write position doesn't pass
    // the one being read.
    std::sort(spans.begin(), spans.end(), [](const SLineSpan& x, const SLineSpan& y) { return x.From < y.From; });
    size_t merged = 0;
    for (const SLineSpan& span : spans) {
        if (merged > 0 && span.From <= spans[merged - 1].To) {
            spans[merged - 1].To = std::max(spans[merged - 1].To, span.To);
        } else {
            spans[merged++] = span;
        }
    }
    spans.resize(merged);
    return spans;
}

// Relies on spans being disjoint and in rising order, as CoveredSpans returns them: overlaps would
// count twice, and the break would miss spans out of order. For 0.1-0.6 and 0.8-0.9, asking for
// 0.5 to 0.85 gives 0.1 + 0.05 = 0.15.
double CoveredWithin(const std::vector<SLineSpan>& spans, double from, double to) {
    double covered = 0.0;
    for (const SLineSpan& span : spans) {
        if (span.From >= to) break;
        covered += std::max(0.0, std::min(span.To, to) - std::max(span.From, from));
    }
    return covered;
}

// ---- CCoverageBox -----------------------------------------------------------

CCoverageBox::CCoverageBox(const CCoverageLine& line, CAVLGridMap<uint32_t>& index, CJobCollection& job,
                           double implementWidth, uint32_t paintBelow)
    : CBox(line.Start.x, line.Start.y, line.End.x, line.End.y, kCoverageCellsPerMetre), job_(job),
      paintBelow_(paintBelow) {
    const SGridRange range = CCoverageStrips::RangeNear(line, implementWidth);
    Paint(CCoverageStrips(index, job, range, paintBelow_), range);
}

CCoverageBox::CCoverageBox(const CCoverageLine& line, const CCoverageStrips& strips, CJobCollection& job,
                           double implementWidth, uint32_t paintBelow)
    : CBox(line.Start.x, line.Start.y, line.End.x, line.End.y, kCoverageCellsPerMetre), job_(job),
      paintBelow_(paintBelow) {
    // The strips may have been collected for a larger area and serve several boxes; the range
    // picks out those near this line.
    Paint(strips, CCoverageStrips::RangeNear(line, implementWidth));
}


CCoverageBox::CCoverageBox(const SCellRect& cells, CAVLGridMap<uint32_t>& index, CJobCollection& job,
                           double implementWidth, uint32_t paintBelow)
    : CBox(cells, kCoverageCellsPerMetre), job_(job), paintBelow_(paintBelow) {
    const SGridRange range = RangeOf(cells, implementWidth);
    Paint(CCoverageStrips(index, job, range, paintBelow_), range);
}

CCoverageBox::CCoverageBox(const CPoint& corner1, const CPoint& corner2, const CCoverageStrips& strips,
                           const SGridRange& range, CJobCollection& job)
    : CBox(corner1.x, corner1.y, corner2.x, corner2.y, kCoverageCellsPerMetre), job_(job) {
    Paint(strips, range);
}

SGridRange CCoverageBox::RangeOf(const SCellRect& cells, double implementWidth) const {
    // Cell numbers divided by the scale are metres again, which is what RangeNear expects.
    const double s = GetScale();
    return CCoverageStrips::RangeNear(cells.MinColumn / s, cells.MinRow / s, cells.MaxColumn / s, cells.MaxRow / s,
                                      implementWidth);
}

// Paints each strip at most once. An entry outside the range is skipped without being remembered,
// so a later entry of the same Id in a cell within the range still gets painted.
void CCoverageBox::Paint(const CCoverageStrips& strips, const SGridRange& range) {
    uint32_t painted = 0;
    for (const CCoverageStrips::SStrip& strip : strips.Strips()) {
        if (strip.Id == painted || strip.Id >= paintBelow_ || strip.Column < range.Column0 ||
            strip.Column > range.Column1 || strip.Row < range.Row0 || strip.Row > range.Row1)
            continue;
        painted = strip.Id;
        if (strip.A != nullptr && strip.B != nullptr) FillStrip(*strip.A, *strip.B, strip.Bounded ? &strip.Cells : nullptr);
    }
}

// Looks up both records itself and passes no rectangle, so the quick test against the box is left
// out.
void CCoverageBox::FillCoverageRecord(uint32_t id) {
    if (id < 2) return;
    const CCoverageData* a = job_.CoverageRecords.Find(id - 1, 0, kAvlExact);
    const CCoverageData* b = job_.CoverageRecords.Find(id, 0, kAvlExact);
    if (a == nullptr || b == nullptr) return;
    FillStrip(*a, *b, nullptr);
}

bool CCoverageBox::Beyond(const SCellRect& r) const {
    // A cell to spare: the triangles' corners are formed from the records'
    // by arithmetic that may round the other way.
    return r.MaxColumn < GetMinColumn() - 1 || r.MinColumn > GetMinColumn() + GetColumns() ||
           r.MaxRow < GetMinRow() - 1 || r.MinRow > GetMinRow() + GetRows();
}

void CCoverageBox::FillStrip(const CCoverageData& a, const CCoverageData& b, const SCellRect* bounds) {
    const uint16_t mask = static_cast<uint16_t>(b.SectionsStatus);
    if ((mask & 0x7fff) == 0) return;
    const SSectionLayout* layout = layouts_.Find(job_, b.SectionsId);
    if (layout == nullptr) return;
    // Every triangle of the strip lies within its corners' rectangle: one
    // wholly beyond a side of the box paints nothing (it still counts).
    if (bounds != nullptr && Beyond(*bounds)) {
        // Counts the strip just as painting would: if at least one section within the layout is
        // on. The record count thus doesn't depend on whether the shortcut was taken.
        if ((mask & ((1u << layout->Count) - 1u)) != 0) ++recordsPainted_;
        return;
    }
    bool painted = false, refused = false;
    ForEachAppliedQuad(a, b, *layout, [&](const CPoint& p1, const CPoint& p2, const CPoint& q1, const CPoint& q2) {
        // After one refusal the strip's remaining pieces are skipped; what was already painted
        // stays in the box.
        if (refused) return;
        if (!FillQuad(p1, p2, q1, q2)) refused = true;
        painted = true;
    });
    // Refusal is tested first because painted is set as well by then; a refused strip counts as
    // refused and not as painted.
    if (refused) {
        ++stripsRefused_;
        newestRefused_ = std::max(newestRefused_, b.Id);
    } else if (painted) {
        ++recordsPainted_;
    }
}

void CCoverageBox::CountLineCoverage(const CLine& line, int& total, int& covered) const {
    CountLineCells(line.Start.x, line.Start.y, line.End.x, line.End.y, total, covered);
}

// ---- Counting a long line in pieces -----------------------------------------

SCoverageCount CountCoveredCells(const CLine& line, CAVLGridMap<uint32_t>& index, CJobCollection& job,
                                 double implementWidth, uint32_t paintBelow) {
    SCoverageCount result;
    const int64_t whole =
        CBox::CellsFor(line.Start.x, line.Start.y, line.End.x, line.End.y, kCoverageCellsPerMetre);
    // Checked ahead of everything else, since turning such a coordinate into a cell would throw
    // anyway.
    if (whole < 0) throw std::out_of_range("coverage raster: line out of reach");
    // Written as a negated test so that a NaN length is refused too. The caller gets zero counts
    // with LineRefused set, which must not be read as uncovered ground.
    if (!(line.Start.DistanceTo(line.End) <= kMaxCountedLineMetres)) {
        result.LineRefused = true;
        return result;
    }
    if (whole <= kMaxRasterCells) {
        CCoverageBox box(CCoverageLine(line.Start, line.End), index, job, implementWidth, paintBelow);
        int total = 0, covered = 0;
        box.CountLineCoverage(line, total, covered);
        result.Total = total;
        result.Covered = covered;
        result.RasterCells = box.GetCellCount();
        result.Rasters = 1;
        result.RecordsPainted = box.GetRecordsPainted();
        result.StripsRefused = box.GetStripsRefused();
        result.NewestRefusedStrip = box.GetNewestRefusedStrip();
        return result;
    }

    // Cut the walk into pieces whose bounding rectangles stay under the cap.
    // The walk moves the major coordinate by one cell per step, so the pieces'
    // rectangles never share a walked cell.
    const double s = static_cast<float>(kCoverageCellsPerMetre);
    const int x1 = CellOf(line.Start.x, s), y1 = CellOf(line.Start.y, s);
    const int x2 = CellOf(line.End.x, s), y2 = CellOf(line.End.y, s);
    std::vector<SCellRect> pieces;
    {
        CStepper walk(x2 - x1, y2 - y1);
        walk.Reset();
        int x = x1, y = y1;
        bool open = false;
        SCellRect r;
        while (walk.Next(x, y)) {
            if (open) {
                // Tries the rectangle with the new cell added. With a cap of 25 cells a diagonal
                // from (0,0) to (9,9) fills 5 x 5 at its fifth cell; the sixth would need 36, so a
                // new piece starts there and the walk splits into five cells and five.
                SCellRect grown{std::min(r.MinColumn, x), std::min(r.MinRow, y), std::max(r.MaxColumn, x),
                                std::max(r.MaxRow, y)};
                if (CellsOf(grown) <= kMaxRasterCells) {
                    r = grown;
                    continue;
                }
                pieces.push_back(r);
            }
            r = SCellRect{x, y, x, y};
            open = true;
        }
        if (open) pieces.push_back(r);
    }
    for (const SCellRect& piece : pieces) {
        CCoverageBox box(piece, index, job, implementWidth, paintBelow);
        int total = 0, covered = 0;
        // Walks the whole line again from its true ends instead of the piece's corners. The
        // rounding steps then fall on the same cells as in an uncut walk, and the box ignores
        // those outside it, so the totals add up without gaps or repeats.
        box.CountCellsAlong(x1, y1, x2, y2, total, covered);
        result.Total += total;
        result.Covered += covered;
        // The largest single raster, not the sum, as just one box exists at a time.
        result.RasterCells = std::max(result.RasterCells, box.GetCellCount());
        ++result.Rasters;
        // Added up per piece: a strip near a cut can be painted into two boxes and then counts
        // twice, unlike the walked cells.
        result.RecordsPainted += box.GetRecordsPainted();
        result.StripsRefused += box.GetStripsRefused();
        result.NewestRefusedStrip = std::max(result.NewestRefusedStrip, box.GetNewestRefusedStrip());
    }
    return result;
}
