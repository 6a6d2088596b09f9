#pragma once
// "SYSTEM MENU - V <version>": the terminal-wide options (display units,
// boundary creation, coverage minimum of the current rig, the terminal's
// brightness, the data drive, the maximum rate of the coverage legend, the
// nudge step, the rate map) and the way to the GPS setup, import, export,
// tag names and, through NEXT, the communications diagnostics. Opened by the
// main menu's SYSTEM entry:
//
//   TPageFlags f = OpenSetupPage<TUISystemForm>(nullptr, env);
//
// Rows 4, 7 and 8 edit working copies in the shown units; a commit converts
// back and writes the setting. Everything is saved when the page goes (the
// globals record and the current rig's row); the data drive also at its
// commit. The data-drive list is refreshed every 500 ms: a drive that goes
// away is dropped and saved, and IMPORT and EXPORT disappear with it.
// Without a current rig rows 4 and 7 are hidden and no rig row is saved.
#include <functional>
#include <string>

#include "API/Config_Stuff/StringList.h"
#include "GUI_2/Controls/UIFormBase.h"
#include "GUI_2/Pages/PageEnv.h"
#include "GUI_2/Pages/PageRows.h"

class CRigParams;

class TUISystemForm : public TUIBaseForm {
    Q_OBJECT
public:
    static constexpr int kDriveCheckMs = 500;

    TUISystemForm(QWidget* owner, const pages::SPageEnv& env);
    ~TUISystemForm() override;

    CStringList DriveList;
    double CoverageMinWork = 0.0;
    double MaxRateWork = 0.0;
    double NudgeWork = 0.0;
    pages::TUnitRow CoverageMinRow, MaxRateRow, NudgeRow;  // over the stored metric values
    int BrightnessWork = 10;
    bool ShowMaxRate = false;
    TScreenTimer* DriveTimer;

    void FormCreate() override;
    // Saves the globals record and the current rig's row; runs once.
    void FormDestroy() override;
    void DriveTimerTimer();
    void FillDriveList();
    static std::string GetVersionText();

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

    CRigParams* Rig() const { return rig_; }

private:
    void HideRow(int n);
    void InitRow(int n, const std::string& caption, const std::string& help);
    void InitActionRow(int n, const std::string& caption, const std::string& help, bool shown);
    // Ends a pick: the chosen entry's value, or `stored` when none is chosen
    // (the row then shows the stored value's name again).
    int32_t CommitPick(CUIMenuItem* row, int type, int32_t stored);
    // A number row's press; `commit` stores its value. Ends as a pick row
    // does: the arrows and Left and Right shown.
    bool NumberPress(CUIMenuItem* row, const std::function<void()>& commit);
    void ExportData();
    bool DataDriveSet() const;
    void SaveGlobals();
    void SaveRig();  // the row of the rig the page edits
    // After a job change: rows 4 and 7 and the saves follow the rig in use.
    void FollowRigInUse();

    pages::SPageEnv env_;
    CConfigParams* config_;
    CRigParams* rig_;
    bool destroyed_ = false;
};

// The "JOB SELECT CONFIRMATION" question before the export closes the job:
// true for YES. The dialog's exit request closes `page` through its EXIT.
bool ConfirmCloseJob(TUIBaseForm* page, CConfigParams* config);
