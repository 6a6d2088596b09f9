#pragma once
// The bin setup and calibration page of a variable-rate controller rig
// (VRC8000 or VRC8500): target rate, rate step, bin capacity, product and
// calibration factor of one bin of the open job, the calibration run that
// counts the controller's drive pulses, the 2/10 area test and, for liquid
// drives on a VRC8500, the pressure-relief valve and flush.
//
// Rows bind working copies. Commits write the controller's bin record of the
// rig in use; the job's bin and product records are written as new records
// (the next Ids) when the page closes and they changed.
//
//   TPageFlags f = OpenSetupPage<TBinSetupForm>(2, nullptr, env);
#include <array>
#include <memory>
#include <string>

#include "GUI_2/Controls/UIFormBase.h"
#include "GUI_2/Pages/PageEnv.h"
#include "GUI_2/Pages/PageRows.h"

class CAgrivueApp;
class CBinData;
class CBinProdData;
class CJobData;
class CRigParams;
class CVRC8000BinParams;
class CVRC8500BinParams;
class CVRCProdCalBase;
class TScreenTimer;

class TBinSetupForm : public TUIBaseForm {
    Q_OBJECT
public:
    // Drive types of eplt_DRIVE_TYPE the page treats apart.
    static constexpr int kGateActuator = 2;
    static constexpr int kGearbox = 3;
    static constexpr int kLiquid = 10;
    static constexpr int kHydDanfossLiquid = 11;

    TBinSetupForm(int binNumber, QWidget* owner, const pages::SPageEnv& env);
    ~TBinSetupForm() override;

    int BinNumber;
    pages::SPageEnv Env;
    CAgrivueApp* App;
    CRigParams* Rig;
    CJobData* JobHeader;
    std::unique_ptr<CBinData> WorkBin;
    std::unique_ptr<CBinProdData> WorkProduct;
    CVRC8000BinParams* Vrc8000Bin = nullptr;
    CVRC8500BinParams* Vrc8500Bin = nullptr;
    int BinDriveType = 0;
    bool IsLiquid = false;
    std::array<bool, 4> SavedDriveStates{};
    bool BinConfigChanged = false;
    bool ProdCalChanged = false;

    // What the rows show, in display units.
    double ShownRate = 0.0;
    double ShownStep = 0.0;
    double ShownCapacity = 0.0;
    double ShownCalFactor = 0.0;
    int ShownCounts = 0;
    int ShownCalSpeed = 0;
    pages::TUnitRow RateRow, CapacityRow, CalFactorRow;
    double TestAmount = 0.0;
    int CalPulses = 0;
    bool CalStopRequested = false;
    bool CalRunning = false;

    TScreenTimer* CalTimer;
    TScreenTimer* TestTimer;
    TScreenTimer* EndManualTimer;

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
    void MenuItem10ButtonAction() override { ManualRowAction(MenuItem10, 1); }
    void MenuItem11ButtonAction() override { ManualRowAction(MenuItem11, 2); }
    void MenuItem12ButtonAction() override;
    void CalButtonAction() override;
    void StopButtonAction() override;
    void ActivateButtonAction() override;
    void ViewAllButtonAction() override;

    void CalTimerTimer();
    void TestTimerTimer();
    void EndManualTimerTimer();

    // The page's texts for the 2/10 test's end and a missing test amount.
    static constexpr const char* kTestComplete = "TEST COMPLETE";
    static constexpr const char* kTestAborted = "TEST ABORTED";

private:
    bool IsVrc8000() const;
    CVRCProdCalBase* ControllerProdCal() const;
    void ReadControllerBin();
    void SetupProduct();
    void NumberRow(int n, const std::string& caption, const std::string& help);
    void ManualRowAction(CUIMenuItem* item, int manualControl);
    // Every row but `keep` and the band's controls off (a test or a manual
    // action runs), or everything back.
    void LockPage(CUIMenuItem* keep);
    void UnlockPage();
    void EndAreaTest(const char* text);
    void ColourActivate(bool pressed);
    // Rows 1, 3 and 5 over the stored metric rate, capacity and factor.
    pages::SRowUnits ShownIn(int metric, int us) const;
    pages::SRowUnits FactorUnits() const;
    // The factor held into the controller's product calibration.
    void SendCalFactor();
    // Whatever closes the page ends the calibration run, PRV/FLUSH and the
    // area test it started, as leaving by EXIT would.
    void EndWhatRuns();
    void WriteJobRecords();
    void WriteControllerRecords();
};
