#pragma once
// A small byte raster of covered ground, built for one question and thrown
// away: how much of a line lies on ground the open job has already covered.
//
//   CCoverageBox box(lookAheadLine, job.CoverageGrid, job, rig.SectionParams.GetTotalWidth());
//   int total, covered;
//   box.CountLineCoverage(lookAheadLine, total, covered);
//
// CBox is the raster (cells of 1 / scale metres, absolute cell numbers =
// world coordinate x scale, rounded half up); CStepper walks integer lines
// for the fill and the counts; CCoverageBox paints the job's strips near one
// line. Integer arithmetic only inside the fill and the walks.
//
// A raster is capped at kMaxRasterCells: CountCoveredCells counts a longer
// line in pieces. Kernel thread only.
#include <cstdint>
#include <vector>

#include "API/Geometry/CoverageLine.h"
#include "API/Geometry/GridMap.h"
#include "API/Geometry/Point.h"
#include "API/Geometry/SectionLayout.h"

class CCoverageData;
class CJobCollection;

// Cells per metre of the coverage raster (0.25 m cells).
inline constexpr double kCoverageCellsPerMetre = 4.0;
// Largest raster ever allocated (a 2048 x 2048 cell square, 4 MiB).
inline constexpr int64_t kMaxRasterCells = int64_t{1} << 22;
// A triangle wider or taller than this many cells (2048 m) is refused, not
// filled: no machine covers that in one step, and the fill walks every row
// and column it spans, so a strip joined across a jump of a continent would
// cost seconds for each fix.
inline constexpr int kMaxFillSpanCells = 8192;
// Longest line CountCoveredCells counts (metres): the count walks the line
// once for each raster piece.
inline constexpr double kMaxCountedLineMetres = 20000.0;
// Paint every record (see CCoverageBox's `paintBelow`).
inline constexpr uint32_t kPaintAllRecords = UINT32_MAX;

// Integer line walk (Bresenham) from (0, 0) by (dx, dy): major magnitude + 1
// cells, both ends included.
//   CStepper s(dx, dy); s.Reset(); int x = x0, y = y0;
//   while (s.Next(x, y)) visit(x, y);
class CStepper {
public:
    CStepper(int dx, int dy);
    void Init(int major, int minor);
    void Reset();
    void Advance(int& major, int& minor);
    // The next cell: the first call leaves (x, y) at the start; false (and
    // (x, y) untouched) after the last cell.
    bool Next(int& x, int& y);

private:
    int majorMag_ = 0;
    int minorMag_ = 0;
    int twoMinor_ = 0;
    int twoMajorMinusMinor_ = 0;
    int error_ = 0;
    bool xMajor_ = false;
    int majorStep_ = 1;
    int minorStep_ = 1;
    int counter_ = 0;
};

// Absolute cell numbers of a box's corners, both ends included.
struct SCellRect {
    int MinColumn = 0, MinRow = 0, MaxColumn = 0, MaxRow = 0;
};

class CBox {
public:
    // The rectangle with these corners (either order), all cells clear.
    // Throws std::out_of_range for corners that are not finite or lie outside
    // the reach of the cell numbers, std::length_error above kMaxRasterCells.
    CBox(double x1, double y1, double x2, double y2, double scale);
    // A box over whole cells (std::length_error above kMaxRasterCells).
    CBox(const SCellRect& cells, double scale);
    virtual ~CBox() = default;
    CBox(const CBox&) = delete;
    CBox& operator=(const CBox&) = delete;

    // trunc(coordinate x scale + 0.5), formed in double: a product formed
    // in single precision would lose the cell at UTM northings.
    int ToCell(double coordinate) const;
    // Local cell: inside the box and set.
    bool IsCellSet(int column, int row) const;

    // Walks the segment between two absolute cells; counts the walked cells
    // inside the box (total) and those of them that are set.
    void CountCellsAlong(int x1, int y1, int x2, int y2, int& total, int& set) const;
    void CountLineCells(double x1, double y1, double x2, double y2, int& total, int& set) const;

    // Sets every cell of the triangle (absolute cell vertices) that lies in
    // the box. False, and nothing set, for a triangle spanning more than
    // kMaxFillSpanCells on either axis.
    bool FillTriangleCells(int x1, int y1, int x2, int y2, int x3, int y3);
    bool FillTriangle(const CPoint& a, const CPoint& b, const CPoint& c);
    // Triangles (p1, p2, p3) and (p3, p4, p2): p1-p2 and p3-p4 are two
    // opposite edges, both drawn in the same direction. False when either
    // was refused.
    bool FillQuad(const CPoint& p1, const CPoint& p2, const CPoint& p3, const CPoint& p4);

    int GetMinColumn() const { return minColumn_; }
    int GetMinRow() const { return minRow_; }
    int GetColumns() const { return columns_; }
    int GetRows() const { return rows_; }
    float GetScale() const { return scale_; }
    int64_t GetCellCount() const { return static_cast<int64_t>(rows_) * columns_; }
    // Cells that are set (a test and diagnostics aid).
    int64_t CountSetCells() const;

    // Columns x rows of a box over these corners, without building it; -1
    // when they are out of reach (the constructor would throw).
    static int64_t CellsFor(double x1, double y1, double x2, double y2, double scale);

private:
    void Allocate(const SCellRect& cells);
    void FillRow(int row, int from, int to);

    int minColumn_ = 0, maxColumn_ = 0;
    int minRow_ = 0, maxRow_ = 0;
    float scale_ = 0.0f;
    int rows_ = 0, columns_ = 0;
    std::vector<uint8_t> cells_;  // rows x columns, row-major
};

// Grid cells of the coverage index, both ends included.
struct SGridRange {
    int64_t Column0 = 0, Row0 = 0, Column1 = -1, Row1 = -1;
    auto operator<=>(const SGridRange&) const = default;
};

// The strips of the coverage records filed in a range of index cells, each
// with its cell and both records: gathered once for several rasters in that
// range (the run lines near the boom), each of which paints only the strips
// filed within its own range. Valid while the records stay.
class CCoverageStrips {
public:
    struct SStrip {
        uint32_t Id;
        int64_t Column, Row;
        const CCoverageData* A;  // record Id - 1 (null when missing)
        const CCoverageData* B;  // record Id
        bool Bounded = false;    // Cells holds the raster cells round its corners
        SCellRect Cells;
    };
    CCoverageStrips(CAVLGridMap<uint32_t>& index, CJobCollection& job, const SGridRange& range,
                    uint32_t paintBelow = kPaintAllRecords);
    // Index cells within half an implement width (plus half a cell) of a
    // rectangle: where the records that can reach it are filed.
    static SGridRange RangeNear(double minX, double minY, double maxX, double maxY, double implementWidth);
    static SGridRange RangeNear(const CLine& line, double implementWidth);
    // In Id order.
    const std::vector<SStrip>& Strips() const { return strips_; }

private:
    std::vector<SStrip> strips_;
};

// The section layout of the last strip looked at (most strips share one).
class CStripLayouts {
public:
    // The layout of section record `id`; null when there is none or it has
    // no width.
    const SSectionLayout* Find(const ISectionLayoutSource& source, int32_t id);

private:
    int32_t id_ = -1;
    bool found_ = false;
    SSectionLayout layout_;
};

// A part of a line as fractions of its length from its start.
struct SLineSpan {
    double From = 0.0, To = 0.0;
};

// The parts of `line` over applied ground, measured on the strips
// themselves rather than on a raster: each strip (records below
// `paintBelow`) cut to the sections its newer record shows on, the line
// clipped against it, and the union taken, in order. A seam covers nothing
// whatever its slant; a line that only touches a strip gets at most a
// micrometre of it.
std::vector<SLineSpan> CoveredSpans(const CLine& line, const CCoverageStrips& strips,
                                    const ISectionLayoutSource& layouts, uint32_t paintBelow = kPaintAllRecords);
// The fraction of the line between `from` and `to` that `spans` cover.
double CoveredWithin(const std::vector<SLineSpan>& spans, double from, double to);

class CCoverageBox : public CBox {
public:
    // A raster over the line's bounding rectangle at kCoverageCellsPerMetre,
    // painted with the strips of every coverage record filed in `index`
    // within half an implement width (plus half a grid cell) of it. The
    // records and their section layouts come from `job`; the strips of
    // records numbered `paintBelow` and up are left out.
    CCoverageBox(const CCoverageLine& line, CAVLGridMap<uint32_t>& index, CJobCollection& job,
                 double implementWidth, uint32_t paintBelow = kPaintAllRecords);
    // The same over whole cells (one piece of a long line).
    CCoverageBox(const SCellRect& cells, CAVLGridMap<uint32_t>& index, CJobCollection& job,
                 double implementWidth, uint32_t paintBelow = kPaintAllRecords);
    // The same from strips gathered for a range that holds the line's own.
    CCoverageBox(const CCoverageLine& line, const CCoverageStrips& strips, CJobCollection& job,
                 double implementWidth, uint32_t paintBelow = kPaintAllRecords);
    // A raster over the rectangle with these corners painted with the
    // strips filed within `range` (several lines of that one range).
    CCoverageBox(const CPoint& corner1, const CPoint& corner2, const CCoverageStrips& strips, const SGridRange& range,
                 CJobCollection& job);
    ~CCoverageBox() override = default;

    // Paints the strip between records id - 1 and id with the sections that
    // record id shows on. Nothing for id < 2, a missing record or a missing
    // section layout.
    void FillCoverageRecord(uint32_t id);
    void CountLineCoverage(const CLine& line, int& total, int& covered) const;

    // Records painted (diagnostics and benchmarks).
    int GetRecordsPainted() const { return recordsPainted_; }
    // Strips left unpainted for a triangle too large to fill, and the newest
    // of them (0 for none).
    int GetStripsRefused() const { return stripsRefused_; }
    uint32_t GetNewestRefusedStrip() const { return newestRefused_; }

private:
    SGridRange RangeOf(const SCellRect& cells, double implementWidth) const;
    // Paints the strips filed within the range, each once.
    void Paint(const CCoverageStrips& strips, const SGridRange& range);
    // The strip from a to b with the sections b shows on; `bounds`, when
    // given, the cells round its corners (nothing is filled beyond the box).
    void FillStrip(const CCoverageData& a, const CCoverageData& b, const SCellRect* bounds);
    bool Beyond(const SCellRect& cells) const;

    CJobCollection& job_;
    CStripLayouts layouts_;
    uint32_t paintBelow_ = kPaintAllRecords;
    int recordsPainted_ = 0;
    int stripsRefused_ = 0;
    uint32_t newestRefused_ = 0;
};

struct SCoverageCount {
    int64_t Total = 0;
    int64_t Covered = 0;
    int64_t RasterCells = 0;  // cells of the largest raster built
    int Rasters = 0;
    int RecordsPainted = 0;
    int StripsRefused = 0;          // see CCoverageBox::GetStripsRefused
    uint32_t NewestRefusedStrip = 0;
    bool LineRefused = false;       // longer than kMaxCountedLineMetres: not counted
};

// Counts the cells of `line` and those on covered ground, as one
// CCoverageBox would, in pieces of at most kMaxRasterCells for a long line:
// the walk is cut where a piece's rectangle would grow past the cap, each
// piece gets its own raster, and the totals are summed (every walked cell is
// counted exactly once). A line longer than kMaxCountedLineMetres is not
// counted (LineRefused, totals 0).
SCoverageCount CountCoveredCells(const CLine& line, CAVLGridMap<uint32_t>& index, CJobCollection& job,
                                 double implementWidth, uint32_t paintBelow = kPaintAllRecords);
