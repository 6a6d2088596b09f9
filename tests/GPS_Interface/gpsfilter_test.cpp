// The fix filter: quality, satellite and HDOP rules, the six-fix history,
// the smoothed heading, the heading changes and the turn state.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "API/Geometry/Alarms.h"
#include "API/GPS_Interface/GPSFilterManager.h"
#include "API/JobPersist/WorkCollection.h"

namespace {

constexpr double kHdopLimit = 3.0;

CCoordinate Fix(int quality, int satellites, double hdop, double heading = 0.0, double easting = 500000.0,
                double northing = 5750000.0) {
    CCoordinate c(1, 32, true, kDatumWgs84, 50.0, easting, northing);
    c.SetQuality(static_cast<uint8_t>(quality));
    c.SetSatellites(satellites);
    c.SetHdop(hdop);
    c.SetHeading(heading);
    c.SetFixStatus(quality);
    return c;
}

class FilterTest : public ::testing::Test {
protected:
    CAlarmRegistry alarms;
    CWorkCollection work{&alarms};
    CGPSFilterManager filter{&work, kHdopLimit};

    // Accepted fixes with the given headings, one after another.
    void FeedHeadings(const std::vector<double>& headings) {
        for (double h : headings) ASSERT_TRUE(filter.AcceptFix(Fix(4, 12, 0.8, h)));
    }
    uint8_t TurnState() {
        std::lock_guard<std::recursive_mutex> g(work.GetLock());
        return work.TurnState;
    }
    double SmoothedHeading() {
        std::lock_guard<std::recursive_mutex> g(work.GetLock());
        return work.SmoothedHeading;
    }
};

TEST_F(FilterTest, NullFixOrNoWorkStateIsRejectedWithoutSideEffects) {
    work.SetGuiding(true);
    EXPECT_FALSE(filter.AcceptFix(nullptr));
    CGPSFilterManager detached(nullptr, kHdopLimit);
    EXPECT_FALSE(detached.AcceptFix(Fix(4, 12, 0.8)));
    std::lock_guard<std::recursive_mutex> g(work.GetLock());
    EXPECT_EQ(work.Guiding, 1);
    EXPECT_EQ(work.FixHistory.GetCount(), 0);
}

// Each row: one fix on a history that already holds an accepted fix.
struct QualityCase {
    int quality, satellites;
    double hdop;
    bool accepted, haveFix, differential, hdopOk, enoughSatellites;
};

TEST_F(FilterTest, QualitySatelliteAndHdopTable) {
    const QualityCase cases[] = {
        {0, 12, 0.8, false, false, false, true, true},   // no fix: rejected
        {0, 2, 9.0, false, false, false, false, false},  // flags still set for a no-fix
        {1, 8, 0.8, true, false, false, true, true},     // autonomous: neither flag
        {2, 8, 0.8, true, true, true, true, true},       // differential
        {4, 8, 0.8, true, true, true, true, true},       // RTK fixed
        {5, 8, 3.0, true, true, true, true, true},       // HDOP at the limit is fine
        {2, 8, 4.5, true, true, true, false, true},      // HDOP never rejects
        {2, 3, 0.8, false, true, true, true, false},     // too few satellites
        {1, 4, 0.8, true, false, false, true, true},     // four are enough
    };
    ASSERT_TRUE(filter.AcceptFix(Fix(4, 12, 0.8)));
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "q" << c.quality << " sats " << c.satellites << " hdop " << c.hdop);
        work.SetGuiding(true);
        work.SetActiveRunLineId(7);
        EXPECT_EQ(filter.AcceptFix(Fix(c.quality, c.satellites, c.hdop)), c.accepted);
        EXPECT_EQ(work.GetGpsHaveFix(), c.haveFix);
        EXPECT_EQ(work.GetGpsDifferential(), c.differential);
        EXPECT_EQ(work.GetGpsHdopOk(), c.hdopOk);
        EXPECT_EQ(work.GetGpsEnoughSatellites(), c.enoughSatellites);
        std::lock_guard<std::recursive_mutex> g(work.GetLock());
        EXPECT_EQ(work.Guiding, c.accepted ? 1 : 0);
        EXPECT_EQ(work.ActiveRunLineId, c.accepted ? 7 : -1);
    }
}

TEST_F(FilterTest, FirstFixStartsTheHistoryWhateverItsSatellites) {
    // Sequences of (quality, satellites) and whether each is accepted.
    EXPECT_TRUE(filter.AcceptFix(Fix(1, 3, 0.8)));
    EXPECT_FALSE(work.GetGpsEnoughSatellites());
    EXPECT_EQ(work.FixHistory.GetCount(), 1);
    EXPECT_FALSE(filter.AcceptFix(Fix(1, 3, 0.8)));
    EXPECT_EQ(work.FixHistory.GetCount(), 1);
    EXPECT_TRUE(filter.AcceptFix(Fix(2, 5, 0.8)));
    EXPECT_EQ(work.FixHistory.GetCount(), 2);

    // A no-fix never starts a history.
    CAlarmRegistry otherAlarms;
    CWorkCollection other(&otherAlarms);
    CGPSFilterManager fresh(&other, kHdopLimit);
    EXPECT_FALSE(fresh.AcceptFix(Fix(0, 12, 0.8)));
    EXPECT_EQ(other.FixHistory.GetCount(), 0);
    EXPECT_TRUE(fresh.AcceptFix(Fix(2, 12, 9.9)));
    EXPECT_FALSE(other.GetGpsHdopOk());
}

TEST_F(FilterTest, HistoryKeepsSixOwnCopiesUnderConsecutiveKeys) {
    for (int i = 0; i < 9; ++i) {
        // The caller frees its fix right away; the history must not point at it.
        auto mine = std::make_unique<CCoordinate>(Fix(4, 12, 0.8, 10.0 * i));
        ASSERT_TRUE(filter.AcceptFix(mine.get()));
        std::lock_guard<std::recursive_mutex> g(work.FixHistory.GetLock());
        for (auto* n = work.FixHistory.GetFirst(); n; n = work.FixHistory.GetNext(n)) EXPECT_NE(n->data, mine.get());
    }
    std::lock_guard<std::recursive_mutex> g(work.FixHistory.GetLock());
    ASSERT_EQ(work.FixHistory.GetCount(), 6);
    uint32_t key = 3;
    for (auto* n = work.FixHistory.GetFirst(); n; n = work.FixHistory.GetNext(n), ++key) {
        EXPECT_EQ(n->key1, key);
        EXPECT_DOUBLE_EQ(n->data->GetHeading(), 10.0 * key);
    }
    // The work state's clear frees the copies (ASan reports a double free
    // if the filter or the caller still owned one).
    work.Clear();
    EXPECT_EQ(work.FixHistory.GetCount(), 0);
}

TEST_F(FilterTest, HistoryRestartsAfterTheWorkStateIsCleared) {
    FeedHeadings({0, 0, 0});
    work.Clear();
    // The next fix is the first of a new history again.
    EXPECT_TRUE(filter.AcceptFix(Fix(1, 2, 0.8)));
    EXPECT_EQ(work.FixHistory.GetCount(), 1);
}

struct SmoothCase {
    std::vector<double> newestFour;  // oldest first
    double expected;
};

TEST_F(FilterTest, SmoothedHeadingAveragesTheNewestFourAcrossNorth) {
    const SmoothCase cases[] = {
        {{10, 20, 30, 40}, 25},
        {{358, 359, 1, 2}, 360},  // 360 is not above 360 and stays
        {{359, 1, 3, 5}, 2},      // 362 wraps to 2
        {{2, 1, 359, 358}, 0},
        {{5, 3, 1, 359}, 2},
        {{1, 358, 355, 352}, 356.5},  // -3.5 wraps to 356.5
        {{180, 190, 170, 180}, 180},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "ending " << c.newestFour.back());
        work.Clear();
        {
            std::lock_guard<std::recursive_mutex> g(work.GetLock());
            work.SmoothedHeading = -1;
        }
        // The heading is only smoothed once the history holds six fixes.
        FeedHeadings({123, 234});
        FeedHeadings({c.newestFour[0], c.newestFour[1], c.newestFour[2]});
        EXPECT_EQ(SmoothedHeading(), -1);
        FeedHeadings({c.newestFour[3]});
        EXPECT_NEAR(SmoothedHeading(), c.expected, 1e-9);
    }
}

TEST_F(FilterTest, HeadingChangesOfTheLastSixFixes) {
    FeedHeadings({10, 12, 15, 19, 24});
    EXPECT_EQ(work.GetAverageHeadingChange(), 0.0);  // five fixes: not yet
    FeedHeadings({30});
    EXPECT_NEAR(work.GetAverageHeadingChange(), 4.0, 1e-9);
    const double expected[5] = {2, 3, 4, 5, 6};  // index 4 is the newest change
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(work.GetHeadingChangeHistory(i), expected[i], 1e-9) << i;

    // Across north the changes are the short way round.
    FeedHeadings({350, 355, 0, 5, 10, 5});
    const double wrapped[5] = {5, 5, 5, 5, -5};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(work.GetHeadingChangeHistory(i), wrapped[i], 1e-9) << i;
    EXPECT_NEAR(work.GetAverageHeadingChange(), 3.0, 1e-9);
}

// The turn state over one speed band: 5n points stepping along headings hA
// (between P3 and P2), hB (P2 to P1) and hC (P1 to P0); older points run
// along hA too.
struct TurnCase {
    const char* name;
    double hA, hB, hC;
    uint8_t expected;
};

TEST_F(FilterTest, TurnStateInEverySpeedBand) {
    const double speeds[] = {25.0, 12.0, 7.0, 2.0};
    const int spacings[] = {5, 7, 18, 40};
    const TurnCase cases[] = {
        {"straight", 45, 45, 45, 1},
        {"right", 40, 46, 52, 2},
        {"left", 52, 46, 40, 0},
        {"right then left", 40, 46, 40, 1},
        {"right only once", 40, 40, 46, 1},
        {"right across north", 357, 3, 9, 2},
        {"left across north", 9, 3, 357, 0},
        {"small change", 40, 44, 48, 1},
    };
    for (int band = 0; band < 4; ++band) {
        const int n = spacings[band];
        ASSERT_EQ(CGPSFilterManager::TurnSpacingForSpeed(speeds[band]), n);
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << speeds[band] << " km/h, " << c.name);
            CAlarmRegistry a;
            CWorkCollection w(&a);
            CGPSFilterManager f(&w, kHdopLimit);
            w.SetGroundSpeed(speeds[band]);
            {
                std::lock_guard<std::recursive_mutex> g(w.GetLock());
                w.TurnState = 99;
            }
            const double step = speeds[band] / 3.6 * 0.2;
            double x = 500000.0, y = 5750000.0;
            const int total = 5 * n;
            for (int i = 0; i < total; ++i) {
                // i counts from the oldest point; k = total - i counts from the newest.
                const int k = total - i;
                ASSERT_TRUE(f.AcceptFix(Fix(4, 12, 0.8, 0.0, x, y)));
                std::lock_guard<std::recursive_mutex> g(w.GetLock());
                if (i < total - 1) {
                    ASSERT_EQ(w.TurnState, 99) << "computed early at point " << i + 1;
                }
                // The step towards the next (newer) point.
                const double h = (k - 1 >= 2 * n) ? c.hA : (k - 1 >= n) ? c.hB : c.hC;
                x += step * std::sin(h * M_PI / 180.0);
                y += step * std::cos(h * M_PI / 180.0);
            }
            std::lock_guard<std::recursive_mutex> g(w.GetLock());
            EXPECT_EQ(w.TurnState, c.expected);
        }
    }
}

TEST_F(FilterTest, PointHistoryStaysWithinTheBandLimit) {
    struct Band {
        double speed;
        int limit;
    };
    for (const Band b : {Band{25.0, 75}, Band{12.0, 100}, Band{7.0, 125}, Band{2.0, 225}}) {
        SCOPED_TRACE(b.speed);
        EXPECT_EQ(CGPSFilterManager::PointLimitForSpeed(b.speed), b.limit);
        CAlarmRegistry a;
        CWorkCollection w(&a);
        CGPSFilterManager f(&w, kHdopLimit);
        w.SetGroundSpeed(b.speed);
        for (int i = 0; i < b.limit + 30; ++i) ASSERT_TRUE(f.AcceptFix(Fix(4, 12, 0.8, 0.0, 500000.0, 5750000.0 + i)));
        EXPECT_EQ(f.GetPointCount(), b.limit);
    }
    // Band edges.
    EXPECT_EQ(CGPSFilterManager::TurnSpacingForSpeed(20.0), 5);
    EXPECT_EQ(CGPSFilterManager::TurnSpacingForSpeed(19.99), 7);
    EXPECT_EQ(CGPSFilterManager::TurnSpacingForSpeed(10.0), 7);
    EXPECT_EQ(CGPSFilterManager::TurnSpacingForSpeed(9.99), 18);
    EXPECT_EQ(CGPSFilterManager::TurnSpacingForSpeed(5.0), 18);
    EXPECT_EQ(CGPSFilterManager::TurnSpacingForSpeed(4.99), 40);
}

TEST_F(FilterTest, RejectedFixesLeaveThePointHistoryAlone) {
    FeedHeadings({0, 0});
    EXPECT_EQ(filter.GetPointCount(), 2);
    EXPECT_FALSE(filter.AcceptFix(Fix(0, 12, 0.8)));
    EXPECT_FALSE(filter.AcceptFix(Fix(2, 1, 0.8)));
    EXPECT_EQ(filter.GetPointCount(), 2);
    EXPECT_EQ(filter.GetFixNumber(), 2);
}

}  // namespace
