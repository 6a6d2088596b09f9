#pragma once
// The export page ("EXPORT DATA"): pick a stored job, narrow the list by
// farm, field and activity, choose what to export (JOB, RUNLINE, BOUNDARY or
// OBSTACLE) and export it, or every listed job at once; delete one job or
// every listed job (after a question). Each export runs in its own progress
// page; the message bar then says how many files were written, or that
// the export failed and why; a failure is also shown ("ERROR MESSAGE") and
// logged, and EXP ALL or DEL ALL shows one message for all its failures.
//
//   TPageFlags f = OpenSetupPage<TExportDataForm>(nullptr, env);
//
// The system menu opens it after closing the open job.
#include <filesystem>
#include <string>

#include "API/Config_Stuff/StringList.h"
#include "API/Exchange/ExportFormats.h"
#include "API/Exchange/JobDeletion.h"
#include "GUI_2/Controls/UIFormBase.h"
#include "GUI_2/Pages/JobFilter.h"
#include "GUI_2/Pages/PageEnv.h"

namespace exchange {
class CExportBatch;
struct SExportResult;
}

// The message bar after an export: "3 FILES WRITTEN TO /data/AV_Exports",
// the folder in full: the data drive picked need not be where it went.
std::string ExportWrittenText(int files, const std::filesystem::path& folder);

class TExportDataForm : public TUIBaseForm {
    Q_OBJECT
public:
    TExportDataForm(QWidget* owner, const pages::SPageEnv& env);
    ~TExportDataForm() override;

    // The job list, the farm, field and activity filters and the preview
    // (no rig filter on this page).
    CJobFilter Filter;

    void FormCreate() override;
    void InitMenuItem1() override;
    void InitMenuItem2() override { EmptyRow(2); }
    void InitMenuItem3() override { EmptyRow(3); }
    void InitMenuItem4() override { EmptyRow(4); }
    void InitMenuItem5() override;
    void InitMenuItem6() override;
    void InitMenuItem7() override;
    void InitMenuItem8() override;
    void InitMenuItem9() override { EmptyRow(9); }
    void InitMenuItem10() override { EmptyRow(10); }
    void InitMenuItem11() override { EmptyRow(11); }
    void InitMenuItem12() override { EmptyRow(12); }

    void MenuItem1ButtonAction() override;
    void MenuItem5ButtonAction() override;
    void MenuItem6ButtonAction() override;
    void MenuItem7ButtonAction() override;
    void MenuItem8ButtonAction() override;
    void ActivateButtonAction() override;  // EXPORT
    void ClearButtonAction() override;
    void DownButtonAction() override;
    void UpButtonAction() override;
    void EditButtonAction() override;  // EXP ALL
    void ViewAllButtonAction() override;
    void DeleteButtonAction() override;  // DELETE and DEL ALL

    void PreselectLastJob();
    void ToggleFilterItem(int row);
    // Where "AV_Exports" goes (ExportBaseFolder): the data root, or the
    // data drive's mount point when that is another volume.
    exchange::SExportBase GetExportFolder() const;

    // Test seams: a dialog's answer instead of showing it, and the progress
    // page run instead of shown modally. Empty: the real ones.
    std::function<int(const std::string& title, const std::string& text, bool question)> OnDialog;
    std::function<void(class TDoExportDataForm& page)> OnRunProgress;

private:
    // Row 1 took a job: ACTIVATE and the DELETE position follow while it is
    // being picked; the preview shows the job.
    void SelectedJobChanged(const std::string& name);
    // A row's pick list attached (index of its value) and the row toggled;
    // the name at the index (empty when none); back to browsing.
    std::string PickedName() const;
    void EmptyRow(int n);
    void PlaceRow(CUIMenuItem* row, int left, int top, int width, const char* caption, const char* help, int n);
    // Exports the job shown in row 1; false when it failed (reason kept),
    // written when a file was written. Nothing happens without its
    // jobs-history record.
    bool ExportSelected(exchange::CExportBatch* batch, std::string& error, bool& written);
    // The folder the last file written went to, for the message bar.
    std::filesystem::path writtenTo_;
    // Deletes the named job; step 5's next job is shown afterwards.
    exchange::SJobDeletion DeleteJob(const std::string& name);
    // YES to a question; false also when the exit chord closed the page.
    bool Confirm(const std::string& title, const std::string& text);
    void ShowFailure(const std::string& text);
    void LogLine(const std::string& text);

    pages::SPageEnv env_;
};
