// The conditions page on an open job: the first visit writes both records
// with Id 1, an unchanged visit nothing, US units shown and stored metric,
// a wind direction that is no compass point emptied, and typing a soil
// condition at once when the list is empty.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/ListHelper.h"
#include "API/Geometry/Units.h"
#include "API/JobPersist/JobCollection.h"
#include "API/Platform/Numbers.h"
#include "GUI_2/Jobs/Conditions.h"
#include "tests/GUI_Jobs/OpenJobFixture.h"

namespace {

using jobtest::Bits;
using jobtest::CommitTyped;
using jobtest::CommitUnchanged;
using jobtest::OpenJobFixture;

std::unique_ptr<TConditionsForm> OpenConditions(OpenJobFixture& f) { return CreateSetupPage<TConditionsForm>(nullptr, f.env); }

// Seeds the job with one weather and one sundry record, both with Id 1 and in stored units (km/h
// and °C), so the page opens on existing records instead of making its own. Each record goes to
// the store and into the job's collection, as the page reads one and the row counts the other. The
// pointer is released only after TryInsert succeeded; on a failed insert ASSERT returns while the
// unique_ptr still owns the record. That return leaves only this helper, and the calling test goes
// on.
void AddWeather(OpenJobFixture& f, double kmh, double celsius, const std::string& direction) {
    auto w = std::make_unique<CWeatherData>(1);
    w->JobId = 1;
    w->WindSpeed = kmh;
    w->Temperature = celsius;
    w->WindDirection = direction;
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

TEST(Conditions, AJobWithoutRecordsGetsBothWithIdOneAndAnUnchangedVisitWritesNothing) {
    OpenJobFixture f;
    OpenConditions(f)->FinishSetupPage();
    EXPECT_EQ(f.Rows("WeatherData"), 1);
    EXPECT_EQ(f.Rows("SundryData"), 1);
    EXPECT_EQ(f.Int("SELECT Id FROM WeatherData"), 1);
    EXPECT_EQ(f.Int("SELECT Id FROM SundryData"), 1);
    // The second visit finds the records the first one left in the open job, so a count of 2 here
    // would mean that an unchanged page had been written again.
    OpenConditions(f)->FinishSetupPage();
    EXPECT_EQ(f.Rows("WeatherData"), 1);
    EXPECT_EQ(f.Rows("SundryData"), 1);
}

// The seeded 20 km/h is 12.43 mph, shown as 12.4, and 25 °C is 77 °F.
TEST(Conditions, UsUnitsAreShownAndStoredMetric) {
    OpenJobFixture f;
    f.UseUSUnits();
    AddWeather(f, 20.0, 25.0, "NNE");
    auto page = OpenConditions(f);
    EXPECT_EQ(page->TitlePanel->GetCaption(), "CONDITIONS");
    EXPECT_EQ(page->MenuItem1->GetUnits(), "mph");
    EXPECT_EQ(page->MenuItem1->ValueText(), "12.4");
    EXPECT_EQ(page->MenuItem3->ValueText(), "77.0");
    EXPECT_EQ(page->MenuItem2->GetValue(), "NNE");
    page->MenuItem3Click();
    page->EnterButtonClick();
    // Set in the shown unit while the row is being edited; the Enter that follows commits it. 68
    // °F is stored as (68 - 32) * 5 / 9 = 20 °C.
    page->ShownTemperature = 68.0;
    page->EnterButtonClick();
    page->FinishSetupPage();
    // A change adds a record with the next Id and leaves the old one in place. The sundry record
    // did not change, so its table stays at one row.
    EXPECT_EQ(f.Rows("WeatherData"), 2);
    EXPECT_NEAR(f.f.Job.GetLatestWeatherData()->Temperature, 20.0, 1e-9);
    EXPECT_EQ(f.f.Job.GetLatestWeatherData()->Id, 2u);
    EXPECT_EQ(f.Rows("SundryData"), 1);
}

TEST(Conditions, AWindDirectionThatIsNoCompassPointIsEmptied) {
    OpenJobFixture f;
    AddWeather(f, 5.0, 10.0, "NORTHISH");
    auto page = OpenConditions(f);
    EXPECT_EQ(page->MenuItem2->GetValue(), "");
    page->MenuItem2Click();
    page->EnterButtonClick();
    // From the emptied value a single step down lands on N.
    page->DownButtonClick();
    page->EnterButtonClick();
    EXPECT_EQ(page->WorkWeather.WindDirection, "N");
    page->FinishSetupPage();
    EXPECT_EQ(f.f.Job.GetLatestWeatherData()->WindDirection, "N");
}

TEST(Conditions, AnEmptySoilListStartsTypingAtOnce) {
    OpenJobFixture f;
    CPicklists& lists = f.config->Picklists;
    while (lists.SoilConditionList.Count() > 0) lists.SoilConditionList.Delete(0);
    auto page = OpenConditions(f);
    page->MenuItem5Click();
    page->EnterButtonClick();
    // State 2 is the typing state. With entries in the list the row would have something to pick
    // from first; with none it goes straight to the edit box.
    ASSERT_EQ(page->EditState, 2);
    ASSERT_NE(page->EditBox, nullptr);
    page->EditBox->setText("DRY CLAY");
    page->EnterButtonClick();
    page->EnterButtonClick();
    EXPECT_EQ(page->MenuItem5->GetValue(), "DRY CLAY");
    EXPECT_NE(lists.GetSoilConditionByName("DRY CLAY"), nullptr);
    page->FinishSetupPage();
    EXPECT_EQ(f.f.Job.GetLatestSundryData()->SoilConditions, "DRY CLAY");
}

// Compares bits because a value rebuilt from the shown text would differ slightly: 25.3 °C is
// 77.54 °F, shown as 77.5, and that converts back to about 25.28 °C. Begun and committed without a
// step, the row must leave the stored double alone.
TEST(Conditions, RowsCommittedUnchangedKeepTheStoredValuesInEitherUnits) {
    for (bool us : {false, true}) {
        SCOPED_TRACE(us ? "US" : "metric");
        OpenJobFixture f;
        if (us) f.UseUSUnits();
        AddWeather(f, 20.0, 25.3, "N");
        auto page = OpenConditions(f);
        CommitUnchanged(*page, 1);
        CommitUnchanged(*page, 3);
        page->FinishSetupPage();
        EXPECT_EQ(f.Rows("WeatherData"), 1);
        const CWeatherData* w = f.f.Job.GetLatestWeatherData();
        EXPECT_EQ(Bits(w->WindSpeed), Bits(20.0));
        EXPECT_EQ(Bits(w->Temperature), Bits(25.3));
    }
}

// TEMPERATURE takes 0 to 200 in the shown unit and 0 to 200 °C converted:
// in °F a frost is shown as stored, kept by a visit, and can be stepped
// down to 0 °F; in °C the row stays 0 to 200.
TEST(Conditions, AFrostIsShownKeptAndEnteredInFahrenheit) {
    OpenJobFixture f;
    f.UseUSUnits();
    AddWeather(f, 20.0, -5.0, "N");  // entered as 23 °F
    {
        auto page = OpenConditions(f);
        EXPECT_EQ(page->MenuItem3->ValueText(), "23.0");
        EXPECT_EQ(page->MenuItem3->GetDoubleMin(), 0.0);
        // The upper limit is 200 °C converted: 200 * 9 / 5 + 32 = 392 °F.
        EXPECT_EQ(page->MenuItem3->GetDoubleMax(), 392.0);
        CommitUnchanged(*page, 3);
        page->FinishSetupPage();
    }
    EXPECT_EQ(f.Rows("WeatherData"), 1) << "no new weather record";
    EXPECT_EQ(Bits(f.f.Job.GetLatestWeatherData()->Temperature), Bits(-5.0));

    auto page = OpenConditions(f);
    page->MenuItemClick(3);
    page->MenuItemButtonClick(3);
    // 230 steps of 0.1 reach 0.0 from 23.0; the other ten show that the row stops at its minimum.
    for (int i = 0; i < 240; ++i) {  // 23.0 down by 0.1 and beyond the least
        page->DownButtonPressed();
        page->DownButtonReleased(true);
    }
    page->EnterButtonClick();
    EXPECT_EQ(page->MenuItem3->ValueText(), "0.0");
    page->FinishSetupPage();
    // The expected value, about -17.8 °C, comes from the same conversion, so the bits can be
    // compared.
    EXPECT_EQ(Bits(f.f.Job.GetLatestWeatherData()->Temperature), Bits(ConvertUnits(0.0, eut_FAHRENHEIT, eut_CELSIUS)));

    OpenJobFixture metric;
    auto celsius = OpenConditions(metric);
    EXPECT_EQ(celsius->MenuItem3->GetDoubleMin(), 0.0);
    EXPECT_EQ(celsius->MenuItem3->GetDoubleMax(), 200.0);
    celsius->FinishSetupPage();
}

// Values are stored in metric, so the typed number survives only as a conversion: 100.4 °F is kept
// as 38 °C and 13.1 mph as about 21.08 km/h. Converted back and rounded to one decimal, both must
// give the typed figures again.
TEST(Conditions, ATypedValueShowsAgainAsTyped) {
    OpenJobFixture f;
    f.UseUSUnits();
    AddWeather(f, 20.0, 25.0, "N");
    auto page = OpenConditions(f);
    CommitTyped(*page, 3, 100.4);
    CommitTyped(*page, 1, 13.1);
    page->FinishSetupPage();
    const CWeatherData* w = f.f.Job.GetLatestWeatherData();
    EXPECT_EQ(platform::FormatFixed(ConvertUnits(w->Temperature, eut_CELSIUS, eut_FAHRENHEIT), 1), "100.4");
    EXPECT_EQ(platform::FormatFixed(ConvertUnits(w->WindSpeed, eut_KMH, eut_MPH), 1), "13.1");
}

}  // namespace
