#pragma once
// The conditions of the open job: wind speed and direction, temperature,
// humidity (the job's weather record) and the soil condition (its sundry
// record). Leaving writes each record as a new version when it changed (a
// job without one gets it with Id 1) and has the store write and commit.
//
//   TPageFlags f = OpenSetupPage<TConditionsForm>(nullptr, env);
#include "API/JobPersist/JobPersistObjects.h"
#include "GUI_2/Controls/UIFormBase.h"
#include "GUI_2/Pages/PageEnv.h"
#include "GUI_2/Pages/PageRows.h"

class TConditionsForm : public TUIBaseForm {
    Q_OBJECT
public:
    TConditionsForm(QWidget* owner, const pages::SPageEnv& env);

    CJobData* JobHeader;
    CSundryData WorkSundry, JobSundry;
    CWeatherData WorkWeather, JobWeather;
    bool HadSundry = false, HadWeather = false;
    double ShownWindSpeed = 0.0, ShownTemperature = 0.0;
    pages::TUnitRow WindSpeedRow, TemperatureRow;  // over the km/h and °C stored

    void FormCreate() override;
    void FormDestroy() override;

    void InitMenuItem1() override;
    void InitMenuItem2() override;
    void InitMenuItem3() override;
    void InitMenuItem4() override;
    void InitMenuItem5() override;
    void InitMenuItem6() override;
    void InitMenuItem7() override;
    void InitMenuItem8() override;
    void InitMenuItem9() override;
    void InitMenuItem10() override;
    void InitMenuItem11() override;
    void InitMenuItem12() override;

    void MenuItem1ButtonAction() override;
    void MenuItem2ButtonAction() override;
    void MenuItem3ButtonAction() override;
    void MenuItem4ButtonAction() override;
    void MenuItem5ButtonAction() override;

private:
    void PlaceRow(int n, const char* caption, eMenuType type, const char* units, const char* help);

    pages::SPageEnv env_;
};
