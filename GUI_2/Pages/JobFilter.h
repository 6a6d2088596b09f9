#pragma once
// The job list of a job page narrowed by filter rows (farm, field, activity
// and, on job selection, rig), with the chosen job's preview picture. Job
// selection and the export page own one and call it from their row actions;
// the buttons each page shows stay the page's own.
//
//   CJobFilter filter(*this, config, /*withRig*/ true);
//   void InitMenuItem5() override { filter.InitFilterRow(5); }
//   void MenuItem5ButtonAction() override { filter.ToggleFilterRow(5); }
//
// Rows: 1 the job, 5 FARM, 6 FIELD, 7 ACTIVITY, 8 RIG (column 3). A job is
// listed when its file exists (resolved in the data root's job folder), its
// farm, field, activity and rig still exist, and each filter is empty or
// names them exactly (case included).
#include <functional>
#include <string>

#include "API/Config_Stuff/StringList.h"
#include "GUI_2/Controls/PickList.h"

class CConfigParams;
class CJobsHistory;
class TUIBaseForm;

class CJobFilter {
public:
    static constexpr const char* kNoPictureText = "NO PICTURE";
    static constexpr int kJobRow = 1, kFarmRow = 5, kFieldRow = 6, kActivityRow = 7, kRigRow = 8;

    CJobFilter(TUIBaseForm& page, CConfigParams* config, bool withRig);

    // The jobs that pass ("name=Id" of the jobs history, in its order) and
    // the fields of the chosen farm.
    CStringList JobList;
    CStringList FieldFilterList;
    // Row 1 took a job name (empty: none); job selection shows its preview,
    // the export page also its buttons. Default: ShowJobPreview.
    std::function<void(const std::string& name)> OnSelectedJob;

    // Row 5..8: placed in column 3, caption, help text, empty value; the
    // FIELD row is enabled (with its button) only while the farm has fields.
    void InitFilterRow(int row);
    void BuildJobList();
    void BuildFieldFilterList();
    // A filter row's action: open its picker (first entry shown when the
    // value is not in the list), or commit it and rebuild the lists.
    // `afterCommit` runs between the commit and the rebuild (the export
    // page empties row 1 there).
    void ToggleFilterRow(int row, const std::function<void()>& afterCommit = {});
    // Every filter row emptied and the lists built again: every job shows.
    void ClearFilters();
    // After the arrows or CLEAR on a filter or the job row.
    void AfterFilterStep();
    // The list of a filter row (null for another row).
    TPickList ListOf(int row) const;
    int RowOf(const void* item) const;
    // VIEW ALL of the page: the list picker over the attached pick list
    // (row 1 newest first); no entry chosen clears the row.
    void ViewAll();

    // Row 1's value and its preview.
    void SetSelectedJob(const std::string& name);
    // The preview of the first jobs-history record of that name: its
    // picture when it has one, kNoPictureText on the page colour when not,
    // the page colour alone when no record has the name.
    void ShowJobPreview(const std::string& name);
    // The preview panel placed, coloured and shown.
    void PlacePreview();

    CJobsHistory* FindJob(const std::string& name) const;
    bool JobFileExists(const CJobsHistory& job) const;

private:
    std::string Value(int row) const;
    void Select(const std::string& name);

    TUIBaseForm& page_;
    CConfigParams* config_;
    bool withRig_;
};
