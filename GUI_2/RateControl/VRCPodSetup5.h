#pragma once
// Page 5 of the variable-rate controller chain ("VRC 8000 SETUP - 4",
// "VRC 8500 SETUP - 5"): the drive ratio check of the four drives, the ratio
// each expects and the live ratio each reports. SET takes the live ratio
// over (held within the row's 1 to 999). Storing derives the alarm band of
// all four bins from one tolerance; the link sends the alarm points.
//
//   TPageFlags f = OpenSetupPage<TVRCPodSetup5Form>(nullptr, env, rig);
#include <array>
#include <string>

#include "GUI_2/RateControl/VRCChain.h"

namespace vrc {
// The alarm band of one ratio: low, high and the point the controller gets.
struct SRatioBand {
    int Low, High, Point;
};
// The one tolerance of four ratios: (ratio 1 + 5) / 10, but 2 when any
// ratio's (r + 5) / 10 is below 2.
int RatioTolerance(const std::array<int, 4>& ratios);
SRatioBand RatioBand(int ratio, int tolerance);
}  // namespace vrc

class TVRCPodSetup5Form : public vrc::TSetupPage {
    Q_OBJECT
public:
    TVRCPodSetup5Form(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig);

    std::array<bool, 4> RatioUsed{};
    std::array<int, 4> Ratio{};

    void LoadFromRig();
    void StoreToRig() override;

    void InitMenuItem1() override { UsedRow(1); }
    void InitMenuItem2() override { UsedRow(2); }
    void InitMenuItem3() override { UsedRow(3); }
    void InitMenuItem4() override { UsedRow(4); }
    void InitMenuItem5() override { LiveRow(1); }
    void InitMenuItem6() override { LiveRow(2); }
    void InitMenuItem7() override { LiveRow(3); }
    void InitMenuItem8() override { LiveRow(4); }
    void InitMenuItem9() override { RatioRow(1); }
    void InitMenuItem10() override { RatioRow(2); }
    void InitMenuItem11() override { RatioRow(3); }
    void InitMenuItem12() override { RatioRow(4); }
    void MenuItem1ButtonAction() override { UsedAction(1); }
    void MenuItem2ButtonAction() override { UsedAction(2); }
    void MenuItem3ButtonAction() override { UsedAction(3); }
    void MenuItem4ButtonAction() override { UsedAction(4); }
    void MenuItem9ButtonAction() override { RatioAction(1); }
    void MenuItem10ButtonAction() override { RatioAction(2); }
    void MenuItem11ButtonAction() override { RatioAction(3); }
    void MenuItem12ButtonAction() override { RatioAction(4); }
    void SetButtonAction() override;

protected:
    bool HasLiveUpdate() const override { return true; }
    void LiveUpdate() override;

private:
    int LiveRatio(int drive) const;
    void UsedRow(int drive);
    void LiveRow(int drive);
    void RatioRow(int drive);
    void UsedAction(int drive);
    void RatioAction(int drive);
};
