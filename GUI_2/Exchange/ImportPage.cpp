/*
 * Gathers a farm, a field, a data type and a file in rows 1, 2, 3 and 5 and hands them to
 * RunImport as type, field Id and path. Rows 1 to 3 take two presses, and a commit updates what
 * depends on it: the farm refills the field list, and the data type sets the folder where the file
 * picker starts. Each commit shows the activate button only if all four rows hold a value.
 * FormCreate takes the JOB entry out of FileTypePicklist and FormDestroy puts it back, so the two
 * must run as a pair.
 */
#include "GUI_2/Exchange/ImportPage.h"

#include <sys/stat.h>

#include <QFontMetrics>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/ListHelper.h"
#include "API/Exchange/ImportReader.h"
#include "API/Platform/Numbers.h"
#include "GUI_2/Controls/ListSelection.h"
#include "GUI_2/Exchange/FileSelection.h"
#include "GUI_2/Exchange/ImportProgress.h"
#include "GUI_2/Pages/PageRows.h"
#include "GUI_2/Platform/Graphics.h"

namespace {

// Used for both removing and restoring the entry, so the list gets back exactly the text it lost.
constexpr const char* kJobEntry = "JOB=0";

std::string WithSlash(std::string folder) {
    // An empty folder stays empty; a slash added to it would turn "none" into the root folder.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// Both paths on one file system: the data root lies on that volume.
bool SameDevice(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    // A path that cannot be examined counts as lying on another device.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

}  // namespace

std::string ImportSourceFolder(const std::string& dataDrive, const std::string& dataRoot,
                               const std::function<bool(const std::string&)>& holdsDataRoot) {
    if (dataDrive.empty()) return {};
    const size_t sep = dataDrive.find(" -- ");
    // When the separator is missing, sep is npos and substr takes the whole text as the mount
    // point.
    const std::string mount = dataDrive.substr(0, sep);
    if (mount.empty()) return {};
    if (dataDrive.find("FIXED DISK") != std::string::npos) {
        // Without a callback the volume counts as not holding the data root. For "/ -- FIXED DISK"
        // the result is then "/AV_Imports/", since WithSlash leaves "/" as it is.
        if (holdsDataRoot && holdsDataRoot(mount)) return WithSlash(dataRoot);
        return WithSlash(mount) + "AV_Imports/";
    }
    return WithSlash(mount);
}

TImportDataForm::TImportDataForm(QWidget* owner, const pages::SPageEnv& env)
    : TUIBaseForm(owner, env.Config), env_(env) {
    // exec() blocks until the progress page closes, so ExitApplication and Result are final when
    // they are read.
    RunImport = [this](QWidget* owner, uint8_t dataType, int32_t fieldId, const std::string& path) {
        TDoImportDataForm progress(dataType, fieldId, path, env_.Config, owner);
        progress.exec();
        return SImportRun{TPageFlags{false, progress.ExitApplication, false}, progress.Result};
    };
}

TImportDataForm::~TImportDataForm() = default;

void TImportDataForm::FormCreate() {
    TUIBaseForm::FormCreate();
    UIMenu1->hide();
    UIMenu1->setEnabled(false);
    CurrentItem = nullptr;
    MenuItem1Click();
    TitlePanel->SetCaption("IMPORT DATA");
    FillFieldList();
    if (FileTypePicklist) {
        // Looked up by text, so a list without the entry is left alone.
        const int job = FileTypePicklist->IndexOf(kJobEntry);
        if (job >= 0) FileTypePicklist->Delete(job);
    }
    ActivateButton->SetCaption("IMPORT");
}

void TImportDataForm::FormDestroy() {
    FieldList.Clear();
    // The search before Add keeps the entry from appearing twice.
    if (FileTypePicklist && FileTypePicklist->IndexOf(kJobEntry) < 0) FileTypePicklist->Add(kJobEntry);
}

// ---- rows ------------------------------------------------------------------------------

void TImportDataForm::Row(int n, const char* caption, eButtonType type, const char* help) {
    InitBaseMenuItem(n);
    // Rows are numbered from 1, but MenuItems and HelpText start at 0.
    CUIMenuItem* row = MenuItems[size_t(n - 1)];
    row->SetCaption(caption);
    row->SetDescription("");
    row->SetUnits("");
    row->SetButtonType(type);
    row->SetValue("");
    HelpText[size_t(n - 1)] = help;
}

void TImportDataForm::InitMenuItem1() {
    Row(1, "FARM", ebt_TOGGLE, "PLEASE SELECT A FARM TO IMPORT FOR");
    const auto& farms = env_.Config->Picklists.FarmList;
    // The first farm is preset, so a user with one farm need not choose it.
    MenuItem1->SetValue(farms.Count() > 0 ? farms.Names(0) : "");
    // InitMenuItem2 reads the number of fields, so the list must match the preset farm before row
    // 2 is set up.
    FillFieldList();
}

void TImportDataForm::InitMenuItem2() {
    Row(2, "FIELD", ebt_TOGGLE, "PLEASE SELECT A FIELD TO IMPORT FOR");
    // A farm without fields leaves row 2 empty and disabled, which also keeps AllChosen false.
    const bool fields = FieldList.Count() > 0;
    MenuItem2->setEnabled(fields);
    MenuItem2->SetHasButton(fields);
}

void TImportDataForm::InitMenuItem3() {
    Row(3, "DATA TYPE", ebt_TOGGLE, "PLEASE SELECT THE TYPE OF DATA TO IMPORT TO AGRIVUE2 FORMAT");
}

void TImportDataForm::InitMenuItem4() { InitBaseMenuItem(4), pages::HideRow(*this, 4); }

void TImportDataForm::InitMenuItem5() {
    Row(5, "FILE NAME", ebt_DRILL_DOWN, "PLEASE SELECT THE SOURCE FILE NAME");
    MenuItem5->setGeometry(ColumnLeft2, RowTop1, ItemWidthDouble, ItemHeight);
}

void TImportDataForm::InitMenuItem6() { InitBaseMenuItem(6), pages::HideRow(*this, 6); }
void TImportDataForm::InitMenuItem7() { InitBaseMenuItem(7), pages::HideRow(*this, 7); }
void TImportDataForm::InitMenuItem8() { InitBaseMenuItem(8), pages::HideRow(*this, 8); }
void TImportDataForm::InitMenuItem9() { InitBaseMenuItem(9), pages::HideRow(*this, 9); }
void TImportDataForm::InitMenuItem10() { InitBaseMenuItem(10), pages::HideRow(*this, 10); }
void TImportDataForm::InitMenuItem11() { InitBaseMenuItem(11), pages::HideRow(*this, 11); }
void TImportDataForm::InitMenuItem12() { InitBaseMenuItem(12), pages::HideRow(*this, 12); }

// ---- lists -----------------------------------------------------------------------------

int TImportDataForm::FarmIdOfRow1() const {
    const std::string farm = MenuItem1 ? MenuItem1->GetValue() : std::string();
    if (farm.empty()) return 0;
    const auto& farms = env_.Config->Picklists.FarmList;
    const int i = farms.IndexOfName(farm);
    // An unknown farm name gives 0, as does an Id text that is not a number.
    if (i < 0) return 0;
    return static_cast<int>(platform::ParseInt(farms.Values(i)).value_or(0));
}

void TImportDataForm::FillFieldList() {
    FieldList = pages::FieldsOfFarm(env_.Config->Picklists, MenuItem1 ? MenuItem1->GetValue() : std::string());
}

// Matches farm and name together, because two farms may each have a field called "North". The
// result is 0 when nothing matches, and the last match counts if several do.
int TImportDataForm::FindFieldId() const {
    if (MenuItem1->GetValue().empty()) return 0;
    const int farmId = FarmIdOfRow1();
    int id = 0;
    for (const auto& e : env_.Config->Picklists.FieldList)
        if (e.Object && e.Object->FarmId == farmId && e.Object->Name == MenuItem2->GetValue()) id = e.Object->Id;
    return id;
}

bool TImportDataForm::AllChosen() const {
    return !MenuItem1->GetValue().empty() && !MenuItem2->GetValue().empty() && !MenuItem3->GetValue().empty() &&
           !MenuItem5->GetValue().empty();
}

bool TImportDataForm::ChooseFromList(CUIMenuItem* row, TPickList list) {
    // An EditState of 0 means no list is attached to the row yet. That press attaches one and
    // returns false, at which the callers stop without touching their dependent values.
    if (EditState == 0) {
        pages::BeginPickRow(*this, row, list);
        pages::PickFirstWhenAbsent(*this, row);
        ShowViewAllButton(PickList.Count() > 0);
        // Hidden while a choice is open; the callers decide about it again after the commit.
        ShowActivateButton(false);
        return false;
    }
    // Left and Right take VIEW ALL's place again.
    pages::EndPickRow(*this, row, pages::PickRowName(PickList, PickListIndex, ""));
    return true;
}

void TImportDataForm::MenuItem1ButtonAction() {
    if (!ChooseFromList(MenuItem1, &env_.Config->Picklists.FarmList)) return;
    // The order matters: the new farm's fields are loaded first, then row 2 is reset from their
    // count. The reset clears the old field, which may not belong to the new farm, so the activate
    // button stays hidden until a field is chosen.
    FillFieldList();
    InitMenuItem2();
    ShowActivateButton(AllChosen());
}

void TImportDataForm::MenuItem2ButtonAction() {
    if (!ChooseFromList(MenuItem2, &FieldList)) return;
    HideFirstPositionButtons();
    FillFieldList();
    ShowActivateButton(AllChosen());
}

void TImportDataForm::MenuItem3ButtonAction() {
    if (!ChooseFromList(MenuItem3, FileTypePicklist)) return;
    SetSourceFolder();
    ShowActivateButton(AllChosen());
}

void TImportDataForm::ViewAllButtonAction() {
    if (!PickList || PickList.Count() == 0 || !CurrentItem) return;
    TListSelectionForm picker(this, "SELECT ITEM FROM LIST", PickList, PickListIndex, CurrentItem == MenuItem1, false,
                              env_.Config);
    picker.exec();
    const int line = picker.SelectedLine();
    // A line outside the list means nothing was picked, so the row and the index are both cleared.
    if (line < 0 || line >= PickList.Count()) {
        CurrentItem->SetValue("");
        PickListIndex = -1;
    } else {
        const std::string name = picker.SelectedName();
        CurrentItem->SetValue(name);
        // The second press commits by PickListIndex, so it must point at the entry whose name the
        // row now shows.
        PickListIndex = PickList.IndexOfName(name);
    }
}

// ---- the file --------------------------------------------------------------------------

void TImportDataForm::SetSourceFolder() {
    SourceFolder.clear();
    // Missing globals give an empty drive text, hence an empty SourceFolder, and PickerStartFolder
    // falls back to the data root.
    const std::string drive = env_.Config->Globals ? env_.Config->Globals->DataDrive : std::string();
    const std::string root = env_.Config->DataRoot().string();
    SourceFolder = ImportSourceFolder(drive, root, [&](const std::string& mount) { return SameDevice(mount, root); });
}

std::string TImportDataForm::PickerStartFolder() const {
    return SourceFolder.empty() ? WithSlash(env_.Config->DataRoot().string()) : SourceFolder;
}

std::string TImportDataForm::ExtensionOfType() const {
    switch (PicklistNameToValue(eplt_FILE_TYPE, MenuItem3->GetValue())) {
    case exchange::eik_BOUNDARY:
    case exchange::eik_OBSTACLE: return "skm";
    case exchange::eik_RATE_MAP: return "vrt";
    // Covers all other kinds, and also a row 3 that is still empty.
    default: return "src";
    }
}

void TImportDataForm::MenuItem5ButtonAction() {
    TFileSelectionForm picker(PickerStartFolder(), "FILE SELECTION", nullptr, env_.Config);
    picker.Extensions.push_back(ExtensionOfType());
    picker.exec();
    const std::string& chosen = picker.SelectedFile;
    // Splits after the last slash: "/media/usb/a.src" gives "/media/usb/" and "a.src", which
    // ActivateButtonAction joins again. If the picker was left without a file, both parts become
    // empty and an earlier choice is dropped.
    const size_t slash = chosen.rfind('/');
    FileFolder = slash == std::string::npos ? std::string() : chosen.substr(0, slash + 1);
    FileName = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
    ShowFileName();
    ReturnToRunScreen = picker.ReturnToRunScreen;
    ExitApplication = picker.ExitApplication;
    // The picker's request to leave applies to this page too, so it closes at once with the flags
    // set for its opener.
    if (ReturnToRunScreen || ExitApplication) {
        ExitButtonClick();
        return;
    }
    ShowActivateButton(AllChosen());
}

void TImportDataForm::ShowFileName() {
    // A long name keeps its start, date and extension and stays in its row.
    const TRect r = MenuItem5->GetBottomTextRect();
    // This copy of the font serves for measuring: a text area 40 high gives a height of 28. Only
    // the row's text is shortened; FileName stays whole, so paths must be built from it and not
    // from the row.
    TFont font = MenuItem5->GetFont();
    font.Height = -(r.Height() * 70 / 100);
    const QFontMetrics metrics(ToQFont(font));
    // Leaves 10 pixels spare and never lets the width fall to zero or below on a very narrow row.
    const int room = std::max(1, r.Width() - 10);
    MenuItem5->SetValue(metrics.elidedText(QString::fromStdString(FileName), Qt::ElideMiddle, room).toStdString());
}

void TImportDataForm::ActivateButtonAction() {
    const std::string path = FileFolder + FileName;
    const int fieldId = FindFieldId();
    const auto dataType = static_cast<uint8_t>(PicklistNameToValue(eplt_FILE_TYPE, MenuItem3->GetValue()));
    // With no RunImport set, the default result stands: not Ok and without a reason, meaning that
    // nothing ran.
    const SImportRun run = RunImport ? RunImport(this, dataType, fieldId, path) : SImportRun{};
    MessageBar1->SetCaption(exchange::ImportBarText(dataType, run.Result));
    ExitApplication = run.Flags.ExitApplication;
    // The page stays open after an import, with its outcome in the message bar, unless the
    // progress page asked to end the application.
    if (ExitApplication) ExitButtonClick();
}
