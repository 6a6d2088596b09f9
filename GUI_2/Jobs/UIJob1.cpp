/*
 * Shows the open job's main page and maintains its sundry record, which holds the operator and the
 * comments. Edits go to WorkSundry, which SaveSundry compares with JobSundry and adds to the job
 * as a new version. Before the conditions page or a change of job the page saves, and afterwards
 * it takes a fresh copy, so that old values are not written over newer ones. The tank rows depend
 * on the rig's control type and lead to the products, tank or bin page. Another job, or another
 * rig chosen on the next page, rebuilds the rows in place.
 */
#include "GUI_2/Jobs/UIJob1.h"

#include <memory>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/ListHelper.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Controls/AVDialog.h"
#include "GUI_2/Jobs/Conditions.h"
#include "GUI_2/Jobs/JobPageParts.h"
#include "GUI_2/Jobs/Products.h"
#include "GUI_2/Jobs/TankSetup.h"
#include "GUI_2/Jobs/UIJob2.h"

namespace {

bool IsBinRig(int type) { return type == ect_VRC_8000 || type == ect_VRC_8500; }

}  // namespace

// Runs the dialog until it is answered. An application exit requested inside it is passed on to
// the page, so a caller has to check IsClosed as well as the answer.
bool ConfirmReselectJob(TUIBaseForm* page, CConfigParams* config) {
    TAVDialogForm dialog(page, config);
    dialog.SetTitle("JOB SELECT CONFIRMATION");
    dialog.SetMessage(std::string("  You have chosen to go to the \n  JOB SELECTION FORM which will\n") +
                      "  result in the current job being \n  closed. \n" +
                      "  You will be able to select an \n existing job or create a new job. \n\n" +
                      "  DO YOU WISH TO CLOSE THE\n CURRENT JOB?");
    dialog.NegativeButton->SetCaption("NO");
    dialog.PositiveButton->SetCaption("YES");
    const bool yes = dialog.exec() == mrYes;
    if (page && dialog.ExitApplication) {
        page->ExitApplication = true;
        page->ExitButtonClick();
    }
    return yes;
}

TJob1Form::TJob1Form(QWidget* owner, const pages::SPageEnv& env, bool readOnly)
    : TUIBaseForm(owner, env.Config), ReadOnly(readOnly), App(env.App), JobHeader(&env.Job->JobHeader), env_(env) {
    TakeSundryCopy();
}

// Leaves WorkSundry and JobSundry equal, so later edits show up as a difference. If the job has no
// sundry record both hold defaults and HadSundry stays false, which makes the next save write a
// first record even without edits. Has to run again whenever the job or its newest record may have
// changed.
void TJob1Form::TakeSundryCopy() {
    JobHeader = &env_.Job->JobHeader;
    WorkSundry = CSundryData(1);
    HadSundry = false;
    if (const CSundryData* newest = env_.Job->GetLatestSundryData()) {
        WorkSundry = *newest;
        HadSundry = true;
    }
    JobSundry = WorkSundry;
}

// Adds a version and leaves the earlier ones alone. A successful write becomes the new baseline,
// so a second call without edits adds nothing; after a failed one the difference remains and the
// next call tries again. Without an open store nothing is written.
void TJob1Form::SaveSundry() {
    if (!env_.Store || !env_.Store->IsOpen()) return;
    const bool write = !HadSundry || WorkSundry != JobSundry;
    if (write) {
        auto record = std::make_unique<CSundryData>(WorkSundry);
        if (!HadSundry) {
            record->JobId = static_cast<int32_t>(JobHeader->Id);
        } else {
            // Above every version the job holds (the conditions page may
            // have written one since the copy).
            const CSundryData* newest = env_.Job->GetLatestSundryData();
            // If the copy was taken from Id 3 and the conditions page has since written 4, the new
            // record gets 5. Counting from the copy alone would produce a second 4.
            record->Id = (newest ? std::max(newest->Id, JobSundry.Id) : JobSundry.Id) + 1;
        }
        // Copied first, because the call below takes over the record and the baseline still needs
        // its contents, including the new Id.
        const CSundryData written = *record;
        if (jobpages::AddJobRecord(env_, this, env_.Job->SundryRecords, std::move(record), "the sundry record")) {
            WorkSundry = written;
            JobSundry = written;
            HadSundry = true;
        }
    }
    jobpages::FinishJobWrites(env_);
}

// Evaluated afresh on each call, so a row built while unlocked can be locked by the time it is
// pressed. That is why the JOB NAME action asks again.
bool TJob1Form::Locked() const { return ReadOnly || jobpages::IsApplicationOn(env_.Work); }

void TJob1Form::FormCreate() {
    // The type is looked up before the base class sets up the page, since InitTankRow chooses its
    // contents by it. A rig name not found in the configuration leaves it 0.
    RigType = 0;
    if (const CRigParams* rig = env_.Config->GetRigByName(JobHeader->RigName)) RigType = rig->ControlType.load();
    TUIBaseForm::FormCreate();
    ShowJob();
}

void TJob1Form::ShowJob() {
    UIMenu1->show();
    UIMenu1->setEnabled(false);
    FitBadgeCaption(UIMenu1, "  " + JobHeader->RigName);
    CurrentItem = nullptr;
    // The JOB NAME row is disabled while locked, so the selection starts on OPERATOR instead.
    if (Locked())
        MenuItem2Click();
    else
        MenuItem1Click();
    TitlePanel->SetCaption("JOB");
    ShowNextButton(true);
}

// Brings the existing form in line with another job or rig. The type is refreshed and the row
// states are cleared before the rows are set up again, and ShowJob then selects the starting row.
void TJob1Form::Rebuild() {
    RigType = 0;
    if (const CRigParams* rig = env_.Config->GetRigByName(JobHeader->RigName)) RigType = rig->ControlType.load();
    for (CUIMenuItem* item : MenuItems) item->SetMenuState(emss_NORMAL);
    using TInit = void (TUIBaseForm::*)();
    // The pointers name base class members, but the calls are virtual, so this page's own
    // overrides run.
    for (TInit init : {&TUIBaseForm::InitMenuItem1, &TUIBaseForm::InitMenuItem2, &TUIBaseForm::InitMenuItem3,
                       &TUIBaseForm::InitMenuItem4, &TUIBaseForm::InitMenuItem5, &TUIBaseForm::InitMenuItem6,
                       &TUIBaseForm::InitMenuItem7, &TUIBaseForm::InitMenuItem8, &TUIBaseForm::InitMenuItem9,
                       &TUIBaseForm::InitMenuItem10, &TUIBaseForm::InitMenuItem11, &TUIBaseForm::InitMenuItem12})
        (this->*init)();
    ShowJob();
}

// Edits still pending at closing are saved here; those already written by an earlier SaveSundry
// are not written twice.
void TJob1Form::FormDestroy() { SaveSundry(); }

// ---- rows -----------------------------------------------------------------------------

namespace {

// Sets the row's value, texts and enabled state anew, so that a rebuild carries nothing over from
// the previous job. Callers apply their differences afterwards, such as disabling the row.
void PlaceRow(TUIBaseForm& page, CUIMenuItem* item, int left, int top, int width, int height, const char* caption,
              eButtonType button) {
    item->setGeometry(left, top, width, height);
    item->SetCaption(caption);
    item->SetMenuType(emt_STRING);
    item->SetButtonType(button);
    item->SetDescription("");
    item->SetUnits("");
    item->SetValue("");
    item->setVisible(true);
    item->setEnabled(true);
    item->SetHasButton(true);
    page.ApplyMenuItemColours(item);
}

}  // namespace

void TJob1Form::InitMenuItem1() {
    const bool locked = Locked();
    PlaceRow(*this, MenuItem1, ColumnLeft1, RowTop1, ItemWidthDouble, ItemHeight,
             locked ? "JOB NAME (READ ONLY)" : "JOB NAME", ebt_DRILL_DOWN);
    MenuItem1->SetValue(JobHeader->Name);
    MenuItem1->setEnabled(!locked);
    MenuItem1->SetHasButton(!locked);
    HelpText[0] = "PLEASE SELECT A JOB TO CONFIGURE";
}

void TJob1Form::InitMenuItem2() {
    PlaceRow(*this, MenuItem2, ColumnLeft1, RowTop2, ItemWidthDouble, ItemHeight, "OPERATOR", ebt_TOGGLE);
    HelpText[1] = "PLEASE SELECT THE OPERATOR FOR JOB";
    // The job may name an operator the configuration lacks, and the name is then added to the
    // list. If adding fails the row stays blank, but WorkSundry keeps the name, so a later save
    // does not lose it. A name that cannot be found even after being added is cleared.
    const std::string name = WorkSundry.Operator;
    if (name.empty()) return;
    CPicklists& lists = env_.Config->Picklists;
    if (lists.OperatorList.IndexOfName(name) >= 0) {
        MenuItem2->SetValue(name);
        return;
    }
    if (!env_.Config->AddOperator(name)) {
        pages::ReportSaveFailure(this, "Operators", name, "the name could not be added");
        return;
    }
    if (lists.GetOperatorByName(name))
        MenuItem2->SetValue(name);
    else
        WorkSundry.Operator.clear();
}

void TJob1Form::InitMenuItem3() {
    PlaceRow(*this, MenuItem3, ColumnLeft1, RowTop3, ItemWidthDouble, ItemHeight, "CONDITIONS", ebt_DRILL_DOWN);
    HelpText[2] = "PLEASE SPECIFY THE CONDITIONS";
}

void TJob1Form::InitMenuItem4() {
    const int h = ItemHeight + ItemHeight / 2;
    PlaceRow(*this, MenuItem4, ColumnLeft1, RowTop4, ItemWidthDouble, h, "COMMENTS", ebt_TOGGLE);
    MenuItem4->SetBottomDoubleTextHeight(true);
    HelpText[3] = "PLEASE ENTER IN COMMENTS FOR JOB";

    // The memo over the row's lower part, inside its frame.
    const int w = ItemWidthDouble, m = h / 25;
    // For a row 600 wide and 150 high, m is 6: left is 8, top is 150 + 1 - 99 + 6 = 58 and bottom
    // is 142. Right is the midpoint of 543 and 592, cut to 567, so the memo measures 559 by 84.
    const int left = m + 2;
    const int top = h + 1 - 66 * h / 100 + m;
    const int bottom = h - (m + 2);
    const int right = ((w - 33 * h / 100 - m - 2) + (w - m - 2)) / 2;
    CommentsMemo->setGeometry(MenuItem4->x() + left, MenuItem4->y() + top, right - left, bottom - top);
    TFont font = MenuItem4->CaptionFont();
    // Half of four fifths of the memo's height, so that two lines fit: a memo 84 high gives 84 -
    // 16 = 68 and a font height of -34. The lower limit of 8 keeps the font at 4 or more on tiny
    // layouts.
    font.Height = -std::max(8, (bottom - top) - (bottom - top) / 5) / 2;
    CommentsMemo->setFont(ToQFont(font));
    jobpages::SetBackground(CommentsMemo, Colors().BaseControlColor);
    CommentsMemo->setEnabled(true);
    CommentsMemo->setVisible(true);
    CommentsMemo->setReadOnly(true);
    CommentsMemo->setPlainText(QString::fromStdString(WorkSundry.Comments));
    // The memo is a separate widget lying over the row, so it has to be in front to be seen and
    // edited.
    CommentsMemo->raise();
    MenuItem4->SetValue("");
}

// Expects n from 5 to 8: row 6 uses MenuItems[5], the second row position and bin 2. On a rig
// without bins row 5 alone is used, as TANK 1. A row without a use, or on a read-only page, is
// still placed but has no caption and is disabled.
void TJob1Form::InitTankRow(int n) {
    CUIMenuItem* item = MenuItems[size_t(n - 1)];
    const int tops[] = {RowTop1, RowTop2, RowTop3, RowTop4};
    PlaceRow(*this, item, ColumnLeft3, tops[n - 5], ItemWidth, ItemHeight, "", ebt_DRILL_DOWN);
    std::string& help = HelpText[size_t(n - 1)];
    help.clear();
    bool usable = false;
    if (App && !ReadOnly) {
        const int bin = n - 4;
        if (IsBinRig(RigType)) {
            item->SetCaption("BIN " + std::to_string(bin));
            help = "CONFIGURE BIN " + std::to_string(bin);
            const CRigParams* rig = env_.Config->CurrentRig.Get();
            // Without a current rig or a matching bin these defaults stand, and the row is not
            // usable. A bin needs both an enabled drive and a nonzero drive type.
            bool enabled = false;
            int driveType = 0;
            if (rig && RigType == ect_VRC_8000) {
                if (const auto* b = rig->VRC8000Params.GetBin(bin)) enabled = b->DriveEnabled, driveType = b->DriveType;
            } else if (rig) {
                if (const auto* b = rig->VRC8500Params.GetBin(bin)) enabled = b->DriveEnabled, driveType = b->DriveType;
            }
            item->SetValue(ValueToPicklistName(eplt_DRIVE_TYPE, driveType));
            usable = enabled && driveType != 0;
        } else if (n == 5) {
            item->SetCaption("TANK 1");
            help = "CONFIGURE TANK 1";
            usable = true;
        }
    }
    item->setEnabled(usable);
    item->SetHasButton(usable);
}

void TJob1Form::InitMenuItem9() { InitBaseMenuItem(9), pages::HideRow(*this, 9); }
void TJob1Form::InitMenuItem10() { InitBaseMenuItem(10), pages::HideRow(*this, 10); }
void TJob1Form::InitMenuItem11() { InitBaseMenuItem(11), pages::HideRow(*this, 11); }
void TJob1Form::InitMenuItem12() { InitBaseMenuItem(12), pages::HideRow(*this, 12); }

// ---- actions --------------------------------------------------------------------------

void TJob1Form::MenuItem1ButtonAction() {
    if (Locked()) return;
    if (!ConfirmReselectJob(this, env_.Config) || IsClosed()) return;
    ReselectJob();
}

void TJob1Form::ReselectJob() {
    // The edits belong to the job about to be closed, so they are written first. If closing fails,
    // the page stays on the same job and says so.
    SaveSundry();
    if (!pages::CloseOpenJob(env_, this)) {
        MessageBar1->SetCaption(pages::kJobNotClosedText);
        return;
    }
    if (env_.Hooks.OpenJobSelection) {
        TakeChildFlags(env_.Hooks.OpenJobSelection(nullptr, env_));
        if (IsClosed()) return;
    }
    // The header pointer and the sundry copy must now come from the job just opened; otherwise the
    // previous job's operator and comments could be saved into it. An empty name is treated as a
    // failed load and reported before the rows are rebuilt.
    TakeSundryCopy();
    if (JobHeader->Name.empty()) {
        TAVDialogForm dialog(this, env_.Config);
        dialog.SetTitle("ERROR MESSAGE");
        dialog.SetMessage(kJobLoadErrorText);
        dialog.MakeMessage();
        dialog.exec();
    }
    Rebuild();
}

void TJob1Form::MenuItem2ButtonAction() {
    CUIMenuItem* item = MenuItem2;
    const TPickList operators = &env_.Config->Picklists.OperatorList;
    // State 0 opens the list, 1 takes the picked name, and another state ends typing. Typed text
    // is added to the configuration's list if new and returns to the picker; it reaches WorkSundry
    // when a further press picks it. Empty text adds nothing.
    if (EditState == 0) {
        jobpages::OpenPicker(*this, item, operators, true);
    } else if (EditState == 1) {
        const std::string name = jobpages::PickedName(*this);
        item->SetValue(name);
        WorkSundry.Operator = name;
        ShowNextButton(true);
        ShowUpDownButtons(true);
        ShowLeftRightButtons(true);
        pages::DetachPickList(*this, item);
    } else {
        const std::string text = EndInPlaceEdit();
        if (!text.empty()) {
            if (operators.IndexOfName(text) < 0 && !env_.Config->AddOperator(text))
                pages::ReportSaveFailure(this, "Operators", text, "the name could not be added");
            item->SetValue(text);
        }
        jobpages::ReturnToPicker(*this, item, operators, item->GetValue());
    }
}

void TJob1Form::MenuItem3ButtonAction() {
    // Saved first, so that the conditions page finds the present operator and comments in the job.
    // The copy is taken again before the flags are handled, because they may close this page, and
    // closing saves whatever copy it holds.
    SaveSundry();
    const TPageFlags flags = OpenSetupPage<TConditionsForm>(nullptr, env_);
    TakeSundryCopy();
    TakeChildFlags(flags);
}

void TJob1Form::MenuItem4ButtonAction() {
    // The first press unlocks the memo and the second takes its text into WorkSundry. State 2
    // marks the memo as open, which ClearButtonAction checks.
    if (EditState == 0) {
        EditState = 2;
        CommentsMemo->setReadOnly(false);
        CommentsMemo->setFocus();
        ShowClearButton(true);
        ShowLeftRightButtons(true);
        ShowUpDownButtons(true);
        jobpages::SetBackground(CommentsMemo, Colors().BaseControlEditColor);
        MenuItem4->SetMenuState(emss_EDIT);
        return;
    }
    WorkSundry.Comments = CommentsMemo->toPlainText().toStdString();
    EditState = 0;
    MenuItem4->SetMenuState(emss_SELECTED);
    CommentsMemo->setReadOnly(true);
    jobpages::SetBackground(CommentsMemo, Colors().BaseControlSelectedColor);
    ShowNextButton(true);
    ShowLeftRightButtons(true);
    ShowUpDownButtons(true);
}

void TJob1Form::ClearButtonAction() {
    // CLEAR empties the memo alone; WorkSundry.Comments changes when the edit is committed.
    if (CurrentItem != MenuItem4 || EditState != 2) return;
    CommentsMemo->clear();
    QTextCursor c = CommentsMemo->textCursor();
    c.setPosition(0);
    CommentsMemo->setTextCursor(c);
}

void TJob1Form::OpenTankRow(int n) {
    const CRigParams* rig = env_.Config->CurrentRig.Get();
    // Without a current rig the type is -1, which reaches the default case and opens nothing.
    const int type = rig ? rig->ControlType.load() : -1;
    TPageFlags flags;
    switch (type) {
    case ect_SCREEN:
    case ect_ROWLINK_NG_6300:
    case ect_AUTO_SPRAY_BOOM_6107:
    case ect_AUTO_SPRAY_BOOM_6110:
    case ect_AUTO_SPRAY_BOOM_6107H:
    case ect_AUTO_SPRAY_BOOM_6109H:
    case ect_7300:
    case ect_73V1:
        // These rigs have a single tank here, so a row other than 5 has nothing to open.
        if (n != 5) return;
        flags = OpenSetupPage<TProductsForm>(nullptr, env_, 1, 0);
        break;
    case ect_AUTO_SPRAY_BOOM_6106:
    case ect_AUTO_SPRAY_BOOM_XXXX:
    case ect_AUTO_SPRAY_BOOM_6120:
        if (n != 5) return;
        flags = OpenSetupPage<TTankSetupForm>(nullptr, env_, 1);
        break;
    case ect_VRC_8000:
    case ect_VRC_8500:
        if (!env_.Hooks.OpenBinSetup) return;
        // Rows 5 to 8 stand for bins 1 to 4, the same mapping as in InitTankRow.
        flags = env_.Hooks.OpenBinSetup(nullptr, env_, n - 4);
        break;
    default: return;
    }
    TakeChildFlags(flags);
}

void TJob1Form::NextButtonAction() {
    // Held by value, because the next page can change the name inside JobHeader; a reference would
    // then compare the new name with itself and the rebuild would not happen.
    const std::string rig = JobHeader->RigName;
    TakeChildFlags(OpenSetupPage<TJob2Form>(this, env_, 0));
    // Another rig: its badge and its tank or bin rows.
    if (!IsClosed() && JobHeader->RigName != rig) Rebuild();
}
