// The coverage legend's bands and colours.
#include <gtest/gtest.h>

#include "GUI_2/CoverageLegend.h"

namespace {

class CoverageLegend : public testing::Test {
protected:
    // The program's legend is one per process: start each test from off.
    void SetUp() override { InitCoverageLegend(0.0); }
};

TEST_F(CoverageLegend, MaximumSplitsIntoTenEqualBands)
{
    EXPECT_FALSE(IsCoverageLegendOn());
    InitCoverageLegend(320.0);
    ASSERT_TRUE(IsCoverageLegendOn());
    const double limits[] = {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320};
    for (int band = 0; band < 11; ++band) EXPECT_DOUBLE_EQ(GetCoverageLegendBandLimit(band), limits[band]) << band;

    const struct {
        double rate;
        TColor colour;
    } rows[] = {
        {32.0, 0x004080}, {32.5, 0x8000C0}, {400.0, 0x404000}, {0.0, 0xFFFFFF},
        {-5.0, 0xFFFFFF}, {0.01, 0x004080}, {320.0, 0x404000}, {288.5, 0x404000}, {200.0, 0x00FF00},
    };
    for (const auto& r : rows) EXPECT_EQ(GetCoverageLegendColour(r.rate), r.colour) << r.rate;

    EXPECT_EQ(GetCoverageLegendBandColour(0), 0xFFFFFFu);
    EXPECT_EQ(GetCoverageLegendBandColour(6), 0x00C0E0u);
    EXPECT_EQ(GetCoverageLegendBandColour(10), 0x404000u);
    for (int band : {11, -1}) {
        EXPECT_EQ(GetCoverageLegendBandColour(band), 0u) << band;
        EXPECT_EQ(GetCoverageLegendBandLimit(band), 0.0) << band;
    }
}

TEST_F(CoverageLegend, ZeroOrNegativeMaximumSwitchesItOffAndKeepsTheLimits)
{
    InitCoverageLegend(100.0);
    for (double off : {0.0, -10.0}) {
        InitCoverageLegend(off);
        EXPECT_FALSE(IsCoverageLegendOn());
        EXPECT_EQ(GetCoverageLegendColour(0.0), 0u);
        EXPECT_EQ(GetCoverageLegendColour(50.0), 0u);
        for (int band : {0, 5, 10}) {
            EXPECT_EQ(GetCoverageLegendBandColour(band), 0u);
            EXPECT_EQ(GetCoverageLegendBandLimit(band), 0.0);
        }
    }
    // Switching on again needs a positive maximum; the off calls left the
    // old limits, which a new maximum replaces.
    InitCoverageLegend(50.0);
    EXPECT_DOUBLE_EQ(GetCoverageLegendBandLimit(10), 50.0);
    EXPECT_EQ(GetCoverageLegendColour(50.0), 0x404000u);

    // A legend of one's own does not touch the program's.
    CCoverageLegend own;
    own.Init(10.0);
    EXPECT_DOUBLE_EQ(own.GetBandLimit(1), 1.0);
    EXPECT_DOUBLE_EQ(GetCoverageLegendBandLimit(1), 5.0);
}

}  // namespace
