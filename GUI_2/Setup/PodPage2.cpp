// Pod page 2: second line, control response, pressure sensing and offset,
// slow hold, second-line mode and line priority (the second line's own
// response, pressure and offset on the two-line pod), speed sensor and the
// wheel calibration.
#include <algorithm>
#include <climits>
#include <cmath>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/ListHelper.h"
#include "API/Geometry/Units.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Platform/ScreenTimer.h"
#include "GUI_2/Setup/PodPages.h"
#include "GUI_2/Setup/SetupRules.h"

TMistbox2Form::TMistbox2Form(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig)
    : TPodPageBase(owner, env, rig), CalTimer(new TScreenTimer(this)) {
    CalTimer->SetInterval(200);
    // The timer is made stopped; CalButtonAction starts it and StopButtonAction or FormDestroy
    // stops it.
    CalTimer->SetEnabled(false);
    CalTimer->OnTimer = [this] { CalTimerTimer(); };
    LoadFromRig();
}

void TMistbox2Form::LoadFromRig() {
    if (!HasPod()) return;
    Title = podsetup::TitleOf(Rig->ControlType.load(), 2);
    if (Model == podsetup::ePodModel::MistboxXXXX) {
        podsetup::OfferRate2();
        // This flag comes from the pod model and only changes captions in the rows below, such as
        // "PRESSURE 1" for "PRESSURE". What rows 6 to 8 hold depends on Values.SecondLine instead.
        IsTwoLinePod = true;
    }
    Values = podsetup::Load(*Rig);
}

void TMistbox2Form::StoreToRig() {
    if (!HasPod()) return;
    podsetup::Store(Env, this, Rig, Values, podsetup::ePodFields::LinesAndWheel);
}

void TMistbox2Form::FormCreate() { CreatePodPage(true); }

void TMistbox2Form::FormDestroy() {
    // Stopped first, so that no tick works on the rows while the page is going.
    CalTimer->SetEnabled(false);
    StoreToRig();
}

// The timer's own state is the mark of a running calibration; there is no second flag to keep in
// step.
bool TMistbox2Form::CalRunning() const { return CalTimer->GetEnabled(); }

void TMistbox2Form::CalTimerTimer() {
    if (!Env.Work) return;
    // The total is read anew at each tick, not added up, so a late or missed tick loses no pulses.
    // TestPulses is the figure WheelFactor uses; the row shows the copy and must be told to
    // redraw, as the value changes behind its back.
    TestPulses = Env.Work->GetPodWheelPulseTotal();
    TestPulsesShown = TestPulses;
    MenuItem11->ForceValueReDraw();
}

TPickList TMistbox2Form::PressureList() const {
    return UseUSUnits ? TPickList(PressurePsiPicklist) : TPickList(PressureKpaPicklist);
}

// Must choose by the same unit flag as PressureList: a name picked from one list is turned into
// its value through this type.
int TMistbox2Form::PressureListType() const { return UseUSUnits ? eplt_PRESSURE_PSI : eplt_PRESSURE_KPA; }

// ---- rows ---------------------------------------------------------------------------

void TMistbox2Form::PressureRow(int n, const std::string& caption, const std::string& help, double& kpa,
                                double& shown) {
    CUIMenuItem* item = NumberRow(n, caption, help);
    item->SetMenuType(emt_DOUBLE);
    item->SetUnits(UseUSUnits ? "psi" : "kpa");
    UnitRow(n).Bind(item, &shown, kpa, PressureUnits(), 0.0, 600.0, 1);
}

void TMistbox2Form::InitMenuItem1() {
    PickRow(1, "2nd LINE", "SELECT THE SECOND LINE CONFIGURATION",
            ValueToPicklistName(eplt_SECOND_LINE, int32_t(Values.SecondLine)));
}

void TMistbox2Form::InitMenuItem2() {
    CUIMenuItem* item = NumberRow(2, IsTwoLinePod ? "Ctrl RESPONSE 1" : "Ctrl RESPONSE", "CONFIGURE THE CONTROL RESPONSE");
    item->SetMenuType(emt_INTEGER);
    pages::BindInt(item, &Values.ValveResponse, 1, 25);
}

void TMistbox2Form::InitMenuItem3() {
    PickRow(3, IsTwoLinePod ? "PRESSURE 1" : "PRESSURE",
            IsTwoLinePod ? "CONFIGURE THE PRESSURE SENSING MODE 1" : "CONFIGURE THE PRESSURE SENSING MODE",
            ValueToPicklistName(PressureListType(), int32_t(Values.PressureSensing)));
}

void TMistbox2Form::InitMenuItem4() {
    if (Values.PressureSensing == 0) return setup::HideRow(*this, 4);
    PressureRow(4, IsTwoLinePod ? "PRESSURE Offset 1" : "PRESSURE Offset",
                IsTwoLinePod ? "CONFIGURE THE PRESSURE OFFSET 1" : "CONFIGURE THE PRESSURE OFFSET",
                Values.PressureOffset, PressureOffsetShown);
}

void TMistbox2Form::InitMenuItem5() {
    CUIMenuItem* item = NumberRow(5, "SLOW HOLD", "CONFIGURE WHEN TO ENGAGE SLOW HOLD");
    item->SetMenuType(emt_DOUBLE);
    // SlowHold is one field with two meanings: a speed up to 100 without pressure sensing, a
    // pressure up to 600 with it. The row must be built again whenever the sensing mode changes,
    // or the figure would be converted with the wrong units.
    const bool speed = Values.PressureSensing == 0;
    item->SetUnits(speed ? (UseUSUnits ? "mph" : "kph") : (UseUSUnits ? "psi" : "kpa"));
    UnitRow(5).Bind(item, &SlowHoldShown, Values.SlowHold, speed ? SpeedUnits() : PressureUnits(), 0.0,
                    speed ? 100.0 : 600.0, 1);
}

void TMistbox2Form::InitMenuItem6() {
    // The row has three uses: the step mode for second-line modes 1 and 2, the second control
    // response for mode 3, and hidden for the rest. MenuItem6ButtonAction must branch the same
    // way, or a press would treat a number as a pick list.
    if (Values.SecondLine == 1 || Values.SecondLine == 2) {
        CUIMenuItem* item = PickRow(6, "2nd LINE MODE", "SELECT THE SECOND LINE MODE",
                                    ValueToPicklistName(eplt_STEP_MODE, int32_t(Values.SecondLineStep)));
        // The step mode only counts with pressure sensing; without it the row shows its value but
        // cannot be changed.
        item->setEnabled(HasPod() && Values.PressureSensing != 0);
    } else if (Values.SecondLine == 3) {
        CUIMenuItem* item = NumberRow(6, "Ctrl RESPONSE 2", "CONFIGURE THE CONTROL RESPONSE 2");
        item->SetMenuType(emt_INTEGER);
        pages::BindInt(item, &Values.ValveResponse2, 1, 25);
    } else {
        setup::HideRow(*this, 6);
    }
}

void TMistbox2Form::InitMenuItem7() {
    // Split like row 6: the line priority for modes 1 and 2, the second line's pressure sensing
    // for mode 3.
    if (Values.SecondLine == 1 || Values.SecondLine == 2)
        PickRow(7, "LINE PRIORITY", "SELECT THE LINE PRIORITY",
                ValueToPicklistName(eplt_LINE_PRIORITY, int32_t(Values.LinePriority)));
    else if (Values.SecondLine == 3)
        PickRow(7, "PRESSURE 2", "CONFIGURE THE PRESSURE SENSING MODE 2",
                ValueToPicklistName(PressureListType(), int32_t(Values.PressureSensing2)));
    else
        setup::HideRow(*this, 7);
}

void TMistbox2Form::InitMenuItem8() {
    // Both conditions are needed: PressureSensing2 may still hold an old mode after the second
    // line has left mode 3.
    if (Values.SecondLine != 3 || Values.PressureSensing2 == 0) return setup::HideRow(*this, 8);
    PressureRow(8, "PRESSURE Offset 2", "CONFIGURE THE PRESSURE OFFSET 2", Values.PressureOffset2,
                PressureOffset2Shown);
}

void TMistbox2Form::InitMenuItem9() {
    PickRow(9, "SPEED SENSOR", "SELECT THE TYPE OF SPEED SENSOR",
            ValueToPicklistName(eplt_SPEED_SENSOR, int32_t(Values.SpeedSensing)));
}

void TMistbox2Form::InitMenuItem10() {
    if (Values.SpeedSensing == 0) return setup::HideRow(*this, 10);
    CUIMenuItem* item = NumberRow(10, "WHEEL CAL", "CONFIGURE THE WHEEL FACTOR DISTANCE");
    item->SetMenuType(emt_DOUBLE);
    item->SetUnits(UseUSUnits ? "in" : "mm");
    // The wheel distance is stored in millimetres in either unit system; 508 mm is shown as 20 in.
    UnitRow(10).Bind(item, &WheelShown, Values.Wheel, {eut_MILLIMETRE, UseUSUnits ? eut_INCH : eut_MILLIMETRE}, 0.0,
                     kMaxWheel, 1);
}

void TMistbox2Form::InitMenuItem11() {
    if (Values.SpeedSensing == 0) return setup::HideRow(*this, 11);
    CUIMenuItem* item = NumberRow(11, "TEST PULSES", "");
    item->SetMenuType(emt_INTEGER);
    // The count as counted: a shown copy, so no limit of the row changes it.
    item->SetIntMin(0);
    item->SetIntMax(INT_MAX);
    TestPulsesShown = TestPulses;
    item->SetIntValue(&TestPulsesShown);
    item->SetHasButton(false);
    item->setEnabled(false);
}

void TMistbox2Form::InitMenuItem12() {
    if (Values.SpeedSensing == 0) return setup::HideRow(*this, 12);
    CUIMenuItem* item = NumberRow(12, "TEST DISTANCE",
                                  UseUSUnits ? "ENTER THE DISTANCE TRAVELLED IN FEET"
                                             : "ENTER THE DISTANCE TRAVELLED IN METERS");
    item->SetMenuType(emt_INTEGER);
    item->SetIntMin(0);
    item->SetIntMax(100000);
    item->SetUnits(UseUSUnits ? "ft" : "m");
    // Bound without conversion: TestDistance stays in feet or metres as typed, and WheelFactor is
    // told which of them it is.
    item->SetIntValue(&TestDistance);
}

// ---- actions --------------------------------------------------------------------------

void TMistbox2Form::MenuItem1ButtonAction() {
    if (!PickRowAction(MenuItem1, SecondLinePicklist, [&](const std::string& name) {
            Values.SecondLine = uint8_t(PicklistNameToValue(eplt_SECOND_LINE, name));
        }))
        return;
    // Rows 6 to 8 change their meaning or vanish with the second-line mode, so all three are built
    // again after a commit.
    InitMenuItem6();
    InitMenuItem7();
    InitMenuItem8();
}

void TMistbox2Form::MenuItem2ButtonAction() { NumberRowAction(MenuItem2); }

void TMistbox2Form::MenuItem3ButtonAction() {
    // Noted at the press that opens the change, so that the commit can tell a new mode from the
    // same one picked again.
    if (EditState == 0) PressureSensingBefore = Values.PressureSensing;
    if (!PickRowAction(MenuItem3, PressureList(), [&](const std::string& name) {
            Values.PressureSensing = uint8_t(PicklistNameToValue(PressureListType(), name));
        }))
        return;
    // Switched off: the slow hold is a speed again.
    if (Values.PressureSensing != PressureSensingBefore && PressureSensingBefore != 0) Values.SlowHold = 5.0;
    // The step mode cannot be set without pressure sensing, so it goes back to 0. This must come
    // before row 6 is built below, which then shows the 0 and is disabled.
    if (Values.PressureSensing == 0) Values.SecondLineStep = 0;
    InitMenuItem4();
    InitMenuItem5();
    InitMenuItem6();
}

void TMistbox2Form::MenuItem4ButtonAction() {
    if (NumberRowAction(MenuItem4)) UnitRow(4).Commit(Values.PressureOffset);
}

void TMistbox2Form::MenuItem5ButtonAction() {
    // The commit converts with the units the row was last bound with, hence the new InitMenuItem5
    // after each change of the sensing mode.
    if (NumberRowAction(MenuItem5)) UnitRow(5).Commit(Values.SlowHold);
}

void TMistbox2Form::MenuItem6ButtonAction() {
    // Follows the split in InitMenuItem6. The response is bound to Values directly, so nothing is
    // copied back here.
    if (Values.SecondLine == 3) {
        NumberRowAction(MenuItem6);
        return;
    }
    PickRowAction(MenuItem6, StepModePicklist, [&](const std::string& name) {
        Values.SecondLineStep = uint8_t(PicklistNameToValue(eplt_STEP_MODE, name));
    });
}

void TMistbox2Form::MenuItem7ButtonAction() {
    if (Values.SecondLine == 3) {
        if (PickRowAction(MenuItem7, PressureList(), [&](const std::string& name) {
                Values.PressureSensing2 = uint8_t(PicklistNameToValue(PressureListType(), name));
            }))
            InitMenuItem8();
        return;
    }
    PickRowAction(MenuItem7, LinePriorityPicklist, [&](const std::string& name) {
        Values.LinePriority = uint8_t(PicklistNameToValue(eplt_LINE_PRIORITY, name));
    });
}

void TMistbox2Form::MenuItem8ButtonAction() {
    if (NumberRowAction(MenuItem8)) UnitRow(8).Commit(Values.PressureOffset2);
}

void TMistbox2Form::MenuItem9ButtonAction() {
    if (!PickRowAction(MenuItem9, SpeedSensorPicklist, [&](const std::string& name) {
            Values.SpeedSensing = uint8_t(PicklistNameToValue(eplt_SPEED_SENSOR, name));
        }))
        return;
    InitMenuItem10();
    InitMenuItem11();
    InitMenuItem12();
}

void TMistbox2Form::MenuItem10ButtonAction() {
    if (!HasPod()) return;
    // The first press opens the edit and adds CAL, so the operator can type a factor or measure
    // one. The next press commits the typed figure.
    if (EditState == 0) {
        NumberRowAction(MenuItem10);
        ShowCalButton(true);
        return;
    }
    if (!NumberRowAction(MenuItem10)) return;
    // A calibration keeps counting; its STOP went with the commit.
    UnitRow(10).Commit(Values.Wheel);
}

// Gives the millimetres travelled for each pulse, cut to a whole number and held within 0 and
// kMaxWheel. In metric, 100 m over 300 pulses is 100000 / 300, so 333. In US units, 100 ft is
// 30480 mm, and over 200 pulses 152.4 becomes 152.
std::optional<double> TMistbox2Form::WheelFactor(int distance, int pulses, bool usUnits) {
    // No pulses would mean a division by zero, and no distance a factor of 0. The empty result
    // leaves the stored wheel factor as it was.
    if (distance <= 0 || pulses <= 0) return std::nullopt;
    // Whole millimetres of the exact ratio: feet cut to whole inches first
    // would lose up to an inch a pulse.
    const double mm = usUnits ? units::TruncateDecimals(ConvertUnits(double(distance), eut_FOOT, eut_MILLIMETRE) / pulses, 0)
                              : double(int64_t(distance) * 1000 / pulses);
    return std::clamp(mm, 0.0, double(kMaxWheel));
}

void TMistbox2Form::MenuItem12ButtonAction() {
    if (!NumberRowAction(MenuItem12)) return;
    // Only a run that counted pulses gives a factor.
    if (const auto mm = WheelFactor(TestDistance, TestPulses, UseUSUnits)) {
        // The result is already in millimetres, so it goes straight into Values; building row 10
        // again renews its shown copy.
        Values.Wheel = *mm;
        InitMenuItem10();
    }
}

void TMistbox2Form::CalButtonAction() {
    // A calibration belongs to an edit of row 10; CAL does nothing from another row.
    if (!HasPod() || CurrentItem != MenuItem10) return;
    TestPulses = 0;
    TestPulsesShown = 0;
    TestDistance = 0;
    // The total in Work is cleared before the timer starts, or the first tick would bring the old
    // count back into TestPulses.
    if (Env.Work) Env.Work->SetPodWheelPulseTotal(0);
    MenuItem11->ForceValueReDraw();
    MenuItem12->ForceValueReDraw();
    CalTimer->SetEnabled(true);
    ShowUpDownButtons(false);
    ShowLeftRightButtons(false);
    HideEnterCancelButtons();
    ShowStopButton(true);
}

// Row 10 stays open for editing, so ENTER and the arrows come back. TestPulses keeps the count of
// the last tick, ready for the distance to be entered in row 12.
void TMistbox2Form::StopButtonAction() {
    ShowUpDownButtons(true);
    ShowLeftRightButtons(true);
    ShowEnterButton(true);
    ShowCalButton(true);
    CalTimer->SetEnabled(false);
}

void TMistbox2Form::NextButtonAction() {
    if (!HasPod()) return;
    // Page 3 loads from the rig in its constructor, so the edits must be there first. Nothing is
    // loaded again afterwards: page 3 stores only the Valves group, which this page does not
    // write.
    StoreToRig();
    OpenNext<TMistbox3Form>();
}
