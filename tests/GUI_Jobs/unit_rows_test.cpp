// The number rows of the tank, products and conditions pages in both unit
// systems: a visit that commits every row unchanged leaves each stored
// value bit for bit and adds no record version (US units used to write
// back what the row showed: 1000 L became 999.99999999999989, 3000 PPL was
// cut to the row's 9999.9 PPG); a typed value shows again as typed.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <string>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/Units.h"
#include "API/JobPersist/JobCollection.h"
#include "API/Platform/Numbers.h"
#include "GUI_2/Jobs/Conditions.h"
#include "GUI_2/Jobs/Products.h"
#include "GUI_2/Jobs/TankSetup.h"
#include "tests/GUI_Jobs/OpenJobFixture.h"

namespace {

using jobtest::OpenJobFixture;

// Comparing the bit patterns catches a change in the last place, which a tolerance would let
// through. It also tells 0.0 from -0.0, which == treats as equal.
uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }

// The row's change begun and committed without a step.
void CommitUnchanged(TUIBaseForm& page, int row) {
    page.MenuItemClick(row);
    page.MenuItemButtonClick(row);
    page.EnterButtonClick();
}

// `typed` entered in the row (in its units) and committed.
void CommitTyped(TUIBaseForm& page, int row, double typed) {
    // Rows count from 1 and MenuItems from 0, so row 3 is MenuItems[2]. The value goes in between
    // beginning the change and Enter, so the commit finds it in the bound variable just as it
    // would after the arrows.
    page.MenuItemClick(row);
    page.MenuItemButtonClick(row);
    *page.MenuItems[size_t(row - 1)]->BoundDoublePtr() = typed;
    page.EnterButtonClick();
}

// Seeds tank 1 as record 1 in metric units, both in the store and in the job's collection. A
// failed ASSERT returns from this helper only; the calling test carries on.
void AddTank(OpenJobFixture& f, double rate, double volume, double cal) {
    auto bin = std::make_unique<CBinData>(1);
    bin->BinNum = 1;
    bin->TargetRate = rate;
    bin->TankMax = volume;
    bin->CalFactor = cal;
    f.f.JobStore.Save(bin.get());
    ASSERT_TRUE(f.f.Job.BinRecords.TryInsert(1, 0, bin.get()));
    // Ownership is given up only once the insert has succeeded; after a failed one the unique_ptr
    // still frees the record.
    bin.release();
    ASSERT_TRUE(f.f.FlushStore());
}

// Tank 1's four products, the first named with `rate` in `unit`.
void AddProducts(OpenJobFixture& f, double rate, int unit) {
    // Record ids equal product numbers, and BinDataId 1 is the id AddTank gives its tank. Products
    // 2 to 4 keep their constructed name, rate and unit.
    for (int k = 1; k <= 4; ++k) {
        auto p = std::make_unique<CBinProdData>(uint32_t(k));
        p->BinNum = 1;
        p->ProdNum = k;
        p->BinDataId = 1;
        if (k == 1) {
            p->Name = "AAA WETTER";
            p->DefaultRate = rate;
            p->Units = unit;
        }
        f.f.JobStore.Save(p.get());
        ASSERT_TRUE(f.f.Job.BinProdRecords.TryInsert(uint32_t(k), 0, p.get()));
        p.release();
    }
    ASSERT_TRUE(f.f.FlushStore());
}

// Takes metric values whatever units the page will show, and seeds a sundry record beside the
// weather.
void AddWeather(OpenJobFixture& f, double kmh, double celsius) {
    auto w = std::make_unique<CWeatherData>(1);
    w->JobId = 1;
    w->WindSpeed = kmh;
    w->Temperature = celsius;
    f.f.JobStore.Save(w.get());
    ASSERT_TRUE(f.f.Job.WeatherRecords.TryInsert(1, 0, w.get()));
    w.release();
    auto s = std::make_unique<CSundryData>(1);
    s->JobId = 1;
    f.f.JobStore.Save(s.get());
    ASSERT_TRUE(f.f.Job.SundryRecords.TryInsert(1, 0, s.get()));
    s.release();
    ASSERT_TRUE(f.f.FlushStore());
}

// The values are chosen so that writing back the shown number would be noticed: 30 L/ha shows as
// 3.2 Gal/Ac, which converts back to about 29.93.
TEST(UnitRows, TankRowsCommittedUnchangedKeepTheStoredValues) {
    struct Case {
        double rate, volume, cal;
    };
    // 3000 PPL is 11356 PPG, above the metric row's 9999.9.
    const Case cases[] = {{123.456, 1000.0, 3000.0}, {30.0, 2641.69, 757.0823}, {6553.0, 100000.0, 9999.9}};
    for (bool us : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(us ? "US " : "metric ") + std::to_string(c.rate));
            OpenJobFixture f(ect_AUTO_SPRAY_BOOM_6106);
            if (us) f.UseUSUnits();
            AddTank(f, c.rate, c.volume, c.cal);
            auto page = CreateSetupPage<TTankSetupForm>(nullptr, f.env, 1);
            for (int row : {1, 3, 5}) CommitUnchanged(*page, row);
            // Checked before the page is left as well as after, because the factor row can reach
            // the pod at its own commit.
            EXPECT_EQ(Bits(f.rig->Mistbox6106Params.PPL.load()), Bits(c.cal)) << "the pod's live factor";
            page->ExitButtonClick();
            page->FinishSetupPage();
            const CBinData* bin = f.f.Job.FindBinData(1);
            EXPECT_EQ(bin->Id, 1u) << "no new bin version";
            EXPECT_EQ(f.Rows("BinData2"), 1);
            EXPECT_EQ(Bits(bin->TargetRate), Bits(c.rate));
            EXPECT_EQ(Bits(bin->TankMax), Bits(c.volume));
            EXPECT_EQ(Bits(bin->CalFactor), Bits(c.cal));
            EXPECT_EQ(Bits(f.rig->Mistbox6106Params.PPL.load()), Bits(c.cal));
        }
}

TEST(UnitRows, ProductAndConditionRowsCommittedUnchangedKeepTheStoredValues) {
    for (bool us : {false, true}) {
        SCOPED_TRACE(us ? "US" : "metric");
        for (int unit = 1; unit <= 4; ++unit) {
            SCOPED_TRACE(unit);
            // A fresh job for each unit keeps the row counts below from including a version added
            // in an earlier pass.
            OpenJobFixture g;
            if (us) g.UseUSUnits();
            AddTank(g, 30.0, 1000.0, 200.0);
            AddProducts(g, 12.345, unit);
            auto page = CreateSetupPage<TProductsForm>(nullptr, g.env, 1, 0);
            CommitUnchanged(*page, 5);
            page->FinishSetupPage();
            EXPECT_EQ(g.Rows("BinProdData"), 4) << "no new product versions";
            EXPECT_EQ(g.Rows("BinData2"), 1);
            EXPECT_EQ(Bits(g.f.Job.FindBinProdData(1, 1)->DefaultRate), Bits(12.345));
        }
        OpenJobFixture f;
        if (us) f.UseUSUnits();
        AddWeather(f, 20.0, 25.3);
        auto page = CreateSetupPage<TConditionsForm>(nullptr, f.env);
        // Row 1 is the wind speed and row 3 the temperature. In US units 20 km/h is about 12.43
        // mph, and 12.4 mph written back would give about 19.96.
        CommitUnchanged(*page, 1);
        CommitUnchanged(*page, 3);
        page->FinishSetupPage();
        EXPECT_EQ(f.Rows("WeatherData"), 1);
        const CWeatherData* w = f.f.Job.GetLatestWeatherData();
        EXPECT_EQ(Bits(w->WindSpeed), Bits(20.0));
        EXPECT_EQ(Bits(w->Temperature), Bits(25.3));
    }
}

TEST(UnitRows, ATypedValueShowsAgainAsTyped) {
    struct Case {
        int row;
        double typed;
        int from, to;  // stored unit, shown unit
    };
    // Row 5 names its units the other way round because pulses per volume grow with the volume:
    // 11356.2 per gallon is about 2999.99 per litre, a division by 3.785.
    const Case cases[] = {{1, 20.3, eut_L_PER_HA, eut_GAL_PER_ACRE},
                          {3, 264.5, eut_LITRE, eut_GALLON},
                          {5, 11356.2, eut_GAL_PER_MIN, eut_L_PER_MIN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        OpenJobFixture f(ect_AUTO_SPRAY_BOOM_6106);
        f.UseUSUnits();
        AddTank(f, 100.0, 1000.0, 200.0);
        auto page = CreateSetupPage<TTankSetupForm>(nullptr, f.env, 1);
        CommitTyped(*page, c.row, c.typed);
        const std::string typed = platform::FormatFixed(c.typed, 1);
        EXPECT_EQ(page->MenuItems[size_t(c.row - 1)]->ValueText(), typed);
        page->FinishSetupPage();
        const CBinData* bin = f.f.Job.FindBinData(1);
        // A real change is saved as a new version under the next id, the counterpart of the id 1
        // expected after unchanged commits.
        EXPECT_EQ(bin->Id, 2u);
        const double stored = c.row == 1 ? bin->TargetRate : c.row == 3 ? bin->TankMax : bin->CalFactor;
        // Compared at the row's one decimal, since a converted double need not come back bit for
        // bit.
        EXPECT_EQ(platform::FormatFixed(ConvertUnits(stored, c.from, c.to), 1), typed);
        // Shown again on a new visit as typed.
        auto again = CreateSetupPage<TTankSetupForm>(nullptr, f.env, 1);
        EXPECT_EQ(again->MenuItems[size_t(c.row - 1)]->ValueText(), typed);
        again->FinishSetupPage();
    }

    OpenJobFixture f;
    f.UseUSUnits();
    AddWeather(f, 20.0, 25.0);
    auto page = CreateSetupPage<TConditionsForm>(nullptr, f.env);
    // 100.4 °F is 38 °C. Both rows are committed in one visit and read after leaving, so the
    // second commit must not disturb the first.
    CommitTyped(*page, 3, 100.4);
    CommitTyped(*page, 1, 13.1);
    page->FinishSetupPage();
    const CWeatherData* w = f.f.Job.GetLatestWeatherData();
    EXPECT_EQ(platform::FormatFixed(ConvertUnits(w->Temperature, eut_CELSIUS, eut_FAHRENHEIT), 1), "100.4");
    EXPECT_EQ(platform::FormatFixed(ConvertUnits(w->WindSpeed, eut_KMH, eut_MPH), 1), "13.1");
}

// Rounding outward keeps the largest metric value enterable: 9999.9 PPL is about 37853.74 PPG, so
// a limit rounded to the nearest tenth, 37853.7, would fall below it. Likewise 100000 L is about
// 26417.205 gallons and needs 26417.3.
TEST(UnitRows, UsLimitsAreTheMetricLimitsConvertedOutward) {
    OpenJobFixture f(ect_AUTO_SPRAY_BOOM_6106);
    f.UseUSUnits();
    AddTank(f, 6553.0, 100000.0, 9999.9);
    auto page = CreateSetupPage<TTankSetupForm>(nullptr, f.env, 1);
    EXPECT_EQ(page->MenuItem5->GetDoubleMax(), 37853.8) << "9999.9 PPL, rounded up";
    EXPECT_EQ(page->MenuItem5->ValueText(), "37853.7");
    EXPECT_EQ(page->MenuItem3->GetDoubleMax(), 26417.3) << "100000 L";
    EXPECT_EQ(page->MenuItem1->GetDoubleMax(), 700.6) << "6553 L/Ha";
    page->FinishSetupPage();
}

}  // namespace
