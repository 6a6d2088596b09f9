#pragma once
// One spray tank of a sprayer-pod rig for the open job: target rate, rate
// step, tank volume, its products (the products page) and the flow
// calibration of the pod: the pod sprays through one test section while
// the flow-meter pulses are counted; the caught volume entered gives the
// pulses per litre. Leaving writes the tank's values into the rig's pod
// record (saved) and a changed bin record into the job.
//
//   TPageFlags f = OpenSetupPage<TTankSetupForm>(nullptr, env, 1);
#include "API/JobPersist/JobPersistObjects.h"
#include "GUI_2/Controls/UIFormBase.h"
#include "GUI_2/Pages/PageEnv.h"
#include "GUI_2/Pages/PageRows.h"

class CMistbox6106Params;

inline constexpr const char* kEnterTestVolumeText = "ENTER THE TEST VOLUME";
inline constexpr const char* kFlowCalLogName = "KVD70Comms.Log";

class TTankSetupForm : public TUIBaseForm {
    Q_OBJECT
public:
    TTankSetupForm(QWidget* owner, const pages::SPageEnv& env, int tankNumber);
    ~TTankSetupForm() override;

    int TankNumber;
    CJobData* JobHeader;
    // The job's newest bin record of the tank as it was at opening (the
    // reset values for the tank when the job has none) and the copy edited.
    CBinData JobBin;
    CBinData WorkBin;
    double ShownRate = 0.0, ShownVolume = 0.0, ShownFlowCal = 0.0;
    // Rows 1, 3 and 5 over the stored litres, L/Ha and pulses per litre.
    pages::TUnitRow RateRow, VolumeRow, FlowCalRow;
    int CountedPulses = 0;
    double TestVolume = 0.0;
    bool CalRunning = false;
    bool CalStopRequested = false;
    CAgrivueApp* App;
    TScreenTimer* CalTimer;
    // The section sprayed while calibrating; kept for the program's run.
    static int TestSection;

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
    void MenuItem7ButtonAction() override;
    void MenuItem8ButtonAction() override;
    void CalButtonAction() override;
    void StopButtonAction() override;
    // The run stopped (pod off, stop frame, last count), whatever the row.
    virtual void StopFlowCalibration();
    void CalTimerTimer();

    // The highest section the calibration may use: the boom's sections, at
    // most the pod record's (1..15).
    int MaxTestSection() const;

private:
    CMistbox6106Params* PodRecord() const;
    // A number row's press; the first stops a running calibration. True
    // when this press committed.
    bool ToggleNumberRow(CUIMenuItem* item);
    void PlaceRow(int n, const char* caption, eMenuType type, eButtonType button, const char* units,
                  const std::string& help);
    void TakeFlowCal();
    void StopPod();

    pages::SPageEnv env_;
};
