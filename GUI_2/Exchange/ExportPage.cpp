/*
 * Lets the user pick a stored job and export or delete it, or do the same for the whole filtered
 * list. A row works in two presses told apart by EditState: the first attaches a pick list, the
 * second takes the picked name and detaches the list. Row 1 holds the current job, so EXP ALL
 * steps through the list by setting that row before each export. An export runs in a progress
 * page, whose result becomes message bar text, an error dialog and a log line. Exit requests from
 * nested dialogs are carried in ExitApplication.
 */
#include "GUI_2/Exchange/ExportPage.h"

#include <algorithm>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/ListHelper.h"
#include "API/Exchange/ExportWriter.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/Platform/Numbers.h"
#include "GUI_2/Controls/AVDialog.h"
#include "GUI_2/Controls/ListSelection.h"
#include "GUI_2/Exchange/ExportProgressPage.h"
#include "GUI_2/Pages/PageRows.h"
#include "GUI_2/Pages/VolumeSource.h"

namespace {

// IndexOf looks for the whole entry, name and value, so taking it out in FormCreate and putting it
// back in the destructor depend on the same text.
constexpr const char* kRateMapEntry = "RATE MAP=4";
// The captions double as state: DeleteButtonAction compares the button's caption with kDeleteAll
// to choose between one job and all of them.
constexpr const char* kDeleteAll = "DEL ALL";
constexpr const char* kDeleteOne = "DELETE";

}  // namespace

// Filter is declared before env_ and is therefore built first, so it has to take the configuration
// from the parameter; env_ does not exist yet at that point.
TExportDataForm::TExportDataForm(QWidget* owner, const pages::SPageEnv& env)
    : TUIBaseForm(owner, env.Config), Filter(*this, env.Config, false), env_(env) {
    Filter.OnSelectedJob = [this](const std::string& name) { SelectedJobChanged(name); };
}

// The IndexOf test keeps the entry from being added twice when FormCreate never ran and so never
// removed it.
TExportDataForm::~TExportDataForm() {
    // The data-type list is shared: RATE MAP goes back, at the end.
    if (FileTypePicklist && FileTypePicklist->IndexOf(kRateMapEntry) < 0) FileTypePicklist->Add(kRateMapEntry);
    if (ActivateButton) ActivateButton->SetCaption("ACTIVATE");
}

void TExportDataForm::FormCreate() {
    TUIBaseForm::FormCreate();
    UIMenu1->hide();
    UIMenu1->setEnabled(false);
    CurrentItem = nullptr;
    MenuItem1Click();
    TitlePanel->SetCaption("EXPORT DATA");

    // Row 1 is filled before the lists are built. ShowJobPreview then reads the name back from the
    // row, so the preview matches the row whether or not a last job was found.
    PreselectLastJob();
    Filter.BuildJobList();
    Filter.BuildFieldFilterList();
    Filter.PlacePreview();
    Filter.ShowJobPreview(MenuItem1->GetValue());

    EditButton->SetCaption("EXP ALL");
    DeleteButton->SetCaption(kDeleteAll);
    ShowLeftRightButtons(false);
    ShowEditButton(true);
    ShowDeleteButton(true);
    if (FileTypePicklist) {
        const int rateMap = FileTypePicklist->IndexOf(kRateMapEntry);
        // IndexOf gives a negative index when the entry is absent, and that must not reach Delete.
        if (rateMap >= 0) FileTypePicklist->Delete(rateMap);
    }
    ActivateButton->SetCaption("EXPORT");
}

// ---- rows ------------------------------------------------------------------------

void TExportDataForm::EmptyRow(int n) {
    InitBaseMenuItem(n);
    // Rows are numbered from 1 and MenuItems from 0, so row 2 is MenuItems[1].
    CUIMenuItem* row = MenuItems[size_t(n - 1)];
    row->hide();
    row->setEnabled(false);
}

// Common set-up of the job and data type rows. n must be the number of the row passed in, because
// it only selects the help text: row 8 writes HelpText[7].
void TExportDataForm::PlaceRow(CUIMenuItem* row, int left, int top, int width, const char* caption,
                               const char* help, int n) {
    row->setGeometry(left, top, width, ItemHeight);
    row->SetCaption(caption);
    row->SetDescription("");
    row->SetUnits("");
    row->SetMenuType(emt_STRING);
    row->SetButtonType(ebt_TOGGLE);
    row->SetHasButton(true);
    row->SetValue("");
    row->show();
    row->setEnabled(true);
    HelpText[size_t(n - 1)] = help;
    ApplyMenuItemColours(row);
}

void TExportDataForm::InitMenuItem1() {
    PlaceRow(MenuItem1, ColumnLeft1, RowTop1, ItemWidthDouble, "JOB NAME", "PLEASE SELECT A JOB TO EXPORT FROM", 1);
}

void TExportDataForm::InitMenuItem5() { Filter.InitFilterRow(CJobFilter::kFarmRow); }

void TExportDataForm::InitMenuItem6() { Filter.InitFilterRow(CJobFilter::kFieldRow); }

void TExportDataForm::InitMenuItem7() { Filter.InitFilterRow(CJobFilter::kActivityRow); }

void TExportDataForm::InitMenuItem8() {
    PlaceRow(MenuItem8, ColumnLeft3, RowTop4, ItemWidth, "DATA TYPE",
             "PLEASE SELECT THE TYPE OF DATA REQUIRED TO EXPORT", 8);
    // Starts on the first name of the list, or on "0" when the list is null or empty.
    MenuItem8->SetValue(FileTypePicklist && FileTypePicklist->Count() > 0 ? FileTypePicklist->Names(0) : "0");
}

// ---- job and filters ------------------------------------------------------------

void TExportDataForm::SelectedJobChanged(const std::string& name) {
    // The buttons follow the job only while row 1 is being picked; at other times, such as during
    // EXP ALL, the name changes but the buttons stay as they are. The preview follows in both
    // cases.
    if (CurrentItem == MenuItem1 && EditState == 1) {
        ShowActivateButton(!name.empty());
        DeleteButton->SetCaption(name.empty() ? kDeleteAll : kDeleteOne);
    }
    Filter.ShowJobPreview(name);
}

void TExportDataForm::PreselectLastJob() {
    CConfigParams* config = env_.Config;
    // An id of -1 means that there is no last job to offer.
    if (!config || !config->Globals || config->Globals->LastJobId == -1) return;
    const CJobsHistory* job = config->GetJobsHistoryById(config->Globals->LastJobId);
    // A history record alone is not enough: the job's file must exist too, otherwise row 1 keeps
    // its value.
    if (job && Filter.JobFileExists(*job)) Filter.SetSelectedJob(job->Name);
}

// ---- row actions -----------------------------------------------------------------

void TExportDataForm::MenuItem1ButtonAction() {
    if (EditState == 0) {
        pages::BeginPickRow(*this, MenuItem1, &Filter.JobList);
        ShowViewAllButton(true);
        ShowActivateButton(false);
        DeleteButton->SetCaption(kDeleteAll);
        ShowDeleteButton(true);
        pages::PickFirstWhenAbsent(*this, MenuItem1);
        // With nothing to pick, EXPORT stays hidden and the delete button stays on DEL ALL, as set
        // above.
        if (PickListIndex == -1) return;
        ShowActivateButton(!MenuItem8->GetValue().empty());
        DeleteButton->SetCaption(kDeleteOne);
    } else {
        // The name has to be read before the pick list is detached, since PickedName looks it up
        // in PickList at PickListIndex.
        Filter.SetSelectedJob(PickedName());
        pages::DetachPickList(*this, MenuItem1);
        ShowActivateButton(false);
        DeleteButton->SetCaption(kDeleteAll);
        ShowEditButton(true);
        ShowDeleteButton(true);
    }
}

std::string TExportDataForm::PickedName() const { return pages::PickRowName(PickList, PickListIndex, ""); }

// Shared by the farm, field and activity rows. The first press opens the filter and hides the
// delete button, so no deletion is started from a half-chosen filter; the second applies it and
// brings the button back as DEL ALL, because no job is selected any more.
void TExportDataForm::ToggleFilterItem(int row) {
    if (EditState == 0) {
        Filter.ToggleFilterRow(row);
        ShowClearButton(true);
        ShowDeleteButton(false);
        ShowViewAllButton(true);
    } else {
        // A new filter empties the job row.
        Filter.ToggleFilterRow(row, [this] { Filter.SetSelectedJob(""); });
        Filter.AfterFilterStep();
        ShowClearButton(false);
        ShowEditButton(true);
        DeleteButton->SetCaption(kDeleteAll);
        ShowDeleteButton(true);
    }
}

void TExportDataForm::MenuItem5ButtonAction() { ToggleFilterItem(CJobFilter::kFarmRow); }

void TExportDataForm::MenuItem6ButtonAction() { ToggleFilterItem(CJobFilter::kFieldRow); }

void TExportDataForm::MenuItem7ButtonAction() { ToggleFilterItem(CJobFilter::kActivityRow); }

void TExportDataForm::MenuItem8ButtonAction() {
    if (EditState == 0) {
        pages::BeginPickRow(*this, MenuItem8, FileTypePicklist);
        // When the row's value is not in the list, the first entry is taken, so a second press has
        // a name to store.
        if (PickListIndex == -1 && PickList.Count() > 0) PickListIndex = 0;
        ShowActivateButton(false);
        ShowDeleteButton(false);
        ShowViewAllButton(true);
    } else {
        // The name and the index are both used before DetachPickList, which ends the picking they
        // belong to.
        MenuItem8->SetValue(PickedName());
        ShowActivateButton(PickListIndex != -1);
        pages::DetachPickList(*this, MenuItem8);
        ShowEditButton(true);
        DeleteButton->SetCaption(kDeleteAll);
        ShowDeleteButton(true);
    }
}

// ---- band actions ----------------------------------------------------------------

void TExportDataForm::DownButtonAction() {
    TUIBaseForm::DownButtonAction();
    Filter.AfterFilterStep();
}

void TExportDataForm::UpButtonAction() {
    TUIBaseForm::UpButtonAction();
    Filter.AfterFilterStep();
}

void TExportDataForm::ClearButtonAction() {
    if (!CurrentItem) return;
    CurrentItem->SetValue("");
    // The index is dropped with the value; otherwise PickedName would still return the entry just
    // cleared.
    PickListIndex = -1;
    Filter.AfterFilterStep();
}

void TExportDataForm::ViewAllButtonAction() { Filter.ViewAll(); }

// Returns true only for YES. The answer starts as NO, and an exit request overrides even a YES, so
// callers can simply return on false.
bool TExportDataForm::Confirm(const std::string& title, const std::string& text) {
    int answer = mrNo;
    if (OnDialog) {
        answer = OnDialog(title, text, true);
    } else {
        TAVDialogForm dialog(this, env_.Config);
        dialog.SetTitle(title);
        dialog.SetMessage(text);
        dialog.NegativeButton->SetCaption("NO");
        dialog.PositiveButton->SetCaption("YES");
        answer = dialog.exec();
        if (dialog.ExitApplication) ExitApplication = true;
    }
    // The exit chord on the question closes the page instead.
    if (ExitApplication) {
        ExitButtonClick();
        return false;
    }
    return answer == mrYes;
}

// Only records an exit request and does not close the page; ActivateButtonAction and
// EditButtonAction test the flag as their last step, after the results are shown.
void TExportDataForm::ShowFailure(const std::string& text) {
    if (OnDialog) {
        OnDialog("ERROR MESSAGE", text, false);
        return;
    }
    TAVDialogForm dialog(this, env_.Config);
    dialog.SetTitle("ERROR MESSAGE");
    dialog.SetMessage(text);
    dialog.MakeMessage();
    dialog.exec();
    if (dialog.ExitApplication) ExitApplication = true;
}

void TExportDataForm::LogLine(const std::string& text) { WriteToLogFile("GUI_2/Exchange/ExportPage -- " + text); }

exchange::SExportBase TExportDataForm::GetExportFolder() const {
    CConfigParams* config = env_.Config;
    if (!config) return {{}, "NO CONFIGURATION"};
    const std::string drive = config->Globals ? DataDriveMountPoint(config->Globals->DataDrive) : std::string();
    // Every ready volume, not only data drives: the data root's own volume
    // may be one the drive list never offers.
    std::vector<std::string> mounts;
    // Without a known data drive there is nothing to compare, so the volumes are not read and
    // ExportBaseFolder gets an empty list.
    if (!drive.empty()) {
        IVolumeSource& volumes = env_.Volumes ? *env_.Volumes : SystemVolumes();
        for (const SVolumeInfo& v : volumes.MountedVolumes())
            if (v.Ready) mounts.push_back(v.MountPoint);
    }
    return exchange::ExportBaseFolder(config->DataRoot(), drive, mounts);
}

// False means a failure with its reason in error. True with written false means that nothing was
// exported and nothing failed: the job has no history record, or the progress page closed before
// its work was done.
bool TExportDataForm::ExportSelected(exchange::CExportBatch* batch, std::string& error, bool& written) {
    written = false;
    CConfigParams* config = env_.Config;
    const CJobsHistory* job = config ? config->GetJobsHistoryByName(MenuItem1->GetValue()) : nullptr;
    if (!job) return true;
    const uint8_t type = static_cast<uint8_t>(PicklistNameToValue(eplt_FILE_TYPE, MenuItem8->GetValue()));
    const exchange::SExportBase base = GetExportFolder();
    if (!base.Error.empty()) {
        LogLine("export of \"" + job->Name + "\" not started: " + base.Error);
        error = base.Error;
        return false;
    }
    exchange::SExportOptions options;
    // Any DisplayUnits value but 0 selects US units; without global options the flag stays false.
    options.UseUSUnits = config->Globals && config->Globals->DisplayUnits != 0;
    options.Picklists = &config->Picklists;
    options.Batch = batch;
    TDoExportDataForm page(type, ResolveJobFile(config->DataRoot(), job->FilePathName), base.Folder, options,
                           nullptr, config);
    if (OnRunProgress)
        OnRunProgress(page);
    else
        page.exec();
    if (page.ExitApplication) ExitApplication = true;
    // The result counts only once the work is done. The page is a local object, so the file's
    // folder is copied into writtenTo_ before it goes away.
    written = page.WorkDone() && page.Result().Ok;
    if (written) writtenTo_ = page.Result().File.parent_path();
    if (!page.WorkDone() || page.Result().Ok) return true;
    LogLine("export of \"" + job->Name + "\" failed: " + page.Result().Detail);
    error = page.Result().Error;
    return false;
}

// One file gives "1 FILE WRITTEN TO ...", while 0 and 3 give "FILES". An empty folder, as before
// the first successful export, is replaced by the export folder's bare name.
std::string ExportWrittenText(int files, const std::filesystem::path& folder) {
    return platform::FormatInt(files) + (files == 1 ? " FILE" : " FILES") + " WRITTEN TO " +
           (folder.empty() ? std::string(exchange::kExportFolderName) : folder.string());
}

// Exports the one job in row 1, without a batch. When nothing failed and nothing was written, the
// message bar is left as it was.
void TExportDataForm::ActivateButtonAction() {
    std::string error;
    bool written = false;
    if (!ExportSelected(nullptr, error, written)) {
        MessageBar1->SetCaption("EXPORT FAILED: " + error);
        ShowFailure("EXPORT FAILED\n\n" + error);
    } else if (written) {
        MessageBar1->SetCaption(ExportWrittenText(1, writtenTo_));
    }
    if (ExitApplication) ExitButtonClick();
}

void TExportDataForm::EditButtonAction() {
    if (!Confirm("EXPORT ALL CONFIRMATION", "YOU ARE ABOUT TO EXPORT ALL JOBS")) return;
    // One batch object is passed to every export of this run, so it must outlive the loop.
    exchange::CExportBatch batch;
    int failures = 0;
    int files = 0;
    const int count = Filter.JobList.Count();
    std::string first;
    // Last to first; the loop runs to its end even when an export asks to
    // leave the program.
    for (int i = count - 1; i >= 0; --i) {
        // The count was taken before the loop, so positions past the end of a list that has since
        // become shorter are skipped.
        if (i >= Filter.JobList.Count()) continue;
        Filter.SetSelectedJob(Filter.JobList.Names(i));
        std::string error;
        bool written = false;
        if (!ExportSelected(&batch, error, written)) {
            // Only the first reason is kept, while the counter goes up for each failure.
            if (failures++ == 0) first = error;
        }
        files += written ? 1 : 0;
    }
    if (failures > 0) {
        // The reason is in the message below; beside a count it would not fit the bar.
        MessageBar1->SetCaption(files > 0 ? ExportWrittenText(files, writtenTo_) + ", " + platform::FormatInt(failures) + " FAILED"
                                          : "EXPORT FAILED FOR " + platform::FormatInt(failures) + ": " + first);
        ShowFailure("EXPORT FAILED FOR " + platform::FormatInt(failures) + " OF " + platform::FormatInt(count) +
                    " JOBS\n\n" + first);
    } else {
        MessageBar1->SetCaption(ExportWrittenText(files, writtenTo_));
    }
    if (ExitApplication) ExitButtonClick();
}

exchange::SJobDeletion TExportDataForm::DeleteJob(const std::string& name) {
    exchange::SJobDeletion result;
    CConfigParams* config = env_.Config;
    if (!config) return result;
    // The position is taken before the deletion, because BuildJobList below makes the list anew.
    const int k = Filter.JobList.IndexOfName(name);
    CJobsHistory* job = config->GetJobsHistoryByName(name);
    if (job) {
        result = exchange::DeleteStoredJob(*config, job, config->DataRoot());
        if (!result.Detail.empty()) LogLine(result.Detail);
        Filter.BuildJobList();
        Filter.SetSelectedJob("");
        PickListIndex = -1;
    }
    // The next job to show; never an index outside the list.
    const int n = Filter.JobList.Count();
    if (n > 0) {
        // Moves to the job before the deleted one: deleting index 2 of 5 leaves n = 4 and gives
        // min(1, 3) = 1. A job that was first, or not in the list (k negative), gives 0.
        const int next = k > 0 ? std::min(k - 1, n - 1) : 0;
        Filter.SetSelectedJob(Filter.JobList.Names(next));
        PickListIndex = next;
    }
    return result;
}

void TExportDataForm::DeleteButtonAction() {
    const bool all = DeleteButton->GetCaption() == kDeleteAll;
    if (!all) {
        // A single job is deleted only while row 1 is being picked; in any other state the press
        // does nothing.
        if (!(CurrentItem == MenuItem1 && EditState == 1)) return;
        const std::string name = MenuItem1->GetValue();
        if (!Confirm("DELETE CONFIRMATION", "YOU ARE ABOUT TO DELETE JOB " + name)) return;
        const exchange::SJobDeletion d = DeleteJob(name);
        if (!d.Error.empty()) ShowFailure("DELETE FAILED\n\n" + d.Error);
        return;
    }
    if (!Confirm("DELETE CONFIRMATION", "YOU ARE ABOUT TO DELETE ALL JOBS")) return;
    // Exactly the listed jobs, each once: a job that cannot be deleted stays
    // listed and is not tried again.
    std::vector<std::string> names;
    for (int i = 0; i < Filter.JobList.Count(); ++i) names.push_back(Filter.JobList.Names(i));
    int failures = 0;
    std::string first;
    for (const std::string& name : names) {
        const exchange::SJobDeletion d = DeleteJob(name);
        // The && makes the counter go up only for a deletion with an error, and first keeps the
        // earliest of them.
        if (!d.Error.empty() && failures++ == 0) first = d.Error;
    }
    if (failures > 0)
        ShowFailure("DELETE FAILED FOR " + platform::FormatInt(failures) + " OF " +
                    platform::FormatInt(static_cast<int64_t>(names.size())) + " JOBS\n\n" + first);
}
