// The variable-rate tiles and priming: on VRC8000 and VRC8500 rigs four bin
// tiles (product, rate, state, bin-level gauge, area and weight) and the
// read-outs of fans or pumps, load area and air pressures; bin tiles and the
// LOAD tile can be selected; AUTO held for three seconds primes the drives.
#include <mutex>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/Geometry/LogHub.h"
#include "API/Geometry/Units.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/KernelContext.h"
#include "API/Platform/Numbers.h"
#include "GUI_2/Controls/AVButton.h"
#include "GUI_2/Controls/StraightValueControlWide.h"
#include "GUI_2/Controls/UIHelper.h"
#include "GUI_2/MainForm/MainForm.h"
#include "GUI_2/Platform/ScreenTimer.h"

namespace {

constexpr TColor kCream = RGB(255, 251, 240);
constexpr TColor kFanTileColour = RGB(250, 255, 200);   // tiles 5-8
constexpr TColor kAirTileColour = RGB(250, 255, 100);   // tiles 9-12
constexpr int kDriveStatePriming = 2;
constexpr int kPodStatePriming = 2;
constexpr int64_t kPrimeHoldMs = 3000;
// PrimeStopTimer first looks two seconds after the prime command, then every half second for as
// long as something is still priming.
constexpr uint32_t kPrimeFirstCheckMs = 2000;
constexpr uint32_t kPrimeRecheckMs = 500;
constexpr size_t kVrcLoadTile = 7;  // VRCControl8

bool IsVrcControl(int32_t type) { return type == ect_VRC_8000 || type == ect_VRC_8500; }

// A gauge value: the number cut toward zero, 0 when it has no integer.
int GaugeValue(double v) {
    int out = 0;
    TryTruncate(v, out);
    return out;
}

// Calls f with bin n (1..4) of the rig's variable-rate record; nothing on
// other rigs.
template <class F>
void WithVrcBin(CRigParams* rig, int32_t type, int n, F&& f) {
    // The two rig records are handled in separate branches, so f must accept either bin type, as a
    // lambda taking auto& does. With no rig, another rig type or a null bin, f is not called and
    // the caller's defaults stand.
    if (!rig) return;
    if (type == ect_VRC_8000) {
        if (auto* bin = rig->VRC8000Params.GetBin(n)) f(*bin);
    } else if (type == ect_VRC_8500) {
        if (auto* bin = rig->VRC8500Params.GetBin(n)) f(*bin);
    }
}

// A bin tile can be selected only when its drive can run the product.
template <class Bin>
bool CanSelectBin(const Bin& bin) {
    // ProdCal may be null, so it is tested before its IsSetup is read. All four conditions must
    // hold.
    return bin.DriveEnabled && bin.DriveType != 0 && bin.ProdCal && bin.ProdCal->IsSetup;
}

// The bin's level brought into 0..BinMax x 1000, the correction kept in the
// record. The link writes the level too: a value it stored meanwhile wins.
template <class Bin>
double CorrectedBinLevel(Bin& bin) {
    double level = bin.BinLevel.load();
    // BinMax is a thousandth of the level's unit. With a BinMax of 5, a stored 5200 becomes 5000
    // and a stored -20 becomes 0.
    const double top = bin.BinMax * 1000.0;
    double corrected = level;
    if (corrected < 0.0) corrected = 0.0;
    if (corrected > top) corrected = top;
    // The exchange stores the correction only if the level is still the one read above. If it has
    // changed, the newer value stays in the record, and this call still returns the correction of
    // the old one until the next update reads again.
    if (corrected != level) bin.BinLevel.compare_exchange_strong(level, corrected);
    return corrected;
}

template <class Record>
bool AnyBinPriming(const Record& record) {
    // Bins are numbered from 1, so the loop includes kBins itself.
    for (int n = 1; n <= Record::kBins; ++n)
        if (record.GetBin(n)->DriveState.load() == kDriveStatePriming) return true;
    return false;
}

void ClearReadOut(TStraightValueControlWide* tile) {
    // Description, caption and units are left as they were. Each caller must therefore follow with
    // ShowReadOut, with empty strings if need be, or old text would stay on the tile.
    tile->SetShowAll(false);
    tile->SetShowGauge(false);
    tile->SetShowRateButton(false);
    tile->SetWeight("");
    tile->SetArea("");
}

void ShowReadOut(TStraightValueControlWide* tile, const std::string& description, const std::string& caption,
                 const std::string& units) {
    tile->SetDescription(description);
    tile->SetCaption(caption);
    tile->SetUnits(units);
}

std::string SpeedText(uint16_t rpm) { return platform::FormatInt(rpm); }

template <class F>
void RunGuarded(F&& f) {
    // Wraps the tile clicks and AUTO's mouse events so that an exception is reported and does not
    // travel into Qt's event loop.
    try {
        f();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

}  // namespace

void TMainForm::UpdateVrcTiles() {
    CRigParams* rig = Rig();
    // On other rigs the tiles are left untouched, not cleared.
    if (!rig || !IsVrcControl(rig->ControlType.load())) return;
    // The bins must be updated one after another: they share VrcBinTileData, which is filled and
    // painted for one bin before the next reuses it.
    for (int bin = 1; bin <= 4; ++bin) UpdateVrcBinTile(bin);
    UpdateVrcFan1Tile();
    UpdateVrcFan2Tile();
    UpdateVrcLoadTile();
    UpdateVrcAir1Tile();
    UpdateVrcAir2Tile();
}

void TMainForm::UpdateVrcBinTile(int bin) {
    VRCControlConfig& d = VrcBinTileData;
    // The reset keeps the previous bin's figures from showing on this tile when WithVrcBin finds
    // no record to fill in.
    d = VRCControlConfig{};
    d.ApplicationOn = App && App->IsApplicationOn();
    // Target rates are indexed from 0 while bins count from 1, so bin 1 reads target rate 0.
    d.TargetRate = App ? App->GetTargetRate(bin - 1) : 0.0;
    if (CAlarmRegistry* alarms = Alarms()) d.ControllerSilent = alarms->IsActive(eai_VRC_NO_COMMS);
    {
        // The kernel adds job records; a stable view needs the work-state lock.
        std::lock_guard<std::recursive_mutex> g(Work().GetLock());
        // With no product record the name keeps its default. The lock is released at the end of
        // this block, before the rig record is read.
        if (CBinProdData* product = Env().Job->FindBinProdData(bin, 1)) d.ProductName = product->Name;
    }
    CRigParams* rig = Rig();
    WithVrcBin(rig, rig ? rig->ControlType.load() : 0, bin, [&d](auto& b) {
        d.DriveEnabled = b.DriveEnabled;
        d.DriveTypeMissing = b.DriveType == 0;
        d.BinSetUp = b.IsSetup;
        d.ProductCalibrated = b.ProdCal && b.ProdCal->IsSetup;
        // The record is scaled down by a million to tonnes, and the area below likewise to
        // hectares: 2500000 becomes 2.5.
        d.Weight = b.BinWeight.load() * 0.001 * 0.001;
        d.Area = b.BinArea.load() * 0.001 * 0.001;
        d.LiveRate = b.ActualRate.load();
        d.RequiredRate = b.RequiredRate;
        d.BinMax = b.BinMax;
        // This does more than read: an out-of-range level is also corrected in the rig record.
        d.BinLevel = CorrectedBinLevel(b);
        d.DriveState = b.DriveState.load();
    });
    PaintVrcBinTile(VRCControls[size_t(bin - 1)]);
}

void TMainForm::PaintVrcBinTile(TStraightValueControlWide* tile) {
    const VRCControlConfig& d = VrcBinTileData;
    // A drive that is off or has no type blanks the whole tile, including the texts, so nothing
    // from an earlier configuration remains.
    if (!d.DriveEnabled || d.DriveTypeMissing) {
        tile->SetShowAll(false);
        tile->SetShowGauge(false);
        tile->SetShowRateButton(false);
        tile->SetArea("");
        tile->SetCaption("");
        tile->SetDescription("");
        tile->SetUnits("");
        tile->SetWeight("");
        return;
    }
    tile->SetShowAll(VrcTilesExpanded);
    tile->SetShowGauge(true);
    tile->SetShowRateButton(true);

    // The first match wins, so missing setup hides every running state, the bin's before the
    // product's. PRIME comes before the application test and so shows even while application is
    // off.
    if (!d.BinSetUp) tile->SetUnits("NO CAL D ");
    else if (!d.ProductCalibrated) tile->SetUnits("NO CAL P");
    else if (d.DriveState == kDriveStatePriming) tile->SetUnits("PRIME");
    else if (!d.ApplicationOn) tile->SetUnits("READY");
    else if (d.DriveState == 0) tile->SetUnits("READY");
    else tile->SetUnits("RUN");

    // The mark compares the target with the required rate, not the measured one. A target of 90
    // against a required 100 shows as below, and only exact equality gives the default.
    if (d.TargetRate < d.RequiredRate) tile->SetRateType(ert_BELOW);
    else if (d.TargetRate > d.RequiredRate) tile->SetRateType(ert_ABOVE);
    else tile->SetRateType(ert_DEFAULT);

    // Both gauge figures are whole numbers in BinMax's unit. A BinMax of 5 and a level of 3750
    // give a maximum of 5 and a position of 3.
    tile->SetMax(GaugeValue(d.BinMax));
    tile->SetPosition(GaugeValue(d.BinLevel * 0.001));

    // A selected tile shows the target, so the operator sees the effect of the arrows. An
    // unselected one shows the measured rate.
    double rate = tile->GetSelected() ? d.TargetRate : d.LiveRate;
    if (UseUSUnits) rate = ConvertUnits(rate, eut_L_PER_HA, eut_GAL_PER_ACRE);
    // A negative measured rate is shown as zero.
    if (rate < 0.0) rate = 0.0;
    // A silent controller's last live rate is not what is applied now.
    if (d.ControllerSilent && !tile->GetSelected()) tile->SetCaption("");
    else tile->SetCaption(FormatFloatAutoDecimals(rate, 1));

    tile->SetDescription(d.ProductName);
    if (UseUSUnits) {
        // Both unit systems print T for the weight. Here the figure is converted from tonnes to US
        // tons first.
        tile->SetArea(FormatFloatAutoDecimals(ConvertUnits(d.Area, eut_HECTARE, eut_ACRE), 2) + " Ac");
        tile->SetWeight(FormatFloatAutoDecimals(ConvertUnits(d.Weight, eut_TONNE, eut_TON), 2) + " T");
    } else {
        tile->SetArea(FormatFloatAutoDecimals(d.Area, 2) + " Ha");
        tile->SetWeight(FormatFloatAutoDecimals(d.Weight, 2) + " T");
    }
}

void TMainForm::UpdateVrcFan1Tile() {
    TStraightValueControlWide* tile = VRCControls[4];
    ClearReadOut(tile);
    CRigParams* rig = Rig();
    // Without a rig the type falls back to 0, and the rig is dereferenced only after a type match.
    // This relies on neither VRC type having the value 0.
    const int32_t type = rig ? rig->ControlType.load() : 0;
    if (type == ect_VRC_8000 && rig->VRC8000Params.FanEnabled) {
        ShowReadOut(tile, "FAN 1", SpeedText(rig->VRC8000Params.FanSpeed.load()), "RPM");
    } else if (type == ect_VRC_8500 && rig->VRC8500Params.FanEnabled1) {
        ShowReadOut(tile, "FAN 1", SpeedText(rig->VRC8500Params.FanSpeed.load()), "RPM");
    } else if (type == ect_VRC_8500 && rig->VRC8500Params.PumpEnabled1) {
        ShowReadOut(tile, "PUMP 1", SpeedText(rig->VRC8500Params.FanSpeed.load()), "RPM");
    } else {
        ShowReadOut(tile, "", "", "");
    }
}

void TMainForm::UpdateVrcFan2Tile() {
    TStraightValueControlWide* tile = VRCControls[5];
    ClearReadOut(tile);
    CRigParams* rig = Rig();
    const int32_t type = rig ? rig->ControlType.load() : 0;
    // Only the VRC8500 has a second device here; a VRC8000 gets an empty tile. Again the fan wins
    // over the pump.
    if (type == ect_VRC_8500 && rig->VRC8500Params.FanEnabled2) {
        ShowReadOut(tile, "FAN 2", SpeedText(rig->VRC8500Params.FanSpeed2.load()), "RPM");
    } else if (type == ect_VRC_8500 && rig->VRC8500Params.PumpEnabled2) {
        ShowReadOut(tile, "PUMP 2", SpeedText(rig->VRC8500Params.FanSpeed2.load()), "RPM");
    } else {
        ShowReadOut(tile, "", "", "");
    }
}

void TMainForm::UpdateVrcLoadTile() {
    TStraightValueControlWide* tile = VRCControls[kVrcLoadTile];
    ClearReadOut(tile);
    CRigParams* rig = Rig();
    const int32_t type = rig ? rig->ControlType.load() : 0;
    // LOAD is always labelled, unlike the fan and air tiles, and reads zero without a
    // variable-rate rig. The stored area is scaled by a millionth: 12500000 becomes 12.5 hectares.
    double hectares = 0.0;
    if (type == ect_VRC_8000) hectares = rig->VRC8000Params.LoadArea.load() * 0.000001;
    else if (type == ect_VRC_8500) hectares = rig->VRC8500Params.LoadArea.load() * 0.000001;
    if (UseUSUnits) ShowReadOut(tile, "LOAD", platform::FormatFixed(ConvertUnits(hectares, eut_HECTARE, eut_ACRE), 2), "Ac");
    else ShowReadOut(tile, "LOAD", platform::FormatFixed(hectares, 2), "Ha");
}

void TMainForm::UpdateVrcAir1Tile() {
    TStraightValueControlWide* tile = VRCControls[8];
    ClearReadOut(tile);
    CRigParams* rig = Rig();
    const int32_t type = rig ? rig->ControlType.load() : 0;
    // A separate flag marks an enabled sensor, so a real pressure of zero still shows as a reading
    // and is not confused with an absent sensor.
    bool shown = false;
    double kpa = 0.0;
    if (type == ect_VRC_8000 && rig->VRC8000Params.AirEnabled) {
        shown = true;
        kpa = rig->VRC8000Params.AirPressure.load();
    } else if (type == ect_VRC_8500 && rig->VRC8500Params.AirEnabled1) {
        shown = true;
        kpa = rig->VRC8500Params.AirPressure1.load();
    }
    if (!shown) ShowReadOut(tile, "", "", "");
    else if (UseUSUnits) ShowReadOut(tile, "AIR 1", platform::FormatFixed(ConvertUnits(kpa, eut_KPA, eut_PSI), 2), "PSI");
    else ShowReadOut(tile, "AIR 1", platform::FormatFixed(kpa, 2), "KPA");
}

void TMainForm::UpdateVrcAir2Tile() {
    TStraightValueControlWide* tile = VRCControls[9];
    ClearReadOut(tile);
    CRigParams* rig = Rig();
    const int32_t type = rig ? rig->ControlType.load() : 0;
    // The second pressure exists only for the VRC8500, so a missing rig, another type or a
    // disabled sensor all end in a blank tile.
    if (type != ect_VRC_8500 || !rig->VRC8500Params.AirEnabled2) {
        ShowReadOut(tile, "", "", "");
        return;
    }
    const double kpa = rig->VRC8500Params.AirPressure2.load();
    if (UseUSUnits) ShowReadOut(tile, "AIR 2", platform::FormatFixed(ConvertUnits(kpa, eut_KPA, eut_PSI), 2), "PSI");
    else ShowReadOut(tile, "AIR 2", platform::FormatFixed(kpa, 2), "KPA");
}

// ---- selection ---------------------------------------------------------------

void TMainForm::VRCControl1Click() { SelectVrcBinTile(1); }
void TMainForm::VRCControl2Click() { SelectVrcBinTile(2); }
void TMainForm::VRCControl3Click() { SelectVrcBinTile(3); }
void TMainForm::VRCControl4Click() { SelectVrcBinTile(4); }

void TMainForm::SelectVrcBinTile(int bin) {
    ManualValveTimer->SetEnabled(false);
    TStraightValueControlWide* tile = VRCControls[size_t(bin - 1)];
    // LOAD and the other bins are cleared even if this bin then turns out not to be selectable, so
    // a tap on an unusable bin ends with no tile selected.
    VRCControls[kVrcLoadTile]->SetSelected(false);
    for (size_t i = 0; i < 4; ++i)
        if (VRCControls[i] != tile) VRCControls[i]->SetSelected(false);
    // Stays false when there is no rig or no such bin, because WithVrcBin then does not call the
    // lambda.
    bool selectable = false;
    CRigParams* rig = Rig();
    WithVrcBin(rig, rig ? rig->ControlType.load() : 0, bin, [&selectable](auto& b) { selectable = CanSelectBin(b); });
    // A usable bin toggles; an unusable one is always forced to unselected, even if it was
    // selected before its setup changed.
    tile->SetSelected(selectable && !tile->GetSelected());
    if (tile->GetSelected()) {
        // Restarting gives this selection a full interval even if the timer was already running
        // for another tile. ControlsTimerTimer then clears it.
        ControlsTimer->SetEnabled(false);
        ControlsTimer->SetEnabled(true);
    }
}

void TMainForm::VRCControl8Click() {
    ManualValveTimer->SetEnabled(false);
    // Clearing the bins also means that the arrows find no bin to step while LOAD is selected.
    for (size_t i = 0; i < 4; ++i) VRCControls[i]->SetSelected(false);
    TStraightValueControlWide* tile = VRCControls[kVrcLoadTile];
    tile->SetSelected(!tile->GetSelected());
    if (tile->GetSelected()) {
        ControlsTimer->SetEnabled(false);
        ControlsTimer->SetEnabled(true);
    }
}

// ---- priming -------------------------------------------------------------------

void TMainForm::BButton1MouseDown() {
    CRigParams* rig = Rig();
    if (!rig || !IsVrcControl(rig->ControlType.load())) return;
    // The stopwatch measures the hold and PrimeTimer only polls it, so the three seconds do not
    // depend on the timer's interval beyond the wait for the next tick.
    PrimeStopwatch.Start();
    PrimeTimer->SetEnabled(true);
}

// Stopping the poll before three seconds have passed is what makes a short press prime nothing.
void TMainForm::BButton1MouseUp() { PrimeTimer->SetEnabled(false); }

void TMainForm::PrimeTimerTimer() {
    // A release outside AUTO's rounded shape gives no mouse-up; the button's
    // pressed state still ends with it, and a released AUTO primes nothing.
    if (!BButton1->GetIsPressed()) {
        PrimeTimer->SetEnabled(false);
        return;
    }
    // The first tick once three seconds have passed (on the real clock a
    // tick always comes a little after the stopwatch started).
    if (PrimeStopwatch.GetElapsedMs() < kPrimeHoldMs) return;
    CRigParams* rig = Rig();
    // The rig is checked again because its type may have changed during the three seconds since
    // the press.
    if (rig && IsVrcControl(rig->ControlType.load())) {
        if (App) App->StartVrcPrime();
        // The interval must be set each time, since an earlier prime may have left the shorter
        // recheck interval in the timer.
        PrimeStopTimer->SetInterval(kPrimeFirstCheckMs);
        PrimeStopTimer->SetEnabled(true);
    }
    // Ends the poll after one prime command. Otherwise each later tick of the same long press
    // would start another.
    PrimeTimer->SetEnabled(false);
}

void TMainForm::PrimeStopTimerTimer() {
    // Each expiry is a single check; the timer is armed again below only while something is still
    // priming.
    PrimeStopTimer->SetEnabled(false);
    CRigParams* rig = Rig();
    if (!rig) return;
    const int32_t type = rig->ControlType.load();
    bool priming = false;
    if (type == ect_VRC_8000)
        priming = rig->VRC8000Params.PodState.load() == kPodStatePriming || AnyBinPriming(rig->VRC8000Params);
    else if (type == ect_VRC_8500)
        priming = rig->VRC8500Params.PodState.load() == kPodStatePriming || AnyBinPriming(rig->VRC8500Params);
    // Either the pod's own state or a single priming bin is enough to keep waiting, so PrimeActive
    // is not cleared until both have finished.
    if (priming) {
        PrimeStopTimer->SetInterval(kPrimeRecheckMs);
        PrimeStopTimer->SetEnabled(true);
        return;
    }
    // Reached only when nothing is priming any more. If the rig type has changed to another kind
    // meanwhile, neither flag is touched and the checks simply end.
    if (type == ect_VRC_8000) rig->VRC8000Params.PrimeActive = false;
    else if (type == ect_VRC_8500) rig->VRC8500Params.PrimeActive = false;
}

// ---- the tiles' settings and events ------------------------------------------

void TMainForm::WireVrcPart() {
    // The stopwatch reads the screen's clock, so tests drive the hold by hand.
    PrimeStopwatch = CPrecisionTimer((env_.Clock ? *env_.Clock : ScreenClock()).Clock());

    TFont font;
    font.Name = "Arial";
    font.Style = fsBold;
    font.Color = clBlack;
    font.Height = -11;
    for (size_t i = 0; i < VRCControls.size(); ++i) {
        TStraightValueControlWide* tile = VRCControls[i];
        tile->SetAutoPaint(true);
        tile->SetSelectedColor(clYellow);
        tile->SetFont(font);
        // The first four tiles are the bins and get a gauge gradient between red and green. The
        // rest are plain read-outs without one.
        if (i < 4) {
            tile->SetColor(kCream);
            tile->BorderWidth = 1;
            tile->SetDoGradient(true);
            tile->SetGradientStyle(eeggs_VERTICAL);
            tile->SetOrientation(eego_VERTICAL);
            tile->SetBackGroundClr(clWhite);
            tile->SetStartClr(clRed);
            tile->SetEndClr(clGreen);
        } else {
            // Indices 4 to 7 are tiles 5 to 8, and index 8 begins the air group.
            tile->SetColor(i < 8 ? kFanTileColour : kAirTileColour);
        }
    }

    const std::array<void (TMainForm::*)(), 4> binClicks = {&TMainForm::VRCControl1Click, &TMainForm::VRCControl2Click,
                                                             &TMainForm::VRCControl3Click, &TMainForm::VRCControl4Click};
    for (size_t i = 0; i < binClicks.size(); ++i) {
        // The pointer is copied so that the lambda can capture it by value; the array is local and
        // gone by the time a tile is clicked.
        auto click = binClicks[i];
        VRCControls[i]->OnClick = [this, click](QWidget*) { RunGuarded([&] { (this->*click)(); }); };
    }
    VRCControls[kVrcLoadTile]->OnClick = [this](QWidget*) { RunGuarded([&] { VRCControl8Click(); }); };
    // These are plain assignments, so they replace any earlier mouse-down or mouse-up handler on
    // AUTO instead of chaining to it.
    BButton1->OnMouseDown = [this](QWidget*, TMouseButton, TShiftState, int, int) {
        RunGuarded([&] { BButton1MouseDown(); });
    };
    BButton1->OnMouseUp = [this](QWidget*, TMouseButton, TShiftState, int, int) {
        RunGuarded([&] { BButton1MouseUp(); });
    };
}
