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

TEST(UnitRow, ValuesOutsideTheLimitsAreHeldAsShown) {
    Row r;
    CUIMenuItem& item = r.item;
    double stored = 700.0;
    r.row.Bind(&item, &r.shown, stored, {eut_KPA, eut_PSI}, 0, 600, 1);
    EXPECT_EQ(stored, 600.0) << "the working copy held within the limits";
    EXPECT_EQ(item.GetDoubleMax(), 87.1) << "600 kPa rounded up";
    EXPECT_EQ(item.ValueText(), "87.0");

    // A page's own limits in the shown unit: the stored value stays outside them.
    double kept = 200.0;
    r.row.BindShown(&item, &r.shown, kept, {eut_KPA, eut_PSI}, 0, 25, 1);
    EXPECT_EQ(item.ValueText(), "25.0");
    EXPECT_FALSE(r.row.Commit(kept));
    EXPECT_EQ(kept, 200.0);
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
