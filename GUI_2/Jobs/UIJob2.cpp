/*
 * Rows 1 to 4 are one mechanism driven by a row index, and rows 5 to 8 another. Each level feeds
 * the next through what the rows show: the farm in row 1 gives FieldList, the field in row 2 gives
 * the four master lists, and those decide which import rows appear, so a change must be carried
 * down in that order. Names are changed in the header in memory first and reach the store when the
 * whole header is queued, at a rig change or when the page closes. Header changes go through
 * RunJobEdit.
 */
#include "GUI_2/Jobs/UIJob2.h"

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobOpening.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/MasterFileCopy.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Platform/Numbers.h"
#include "GUI_2/Controls/AVDialog.h"
#include "GUI_2/Jobs/JobPageParts.h"
#include "GUI_2/Pages/PageJob.h"
#include "GUI_2/Pages/PageSave.h"
#include "GUI_2/Pages/PageWait.h"
#include "GUI_2/Platform/ScreenTimer.h"

namespace {

// The pause after a name joins its list.
constexpr int kAddedNamePauseMs = 50;

// Takes the Id back out of a name=Id entry: "North=12" gives 12, and an entry whose value is no
// number gives -1.
int32_t IdOfEntry(const std::string& entry) {
    const auto id = platform::ParseInt(ValueOfEntry(entry));
    return id ? static_cast<int32_t>(*id) : -1;
}

// The first record with that Id; empty slots in the list are skipped, and null means no record has
// it.
template <class T>
const T* FindById(const TObjectList<T>& list, int32_t id) {
    for (int i = 0; i < list.Count(); ++i)
        if (list.Objects(i) && list.Objects(i)->Id == id) return list.Objects(i);
    return nullptr;
}

}  // namespace

// JobHeader points into the job collection, not at a copy, so the collection must outlive the
// page.
TJob2Form::TJob2Form(QWidget* owner, const pages::SPageEnv& env, int mode)
    : TUIBaseForm(owner, env.Config), Mode(mode), JobHeader(&env.Job->JobHeader), env_(env) {}

TJob2Form::~TJob2Form() = default;

CPicklists& TJob2Form::Lists() const { return env_.Config->Picklists; }

void TJob2Form::FormCreate() {
    TUIBaseForm::FormCreate();
    UIMenu1->show();
    UIMenu1->setEnabled(false);
    FitBadgeCaption(UIMenu1, "  " + JobHeader->RigName);
    CurrentItem = nullptr;
    // Mode 0 starts on the rig because InitNameRow leaves farm, field and activity disabled there.
    if (Mode == 1)
        MenuItem1Click();
    else
        MenuItem4Click();
    TitlePanel->SetCaption("JOB SETUP");
}

// The job's name is built from the header's names and the store's file name, so it can only be
// made while the store is open. Queuing it also carries the names that SetHeaderName had changed
// in memory alone. The wait follows only a header that was really queued.
void TJob2Form::FormDestroy() {
    CJobStoreHolder* store = env_.Store;
    if (store && store->IsOpen()) {
        const std::string name = MakeJobName(*JobHeader, store->GetFileName());
        if (QueueHeader(&CJobData::Name, name)) pages::WaitForStoreQueue(*store);
    }
    ScreenClock().Sleep(100);
}

// Sets one member and hands the header to the store within the same edit. When nothing can be
// queued the member is not changed either, so false can mean the old value still stands.
bool TJob2Form::QueueHeader(std::string CJobData::*member, const std::string& value) {
    if (!pages::CanQueue(env_, "the job header")) return false;
    CJobData* header = JobHeader;
    CJobStoreHolder* store = env_.Store;
    // The store copies the whole header, which the kernel writes meanwhile.
    return pages::RunJobEdit(env_, this, [header, member, value, store] {
        header->*member = value;
        store->Update(header);
    });
}

// Changes memory only and queues nothing; the next QueueHeader saves it along with the rest of the
// header. An equal value counts as success without a job edit.
bool TJob2Form::SetHeaderName(std::string CJobData::*member, const std::string& value) {
    if (JobHeader->*member == value) return true;
    CJobData* header = JobHeader;
    return pages::RunJobEdit(env_, this, [header, member, value] { header->*member = value; });
}

void TJob2Form::PlaceRow(CUIMenuItem* item, int left, int top, const char* caption) {
    item->setGeometry(left, top, ItemWidthWide, ItemHeight);
    item->SetCaption(caption);
    item->SetMenuType(emt_STRING);
    item->SetButtonType(ebt_TOGGLE);
    item->SetDescription("");
    item->SetUnits("");
    item->setVisible(true);
    ApplyMenuItemColours(item);
}

void TJob2Form::NoteNotAdded(const char* table, const std::string& name) {
    pages::ReportSaveFailure(this, table, name, "the name could not be added");
}

// Looks up the farm that row 1 shows, not the one in the header, since the two can differ while a
// farm is being picked or typed. Gives -1 when the shown name is not in the list.
int32_t TJob2Form::FarmIdOfRow1() const {
    const int i = Lists().FarmList.IndexOfName(MenuItem1->GetValue());
    return i < 0 ? -1 : IdOfEntry(Lists().FarmList.Strings(i));
}

// ---- rows 1 to 4: the header's names ----------------------------------------------

namespace {

struct SNameRowText {
    const char* Caption;
    std::string CJobData::*Member;
    const char* Created;  // the name when there is none to take
    const char* Table;
    const char* Help;
};

// Indexed by eNameRow, so the entries must stay in the order Farm, Field, Activity, Rig; the same
// index also picks the menu item and its help text.
constexpr SNameRowText kNameRows[] = {
    {"FARM", &CJobData::FarmName, kCreatedFarm, "Farms", "PLEASE SELECT FARM JOB IS ON"},
    {"FIELD", &CJobData::FieldName, kCreatedField, "Fields", "PLEASE SELECT FIELD JOB IS IN"},
    {"ACTIVITY", &CJobData::ActivityName, kCreatedActivity, "Activities", "PLEASE ACTIVITY FOR THIS JOB"},
    {"RIG", &CJobData::RigName, kCreatedRig, "Rigs", "PLEASE SELECT THE RIG FOR THIS JOB"},
};

// The row's texts. Bounded where the compiler sees it: an enum's value is
// not, and GCC 12 warns (-Warray-bounds) on an index it cannot bound.
const SNameRowText& NameRowText(size_t row) {
    return kNameRows[std::min(row, std::size(kNameRows) - 1)];
}

}  // namespace

// Farm, activity and rig lists are the configuration's own, while the field list is this page's
// copy for one farm and is only as fresh as the last BuildFieldList.
TPickList TJob2Form::ListOf(eNameRow row) const {
    switch (row) {
    case eNameRow::Farm: return &Lists().FarmList;
    case eNameRow::Field: return &FieldList;
    case eNameRow::Activity: return &Lists().ActivityList;
    case eNameRow::Rig: return &env_.Config->Rigs;
    }
    return nullptr;
}

// The block ends the wait before a failure is reported. A failed name is not rolled back here:
// callers go on showing it.
bool TJob2Form::AddName(eNameRow row, const std::string& name) {
    CConfigParams& c = *env_.Config;
    bool added = false;
    {
        // Another program reading the configuration for a moment is waited
        // for; the sign goes before any box.
        pages::TConfigWriteWait wait(c);
        switch (row) {
        case eNameRow::Farm: added = c.AddFarm(name); break;
        // A field belongs to a farm, so nothing is added when row 1's farm has no list entry.
        case eNameRow::Field: added = FarmIdOfRow1() >= 0 && c.AddField(FarmIdOfRow1(), name); break;
        case eNameRow::Activity: added = c.AddActivity(name); break;
        // A new rig comes with a default record of every device kind, saved whole.
        case eNameRow::Rig: added = c.GetRigByName(name) || c.AddRig(name); break;
        }
    }
    if (!added) NoteNotAdded(NameRowText(static_cast<size_t>(row)).Table, name);
    if (row == eNameRow::Rig) return added;
    // The new field went into the configuration, and FieldList is a copy, so it must be rebuilt
    // before the name can be found in it.
    if (row == eNameRow::Field) BuildFieldList();
    ScreenClock().Sleep(kAddedNamePauseMs);
    return added;
}

// Picks the name in this order: the header's, the first in the list, the created text. With an
// empty FarmName and farms North and South, North is taken and nothing is added; with no farms,
// kCreatedFarm is added and shown. For the field row this needs row 1 and FieldList set up
// beforehand.
void TJob2Form::InitNameRow(eNameRow row) {
    const SNameRowText& text = NameRowText(static_cast<size_t>(row));
    const size_t index = static_cast<size_t>(row);
    CUIMenuItem* item = MenuItems[index];
    const int tops[] = {RowTop1, RowTop2, RowTop3, RowTop4};
    PlaceRow(item, ColumnLeft1, tops[index], text.Caption);
    const TPickList list = ListOf(row);
    std::string name = JobHeader->*text.Member;
    if (name.empty()) name = list.Count() > 0 ? list.Names(0) : std::string(text.Created);
    // The rig goes to AddName even when listed, because AddName checks for an existing rig itself
    // and counts it as added.
    if (row == eNameRow::Rig || list.IndexOfName(name) < 0) AddName(row, name);
    SetHeaderName(text.Member, name);
    item->SetValue(name);
    // The open job keeps its farm, field and activity.
    const bool usable = row == eNameRow::Rig || Mode == 1;
    item->setEnabled(usable);
    item->SetHasButton(usable);
    HelpText[index] = text.Help;
}

// The field list must follow row 1's value, as row 2 takes its default name from it.
void TJob2Form::InitMenuItem1() {
    InitNameRow(eNameRow::Farm);
    BuildFieldList();
}

// The master lists come last because they are looked up by the field that row 2 now shows.
void TJob2Form::InitMenuItem2() {
    InitNameRow(eNameRow::Field);
    BuildFieldList();
    BuildMasterLists();
}

void TJob2Form::InitMenuItem3() { InitNameRow(eNameRow::Activity); }

void TJob2Form::InitMenuItem4() { InitNameRow(eNameRow::Rig); }

// ---- rows 5 to 8: the master files ----------------------------------------------------

void TJob2Form::InitMasterRow(int n, const CStringList& list, const char* caption, const char* help) {
    CUIMenuItem* item = MenuItems[size_t(n - 1)];
    const int tops[] = {RowTop1, RowTop2, RowTop3, RowTop4};
    // Rows 5 to 8 form the second column, so row 7 gives index 2 and stands level with row 3.
    PlaceRow(item, ColumnLeftWide2, tops[(n - 5) % 4], caption);
    // A row without master files stays in place but blank, disabled and without a button or help
    // text.
    const bool any = list.Count() > 0;
    item->SetCaption(any ? caption : "");
    item->SetValue("");
    item->setEnabled(any);
    item->SetHasButton(any);
    HelpText[size_t(n - 1)] = any ? help : "";
}

void TJob2Form::InitMenuItem5() {
    InitMasterRow(5, MasterRunLineList, "IMPORT RUNLINES", "SELECT THE MASTER RUNLINES TO IMPORT");
}
void TJob2Form::InitMenuItem6() {
    InitMasterRow(6, MasterBoundaryList, "IMPORT BOUNDARY", "SELECT THE MASTER BOUNDARY TO IMPORT");
}
void TJob2Form::InitMenuItem7() {
    InitMasterRow(7, MasterObstacleList, "IMPORT OBSTACLES", "SELECT THE MASTER OBSTACLES TO IMPORT");
}
void TJob2Form::InitMenuItem8() {
    InitMasterRow(8, MasterRateMapList, "IMPORT RATEMAP", "SELECT THE MASTER RATEMAP TO IMPORT");
}

// Only shows what the master lists hold; they must be rebuilt first when the field has changed.
void TJob2Form::InitMasterRows() {
    InitMenuItem5();
    InitMenuItem6();
    InitMenuItem7();
    InitMenuItem8();
}

void TJob2Form::InitMenuItem9() { InitBaseMenuItem(9), pages::HideRow(*this, 9); }
void TJob2Form::InitMenuItem10() { InitBaseMenuItem(10), pages::HideRow(*this, 10); }
void TJob2Form::InitMenuItem11() { InitBaseMenuItem(11), pages::HideRow(*this, 11); }
void TJob2Form::InitMenuItem12() { InitBaseMenuItem(12), pages::HideRow(*this, 12); }

// ---- lists ---------------------------------------------------------------------------

void TJob2Form::BuildFieldList() {
    FieldList = pages::FieldsOfFarm(Lists(), MenuItem1->GetValue());
}

// Lists the masters of row 2's field as name=Id, so one named Spring with Id 7 becomes "Spring=7",
// and ImportRow reads the 7 back. The list is cleared first, so a missing farm or an unlisted
// field leaves it empty instead of keeping another field's files.
template <class T>
void TJob2Form::BuildMasterList(CStringList& out, const TObjectList<T>& masters) {
    out.Clear();
    if (MenuItem1->GetValue().empty()) return;
    const int i = FieldList.IndexOfName(MenuItem2->GetValue());
    if (i < 0) return;
    const int32_t fieldId = IdOfEntry(FieldList.Strings(i));
    for (int m = 0; m < masters.Count(); ++m) {
        const T* master = masters.Objects(m);
        if (master && master->FieldId == fieldId) out.Add(master->Name + "=" + platform::FormatInt(master->Id));
    }
}

void TJob2Form::BuildMasterRunLineList() { BuildMasterList(MasterRunLineList, env_.Config->MasterRunLineList); }
void TJob2Form::BuildMasterBoundaryList() { BuildMasterList(MasterBoundaryList, env_.Config->MasterBoundaryList); }
void TJob2Form::BuildMasterObstacleList() { BuildMasterList(MasterObstacleList, env_.Config->MasterObstacleList); }
void TJob2Form::BuildMasterRateMapList() { BuildMasterList(MasterRateMapList, env_.Config->MasterRateMapList); }

void TJob2Form::BuildMasterLists() {
    BuildMasterRunLineList();
    BuildMasterBoundaryList();
    BuildMasterObstacleList();
    BuildMasterRateMapList();
}

// ---- choosing a name -------------------------------------------------------------------

void TJob2Form::MenuItem1ButtonAction() { ChooseNameRow(eNameRow::Farm); }
void TJob2Form::MenuItem2ButtonAction() { ChooseNameRow(eNameRow::Field); }
void TJob2Form::MenuItem3ButtonAction() { ChooseNameRow(eNameRow::Activity); }
void TJob2Form::MenuItem4ButtonAction() { ChooseNameRow(eNameRow::Rig); }

// One button serves three steps, told apart by EditState: 0 opens the picker, 1 commits the picked
// name, and any other value takes the typed text and returns to the picker.
void TJob2Form::ChooseNameRow(eNameRow row) {
    CUIMenuItem* item = MenuItems[static_cast<size_t>(row)];
    if (EditState == 0) {
        // A rig is only picked; a new one is added on its own page.
        jobpages::OpenPicker(*this, item, ListOf(row), row != eNameRow::Rig);
    } else if (EditState == 1) {
        CommitNameRow(row);
    } else {
        TakeTypedName(row);
    }
}

void TJob2Form::CommitNameRow(eNameRow row) {
    CUIMenuItem* item = MenuItems[static_cast<size_t>(row)];
    const std::string name = pages::PickRowName(PickList, PickListIndex, "");
    // Copied before the header is overwritten below; ChangeRig needs the old name to fall back on.
    const std::string previousRig = JobHeader->RigName;
    SetHeaderName(NameRowText(static_cast<size_t>(row)).Member, name);
    ShowAddButton(false);
    // Row 1 or 2 must show the new name before the lists are rebuilt, since they are looked up by
    // the rows' values.
    pages::EndPickRow(*this, item, name);
    switch (row) {
    case eNameRow::Farm:
        // The old field belongs to another farm. Cleared, it makes InitMenuItem2 take the new
        // farm's first field, or create one, and rebuild the master lists that InitMasterRows then
        // shows.
        SetHeaderName(&CJobData::FieldName, "");
        BuildFieldList();
        InitMenuItem2();
        InitMasterRows();
        break;
    case eNameRow::Field:
        BuildFieldList();
        BuildMasterLists();
        InitMasterRows();
        break;
    case eNameRow::Activity:
        break;
    case eNameRow::Rig:
        ChangeRig(previousRig);
        break;
    }
}

// In Mode 0 the job's rig is exchanged inside the job edit, and the saving and any message follow
// outside it. In Mode 1 only the header's name is queued and the badge refreshed.
void TJob2Form::ChangeRig(const std::string& previous) {
    if (Mode == 0) {
        // As a loaded job takes its rig; the sections follow it.
        CConfigParams* config = env_.Config;
        CJobCollection* job = env_.Job;
        CWorkCollection* work = env_.Work;
        CJobStoreHolder* store = env_.Store && env_.Store->IsOpen() ? env_.Store : nullptr;
        SJobRigChange change;
        // The result is captured by reference and read below, so it is used only when RunJobEdit
        // reports that the change ran.
        const bool ran = pages::RunJobEdit(
            env_, this, [&change, config, job, work, store, previous] { change = ChangeJobRig(*config, *job, *work, store, previous); });
        if (ran && change.SectionAdded) ScreenClock().Sleep(kAddedNamePauseMs);
        if (ran && !change.Rig) NoteNotAdded("Rigs", MenuItem4->GetValue());
        if (ran && change.PodTankCopied) jobpages::SavePodRecord(this, env_, *change.Rig);
        if (ran && change.Rig) RecordJobRig(*change.Rig);
        // Read back from the header, which may name the previous rig again when the new one could
        // not be added.
        MenuItem4->SetValue(JobHeader->RigName);
    }
    // The value is already in the header; the call is made to queue the header to the store.
    QueueHeader(&CJobData::RigName, JobHeader->RigName);
    FitBadgeCaption(UIMenu1, "  " + JobHeader->RigName);
}

void TJob2Form::RecordJobRig(const CRigParams& rig) {
    SJobRigRecord record;
    {
        pages::TConfigWriteWait wait(*env_.Config);
        // The leading :: selects the free function; without it the name would mean this method.
        record = ::RecordJobRig(*env_.Config, rig);
    }
    if (!record.Saved)
        pages::ReportSaveFailure(this, "JobsHistories", "Id " + std::to_string(env_.Config->CurrentJobsHistory->Id),
                                 record.Failure);
}

// Takes the typed text into the row and, if new, into the list. The header gets a typed name only
// when CommitNameRow runs; until then just the row shows it.
void TJob2Form::TakeTypedName(eNameRow row) {
    CUIMenuItem* item = MenuItems[static_cast<size_t>(row)];
    std::string text = EndInPlaceEdit();
    // Cleaned first: a name of odd characters only is no name.
    CleanTypedName(text);
    if (!text.empty()) {
        if (ListOf(row).IndexOfName(text) < 0) AddName(row, text);
        item->SetValue(text);
    } else if (row == eNameRow::Farm && Lists().FarmList.Count() > 0) {
        const auto& farms = Lists().FarmList;
        // An index outside the list falls back to the first farm: with three farms, both -1 and 3
        // give entry 0.
        const int i = PickListIndex >= 0 && PickListIndex < farms.Count() ? PickListIndex : 0;
        item->SetValue(farms.Names(i));
        SetHeaderName(&CJobData::FarmName, farms.Names(i));
    } else {
        // Nothing typed (and for a farm nothing to pick): the row keeps its name.
        item->SetValue(JobHeader->*NameRowText(static_cast<size_t>(row)).Member);
    }
    // A farm typed or taken: row 2 follows it.
    if (row == eNameRow::Farm && (!text.empty() || Lists().FarmList.Count() > 0)) {
        // Row 1 already shows the farm, so row 2 is rebuilt for it. A newly typed farm has no
        // fields yet, so InitNameRow adds kCreatedField under it. The import rows are redrawn only
        // at the commit.
        MenuItem2->SetValue("");
        SetHeaderName(&CJobData::FieldName, "");
        BuildFieldList();
        InitMenuItem2();
    }
    // The name stands chosen in the picker: the next ENTER commits it.
    jobpages::ReturnToPicker(*this, item, ListOf(row), item->GetValue());
}

// The base class moves the choice first, then row 2 is rebuilt for the farm row 1 shows. Clearing
// the header's field stops the former farm's field from being added to this one. Stepping is not
// just display: a farm without fields gets kCreatedField here.
void TJob2Form::DownButtonAction() {
    TUIBaseForm::DownButtonAction();
    if (CurrentItem == MenuItem1 && EditState == 1) {
        SetHeaderName(&CJobData::FieldName, "");
        BuildFieldList();
        InitMenuItem2();
    }
}

void TJob2Form::UpButtonAction() {
    TUIBaseForm::UpButtonAction();
    if (CurrentItem == MenuItem1 && EditState == 1) {
        SetHeaderName(&CJobData::FieldName, "");
        BuildFieldList();
        InitMenuItem2();
    }
}

// ---- importing a master file ----------------------------------------------------------

void TJob2Form::MenuItem5ButtonAction() { ImportRow(5, MasterRunLineList); }
void TJob2Form::MenuItem6ButtonAction() { ImportRow(6, MasterBoundaryList); }
void TJob2Form::MenuItem7ButtonAction() { ImportRow(7, MasterObstacleList); }
void TJob2Form::MenuItem8ButtonAction() { ImportRow(8, MasterRateMapList); }

// The first press opens the list and the next one imports. With no valid choice nothing is copied,
// but the pick still ends.
void TJob2Form::ImportRow(int n, const CStringList& list) {
    CUIMenuItem* item = MenuItems[size_t(n - 1)];
    if (EditState == 0) {
        pages::BeginPickRow(*this, item, &list);
        return;
    }
    if (PickListIndex >= 0 && PickListIndex < list.Count()) {
        const int32_t id = IdOfEntry(list.Strings(PickListIndex));
        const CConfigParams& c = *env_.Config;
        switch (n) {
        case 5: ImportMaster(c.MasterRunLineList, id, &TJob2Form::CopyMasterRunLines, &CJobData::ImportedRunlines); break;
        case 6: ImportMaster(c.MasterBoundaryList, id, &TJob2Form::CopyMasterBoundary, &CJobData::ImportedBoundaries); break;
        case 7: ImportMaster(c.MasterObstacleList, id, &TJob2Form::CopyMasterObstacles, &CJobData::ImportedObstacles); break;
        // The rate map passes no flag, so its import leaves no mark in the header.
        case 8: ImportMaster(c.MasterRateMapList, id, &TJob2Form::CopyMasterRateMap, nullptr); break;
        default: break;
        }
    }
    // The row is left without a name, ready for another import.
    pages::EndPickRow(*this, item, "");
}

// Finds the master again by Id, so an entry whose record is gone does nothing. The Imported flag
// is set only after the copy succeeded, and in memory only; it is saved with the next queued
// header.
template <class T>
void TJob2Form::ImportMaster(const TObjectList<T>& masters, int32_t id, bool (TJob2Form::*copy)(const std::string&),
                             uint8_t CJobData::*imported) {
    const T* master = FindById(masters, id);
    if (!master) return;
    const std::string file = ResolveMasterFile(env_.Config->DataRoot(), master->FileName).string();
    if (!(this->*copy)(file) || !imported) return;
    CJobData* header = JobHeader;
    pages::RunJobEdit(env_, this, [header, imported] { header->*imported = 1; });
}

bool TJob2Form::RunCopy(TMasterCopy copy, const std::string& path) {
    if (!pages::CanQueue(env_, "the master-file copy")) return false;
    SMasterCopyTarget target;
    target.Work = env_.Work;
    target.Job = env_.Job;
    target.Store = env_.Store;
    target.Config = env_.Config;
    // The copy function makes its changes to the job through this hook, so they pass through the
    // same job edit as the page's own. It holds this page's pointer and must not be kept after the
    // call.
    target.Edit = [this](std::function<void()> change) { return pages::RunJobEdit(env_, this, change); };
    const SMasterCopyResult r = copy(target, path);
    if (!r.Read) ShowMasterUnreadable();
    // A file that was read but whose change did not run also gives false, without a message from
    // here.
    return r.Read && r.Edited;
}

bool TJob2Form::CopyMasterRunLines(const std::string& path) { return RunCopy(::CopyMasterRunLines, path); }
bool TJob2Form::CopyMasterBoundary(const std::string& path) { return RunCopy(::CopyMasterBoundary, path); }
bool TJob2Form::CopyMasterObstacles(const std::string& path) { return RunCopy(::CopyMasterObstacles, path); }
bool TJob2Form::CopyMasterRateMap(const std::string& path) { return RunCopy(::CopyMasterRateMap, path); }

void TJob2Form::ShowMasterUnreadable() {
    // The copy logged the path.
    TAVDialogForm dialog(this, env_.Config);
    dialog.SetTitle("ERROR MESSAGE");
    dialog.SetMessage(kMasterUnreadableText);
    dialog.MakeMessage();
    dialog.exec();
    // The exit chord pressed in the box closes this page too, instead of only the message.
    if (dialog.ExitApplication) {
        ExitApplication = true;
        ExitButtonClick();
    }
}
