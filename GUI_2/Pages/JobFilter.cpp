/*
 * Runs the farm, field, activity and rig filters of a page, the job list they leave, and the
 * preview of the chosen job. The filter state is the text in the page's menu items, where an empty
 * text means no restriction. BuildFieldFilterList reads the farm row and BuildJobList reads the
 * filter rows, so values have to be set before the lists are rebuilt. A chosen job goes through
 * SetSelectedJob to the callback or, without one, to the preview.
 */
#include "GUI_2/Pages/JobFilter.h"

#include <algorithm>
#include <filesystem>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Config_Stuff/ConfigParams.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "GUI_2/Controls/ListSelection.h"
#include "GUI_2/Controls/MessageBar.h"
#include "GUI_2/Controls/UIFormBase.h"
#include "GUI_2/Pages/PageRows.h"

namespace {

struct SFilterRow {
    const char* Caption;
    const char* Help;
};

SFilterRow FilterRowText(int row) {
    switch (row) {
    case CJobFilter::kFarmRow: return {"FARM Filter", "PLEASE SELECT A FARM TO FILTER JOBS BY"};
    case CJobFilter::kFieldRow: return {"FIELD Filter", "PLEASE SELECT A FIELD TO FILTER JOBS BY"};
    case CJobFilter::kActivityRow: return {"ACTIVITY Filter", "PLEASE SELECT AN ACTIVITY TO FILTER JOBS BY"};
    default: return {"RIG Filter", "PLEASE SELECT A RIG TO FILTER JOBS BY"};
    }
}

}  // namespace

CJobFilter::CJobFilter(TUIBaseForm& page, CConfigParams* config, bool withRig)
    : page_(page), config_(config), withRig_(withRig) {}

// Rows count from 1 and MenuItems from 0. The 0 that RowOf returns for an unknown item must not be
// passed on to here.
std::string CJobFilter::Value(int row) const { return page_.MenuItems[size_t(row - 1)]->GetValue(); }

// Compares addresses, not contents, over the page's twelve items.
int CJobFilter::RowOf(const void* item) const {
    for (int i = 0; i < 12; ++i)
        if (page_.MenuItems[size_t(i)] == item) return i + 1;
    return 0;
}

// The farm, activity and rig lists are the configuration's own, while the field list is the one
// BuildFieldFilterList last made. The rig row has a list only when the page was set up with rigs.
TPickList CJobFilter::ListOf(int row) const {
    if (!config_) return nullptr;
    switch (row) {
    case kFarmRow: return &config_->Picklists.FarmList;
    case kFieldRow: return &FieldFilterList;
    case kActivityRow: return &config_->Picklists.ActivityList;
    case kRigRow: return withRig_ ? TPickList(&config_->Rigs) : TPickList();
    default: return nullptr;
    }
}

void CJobFilter::InitFilterRow(int row) {
    CUIMenuItem* item = page_.MenuItems[size_t(row - 1)];
    const int tops[] = {page_.RowTop1, page_.RowTop2, page_.RowTop3, page_.RowTop4};
    // Rows repeat over four heights: row 6 gives 5 % 4 = 1 and so RowTop2.
    item->setGeometry(page_.ColumnLeft3, tops[(row - 1) % 4], page_.ItemWidth, page_.ItemHeight);
    const SFilterRow text = FilterRowText(row);
    item->SetCaption(text.Caption);
    item->SetDescription("");
    item->SetUnits("");
    item->SetMenuType(emt_STRING);
    item->SetButtonType(ebt_TOGGLE);
    item->SetValue("");
    page_.HelpText[size_t(row - 1)] = text.Help;
    // The field row can be used only when there are fields to pick, so FieldFilterList has to be
    // up to date before this row is set up.
    const bool usable = row != kFieldRow || FieldFilterList.Count() > 0;
    item->SetHasButton(usable);
    item->setEnabled(usable);
    item->setVisible(true);
    page_.ApplyMenuItemColours(item);
}

// Gives the first job with exactly this name, or null for an empty name, an unknown one or no
// configuration.
CJobsHistory* CJobFilter::FindJob(const std::string& name) const {
    if (!config_ || name.empty()) return nullptr;
    for (int i = 0; i < config_->JobsHistoryList.Count(); ++i) {
        CJobsHistory* job = config_->JobsHistoryList.Objects(i);
        if (job && job->Name == name) return job;
    }
    return nullptr;
}

bool CJobFilter::JobFileExists(const CJobsHistory& job) const {
    const std::filesystem::path file = ResolveJobFile(config_->DataRoot(), job.FilePathName);
    // With the error code, a path that can't be examined counts as no file instead of throwing. A
    // directory doesn't count either.
    std::error_code ec;
    return !file.empty() && std::filesystem::is_regular_file(file, ec);
}

// A job must pass every filter that is set: with only a farm chosen, all fields and activities of
// that farm remain. The list is cleared first, so without a configuration it ends up empty.
void CJobFilter::BuildJobList() {
    JobList.Clear();
    if (!config_) return;
    const std::string farm = Value(kFarmRow), field = Value(kFieldRow), activity = Value(kActivityRow);
    const std::string rig = withRig_ ? Value(kRigRow) : std::string();
    const CPicklists& names = config_->Picklists;
    for (int i = 0; i < config_->JobsHistoryList.Count(); ++i) {
        const CJobsHistory* job = config_->JobsHistoryList.Objects(i);
        // Jobs whose file is gone from the disk are left out, which costs a file lookup per
        // history entry on every rebuild.
        if (!job || !JobFileExists(*job)) continue;
        const CFarm* f = names.GetFarmById(job->FarmId);
        const CField* fd = names.GetFieldById(job->FieldId);
        const CActivity* a = names.GetActivityById(job->ActivityId);
        const CRigParams* r = config_->GetRigById(job->RigId);
        // A job whose farm, field, activity or rig was removed is not offered.
        if (!f || !fd || !a || (withRig_ && !r)) continue;
        // The job's ids were resolved to names because the rows hold names. Without rigs r may be
        // null, but rig is then empty and that test passes before r is used.
        if ((farm.empty() || farm == f->Name) && (field.empty() || field == fd->Name) &&
            (activity.empty() || activity == a->Name) && (rig.empty() || (r && rig == r->Name)))
            JobList.Add(config_->JobsHistoryList.Strings(i));
    }
}

void CJobFilter::BuildFieldFilterList() {
    FieldFilterList.Clear();
    if (config_) FieldFilterList = pages::FieldsOfFarm(config_->Picklists, Value(kFarmRow));
}

// Works in two presses: with EditState 0 it opens the row's pick list and stops, and otherwise it
// commits the picked name and rebuilds what depends on it. afterCommit runs once the row holds its
// new value but before either list is rebuilt.
void CJobFilter::ToggleFilterRow(int row, const std::function<void()>& afterCommit) {
    CUIMenuItem* item = page_.MenuItems[size_t(row - 1)];
    if (page_.EditState == 0) {
        pages::BeginPickRow(page_, item, ListOf(row));
        pages::PickFirstWhenAbsent(page_, item);
        return;
    }
    item->SetValue(pages::PickRowName(page_.PickList, page_.PickListIndex, ""));
    pages::DetachPickList(page_, item);
    if (afterCommit) afterCommit();
    // ListOf hands out the address of FieldFilterList, so the rebuild comes after the row has been
    // detached from its pick list.
    BuildFieldFilterList();
    // A new farm empties the field filter before the list is built.
    if (row == kFarmRow) page_.InitMenuItem6();
    BuildJobList();
}

// The rows are emptied first because both rebuilds read them. The rig row is emptied whether or
// not the page uses rigs.
void CJobFilter::ClearFilters() {
    for (int row : {kFarmRow, kFieldRow, kActivityRow, kRigRow}) page_.MenuItems[size_t(row - 1)]->SetValue("");
    BuildFieldFilterList();
    page_.InitMenuItem6();
    BuildJobList();
}

// Follows a step through a list that is still being edited. A changed farm, field or activity
// drops the selected job, as it may no longer match the filters.
void CJobFilter::AfterFilterStep() {
    const int row = RowOf(page_.CurrentItem);
    if (page_.EditState == 1) {
        if (row == kFarmRow) {
            SetSelectedJob("");
            BuildFieldFilterList();
            page_.InitMenuItem6();
            BuildJobList();
        } else if (row == kFieldRow) {
            SetSelectedJob("");
            BuildFieldFilterList();
            BuildJobList();
        } else if (row == kActivityRow) {
            SetSelectedJob("");
            BuildJobList();
        }
    }
    // For the job row this announces the name just stepped to. After the filter steps above it
    // repeats the empty selection.
    SetSelectedJob(Value(kJobRow));
}

void CJobFilter::ViewAll() {
    const int row = RowOf(page_.CurrentItem);
    // An empty list gives no entry: the row empties.
    if (page_.PickList && page_.PickList.Count() == 0) {
        page_.ClearButtonAction();
    } else if (page_.PickList) {
        TListSelectionForm picker(&page_, "SELECT ITEM FROM LIST", page_.PickList, page_.PickListIndex, row == kJobRow,
                                  false, config_);
        picker.exec();
        const int line = picker.SelectedLine();
        // Leaving the picker without a valid line empties the row instead of keeping its former
        // value.
        if (line < 0 || line >= page_.PickList.Count()) {
            page_.ClearButtonAction();
        } else {
            const std::string name = picker.SelectedName();
            page_.CurrentItem->SetValue(name);
            page_.PickListIndex = page_.PickList.IndexOfName(name);
            // A job name that isn't in the pick list is not kept while editing.
            if (row == kJobRow && page_.EditState == 1 && page_.PickListIndex == -1) page_.CurrentItem->SetValue("");
            ShowJobPreview(Value(kJobRow));
        }
    }
    if (page_.EditState != 1) return;
    if (row == kJobRow) {
        // Also covers the branches that cleared the row, where the preview has not been refreshed
        // yet.
        ShowJobPreview(Value(kJobRow));
    } else if (row == kFarmRow) {
        BuildFieldFilterList();
        page_.InitMenuItem6();
        BuildJobList();
    }
}

void CJobFilter::SetSelectedJob(const std::string& name) {
    page_.MenuItems[size_t(kJobRow - 1)]->SetValue(name);
    // When a callback is set, showing the preview is left to it.
    if (OnSelectedJob) OnSelectedJob(name);
    else ShowJobPreview(name);
}

// Ends in one of three pictures: the job's own, a blank one with a caption when the job has no
// loadable picture, or a plain blank one when no job matches the name.
void CJobFilter::ShowJobPreview(const std::string& name) {
    TBitmap& picture = page_.PreviewImage->Picture();
    const CJobsHistory* job = FindJob(name);
    std::string blankCaption;
    if (job) {
        // config_ needs no check here, since FindJob returns a job only when there is a
        // configuration.
        const std::filesystem::path preview = ResolveJobPreview(config_->DataRoot(), job->FilePathName);
        std::error_code ec;
        if (!preview.empty() && std::filesystem::exists(preview, ec) && picture.LoadFromFile(preview.string())) {
            page_.PreviewImage->update();
            return;
        }
        // A job never closed in order (or made without screens) has no
        // picture: the last job's would show the driver another field.
        blankCaption = kNoPictureText;
    }
    const QRect r = page_.PreviewImage->rect();
    // At least one pixel each way, so that an image control without a size yet still gives a
    // picture to draw on.
    picture.SetSize(std::max(1, r.width()), std::max(1, r.height()));
    TCanvas& c = picture.Canvas();
    c.Brush.Style = bsSolid;
    c.Brush.Color = page_.Colors().BaseBGColor;
    c.FillRect(TRect{0, 0, picture.Width(), picture.Image().height()});
    if (!blankCaption.empty()) {
        c.Font = page_.MessageBar1->GetFont();
        c.Font.Color = ReadableTextOn(c.Brush.Color, page_.Colors().ControlTextColor);
        // The caption may take nine tenths of the width, 270 of 300 pixels. The font has to be
        // final before the text is measured for centring.
        c.Font = FitFontToWidth(c.Font, blankCaption, picture.Width() * 9 / 10);
        c.Brush.Style = bsClear;
        c.TextOut((picture.Width() - c.TextWidth(blankCaption)) / 2,
                  (picture.Image().height() - c.TextHeight(blankCaption)) / 2, blankCaption);
    }
    page_.PreviewImage->update();
}

void CJobFilter::PlacePreview() {
    // With a width of 400 the panel starts 40 in and is 300 wide, leaving 60 on the right.
    // Multiplying before dividing keeps the whole-number percentages from falling to zero.
    const int w = page_.ItemWidthDouble;
    page_.PreviewImagePanel->setGeometry(page_.ColumnLeft1 + w * 10 / 100, page_.RowTop2, w - w * 25 / 100,
                                         page_.ItemHeight * 350 / 100);
    page_.PreviewImagePanel->SetColor(page_.Colors().BaseBGColor);
    page_.PreviewImage->SetColor(page_.Colors().BaseBGColor);
    // Read after the panel has its new geometry, because the image is fitted to the inside of the
    // panel.
    const TRect inner = page_.PreviewImagePanel->InnerRect();
    page_.PreviewImage->setGeometry(inner.Left, inner.Top, inner.Width(), inner.Height());
    page_.PreviewImagePanel->show();
    page_.PreviewImagePanel->setEnabled(true);
    page_.PreviewImage->show();
}
