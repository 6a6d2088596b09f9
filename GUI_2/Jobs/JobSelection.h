#pragma once
// The page through which a job is opened, and the first page of every
// start: the jobs of the jobs history whose file exists, narrowed by the
// farm, field, activity and rig filters, the chosen job's preview, NEW, and
// EXIT, which loads the job named in row 1 and makes it the open job. The
// page closes only on a successful load (or when the program ends).
//
// At start-up (no application object) with the last job still there, the
// page shows nothing and presses its own EXIT, so the last job reloads
// unattended; a failed load turns it into the interactive page.
//
//   auto page = CreateSetupPage<TJobSelectionForm>(nullptr, env, false);
//   page->exec();
//   const TPageFlags flags = page->FinishSetupPage();
#include <string>

#include "GUI_2/Controls/UIFormBase.h"
#include "GUI_2/Pages/JobFilter.h"
#include "GUI_2/Pages/PageEnv.h"
#include "GUI_2/Pages/PageRows.h"

class CJobsHistory;

class TJobSelectionForm : public TUIBaseForm {
    Q_OBJECT
public:
    static constexpr const char* kJobNotListedText = "JOB NOT FOUND IN JOB LIST";
    // Row 1's help when a file stands where the data root's job folder belongs.
    static constexpr const char* kJobFolderNotAFolderText = "JOBS IS A FILE, NOT A FOLDER: NO JOB CAN BE OPENED";

    // With an application object the kernel pauses at once.
    TJobSelectionForm(QWidget* owner, const pages::SPageEnv& env, bool hideNew);

    bool HideNew;
    CAgrivueApp* App;
    // While EXIT runs: the buttons of the page do nothing.
    bool Busy = false;
    // The page pressed its own EXIT at start-up.
    bool Unattended = false;
    CJobFilter Filter;
    TScreenTimer* Timer4;

    void FormCreate() override;
    void FormDestroy() override;
    void InitMenuItem1() override;
    void InitMenuItem2() override { InitBaseMenuItem(2), pages::HideRow(*this, 2); }
    void InitMenuItem3() override { InitBaseMenuItem(3), pages::HideRow(*this, 3); }
    void InitMenuItem4() override { InitBaseMenuItem(4), pages::HideRow(*this, 4); }
    void InitMenuItem5() override { Filter.InitFilterRow(5); }
    void InitMenuItem6() override { Filter.InitFilterRow(6); }
    void InitMenuItem7() override { Filter.InitFilterRow(7); }
    void InitMenuItem8() override { Filter.InitFilterRow(8); }
    void InitMenuItem9() override { InitBaseMenuItem(9), pages::HideRow(*this, 9); }
    void InitMenuItem10() override { InitBaseMenuItem(10), pages::HideRow(*this, 10); }
    void InitMenuItem11() override { InitBaseMenuItem(11), pages::HideRow(*this, 11); }
    void InitMenuItem12() override { InitBaseMenuItem(12), pages::HideRow(*this, 12); }
    void MenuItem1ButtonAction() override;
    void MenuItem5ButtonAction() override { ToggleFilterItem(5); }
    void MenuItem6ButtonAction() override { ToggleFilterItem(6); }
    void MenuItem7ButtonAction() override { ToggleFilterItem(7); }
    void MenuItem8ButtonAction() override { ToggleFilterItem(8); }
    void NewButtonAction() override;
    void EnterButtonAction() override;
    void DownButtonAction() override;
    void UpButtonAction() override;
    void ClearButtonAction() override;
    void ViewAllButtonAction() override;
    void ExitButtonAction() override;

    void PreselectLastJob();
    void ToggleFilterItem(int row);
    void Timer4Timer();

    // Closed by the program (a signal) while EXIT runs.
    void done(int result) override;

private:
    // The page as the user works it: after a failed unattended load.
    void ShowInteractive();
    // The load and activation of row 1's job; true when it is open.
    bool LoadSelectedJob();
    void Activate(CJobsHistory& history, const std::string& errorText);

    pages::SPageEnv env_;
    bool closedOutside_ = false;
};

// The two messages of the page, each an "ERROR MESSAGE" with one OK.
// EXIT with no job chosen; the page takes the dialog's ExitApplication.
// True when the dialog ended with OK.
bool ShowNoJobSelectedMessage(TUIBaseForm* page, CConfigParams* config);
void ShowJobLoadError(TUIBaseForm* page, CConfigParams* config, const std::string& errorText);
