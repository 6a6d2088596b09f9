#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "API/JobPersist/JobCollection.h"
#include "API/Kernel/CoverageBox.h"

namespace {

// ---- Stepper ----------------------------------------------------------------

TEST(Stepper, WalksEveryOctantFromEndToEndOneCellAtATime) {
    const int cases[][2] = {{7, 3}, {3, 7}, {-7, 3}, {-3, 7}, {7, -3}, {3, -7}, {-7, -3},
                            {-3, -7}, {5, 5}, {-5, 5}, {0, 4}, {4, 0}, {0, -4}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "dx " << c[0] << " dy " << c[1]);
        CStepper s(c[0], c[1]);
        s.Reset();
        int x = 10, y = 20, px = 0, py = 0, n = 0;
        while (s.Next(x, y)) {
            if (n == 0) {
                EXPECT_EQ(x, 10);
                EXPECT_EQ(y, 20);
            } else {
                EXPECT_LE(std::abs(x - px), 1);
                EXPECT_LE(std::abs(y - py), 1);
                // The major coordinate moves on every step.
                if (std::abs(c[0]) > std::abs(c[1])) EXPECT_EQ(std::abs(x - px), 1);
                else EXPECT_EQ(std::abs(y - py), 1);
            }
            px = x;
            py = y;
            ++n;
        }
        EXPECT_EQ(n, std::max(std::abs(c[0]), std::abs(c[1])) + 1);
        EXPECT_EQ(x, 10 + c[0]);
        EXPECT_EQ(y, 20 + c[1]);
        EXPECT_FALSE(s.Next(x, y));
        EXPECT_EQ(x, 10 + c[0]);  // untouched after the end
    }
}

// ---- Box --------------------------------------------------------------------

TEST(Box, ToCellRoundsHalfUpInDoubleEvenAtUtmNorthings) {
    const CBox box(0, 0, 1, 1, kCoverageCellsPerMetre);
    const struct {
        double metres;
        int cell;
    } cases[] = {{10.125, 41}, {10.124, 40}, {0.0, 0}, {0.124, 0}, {0.125, 1},
                 {5800000.125, 23200001}, {5800000.124, 23200000}, {500000.37, 2000001}};
    for (const auto& c : cases) EXPECT_EQ(box.ToCell(c.metres), c.cell) << c.metres;
}

TEST(Box, BoundsComeFromEitherCornerOrder) {
    const CBox box(10.0, 2.0, 0.0, 5.0, 4.0);
    EXPECT_EQ(box.GetMinColumn(), 0);
    EXPECT_EQ(box.GetColumns(), 41);
    EXPECT_EQ(box.GetMinRow(), 8);
    EXPECT_EQ(box.GetRows(), 13);
    EXPECT_EQ(box.CountSetCells(), 0);
}

TEST(Box, RefusesCornersOutOfReachAndBoxesAboveTheCap) {
    EXPECT_THROW(CBox(NAN, 0, 1, 1, 4.0), std::out_of_range);
    EXPECT_THROW(CBox(0, 0, 1e12, 1, 4.0), std::out_of_range);
    EXPECT_THROW(CBox(0, 0, 600, 600, 4.0), std::length_error);  // 2401 x 2401 cells
    EXPECT_NO_THROW(CBox(0, 0, 511, 511, 4.0));                 // 2045 x 2045
    EXPECT_EQ(CBox::CellsFor(0, 0, 600, 600, 4.0), 2401LL * 2401);
    EXPECT_EQ(CBox::CellsFor(0, 0, INFINITY, 1, 4.0), -1);
}

TEST(Box, CountsOnlyWalkedCellsInsideTheBox) {
    const CBox box(100.0, 100.0, 110.0, 105.0, 4.0);
    int total = -1, set = -1;
    box.CountLineCells(100.05, 100.05, 100.1, 100.1, total, set);  // both ends in one cell
    EXPECT_EQ(total, 1);
    EXPECT_EQ(set, 0);
    box.CountLineCells(100.0, 100.0, 110.0, 105.0, total, set);  // the diagonal: one cell per column
    EXPECT_EQ(total, 41);
    box.CountLineCells(90.0, 102.0, 120.0, 102.0, total, set);  // runs past both sides
    EXPECT_EQ(total, 41);
    box.CountLineCells(90.0, 90.0, 95.0, 90.0, total, set);  // wholly outside
    EXPECT_EQ(total, 0);
}

// Cells whose centre lies inside the triangle by more than a cell must be
// set; a set cell's centre lies within a cell of it.
double SignedDistanceInside(double px, double py, const double (&t)[6]) {
    double d = 1e300;
    double area = (t[2] - t[0]) * (t[5] - t[1]) - (t[4] - t[0]) * (t[3] - t[1]);
    const double sign = area >= 0 ? 1.0 : -1.0;
    for (int i = 0; i < 3; ++i) {
        const double ax = t[2 * i], ay = t[2 * i + 1], bx = t[(2 * i + 2) % 6], by = t[(2 * i + 3) % 6];
        const double len = std::hypot(bx - ax, by - ay);
        const double cross = ((bx - ax) * (py - ay) - (by - ay) * (px - ax)) * sign / len;
        d = std::min(d, cross);
    }
    return d;
}

TEST(Box, FillsTrianglesToTheirOutline) {
    const double triangles[][6] = {
        {1, 1, 9, 2, 4, 9}, {9, 9, 1, 5, 8, 0.5}, {2, 2, 8, 2, 5, 2.1}, {0.5, 8, 9.5, 8.6, 0.7, 1}};
    for (const auto& t : triangles) {
        SCOPED_TRACE(testing::Message() << t[0] << "," << t[1] << " " << t[2] << "," << t[3] << " " << t[4] << ","
                                        << t[5]);
        CBox box(0, 0, 10, 10, 4.0);
        box.FillTriangle(CPoint(t[0], t[1]), CPoint(t[2], t[3]), CPoint(t[4], t[5]));
        EXPECT_GT(box.CountSetCells(), 0);
        for (int r = 0; r < box.GetRows(); ++r) {
            for (int c = 0; c < box.GetColumns(); ++c) {
                const double d = SignedDistanceInside(c / 4.0, r / 4.0, t);
                if (d > 0.3) {
                    EXPECT_TRUE(box.IsCellSet(c, r)) << c << "," << r;
                } else if (d < -0.3) {
                    EXPECT_FALSE(box.IsCellSet(c, r)) << c << "," << r;
                }
            }
        }
    }
    CBox point(0, 0, 10, 10, 4.0);
    point.FillTriangle(CPoint(5, 5), CPoint(5, 5), CPoint(5, 5));
    EXPECT_EQ(point.CountSetCells(), 1);
    EXPECT_TRUE(point.IsCellSet(20, 20));
}

TEST(Box, SkipsATriangleBesideTheBoxAndClipsOneThatStraddlesIt) {
    CBox box(10, 10, 20, 20, 4.0);
    box.FillTriangle(CPoint(2, 5), CPoint(9, 25), CPoint(5, 30));  // wholly to the left
    EXPECT_EQ(box.CountSetCells(), 0);
    box.FillTriangle(CPoint(2, 2), CPoint(30, 8), CPoint(8, 30));  // edges beyond different sides, box partly inside
    EXPECT_GT(box.CountSetCells(), 0);

    // Straddling: the small box holds exactly the cells a large box sets there.
    const CPoint a(5, 12), b(16, 14), c(9, 26);
    CBox large(0, 0, 30, 30, 4.0), small(10, 10, 20, 20, 4.0);
    large.FillTriangle(a, b, c);
    small.FillTriangle(a, b, c);
    int64_t inside = 0;
    for (int r = 0; r < small.GetRows(); ++r) {
        for (int col = 0; col < small.GetColumns(); ++col) {
            const int lc = col + small.GetMinColumn() - large.GetMinColumn();
            const int lr = r + small.GetMinRow() - large.GetMinRow();
            EXPECT_EQ(small.IsCellSet(col, r), large.IsCellSet(lc, lr)) << col << "," << r;
            inside += small.IsCellSet(col, r) ? 1 : 0;
        }
    }
    EXPECT_EQ(small.CountSetCells(), inside);
    EXPECT_LT(inside, large.CountSetCells());
}

// The fill walks every row and column a triangle spans: one far larger than
// a step of any machine (a strip joined across the equator's false
// northing, ten thousand kilometres tall) is refused, not walked, while one
// just inside the bound still fills its part of the box.
TEST(Box, ATriangleFarLargerThanAStepIsRefusedNotWalked) {
    constexpr double kX = 250000.0, kY = 9999980.0;
    const double bound = kMaxFillSpanCells / 4.0;  // metres at 4 cells a metre
    struct Case {
        const char* name;
        CPoint a, b, c;
        bool filled;
    } cases[] = {
        {"across the equator's false northing", CPoint(kX, kY), CPoint(kX + 24, kY), CPoint(kX + 12, 1.0), false},
        {"a continent wide", CPoint(kX - 4e6, kY), CPoint(kX + 24, kY + 5), CPoint(kX, kY + 10), false},
        {"a hair over the bound", CPoint(kX, kY), CPoint(kX + 24, kY), CPoint(kX + 12, kY - bound - 0.5), false},
        {"a hair under it", CPoint(kX, kY), CPoint(kX + 24, kY), CPoint(kX + 12, kY - bound + 0.5), true},
        {"a step of a strip", CPoint(kX, kY), CPoint(kX + 24, kY), CPoint(kX + 12, kY + 10), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBox box(kX - 5, kY - 5, kX + 30, kY + 5, 4.0);
        EXPECT_EQ(box.FillTriangle(c.a, c.b, c.c), c.filled);
        if (c.filled) EXPECT_GT(box.CountSetCells(), 0);
        else EXPECT_EQ(box.CountSetCells(), 0);
    }
}

TEST(Box, QuadCoversTheRectangleBetweenTwoLines) {
    CBox box(0, 0, 20, 10, 4.0);
    box.FillQuad(CPoint(2, 3), CPoint(12, 3), CPoint(2, 5), CPoint(12, 5));
    EXPECT_EQ(box.CountSetCells(), 41 * 9);  // columns 8..48, rows 12..20
    EXPECT_TRUE(box.IsCellSet(8, 12));
    EXPECT_TRUE(box.IsCellSet(48, 20));
    EXPECT_FALSE(box.IsCellSet(49, 16));
}

// ---- Coverage box over a job ----------------------------------------------------

// A job with a 24 m boom of three 8 m sections; passes run north.
class CoverageBoxTest : public ::testing::Test {
protected:
    static constexpr double kX = 500000.0, kY = 5800000.0;

    CoverageBoxTest() {
        auto* s = new CSectionData(1);
        const double widths[3] = {8.0, 8.0, 8.0};
        s->SetSections(3, widths);
        job.SectionRecords.TryInsert(1, 0, s);
    }

    void Add(uint32_t id, double xLeft, double y, int mask, double width = 24.0, int sectionsId = 1) {
        auto* r = new CCoverageData(id);
        r->LEasting = xLeft;
        r->REasting = xLeft + width;
        r->LNorthing = r->RNorthing = y;
        r->SectionsStatus = mask;
        r->SectionsId = sectionsId;
        ASSERT_TRUE(job.CoverageRecords.TryInsert(id, 0, r));
        job.CoverageGrid.Add(static_cast<uint32_t>((xLeft + width / 2) / 10), static_cast<uint32_t>(y / 10), id);
    }
    // A run: a start marker, then one record a metre for `metres`.
    uint32_t Pass(uint32_t firstId, double xLeft, double y0, int metres, int mask = 7) {
        Add(firstId, xLeft, y0 - 0.1, 0);
        for (int i = 0; i <= metres; ++i) Add(firstId + 1 + i, xLeft, y0 + i, mask);
        return firstId + 2 + metres;
    }
    SCoverageCount Count(double x1, double y1, double x2, double y2) {
        return CountCoveredCells(CLine(x1, y1, x2, y2), job.CoverageGrid, job, 24.0);
    }

    CJobCollection job;
};

TEST_F(CoverageBoxTest, ALineAlongAFreshStripIsCoveredAndOneBesideItIsNot) {
    Pass(1, kX, kY, 40);
    auto along = Count(kX + 12, kY + 5, kX + 12, kY + 30);
    EXPECT_EQ(along.Total, 101);
    EXPECT_EQ(along.Covered, along.Total);
    EXPECT_EQ(along.Rasters, 1);
    auto beside = Count(kX + 40, kY + 5, kX + 40, kY + 30);
    EXPECT_EQ(beside.Total, 101);
    EXPECT_EQ(beside.Covered, 0);
    // Across the strip: its 24 m (97 cells with both edges) of 40 m.
    auto across = Count(kX - 8, kY + 20, kX + 32, kY + 20);
    EXPECT_EQ(across.Total, 161);
    EXPECT_NEAR(static_cast<double>(across.Covered), 97.0, 1.0);
}

TEST_F(CoverageBoxTest, OnlyRecordsWithAPredecessorAndOnSectionsPaint) {
    Pass(1, kX, kY, 3);         // marker 1 at -0.1 m, records 2..5 at 0..3 m
    Pass(6, kX, kY + 10, 2);    // a new run: marker 6 at 9.9 m, records 7..9
    Add(20, kX, kY + 20, 7);    // no record 19
    Add(21, kX, kY + 21, 7, 24.0, 5);  // unknown section layout
    EXPECT_EQ(Count(kX + 12, kY, kX + 12, kY + 3).Covered, 13);
    EXPECT_EQ(Count(kX + 12, kY + 4, kX + 12, kY + 9.5).Covered, 0);  // between the runs
    EXPECT_EQ(Count(kX + 12, kY + 9.9, kX + 12, kY + 12).Covered, 9);  // the marker's strip is record 7's
    EXPECT_EQ(Count(kX + 12, kY + 19.5, kX + 12, kY + 21.5).Covered, 0);

    CCoverageBox all(CCoverageLine(CPoint(kX, kY - 1), CPoint(kX + 24, kY + 22)), job.CoverageGrid, job, 24.0);
    EXPECT_EQ(all.GetRecordsPainted(), 7);  // 2..5 and 7..9

    // One record at a time into a box painted from an empty index.
    CAVLGridMap<uint32_t> none;
    for (uint32_t id : {1u, 6u, 20u, 21u, 0u, 99u}) {
        CCoverageBox box(CCoverageLine(CPoint(kX, kY - 1), CPoint(kX + 24, kY + 22)), none, job, 24.0);
        box.FillCoverageRecord(id);
        EXPECT_EQ(box.CountSetCells(), 0) << id;
    }
    CCoverageBox box(CCoverageLine(CPoint(kX, kY - 1), CPoint(kX + 24, kY + 22)), none, job, 24.0);
    box.FillCoverageRecord(7);
    EXPECT_EQ(box.GetRecordsPainted(), 1);
    EXPECT_GE(box.CountSetCells(), 97 * 1);
}

TEST_F(CoverageBoxTest, OffSectionsLeaveTheirPartUnpainted) {
    Pass(1, kX, kY, 20, 0b101);  // sections 1 and 3 of 3
    auto left = Count(kX + 4, kY + 2, kX + 4, kY + 18);
    auto middle = Count(kX + 12, kY + 2, kX + 12, kY + 18);
    auto right = Count(kX + 20, kY + 2, kX + 20, kY + 18);
    EXPECT_EQ(left.Covered, left.Total);
    EXPECT_EQ(middle.Covered, 0);
    EXPECT_EQ(right.Covered, right.Total);
}

// The covered parts of a line measured on the strips: a pass at 30 degrees
// with sections 1 and 3 of 3 applied, one record a metre along it.
TEST_F(CoverageBoxTest, CoveredSpansMeasureTheAppliedStripsExactlyAtASlant) {
    const double a = 30.0 * 3.14159265358979323846 / 180.0;
    const CPoint along(std::sin(a), std::cos(a)), across(std::cos(a), -std::sin(a));
    const CPoint origin(kX, kY);
    auto at = [&](double s, double x) { return origin + along * s + across * x; };  // x from the left end
    for (uint32_t id = 1; id <= 21; ++id) {
        auto* r = new CCoverageData(id);
        const CPoint l = at(id - 1.0, 0.0), rt = at(id - 1.0, 24.0);
        r->LEasting = l.x;
        r->LNorthing = l.y;
        r->REasting = rt.x;
        r->RNorthing = rt.y;
        r->SectionsStatus = id == 1 ? 0 : 0b101;
        r->SectionsId = 1;
        ASSERT_TRUE(job.CoverageRecords.TryInsert(id, 0, r));
        const CPoint mid = at(id - 1.0, 12.0);
        job.CoverageGrid.Add(static_cast<uint32_t>(mid.x / 10), static_cast<uint32_t>(mid.y / 10), id);
    }
    const CCoverageStrips strips(job.CoverageGrid, job, CCoverageStrips::RangeNear(kX - 30, kY - 30, kX + 40, kY + 40, 24.0));
    struct Case {
        const char* name;
        CPoint from, to;
        double covered;  // metres
        uint32_t paintBelow = kPaintAllRecords;
    } cases[] = {
        {"across the pass", at(10.3, -4.0), at(10.3, 28.0), 16.0},
        {"touching its left edge", at(10.3, -4.0), at(10.3, 0.0), 0.0},
        {"7 cm into it", at(10.3, -4.0), at(10.3, 0.07), 0.07},
        {"over the off section only", at(10.3, 8.0), at(10.3, 16.0), 0.0},
        {"along the edge two strips share", at(10.0, 1.0), at(10.0, 7.0), 6.0},
        {"along the pass through section 3", at(-5.0, 20.0), at(30.0, 20.0), 20.0},
        {"the newest strips left out", at(-5.0, 20.0), at(30.0, 20.0), 14.0, 16},
        {"diagonally through sections 1 and 2", at(2.0, 0.0), at(10.0, 16.0), std::hypot(4.0, 8.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CLine line(c.from, c.to);
        const double length = line.Start.DistanceTo(line.End);
        const auto spans = CoveredSpans(line, strips, job, c.paintBelow);
        EXPECT_NEAR(CoveredWithin(spans, 0.0, 1.0) * length, c.covered, 1e-5);
        for (size_t i = 1; i < spans.size(); ++i) EXPECT_GT(spans[i].From, spans[i - 1].To);  // merged, in order
        // Either direction measures the same.
        EXPECT_NEAR(CoveredWithin(CoveredSpans(CLine(c.to, c.from), strips, job, c.paintBelow), 0.0, 1.0) * length,
                    c.covered, 1e-5);
    }
}

// A pass south across the equator recorded in two planes: records at
// northing 9,999,985 and then at 1. The strip between them is refused and
// named; the pass's own strips still count.
TEST_F(CoverageBoxTest, AStripAcrossAPlanesJumpIsLeftOutAndNamed) {
    constexpr double kEquator = 10000000.0;
    Add(1, kX, kEquator - 25.1, 0);
    for (uint32_t id = 2; id <= 12; ++id) Add(id, kX, kEquator - 25.0 + (id - 2), 7);  // to 9,999,985
    Add(13, kX, 1.0, 7);
    Add(14, kX, 2.0, 7);
    const SCoverageCount before = Count(kX + 12, kEquator - 24, kX + 12, kEquator - 16);
    EXPECT_EQ(before.Covered, before.Total);
    EXPECT_EQ(before.StripsRefused, 0);
    const SCoverageCount after = Count(kX + 12, 0.5, kX + 12, 2.5);
    EXPECT_EQ(after.StripsRefused, 1);
    EXPECT_EQ(after.NewestRefusedStrip, 13u);
    EXPECT_EQ(after.Covered, 5);  // the strip of record 14 only: 1..2 m
}

// A line of a continent is not counted at all (a run line joined across a
// jump); one of a long field still is.
TEST_F(CoverageBoxTest, ALineLongerThanAnyFieldIsNotCounted) {
    Pass(1, kX, kY, 10);
    const SCoverageCount far = Count(kX + 12, kY, kX + 12, kY - 6000000.0);
    EXPECT_TRUE(far.LineRefused);
    EXPECT_EQ(far.Total, 0);
    EXPECT_EQ(far.Rasters, 0);
    const SCoverageCount longField = Count(kX + 12, kY, kX + 12, kY + kMaxCountedLineMetres - 1.0);
    EXPECT_FALSE(longField.LineRefused);
    EXPECT_EQ(longField.Covered, 41);
}

TEST_F(CoverageBoxTest, ALongLineIsCountedInPiecesUnderTheCap) {
    // 800 m at 45 degrees would need 2264 x 2264 cells in one raster. A strip
    // lies under its first 100 m only.
    for (int i = 0; i <= 100; ++i) {
        const double d = i / std::sqrt(2.0);
        auto* r = new CCoverageData(static_cast<uint32_t>(i + 1));
        r->LEasting = kX + d - 5;
        r->LNorthing = kY + d + 5;
        r->REasting = kX + d + 5;
        r->RNorthing = kY + d - 5;
        r->SectionsStatus = 7;
        r->SectionsId = 1;
        job.CoverageRecords.TryInsert(r->Id, 0, r);
        job.CoverageGrid.Add(static_cast<uint32_t>((kX + d) / 10), static_cast<uint32_t>((kY + d) / 10), r->Id);
    }
    const double d = 800 / std::sqrt(2.0);
    auto whole = Count(kX, kY, kX + d, kY + d);
    EXPECT_GT(whole.Rasters, 1);
    EXPECT_LE(whole.RasterCells, kMaxRasterCells);
    EXPECT_EQ(whole.Total, static_cast<int64_t>(std::trunc((kX + d) * 4 + 0.5) - kX * 4) + 1);
    // The first 100 m are covered (both ends of the strip within a cell).
    EXPECT_NEAR(static_cast<double>(whole.Covered), 100.0 / std::sqrt(2.0) * 4, 2.0);
    // The same line reversed walks other cells but counts the same.
    auto back = Count(kX + d, kY + d, kX, kY);
    EXPECT_EQ(back.Total, whole.Total);
    EXPECT_NEAR(static_cast<double>(back.Covered), static_cast<double>(whole.Covered), 2.0);
}

}  // namespace
