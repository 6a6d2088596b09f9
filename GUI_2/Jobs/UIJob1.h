#pragma once
// The job details page ("JOB"): the open job's name, operator, conditions
// and comments, and the way to its tanks or product bins. JOB NAME closes
// the open job and opens job selection; NEXT opens the job setup page. The
// operator and comments are a working copy of the job's newest sundry
// record, written as a new record when they changed.
//
//   TPageFlags f = OpenSetupPage<TJob1Form>(nullptr, env, false);   // MENU's JOBS
#include "API/JobPersist/JobPersistObjects.h"
#include "GUI_2/Controls/UIFormBase.h"
#include "GUI_2/Pages/PageEnv.h"

inline constexpr const char* kJobLoadErrorText = "ERROR OCCURRED TRYING TO LOAD THE JOB\nClose Job and Re-Select";

class TJob1Form : public TUIBaseForm {
    Q_OBJECT
public:
    // readOnly: JOB NAME cannot be used and rows 5 to 8 are blank.
    TJob1Form(QWidget* owner, const pages::SPageEnv& env, bool readOnly);

    bool ReadOnly;
    CAgrivueApp* App;
    CJobData* JobHeader;
    // eControlType of the rig the header names (0 without one), taken as
    // the rows are set up.
    int RigType = 0;
    CSundryData WorkSundry;
    // The job's newest sundry record as it was when copied (or the empty
    // working record when the job had none).
    CSundryData JobSundry;
    bool HadSundry = false;

    void FormCreate() override;
    void FormDestroy() override;

    void InitMenuItem1() override;
    void InitMenuItem2() override;
    void InitMenuItem3() override;
    void InitMenuItem4() override;
    void InitMenuItem5() override { InitTankRow(5); }
    void InitMenuItem6() override { InitTankRow(6); }
    void InitMenuItem7() override { InitTankRow(7); }
    void InitMenuItem8() override { InitTankRow(8); }
    void InitMenuItem9() override;
    void InitMenuItem10() override;
    void InitMenuItem11() override;
    void InitMenuItem12() override;

    void MenuItem1ButtonAction() override;
    void MenuItem2ButtonAction() override;
    void MenuItem3ButtonAction() override;
    void MenuItem4ButtonAction() override;
    void MenuItem5ButtonAction() override { OpenTankRow(5); }
    void MenuItem6ButtonAction() override { OpenTankRow(6); }
    void MenuItem7ButtonAction() override { OpenTankRow(7); }
    void MenuItem8ButtonAction() override { OpenTankRow(8); }
    void NextButtonAction() override;
    void ClearButtonAction() override;

    void TakeSundryCopy();
    // A changed (or first) sundry record written; waits for the store.
    void SaveSundry();

private:
    bool Locked() const;
    void InitTankRow(int n);
    void OpenTankRow(int n);
    // Badge, current row, title and NEXT, after the rows are set up.
    void ShowJob();
    // The rows again, for the job now open.
    void Rebuild();
    void ReselectJob();

    pages::SPageEnv env_;
};

// "JOB SELECT CONFIRMATION": true on YES. The dialog's exit chord closes
// `page` (EXIT pressed).
bool ConfirmReselectJob(TUIBaseForm* page, CConfigParams* config);
