#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "API/Kernel/BoomSectionManager.h"
#include "API/Kernel/CoverageLineManager.h"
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

// Steps at fixes a millisecond or two off their time, each worked out at a
// rate read a little off too: a look-ahead of a whole number of intervals
// applies at the fix that many on, every time, and a look-ahead a fifth of
// an interval longer at the one after.
TEST(SectionMaskHistory, AMaskAppliesAtTheFixItWasWorkedOutForWhateverTheJitter) {
    struct SCase {
        double Hz, Seconds;
        int Fixes;  // on from the step
    };
    const SCase cases[] = {{1, 1.0, 1}, {1, 2.0, 2}, {1, 1.2, 2}, {1, 0.6, 1}, {2, 0.5, 1}, {2, 1.0, 2},
                           {2, 0.6, 2}, {10, 0.5, 5}, {10, 1.0, 10}, {10, 1.2, 12}, {20, 0.6, 12}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Hz << " Hz, " << c.Seconds << " s");
        const int64_t intervalUs = std::llround(1e6 / c.Hz);
        EXPECT_EQ(CSectionMaskHistory::LookAheadFixes(c.Seconds, 1.0 / c.Hz), c.Fixes);
        for (int64_t jitterUs : {1000, 2000}) {
            CSectionMaskHistory h;
            std::mt19937 random(3);
            int late = 0;
            for (int i = 0; i < 200; ++i) {
                const int64_t at = i * intervalUs + (random() % 2 == 0 ? -jitterUs : jitterUs);
                // The rate as read from gaps between jittered fixes.
                const double interval = (intervalUs + (random() % 3 - 1) * 2 * jitterUs) * 1e-6;
                h.Push(at, static_cast<uint16_t>(i), static_cast<uint16_t>(i), c.Seconds, interval);
                uint16_t on = 0, off = 0;
                ASSERT_TRUE(h.MasksAt(at, c.Seconds, c.Seconds, on, off));
                if (i >= c.Fixes) late += on != i - c.Fixes;
            }
            EXPECT_EQ(late, 0) << jitterUs << " us";
        }
    }
}

}  // namespace
