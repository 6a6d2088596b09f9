#pragma once
// The drive setup and calibration page of one drive (the metering drive of
// one bin) of a VRC8000 or VRC8500 rig: its settings by drive type, and the
// drive test. Row 1 arms the test, START asks the controller for a drive
// calibration, STOP takes what it reported and returns the link to its run
// message. Every way out of a running test passes through the STOP steps.
//
//   TPageFlags f = OpenSetupPage<TVRCDriveSetupForm>(nullptr, 2, env, rig);
//
// Results are taken only from a reply that arrived for this drive since
// START (the bin's reply count); otherwise the page keeps its values and
// says "NO CALIBRATION RECEIVED". On a VRC8500 rig the row commits reach the
// bin at once, on a VRC8000 rig at leaving; leaving saves the bin's row.
#include <cstdint>
#include <string>

#include "GUI_2/RateControl/VRCChain.h"

namespace vrc {
// Drive types (eplt_DRIVE_TYPE) that have a drive setup page.
bool HasDriveSetup(int driveType);
// The name the drive setup page gives a drive type ("DC MOTOR", ...); empty
// for 0 and unknown types.
std::string DriveTypeTitle(int driveType);
}  // namespace vrc

inline constexpr const char* kNoCalibrationText = "NO CALIBRATION RECEIVED";

class TVRCDriveSetupForm : public vrc::TSetupPage {
    Q_OBJECT
public:
    TVRCDriveSetupForm(QWidget* owner, int drive, const pages::SPageEnv& env, CRigParams* rig);

    const int Drive;  // 1 to 4
    // The working copy of the drive's bin.
    int Factor = 0;
    int MaxRate = 0;
    int Pwm = 0;
    int CalSpeed = 0;
    int DriveType = 0;
    int ValveControlType = 0;
    int HoldControl = 0;

    void LoadFromRig();
    void StoreToRig() override;
    // START was pressed and STOP not yet run.
    bool TestRunning() const { return started_; }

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
    void MenuItem5ButtonAction() override { PickRowAction(5); }
    void MenuItem8ButtonAction() override { NumberRowAction(8); }
    void MenuItem9ButtonAction() override { PickRowAction(9); }
    void MenuItem12ButtonAction() override { NumberRowAction(12); }
    void StartButtonAction() override;
    void StopButtonAction() override;

private:
    bool HasBin() const;
    void StopSteps();
    void PickRowAction(int n);
    void NumberRowAction(int n);
    void ShowInstructions();
    void StoreRowValue(int n);
    // A whole-number row that only shows its member (OPEN, CLOSE).
    void ReadOnlyIntRow(int n, const std::string& caption, int min, int max, int* value);

    bool started_ = false;
    uint32_t repliesAtStart_ = 0;
};
