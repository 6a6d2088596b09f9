#pragma once
// Autosteer page 3, the steering diagnostics: while it is open the kernel
// sends the steer command built from the rig's autosteer record with every
// fix instead of guiding, and this page steers by writing that command's
// fields (left, straight, right, single shots of SHOT TIME), the wheel
// centre and the valve value; TOGGLE engages or disengages. The live rows
// follow the controller every 200 ms. Leaving saves the autosteer row.
// The opener sets the work state's diagnostics flag around it.
//
//   TPageFlags f = OpenSetupPage<TAutoSteer3Form>(nullptr, env, rig);
#include "GUI_2/Controls/UIFormBase.h"
#include "GUI_2/Pages/PageEnv.h"

class CAgrivueApp;
class CAutoSteerParams;
class CRigParams;

class TAutoSteer3Form : public TUIBaseForm {
    Q_OBJECT
public:
    TAutoSteer3Form(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig);

    static constexpr int kSteerDuration = 200;  // ms of STEER LEFT, STRAIGHT and RIGHT

    pages::SPageEnv Env;
    CAgrivueApp* App = nullptr;
    CRigParams* Rig;
    CAutoSteerParams* AutoSteer;
    int ShotTime = 200;
    // Working copies: row 2 sensor, 3 wheel centre, 4 valve value.
    int Sensor = 0;
    int Centre = 0;
    double Valve = 0.0;
    bool SeenPodEnabled = false;
    int SeenSensor = 0;
    bool SeenSteering = false;
    double SeenAngle = 0.0;
    bool SeenAngleValid = false;
    TScreenTimer* Timer3;
    TScreenTimer* ShotTimer;

    void FormCreate() override;
    void FormDestroy() override;
    void Timer3Timer();
    void ShotTimerTimer();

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
    void MenuItem3ButtonAction() override;
    void MenuItem4ButtonAction() override;
    void MenuItem5ButtonAction() override;
    void MenuItem6ButtonAction() override { ActionRow(6); }
    void MenuItem7ButtonAction() override { ActionRow(7); }
    void MenuItem8ButtonAction() override { ActionRow(8); }
    void MenuItem9ButtonAction() override { ActionRow(9); }
    void MenuItem10ButtonAction() override { ActionRow(10); }
    void MenuItem11ButtonAction() override;
    void ToggleButtonAction() override;
    void ActivateButtonAction() override;

    // Row 12's text: the machine position's wheel angle, empty while it is
    // not valid.
    std::string AngleText() const;

private:
    void ActionRow(int n);
    bool Changing(const CUIMenuItem* item) const { return CurrentItem == item && EditState != 0; }
};
