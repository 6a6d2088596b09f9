#pragma once
// The three setup pages of the full sprayer pods (6106, 6120 and the
// two-line XXXX pod), opened in a chain from the machine setup page's
// CONTROL row:
//   1 sections, look-ahead, port, coverage, alarms, second-line thresholds
//   2 second line, control response, pressure, slow hold, speed sensor and
//     the wheel calibration
//   3 section valve type and the 6120's minimum PWM
// Rows bind working copies of the pod record (PodRecord.h); each page writes
// its own fields back at NEXT and when it goes. Page 1 also edits the rig's
// section count and widths. A page opened for a rig without a pod record
// shows its rows empty and disabled and stores nothing.
//
//   TPageFlags f = OpenSetupPage<TMistbox1Form>(nullptr, env, rig);
#include <array>
#include <optional>
#include <string>

#include "GUI_2/Controls/UIFormBase.h"
#include "GUI_2/Pages/PageEnv.h"
#include "GUI_2/Pages/PageRows.h"
#include "GUI_2/Setup/PodRecord.h"
#include "GUI_2/Setup/SectionRows.h"

class CAgrivueApp;
class CRigParams;
class TScreenTimer;

// What the three pages share: the rig, its model, the working copy and the
// row protocol (first press changes, second press or ENTER commits).
class TPodPageBase : public TUIBaseForm {
    Q_OBJECT
public:
    TPodPageBase(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig);

    pages::SPageEnv Env;
    CAgrivueApp* App;
    CRigParams* Rig;
    podsetup::ePodModel Model;
    podsetup::SPodValues Values;
    std::string Title;
    bool HasNextPage = false;  // pages 1 and 2

protected:
    bool HasPod() const { return Model != podsetup::ePodModel::None; }
    // Title, header badge, row 1 current, NEXT when the page has one.
    void CreatePodPage(bool withNext);
    // Row n as a shown number row (column and line by its number).
    CUIMenuItem* NumberRow(int n, const std::string& caption, const std::string& help);
    // Row n as a shown pick row showing `value`.
    CUIMenuItem* PickRow(int n, const std::string& caption, const std::string& help, const std::string& value);
    // A number row's change begins (NEXT hidden unless keepNext) or is
    // committed (NEXT shown). True when this press committed.
    bool NumberRowAction(CUIMenuItem* item, bool keepNext = false);
    // Pick rows: begins with `list`, or commits; `commit` gets the chosen
    // entry's name (not called when none was chosen: the stored value stays).
    // True when this press committed.
    bool PickRowAction(CUIMenuItem* item, const TPickList& list, const std::function<void(const std::string&)>& commit);
    // The units of a pressure row (kPa/psi) and a speed row (km/h/mph).
    pages::SRowUnits PressureUnits() const;
    pages::SRowUnits SpeedUnits() const;
    // Number row n over a stored value shown in display units.
    pages::TUnitRow& UnitRow(int n) { return UnitRows[size_t(n - 1)]; }
    std::array<pages::TUnitRow, 12> UnitRows;
    // Opens the next page of the chain and takes its flags.
    template <class Page>
    void OpenNext() {
        TakeChildFlags(OpenSetupPage<Page>(nullptr, Env, Rig));
    }
};

class TMistbox1Form : public TPodPageBase {
    Q_OBJECT
public:
    TMistbox1Form(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig);

    setup::CSectionRows SectionRows;
    // Shown copies of rows 9 to 12 in display units.
    double SecondLineOnShown = 0.0, SecondLineOffShown = 0.0, PressureLowShown = 0.0, PressureHighShown = 0.0;
    // Read only here (page 2 owns them): they decide rows 1 and 9 to 12.
    uint8_t PressureSensing = 0;

    void LoadFromRig();
    void StoreToRig();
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
    void MenuItem6ButtonAction() override;
    void MenuItem7ButtonAction() override;
    void MenuItem8ButtonAction() override;
    void MenuItem9ButtonAction() override;
    void MenuItem10ButtonAction() override;
    void MenuItem11ButtonAction() override;
    void MenuItem12ButtonAction() override;
    void NextButtonAction() override;
    void SetButtonAction() override;

    // The section limit of the second-line mode: 14 full line, 7 split line, else 15.
    int MaxSections() const;

private:
    bool PortLocked() const;
    bool SecondLineShown() const { return Values.SecondLine == 1 || Values.SecondLine == 2; }
    // Rows 9 to 12: a threshold row in kPa/psi or (row 9 without pressure
    // sensing) km/h/mph.
    void ThresholdRow(int n, const std::string& caption, const std::string& help, bool speed, double& stored,
                      double& shown);
    void CommitThreshold(int n, double& stored);
};

class TMistbox2Form : public TPodPageBase {
    Q_OBJECT
public:
    TMistbox2Form(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig);

    static constexpr int kMaxWheel = 10000;

    bool IsTwoLinePod = false;
    double PressureOffsetShown = 0.0, PressureOffset2Shown = 0.0, SlowHoldShown = 0.0, WheelShown = 0.0;
    // The wheel calibration: pulses counted since CAL (kept apart from the
    // row's shown copy) and the distance driven in metres or feet.
    int TestPulses = 0;
    int TestPulsesShown = 0;
    int TestDistance = 0;
    uint8_t PressureSensingBefore = 0;
    TScreenTimer* CalTimer;

    void LoadFromRig();
    void StoreToRig();
    void FormCreate() override;
    void FormDestroy() override;
    void CalTimerTimer();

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
    void MenuItem6ButtonAction() override;
    void MenuItem7ButtonAction() override;
    void MenuItem8ButtonAction() override;
    void MenuItem9ButtonAction() override;
    void MenuItem10ButtonAction() override;
    void MenuItem12ButtonAction() override;
    void NextButtonAction() override;
    void CalButtonAction() override;
    void StopButtonAction() override;

    // The wheel factor (mm per pulse) of `distance` metres or feet over
    // `pulses`, in the row's range; none without pulses or distance.
    static std::optional<double> WheelFactor(int distance, int pulses, bool usUnits);

private:
    TPickList PressureList() const;
    int PressureListType() const;
    bool CalRunning() const;
    // Number row n for a pressure in kPa/psi.
    void PressureRow(int n, const std::string& caption, const std::string& help, double& kpa, double& shown);
};

class TMistbox3Form : public TPodPageBase {
    Q_OBJECT
public:
    TMistbox3Form(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig);

    void LoadFromRig();
    void StoreToRig();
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
};
