#pragma once
// Autosteer page 2: the steering calibration (wheel centre, counts per
// degree, the valve table's limits, the minimum shot, the default valve)
// with live read-outs, and the automatic calibration: the kernel runs a
// centre stage at 10 km/h or more, then a valve stage below 5 km/h; the
// page starts them through the work state's set-up flags, shows their
// progress and ends the calibration when the kernel reports its end.
// Rows of fields the kernel also writes bind copies refreshed every tick
// while they are not being changed; a table row shows the table again after
// its setter, so a refused value never stays on screen.
//
//   TPageFlags f = OpenSetupPage<TAutoSteer2Form>(nullptr, env, rig);
#include <array>
#include <memory>

#include "API/Kernel/AutoSteerSetupFlags.h"
#include "GUI_2/Controls/UIFormBase.h"
#include "GUI_2/Pages/PageEnv.h"

class CAgrivueApp;
class CAutoSteerParams;
class CHydTableParams;
class CRigParams;

class TAutoSteer2Form : public TUIBaseForm {
    Q_OBJECT
public:
    TAutoSteer2Form(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig);

    // Both stages' speeds are the work state's ground speed in km/h.
    static constexpr double kCentreSpeedKmh = CAutoSteerSetupFlags::kCentreStartKmh;
    static constexpr double kValveSpeedKmh = CAutoSteerSetupFlags::kValveStartKmh;
    // COUNTS/DEGREE of 0 would leave the wheel angle invalid.
    static constexpr double kMinCountsPerDegree = 0.1;
    static constexpr double kSteeringMaxLow = 0.1;
    static constexpr double kSteeringMaxHigh = 44.9;

    pages::SPageEnv Env;
    CAgrivueApp* App = nullptr;
    CRigParams* Rig;
    CAutoSteerParams* AutoSteer;
    CHydTableParams* Table;

    // Working copies: row 1 centre, 2 counts per degree, 3..5 the table's
    // minimum valve, maximum valve and steering maximum, 6 minimum shot,
    // 7 sensor, 8 valve value, 12 default valve.
    int Centre = 0;
    double CountsPerDegree = 0.0;
    std::array<double, 3> TableShown{};
    int MinShot = 0;
    int Sensor = 0;
    double Valve = 0.0;
    double DefaultValve = 0.0;

    // 0 ready, 1 waiting for speed, 2 centre stage, 3 waiting for CONTINUE,
    // 4 valve stage.
    int CalibrationStage = 0;
    bool CalibrationRunning = false;
    int SeenSensor = 0, SeenCentre = 0;
    double SeenValve = 0.0;
    bool SeenPodDisabled = false, SeenSteering = false;

    TScreenTimer* Timer3;
    TScreenTimer* UpdateTimer;
    TScreenTimer* SetupTimer;
    TScreenTimer* SetupValveTimer;

    void FormCreate() override;
    void FormDestroy() override;
    void Timer3Timer();
    void UpdateTimerTimer() { ShowCalibrationProgress(); }
    void SetupTimerTimer();
    void SetupValveTimerTimer();
    void ShowCalibrationProgress();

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
    void MenuItem3ButtonAction() override { TableRowAction(3); }
    void MenuItem4ButtonAction() override { TableRowAction(4); }
    void MenuItem5ButtonAction() override { TableRowAction(5); }
    void MenuItem6ButtonAction() override;
    void MenuItem9ButtonAction() override;
    void MenuItem12ButtonAction() override;
    void StartButtonAction() override;

private:
    void TableRowAction(int n);
    void ShowTable();
    void StartCentreStage();
    void EngageForStage();
    void EndCalibration();
    bool Changing(const CUIMenuItem* item) const { return CurrentItem == item && EditState != 0; }
    double GroundSpeed() const;

    std::unique_ptr<CAutoSteerSetupFlags> flags_;
};
