/*
 * Lets the operator adjust one metering drive by its drive type and runs the controller's
 * calibration test for it. The constructor copies the bin into the members, the InitMenuItem
 * methods bind rows to those members, and StoreToRig writes them back. Pwm and Factor mean
 * different settings for different drive types, so the rows and the test results must agree on
 * which is which. A test goes from arming row 1 through START to StopSteps, with EditState marking
 * the armed row and started_ the running test.
 */
#include "GUI_2/RateControl/VRCDriveSetup.h"

#include <algorithm>
#include <array>
#include <type_traits>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Config_Stuff/ListHelper.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Kernel/AgrivueApp.h"
#include "GUI_2/Platform/Graphics.h"
#include "GUI_2/Platform/ScreenTimer.h"
#include "GUI_2/RateControl/VRCBins.h"
#include "GUI_2/Setup/SetupRules.h"

namespace {
// The types that rows and test results tell apart. The values are also the indexes of the names in
// DriveTypeTitle.
enum : int {
    kDcMotor = 1,
    kGateAct = 2,
    kHydMfc = 6,
    kLiquid = 10,
};

const std::array<const char*, 4> kMotorLines = {
    "1. PRESS START THEN THE GREEN BUTTON ON POD TO RUN MOTOR FOR 5 SECONDS",
    "2. PRESS STOP WHEN MOTOR STOPS TO SET FACTOR", "(NOTE: MOTOR WILL START METERING SHAFT, ",
    " ENSURE BIN IS EMPTY)"};
const std::array<const char*, 3> kGateLines = {
    "1. PRESS START. THEN USE THE GREEN BUTTON ON POD TO ADJUST GATE OPEN LIMIT THEN PRESS RED BUTTON TO SET LIMIT",
    "2. USE GREEN BUTTON ON POD TO ADJUST GATE TO ZERO LIMIT, THEN PRESS RED BUTTON TO SET LIMIT.",
    "3. THEN PRESS STOP BUTTON."};
const std::array<const char*, 4> kValveLines = {
    "1. PRESS START THEN THE GREEN BUTTON ON POD TO OPEN VALVE FOR 5 SECONDS",
    "2. PRESS STOP WHEN VALVE CLOSES TO SET MAX PPM", "(NOTE: MOTOR WILL START METERING SHAFT, ",
    " ENSURE BIN IS EMPTY)"};

// For these types row 8 edits Pwm as STEP and row 12 edits Factor as SPEED, so neither takes a
// motor factor from the test.
bool StepAndSpeed(int t) { return t == kHydMfc || t == kLiquid; }
}  // namespace

namespace vrc {

// Of the named types, only 3, 7 and 8 are refused. On this page the answer picks the motor
// instructions and the FACTOR row for types without a case of their own.
bool HasDriveSetup(int t) { return t == 1 || t == 2 || t == 4 || t == 5 || t == 6 || t == 9 || t == 10 || t == 11; }

// The index is the stored drive type, so the order of the names must not change. A negative type
// or one of 12 and above gives an empty string instead of reading outside the array.
std::string DriveTypeTitle(int t) {
    static const std::array<const char*, 12> names = {
        "",       "DC MOTOR",   "GATE ACT",   "GEARBOX",      "HYDR PROP", "HYDR XPRO",
        "MFC",    "CLUTCH SOL", "CLUTCH LIN", "HYDR DANFOSS", "LIQUID",    "HYDR DANFOSS LIQ"};
    return t >= 0 && t < int(names.size()) ? names[size_t(t)] : "";
}

}  // namespace vrc

TVRCDriveSetupForm::TVRCDriveSetupForm(QWidget* owner, int drive, const pages::SPageEnv& env, CRigParams* rig)
    : TSetupPage(owner, env, rig, vrc::EPage::Drive), Drive(drive) {
    // Loaded here because the title, the rows and the instructions all depend on DriveType, which
    // must be known before the form is created.
    LoadFromRig();
}

bool TVRCDriveSetupForm::HasBin() const { return vrc::HasBin(Rig, Drive); }

void TVRCDriveSetupForm::LoadFromRig() {
    // Stays as the title when the drive type has no name.
    Title = "DC MOTOR SETUP";
    vrc::WithBin(Rig, Drive, [&](auto& bin) {
        Factor = bin.MotorFactor;
        MaxRate = bin.MaxRPM;
        Pwm = bin.PWM;
        CalSpeed = bin.CalSpeed;
        DriveType = bin.DriveType;
        // A compile-time test, since WithBin hands over either model's bin and one without the
        // valve fields could not compile this block. decltype(bin) is a reference here, so it is
        // stripped before the trait is asked.
        if constexpr (vrc::kHasValveControl<std::remove_reference_t<decltype(bin)>>) {
            ValveControlType = bin.ValveControlType;
            HoldControl = bin.ValveControl;
        }
        const std::string name = vrc::DriveTypeTitle(DriveType);
        if (!name.empty()) Title = name;
    });
}

void TVRCDriveSetupForm::StoreToRig() {
    if (!HasBin()) return;
    vrc::WithBin(Rig, Drive, [&](auto& bin) {
        bin.MotorFactor = Factor;
        bin.MaxRPM = MaxRate;
        bin.PWM = Pwm;
        if constexpr (vrc::kHasValveControl<std::remove_reference_t<decltype(bin)>>) {
            bin.ValveControlType = int8_t(ValveControlType);
            bin.ValveControl = int8_t(HoldControl);
        }
        // CalRPM is derived, so it is worked out again whenever MaxRate may have changed. With a
        // MaxRate of 300 and a CalSpeed of 5 it becomes 300 * 5 / 10 = 150. The speed comes from
        // the bin, as this page does not edit it.
        bin.CalRPM = MaxRate * bin.CalSpeed / 10;
        SaveBin(bin, Drive);
    });
}

// ---- creation and leaving ------------------------------------------------------------

void TVRCDriveSetupForm::FormCreate() {
    TSetupPage::FormCreate();
    ShowInstructions();
}

void TVRCDriveSetupForm::ShowInstructions() {
    // The memo is 2.2 rows high and the font is a fraction of that. An ItemHeight of 50 gives 110,
    // so the font height is 110 / 8 = 13, or 110 / 9 = 12 for the longer gate text.
    const int height = ItemHeight * 220 / 100;
    CommentsMemo->setGeometry(ColumnLeft1, RowTop2, ItemWidthFull, height);
    CommentsMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    CommentsMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    CommentsMemo->setFrameStyle(QFrame::Box | QFrame::Plain);
    CommentsMemo->setLineWidth(1);
    const TColor face = Colors().BaseControlColor;
    const TColor text = ReadableTextOn(face, Colors().ControlTextColor);
    CommentsMemo->setStyleSheet(QString("QPlainTextEdit { background: %1; color: %2; }")
                                    .arg(ToQColor(face).name(), ToQColor(text).name()));
    CommentsMemo->clear();
    int divisor = 8;
    // Generic because the instruction arrays differ in length and so in type.
    auto add = [&](const auto& lines) {
        for (const char* line : lines) CommentsMemo->appendPlainText(line);
    };
    if (DriveType == kGateAct) {
        divisor = 9;
        add(kGateLines);
    } else if (DriveType == kLiquid) {
        // Has to be asked before HasDriveSetup, which is true for the liquid type as well and
        // would show the motor text.
        add(kValveLines);
    } else if (vrc::HasDriveSetup(DriveType)) {
        add(kMotorLines);
    }
    TFont font;
    font.Name = "Arial Black";
    // The maximum keeps the size from becoming 0 when the height is smaller than the divisor.
    font.Height = -std::max(1, height / divisor);
    CommentsMemo->setFont(ToQFont(font));
    CommentsMemo->setReadOnly(true);
    CommentsMemo->show();
}

void TVRCDriveSetupForm::FormDestroy() {
    // EXIT committed by ENTER already; a test still running (a flag closed
    // the page another way) is ended here, before the bin is stored.
    if (started_ || EditState != 0) StopSteps();
    TSetupPage::FormDestroy();
}

// ---- rows ------------------------------------------------------------------------------

void TVRCDriveSetupForm::InitMenuItem1() {
    Row(1, "DRIVE " + std::to_string(Drive) + " SETUP", "", "CONTROL STARTING AND STOPPING OF DRIVE");
    MenuItem1->SetButtonType(ebt_DRILL_DOWN);
    MenuItem1->SetValue(vrc::DriveTypeTitle(DriveType));
}
void TVRCDriveSetupForm::InitMenuItem2() { setup::HideRow(*this, 2); }
void TVRCDriveSetupForm::InitMenuItem3() { setup::HideRow(*this, 3); }

void TVRCDriveSetupForm::InitMenuItem4() {
    // A gate has no speed to show; StopSteps sets its MaxRate to 0.
    if (DriveType == kGateAct) return setup::HideRow(*this, 4);
    ReadOnlyRow(4, "MAX PPM", std::to_string(MaxRate));
}

void TVRCDriveSetupForm::InitMenuItem5() {
    if (DriveType != kLiquid) return setup::HideRow(*this, 5);
    Row(5, "CONTROL TYPE", "", "SPECIFY DRIVE VALVE CONTROL TYPE");
    MenuItem5->SetValue(ValueToPicklistName(eplt_VALVE_CONTROL, ValveControlType));
}
void TVRCDriveSetupForm::InitMenuItem6() { setup::HideRow(*this, 6); }
void TVRCDriveSetupForm::InitMenuItem7() { setup::HideRow(*this, 7); }

void TVRCDriveSetupForm::ReadOnlyIntRow(int n, const std::string& caption, int min, int max, int* value) {
    // The limits apply although the operator cannot edit the row: a value outside them is moved to
    // the nearer one in the member itself, and stored with the page.
    CUIMenuItem* item = HeldIntRow(n, caption, "", "", min, max, value);
    item->SetHasButton(false);
    item->setEnabled(false);
}

// The same row edits Pwm as a PWM value or a step, but for a gate it shows Factor, the open limit.
// Row 12 then shows Pwm as the close limit. The cast to void drops the row pointer, which is not
// needed here.
void TVRCDriveSetupForm::InitMenuItem8() {
    if (DriveType == kDcMotor) return (void)HeldIntRow(8, "PWM", "", "CONFIGURE THE PWM VALUE FOR MOTOR", 1, 99, &Pwm);
    if (DriveType == kHydMfc) return (void)HeldIntRow(8, "STEP", "", "CONFIGURE THE STEP VALUE FOR MOTOR", 1, 10, &Pwm);
    if (DriveType == kLiquid) return (void)HeldIntRow(8, "STEP", "", "CONFIGURE THE STEP VALUE FOR VALVE", 1, 10, &Pwm);
    if (DriveType == kGateAct) return ReadOnlyIntRow(8, "OPEN", 0, 255, &Factor);
    setup::HideRow(*this, 8);
}

void TVRCDriveSetupForm::InitMenuItem9() {
    if (DriveType != kLiquid) return setup::HideRow(*this, 9);
    Row(9, "HOLD CONTROL", "", "SPECIFY DRIVE HOLD VALVE CONTROL");
    MenuItem9->SetValue(ValueToPicklistName(eplt_HOLD_CONTROL, HoldControl));
}
void TVRCDriveSetupForm::InitMenuItem10() { setup::HideRow(*this, 10); }
void TVRCDriveSetupForm::InitMenuItem11() { setup::HideRow(*this, 11); }

void TVRCDriveSetupForm::InitMenuItem12() {
    if (DriveType == kHydMfc) return (void)HeldIntRow(12, "SPEED", "", "CONFIGURE THE SPEED VALUE FOR MOTOR", 1, 255, &Factor);
    if (DriveType == kLiquid) return (void)HeldIntRow(12, "SPEED", "", "CONFIGURE THE SPEED VALUE FOR VALVE", 1, 255, &Factor);
    if (DriveType == kGateAct) return ReadOnlyIntRow(12, "CLOSE", 1, 255, &Pwm);
    // Must come last, because the three types handled above also pass this test and would get the
    // 1 to 19 limits of a motor factor.
    if (vrc::HasDriveSetup(DriveType))
        return (void)HeldIntRow(12, "FACTOR", "", "CONFIGURE THE FACTOR VALUE FOR MOTOR", 1, 19, &Factor);
    setup::HideRow(*this, 12);
}

// ---- the drive test ----------------------------------------------------------------------

void TVRCDriveSetupForm::MenuItem1ButtonAction() {
    // The first press only arms the row. ENTER and the arrows go away so that START is what the
    // operator is offered, and nothing is sent to the controller yet.
    if (EditState == 0) {
        EditState = 1;
        MenuItem1->SetMenuState(emss_TOGGLE);
        ShowEnterButton(false);
        HideEnterCancelButtons();
        ShowUpDownButtons(false);
        ShowLeftRightButtons(false);
        HideFifthPositionButtons();
        HideSixthPositionButtons();
        ShowStartButton(true);
        return;
    }
    // Pressed again (also ENTER from EXIT or from leaving the row).
    StopSteps();
}

void TVRCDriveSetupForm::StartButtonAction() {
    // Needs the armed row and no test under way; a second START would move repliesAtStart_ and
    // could discard a reply that had already come.
    if (EditState != 1 || CurrentItem != MenuItem1 || started_) return;
    ShowStopButton(true);
    // Replies counted from here on are this test's.
    vrc::WithBin(Rig, Drive, [&](auto& bin) { repliesAtStart_ = bin.DriveCalReplies.load(); });
    // Set after the reply count is noted and before the test is requested, so even a very quick
    // reply counts as new.
    started_ = true;
    if (Env.App) Env.App->StartVrcDriveTest(Drive);
}

void TVRCDriveSetupForm::StopButtonAction() {
    if (EditState != 1 || CurrentItem != MenuItem1) return;
    StopSteps();
}

void TVRCDriveSetupForm::StopSteps() {
    // Reached from the second press, from STOP and from FormDestroy, so it also has to work when
    // the row was armed but START never pressed.
    HideFirstPositionButtons();
    ShowLeftRightButtons(true);
    ShowUpDownButtons(true);
    ShowEnterButton(true);

    // Only a reply to this test counts: without one the page keeps its values.
    bool taken = false;
    vrc::WithBin(Rig, Drive, [&](auto& bin) {
        // Any change in the count since START is enough. Without one the reported fields may still
        // hold an earlier test's figures, so they are not read.
        if (!started_ || bin.DriveCalReplies.load() == repliesAtStart_) return;
        const int factor = bin.ReportedCalFactor;
        const int maxRpm = bin.ReportedMaxRpm;
        if (DriveType == kGateAct) {
            // A gate reports both limits in one number, open in the low byte and close in the
            // next. For example 7780 is 30 * 256 + 100, which gives an open limit of 100 and a
            // close limit of 30.
            Factor = factor & 0xFF;
            Pwm = (factor >> 8) & 0xFF;
            MaxRate = 0;
        } else if (StepAndSpeed(DriveType)) {
            // Row 12 has a lower limit of 1, so the 0 set here becomes 1 when InitMenuItem12 sets
            // the row up below.
            Factor = 0;
            MaxRate = maxRpm;
        } else {
            Factor = factor;
            MaxRate = maxRpm;
        }
        taken = true;
    });
    // Remembered because started_ is cleared before the link is switched back and the wait begins;
    // TestRunning is already false during both.
    const bool wasStarted = started_;
    started_ = false;
    if (wasStarted) {
        if (Env.App) Env.App->StopVrcTest();
        ScreenClock().Sleep(1000);
    }

    // Sets up again the rows whose members the test may have changed, which shows the new values
    // and holds them within the row limits.
    InitMenuItem4();
    InitMenuItem8();
    InitMenuItem12();
    // Also appears when the row was armed and left without START, since nothing was taken then
    // either.
    if (!taken) MessageBar1->SetCaption(kNoCalibrationText);
    EditState = 0;
    MenuItem1->SetMenuState(emss_SELECTED);
}

// ---- other rows ----------------------------------------------------------------------------

void TVRCDriveSetupForm::PickRowAction(int n) {
    // Rows count from 1 and MenuItems from 0, so row 5 is MenuItems[4].
    CUIMenuItem* item = MenuItems[size_t(n - 1)];
    const TPickList list = n == 5 ? TPickList(ValveControlPicklist) : TPickList(HoldControlPicklist);
    std::optional<std::string> chosen;
    if (!PickPress(item, list, chosen)) return;
    const int type = n == 5 ? eplt_VALVE_CONTROL : eplt_HOLD_CONTROL;
    // A reference, so the choice lands in the working copy itself. If no entry was chosen the
    // member keeps its value and EndPick shows the old name again.
    int& member = n == 5 ? ValveControlType : HoldControl;
    if (chosen) member = PicklistNameToValue(type, *chosen);
    EndPick(item, ValueToPicklistName(type, member));
    StoreRowValue(n);
}

void TVRCDriveSetupForm::NumberRowAction(int n) {
    CUIMenuItem* item = MenuItems[size_t(n - 1)];
    // The gate's OPEN and CLOSE rows are disabled and must not start an edit.
    if (!item->isEnabled()) return;
    if (ValueRowPress(item)) StoreRowValue(n);
}

// Changes the bin in memory only. Saving its row and working out CalRPM again are left to
// StoreToRig.
void TVRCDriveSetupForm::StoreRowValue(int n) {
    // A VRC8500 bin takes a committed row at once; a VRC8000 bin at leaving.
    vrc::WithBin(Rig, Drive, [&](auto& bin) {
        if constexpr (vrc::kHasValveControl<std::remove_reference_t<decltype(bin)>>) {
            if (n == 5) bin.ValveControlType = int8_t(ValveControlType);
            if (n == 8) bin.PWM = Pwm;
            if (n == 9) bin.ValveControl = int8_t(HoldControl);
            if (n == 12) bin.MotorFactor = Factor;
        }
    });
}
