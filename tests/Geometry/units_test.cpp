/*
 * Checks unit conversion, angle factors, the elapsed-time timer and decimal truncation against
 * values worked out by hand. Conversion is tested in three ways: a table of single results, trips
 * there and back, and temperatures, which need an offset as well as a factor. A pair of units
 * without a rule is expected to give 0, not an error. The timer runs on a clock that the test
 * moves itself, so its readings are exact and nothing sleeps.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "API/Geometry/PrecisionTimer.h"
#include "API/Geometry/Units.h"

TEST(ConvertUnits, Table) {
    struct Case { double value; int from, to; double want; };
    const Case cases[] = {
        {10, eut_L_PER_HA, eut_GAL_PER_ACRE, 10 * 0.2641721 / 2.471044},
        {1, eut_LITRE, eut_MILLILITRE, 1000},
        {1, eut_MILLILITRE, eut_LITRE, 0},
        {1, eut_METRE, eut_MILLIMETRE, 0},
        {7.5, eut_MILLIMETRE, eut_MILLIMETRE, 7.5},
        {100, eut_KMH, eut_MPH, 62.13712},
        {1, eut_BAR, eut_KPA, 100},
        {1, eut_TONNE, eut_TON, 1.102311},
        {1, eut_KG, eut_LB, 2.204623},
        {1, eut_METRE, eut_FOOT, 3.28084},
        {1000, eut_MILLIMETRE, eut_INCH, 39.37008},
        {1, eut_HECTARE, eut_ACRE, 2.471044},
        {100, eut_KPA, eut_BAR, 1},
        {100, eut_KPA, eut_PSI, 14.50377},
        {1, eut_GALLON, eut_MILLILITRE, 1000 / 0.2641721},
        {1, eut_L_PER_MIN, eut_GAL_PER_MIN, 0.2641721},
        {1, eut_KG_PER_MIN, eut_LB_PER_MIN, 2.204623},
        {1000, eut_ML_PER_HA, eut_FLOZ_PER_ACRE, 1000 * 0.03381402 / 2.471044},
        {1, eut_G_PER_HA, eut_OZ_PER_ACRE, 0.03527396 / 2.471044},
        {1, eut_KG_PER_HA, eut_LB_PER_ACRE, 2.204623 / 2.471044},
        {5, eut_HECTARE, eut_KG, 0},
        {5, eut_NONE, eut_KG, 0},
        {5, 31, 1, 0},
    };
    // The tolerance grows with the expected value but never falls below 1e-9, so rows expecting 0
    // still have a usable margin. For 1000 it is 1e-6.
    for (const auto& c : cases)
        EXPECT_NEAR(ConvertUnits(c.value, c.from, c.to), c.want, 1e-9 * std::max(1.0, std::fabs(c.want)))
            << c.from << " -> " << c.to;
    // The literal pins the result itself, whereas the table row derives its expectation from the
    // two factors.
    EXPECT_DOUBLE_EQ(ConvertUnits(10, eut_L_PER_HA, eut_GAL_PER_ACRE), 1.069070805699939);
}

TEST(ConvertUnits, RoundTrips) {
    // Only pairs with a rule in both directions belong here. Litre to millilitre would fail, since
    // the table expects 0 on the way back.
    const std::pair<int, int> pairs[] = {
        {eut_KG, eut_LB},         {eut_METRE, eut_FOOT},      {eut_METRE, eut_INCH},
        {eut_HECTARE, eut_ACRE},  {eut_L_PER_HA, eut_GAL_PER_ACRE}, {eut_ML_PER_HA, eut_GAL_PER_ACRE},
        {eut_KG_PER_HA, eut_LB_PER_ACRE}, {eut_G_PER_HA, eut_OZ_PER_ACRE}, {eut_ML_PER_HA, eut_FLOZ_PER_ACRE},
        {eut_LITRE, eut_GALLON},  {eut_L_PER_MIN, eut_GAL_PER_MIN}, {eut_KG_PER_MIN, eut_LB_PER_MIN},
        {eut_KPA, eut_PSI},       {eut_KPA, eut_BAR},         {eut_KMH, eut_MPH},
        {eut_TONNE, eut_TON},     {eut_MILLIMETRE, eut_FOOT},
    };
    for (auto [a, b] : pairs) {
        double there = ConvertUnits(12.5, a, b);
        EXPECT_NEAR(ConvertUnits(there, b, a), 12.5, 1e-9) << a << " <-> " << b;
    }
}

TEST(Maths, DegreeFactors) {
    EXPECT_NEAR(DegToRad * 180.0, 3.141592653589793, 1e-15);
    EXPECT_NEAR(RadToDeg * 3.141592653589793, 180.0, 1e-12);
    double integral = 0;
    EXPECT_DOUBLE_EQ(MathsModf(3.25, &integral), 0.25);
    EXPECT_DOUBLE_EQ(integral, 3.0);
}

TEST(PrecisionTimer, OnAManualClock) {
    platform::ManualClock clock;
    CPrecisionTimer t(clock);
    EXPECT_EQ(t.GetElapsedMs(), 0);  // never started
    EXPECT_EQ(t.Stop(), 0);          // stopping it reports nothing either
    t.Start();
    EXPECT_EQ(t.GetElapsedUs(), 0);  // same microsecond
    clock.Advance(std::chrono::microseconds(1500));
    EXPECT_EQ(t.GetElapsedUs(), 1500);
    // Milliseconds are cut, not rounded: 1500 us reads as 1.
    EXPECT_EQ(t.GetElapsedMs(), 1);
    EXPECT_TRUE(t.IsRunning());
    clock.Advance(std::chrono::microseconds(2500));
    // Stop returns the whole run in microseconds, 1500 + 2500, not the time since the last
    // reading.
    EXPECT_EQ(t.Stop(), 4000);
    clock.Advance(std::chrono::seconds(1));
    EXPECT_EQ(t.GetElapsedUs(), 4000);  // stopped: frozen
    t.Reset();
    EXPECT_EQ(t.GetElapsedUs(), 0);
    EXPECT_FALSE(t.IsRunning());
}

TEST(ConvertUnits, TemperatureBothWays) {
    EXPECT_EQ(ConvertUnits(25.0, eut_CELSIUS, eut_FAHRENHEIT), 77.0);
    EXPECT_EQ(ConvertUnits(68.0, eut_FAHRENHEIT, eut_CELSIUS), 20.0);
    // A zero input still gets the offset, so 0 must not be treated as "nothing to convert".
    EXPECT_EQ(ConvertUnits(0.0, eut_CELSIUS, eut_FAHRENHEIT), 32.0);
    EXPECT_EQ(ConvertUnits(1.0, eut_CELSIUS, eut_KMH), 0.0) << "no rule";
}

TEST(TruncateDecimals, CutsTheQuotientItMeans) {
    struct Case {
        double q;
        int decimals;
        double cut;
    };
    // A quotient a hair below a step counts as that step, others are cut. At 0 decimals,
    // 99.9999999999999 is 1e-13 short and gives 100, while 99.99999 is 1e-5 short and gives 99.
    const Case cases[] = {
        {1100 / 1.1, 1, 1000.0},  // 999.99999999999989
        {2000 / 3.0, 1, 666.6},   // cut, not rounded
        {1234 / 10.0, 1, 123.4},
        {0.0, 1, 0.0},
        {81.0399, 0, 81.0},
        {99.9999999999999, 0, 100.0},
        {99.99999, 0, 99.0},  // far from 100: cut
    };
    for (const Case& c : cases) EXPECT_EQ(units::TruncateDecimals(c.q, c.decimals), c.cut) << c.q;
}

TEST(TruncateDecimals, EveryPulseCountOverEverySteppedVolumeGivesTheExactTenth) {
    // Volumes as a row's arrows reach them (0.1 added again and again) and
    // as typed; the exact tenths of pulses / (tenths / 10) in whole numbers.
    int wrong = 0;
    double stepped = 0.0;
    for (int tenths = 1; tenths <= 200; ++tenths) {
        stepped += 0.1;
        const double typed = tenths / 10.0;
        for (int pulses = 1; pulses <= 3000; ++pulses) {
            // Integer division does the cutting without floating error: 7 pulses over 3 tenths is
            // 700 / 3 = 233, hence 23.3.
            const double exact = double(int64_t(pulses) * 100 / tenths) / 10.0;
            if (units::TruncateDecimals(pulses / stepped, 1) != exact) ++wrong;
            if (units::TruncateDecimals(pulses / typed, 1) != exact) ++wrong;
        }
    }
    // Mismatches are counted because 1.2 million separate expectations could flood the output.
    EXPECT_EQ(wrong, 0);
}
