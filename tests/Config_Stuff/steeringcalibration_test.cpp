// The gyro steadiness algorithm and the hydraulic valve table on worked
// values, and look-ups on damaged tables.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "API/Config_Stuff/AutoSteerParams.h"
#include "API/Config_Stuff/DBConnection.h"
#include "API/Config_Stuff/HydTableParams.h"
#include "tests/Support/TempDir.h"

namespace {

TEST(Gyro, FirstReadingNearTheCentreMakesItSteadyAtOnce) {
    CGyro near(20, 500);
    EXPECT_EQ(near.AddReading(1.5, 505), 1.5);
    EXPECT_TRUE(near.Steady);
    EXPECT_EQ(near.Centre, 500);  // (505 + 5 x 500) / 6 = 500, store mean 500
    EXPECT_EQ(near.Output, 1.5);

    CGyro far(20, 500);
    EXPECT_EQ(far.AddReading(1.5, 511), 1.5);
    EXPECT_FALSE(far.Steady);
    EXPECT_EQ(far.Centre, 500);
}

TEST(Gyro, SixEqualReadingsSettleTheCentreAndLaterReadingsAreCorrected) {
    CGyro gyro(20, 500);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(gyro.AddReading(0.25 * i, 600), 0.25 * i);
        EXPECT_FALSE(gyro.Steady) << "reading " << i + 1;
    }
    EXPECT_EQ(gyro.AddReading(9.0, 600), 9.0);
    EXPECT_TRUE(gyro.Steady);
    EXPECT_EQ(gyro.Centre, 510);  // (600 + 9 x 500) / 10
    auto store = gyro.GetStore();
    EXPECT_EQ(store[0], 600);
    EXPECT_EQ(store[1], 500);

    // 700 breaks the window, so the centre stays and the reading is corrected.
    EXPECT_DOUBLE_EQ(gyro.AddReading(0.0, 700), (700 - 510) * 0.0390625);
    EXPECT_DOUBLE_EQ(gyro.Output, 7.421875);
    EXPECT_EQ(gyro.Centre, 510);
}

TEST(Gyro, AZeroInTheWindowIsFilledInPlace) {
    CGyro gyro(20, 500);
    gyro.AddReading(0.0, 0);  // window not steady: moves up with the 0 first
    EXPECT_EQ(gyro.GetWindow()[0], 0);
    EXPECT_FALSE(gyro.Steady);
    EXPECT_EQ(gyro.AddReading(2.0, 498), 2.0);
    auto w = gyro.GetWindow();
    EXPECT_EQ(w[0], 498);  // took the 0's place; nothing moved
    EXPECT_EQ(w[1], 500);
    EXPECT_EQ(w[5], 500);
    EXPECT_FALSE(gyro.Steady);  // the fill returns before any steadiness test
    gyro.AddReading(2.0, 499);
    EXPECT_TRUE(gyro.Steady);
}

TEST(Gyro, CopyAndEqualityCoverTheWholeState) {
    CGyro a(20, 500), b(20, 500);
    EXPECT_TRUE(a.Equals(b));
    a.AddReading(0.0, 600);  // only the window changes
    EXPECT_TRUE(a.Differs(b));
    b.CopyFrom(a);
    EXPECT_TRUE(a.Equals(b));
    EXPECT_EQ(b.GetWindow(), a.GetWindow());
}

// A loaded centre column replaces the centre only, and the gyro is not
// steady until its own readings make it so.
TEST(Gyro, LoadedCentreReplacesOnlyTheCentre) {
    testsupport::TempDir dir;
    DBConnection db;
    ASSERT_TRUE(db.Open(dir / "Tessarow.QVD"));
    CAutoSteerParams saved(3);
    saved.Gyro2.Centre = 530;
    ASSERT_TRUE(saved.Save(&db));
    CAutoSteerParams loaded(3);
    ASSERT_TRUE(loaded.Load(&db));
    EXPECT_EQ(loaded.Gyro2.Centre, 530);
    EXPECT_FALSE(loaded.Gyro2.Steady);
    auto w = loaded.Gyro2.GetWindow();
    EXPECT_TRUE(std::all_of(w.begin(), w.end(), [](int32_t r) { return r == 500; }));
}

// ---------------------------------------------------------------- hydraulic table

TEST(HydTable, DefaultTableAndItsLookUps) {
    CHydTableParams t(1);
    const double y[] = {0, 0.526, 1.184, 2.138, 3.246, 5.082, 7.61, 10.966, 15.016, 18.138, 20.0};
    for (int i = 0; i <= 10; ++i) {
        EXPECT_DOUBLE_EQ(t.GetX(i), 100.0 * i);
        EXPECT_NEAR(t.GetY(i), y[i], 1e-12);
    }
    EXPECT_EQ(t.GetDY(10), 1.0);
    EXPECT_EQ(t.GetX(11), 0.0);
    EXPECT_EQ(t.GetY(-1), 0.0);
    EXPECT_NEAR(t.GetYAtX(150), 0.855, 1e-12);
    EXPECT_DOUBLE_EQ(t.GetYAtX(1000), 20.0);
    EXPECT_DOUBLE_EQ(t.GetYAtX(5000), 20.0);
    EXPECT_EQ(t.GetYAtX(-1), 0.0);
    EXPECT_EQ(t.GetYAtX(0), 0.0);

    EXPECT_EQ(t.GetXForY(0), 0.0);
    EXPECT_EQ(t.GetXForY(25), 1000.0);
    // 1.0 lies at x = 172.036...: the last 0.1 step still below it is 172.0.
    double x = t.GetXForY(1.0);
    EXPECT_NEAR(x, 172.0, 1e-9);
    EXPECT_LT(t.GetYAtX(x), 1.0);
    EXPECT_GE(t.GetYAtX(x + 0.1), 1.0);
    // Exactly a table value: every step below the point is still short of
    // it, and the walk lands exactly on the point.
    EXPECT_EQ(t.GetXForY(t.GetY(5)), 500.0);
}

TEST(HydTable, SteeringMaxAndValveRangeOnTheWorkedValues) {
    CHydTableParams t(1);
    EXPECT_FALSE(t.SetSteeringMax(45));
    EXPECT_FALSE(t.SetSteeringMax(0));
    EXPECT_FALSE(t.SetSteeringMax(std::nan("")));
    EXPECT_DOUBLE_EQ(t.GetSteeringMax(), 20.0);
    EXPECT_TRUE(t.SetSteeringMax(30));
    EXPECT_DOUBLE_EQ(t.GetY(10), 30.0);
    EXPECT_NEAR(t.GetY(5), 7.623, 1e-12);

    EXPECT_TRUE(t.SetMinValve(200));
    for (int i = 0; i <= 10; ++i) EXPECT_NEAR(t.GetX(i), 200 + 80.0 * i, 1e-9);
    EXPECT_TRUE(t.SetMaxValve(500));
    for (int i = 0; i <= 10; ++i) EXPECT_NEAR(t.GetX(i), 200 + 30.0 * i, 1e-9);
    EXPECT_EQ(t.GetMinValve(), 200.0);
    EXPECT_NEAR(t.GetMaxValve(), 500.0, 1e-9);
}

// A minimum at or above the top point, or a maximum at or below the bottom
// point, would put X out of order; such values are refused.
TEST(HydTable, ValveLimitsThatBreakTheOrderAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct {
        bool min;
        double value;
    } refused[] = {{true, 1000}, {true, 1500}, {true, nan}, {true, -inf},
                   {false, 0},   {false, -10}, {false, nan}, {false, inf}};
    for (auto c : refused) {
        CHydTableParams t(1);
        auto before = t.GetXs();
        EXPECT_FALSE(c.min ? t.SetMinValve(c.value) : t.SetMaxValve(c.value)) << c.min << " " << c.value;
        EXPECT_EQ(t.GetXs(), before);
    }
    CHydTableParams t(1);
    EXPECT_TRUE(t.SetMinValve(999.5));
    auto x = t.GetXs();
    EXPECT_TRUE(std::is_sorted(x.begin(), x.end()));
    EXPECT_GE(t.GetXForY(10.0), 999.5);
    EXPECT_LE(t.GetXForY(10.0), 1000.0);
}

// Damaged rows loaded from the file: huge or equal X values, where adding
// 0.1 no longer changes x, must still give an answer at once, and an answer
// on (or one step below) the segment that holds the rate.
TEST(HydTable, DamagedTablesCannotHangALookUp) {
    testsupport::TempDir dir;
    DBConnection db;
    ASSERT_TRUE(db.Open(dir / "Tessarow.QVD"));
    CHydTableParams saved(2);
    ASSERT_TRUE(saved.Save(&db));
    struct {
        const char* damage;
        double y, low, high;
    } cases[] = {
        {"X0=1e17, X1=1e17+64, X2=2e17", 1.0, 0.99e17, 2e17},  // x + 0.1 == x
        {"X1=0, X2=1e300", 1.0, 0.0, 1e300},                    // a segment of 1e301 steps
        {"X3=200", 2.0, 200.0, 200.0},                          // a segment of no width ends on its point
        {"X5=400, X6=300", 6.0, 399.9, 399.9},                  // out of order: one step below its start
        {"X4=1e400", 3.0, 300.0, 300.0},                        // stored as infinity: its start
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.damage);
        ASSERT_TRUE(saved.Save(&db));
        ASSERT_TRUE(db.ExecBatch(std::string("UPDATE HydTable SET ") + c.damage + ";"));
        CHydTableParams t(2);
        ASSERT_TRUE(t.Load(&db));
        double x = t.GetXForY(c.y);
        EXPECT_GE(x, c.low);
        EXPECT_LE(x, c.high);
    }
    // The walk is bounded by a fixed number of whole steps per segment.
    CHydTableParams t(2);
    ASSERT_TRUE(saved.Save(&db));
    ASSERT_TRUE(db.ExecBatch("UPDATE HydTable SET X10=1e6;"));
    ASSERT_TRUE(t.Load(&db));
    double x = t.GetXForY((18.138 + 20.0) / 2);
    const double step = (1e6 - 900) / CHydTableParams::kMaxStepsPerSegment;
    EXPECT_NEAR(x, 900 + (1e6 - 900) / 2, step + 1e-6);
}

TEST(HydTable, RoundTripsAndCopies) {
    testsupport::TempDir dir;
    DBConnection db;
    ASSERT_TRUE(db.Open(dir / "Tessarow.QVD"));
    CHydTableParams t(4);
    ASSERT_TRUE(t.SetMinValve(123.25));
    ASSERT_TRUE(t.SetSteeringMax(33.5));
    ASSERT_TRUE(t.Save(&db));
    CHydTableParams back(4);
    ASSERT_TRUE(back.Load(&db));
    for (int i = 0; i <= 10; ++i) {
        EXPECT_NEAR(back.GetX(i), t.GetX(i), 5e-9);
        EXPECT_NEAR(back.GetY(i), t.GetY(i), 5e-9);
        EXPECT_EQ(back.GetDY(i), t.GetDY(i));
    }
    CHydTableParams copy(9);
    copy.CopyFrom(t);
    EXPECT_TRUE(copy.Equals(t));
    EXPECT_EQ(copy.RigId, 4);
    copy.SetSteeringMax(10);
    EXPECT_TRUE(copy.Differs(t));
}

}  // namespace
