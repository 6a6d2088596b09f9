/*
 * Offers the recorded jobs in a pick list and opens the one named in row 1 when the operator
 * leaves. FormCreate fills the page and preselects the last job; the filter rows narrow the list,
 * and NEW makes a job and puts its name in row 1. EXIT commits an open edit, then LoadSelectedJob
 * runs the load page and Activate makes the result the current job. EditState tells whether a
 * press opens or commits a row, and Busy holds the buttons still while EXIT works.
 */
#include "GUI_2/Jobs/JobSelection.h"

#include <filesystem>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/GlobalOptions.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobActivation.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "GUI_2/Controls/AVDialog.h"
#include "GUI_2/Jobs/JobCreateLoad.h"
#include "GUI_2/Jobs/JobPageParts.h"
#include "GUI_2/Jobs/NewJob.h"
#include "GUI_2/Pages/PageJob.h"
#include "GUI_2/Pages/PageSave.h"
#include "GUI_2/Pages/PageWait.h"

namespace {

TAVDialogForm* MakeErrorMessage(TUIBaseForm* page, CConfigParams* config, const std::string& text) {
    auto* dialog = new TAVDialogForm(page, config);
    dialog->SetTitle("ERROR MESSAGE");
    dialog->SetMessage(text);
    dialog->MakeMessage();
    return dialog;
}

}  // namespace

bool ShowNoJobSelectedMessage(TUIBaseForm* page, CConfigParams* config) {
    std::unique_ptr<TAVDialogForm> dialog(MakeErrorMessage(
        page, config,
        std::string("YOU MUST EITHER SELECT AN EXISTING JOB TO OPEN ") + "OR CREATE A NEW JOB BEFORE EXITING THIS FORM"));
    const bool ok = dialog->exec() == mrYes;
    const bool exitApplication = dialog->ExitApplication;
    dialog.reset();
    if (page && exitApplication) {
        page->ExitApplication = true;
        // When ExitButtonAction is the caller, Busy is still set, so a nested run of it returns at
        // once; the outer run then closes the page by the ExitApplication flag set above.
        page->ExitButtonClick();
    }
    return ok;
}

void ShowJobLoadError(TUIBaseForm* page, CConfigParams* config, const std::string& errorText) {
    std::unique_ptr<TAVDialogForm> dialog(MakeErrorMessage(
        page, config,
        "THE FOLLOWING ERROR OCCURRED TRYING TO LOAD THE JOB. " + errorText +
            "  PLEASE SELECT ANOTHER JOB OR CREATE A NEW JOB"));
    dialog->exec();
}

TJobSelectionForm::TJobSelectionForm(QWidget* owner, const pages::SPageEnv& env, bool hideNew)
    : TUIBaseForm(owner, env.Config), HideNew(hideNew), App(env.App), Filter(*this, env.Config, true), env_(env) {
    Timer4 = new TScreenTimer(this);
    Timer4->SetEnabled(false);
    Timer4->SetInterval(5);
    Timer4->OnTimer = [this] { Timer4Timer(); };
    if (App) App->PauseKernel();
}

void TJobSelectionForm::FormCreate() {
    TUIBaseForm::FormCreate();
    UIMenu1->hide();
    UIMenu1->setEnabled(false);
    CurrentItem = nullptr;
    // A file where the job folder belongs: no job can be listed, opened or
    // made, and the empty list alone would not say why. Row 1's help says it.
    if (env_.Config) {
        const std::filesystem::path folder = JobFolderOf(env_.Config->DataRoot());
        std::error_code ec;
        if (std::filesystem::exists(folder, ec) && !std::filesystem::is_directory(folder, ec)) {
            WriteToLogFile("Job selection: the job folder " + folder.string() +
                           " is a file, not a folder; no job can be listed, opened or made");
            // InitMenuItem1 writes this entry too, so the text has to be set after the rows are
            // built, or the usual prompt would replace it.
            HelpText[0] = kJobFolderNotAFolderText;
        }
    }
    MenuItem1Click();
    TitlePanel->SetCaption("JOB SELECTION");
    // Comes before the two tests below, which both read row 1 to decide between an open picker, an
    // unattended load and the plain page.
    PreselectLastJob();
    Filter.BuildJobList();
    Filter.BuildFieldFilterList();
    Filter.PlacePreview();
    Timer4->SetEnabled(false);
    // No job to pick: the job picker stands open, so NEW is one press away
    // (it is offered only there).
    if (Filter.JobList.Count() == 0 && MenuItem1->GetValue().empty() && !HideNew) {
        MenuItem1ButtonAction();
        return;
    }
    // A job is preselected and there is no application object: the controls are hidden, and the
    // timer presses EXIT after FormCreate has returned.
    if (!MenuItem1->GetValue().empty() && !App) {
        Unattended = true;
        TitlePanel->SetCaption("");
        PreviewImagePanel->hide();
        PreviewImagePanel->setEnabled(false);
        for (CUIMenuItem* row : {MenuItem1, MenuItem5, MenuItem6, MenuItem7, MenuItem8}) {
            row->hide();
            row->setEnabled(false);
        }
        ShowNewButton(false);
        ShowLeftRightButtons(false);
        ShowViewAllButton(false);
        ShowClearButton(false);
        ShowUpDownButtons(false);
        ShowEnterButton(false);
        ExitButton->hide();
        Timer4->SetInterval(5);
        Timer4->SetEnabled(true);
    }
}

void TJobSelectionForm::FormDestroy() {
    if (env_.Work) env_.Work->SetParallelMode(false);
}

void TJobSelectionForm::InitMenuItem1() {
    MenuItem1->setGeometry(ColumnLeft1, RowTop1, ItemWidthDouble, ItemHeight);
    MenuItem1->SetCaption("JOB NAME");
    MenuItem1->SetDescription("");
    MenuItem1->SetUnits("");
    MenuItem1->SetMenuType(emt_STRING);
    MenuItem1->SetButtonType(ebt_TOGGLE);
    MenuItem1->SetValue("");
    HelpText[0] = "PLEASE SELECT A JOB TO OPEN";
    ApplyMenuItemColours(MenuItem1);
}

// Leaves row 1 empty when no last job is recorded (-1), its history record is gone or its file no
// longer exists; FormCreate then starts no unattended load.
void TJobSelectionForm::PreselectLastJob() {
    CConfigParams* config = env_.Config;
    if (!config || !config->Globals || config->Globals->LastJobId == -1) return;
    const CJobsHistory* last = config->GetJobsHistoryById(config->Globals->LastJobId);
    if (!last || !Filter.JobFileExists(*last)) return;
    MenuItem1->SetValue(last->Name);
    Filter.ShowJobPreview(last->Name);
}

void TJobSelectionForm::Timer4Timer() {
    // Stopped first, so that the timer presses EXIT once and does not fire again while the load
    // runs.
    Timer4->SetEnabled(false);
    ExitButtonClick();
}

// Works in two presses. The first (EditState 0) opens the picker on the filtered list; the second
// closes it, writes the picked name to row 1 and shows that job's preview.
void TJobSelectionForm::MenuItem1ButtonAction() {
    if (EditState == 0) {
        pages::BeginPickRow(*this, MenuItem1, &Filter.JobList);
        ShowNewButton(!HideNew);
        ShowViewAllButton(true);
        return;
    }
    pages::EndPickRow(*this, MenuItem1, pages::PickRowName(PickList, PickListIndex, ""));
    Filter.ShowJobPreview(MenuItem1->GetValue());
    ShowNewButton(false);
}

void TJobSelectionForm::ToggleFilterItem(int row) {
    // Read before ToggleFilterRow, since that call changes EditState and the buttons depend on the
    // state before the press.
    const bool opening = EditState == 0;
    Filter.ToggleFilterRow(row);
    if (opening) {
        ShowClearButton(true);
        ShowLeftRightButtons(false);
        ShowViewAllButton(true);
    } else {
        ShowClearButton(false);
        ShowLeftRightButtons(true);
    }
}

void TJobSelectionForm::EnterButtonAction() {
    if (!Busy) TUIBaseForm::EnterButtonAction();
}

void TJobSelectionForm::DownButtonAction() {
    if (Busy) return;
    TUIBaseForm::DownButtonAction();
    Filter.AfterFilterStep();
}

void TJobSelectionForm::UpButtonAction() {
    if (Busy) return;
    TUIBaseForm::UpButtonAction();
    Filter.AfterFilterStep();
}

void TJobSelectionForm::ClearButtonAction() {
    if (Busy || !CurrentItem) return;
    CurrentItem->SetValue("");
    // -1 stands for no entry picked; without it the row would look empty while the index still
    // pointed at the old choice.
    PickListIndex = -1;
    Filter.AfterFilterStep();
}

void TJobSelectionForm::ViewAllButtonAction() {
    if (!Busy) Filter.ViewAll();
}

void TJobSelectionForm::NewButtonAction() {
    if (Busy || HideNew) return;
    std::string fileName;
    {
        TJobCreateLoadForm create(this, env_, "");
        create.exec();
        fileName = create.JobFileName;
    }
    if (!env_.Store || !env_.Store->IsOpen()) return;
    if (env_.Work) env_.Work->SetParallelMode(false);
    // Seeded, named on the job setup page, recorded in the jobs history.
    bool created = false;
    const TPageFlags flags = SetUpNewJob(this, env_, fileName, &created);
    // An empty file name means the job was seeded but not set up, and created stays false when the
    // setup page was not confirmed. In both cases the list and row 1 remain as they were.
    if (fileName.empty() || !created) return;
    if (flags.ReturnToRunScreen) ReturnToRunScreen = true;
    if (flags.ExitApplication) ExitApplication = true;
    if (flags.SaveFailed) NoteSaveFailed();
    Filter.BuildJobList();
    Filter.BuildFieldFilterList();
    // The picker is still open: the new job stands chosen in it, also when
    // the filters would hide it (EXIT commits the picker's entry).
    const std::string name = env_.Job ? env_.Job->JobHeader.Name : std::string();
    if (!name.empty() && Filter.JobList.IndexOfName(name) < 0) Filter.ClearFilters();
    MenuItem1->SetValue(name);
    PickListIndex = PickList.IndexOfName(name);
    Filter.ShowJobPreview(name);
    // Opened again by EXIT like any other job.
    env_.Store->Stop();
    if (env_.Config && env_.Config->Globals) env_.Config->Globals->ViewPortWidth = 200.0;
    WriteToLogFile("Job " + fileName + " created");
    // EXIT loads the job named in row 1, so the new job becomes the open one even when the
    // operator is leaving.
    if (ReturnToRunScreen || ExitApplication) ExitButtonClick();
}

void TJobSelectionForm::ExitButtonAction() {
    if (Busy) return;
    // Presses ENTER until no row is being edited, so that a name still in the picker reaches row
    // 1. The limit of three keeps a row that will not close from looping forever. This must come
    // before Busy is set, because EnterButtonAction does nothing while it is.
    for (int i = 0; i < 3 && EditState != 0; ++i) EnterButtonAction();
    Busy = true;
    bool close = false;
    if (MenuItem1->GetValue().empty()) {
        ShowNoJobSelectedMessage(this, env_.Config);
        // The exit chord in the message ends the program from here.
        close = ExitApplication;
    } else {
        close = LoadSelectedJob();
    }
    if (env_.Work) env_.Work->SetParallelMode(false);
    Busy = false;
    // With closedOutside_ set, done() has already closed the page, so it is not closed a second
    // time.
    if (close && !closedOutside_) TUIBaseForm::ExitButtonAction();
}

// Busy tells the two ways of closing apart: ExitButtonAction clears it before closing the page
// itself, so a call with Busy set came while EXIT was still working.
void TJobSelectionForm::done(int result) {
    if (Busy) closedOutside_ = true;
    TUIBaseForm::done(result);
}

bool TJobSelectionForm::LoadSelectedJob() {
    CConfigParams* config = env_.Config;
    CJobsHistory* history = config ? config->GetJobsHistoryByName(MenuItem1->GetValue()) : nullptr;
    if (!history) {
        ShowJobLoadError(this, config, kJobNotListedText);
        return false;
    }
    const std::string fileName = JobFileNamePart(history->FilePathName);
    bool loaded = false;
    std::string errorText;
    {
        TJobCreateLoadForm load(this, env_, fileName);
        load.exec();
        // Loaded() alone is not enough: Activate needs a running store, and an empty file name
        // means that the history record names no file.
        loaded = load.Loaded() && env_.Store && env_.Store->IsOpen() && !fileName.empty();
        errorText = load.StoreErrorText;
    }
    // Closed from outside (the program ends): no message, no job.
    if (closedOutside_) return false;
    if (!loaded) {
        // No job is open after a failed load: a store left running would
        // hold the file behind the page.
        if (env_.Store && env_.Store->IsOpen()) {
            env_.Store->Stop();
            if (env_.Work) env_.Work->Clear();
            if (env_.Job) env_.Job->Clear();
        }
        ShowJobLoadError(this, config, errorText);
        // An unattended page has its controls hidden, so without this the operator could not
        // choose another job after the failure.
        if (Unattended) ShowInteractive();
        return false;
    }
    // Every open, not only the one at start: after an export, a job made here.
    WriteToLogFile("job opened: " + env_.Store->GetFileName());
    Activate(*history, errorText);
    return true;
}

// Needs Config, Job and Work to be present, as it uses them without a test. CurrentJobsHistory
// takes the record's address, so the record must stay alive in the history.
void TJobSelectionForm::Activate(CJobsHistory& history, const std::string& errorText) {
    CConfigParams& config = *env_.Config;
    config.CurrentJobsHistory = &history;
    if (config.Globals) {
        config.Globals->LastJobId = history.Id;
        // The next start reopens this job: a short hold by another program
        // is waited for.
        pages::TConfigWriteWait wait(config);
        pages::SaveRecord(this, config.Db, *config.Globals, "LastJobId");
    }
    // The kernel is parked or not running: at once.
    SJobActivation done;
    // done is filled through the reference capture and read right after, so the activation has to
    // be finished when RunJobEdit returns.
    pages::RunJobEdit(env_, this, [&] { done = ActivateLoadedJob(config, *env_.Job, *env_.Work, env_.Store); });
    // The pod record holds the job's tank now, as after the tank page.
    if (CRigParams* rig = config.CurrentRig.Get(); rig && done.PodTankCopied) {
        pages::TConfigWriteWait wait(config);
        jobpages::SavePodRecord(this, env_, *rig);
    }
    ScreenClock().Sleep(200);
    if (env_.Job->JobHeader.Name.empty()) ShowJobLoadError(this, &config, errorText);
    // Ends the pause begun in the constructor, and comes last so that the kernel goes on with the
    // job already activated.
    if (App) App->ResumeKernel();
}

// Undoes the hiding done in FormCreate. NEW, VIEW ALL and CLEAR are left out because they belong
// to an open row and are shown by MenuItem1ButtonAction and ToggleFilterItem.
void TJobSelectionForm::ShowInteractive() {
    Unattended = false;
    TitlePanel->SetCaption("JOB SELECTION");
    PreviewImagePanel->show();
    PreviewImagePanel->setEnabled(true);
    for (CUIMenuItem* row : {MenuItem1, MenuItem5, MenuItem7, MenuItem8}) {
        row->show();
        row->setEnabled(true);
    }
    InitMenuItem6();
    ShowUpDownButtons(true);
    ShowEnterButton(true);
    ShowLeftRightButtons(true);
    ExitButton->show();
    ExitButton->setEnabled(true);
}
