#pragma once
// Page 6 of the VRC8500 chain ("VRC 8500 SETUP - 6"): the four liquid
// pressure inputs, each used or not, with its low and high alarm points in
// kPa (psi in US units; the rows' limit is 600 in the shown unit). A used
// input of the rig in use shows its live pressure beside its name.
//
//   TPageFlags f = OpenSetupPage<TVRCPodSetup6Form>(nullptr, env, rig);
#include <array>
#include <string>

#include "GUI_2/Pages/PageRows.h"
#include "GUI_2/RateControl/VRCChain.h"

class TVRCPodSetup6Form : public vrc::TSetupPage {
    Q_OBJECT
public:
    TVRCPodSetup6Form(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig);

    std::array<bool, 4> InputUsed{};
    std::array<double, 4> LowAlarm{}, HighAlarm{};          // kPa
    std::array<double, 4> LowDisplay{}, HighDisplay{};      // shown unit
    std::array<pages::TUnitRow, 8> AlarmRows;  // rows 5 to 12

    void LoadFromRig();
    void StoreToRig() override;

    void InitMenuItem1() override { UsedRow(1); }
    void InitMenuItem2() override { UsedRow(2); }
    void InitMenuItem3() override { UsedRow(3); }
    void InitMenuItem4() override { UsedRow(4); }
    void InitMenuItem5() override { AlarmRow(5); }
    void InitMenuItem6() override { AlarmRow(6); }
    void InitMenuItem7() override { AlarmRow(7); }
    void InitMenuItem8() override { AlarmRow(8); }
    void InitMenuItem9() override { AlarmRow(9); }
    void InitMenuItem10() override { AlarmRow(10); }
    void InitMenuItem11() override { AlarmRow(11); }
    void InitMenuItem12() override { AlarmRow(12); }
    void MenuItem1ButtonAction() override { UsedAction(1); }
    void MenuItem2ButtonAction() override { UsedAction(2); }
    void MenuItem3ButtonAction() override { UsedAction(3); }
    void MenuItem4ButtonAction() override { UsedAction(4); }
    void MenuItem5ButtonAction() override { AlarmAction(5); }
    void MenuItem6ButtonAction() override { AlarmAction(6); }
    void MenuItem7ButtonAction() override { AlarmAction(7); }
    void MenuItem8ButtonAction() override { AlarmAction(8); }
    void MenuItem9ButtonAction() override { AlarmAction(9); }
    void MenuItem10ButtonAction() override { AlarmAction(10); }
    void MenuItem11ButtonAction() override { AlarmAction(11); }
    void MenuItem12ButtonAction() override { AlarmAction(12); }

protected:
    bool HasLiveUpdate() const override { return true; }
    void LiveUpdate() override;

private:
    void UsedRow(int input);
    void AlarmRow(int n);
    void UsedAction(int input);
    void AlarmAction(int n);
};
