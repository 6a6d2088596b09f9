/*
 * Edits the open job's weather and soil condition on working copies and writes them back as new
 * record versions when the page is left. The constructor loads the newest sundry and weather
 * records into a Job copy and a Work copy; the rows change the Work copy, and FormDestroy compares
 * the two. Wind speed and temperature pass through a shown value in the driver's unit, while
 * humidity is bound to the record directly. A soil name missing from the configuration is added to
 * it, both when the page opens and when the driver types one.
 */
#include "GUI_2/Jobs/Conditions.h"

#include <memory>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/ListHelper.h"
#include "API/Geometry/Units.h"
#include "API/JobPersist/JobCollection.h"
#include "GUI_2/Jobs/JobPageParts.h"

// The header's address is taken before the store is checked, so env.Job must point to a job even
// when no store is open.
TConditionsForm::TConditionsForm(QWidget* owner, const pages::SPageEnv& env)
    : TUIBaseForm(owner, env.Config),
      JobHeader(&env.Job->JobHeader),
      WorkSundry(1),
      JobSundry(1),
      WorkWeather(1),
      JobWeather(1),
      env_(env) {
    // Without an open store both copies keep their defaults, and FormDestroy writes nothing
    // either.
    if (!env.Store || !env.Store->IsOpen()) return;
    const auto jobId = static_cast<int32_t>(JobHeader->Id);
    if (const CSundryData* s = env.Job->GetLatestSundryData()) {
        JobSundry = *s;
        HadSundry = true;
    }
    // Copied after loading, so the two are equal at the start and an untouched page adds no new
    // version.
    WorkSundry = JobSundry;
    // An existing record already carries its job; a first one has to be given it here.
    if (!HadSundry) WorkSundry.JobId = jobId;
    if (const CWeatherData* w = env.Job->GetLatestWeatherData()) {
        JobWeather = *w;
        HadWeather = true;
    }
    WorkWeather = JobWeather;
    if (!HadWeather) WorkWeather.JobId = jobId;
}

void TConditionsForm::FormCreate() {
    TUIBaseForm::FormCreate();
    jobpages::ShowJobBadge(*this, env_);
    CurrentItem = nullptr;
    MenuItem1Click();
    TitlePanel->SetCaption("CONDITIONS");
}

void TConditionsForm::PlaceRow(int n, const char* caption, eMenuType type, const char* units, const char* help) {
    InitBaseMenuItem(n);
    jobpages::DescribeRow(*this, n, caption, type, ebt_TOGGLE, units, help);
}

// The record keeps km/h and the row edits ShownWindSpeed, so 16 km/h appears as about 9.9 mph.
// MenuItem1ButtonAction brings the edited value back.
void TConditionsForm::InitMenuItem1() {
    PlaceRow(1, "WIND SPEED", emt_DOUBLE, UseUSUnits ? "mph" : "kph", "ENTER THE WIND SPEED");
    // Limits in the shown unit, never refusing the metric range converted.
    WindSpeedRow.BindEither(MenuItem1, &ShownWindSpeed, WorkWeather.WindSpeed,
                            {eut_KMH, UseUSUnits ? eut_MPH : eut_KMH}, 0, 1000, 1);
}

void TConditionsForm::InitMenuItem2() {
    PlaceRow(2, "WIND DIR", emt_STRING, "", "SELECT THE WINDS DIRECTION");
    // A direction the compass list does not hold is emptied in the working copy. That copy then
    // differs from the loaded record, so leaving the page writes a new version without the
    // direction.
    if (TPickList(CompassPicklist).IndexOfName(WorkWeather.WindDirection) < 0) WorkWeather.WindDirection.clear();
    MenuItem2->SetValue(WorkWeather.WindDirection);
}

// The record keeps °C. In °F the lower limit 0 is about -17.8 °C, and the upper end must reach 392
// because 200 °C converts to that.
void TConditionsForm::InitMenuItem3() {
    PlaceRow(3, "TEMPERATURE", emt_DOUBLE, UseUSUnits ? "\xC2\xB0" "F" : "\xC2\xB0" "C", "ENTER THE TEMPERATURE");
    // 0 to 200 in °F takes a frost; 0 to 200 °C converted stays open too.
    TemperatureRow.BindEither(MenuItem3, &ShownTemperature, WorkWeather.Temperature,
                              {eut_CELSIUS, UseUSUnits ? eut_FAHRENHEIT : eut_CELSIUS}, 0, 200, 1);
}

void TConditionsForm::InitMenuItem4() {
    PlaceRow(4, "HUMIDITY", emt_DOUBLE, "%", "ENTER THE HUMIDITY");
    // Stored and shown in the same unit, so the row edits the record's field itself and its button
    // has nothing to commit.
    jobpages::BindDouble(MenuItem4, &WorkWeather.Humidity, 0, 100, 1);
}

// A job can name a soil condition this configuration lacks, so the name is added before it is
// shown. The second lookup decides, not the result of the add: if the name is still missing, the
// working copy loses it and the row stays blank.
void TConditionsForm::InitMenuItem5() {
    PlaceRow(5, "SOIL COND", emt_STRING, "", "PLEASE SELECT THE SOIL CONDITIONS");
    MenuItem5->SetBottomDoubleTextHeight(false);
    const std::string name = WorkSundry.SoilConditions;
    if (name.empty()) return;
    CPicklists& lists = env_.Config->Picklists;
    if (!lists.GetSoilConditionByName(name)) {
        if (!env_.Config->AddSoilCondition(name))
            pages::ReportSaveFailure(this, "SoilConditions", name, "the name could not be added");
        if (!lists.GetSoilConditionByName(name)) {
            WorkSundry.SoilConditions.clear();
            return;
        }
    }
    MenuItem5->SetValue(name);
}

// The unused rows are still set up on the base grid before they are hidden.
void TConditionsForm::InitMenuItem6() { InitBaseMenuItem(6), pages::HideRow(*this, 6); }
void TConditionsForm::InitMenuItem7() { InitBaseMenuItem(7), pages::HideRow(*this, 7); }
void TConditionsForm::InitMenuItem8() { InitBaseMenuItem(8), pages::HideRow(*this, 8); }
void TConditionsForm::InitMenuItem9() { InitBaseMenuItem(9), pages::HideRow(*this, 9); }
void TConditionsForm::InitMenuItem10() { InitBaseMenuItem(10), pages::HideRow(*this, 10); }
void TConditionsForm::InitMenuItem11() { InitBaseMenuItem(11), pages::HideRow(*this, 11); }
void TConditionsForm::InitMenuItem12() { InitBaseMenuItem(12), pages::HideRow(*this, 12); }

void TConditionsForm::MenuItem1ButtonAction() {
    // The shown speed goes back into the record in km/h only when the press returns true; until
    // then WorkWeather keeps its old value.
    if (pages::NumberRowPress(*this, MenuItem1)) WindSpeedRow.Commit(WorkWeather.WindSpeed);
}

// The first press opens the compass list, the next takes the name the picker stands on. There is
// no ADD here, so a direction can only come from the list.
void TConditionsForm::MenuItem2ButtonAction() {
    if (EditState == 0) {
        jobpages::OpenPicker(*this, MenuItem2, CompassPicklist, false);
        return;
    }
    if (PickList) {
        const std::string name = jobpages::PickedName(*this);
        MenuItem2->SetValue(name);
        WorkWeather.WindDirection = name;
        ShowUpDownButtons(true);
        ShowLeftRightButtons(true);
    }
    pages::DetachPickList(*this, MenuItem2);
}

void TConditionsForm::MenuItem3ButtonAction() {
    if (pages::NumberRowPress(*this, MenuItem3)) TemperatureRow.Commit(WorkWeather.Temperature);
}

void TConditionsForm::MenuItem4ButtonAction() { pages::NumberRowPress(*this, MenuItem4); }

// Works in three steps by EditState: 0 opens the picker with ADD, 1 takes the picked name into the
// record, and any other value means a name was being typed. Typing ends back in state 1, so a new
// name needs one more press before it reaches WorkSundry.
void TConditionsForm::MenuItem5ButtonAction() {
    CUIMenuItem* item = MenuItem5;
    const TPickList soils = &env_.Config->Picklists.SoilConditionList;
    if (EditState == 0) {
        jobpages::OpenPicker(*this, item, soils, true);
        return;
    }
    if (EditState == 1) {
        if (PickList) {
            const std::string name = jobpages::PickedName(*this);
            item->SetValue(name);
            WorkSundry.SoilConditions = name;
            ShowAddButton(false);
            ShowUpDownButtons(true);
            ShowLeftRightButtons(true);
        }
        pages::DetachPickList(*this, item);
        return;
    }
    const std::string text = EndInPlaceEdit();
    // Empty text adds nothing, and the picker reopens at the value the row already had.
    if (!text.empty()) {
        // A name already in the list is not added twice, because the add runs only when the lookup
        // finds nothing.
        if (soils.IndexOfName(text) < 0 && !env_.Config->AddSoilCondition(text))
            pages::ReportSaveFailure(this, "SoilConditions", text, "the name could not be added");
        // The typed name stands chosen; the next ENTER commits it.
        const int i = soils.IndexOfName(text);
        item->SetValue(i >= 0 ? soils.Names(i) : std::string());
    }
    jobpages::ReturnToPicker(*this, item, soils, item->GetValue());
}

// A job without a record gets one even if nothing was edited; otherwise a record is written only
// when the copies differ.
void TConditionsForm::FormDestroy() {
    if (!env_.Store || !env_.Store->IsOpen()) return;
    if (!HadSundry || WorkSundry != JobSundry) {
        auto record = std::make_unique<CSundryData>(WorkSundry);
        // The old version stays and the new one takes the next Id, so a record loaded with Id 3 is
        // followed by Id 4. A first record keeps the Id it was constructed with.
        if (HadSundry) record->Id = JobSundry.Id + 1;
        jobpages::AddJobRecord(env_, this, env_.Job->SundryRecords, std::move(record), "the sundry record");
    }
    // The sundry record is finished before the weather record is queued, so the two are written
    // separately.
    jobpages::FinishJobWrites(env_);
    if (!HadWeather || WorkWeather != JobWeather) {
        auto record = std::make_unique<CWeatherData>(WorkWeather);
        if (HadWeather) record->Id = JobWeather.Id + 1;
        jobpages::AddJobRecord(env_, this, env_.Job->WeatherRecords, std::move(record), "the weather record");
    }
    jobpages::FinishJobWrites(env_);
}
