/*
 * Shows one rig's antenna, axle, look-ahead and correction settings as menu rows and writes the
 * operator's changes back. The Init methods bind the number rows to the copies in Shown, so an
 * edit touches the rig's records at the committing press and not while digits change. CurrentItem
 * and EditState, inherited from the base form, decide what a press or an arrow means, and the row
 * actions, the tilt timer and the arrow overrides all rely on them. Timer3 keeps the tilt row
 * live, and FormDestroy stops it before the records are saved.
 */
#include "GUI_2/Setup/AutoSteer1.h"

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/ListHelper.h"
#include "API/Geometry/Units.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Platform/Files.h"
#include "GUI_2/Controls/AVDialog.h"
#include "GUI_2/Pages/PageSave.h"
#include "GUI_2/Setup/AutoSteer2.h"
#include "GUI_2/Setup/AutoSteer3.h"
#include "GUI_2/Setup/AutoSteerRows.h"
#include "GUI_2/Setup/SetupRules.h"

namespace {
// Upper bound in the unit on screen, not in metres: a length row stops at 100 ft (30.48 m) or at
// 100 m, and the maximum look-ahead at 100 seconds.
constexpr double kLimit = 100.0;
// Keeps the two look-ahead times apart: with a maximum of 4.0 s the minimum can go up to 3.9 s,
// and with a minimum of 1.5 s the maximum can go down to 1.6 s.
constexpr double kLookAheadGap = 0.1;

// The work state's diagnostics flag is set exactly while the diagnostics
// page is open, whichever way it is left.
class DiagnosticsScope {
public:
    // A null work state is accepted; both ends then do nothing.
    explicit DiagnosticsScope(CWorkCollection* work) : work_(work) {
        if (work_) work_->SetAutoSteerDiagnosticsActive(true);
    }
    ~DiagnosticsScope() {
        if (work_) work_->SetAutoSteerDiagnosticsActive(false);
    }
    // Not copyable, because the destructor of a copy would clear the flag while the page is still
    // open.
    DiagnosticsScope(const DiagnosticsScope&) = delete;
    DiagnosticsScope& operator=(const DiagnosticsScope&) = delete;

private:
    CWorkCollection* work_;
};
}  // namespace

// AutoSteer and Layout point into the rig's own records, so rig must not be null and must outlive
// the page. They are set from the parameter, which does not depend on the order of the members.
TAutoSteer1Form::TAutoSteer1Form(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig)
    : TUIBaseForm(owner, env.Config),
      Env(env),
      App(env.App),
      Rig(rig),
      AutoSteer(&rig->AutoSteerParams),
      Layout(&rig->LayoutParams),
      Timer3(new TScreenTimer(this)) {
    Timer3->SetInterval(200);
    Timer3->OnTimer = [this] { Timer3Timer(); };
    Timer3->SetEnabled(true);
}

void TAutoSteer1Form::FormCreate() {
    TUIBaseForm::FormCreate();
    setup::ShowRigHeader(*this, *Rig);
    TitlePanel->SetCaption("AUTOSTEER SETUP 1 / 2");
}

// Stops the tilt refresh first, then sets IsSetup before the save so that the stored record
// carries it. Without a configuration there is no database: IsSetup is still set in memory, but
// nothing is saved. Both records go under the same key, for example "rig 3" for Id 3.
void TAutoSteer1Form::FormDestroy() {
    Timer3->SetEnabled(false);
    AutoSteer->IsSetup = true;
    if (!Env.Config) return;
    const std::string key = "rig " + std::to_string(Rig->Id);
    pages::SaveRecord(this, Env.Config->Db, *AutoSteer, key);
    pages::SaveRecord(this, Env.Config->Db, *Layout, key);
}


// Rows count from 1 and the arrays from 0, so row 4 uses index 3 in Shown, Rows and MenuItems. The
// menu item edits the copy in the shown unit, while Rows gets the stored metres and the unit pair
// for converting in both directions. The limits passed to both must match, and they apply to the
// shown number.
void TAutoSteer1Form::LengthRow(int n, const char* caption, const char* description, const char* help,
                                int decimals, double min, double metres) {
    double& shown = Shown[size_t(n - 1)];
    autosteer::DoubleRow(*this, n, caption, UseUSUnits ? "ft" : "m", help, decimals, min, kLimit, &shown);
    Rows[size_t(n - 1)].Bind(MenuItems[size_t(n - 1)], &shown, metres, {eut_METRE, UseUSUnits ? eut_FOOT : eut_METRE},
                             min, kLimit, decimals);
    MenuItems[size_t(n - 1)]->SetDescription(description);
}

void TAutoSteer1Form::InitMenuItem1() {
    LengthRow(1, "ANTENNA HEIGHT", "", "CONFIGURE THE HEIGHT OF THE ANTENNA", 1, 0.0, AutoSteer->AntennaHeight);
}

void TAutoSteer1Form::InitMenuItem2() {
    autosteer::TextRow(*this, 2, "POD POSITION", "CONFIGURE THE POD ORIENTATION",
                       AutoSteer->PodOrientation.load() ? "SIDE" : "BACK");
}

void TAutoSteer1Form::InitMenuItem3() {
    LengthRow(3, "VERTICAL TILT", "", "CONFIGURE THE ANTENNA VERTICAL POSITION", 2, 0.0, AutoSteer->AntennaTilt.load());
}

void TAutoSteer1Form::InitMenuItem4() {
    LengthRow(4, "AXLE WIDTH", "Steering Axle", "CONFIGURE THE STEERING AXLE WIDTH", 1, 0.0, Layout->SteerAxleWidth);
}

// The lower limit is negative here and for the drive axle, because the distance is signed; the
// height, tilt and width rows start at 0.
void TAutoSteer1Form::InitMenuItem5() {
    LengthRow(5, "STEER AXLE", "From Antenna", "CONFIGURE THE ANTENNA TO STEERING AXLE DISTANCE", 1, -kLimit,
              Layout->AntToSteerAxle);
}

void TAutoSteer1Form::InitMenuItem6() {
    LengthRow(6, "DRIVE AXLE", "From Antenna", "CONFIGURE THE ANTENNA TO DRIVE AXLE DISTANCE", 1, -kLimit,
              Layout->AntToDriveAxle);
}

// The upper limit comes from the maximum as it is now. It goes stale when row 8 changes, so
// LookAheadRowAction sets it again when an edit begins.
void TAutoSteer1Form::InitMenuItem7() {
    Shown[6] = AutoSteer->MinLookAhead;
    autosteer::DoubleRow(*this, 7, "MIN LOOKAHEAD", "sec", "CONFIGURE THE MINIMUM STEERING LOOKAHEAD", 1, 0.0,
                         AutoSteer->MaxLookAhead - kLookAheadGap, &Shown[6]);
}

void TAutoSteer1Form::InitMenuItem8() {
    Shown[7] = AutoSteer->MaxLookAhead;
    autosteer::DoubleRow(*this, 8, "MAX LOOKAHEAD", "sec", "CONFIGURE THE MAXIMUM STEERING LOOKAHEAD", 1,
                         AutoSteer->MinLookAhead + kLookAheadGap, kLimit, &Shown[7]);
}

void TAutoSteer1Form::InitMenuItem9() {
    autosteer::TextRow(*this, 9, "AUTO SETUP", "OPEN AUTO SETUP FORM", "");
    MenuItem9->SetButtonType(ebt_DRILL_DOWN);
}

void TAutoSteer1Form::InitMenuItem10() {
    autosteer::TextRow(*this, 10, "DIAGNOSTICS", "OPEN STEERING DIAGNOSTICS FORM",
                       std::to_string(AutoSteer->FirmwareVersion.load()));
    MenuItem10->SetDescription("Firmware Version");
    MenuItem10->SetButtonType(ebt_DRILL_DOWN);
}

void TAutoSteer1Form::InitMenuItem11() {
    autosteer::TextRow(*this, 11, "TILT CORRECT", "SPICIFY IF ANTENNA TILT CORRECTION IS TO BE USED",
                       ValueToPicklistName(eplt_YES_NO, int32_t(AutoSteer->UseAntennaTilt)));
}

void TAutoSteer1Form::InitMenuItem12() {
    autosteer::TextRow(*this, 12, "CENTER CORRECT", "SPICIFY IF WHEEL CENTER DYNAMIC CORRECTION IS TO BE USED",
                       ValueToPicklistName(eplt_YES_NO, int32_t(AutoSteer->UseDynamicADCCenter)));
}

// Redraws the row when the stored tilt differs from the one seen at the last tick, so a steady
// tilt causes no redraw.
void TAutoSteer1Form::Timer3Timer() {
    const double tilt = AutoSteer->AntennaTilt.load();
    // The shown tilt stays while the operator changes it.
    if (tilt != SeenTilt && !(CurrentItem == MenuItem3 && EditState != 0)) {
        MenuItem3->SetUnits(UseUSUnits ? "ft" : "m");
        Rows[2].Reshow(tilt);
    }
    SeenTilt = tilt;
}

// Serves rows 1, 4, 5 and 6. A press that does not complete the edit ends at the first return.
// After that, metres starts as the stored value and Commit replaces it with the converted entry,
// so the selection here and the switch below must name the same field for each row. A new length
// row needs a line in both, otherwise it would start from the drive-axle distance.
void TAutoSteer1Form::LengthRowAction(int n) {
    if (!setup::NumberRowPress(*this, MenuItems[size_t(n - 1)])) return;
    double metres = n == 1 ? double(AutoSteer->AntennaHeight)
                    : n == 4 ? Layout->SteerAxleWidth
                    : n == 5 ? Layout->AntToSteerAxle
                             : Layout->AntToDriveAxle;
    if (!Rows[size_t(n - 1)].Commit(metres)) return;  // unchanged: stays as stored
    setup::CommitRigEdit(Env, this, Rig, [&] {
        switch (n) {
            case 1: AutoSteer->AntennaHeight = metres; break;
            case 4: Layout->SteerAxleWidth = metres; break;
            case 5: Layout->AntToSteerAxle = metres; break;
            case 6: Layout->AntToDriveAxle = metres; break;
            default: break;
        }
    });
    // Queued after the height's write, so the sentence carries it.
    if (n == 1 && App) App->SendAutoSteerConfig(false);
}

// Limits are renewed only while EditState is 0, before NumberRowPress opens the edit, so they do
// not move under an edit in progress. The times are in seconds in both unit systems and need no
// conversion, which is why Rows is not used.
void TAutoSteer1Form::LookAheadRowAction(int n) {
    CUIMenuItem* item = MenuItems[size_t(n - 1)];
    if (EditState == 0) {
        // The limits follow the other row at every change.
        if (n == 7) autosteer::SetLimits(item, 0.0, AutoSteer->MaxLookAhead - kLookAheadGap);
        else autosteer::SetLimits(item, AutoSteer->MinLookAhead + kLookAheadGap, kLimit);
    }
    if (!setup::NumberRowPress(*this, item)) return;
    const double seconds = Shown[size_t(n - 1)];
    setup::CommitRigEdit(Env, this, Rig, [&] { (n == 7 ? AutoSteer->MinLookAhead : AutoSteer->MaxLookAhead) = seconds; });
}

void TAutoSteer1Form::MenuItem2ButtonAction() {
    if (!setup::ToggleRowPress(*this, MenuItem2, &ToggleList)) InitMenuItem2();
}

// Any non-zero orientation counts as SIDE and turns to 0, BACK; 0 turns to 1. The record changes
// at each arrow press, not at the closing press of the row.
void TAutoSteer1Form::TogglePod() {
    // Read by the GPS link for its orientation sentence: one atomic write.
    AutoSteer->PodOrientation = AutoSteer->PodOrientation.load() ? 0 : 1;
    MenuItem2->SetValue(AutoSteer->PodOrientation.load() ? "SIDE" : "BACK");
}

// The tilt is stored directly instead of through CommitRigEdit. It is loaded first because Commit
// works on the metres passed in, and the store is skipped when Commit reports no change, so an
// untouched row does not write its copy back over the live value.
void TAutoSteer1Form::MenuItem3ButtonAction() {
    autosteer::TwoPressAction(*this, MenuItem3, &TUIBaseForm::ShowSetButton,
                              [this] {
                                  double tilt = AutoSteer->AntennaTilt.load();
                                  if (Rows[2].Commit(tilt)) AutoSteer->AntennaTilt = tilt;
                              });
}

// Passes true where a height commit passes false. No field of the record is written here.
void TAutoSteer1Form::SetButtonAction() {
    if (App) App->SendAutoSteerConfig(true);
}

// The first press opens the pick list and returns; the next one takes the choice. Since field is a
// reference into the record, the text shown at the end is the new value after a choice and the old
// one when nothing was picked.
void TAutoSteer1Form::YesNoRowAction(int n) {
    CUIMenuItem* item = MenuItems[size_t(n - 1)];
    bool& field = n == 11 ? AutoSteer->UseAntennaTilt : AutoSteer->UseDynamicADCCenter;
    if (EditState == 0) {
        setup::BeginPickRow(*this, item, YesNoPicklist);
        return;
    }
    if (const auto name = setup::PickedName(PickList, PickListIndex)) {
        const bool value = PicklistNameToValue(eplt_YES_NO, *name) != 0;
        setup::CommitRigEdit(Env, this, Rig, [&] { field = value; });
    }
    setup::EndPickRow(*this, item, ValueToPicklistName(eplt_YES_NO, int32_t(field)));
}

void TAutoSteer1Form::MenuItem9ButtonAction() {
    TakeChildFlags(OpenSetupPage<TAutoSteer2Form>(nullptr, Env, Rig));
}

// The dialog lives in its own block so that it is destroyed before the diagnostics page opens. Any
// answer other than OK leaves this page as it was.
void TAutoSteer1Form::MenuItem10ButtonAction() {
    bool yes = false;
    {
        TAVDialogForm dialog(this, Env.Config);
        const TScreenSize screen = ScreenSize();
        dialog.SetTitle("Diagnostics Password");
        dialog.MakePassword(autosteer::DiagnosticsPassword(Env.Config ? Env.Config->DataRoot() : platform::DataRoot()),
                            int(screen.W * 0.3), int(screen.H * 0.5));
        dialog.SetMessage("Please enter password then click ok");
        dialog.NegativeButton->SetCaption("EXIT");
        dialog.PositiveButton->SetCaption("OK");
        yes = dialog.exec() == mrYes;
        // An exit asked for inside the dialog is passed on: the flag must be set before the exit
        // click closes this page.
        if (dialog.ExitApplication) {
            ExitApplication = true;
            ExitButtonClick();
            return;
        }
    }
    if (!yes) return;
    TPageFlags flags;
    {
        // The scope ends before the flags are taken over, so the diagnostics flag is already
        // cleared when TakeChildFlags acts on them.
        DiagnosticsScope scope(Env.Work);
        flags = OpenSetupPage<TAutoSteer3Form>(nullptr, Env, Rig);
    }
    TakeChildFlags(flags);
}

bool TAutoSteer1Form::TiltHeld() const { return CurrentItem == MenuItem3 && EditState != 0; }

// Press, release and action are each blocked for both arrows while the tilt row is being changed.
// An override left out would let that part of an arrow press through to the base form.
void TAutoSteer1Form::DownButtonPressed() {
    if (!TiltHeld()) TUIBaseForm::DownButtonPressed();
}
void TAutoSteer1Form::DownButtonReleased(bool click) {
    if (!TiltHeld()) TUIBaseForm::DownButtonReleased(click);
}
void TAutoSteer1Form::UpButtonPressed() {
    if (!TiltHeld()) TUIBaseForm::UpButtonPressed();
}
void TAutoSteer1Form::UpButtonReleased(bool click) {
    if (!TiltHeld()) TUIBaseForm::UpButtonReleased(click);
}

void TAutoSteer1Form::DownButtonAction() {
    if (TiltHeld()) return;
    // The pod row has two values, so up and down both flip it and the base form's handling is
    // skipped.
    if (EditState == 1 && CurrentItem == MenuItem2) return TogglePod();
    TUIBaseForm::DownButtonAction();
}

void TAutoSteer1Form::UpButtonAction() {
    if (TiltHeld()) return;
    if (EditState == 1 && CurrentItem == MenuItem2) return TogglePod();
    TUIBaseForm::UpButtonAction();
}
