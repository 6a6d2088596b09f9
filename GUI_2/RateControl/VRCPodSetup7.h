#pragma once
// Page 7 of the variable-rate controller chain ("VRC 8000 SETUP - 5",
// "VRC 8500 SETUP - 7"): each bin's control on or off, its drive type, and
// the drive setup page of each drive that has one, with whether it was set
// up. The shared drive-type list is narrowed for the model while the page is
// open (VRC8000: no clutch types but on DRIVE TYPE 4, no liquid types;
// VRC8500: no gate actuator); entries put back go to the end of the list.
//
//   TPageFlags f = OpenSetupPage<TVRCPodSetup7Form>(nullptr, env, rig);
//
// A drive type committed with no entry chosen (a stored type the narrowed
// list does not offer) is kept. Stored at NEXT, before each drive setup
// page and as the page goes: the controller row and the four bin rows.
#include <array>
#include <string>

#include "GUI_2/RateControl/VRCChain.h"

class TVRCPodSetup7Form : public vrc::TSetupPage {
    Q_OBJECT
public:
    TVRCPodSetup7Form(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig);

    std::array<bool, 4> DriveEnabled{};
    std::array<bool, 4> SetUp{};
    std::array<int, 4> DriveType{};
    int StartIndex = -1;

    void LoadFromRig();
    void StoreToRig() override;
    void OpenDriveSetup(int driveType, int drive);
    static void RemoveClutchDriveTypes();
    static void RestoreClutchDriveTypes();
    static void RemoveLiquidDriveTypes();
    static void RestoreLiquidDriveTypes();

    void FormCreate() override;
    void FormDestroy() override;
    void InitMenuItem1() override { ControlRow(1); }
    void InitMenuItem2() override { ControlRow(2); }
    void InitMenuItem3() override { ControlRow(3); }
    void InitMenuItem4() override { ControlRow(4); }
    void InitMenuItem5() override { TypeRow(1); }
    void InitMenuItem6() override { TypeRow(2); }
    void InitMenuItem7() override { TypeRow(3); }
    void InitMenuItem8() override { TypeRow(4); }
    void InitMenuItem9() override { SetupRow(1); }
    void InitMenuItem10() override { SetupRow(2); }
    void InitMenuItem11() override { SetupRow(3); }
    void InitMenuItem12() override { SetupRow(4); }
    void MenuItem1ButtonAction() override { ControlAction(1); }
    void MenuItem2ButtonAction() override { ControlAction(2); }
    void MenuItem3ButtonAction() override { ControlAction(3); }
    void MenuItem4ButtonAction() override { ControlAction(4); }
    void MenuItem5ButtonAction() override { TypeAction(1); }
    void MenuItem6ButtonAction() override { TypeAction(2); }
    void MenuItem7ButtonAction() override { TypeAction(3); }
    void MenuItem8ButtonAction() override { TypeAction(4); }
    void MenuItem9ButtonAction() override { OpenDriveSetup(DriveType[0], 1); }
    void MenuItem10ButtonAction() override { OpenDriveSetup(DriveType[1], 2); }
    void MenuItem11ButtonAction() override { OpenDriveSetup(DriveType[2], 3); }
    void MenuItem12ButtonAction() override { OpenDriveSetup(DriveType[3], 4); }

private:
    void ControlRow(int bin);
    void TypeRow(int bin);
    void SetupRow(int bin);
    void ControlAction(int bin);
    void TypeAction(int bin);
};
