#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "API/External/DispatchTimer.h"
#include "API/Kernel/BoomSectionManager.h"
#include "API/Kernel/CoverageLineManager.h"
#include "API/Kernel/MachinePositionManager.h"
#include "API/Mistbox/PodLinkEnvironment.h"
#include "API/Platform/PortMap.h"
#include "tests/Kernel/KernelDrive.h"
#include "tests/Support/KernelFixture.h"

namespace {

using kerneltest::AddJobRecord;
using kerneltest::GiveSections;
using kerneltest::PlaceMachine;

constexpr double kBoomX = 500000.0, kBoomY = 5800000.0;
// The share of a section over applied ground each coverage control 0 to 3
// keeps open.
constexpr double kAllowedShare[] = {0.0, 0.0, 0.05, 0.10};

// A 6107 pod rig over a job of its own (no job file: nothing here reads
// one); the pod link is built (simulated, not started) over the fixture's
// rig and work state. Nothing consumes the map updates: section control
// reads only the open job.
struct PodRig {
    PodRig(const std::vector<double>& widths, uint8_t control, double onTime = 1.2, double offTime = 0.6) {
        CRigParams& rig = g.Rig();
        rig.ControlType = ect_AUTO_SPRAY_BOOM_6107;
        rig.Mistbox6107Params.LookAheadOn = onTime;
        rig.Mistbox6107Params.LookAheadOff = offTime;
        rig.Mistbox6107Params.CoverageControl = control;
        rig.MinCoverageDistance = 1.0;
        GiveSections(rig, g.Job, widths);
        g.Work.SetApplicationOn(true);
        sections.SetPodLink(&pod);
    }
    // Boom centre at (kBoomX + x, kBoomY + y): sections, then coverage. The result mask.
    uint16_t Fix(double x, double y, double heading, double speed) {
        PlaceMachine(g.Work, g.Rig(), kBoomX + x, kBoomY + y, heading, speed);
        sections.Update();
        coverage.ProcessFix(true);
        return sections.GetResultMask();
    }

    testsupport::KernelFixture g{{.OpenJobFile = false}};
    CRigPodEnvironment env{&g.Work, [this] { return &g.Rig(); }, [] { return true; }, [] { return 10; }};
    TTimers timers{g.Clock};
    platform::PortMap ports;
    CKV_D70Interface pod{env, timers.DispatchTimer, ports, g.Clock, g.Dir.Path()};
    CBoomSectionManager sections{g.Context()};
    CCoverageLineManager coverage{g.Context(), &sections};
};

// Four 6 m sections, coverage control 3.
class BoomSectionTest : public ::testing::Test {
protected:
    // A pass from y0 to y1 (either direction) at 15 km/h, five fixes a second.
    void Pass(double x, double y0, double y1) {
        const double step = 15 / 3.6 * 0.2, heading = y1 > y0 ? 0.0 : 180.0;
        const int n = static_cast<int>(std::fabs(y1 - y0) / step);
        for (int i = 0; i <= n; ++i) {
            rig.Fix(x, y0 + (y1 > y0 ? 1 : -1) * i * step, heading, 15.0);
            f.AdvanceMs(200);
        }
    }
    // Covered ground already in the job: a strip from y0 to y1 (metres
    // north of kBoomY) between x0 and x1, one record a metre.
    void CoveredBlock(double x0, double x1, double y0, double y1) {
        uint32_t id = f.Job.NextCoverageId();
        AddJobRecord(f.Job, id++, kBoomX + x0, kBoomY + y0 - 0.1, kBoomX + x1, kBoomY + y0 - 0.1, 0);
        for (double y = y0; y <= y1; y += 1.0) AddJobRecord(f.Job, id++, kBoomX + x0, kBoomY + y, kBoomX + x1, kBoomY + y, 0x7fff);
    }
    // No coverage records in the job.
    void ClearCoverage() {
        f.Job.CoverageRecords.Lock();
        for (auto* n = f.Job.CoverageRecords.GetFirst(); n; n = f.Job.CoverageRecords.GetNext(n)) delete n->data;
        f.Job.CoverageRecords.Clear();
        f.Job.CoverageRecords.Unlock();
        f.Job.CoverageGrid.Clear();
    }
    // Three fixes in the history (the look-ahead needs them).
    void WarmUp(double x, double y, double heading, double speed) {
        for (int i = 0; i < 3; ++i) PlaceMachine(f.Work, f.Rig(), kBoomX + x, kBoomY + y, heading, speed);
    }

    PodRig rig{{6, 6, 6, 6}, 3};
    testsupport::KernelFixture& f = rig.g;
    CKV_D70Interface& pod = rig.pod;
    CBoomSectionManager& sections = rig.sections;
    CCoverageLineManager& coverage = rig.coverage;
};

TEST_F(BoomSectionTest, AnAdjacentPassHalfABoomOverClosesTheSectionsOverCoveredGround) {
    Pass(0, 0, 120);
    coverage.Reset();
    // Back south, half a boom (12 m) east: the boom's left end is east, so
    // sections 3 and 4 lie over the first pass.
    Pass(12, 125, 60);
    // Mid-pass the look-ahead is on covered ground for 3 and 4 only.
    EXPECT_EQ(sections.GetResultMask() & 0xf, 0b0011);
    EXPECT_EQ(f.Work.GetSectionMask() & 0xf, 0b0011);
    for (int s = 1; s <= 4; ++s) EXPECT_EQ(pod.IsSectionOn(s), s <= 2) << s;
    EXPECT_EQ(pod.GetActiveWidth(), 12000);
    // What was recorded on the way back: sections 1 and 2 applying.
    int back = 0, twoOpen = 0;
    for (auto* n = f.Job.CoverageRecords.GetFirst(); n; n = f.Job.CoverageRecords.GetNext(n)) {
        const CCoverageData& r = *n->data;
        if (r.LEasting > kBoomX + 20 && r.LNorthing > kBoomY + 65 && r.LNorthing < kBoomY + 110) {
            ++back;
            if ((r.SectionsStatus & 0xf) == 0b0011) ++twoOpen;
        }
    }
    EXPECT_GT(back, 20);
    EXPECT_EQ(twoOpen, back);
}

// The coverage fraction of a section that closes it, by coverage control.
// A strip that only touches a section's end is no overlap.
TEST_F(BoomSectionTest, CoverageControlDecidesOnTheCoveredShareOfEachSection) {
    // Look-ahead line east along y = 0: section 1 (25.25 m) counts exactly
    // 100 cells inside its ends, section 2 stays fresh and section 3 is
    // covered, so the line as a whole is partly covered and each section
    // is counted.
    GiveSections(f.Rig(), f.Job, {25.25, 10, 10}, 2);
    auto* strip = new CSectionData(3);  // one-section layout for painting
    const double one[1] = {1.0};
    strip->SetSections(1, one);
    f.Job.SectionRecords.TryInsert(3, 0, strip);

    struct Share {
        const char* name;
        double right;  // east edge of the strip west of section 1 (m); < 0: none
    } shares[] = {{"none", -1},  {"touching", 0}, {"one cell", 0.25}, {"9 %", 2.25},
                  {"10 %", 2.5}, {"11 %", 2.75},  {"all", 25.25}};
    struct Control {
        uint8_t code;
        bool open[7];
    } controls[] = {{0, {true, true, true, true, true, true, false}},
                    {1, {true, true, false, false, false, false, false}},
                    {3, {true, true, true, true, true, false, false}}};
    for (const Share& share : shares) {
        ClearCoverage();
        // Section 3 (x 35.25..45.25) and the west end of section 1; no
        // record 10, so record 11 has no predecessor.
        AddJobRecord(f.Job, 1, kBoomX + 35.25, kBoomY - 5, kBoomX + 50, kBoomY - 5, 1, 3);
        AddJobRecord(f.Job, 2, kBoomX + 35.25, kBoomY + 5, kBoomX + 50, kBoomY + 5, 1, 3);
        if (share.right >= 0) {
            AddJobRecord(f.Job, 11, kBoomX - 5, kBoomY - 5, kBoomX + share.right, kBoomY - 5, 1, 3);
            AddJobRecord(f.Job, 12, kBoomX - 5, kBoomY + 5, kBoomX + share.right, kBoomY + 5, 1, 3);
        }
        CCoverageLine line(CPoint(kBoomX, kBoomY), CPoint(kBoomX + 45.25, kBoomY));
        line.SectionDataId = 2;
        for (size_t k = 0; k < std::size(controls); ++k) {
            SCOPED_TRACE(testing::Message() << share.name << ", coverage control " << int(controls[k].code));
            f.Rig().Mistbox6107Params.CoverageControl = controls[k].code;
            sections.LoadSettings();
            uint16_t mask = 0xffff;
            sections.ComputeSectionMask(line, mask);
            const size_t col = static_cast<size_t>(&share - shares);
            EXPECT_EQ((mask & 1) != 0, controls[k].open[col]);
            if (share.right < 25.25) {
                EXPECT_EQ(mask & 2, 2);  // section 2 is fresh
            }
        }
    }
    // Wholly covered: nothing; wholly fresh: every section.
    uint16_t mask = 0xffff;
    sections.ComputeSectionMask(CCoverageLine(CPoint(kBoomX + 36, kBoomY), CPoint(kBoomX + 44, kBoomY)), mask);
    EXPECT_EQ(mask, 0);
    sections.ComputeSectionMask(CCoverageLine(CPoint(kBoomX, kBoomY + 50), CPoint(kBoomX + 44, kBoomY + 50)), mask);
    EXPECT_EQ(mask, 0b111);
}

// Covered ground reaching a few centimetres in from an end of a section's
// stretch is a seam, each end on its own; anything deeper, or inside the
// stretch, counts in full. One 3 m section under "OVERLAP 0%"; under
// "AVOID GAPS" a seam is covered ground like any other.
TEST_F(BoomSectionTest, EachEndOfASectionHasItsOwnSeamAndInnerCoverCountsInFull) {
    GiveSections(f.Rig(), f.Job, {3}, 2);
    auto* strip = new CSectionData(3);  // one-section layout for painting
    const double one[1] = {1.0};
    strip->SetSections(1, one);
    f.Job.SectionRecords.TryInsert(3, 0, strip);
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> covered;  // east-west extents of earlier strips, metres
        bool open;
        uint8_t control = 1;
    } cases[] = {
        {"a seam at each end", {{-1, 0.03}, {2.97, 4}}, true},
        {"a seam at each end, each in two strips", {{-1, 0.01}, {0.01, 0.03}, {2.97, 2.99}, {2.99, 4}}, true},
        {"5 cm at one end", {{-1, 0.05}}, false},
        {"a seam at one end, 5 cm at the other", {{-1, 0.03}, {2.95, 4}}, false},
        {"1 cm inside the stretch", {{1.5, 1.51}}, false},
        {"a seam and 1 cm beside it", {{-1, 0.03}, {0.05, 0.06}}, false},
        {"3 cm, the rest from 0.1 mm beside it", {{-1, 0.03}, {0.0301, 4}}, false},
        {"avoid gaps: 3 cm, the rest from 0.1 mm beside it", {{-1, 0.03}, {0.0301, 4}}, false, 0},
        {"avoid gaps: 3 cm, the rest from 1 mm beside it", {{-1, 0.03}, {0.031, 4}}, true, 0},
        {"avoid gaps: a seam at each end", {{-1, 0.03}, {2.97, 4}}, true, 0},
        {"avoid gaps: a seam at one end, the rest from the other", {{-1, 0.03}, {2.97, 4}, {0.0301, 2.9699}}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.Rig().Mistbox6107Params.CoverageControl = c.control;
        sections.LoadSettings();
        ClearCoverage();
        uint32_t id = 1;
        for (const auto& [x0, x1] : c.covered) {  // one strip each, not joined to the one before
            id += 10;
            AddJobRecord(f.Job, id, kBoomX + x0, kBoomY - 5, kBoomX + x1, kBoomY - 5, 1, 3);
            AddJobRecord(f.Job, id + 1, kBoomX + x0, kBoomY + 5, kBoomX + x1, kBoomY + 5, 1, 3);
        }
        for (const bool east : {true, false}) {  // the line either way
            CCoverageLine line(CPoint(kBoomX, kBoomY), CPoint(kBoomX + 3, kBoomY));
            if (!east) line = CCoverageLine(CPoint(kBoomX + 3, kBoomY), CPoint(kBoomX, kBoomY));
            line.SectionDataId = 2;
            uint16_t mask = 0xffff;
            sections.ComputeSectionMask(line, mask);
            EXPECT_EQ(mask, c.open ? 1 : 0) << (east ? "east" : "west");
        }
    }
}

// A pass beside one earlier pass: the section at the shared edge closes
// exactly when its share over applied ground is more than the setting
// allows; a pass that touches or leaves a gap keeps every section open.
TEST_F(BoomSectionTest, TheSectionBesideAnEarlierPassClosesOnlyOverAppliedGround) {
    struct Offset {
        const char* name;
        double metres;   // east end of the boom to the earlier pass's west edge: > 0 a gap
        double share;    // of the east section's width over the earlier pass
    };
    const double kEdge = 0.3;  // the earlier pass's west edge, late in its raster cell
    for (double width : {1.0, 2.0, 3.0, 5.0}) {
        const Offset offsets[] = {{"exact adjacency", 0.0, 0.0},    {"5 cm gap", 0.05, 0.0},
                                  {"10 cm gap", 0.10, 0.0},         {"5 cm overlap", -0.05, 0.05 / width},
                                  {"30 % overlap", -0.3 * width, 0.3}, {"60 % overlap", -0.6 * width, 0.6}};
        for (uint8_t control : {1, 2, 3}) {
            for (const Offset& o : offsets) {
                SCOPED_TRACE(testing::Message() << width << " m sections, coverage control " << int(control) << ", "
                                                << o.name);
                ClearCoverage();
                GiveSections(f.Rig(), f.Job, {width, width, width, width}, 1);
                f.Rig().Mistbox6107Params.CoverageControl = control;
                CoveredBlock(kEdge, kEdge + 4 * width, -20, 40);  // one boom wide
                // North, the boom's east end (section 4) at the offset.
                const double centre = kEdge - o.metres - 2 * width;
                WarmUp(centre, 0, 0.0, 10.0);
                sections.Update();
                const bool closes = o.share > kAllowedShare[control];
                EXPECT_EQ(sections.GetResultMask() & 0xf, closes ? 0b0111 : 0b1111);
            }
        }
    }
}

// ---- Seams at any heading ---------------------------------------------------

// Two 40 m passes at 12 km/h, the second back beside the first, one boom
// width minus `Overlap` across from it: its last section (the one at the
// seam) meets the first pass's edge. With `FillIn`, three: one to the right
// (`Overlap` under the last pass's last section), one back to the left
// (`FarOverlap` under its first section), and the last between them.
struct SeamDrive {
    double Heading = 0.0;  // of the first pass, compass degrees
    double SectionWidth = 1.0;
    int Sections = 15;
    uint8_t Control = 3;
    double Overlap = 0.0;  // metres of the first pass under the last
    double Shift = 0.0;    // the field moved east and north, metres
    double Noise = 0.0;    // each fix off by up to this much in any direction, metres
    bool FillIn = false;
    double FarOverlap = 0.0;  // fill-in: metres of the second pass under the last
};
struct SeamResult {
    int OffFixes = 0;        // fixes of any pass with any section off
    int OffRecords = 0;      // applied records with any section off
    int MidFixes = 0;        // fixes of the last pass 10 to 30 m along
    int MidSeamClosed = 0;   // ... with its last section closed and the rest open
    int MidFirstClosed = 0;  // ... with its first section closed and the rest open
    int MidAllOpen = 0;      // ... with every section open
};

SeamResult DriveSeam(const SeamDrive& d) {
    constexpr double kPassLength = 40.0, kSpeed = 12.0, kStep = kSpeed / 3.6 / 10.0;
    constexpr double kPi = 3.14159265358979323846;
    PodRig rig(std::vector<double>(static_cast<size_t>(d.Sections), d.SectionWidth), d.Control);
    const uint16_t all = static_cast<uint16_t>((1u << d.Sections) - 1u);
    const uint16_t seamOff = static_cast<uint16_t>(all & ~(1u << (d.Sections - 1)));
    const uint16_t firstOff = static_cast<uint16_t>(all & ~1u);
    const double a = d.Heading * kPi / 180.0;
    const CPoint along(std::sin(a), std::cos(a)), across(std::cos(a), -std::sin(a));  // ahead, to the right
    const double boom = d.Sections * d.SectionWidth;
    const CPoint right = across * (boom - d.Overlap), origin(0, 0);
    struct Leg {
        CPoint centre;
        bool back;  // driven the other way
    };
    std::vector<Leg> legs{{origin, false}, {right, true}};
    if (d.FillIn) legs = {{right, false}, {across * -(boom - d.FarOverlap), true}, {origin, false}};
    std::mt19937 random(static_cast<uint32_t>(d.Heading * 100 + d.SectionWidth * 10 + d.Control));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto noise = [&] {
        const double r = d.Noise * std::sqrt(unit(random)), t = 2 * kPi * unit(random);
        return CPoint(r * std::cos(t), r * std::sin(t));
    };
    SeamResult result;
    const int n = static_cast<int>(kPassLength / kStep);
    for (const Leg& leg : legs) {
        const bool last = &leg == &legs.back();
        for (int i = 0; i <= n; ++i) {
            const double s = leg.back ? kPassLength - i * kStep : i * kStep;
            const CPoint c = leg.centre + along * s + noise();
            const uint16_t mask = rig.Fix(d.Shift + c.x, d.Shift + c.y, d.Heading + (leg.back ? 180.0 : 0.0), kSpeed) & all;
            rig.g.AdvanceMs(100);
            if (mask != all) ++result.OffFixes;
            if (last && s >= 10.0 && s <= 30.0) {
                ++result.MidFixes;
                if (mask == seamOff) ++result.MidSeamClosed;
                if (mask == firstOff) ++result.MidFirstClosed;
                if (mask == all) ++result.MidAllOpen;
            }
        }
        rig.coverage.Reset();  // the turn
    }
    for (auto* r = rig.g.Job.CoverageRecords.GetFirst(); r; r = rig.g.Job.CoverageRecords.GetNext(r)) {
        const uint16_t mask = static_cast<uint16_t>(r->data->SectionsStatus) & all;
        if (mask != 0 && mask != all) ++result.OffRecords;  // 0: a run's start marker
    }
    return result;
}

// Two passes exactly one boom width apart close no section at any heading,
// with the seam anywhere on the raster and with a receiver's centimetres of
// noise, whatever the section width and coverage control (the parameters).
class BoomSectionSeamTest : public ::testing::TestWithParam<std::tuple<double, int>> {};

TEST_P(BoomSectionSeamTest, PassesMeetingAtASeamCloseNoSectionAtAnyHeading) {
    const auto [width, control] = GetParam();
    const int count = static_cast<int>(15.0 / width);  // a 15 m boom
    struct Row {
        const char* name;
        double shift, noise;
    } rows[] = {{"seam mid-cell", 0.0, 0.0}, {"seam on a cell border", 0.125, 0.0}, {"2 cm noise", 0.0, 0.02}};
    for (int heading = 0; heading <= 90; heading += 5) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << "heading " << heading << ", " << row.name);
            const SeamResult r = DriveSeam(
                {double(heading), width, count, static_cast<uint8_t>(control), 0.0, row.shift, row.noise});
            EXPECT_EQ(r.OffFixes, 0);
            EXPECT_EQ(r.OffRecords, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SectionsAndControls, BoomSectionSeamTest,
                         ::testing::Combine(::testing::Values(1.0, 3.0), ::testing::Values(1, 2, 3)),
                         [](const auto& info) {
                             return std::to_string(static_cast<int>(std::get<0>(info.param))) + "m_control" +
                                    std::to_string(std::get<1>(info.param));
                         });

// A real overlap closes the seam section exactly when its share of the
// section is more than the coverage control allows.
TEST(BoomSectionOverlapTest, AnOverlapClosesTheSeamSectionExactlyWhenItsShareExceedsTheSetting) {
    for (double width : {1.0, 3.0}) {
        const int count = width == 1.0 ? 15 : 5;
        struct Overlap {
            const char* name;
            double metres, share;
        } overlaps[] = {{"5 cm", 0.05, 0.05 / width},
                        {"10 %", 0.1 * width, 0.1},
                        {"30 %", 0.3 * width, 0.3},
                        {"60 %", 0.6 * width, 0.6}};
        for (uint8_t control : {1, 2, 3}) {
            for (double heading : {0.0, 25.0, 45.0}) {
                for (const Overlap& o : overlaps) {
                    SCOPED_TRACE(testing::Message() << width << " m sections, coverage control " << int(control)
                                                    << ", heading " << heading << ", " << o.name << " overlap");
                    const SeamResult r = DriveSeam({heading, width, count, control, o.metres});
                    const bool closes = o.share > kAllowedShare[control];
                    EXPECT_GT(r.MidFixes, 50);
                    EXPECT_EQ(closes ? r.MidSeamClosed : r.MidAllOpen, r.MidFixes);
                }
            }
        }
    }
}

// A single 3 m section and a 15 m boom of 1 m sections.
struct FillInRig {
    double width;
    int count;
};
constexpr FillInRig kFillInRigs[] = {{3.0, 1}, {1.0, 15}};
// A fill-in pass between two earlier passes meets a seam at each end of its
// boom, so a single section has one at both ends of its stretch. Each seam
// is no overlap on its own, and the two together are none either.
TEST(BoomSectionFillInTest, AFillInPassMetBySeamsOnBothSidesClosesNoSection) {
    struct Row {
        const char* name;
        double under, shift, noise;  // metres of each earlier pass under the fill-in pass
    } rows[] = {{"3 cm under each end", 0.03, 0.0, 0.0},
                {"3.5 cm under each end, seams on cell borders", 0.035, 0.125, 0.0},
                {"meeting at both ends, 2 cm noise", 0.0, 0.0, 0.02}};
    for (const FillInRig& r : kFillInRigs) {
        for (uint8_t control : {1, 2, 3}) {
            for (double heading : {0.0, 17.0, 45.0, 71.0, 138.0, 222.0, 333.0}) {
                for (const Row& row : rows) {
                    SCOPED_TRACE(testing::Message() << r.count << " x " << r.width << " m, coverage control "
                                                    << int(control) << ", heading " << heading << ", " << row.name);
                    const SeamResult res = DriveSeam({heading, r.width, r.count, control, row.under, row.shift,
                                                      row.noise, true, row.under});
                    EXPECT_GT(res.MidFixes, 50);
                    EXPECT_EQ(res.OffFixes, 0);
                    EXPECT_EQ(res.OffRecords, 0);
                }
            }
        }
    }
}

// A real overlap at either end of a fill-in pass, beside a seam at the
// other, still closes the section it lies under when its share is more than
// the setting allows.
TEST(BoomSectionFillInTest, AnOverlapAtEitherEndOfAFillInPassStillCountsInFull) {
    struct End {
        const char* name;
        double right, left;  // metres of the earlier pass on that side under the fill-in pass
        bool lastSection;    // the overlap lies under the last section (else the first)
    } ends[] = {{"5 cm at the right end", 0.05, 0.03, true}, {"5 cm at the left end", 0.03, 0.05, false}};
    for (const FillInRig& r : kFillInRigs) {
        for (uint8_t control : {1, 2, 3}) {
            for (double heading : {0.0, 25.0, 200.0}) {
                for (const End& e : ends) {
                    SCOPED_TRACE(testing::Message() << r.count << " x " << r.width << " m, coverage control "
                                                    << int(control) << ", heading " << heading << ", " << e.name);
                    const SeamResult res =
                        DriveSeam({heading, r.width, r.count, control, e.right, 0.0, 0.0, true, e.left});
                    const bool closes = 0.05 / r.width > kAllowedShare[control];
                    EXPECT_GT(res.MidFixes, 50);
                    const int closed = e.lastSection ? res.MidSeamClosed : res.MidFirstClosed;
                    EXPECT_EQ(closes ? closed : res.MidAllOpen, res.MidFixes);
                }
            }
        }
    }
}

// ---- Curved passes ----------------------------------------------------------

// Three passes on concentric arcs, ten fixes a second, all turning the same
// way round a centre 300 m east of the boom origin: A outside the last pass
// (C), B inside it, then C between them, as a contour field is worked in
// from its edge. `Outer` and `Inner` are the metres of A and B under C.
// Through the machine-position manager (a fixed boom 2 m behind the antenna
// on its tow rope), which reads the boom's motion from its places, with or
// without receiver noise.
struct ArcDrive {
    double Radius = 60.0;  // of C's boom centre, metres
    double Speed = 10.0;   // km/h
    bool Right = true;     // turning right (clockwise)
    double SectionWidth = 3.0;
    int Sections = 1;
    uint8_t Control = 1;
    double Outer = 0.02, Inner = 0.02;
    double Noise = 0.0;  // each antenna fix off by up to this much, metres
};
struct ArcResult {
    int SteadyFixes = 0;        // fixes of C 20 to 60 m along
    int SteadyAllOpen = 0;      // ... with every section open
    int SteadyOuterClosed = 0;  // ... with only the outer section closed
    int SteadyRecords = 0;      // records of C 25 to 60 m along
    int SteadyRecordsAllOpen = 0;
    double MeanCurvature = 0.0;  // the turn followed on C's steady part
};

ArcResult DriveArcs(const ArcDrive& d) {
    constexpr double kPi = 3.14159265358979323846;
    PodRig rig(std::vector<double>(static_cast<size_t>(d.Sections), d.SectionWidth), d.Control);
    CMachinePositionManager position(rig.g.Context());
    const uint16_t all = static_cast<uint16_t>((1u << d.Sections) - 1u);
    // The outer side is the left one turning right.
    const uint16_t outerOff = static_cast<uint16_t>(all & ~(d.Right ? 1u : 1u << (d.Sections - 1)));
    const double boom = d.Sections * d.SectionWidth, step = d.Speed / 3.6 / 10.0;
    const CPoint centre(300.0, 0.0);
    const double turn = d.Right ? 1.0 : -1.0;
    std::mt19937 random(static_cast<uint32_t>(d.Radius * 10 + d.Speed));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // The boom centre at bearing `b` (radians, from the circle's centre) on
    // radius `r`, driven along the circle.
    auto fix = [&](double r, double b) {
        const double heading = b * 180.0 / kPi + 90.0 * turn;
        // On a steady circle the 2 m tow rope is a tangent of the boom
        // centre's circle: the antenna leads it by 2 m along that tangent.
        const double lead = std::atan(2.0 / r) * turn, ra = std::hypot(r, 2.0);
        const double nr = d.Noise * std::sqrt(unit(random)), nt = 2 * kPi * unit(random);
        const CPoint a = centre + CPoint(std::sin(b + lead), std::cos(b + lead)) * ra +
                         CPoint(nr * std::cos(nt), nr * std::sin(nt));
        rig.g.Work.SetAntennaPoint(CPoint(kBoomX + a.x, kBoomY + a.y));
        rig.g.Work.SetGpsHeading(std::fmod(heading + 360.0, 360.0));
        rig.g.Work.SetGroundSpeed(d.Speed);
        position.Update();
        kerneltest::AppendFix(rig.g.Work, kBoomX + a.x, kBoomY + a.y);
        rig.sections.Update();
        rig.coverage.ProcessFix(true);
        return rig.sections.GetResultMask();
    };
    // Each pass from `from` to `to` metres along C's arc (start bearing 0
    // is due west of the centre).
    auto pass = [&](double r, double from, double to, bool last) {
        {
            std::lock_guard<std::recursive_mutex> hold(rig.g.Work.GetLock());
            rig.g.Work.MachinePosition.Reset();
        }
        ArcResult res;
        for (double s = from; s <= to; s += step) {
            const double b = 1.5 * kPi + turn * s / d.Radius;
            const uint16_t mask = fix(r, b) & all;
            rig.g.AdvanceMs(100);
            if (last && s >= 20.0 && s <= 60.0) {
                ++res.SteadyFixes;
                if (mask == all) ++res.SteadyAllOpen;
                if (mask == outerOff) ++res.SteadyOuterClosed;
                res.MeanCurvature += rig.sections.GetTurnCurvature();
            }
        }
        rig.coverage.Reset();
        if (res.SteadyFixes > 0) res.MeanCurvature /= res.SteadyFixes;
        return res;
    };
    pass(d.Radius + boom - d.Outer, -10.0, 80.0, false);
    pass(d.Radius - boom + d.Inner, -10.0, 80.0, false);
    const uint32_t firstOfC = rig.g.Job.NextCoverageId();
    ArcResult result = pass(d.Radius, -10.0, 70.0, true);
    for (auto* n = rig.g.Job.CoverageRecords.FindNode(firstOfC, 0); n; n = rig.g.Job.CoverageRecords.GetNext(n)) {
        const CCoverageData& r = *n->data;
        const CPoint mid((r.LEasting + r.REasting) / 2 - kBoomX, (r.LNorthing + r.RNorthing) / 2 - kBoomY);
        const double b = std::atan2(mid.x - centre.x, mid.y - centre.y);  // bearing, -pi..pi
        double along = (b - 1.5 * kPi) * turn;
        while (along < -kPi) along += 2 * kPi;
        while (along > kPi) along -= 2 * kPi;
        along *= d.Radius;
        if (n->key1 == firstOfC || along < 25.0 || along > 60.0) continue;  // the run's start marker, run-in
        ++result.SteadyRecords;
        if ((r.SectionsStatus & all) == all) ++result.SteadyRecordsAllOpen;
    }
    return result;
}

// A fill-in pass between two earlier passes on a curve, seams of up to 3 cm
// on either side, closes no section once it is in the curve: the look-ahead
// follows the boom's path round the curve instead of running off it to the
// outside.
// One rig and coverage control a case, so the drives run side by side.
class BoomSectionCurveFillInTest : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(BoomSectionCurveFillInTest, ACurvedFillInPassMetBySeamsClosesNoSection) {
    struct Curve {
        double radius, speed;
    } curves[] = {{40, 10}, {40, 15}, {60, 10}, {60, 20}, {100, 15}, {100, 25}, {200, 20}, {200, 25}};
    const FillInRig& r = kFillInRigs[std::get<0>(GetParam())];
    const auto control = static_cast<uint8_t>(std::get<1>(GetParam()));
    for (const Curve& c : curves) {
        for (double seam : {0.0, 0.02, 0.03}) {
            for (bool right : {true, false}) {
                SCOPED_TRACE(testing::Message() << r.count << " x " << r.width << " m, coverage control "
                                                << int(control) << ", radius " << c.radius << " m at "
                                                << c.speed << " km/h, " << seam * 100 << " cm seams, "
                                                << (right ? "right" : "left"));
                const ArcResult res = DriveArcs({c.radius, c.speed, right, r.width, r.count, control, seam, seam});
                EXPECT_GT(res.SteadyFixes, 50);
                EXPECT_EQ(res.SteadyAllOpen, res.SteadyFixes);
                EXPECT_GT(res.SteadyRecords, 20);
                EXPECT_EQ(res.SteadyRecordsAllOpen, res.SteadyRecords);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(RigsAndControls, BoomSectionCurveFillInTest,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Values(1, 2, 3)),
                         [](const auto& info) {
                             const FillInRig& r = kFillInRigs[std::get<0>(info.param)];
                             return std::to_string(r.count) + "x" + std::to_string(static_cast<int>(r.width)) +
                                    "m_control" + std::to_string(std::get<1>(info.param));
                         });

// A real overlap on the curve still counts: 5 cm of the outer pass under
// the fill-in pass closes its outer section under "OVERLAP 0%".
TEST(BoomSectionCurveTest, ARealOverlapOnTheCurveStillClosesTheOuterSection) {
    for (const FillInRig& r : kFillInRigs) {
        for (bool right : {true, false}) {
            SCOPED_TRACE(testing::Message() << r.count << " x " << r.width << " m, " << (right ? "right" : "left"));
            const ArcResult res = DriveArcs({60.0, 15.0, right, r.width, r.count, 1, 0.05, 0.02});
            EXPECT_GT(res.SteadyFixes, 50);
            EXPECT_EQ(res.SteadyOuterClosed, res.SteadyFixes);
        }
    }
}

// Through the machine-position manager, with a receiver's 2 cm of noise:
// the turn it follows on a steady curve is the curve's, and the field case
// of a 3 m section on a 60 m curve at 10 km/h sprays its whole strip
// between 1 cm seams.
TEST(BoomSectionCurveTest, ThroughTheMachinePositionTheTurnFollowedIsTheCurves) {
    constexpr double kDegreesPerRadian = 57.29577951308232;
    for (bool right : {true, false}) {
        for (double radius : {60.0, 150.0}) {
            SCOPED_TRACE(testing::Message() << radius << " m, " << (right ? "right" : "left"));
            ArcDrive d{radius, 10.0, right, 3.0, 1, 1, 0.01, 0.01};
            d.Noise = 0.02;
            const ArcResult res = DriveArcs(d);
            const double expected = (right ? 1.0 : -1.0) * kDegreesPerRadian / radius;
            EXPECT_NEAR(res.MeanCurvature, expected, std::fabs(expected) * 0.15);
            EXPECT_GT(res.SteadyRecords, 20);
            EXPECT_EQ(res.SteadyRecordsAllOpen, res.SteadyRecords);
        }
    }
}

// On a straight pass a receiver's noise never reads as a turn that bends
// the look-ahead by a centimetre, whatever the speed, fix rate and heading:
// the look-ahead stays the straight line ahead.
TEST(BoomSectionCurveTest, StraightPassesWithNoiseFollowNoTurn) {
    constexpr double kPi = 3.14159265358979323846;
    for (double speed : {5.0, 10.0, 15.0, 20.0, 25.0}) {
        for (int hz : {5, 10}) {
            for (double heading : {0.0, 37.0, 90.0, 211.0}) {
                SCOPED_TRACE(testing::Message() << speed << " km/h, " << hz << " Hz, heading " << heading);
                PodRig rig({3}, 1);
                CMachinePositionManager position(rig.g.Context());
                std::mt19937 random(static_cast<uint32_t>(speed * 100 + hz + heading));
                std::uniform_real_distribution<double> unit(0.0, 1.0);
                CPoint a(kBoomX, kBoomY);
                int turned = 0;
                for (int i = 0; i * speed / 3.6 / hz < 200.0; ++i) {
                    a.MoveByHeading(heading, speed / 3.6 / hz);
                    const double nr = 0.02 * std::sqrt(unit(random)), nt = 2 * kPi * unit(random);
                    const CPoint noisy = a + CPoint(nr * std::cos(nt), nr * std::sin(nt));
                    rig.g.Work.SetAntennaPoint(noisy);
                    rig.g.Work.SetGpsHeading(heading);
                    rig.g.Work.SetGroundSpeed(speed);
                    position.Update();
                    kerneltest::AppendFix(rig.g.Work, noisy.x, noisy.y);
                    rig.sections.Update();
                    // The turn followed bends the on time's look-ahead by
                    // (v t)^2 k / 2 off the line ahead.
                    const double ahead = speed / 3.6 * 1.2;
                    if (ahead * ahead * std::fabs(rig.sections.GetTurnCurvature()) * kPi / 180.0 / 2.0 > 0.01) ++turned;
                }
                EXPECT_EQ(turned, 0);
            }
        }
    }
}

// Over fresh ground the machine's own newest strips never close a section,
// however slow it creeps and however short the look-ahead.
TEST_F(BoomSectionTest, AStraightPassOverFreshGroundKeepsEverySectionOpen) {
    const double times[][2] = {{0.0, 0.0}, {0.5, 0.3}, {1.2, 0.6}};
    for (double speed : {1.0, 2.0, 3.0, 4.0}) {
        for (const auto& t : times) {
            SCOPED_TRACE(testing::Message() << speed << " km/h, look-ahead " << t[0] << "/" << t[1] << " s");
            PodRig rig({6, 6, 6, 6}, 3, t[0], t[1]);
            // Ten fixes a second over 30 m.
            const double step = speed / 3.6 * 0.1;
            int closed = 0;
            for (int i = 0; i * step < 30.0; ++i) {
                if ((rig.Fix(0, i * step, 0.0, speed) & 0xf) != 0xf) ++closed;
                rig.g.AdvanceMs(100);
            }
            EXPECT_EQ(closed, 0);
            int partial = 0;
            for (auto* n = rig.g.Job.CoverageRecords.GetFirst(); n; n = rig.g.Job.CoverageRecords.GetNext(n))
                if (n->data->SectionsStatus != 0 && (n->data->SectionsStatus & 0xf) != 0xf) ++partial;
            EXPECT_EQ(partial, 0);
        }
    }
}

TEST_F(BoomSectionTest, SwitchesForceSectionsAndTheAutomaticButtonDecidesWhatState1Means) {
    CoveredBlock(-20, 20, 0, 100);  // everything ahead is covered
    WarmUp(0, 50, 0.0, 15.0);
    struct Case {
        bool automatic;
        uint8_t states[4];
        uint16_t result;
    } cases[] = {
        {true, {2, 2, 2, 2}, 0b0000},   // covered ahead: all close
        {true, {1, 2, 0, 2}, 0b0001},   // 1 forces open, 0 closed
        {false, {2, 2, 2, 2}, 0b1111},  // no automatic control: open
        {false, {1, 0, 2, 0}, 0b0101},  // only state 0 counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "automatic " << c.automatic << " states " << int(c.states[0])
                                        << int(c.states[1]) << int(c.states[2]) << int(c.states[3]));
        f.Work.SetAutoSectionControl(c.automatic);
        for (int i = 0; i < 4; ++i) pod.SetSwitchState(i, c.states[i]);
        sections.Update();
        EXPECT_EQ(sections.GetResultMask() & 0xf, c.result);
        EXPECT_EQ(f.Work.GetSectionMask() & 0xf, c.result);
        for (int s = 1; s <= 4; ++s) EXPECT_EQ(pod.IsSectionOn(s), (c.result >> (s - 1)) & 1) << s;
    }
}

TEST_F(BoomSectionTest, BelowHalfAKilometreAnHourSectionsCloseUnlessManualOverride) {
    WarmUp(0, 0, 0.0, 0.4);
    sections.Update();
    EXPECT_EQ(f.Work.GetSectionMask(), 0);
    for (int s = 1; s <= 4; ++s) EXPECT_FALSE(pod.IsSectionOn(s));
    EXPECT_EQ(pod.GetActiveWidth(), 0);
    pod.SetManualOverride();
    sections.Update();
    EXPECT_EQ(f.Work.GetSectionMask() & 0xf, 0xf);
    EXPECT_EQ(pod.GetActiveWidth(), 24000);
    pod.ClearManualOverride();
    PlaceMachine(f.Work, f.Rig(), kBoomX, kBoomY, 0.0, 0.5);
    sections.Update();
    EXPECT_EQ(f.Work.GetSectionMask() & 0xf, 0xf);
}

TEST_F(BoomSectionTest, ApplicationOffClosesThePodOrMirrorsItInManualSectionsMode) {
    WarmUp(0, 0, 0.0, 10.0);
    sections.Update();
    EXPECT_TRUE(pod.IsSectionOn(1));
    f.Work.SetApplicationOn(false);
    sections.Update();
    EXPECT_EQ(f.Work.GetSectionMask(), 0);
    for (int s = 1; s <= 4; ++s) EXPECT_FALSE(pod.IsSectionOn(s));
    EXPECT_TRUE(pod.GetSectionsClosed());

    pod.SetManualSections(true);
    pod.SetSection(1, true);
    pod.SetSection(3, true);
    sections.Update();
    EXPECT_EQ(f.Work.GetSectionMask(), 0b0101);
    EXPECT_TRUE(pod.IsSectionOn(3));  // nothing sent
    // Application on in manual-sections mode sends nothing either.
    f.Work.SetApplicationOn(true);
    pod.SetSection(2, true);
    sections.Update();
    EXPECT_TRUE(pod.IsSectionOn(2));
    EXPECT_TRUE(pod.IsSectionOn(4) == false);
}

TEST_F(BoomSectionTest, ActiveWidthSaturatesInThePodsSixteenBitField) {
    std::vector<double> widths(15, 5.0);
    GiveSections(f.Rig(), f.Job, widths, 9);
    sections.LoadSettings();
    struct Case {
        uint16_t mask;
        uint16_t mm;
    } cases[] = {{0x7fff, 65535}, {0x1fff, 65000}, {0b111, 15000}, {0, 0}};
    for (const Case& c : cases) {
        sections.SendActiveWidth(c.mask);
        EXPECT_EQ(pod.GetActiveWidth(), c.mm) << c.mask;
    }
}

TEST_F(BoomSectionTest, LookAheadLineLiesTheTravelOfTheOnTimeAheadOfTheBoom) {
    f.Rig().Mistbox6107Params.LookAheadOn = 1.0;
    f.Rig().Mistbox6107Params.LookAheadOff = 0.0;
    CoveredBlock(100, 120, 0, 3);  // two records somewhere else
    sections.LoadSettings();
    uint16_t mask = 0x7fff;
    PlaceMachine(f.Work, f.Rig(), kBoomX, kBoomY, 90.0, 18.0);  // east
    sections.LookAheadMask(mask, true);
    EXPECT_EQ(mask, 0x7fff);  // fewer than three fixes: untouched
    WarmUp(0, 0, 90.0, 18.0);
    sections.LookAheadMask(mask, true);
    const CCoverageLine& ahead = sections.GetLastLookAheadLine();
    EXPECT_NEAR(ahead.Start.x, kBoomX + 5.0, 1e-9);
    EXPECT_NEAR(ahead.Start.y, kBoomY + 12.0, 1e-9);
    EXPECT_NEAR(ahead.End.x, kBoomX + 5.0, 1e-9);
    EXPECT_NEAR(ahead.End.y, kBoomY - 12.0, 1e-9);
    EXPECT_EQ(ahead.SectionDataId, 1u);
    EXPECT_EQ(mask, 0xf);  // fresh ground
    sections.LookAheadMask(mask, false);  // an off time of 0 looks 0.05 s ahead
    EXPECT_NEAR(sections.GetLastLookAheadLine().Start.x, kBoomX + 0.25, 1e-9);

    // A trailed boom looks along the line from the boom centre to the antenna.
    f.Rig().LayoutParams.FixedBoom = false;
    sections.LoadSettings();
    {
        std::lock_guard<std::recursive_mutex> hold(f.Work.GetLock());
        f.Work.MachinePosition.Antenna = CPoint(kBoomX + 3, kBoomY + 3);  // north-east of the centre
    }
    sections.LookAheadMask(mask, true);
    const CCoverageLine& trailed = sections.GetLastLookAheadLine();
    EXPECT_NEAR(trailed.Start.x, kBoomX + 5.0 / std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(trailed.Start.y, kBoomY + 12.0 + 5.0 / std::sqrt(2.0), 1e-9);
}

// ---- Variable-rate rigs -----------------------------------------------------

TEST_F(BoomSectionTest, VariableRateRigsRunOnAllSectionsUnlessAutoShutOffFindsCoverage) {
    sections.SetPodLink(nullptr);
    std::vector<bool> reports;
    sections.SetSectionsActiveReporter([&](bool active) { reports.push_back(active); });
    f.Rig().ControlType = ect_VRC_8000;
    CoveredBlock(-20, 20, 0, 100);
    WarmUp(0, 50, 0.0, 15.0);

    sections.Update();  // no auto shut-off: every section over covered ground
    EXPECT_EQ(f.Work.GetSectionMask(), 0xf);
    f.Work.SetApplicationOn(false);
    sections.Update();
    EXPECT_EQ(f.Work.GetSectionMask(), 0);
    f.Work.SetApplicationOn(true);
    f.Rig().VRC8000Params.AutoShutOff = true;
    sections.Update();
    EXPECT_EQ(f.Work.GetSectionMask(), 0);
    f.Rig().ControlType = ect_VRC_8500;
    f.Rig().VRC8500Params.AutoShutOff = true;
    WarmUp(0, 150, 0.0, 15.0);  // fresh ground
    sections.Update();
    EXPECT_EQ(f.Work.GetSectionMask(), 0xf);
    EXPECT_EQ(reports, (std::vector<bool>{true, false, false, true}));

    // Any other rig: nothing happens.
    f.Rig().ControlType = ect_7300;
    f.Work.SetSectionMask(0x1234);
    sections.Update();
    EXPECT_EQ(f.Work.GetSectionMask(), 0x1234);
    EXPECT_EQ(reports.size(), 4u);
}

TEST_F(BoomSectionTest, FeedsBothWorkStateQueuesToTheirLength) {
    f.Work.SetSectionLookAhead(1.2, 0.6);  // 7 and 4 entries
    sections.LoadSettings();
    WarmUp(0, 0, 0.0, 10.0);
    for (int i = 0; i < 10; ++i) sections.Update();
    EXPECT_EQ(f.Work.SectionOnQueue.GetCount(), f.Work.SectionOnLookAhead);
    EXPECT_EQ(f.Work.SectionOffQueue.GetCount(), f.Work.SectionOffLookAhead);
    EXPECT_EQ(f.Work.SectionOnQueue.GetTail()->data, sections.GetOnMask());
}

// ---- Delay by time ----------------------------------------------------------

// One drive north at 15 km/h into covered ground (y 100..200) and out of it,
// fed at 5, 10 and 20 fixes a second, with and without idle kernel passes
// between fixes: the recorded masks switch off where the boom enters the
// covered ground and on where it leaves, whatever the feed.
TEST_F(BoomSectionTest, RecordedMasksSwitchAtTheSameGroundWhateverTheFixRate) {
    struct Switches {
        double off = NAN, on = NAN;
    };
    auto drive = [](int hz, bool idle) {
        testsupport::KernelFixture g;
        CRigParams& rig = g.Rig();
        rig.ControlType = ect_AUTO_SPRAY_BOOM_6107;
        rig.Mistbox6107Params.LookAheadOn = 1.2;
        rig.Mistbox6107Params.LookAheadOff = 0.6;
        rig.MinCoverageDistance = 0.01;  // a record every fix
        GiveSections(rig, g.Job, {6, 6, 6, 6});
        g.Work.SetApplicationOn(true);
        g.Work.SetSectionLookAhead(1.2, 0.6);  // queues sized for 5 fixes a second
        uint32_t id = 1;
        AddJobRecord(g.Job, id++, kBoomX - 20, kBoomY + 99.9, kBoomX + 20, kBoomY + 99.9, 0);
        for (int y = 100; y <= 200; ++y) AddJobRecord(g.Job, id++, kBoomX - 20, kBoomY + y, kBoomX + 20, kBoomY + y, 0x7fff);
        CRigPodEnvironment e(&g.Work, [&] { return &rig; }, [] { return true; }, [] { return 10; });
        TTimers t(g.Clock);
        platform::PortMap m;
        CKV_D70Interface link(e, t.DispatchTimer, m, g.Clock, g.Dir.Path());
        CBoomSectionManager s(g.Context());
        s.SetPodLink(&link);
        CCoverageLineManager c(g.Context(), &s);
        const double speed = 15.0, dt = 1.0 / hz;
        const int64_t stepUs = 1000000 / hz;
        for (double y = 50.0; y < 260.0; y += speed / 3.6 * dt) {
            PlaceMachine(g.Work, rig, kBoomX, kBoomY + y, 0.0, speed);
            s.Update();
            c.ProcessFix(true);
            if (idle) {  // an idle pass half-way to the next fix
                g.Clock.Advance(std::chrono::microseconds(stepUs / 2));
                s.Update();
                g.Clock.Advance(std::chrono::microseconds(stepUs - stepUs / 2));
            } else {
                g.Clock.Advance(std::chrono::microseconds(stepUs));
            }
        }
        Switches sw;
        uint16_t previous = 0x7fff;
        for (auto* n = g.Job.CoverageRecords.FindNode(id, 0); n; n = g.Job.CoverageRecords.GetNext(n)) {
            const uint16_t mask = static_cast<uint16_t>(n->data->SectionsStatus & 0xf);
            if (n->key1 == id) continue;  // the run's start marker
            if (previous != 0 && mask == 0 && std::isnan(sw.off)) sw.off = n->data->LNorthing - kBoomY;
            if (previous == 0 && mask != 0 && std::isnan(sw.on)) sw.on = n->data->LNorthing - kBoomY;
            previous = mask;
        }
        return sw;
    };
    for (int hz : {5, 10, 20}) {
        for (bool idle : {false, true}) {
            SCOPED_TRACE(testing::Message() << hz << " Hz" << (idle ? " with idle passes" : ""));
            const Switches sw = drive(hz, idle);
            const double travel = 15.0 / 3.6 / hz;
            // Closed once the boom is on covered ground, open once it left;
            // within one fix's travel (and a raster cell).
            EXPECT_GE(sw.off, 100.0 - 0.25);
            EXPECT_LE(sw.off, 100.0 + travel + 0.25);
            EXPECT_GE(sw.on, 200.0 - 0.25);
            EXPECT_LE(sw.on, 200.0 + travel + 0.25);
        }
    }
}


// A pass begun out of a headland U-turn, beside the pass before it, closes
// no section: a turn that tight is not followed on into the pass.
TEST(BoomSectionCurveTest, APassBegunOutOfAHeadlandTurnClosesNoSection) {
    constexpr double kPi = 3.14159265358979323846;
    for (double speed : {8.0, 10.0, 15.0}) {
        for (const auto& [count, width] : {std::pair{15, 1.0}, std::pair{4, 6.0}}) {
            SCOPED_TRACE(testing::Message() << speed << " km/h, " << count << " x " << width << " m");
            PodRig rig(std::vector<double>(static_cast<size_t>(count), width), 1);
            CMachinePositionManager position(rig.g.Context());
            const uint16_t all = static_cast<uint16_t>((1u << count) - 1u);
            const double boom = count * width, r = boom / 2, step = speed / 3.6 / 10.0;
            struct Fix {
                CPoint antenna;
                double heading;
            };
            std::vector<Fix> path;  // north, a half circle to the right, south beside
            for (double s = 0; s < 60; s += step) path.push_back({CPoint(0, s), 0.0});
            for (double a = 0; a < kPi; a += step / r)
                path.push_back({CPoint(r - r * std::cos(a), 60 + r * std::sin(a)), a * 180 / kPi});
            for (double s = 0; s < 60; s += step) path.push_back({CPoint(boom, 60 - s), 180.0});
            int back = 0, closed = 0;
            for (const Fix& f : path) {
                rig.g.Work.SetAntennaPoint(CPoint(kBoomX + f.antenna.x, kBoomY + f.antenna.y));
                rig.g.Work.SetGpsHeading(f.heading);
                rig.g.Work.SetGroundSpeed(speed);
                position.Update();
                kerneltest::AppendFix(rig.g.Work, kBoomX + f.antenna.x, kBoomY + f.antenna.y);
                rig.sections.Update();
                rig.coverage.ProcessFix(true);
                rig.g.AdvanceMs(100);
                if (f.heading == 180.0) {
                    ++back;
                    if ((rig.sections.GetResultMask() & all) != all) ++closed;
                }
            }
            EXPECT_GT(back, 100);
            EXPECT_EQ(closed, 0);
        }
    }
}

}  // namespace
