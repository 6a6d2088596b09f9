/*
 * Checks how a coverage line is cut into section spans, how its section mask becomes runs of
 * neighbouring sections, and which values its constructors and attribute store keep. The last test
 * covers the start and reset values of a machine position. The fixture puts layouts into a job,
 * and a line carries only the Id of its layout, so AddLayout has to come before a query that
 * should find one. Queries take the job as an argument and answer through an out parameter, which
 * several tests prefill to see what gets written.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "API/Geometry/CoverageLine.h"
#include "API/Geometry/MachinePosition.h"
#include "API/JobPersist/JobCollection.h"

namespace {

// The open job holds the section layouts; a coverage line finds its own by
// the Id it carries.
class CoverageLineTest : public ::testing::Test {
protected:
    // A negative count means one section per width; an explicit count lets a test announce a
    // different number from the widths it supplies.
    void AddLayout(uint32_t id, std::vector<double> widths, int count = -1) {
        auto* s = new CSectionData(id);
        s->SetSections(count < 0 ? static_cast<int>(widths.size()) : count, widths.data());
        // A failed ASSERT leaves only this helper, so the calling test still runs on with the
        // failure recorded.
        ASSERT_TRUE(job.SectionRecords.TryInsert(id, 0, s));
    }
    static CCoverageLine Line(uint32_t sectionId, CPoint a = CPoint(100, 200), CPoint b = CPoint(180, 260)) {
        CCoverageLine l(a, b);
        l.SectionDataId = sectionId;
        return l;
    }
    CJobCollection job;
};

// Compares the end points only, within 1e-9 because spans are computed fractions of a line; flags
// and colour are not looked at.
void ExpectLine(const CLine& l, double x1, double y1, double x2, double y2) {
    EXPECT_NEAR(l.Start.x, x1, 1e-9);
    EXPECT_NEAR(l.Start.y, y1, 1e-9);
    EXPECT_NEAR(l.End.x, x2, 1e-9);
    EXPECT_NEAR(l.End.y, y2, 1e-9);
}

TEST_F(CoverageLineTest, SpansFollowTheSectionWidths) {
    AddLayout(3, {2.0, 2.0, 4.0});
    const CCoverageLine l = Line(3);  // 80 m east, 60 m north
    CLine out;
    // The widths add up to 8, so section 0 takes 2/8 of the line: 80 * 2/8 = 20 east and 60 * 2/8
    // = 15 north.
    ASSERT_TRUE(l.GetSectionSpan(0, 0, out, job));
    ExpectLine(out, 100, 200, 120, 215);
    ASSERT_TRUE(l.GetSectionSpan(1, 1, out, job));
    ExpectLine(out, 120, 215, 140, 230);
    ASSERT_TRUE(l.GetSectionSpan(2, 2, out, job));
    ExpectLine(out, 140, 230, 180, 260);
    // Both indexes are inclusive, so 0 to 2 gives back the whole line.
    ASSERT_TRUE(l.GetSectionSpan(0, 2, out, job));
    ExpectLine(out, 100, 200, 180, 260);
    ASSERT_TRUE(l.GetSectionSpan(1, 2, out, job));
    ExpectLine(out, 120, 215, 180, 260);
}

TEST_F(CoverageLineTest, SpanRefusesBadSectionsAndMissingLayouts) {
    AddLayout(3, {2.0, 2.0, 4.0});
    const CCoverageLine l = Line(3);
    // Reversed order, a negative index at either end, and indexes at or past the count of 3 are
    // each refused.
    const std::pair<int, int> bad[] = {{2, 1}, {-1, 0}, {3, 3}, {0, 3}, {0, -1}, {5, 6}};
    for (auto [first, last] : bad) {
        SCOPED_TRACE(::testing::Message() << first << ".." << last);
        // Recognisable values show that a refused call leaves the output untouched.
        CLine out(1, 2, 3, 4);
        EXPECT_FALSE(l.GetSectionSpan(first, last, out, job));
        ExpectLine(out, 1, 2, 3, 4);
    }
    CLine out;
    EXPECT_FALSE(Line(99).GetSectionSpan(0, 0, out, job)) << "no section record with that Id";
}

TEST_F(CoverageLineTest, ZeroWidthLayoutGivesNoSpan) {
    AddLayout(4, {0.0, 0.0, 0.0});
    CLine out;
    // With a total width of zero there is no share of the line to work out, so both the full range
    // and a single section are refused.
    EXPECT_FALSE(Line(4).GetSectionSpan(0, 2, out, job));
    EXPECT_FALSE(Line(4).GetSectionSpan(1, 1, out, job));
}

TEST_F(CoverageLineTest, MoreThanFifteenSectionsAreClampedToFifteen) {
    std::vector<double> widths(15, 1.0);
    AddLayout(5, widths, 20);
    const CCoverageLine l = Line(5, CPoint(0, 0), CPoint(150, 0));
    CLine out;
    // Fifteen equal sections over 150 m are 10 m each, so index 14, the last valid one, covers 140
    // to 150. A range reaching past it is refused, not trimmed.
    ASSERT_TRUE(l.GetSectionSpan(14, 14, out, job));
    ExpectLine(out, 140, 0, 150, 0);
    EXPECT_FALSE(l.GetSectionSpan(15, 15, out, job));
    EXPECT_FALSE(l.GetSectionSpan(0, 19, out, job));
}

TEST_F(CoverageLineTest, RunsOfApplyingSections) {
    AddLayout(1, {1, 1, 1, 1, 1});
    AddLayout(2, std::vector<double>(15, 1.0));
    // Bit i of the mask stands for section i, and adjacent set bits merge into one inclusive run:
    // 0b10110 has bits 1, 2 and 4, giving 1..2 and 4..4.
    struct Case {
        uint32_t layout;
        uint16_t mask;
        std::vector<std::pair<int, int>> runs;
    } cases[] = {
        {1, 0b10110, {{1, 2}, {4, 4}}},
        {1, 0, {}},
        {1, 0b11111, {{0, 4}}},
        {1, 0xffff, {{0, 4}}},                // bits above the count ignored
        {1, 0b1100000, {}},
        {2, 0x5555, {{0, 0}, {2, 2}, {4, 4}, {6, 6}, {8, 8}, {10, 10}, {12, 12}, {14, 14}}},
        {2, 0x7fff, {{0, 14}}},
        {99, 0xffff, {}},                      // no layout: no runs
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "layout " << c.layout << " mask " << c.mask);
        CCoverageLine l = Line(c.layout);
        l.SectionMask = c.mask;
        SSectionRuns runs;
        // Stale contents, to prove that the call clears the whole structure and not just the
        // entries it fills.
        runs.Count = 9;
        runs.Start[12] = 4;
        // The result is true even for the missing layout 99, so a caller learns that there are no
        // runs from Count.
        ASSERT_TRUE(l.GetSectionRuns(runs, job));
        ASSERT_EQ(runs.Count, static_cast<int>(c.runs.size()));
        for (size_t i = 0; i < c.runs.size(); ++i) {
            EXPECT_EQ(runs.Start[i], c.runs[i].first);
            EXPECT_EQ(runs.End[i], c.runs[i].second);
        }
        for (size_t i = c.runs.size(); i < 16; ++i) {
            EXPECT_EQ(runs.Start[i], 0);
            EXPECT_EQ(runs.End[i], 0);
        }
    }
}

TEST(CoverageLine, ConstructorsZeroTheSectionFields) {
    CLine base(1, 2, 3, 4);
    // Nonzero values here would show up below if the constructor copied more than the end points.
    base.Flag1 = 1;
    base.Flag2 = 1;
    base.Colour = 0xff0000;
    CCoverageLine fromLine(base);
    EXPECT_EQ(fromLine.Start, CPoint(1, 2));
    EXPECT_EQ(fromLine.End, CPoint(3, 4));
    EXPECT_EQ(fromLine.Flag1, 0);
    EXPECT_EQ(fromLine.Flag2, 0);
    EXPECT_EQ(fromLine.Colour, 0u);
    EXPECT_EQ(fromLine.SectionDataId, 0u);
    EXPECT_EQ(fromLine.SectionMask, 0);
    EXPECT_EQ(fromLine.GetAttribute(1), 0.0);

    CCoverageLine four(1, 2, 3, 4);
    EXPECT_EQ(four, fromLine);
    CCoverageLine unset;
    EXPECT_TRUE(unset.Start.IsUnset());
}

TEST(CoverageLine, OnlyAttributeKindOneIsKept) {
    CCoverageLine l(0, 0, 1, 1);
    l.SetAttribute(1, 55.25);
    l.SetAttribute(2, 99.0);
    EXPECT_EQ(l.GetAttribute(1), 55.25);
    EXPECT_EQ(l.GetAttribute(2), 0.0);
    EXPECT_EQ(l.GetAttribute(0), 0.0);
    // 0.1 is rounded when narrowed to float, which makes the storage type visible; 55.25 is exact
    // in both types and would not.
    l.SetAttribute(1, 0.1);
    EXPECT_EQ(l.GetAttribute(1), static_cast<double>(0.1f)) << "kept as a 32-bit float";
    CCoverageLine copy = l;
    EXPECT_EQ(copy.GetAttribute(1), l.GetAttribute(1));
}

TEST(MachinePosition, ResetSetsMachineHeadingToZeroAndKeepsPreviousHeadingsUnset) {
    CMachinePosition m;
    EXPECT_EQ(m.MachineHeading, 99999.99);
    EXPECT_EQ(m.PreviousGpsHeading, 99999.99);
    EXPECT_EQ(m.PreviousMachineHeading, 99999.99);
    EXPECT_EQ(m.GpsHeading, 0.0);
    EXPECT_TRUE(m.Antenna.IsUnset());
    EXPECT_TRUE(m.BoomRight.IsUnset());
    EXPECT_EQ(m.Factor, 1.0);
    EXPECT_EQ(m.WorkCount1, 1);

    m.MachineHeading = 45;
    m.PreviousGpsHeading = 10;
    m.PreviousMachineHeading = 20;
    m.GroundSpeed = 12;
    m.Antenna = CPoint(5, 6);
    m.TrailPoint = CPoint(7, 8);
    m.WheelAngle = 3;
    m.Factor = 2;
    m.WorkCount2 = 9;
    CMachinePosition copy(m);
    EXPECT_EQ(copy.Antenna, CPoint(5, 6));
    EXPECT_EQ(copy.MachineHeading, 45);

    m.Reset();
    // Unlike a new object, which starts at 99999.99, a reset one has a machine heading of 0, so
    // the two states differ in this field.
    EXPECT_EQ(m.MachineHeading, 0.0);
    EXPECT_EQ(m.PreviousGpsHeading, 99999.99);
    EXPECT_EQ(m.PreviousMachineHeading, 99999.99);
    EXPECT_EQ(m.GroundSpeed, 0.0);
    EXPECT_TRUE(m.Antenna.IsUnset());
    EXPECT_TRUE(m.TrailPoint.IsUnset());
    EXPECT_EQ(m.WheelAngle, 0.0);
    EXPECT_EQ(m.Factor, 1.0);
    EXPECT_EQ(m.WorkCount2, 1);
}

}  // namespace
