/*
 * Edits priming, test speed, auxiliary alarm, bin level sensors and the wheel sensor, and runs the
 * wheel calibration. While row 10 is being edited, CAL zeroes the pulse count and starts a timer
 * that copies the running count into row 11. STOP ends the timer, and finishing the distance in
 * row 12 turns distance and pulses into a new WheelFactor. StoreToRig writes the controller record
 * and then the bin rows whose level flag changed. SpeedSensorPicklist is shared, so FormCreate and
 * FormDestroy remove and restore its radar entry.
 */
#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/ListHelper.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Units.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Pages/PageSave.h"
#include "GUI_2/RateControl/VRCSetupPages.h"
#include "GUI_2/Setup/SetupRules.h"

TVRCPodSetup2Form::TVRCPodSetup2Form(QWidget* owner, const pages::SPageEnv& env, CRigParams* rig)
    : TSetupPage(owner, env, rig, vrc::EPage::P2), CalTimer(this) {
    // The timer stays off until CalButtonAction; once running, it refreshes the pulse count twice
    // a second.
    CalTimer.SetEnabled(false);
    CalTimer.SetInterval(500);
    CalTimer.OnTimer = [this] { CalTimerTimer(); };
    LoadFromRig();
}

void TVRCPodSetup2Form::LoadFromRig() {
    auto load = [&](auto& r) {
        PrimeTime = r.tPrimeTimer;
        TestSpeed = r.tTenthHaSpeed;
        AuxAlarm = r.AuxAlarm;
        // The result of GetBin is used unchecked, so the record must supply bins 1 to 4.
        for (int b = 0; b < 4; ++b) BinLevel[size_t(b)] = r.GetBin(b + 1)->BinLowEnabled;
        SpeedSensing = r.SpeedSensing;
        WheelFactor = r.tWheelFactor;
    };
    if (Is8000()) load(Vrc8000());
    else if (Is8500()) load(Vrc8500());
    // The baseline against which StoreToRig decides which bin rows need saving.
    SavedBinLevel = BinLevel;
    TestPulses = 0;
    TestDistance = 0.0;
}

void TVRCPodSetup2Form::StoreToRig() {
    auto store = [&](auto& r) {
        vrc::StoreWhole(double(PrimeTime), r.tPrimeTimer);
        vrc::StoreWhole(double(TestSpeed), r.tTenthHaSpeed);
        r.AuxAlarm = AuxAlarm;
        vrc::StoreWhole(double(SpeedSensing), r.SpeedSensing);
        vrc::StoreWhole(WheelFactor, r.tWheelFactor);
        for (size_t b = 0; b < 4; ++b) r.GetBin(int(b) + 1)->BinLowEnabled = BinLevel[b];
        SaveRow(r);
        // The bin rows too: a flag left to a later full save is lost with
        // the power.
        for (size_t b = 0; b < 4; ++b) {
            if (BinLevel[b] == SavedBinLevel[b]) continue;
            // The baseline moves only when the save succeeds, so a failed bin is tried again at
            // the next store.
            if (SaveBin(*r.GetBin(int(b) + 1), int(b) + 1)) SavedBinLevel[b] = BinLevel[b];
        }
    };
    if (Is8000()) store(Vrc8000());
    else if (Is8500()) store(Vrc8500());
}

void TVRCPodSetup2Form::FormCreate() {
    // Only NONE and WHEEL while the page is open.
    if (SpeedSensorPicklist) {
        const int radar = SpeedSensorPicklist->IndexOf(kRadarEntry);
        // IndexOf gives a negative number when the entry is absent, and then there is nothing to
        // delete.
        if (radar >= 0) SpeedSensorPicklist->Delete(radar);
    }
    TSetupPage::FormCreate();
}

void TVRCPodSetup2Form::FormDestroy() {
    // Stopped first, so that no tick redraws a row while the page is being taken down.
    CalTimer.SetEnabled(false);
    TSetupPage::FormDestroy();
    // The check for absence keeps the entry from being listed twice.
    if (SpeedSensorPicklist && SpeedSensorPicklist->IndexOf(kRadarEntry) < 0) SpeedSensorPicklist->Add(kRadarEntry);
}

// ---- rows ---------------------------------------------------------------------------

void TVRCPodSetup2Form::InitMenuItem1() {
    IntRow(1, "PRIME TIME", "sec", "CONFIGURE THE PRIME TIME", 1, 60, &PrimeTime);
}

void TVRCPodSetup2Form::InitMenuItem2() {
    // TestSpeed is always kept in km/h. With US units the row edits a whole mph figure cut from
    // it: 12 km/h is 7.46 mph and shows 7.
    TestSpeedShown = UseUSUnits ? int(ConvertUnits(TestSpeed, eut_KMH, eut_MPH)) : TestSpeed;
    // Kept so that MenuItem2ButtonAction can tell a real change from a rounding difference.
    TestSpeedOpened = TestSpeedShown;
    if (UseUSUnits)
        IntRow(2, "2/10 Ac TEST SPEED", "mph", "CONFIGURE THE 2/10 Ac TEST SPEED", 1, 8, &TestSpeedShown);
    else
        IntRow(2, "2/10 Ha TEST SPEED", "kph", "CONFIGURE THE 2/10 Ha TEST SPEED", 1, 12, &TestSpeedShown);
}

void TVRCPodSetup2Form::InitMenuItem3() { setup::HideRow(*this, 3); }

void TVRCPodSetup2Form::InitMenuItem4() {
    Row(4, "AUX ALARM", "", "CONFIGURE THE AUX ALARM TYPE")->SetValue(ValueToPicklistName(eplt_AUX_ALARM, AuxAlarm));
}

// Takes the row number, 5 to 8. Row 6 is bin 2, at index 1 of BinLevel.
void TVRCPodSetup2Form::BinRow(int n) {
    const std::string bin = std::to_string(n - 4);
    Row(n, "BIN " + bin + " LEVEL", "", "SPECIFY IF USING A BIN LEVEL SENSOR FOR BIN " + bin)
        ->SetValue(ValueToPicklistName(eplt_ENABLED_DISABLED, BinLevel[size_t(n - 5)] ? 1 : 0));
}

void TVRCPodSetup2Form::InitMenuItem9() {
    Row(9, "SPEED SENSOR", "", "SPECIFY IF USING A WHEEL SENSOR OR NOT")
        ->SetValue(ValueToPicklistName(eplt_SPEED_SENSOR, SpeedSensing));
}

void TVRCPodSetup2Form::InitMenuItem10() {
    // A SpeedSensing of 0 means no sensor, and rows 10 to 12 are then hidden.
    if (SpeedSensing == 0) return setup::HideRow(*this, 10);
    CUIMenuItem* item = DoubleRow(10, "WHEEL CAL", UseUSUnits ? "in" : "mm", "CONFIGURE THE WHEEL FACTOR DISTANCE",
                                  0.0, kMaxWheelFactor, 1, &WheelShown);
    // WheelFactor stays in millimetres; WheelShown is the figure being edited, in inches with US
    // units.
    WheelRow.Bind(item, &WheelShown, WheelFactor, {eut_MILLIMETRE, UseUSUnits ? eut_INCH : eut_MILLIMETRE}, 0.0,
                  kMaxWheelFactor, 1);
}

void TVRCPodSetup2Form::InitMenuItem11() {
    if (SpeedSensing == 0) return setup::HideRow(*this, 11);
    CUIMenuItem* item = IntRow(11, "TEST PULSES", "", "", 1, 100, &TestPulses);
    // The operator cannot edit this row: CalTimerTimer supplies its number.
    item->SetHasButton(false);
    item->setEnabled(false);
}

void TVRCPodSetup2Form::InitMenuItem12() {
    if (SpeedSensing == 0) return setup::HideRow(*this, 12);
    // The distance is held in the unit on the screen, feet or metres, and converted only when the
    // factor is worked out.
    DoubleRow(12, "TEST DISTANCE", UseUSUnits ? "ft" : "m",
              UseUSUnits ? "ENTER THE DISTANCE TRAVELLED IN FEET" : "ENTER THE DISTANCE TRAVELLED IN METERS", 0.0,
              100000.0, 1, &TestDistance);
}

// ---- actions --------------------------------------------------------------------------

void TVRCPodSetup2Form::MenuItem2ButtonAction() {
    if (!ValueRowPress(MenuItem2)) return;
    // Unchanged, the stored speed stays (10 km/h shows 6 mph, which would
    // store 9); a changed one is cut to whole km/h.
    if (TestSpeedShown == TestSpeedOpened) return;
    // 5 mph is 8.05 km/h and is stored as 8.
    TestSpeed = UseUSUnits ? int(ConvertUnits(TestSpeedShown, eut_MPH, eut_KMH)) : TestSpeedShown;
}

void TVRCPodSetup2Form::MenuItem4ButtonAction() {
    std::optional<std::string> chosen;
    if (!PickPress(MenuItem4, AuxAlarmPicklist, chosen)) return;
    if (chosen) AuxAlarm = PicklistNameToValue(eplt_AUX_ALARM, *chosen);
    EndPick(MenuItem4, ValueToPicklistName(eplt_AUX_ALARM, AuxAlarm));
}

void TVRCPodSetup2Form::BinRowAction(int n) {
    EnabledRowPress(MenuItems[size_t(n - 1)], BinLevel[size_t(n - 5)]);
}

void TVRCPodSetup2Form::MenuItem9ButtonAction() {
    std::optional<std::string> chosen;
    if (!PickPress(MenuItem9, SpeedSensorPicklist, chosen)) return;
    // A stored RADAR committed without stepping stays RADAR.
    if (chosen) SpeedSensing = PicklistNameToValue(eplt_SPEED_SENSOR, *chosen);
    EndPick(MenuItem9, ValueToPicklistName(eplt_SPEED_SENSOR, SpeedSensing));
    // These three rows depend on SpeedSensing, so they are shown or hidden at once.
    InitMenuItem10();
    InitMenuItem11();
    InitMenuItem12();
}

// The first press starts the edit and offers CAL; the second takes the typed figure into
// WheelFactor and brings the up and down buttons back.
void TVRCPodSetup2Form::MenuItem10ButtonAction() {
    if (SpeedSensing == 0) return;
    if (EditState == 0) {
        ValueRowPress(MenuItem10);
        ShowCalButton(true);
        return;
    }
    if (!ValueRowPress(MenuItem10)) return;
    WheelRow.Commit(WheelFactor);
    ShowUpDownButtons(true);
}

void TVRCPodSetup2Form::CalButtonAction() {
    // CAL has an effect only while the wheel row is being edited.
    if (EditState != 1 || CurrentItem != MenuItem10) return;
    TestPulses = 0;
    TestDistance = 0.0;
    Counted = true;
    // The total behind the row must be zeroed as well, or the next tick would bring the old count
    // back.
    if (Env.Work) Env.Work->SetVrcWheelPulseTotal(0);
    MenuItem11->ForceValueReDraw();
    MenuItem12->ForceValueReDraw();
    CalTimer.SetEnabled(true);
    ShowStopButton(true);
}

void TVRCPodSetup2Form::CalTimerTimer() {
    // Without a work collection the count stays at its last value.
    if (Env.Work) TestPulses = Env.Work->GetVrcWheelPulseTotal();
    MenuItem11->ForceValueReDraw();
}

void TVRCPodSetup2Form::StopButtonAction() {
    HideFirstPositionButtons();
    // TestPulses keeps the count read at the last tick, which the distance row then uses.
    CalTimer.SetEnabled(false);
}

void TVRCPodSetup2Form::MenuItem12ButtonAction() {
    if (SpeedSensing == 0 || !ValueRowPress(MenuItem12)) return;
    // Only pulses counted since a CAL: the row's minimum of 1 is no count.
    if (Counted && TestPulses > 0 && TestDistance != 0.0) {
        // Distance per pulse, in millimetres or inches: 50 m over 100 pulses gives 500 mm, and 100
        // ft over 100 pulses gives 12 in.
        const double perPulse = TestDistance * (UseUSUnits ? 12.0 : 1000.0) / TestPulses;
        const double mm =
            UseUSUnits ? units::TruncateDecimals(ConvertUnits(perPulse, eut_INCH, eut_MILLIMETRE), 0) : perPulse;
        // The cap is applied in millimetres, after any conversion, since WheelFactor is kept in
        // that unit.
        WheelFactor = std::min(mm, kMaxWheelFactor);
        // Row 10 edits WheelShown, so the new factor has to be passed on before the redraw below
        // can show it.
        WheelRow.Reshow(WheelFactor);
    }
    MenuItem10->ForceValueReDraw();
    ShowUpDownButtons(true);
}
