#pragma once
// Pages 1 to 4 of the variable-rate controller setup chain (VRCChain.h):
//   1  version, bar width, look-ahead, port, auto shut-off, alarms
//   2  prime time, test speed, aux alarm, bin level sensors, speed sensor and
//      the wheel calibration (pulses counted over a measured distance)
//   3  (VRC8500) the two speed inputs and two air inputs with their alarms
//   3A (VRC8000) fan, air and depth hold
//   4  (VRC8500) depth hold
// Whole-number columns are written saturated into their range.
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "API/Kernel/KernelContext.h"
#include "GUI_2/Pages/PageRows.h"
#include "GUI_2/RateControl/VRCChain.h"

namespace vrc {

// `value` truncated toward zero into `out`, held within out's range (a
// double outside an integer's range has no defined conversion).
template <class I>
void StoreWhole(double value, I& out);
// The same into a shared field (the link reads it).
template <class I>
void StoreWhole(double value, std::atomic<I>& out) {
    I whole = out.load();
    StoreWhole(value, whole);
    out.store(whole);
}

// Pages with the depth hold rows: DEPTH (4), LIVE DEPTH (8), HOLD POINT (12)
// with SET taking the live depth.
class TDepthPage : public TSetupPage {
    Q_OBJECT
public:
    using TSetupPage::TSetupPage;

    bool DepthEnabled = false;
    int DepthHoldPoint = 0;

    void InitMenuItem4() override;
    void InitMenuItem8() override;
    void InitMenuItem12() override;
    void MenuItem4ButtonAction() override;
    void MenuItem12ButtonAction() override;
    void SetButtonAction() override;

protected:
    bool HasLiveUpdate() const override { return true; }
    void LiveUpdate() override;
    int LiveDepth() const;
};

}  // namespace vrc

class TVRCPodSetup1Form : public vrc::TSetupPage {
    Q_OBJECT
public:
    static constexpr double kMaxWidthMetres = 40.0;
    static constexpr double kMaxWidthFeet = 132.0;

    TVRCPodSetup1Form(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig);

    std::string PortName;
    std::string Version;
    pages::TUnitRow WidthRow;  // over the stored total width in metres
    double LookAheadOn = 0.0;
    double LookAheadOff = 0.0;
    int RateAlarm = 0;
    int BinAlarm = 0;
    bool AutoShutOff = false;
    double Width = 0.0;  // in the shown unit

    void LoadFromRig();
    void StoreToRig() override;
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
    void MenuItem2ButtonAction() override;
    void MenuItem3ButtonAction() override { ValueRowPress(MenuItem3); }
    void MenuItem4ButtonAction() override { ValueRowPress(MenuItem4); }
    void MenuItem5ButtonAction() override;
    void MenuItem6ButtonAction() override;
    void MenuItem7ButtonAction() override { ValueRowPress(MenuItem7); }
    void MenuItem8ButtonAction() override { ValueRowPress(MenuItem8); }

protected:
    int FirstRow() const override { return 2; }

private:
    bool PortLocked() const;
};

class TVRCPodSetup2Form : public vrc::TSetupPage {
    Q_OBJECT
public:
    static constexpr const char* kRadarEntry = "RADAR=2";
    static constexpr double kMaxWheelFactor = 10000.0;

    TVRCPodSetup2Form(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig);

    int PrimeTime = 0;
    int TestSpeed = 0;       // km/h
    int TestSpeedShown = 0;  // km/h or mph
    int TestSpeedOpened = 0;  // ... as shown when the row was set up
    int AuxAlarm = 0;
    std::array<bool, 4> BinLevel{};
    int SpeedSensing = 0;
    double WheelFactor = 0.0;  // mm per pulse
    double WheelShown = 0.0;   // mm or in per pulse
    pages::TUnitRow WheelRow;
    int TestPulses = 0;
    double TestDistance = 0.0;  // m or ft
    // Pulses were counted since a CAL (the count is a real one).
    bool Counted = false;
    TScreenTimer CalTimer;

    void LoadFromRig();
    void StoreToRig() override;
    void FormCreate() override;
    void FormDestroy() override;

    void InitMenuItem1() override;
    void InitMenuItem2() override;
    void InitMenuItem3() override;
    void InitMenuItem4() override;
    void InitMenuItem5() override { BinRow(5); }
    void InitMenuItem6() override { BinRow(6); }
    void InitMenuItem7() override { BinRow(7); }
    void InitMenuItem8() override { BinRow(8); }
    void InitMenuItem9() override;
    void InitMenuItem10() override;
    void InitMenuItem11() override;
    void InitMenuItem12() override;
    void MenuItem1ButtonAction() override { ValueRowPress(MenuItem1); }
    void MenuItem2ButtonAction() override;
    void MenuItem4ButtonAction() override;
    void MenuItem5ButtonAction() override { BinRowAction(5); }
    void MenuItem6ButtonAction() override { BinRowAction(6); }
    void MenuItem7ButtonAction() override { BinRowAction(7); }
    void MenuItem8ButtonAction() override { BinRowAction(8); }
    void MenuItem9ButtonAction() override;
    void MenuItem10ButtonAction() override;
    void MenuItem12ButtonAction() override;
    void CalButtonAction() override;
    void StopButtonAction() override;

private:
    void BinRow(int n);
    void BinRowAction(int n);
    void CalTimerTimer();
    // The bin level flags as loaded (or last saved): a bin row is saved
    // while its flag differs.
    std::array<bool, 4> SavedBinLevel{};
};

class TVRCPodSetup3Form : public vrc::TSetupPage {
    Q_OBJECT
public:
    static constexpr int kMaxRpm = 9000;
    static constexpr double kMaxAir = 25.0;  // in the shown unit

    TVRCPodSetup3Form(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig);

    // Per input (0 = input 1): its type, the derived flags and its points.
    struct SInput {
        int RpmType = 0;
        bool FanEnabled = false, PumpEnabled = false, AirEnabled = false;
        int LowFan = 0, HighFan = 0, SlowPump = 0, FastPump = 0;
        double LowAir = 0.0, HighAir = 0.0;          // kPa
        double LowAirShown = 0.0, HighAirShown = 0.0;  // kPa or psi
    };
    std::array<SInput, 2> Inputs;
    std::array<pages::TUnitRow, 4> AirRows;  // by input x 2 + (high)

    void LoadFromRig();
    void StoreToRig() override;

    void InitMenuItem1() override { RpmTypeRow(0); }
    void InitMenuItem2() override { AirFlagRow(0); }
    void InitMenuItem3() override { RpmTypeRow(1); }
    void InitMenuItem4() override { AirFlagRow(1); }
    void InitMenuItem5() override { SpeedRow(0, false); }
    void InitMenuItem6() override { AirRow(0, false); }
    void InitMenuItem7() override { SpeedRow(1, false); }
    void InitMenuItem8() override { AirRow(1, false); }
    void InitMenuItem9() override { SpeedRow(0, true); }
    void InitMenuItem10() override { AirRow(0, true); }
    void InitMenuItem11() override { SpeedRow(1, true); }
    void InitMenuItem12() override { AirRow(1, true); }
    void MenuItem1ButtonAction() override { RpmTypeAction(0); }
    void MenuItem2ButtonAction() override { AirFlagAction(0); }
    void MenuItem3ButtonAction() override { RpmTypeAction(1); }
    void MenuItem4ButtonAction() override { AirFlagAction(1); }
    void MenuItem5ButtonAction() override { ValueRowPress(MenuItem5); }
    void MenuItem6ButtonAction() override { AirAction(0, false); }
    void MenuItem7ButtonAction() override { ValueRowPress(MenuItem7); }
    void MenuItem8ButtonAction() override { AirAction(1, false); }
    void MenuItem9ButtonAction() override { ValueRowPress(MenuItem9); }
    void MenuItem10ButtonAction() override { AirAction(0, true); }
    void MenuItem11ButtonAction() override { ValueRowPress(MenuItem11); }
    void MenuItem12ButtonAction() override { AirAction(1, true); }

protected:
    bool HasLiveUpdate() const override { return true; }
    void LiveUpdate() override;

private:
    void RpmTypeRow(int input);
    void AirFlagRow(int input);
    void SpeedRow(int input, bool fast);
    void AirRow(int input, bool high);
    void RpmTypeAction(int input);
    void AirFlagAction(int input);
    void AirAction(int input, bool high);
};

class TVRCPodSetup3AForm : public vrc::TDepthPage {
    Q_OBJECT
public:
    static constexpr int kMaxRpm = 9000;
    static constexpr double kMaxAir = 25.0;  // kPa

    TVRCPodSetup3AForm(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig);

    bool FanEnabled = false;
    bool AirEnabled = false;
    int LowFanAlarm = 0;
    int HighFanAlarm = 0;
    double LowAirAlarm = 0.0;
    double HighAirAlarm = 0.0;

    void LoadFromRig();
    void StoreToRig() override;

    void InitMenuItem1() override;
    void InitMenuItem2() override;
    void InitMenuItem3() override;
    void InitMenuItem5() override;
    void InitMenuItem6() override;
    void InitMenuItem7() override;
    void InitMenuItem9() override;
    void InitMenuItem10() override;
    void InitMenuItem11() override;
    void MenuItem1ButtonAction() override;
    void MenuItem2ButtonAction() override;
    void MenuItem5ButtonAction() override { ValueRowPress(MenuItem5); }
    void MenuItem6ButtonAction() override { ValueRowPress(MenuItem6); }
    void MenuItem9ButtonAction() override { ValueRowPress(MenuItem9); }
    void MenuItem10ButtonAction() override { ValueRowPress(MenuItem10); }

protected:
    void LiveUpdate() override;
};

class TVRCPodSetup4Form : public vrc::TDepthPage {
    Q_OBJECT
public:
    TVRCPodSetup4Form(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig);

    void LoadFromRig();
    void StoreToRig() override;

    void InitMenuItem1() override;
    void InitMenuItem2() override;
    void InitMenuItem3() override;
    void InitMenuItem5() override;
    void InitMenuItem6() override;
    void InitMenuItem7() override;
    void InitMenuItem9() override;
    void InitMenuItem10() override;
    void InitMenuItem11() override;

protected:
    int FirstRow() const override { return 4; }
};

// ---- template ---------------------------------------------------------------------------

template <class I>
void vrc::StoreWhole(double value, I& out) {
    if (TryTruncate(value, out)) return;
    if (std::isnan(value)) return;
    out = value < 0 ? std::numeric_limits<I>::min() : std::numeric_limits<I>::max();
}
