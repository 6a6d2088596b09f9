#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "API/Kernel/BoomSectionManager.h"
#include "API/Kernel/CoverageLineManager.h"
#include "API/Kernel/RecentIntervals.h"
#include "API/Kernel/UpdateManager.h"
#include "tests/Kernel/KernelDrive.h"
#include "tests/Support/KernelFixture.h"

namespace {

using kerneltest::AddJobRecord;
using kerneltest::GiveSections;
using kerneltest::PlaceMachine;

constexpr double kCoverX = 500000.0, kCoverY = 5800000.0;

// A screen rig (no controller): the applying sections are the work state's
// section mask.
class CoverageLineManagerTest : public ::testing::Test {
protected:
    CoverageLineManagerTest() {
        GiveSections(f.Rig(), f.Job, {6, 6, 6, 6});
        f.Rig().ControlType = ect_SCREEN;
    }
    // Boom centre at (kCoverX, kCoverY + y) heading north.
    void Step(double y, double speed = 10.0) {
        PlaceMachine(f.Work, f.Rig(), kCoverX, kCoverY + y, 0.0, speed);
        coverage.ProcessFix(true);
    }
    const CCoverageData* Record(uint32_t id) { return f.Job.CoverageRecords.Find(id, 0, kAvlExact); }

    testsupport::KernelFixture f;
    CCoverageLineManager coverage{f.Context(), nullptr};
};

TEST_F(CoverageLineManagerTest, ARunStartsWithAMarkerBehindTheBoomThenItsFirstRecord) {
    // Ids already in the job with a gap: a count + 1 would collide with 7.
    AddJobRecord(f.Job, 2, kCoverX - 12, kCoverY - 50, kCoverX + 12, kCoverY - 50, 0);
    AddJobRecord(f.Job, 7, kCoverX - 12, kCoverY - 49, kCoverX + 12, kCoverY - 49, 15);
    f.Work.SetActualRate(0, 80.5);
    f.Work.SetActualRate(1, 60.0);
    f.Work.SetAppliedVolume(0, 0.75);
    f.Work.SetSteeringEnabled(true);
    auto* bin = new CBinData(3);
    bin->BinNum = 1;
    f.Job.BinRecords.TryInsert(3, 0, bin);

    Step(0.0);
    ASSERT_EQ(f.Job.CoverageRecords.GetCount(), 4);
    const CCoverageData* marker = Record(8);
    const CCoverageData* first = Record(9);
    ASSERT_NE(marker, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_NEAR(marker->LNorthing, kCoverY - 0.1, 1e-9);
    EXPECT_NEAR(marker->RNorthing, kCoverY - 0.1, 1e-9);
    EXPECT_NEAR(marker->LEasting, kCoverX - 12, 1e-9);
    EXPECT_EQ(marker->SectionsStatus, 0);
    EXPECT_EQ(marker->Bin1Rate, 0.0f);
    EXPECT_EQ(marker->Bin1VolUsed, 0.0f);
    EXPECT_NEAR(first->LNorthing, kCoverY, 1e-9);
    EXPECT_NEAR(first->REasting, kCoverX + 12, 1e-9);
    EXPECT_EQ(first->SectionsStatus, 0x7fff);
    EXPECT_EQ(first->Bin1Rate, 80.5f);
    EXPECT_EQ(first->Bin1VolUsed, 0.75f);
    for (const CCoverageData* r : {marker, first}) {
        EXPECT_EQ(r->JobId, 1);
        EXPECT_EQ(r->SectionsId, 1);
        EXPECT_EQ(r->Bin1Id, 3);
        EXPECT_EQ(r->HDOP, 1);
        EXPECT_EQ(r->GPSQuality, 4);
        EXPECT_EQ(r->Satelites, 11);
        EXPECT_EQ(r->AntennaHeight, 101.25f);
        EXPECT_EQ(r->AutoSteering, 1);
        EXPECT_EQ(r->StatusField, 0);
        EXPECT_GT(r->Seconds, 1600000000);
    }
    // Both filed by the cell of their midpoint.
    uint32_t id = 0;
    CGridWalk<uint32_t> walk;
    ASSERT_TRUE(f.Job.CoverageGrid.FindFirst(GridCellOf(kCoverX), GridCellOf(kCoverY - 0.1), id, walk));
    EXPECT_EQ(id, 8u);
    ASSERT_TRUE(f.Job.CoverageGrid.FindFirst(GridCellOf(kCoverX), GridCellOf(kCoverY), id, walk));
    EXPECT_EQ(id, 9u);

    const auto posted = f.Updates.Posted(euc_COVERAGE_LINE);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].Index, 8);
    EXPECT_EQ(posted[0].Operation, euo_INSERT);
    EXPECT_EQ(posted[0].Status, 3);
    EXPECT_EQ(posted[0].SectionMask, 0u);
    EXPECT_EQ(posted[0].Rates[0], 0.0f);
    EXPECT_NEAR(posted[0].Point1.y, kCoverY - 0.1, 1e-9);
    EXPECT_EQ(posted[1].Index, 9);
    EXPECT_EQ(posted[1].Status, 0);
    EXPECT_EQ(posted[1].SectionMask, 0x7fffu);
    EXPECT_EQ(posted[1].SectionId, 1);
    EXPECT_EQ(posted[1].Tag, 1);
    EXPECT_EQ(posted[1].Colour, 0xFF0000u);
    EXPECT_EQ(posted[1].Rates[0], 80.5f);
    EXPECT_EQ(posted[1].Rates[1], 60.0f);
    EXPECT_NEAR(posted[1].Point2.x, kCoverX + 12, 1e-9);

    ASSERT_NE(coverage.GetCurrentLine(), nullptr);
    EXPECT_EQ(coverage.GetCurrentLine()->SectionMask, 0x7fff);
    EXPECT_EQ(coverage.GetCurrentLine()->GetAttribute(1), 80.5f);
}

TEST_F(CoverageLineManagerTest, RecordsOnlyAfterMinCoverageDistanceOfTravel) {
    f.Rig().MinCoverageDistance = 1.0;
    Step(0.0);
    EXPECT_EQ(f.Job.CoverageRecords.GetCount(), 2);
    Step(0.9);
    EXPECT_EQ(f.Job.CoverageRecords.GetCount(), 2);
    Step(1.0);
    EXPECT_EQ(f.Job.CoverageRecords.GetCount(), 3);
    f.Rig().MinCoverageDistance = 3.0;
    Step(3.5);
    EXPECT_EQ(f.Job.CoverageRecords.GetCount(), 3);
    Step(4.0);
    EXPECT_EQ(f.Job.CoverageRecords.GetCount(), 4);

    // A reset ends the run: the next step opens one with a marker.
    coverage.Reset();
    EXPECT_EQ(coverage.GetCurrentLine(), nullptr);
    Step(4.2);
    EXPECT_EQ(f.Job.CoverageRecords.GetCount(), 6);
    EXPECT_EQ(Record(5)->SectionsStatus, 0);
    EXPECT_EQ(Record(6)->SectionsStatus, 0x7fff);
}

TEST_F(CoverageLineManagerTest, AddsTheStripsOfTheApplyingSectionsToTheCoveredArea) {
    GiveSections(f.Rig(), f.Job, {4, 5, 6, 4, 5}, 2);  // 24 m, the newest layout
    struct Case {
        uint16_t mask;
        double width;
    } cases[] = {{0x7fff, 24.0}, {0b01011, 4 + 5 + 4}, {0b10100, 6 + 5}, {0, 0.0}};
    double expected = 0.0;
    double y = 0.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        coverage.Reset();
        f.Work.SetSectionMask(c.mask);
        const double before = f.Job.JobHeader.AreaCovered;
        const double first = y;
        for (int i = 0; i < 40; ++i, y += 1.25) Step(y);
        const double last = y - 1.25;
        expected += c.width * (last - first) * 1e-4;
        EXPECT_NEAR(f.Job.JobHeader.AreaCovered - before, c.width * (last - first) * 1e-4, 1e-9);
        y += 10.0;
    }
    EXPECT_NEAR(f.Job.JobHeader.AreaCovered, expected, 1e-9);
    EXPECT_NEAR(f.Work.GetCoveredAreaIncrement(), expected, 1e-9);

    // Every record reached the file once and the header with the area.
    ASSERT_TRUE(f.JobStore.Stop());  // runs the queue and commits
    EXPECT_EQ(f.QueryInt("SELECT COUNT(*) FROM CoverageData"), f.Job.CoverageRecords.GetCount());
    EXPECT_EQ(f.QueryInt("SELECT COUNT(DISTINCT Id) FROM CoverageData"), f.Job.CoverageRecords.GetCount());
    EXPECT_EQ(f.Updates.Count(euc_COVERAGE_LINE), f.Job.CoverageRecords.GetCount());
    EXPECT_EQ(f.QueryInt("SELECT COUNT(*) FROM CoverageData WHERE SectionsStatus = 11 AND SectionsId = 2"), 40);
    EXPECT_EQ(f.QueryInt("SELECT ROUND(AreaCovered * 1e9) FROM JobData"), std::llround(expected * 1e9));
}

// Every record takes what was applied since the previous one, so each
// controller packet's amount lands on exactly one record. A variable-rate
// rig's record keeps each bin's own rate and amount; a single-bin rig's
// repeats bin 1 in the other bins' columns, as stored jobs always did.
TEST(CoverageBinColumns, EachRecordTakesTheAmountsSinceThePreviousOneInItsBinsColumns) {
    struct Case {
        const char* name;
        int32_t type;
        bool ownBins;
    } cases[] = {{"screen", ect_SCREEN, false},
                 {"pod", ect_AUTO_SPRAY_BOOM_6106, false},
                 {"VRC8000", ect_VRC_8000, true},
                 {"VRC8500", ect_VRC_8500, true}};
    // Per record (marker, then three steps): rates and amounts of bins 1-4.
    struct Row {
        float rate[4], volume[4];
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::KernelFixture f;
        GiveSections(f.Rig(), f.Job, {6, 6, 6, 6});
        f.Rig().ControlType = c.type;
        f.Rig().MinCoverageDistance = 1.0;
        CCoverageLineManager coverage(f.Context(), nullptr);
        auto step = [&](double y) {
            PlaceMachine(f.Work, f.Rig(), kCoverX, kCoverY + y, 0.0, 10.0);
            coverage.ProcessFix(true);
        };
        // Bin 1 idle on the variable-rate rigs; on a single-bin rig only
        // bin 1 is ever fed, here all are to show what the record keeps.
        const double rates[4] = {c.ownBins ? 0.0 : 120.0, 80.0, 45.5, 0.0};
        for (int bin = 0; bin < 4; ++bin) f.Work.SetActualRate(bin, rates[bin]);
        f.Work.AddAppliedVolume(0, 0.5);  // before the run: the first record has it
        f.Work.AddAppliedVolume(1, 1.5);
        step(0.0);
        f.Work.AddAppliedVolume(1, 2.0);  // two packets, and a fix too short to record
        f.Work.AddAppliedVolume(2, 0.75);
        step(0.5);
        f.Work.AddAppliedVolume(0, 0.25);
        f.Work.AddAppliedVolume(1, 0.5);
        step(1.0);
        step(2.0);  // nothing applied since
        ASSERT_EQ(f.Job.CoverageRecords.GetCount(), 4);

        const Row fed[4] = {{{0, 0, 0, 0}, {0, 0, 0, 0}},
                            {{float(rates[0]), 80.0f, 45.5f, 0}, {0.5f, 1.5f, 0, 0}},
                            {{float(rates[0]), 80.0f, 45.5f, 0}, {0.25f, 2.5f, 0.75f, 0}},
                            {{float(rates[0]), 80.0f, 45.5f, 0}, {0, 0, 0, 0}}};
        ASSERT_TRUE(f.JobStore.Stop());  // runs the queue and commits
        for (uint32_t id = 1; id <= 4; ++id) {
            SCOPED_TRACE(testing::Message() << "record " << id);
            Row want = fed[id - 1];
            if (!c.ownBins)
                for (int bin = 1; bin < 4; ++bin) {
                    want.rate[bin] = want.rate[0];
                    want.volume[bin] = want.volume[0];
                }
            const CCoverageData* r = f.Job.CoverageRecords.Find(id, 0, kAvlExact);
            ASSERT_NE(r, nullptr);
            const float kept[8] = {r->Bin1Rate,    r->GetBinRate(2),    r->GetBinRate(3),    r->GetBinRate(4),
                                   r->Bin1VolUsed, r->GetBinVolUsed(2), r->GetBinVolUsed(3), r->GetBinVolUsed(4)};
            for (int bin = 0; bin < 4; ++bin) {
                EXPECT_EQ(kept[bin], want.rate[bin]) << "bin " << bin + 1 << " rate";
                EXPECT_EQ(kept[4 + bin], want.volume[bin]) << "bin " << bin + 1 << " volume";
                // The job file holds the same in that bin's own columns.
                const std::string n = std::to_string(bin + 1), where = " FROM CoverageData WHERE Id = " + std::to_string(id);
                EXPECT_EQ(f.QueryInt("SELECT ROUND(Bin" + n + "Rate * 100)" + where), std::llround(want.rate[bin] * 100));
                EXPECT_EQ(f.QueryInt("SELECT ROUND(Bin" + n + "VolUsed * 100)" + where),
                          std::llround(want.volume[bin] * 100));
            }
        }
        for (int bin = 0; bin < 4; ++bin) EXPECT_EQ(f.Work.GetAppliedVolume(bin), 0.0) << "all handed to a record";
    }
}

TEST_F(CoverageLineManagerTest, WithoutARigOrAJobStoreNothingBreaks) {
    f.SetRigPresent(false);
    Step(0.0);
    EXPECT_EQ(f.Job.CoverageRecords.GetCount(), 0);
    f.SetRigPresent(true);

    testsupport::KernelFixture::Options noFile;
    noFile.OpenJobFile = false;
    testsupport::KernelFixture memoryOnly(noFile);
    GiveSections(memoryOnly.Rig(), memoryOnly.Job, {12, 12});
    CCoverageLineManager m(memoryOnly.Context(), nullptr);
    PlaceMachine(memoryOnly.Work, memoryOnly.Rig(), kCoverX, kCoverY, 0.0, 10.0);
    m.ProcessFix(true);
    PlaceMachine(memoryOnly.Work, memoryOnly.Rig(), kCoverX, kCoverY + 2, 0.0, 10.0);
    m.ProcessFix(true);
    EXPECT_EQ(memoryOnly.Job.CoverageRecords.GetCount(), 3);
    EXPECT_NEAR(memoryOnly.Job.JobHeader.AreaCovered, 24 * 2 * 1e-4, 1e-12);
}

// ---- Timed section masks ------------------------------------------------------

TEST(SectionMaskHistory, GivesTheNewestMasksAtLeastTheLookAheadOld) {
    CSectionMaskHistory h;
    uint16_t on = 0, off = 0;
    EXPECT_FALSE(h.MasksAt(0, 1.0, 0.5, on, off));
    // A step every 100 ms: on mask = the step number, off mask = 100 + it.
    for (int i = 0; i <= 30; ++i) h.Push(i * 100000, static_cast<uint16_t>(i), static_cast<uint16_t>(100 + i), 1.2);
    ASSERT_TRUE(h.MasksAt(3000000, 1.2, 0.6, on, off));
    EXPECT_EQ(on, 18);   // 1.8 s
    EXPECT_EQ(off, 124); // 2.4 s
    ASSERT_TRUE(h.MasksAt(3050000, 1.2, 0.6, on, off));
    EXPECT_EQ(on, 18);   // 1.85 s: still the one at 1.8 s
    EXPECT_LE(h.Size(), 14u);  // nothing older than needed is kept
    // Too young for the look-back: the oldest kept stands in.
    CSectionMaskHistory young;
    young.Push(1000, 5, 6, 1.0);
    ASSERT_TRUE(young.MasksAt(2000, 1.0, 1.0, on, off));
    EXPECT_EQ(on, 5);
    EXPECT_EQ(off, 6);
}

// Fixes a millisecond or three off their time at 1-20 Hz, the rate read as
// the kernel reads it (the median of the last gaps), the look-ahead counted
// as the boom manager counts it: at every look-ahead time, whole intervals
// or not, each fix takes the masks worked out for it; after a gap in the
// fixes none worked out for a later fix.
TEST(SectionMaskHistory, AMaskAppliesAtTheFixItWasWorkedOutForWhateverTheJitter) {
    const double seconds[] = {0.5, 0.51, 0.55, 0.6, 0.62, 1.0, 1.01, 1.05, 1.1, 1.2, 2.0};
    for (const double hz : {1.0, 2.0, 5.0, 10.0, 20.0}) {
        for (const double t : seconds) {
            for (const int64_t jitterUs : {1000, 2000, 3000}) {
                SCOPED_TRACE(testing::Message() << hz << " Hz, " << t << " s, " << jitterUs << " us");
                const int64_t intervalUs = std::llround(1e6 / hz);
                CSectionMaskHistory h;
                CLookAheadCount count;
                CRecentIntervals gaps;
                std::mt19937 random(3);
                std::vector<int> target;  // the fix each step's masks were worked out for
                int wrong = 0, missing = 0, counts = 0, lastCount = 0;
                for (int i = 0; i < 300; ++i) {
                    target.push_back(-1);
                    // Two fixes the receiver did not send.
                    if (i == 150 || i == 151) continue;
                    const int64_t at = i * intervalUs + static_cast<int64_t>(random() % (2 * jitterUs + 1)) - jitterUs;
                    gaps.Mark(at);
                    count.Fix(at, gaps.Count() > 0 ? static_cast<double>(gaps.MedianUs()) * 1e-6 : 0.0, t, t);
                    const int fixes = count.Fixes(true);
                    ASSERT_EQ(fixes, count.Fixes(false));
                    if (i > 40) counts += fixes != lastCount;
                    lastCount = fixes;
                    if (fixes > 0) target.back() = i + fixes;
                    h.Push({at, static_cast<uint16_t>(i), static_cast<uint16_t>(i), count.Interval(), fixes, fixes}, t);
                    uint16_t on = 0, off = 0;
                    ASSERT_TRUE(h.MasksAt(at, t, t, on, off));
                    ASSERT_EQ(on, off);
                    if (i < 20 + fixes) continue;
                    const bool forThisFix = std::find(target.begin(), target.end(), i) != target.end();
                    if (forThisFix) wrong += target[on] != i;
                    else missing += target[on] > i || target[on] < i - 2;
                }
                EXPECT_EQ(wrong, 0) << "masks at another fix than theirs";
                EXPECT_EQ(missing, 0) << "after the gap, a mask for a later fix or a staler one";
                EXPECT_EQ(counts, 0) << "the count changed with the jitter";
                // The fixes the look-ahead time reaches; where it lies within
                // the jitter of a count's bound, either.
                const double reach = t * hz - 0.1;
                EXPECT_LE(std::abs(lastCount - CSectionMaskHistory::LookAheadFixes(t, 1.0 / hz)),
                          std::fabs(reach - std::round(reach)) < 0.05 ? 1 : 0);
            }
        }
    }
}

}  // namespace
