#pragma once
// Autosteer page 1: the antenna height and the controller's mounting side,
// the live antenna tilt with its zeroing (SET), the steering-axle geometry,
// the look-ahead times and the two corrections; it leads to the calibration
// page and, behind the diagnostics password, to the diagnostics page. Rows
// bind working copies; a commit writes the rig's record through the job
// edit (the kernel and the GPS link read them). Leaving marks the autosteer
// record as set up and saves it and the layout record.
//
//   TPageFlags f = OpenSetupPage<TAutoSteer1Form>(nullptr, env, rig);
#include <array>

#include "API/Config_Stuff/StringList.h"
#include "GUI_2/Controls/UIFormBase.h"
#include "GUI_2/Pages/PageEnv.h"
#include "GUI_2/Pages/PageRows.h"

class CAgrivueApp;
class CAutoSteerParams;
class CLayoutParams;
class CRigParams;

class TAutoSteer1Form : public TUIBaseForm {
    Q_OBJECT
public:
    TAutoSteer1Form(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig);

    pages::SPageEnv Env;
    CAgrivueApp* App = nullptr;
    CRigParams* Rig;
    CAutoSteerParams* AutoSteer;
    CLayoutParams* Layout;
    CStringList ToggleList;  // always empty: attached while POD POSITION changes
    // Working copies by row (index = row - 1): lengths in the shown unit for
    // rows 1 and 3 to 6, seconds for rows 7 and 8.
    std::array<double, 8> Shown{};
    std::array<pages::TUnitRow, 8> Rows;  // the length rows over the stored metres
    double SeenTilt = 0.0;
    TScreenTimer* Timer3;

    void FormCreate() override;
    void FormDestroy() override;
    void Timer3Timer();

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
    void MenuItem1ButtonAction() override { LengthRowAction(1); }
    void MenuItem2ButtonAction() override;
    void MenuItem3ButtonAction() override;
    void MenuItem4ButtonAction() override { LengthRowAction(4); }
    void MenuItem5ButtonAction() override { LengthRowAction(5); }
    void MenuItem6ButtonAction() override { LengthRowAction(6); }
    void MenuItem7ButtonAction() override { LookAheadRowAction(7); }
    void MenuItem8ButtonAction() override { LookAheadRowAction(8); }
    void MenuItem9ButtonAction() override;
    void MenuItem10ButtonAction() override;
    void MenuItem11ButtonAction() override { YesNoRowAction(11); }
    void MenuItem12ButtonAction() override { YesNoRowAction(12); }
    void DownButtonPressed() override;
    void DownButtonReleased(bool click) override;
    void UpButtonPressed() override;
    void UpButtonReleased(bool click) override;
    void DownButtonAction() override;
    void UpButtonAction() override;
    void SetButtonAction() override;

private:
    void LengthRow(int n, const char* caption, const char* description, const char* help, int decimals,
                   double min, double metres);
    void LengthRowAction(int n);
    void LookAheadRowAction(int n);
    void YesNoRowAction(int n);
    void TogglePod();
    // The tilt row's change holds the arrows still.
    bool TiltHeld() const;
};
