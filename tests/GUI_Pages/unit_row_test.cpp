// The number row over a stored value that every page's unit rows share:
// over every unit pair the pages use and values that do not survive a
// conversion there and back, an unchanged commit keeps the stored value bit
// for bit, a stored value inside the limits is shown unclamped, and a typed
// value is stored so that it shows again as typed.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "API/Geometry/Units.h"
#include "GUI_2/Controls/UIMenuItem.h"
#include "GUI_2/Pages/PageRows.h"

namespace {

uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }

struct SRowUnitsCase {
    int stored, shown;
};

struct Pair {
    int stored, shown;
    double min, max;
};

const Pair kPairs[] = {
    {eut_L_PER_HA, eut_GAL_PER_ACRE, 0, 6553},   {eut_LITRE, eut_GALLON, 0, 100000},
    {eut_GAL_PER_MIN, eut_L_PER_MIN, 0, 9999.9}, {eut_KPA, eut_PSI, 0, 600},
    {eut_KMH, eut_MPH, 0, 160},                   {eut_METRE, eut_FOOT, -100, 200},
    {eut_MILLIMETRE, eut_INCH, 0, 10000},         {eut_CELSIUS, eut_FAHRENHEIT, 0, 200},
    {eut_KG_PER_HA, eut_LB_PER_ACRE, 0, 6553},    {eut_ML_PER_HA, eut_FLOZ_PER_ACRE, 0, 10000},
};

// A double row and the unit row over it.
struct Row {
    Row() { item.SetMenuType(emt_DOUBLE); }
    CUIMenuItem item;
    pages::TUnitRow row;
    double shown = 0.0;
};

TEST(UnitRow, UnchangedKeepsTheStoredBitsTypedShowsAgainAsTyped) {
    Row r;
    CUIMenuItem& item = r.item;
    int changedBack = 0, typedWrong = 0, clamped = 0;
    for (const Pair& p : kPairs)
        for (int decimals : {0, 1, 2, 3})
            for (int i = 0; i <= 400; ++i) {
                double stored = p.min + (p.max - p.min) * i / 400.0 + (i % 7) * 0.0137;
                if (stored > p.max) stored = p.max;
                const double before = stored;
                pages::TUnitRow row;
                double shown = 0.0;
                row.Bind(&item, &shown, stored, {p.stored, p.shown}, p.min, p.max, decimals);
                if (Bits(stored) != Bits(before) || shown != ConvertUnits(before, p.stored, p.shown)) ++clamped;
                if (row.Commit(stored) || Bits(stored) != Bits(before)) ++changedBack;
                // The driver types the next value the row can show.
                const double scale = std::pow(10.0, decimals);
                const double typed = (std::round(shown * scale) + 1.0) / scale;
                if (typed > item.GetDoubleMax() || row.ToStored(typed) > p.max) continue;
                shown = typed;
                const std::string text = item.DoFormatFloat(typed);
                row.Commit(stored);
                if (item.DoFormatFloat(ConvertUnits(stored, p.stored, p.shown)) != text) ++typedWrong;
            }
    EXPECT_EQ(clamped, 0);
    EXPECT_EQ(changedBack, 0);
    EXPECT_EQ(typedWrong, 0);
}

// Limits bound what the driver enters, never what is shown: a stored value
// outside them (set in the other unit system) is shown as stored, binding
// leaves it alone, and an unchanged commit keeps it.
TEST(UnitRow, AValueOutsideTheLimitsIsShownAsStoredAndKept) {
    struct Case {
        const char* what;
        bool shownLimits;  // BindShown, else Bind with stored limits
        SRowUnitsCase units;
        double min, max, stored;
        int decimals;
        const char* text;
    };
    const Case cases[] = {
        {"600 psi in metric", true, {eut_KPA, eut_KPA}, 0, 600, ConvertUnits(600.0, eut_PSI, eut_KPA), 1, "4136.9"},
        {"132 ft in metric", true, {eut_METRE, eut_METRE}, 0, 40, ConvertUnits(132.0, eut_FOOT, eut_METRE), 3,
         "40.234"},
        {"200 kPa air in psi", true, {eut_KPA, eut_PSI}, 0, 25, 200.0, 1, "29.0"},
        {"700 kPa over stored limits", false, {eut_KPA, eut_PSI}, 0, 600, 700.0, 1, "101.5"},
        {"below the least", false, {eut_METRE, eut_FOOT}, 0.5, 10, 0.1, 3, "0.328"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Row r;
        double stored = c.stored;
        if (c.shownLimits)
            r.row.BindShown(&r.item, &r.shown, stored, {c.units.stored, c.units.shown}, c.min, c.max, c.decimals);
        else
            r.row.Bind(&r.item, &r.shown, stored, {c.units.stored, c.units.shown}, c.min, c.max, c.decimals);
        EXPECT_EQ(r.item.ValueText(), c.text);
        EXPECT_EQ(Bits(stored), Bits(c.stored)) << "binding changes nothing";
        EXPECT_FALSE(r.row.Commit(stored));
        EXPECT_EQ(Bits(stored), Bits(c.stored));
        // A step enters a value within the limits again.
        r.item.Increment();
        const double least = r.item.GetDoubleMin(), most = r.item.GetDoubleMax();
        EXPECT_TRUE(r.shown >= least && r.shown <= most) << r.shown;
        EXPECT_TRUE(r.row.Commit(stored));
        EXPECT_EQ(r.item.DoFormatFloat(r.row.ToShown(stored)), r.item.ValueText());
    }
}

// A changed value is the number the row shows, converted once: steps from a
// converted value do not carry its remainder into the store, and a value
// stepped past the stored limits by the rounded row limit is kept at the
// limit and shown so.
TEST(UnitRow, ASteppedValueIsTheShownNumberConvertedOnce) {
    struct Case {
        const char* what;
        SRowUnitsCase units;
        double min, max, stored;
        int decimals, steps;
        const char* text;  // after the steps
        double kept;       // what the commit stores
    };
    const Case cases[] = {
        {"30 L/ha to 20.0 Gal/Ac", {eut_L_PER_HA, eut_GAL_PER_ACRE}, 0, 6553, 30.0, 1, 168, "20.0",
         ConvertUnits(20.0, eut_GAL_PER_ACRE, eut_L_PER_HA)},
        {"4.8 m to 16.000 ft", {eut_METRE, eut_FOOT}, 0, 100, 4.8, 3, 252, "16.000",
         ConvertUnits(16.0, eut_FOOT, eut_METRE)},
        {"123.456 L/ha up one", {eut_L_PER_HA, eut_L_PER_HA}, 0, 6553, 123.456, 1, 1, "123.6", 123.6},
        {"to the rounded limit", {eut_KPA, eut_PSI}, 0, 600, 599.0, 1, 2, "87.0", 600.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Row r;
        double stored = c.stored;
        r.row.Bind(&r.item, &r.shown, stored, {c.units.stored, c.units.shown}, c.min, c.max, c.decimals);
        for (int i = 0; i < c.steps; ++i) r.item.Increment();
        EXPECT_TRUE(r.row.Commit(stored));
        EXPECT_EQ(Bits(stored), Bits(c.kept)) << stored;
        EXPECT_EQ(r.item.ValueText(), c.text);
        EXPECT_EQ(r.item.DoFormatFloat(r.row.ToShown(stored)), c.text) << "shows what is stored";
        EXPECT_FALSE(r.row.Commit(stored)) << "committed again unchanged";
        EXPECT_EQ(Bits(stored), Bits(c.kept));
    }
}

// Limits that hold in either unit: 0 to 200 in the shown unit and the
// stored unit's 0 to 200 converted (a frost in °F).
TEST(UnitRow, LimitsInEitherUnitTakeBothRanges) {
    Row r;
    const double frost = -5.0;  // °C, entered as 23 °F
    r.row.BindEither(&r.item, &r.shown, frost, {eut_CELSIUS, eut_FAHRENHEIT}, 0, 200, 1);
    EXPECT_EQ(r.item.GetDoubleMin(), 0.0);
    EXPECT_EQ(r.item.GetDoubleMax(), 392.0);
    EXPECT_EQ(r.item.ValueText(), "23.0");
    double stored = frost;
    EXPECT_FALSE(r.row.Commit(stored));
    EXPECT_EQ(stored, frost);
    r.shown = 10.0;  // typed
    EXPECT_TRUE(r.row.Commit(stored));
    EXPECT_EQ(Bits(stored), Bits(ConvertUnits(10.0, eut_FAHRENHEIT, eut_CELSIUS)));

    Row metric;
    metric.row.BindEither(&metric.item, &metric.shown, 250.0, {eut_CELSIUS, eut_CELSIUS}, 0, 200, 1);
    EXPECT_EQ(metric.item.GetDoubleMin(), 0.0);
    EXPECT_EQ(metric.item.GetDoubleMax(), 200.0);
    EXPECT_EQ(metric.item.ValueText(), "250.0");
}

TEST(UnitRow, AWorkedOutValueIsHeldByAnUnchangedCommit) {
    Row r;
    double stored = 200.0;
    r.row.Bind(&r.item, &r.shown, stored, {eut_GAL_PER_MIN, eut_L_PER_MIN}, 0, 9999.9, 1);
    stored = r.row.ToStored(1000.0);
    r.row.Reshow(stored);
    EXPECT_EQ(r.item.ValueText(), "1000.0");
    const double worked = stored;
    EXPECT_FALSE(r.row.Commit(stored));
    EXPECT_EQ(Bits(stored), Bits(worked));
}

}  // namespace
