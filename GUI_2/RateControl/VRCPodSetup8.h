#pragma once
// Page 8 of the VRC8500 chain ("VRC 8500 SETUP - 8"), its last: the
// controller's valve outputs 5 and 6, each used or not, its valve kind and
// the bin it serves. No NEXT; stored and saved as the page goes.
//
//   TPageFlags f = OpenSetupPage<TVRCPodSetup8Form>(nullptr, env, rig);
#include <array>
#include <string>

#include "GUI_2/RateControl/VRCChain.h"

class TVRCPodSetup8Form : public vrc::TSetupPage {
    Q_OBJECT
public:
    TVRCPodSetup8Form(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig);

    // Outputs 5 and 6 (index 0 and 1).
    std::array<bool, 2> Enabled{};
    std::array<int, 2> ValveType{};
    std::array<int, 2> RelatedBin{};

    void LoadFromRig();
    void StoreToRig() override;

    void InitMenuItem1() override { EnableRow(0); }
    void InitMenuItem2() override { EnableRow(1); }
    void InitMenuItem3() override;
    void InitMenuItem4() override;
    void InitMenuItem5() override { TypeRow(0); }
    void InitMenuItem6() override { TypeRow(1); }
    void InitMenuItem7() override;
    void InitMenuItem8() override;
    void InitMenuItem9() override { BinRow(0); }
    void InitMenuItem10() override { BinRow(1); }
    void InitMenuItem11() override;
    void InitMenuItem12() override;
    void MenuItem1ButtonAction() override { EnableAction(0); }
    void MenuItem2ButtonAction() override { EnableAction(1); }
    void MenuItem5ButtonAction() override { TypeAction(0); }
    void MenuItem6ButtonAction() override { TypeAction(1); }
    void MenuItem9ButtonAction() override;
    void MenuItem10ButtonAction() override;

private:
    void EnableRow(int o);
    void TypeRow(int o);
    void BinRow(int o);
    void EnableAction(int o);
    void TypeAction(int o);
};
