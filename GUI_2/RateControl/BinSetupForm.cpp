/*
 * Lets the operator set up one bin of the rate controller: rate, step, capacity, product and
 * calibration, plus valve and flush runs for liquid bins and an area test. Commits change the
 * working copies WorkBin and WorkProduct and mostly the live controller record as well; job
 * records and the database are written on leaving. The constructor takes over the drive states of
 * the four bins and FormDestroy gives them back, so leaving must go through it. Three timers poll
 * or end the runs, and BinConfigChanged and ProdCalChanged record whether the controller needs
 * saving.
 */
#include "GUI_2/RateControl/BinSetupForm.h"

#include <algorithm>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/Units.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Platform/Numbers.h"
#include "GUI_2/Controls/ListSelection.h"
#include "GUI_2/Pages/PageJob.h"
#include "GUI_2/Pages/PageSave.h"
#include "GUI_2/Platform/ScreenTimer.h"
#include "GUI_2/Setup/SetupRules.h"

namespace {

// Indexed by BinNumber - 1, so bin 3 starts with UREA. SetupProduct checks for 1 to 4 before it
// indexes.
const char* const kDefaultProducts[4] = {"WHEAT", "SUPER", "UREA", "AGRICH"};

// The controller record of the rig (VRC8000 for ControlType 9, else VRC8500)
// handed to `f`.
template <class F>
void OnController(CRigParams& rig, F f) {
    // The two records differ in type, so f must be a generic callable whose body compiles for
    // both.
    if (rig.ControlType.load() == ect_VRC_8000) f(rig.VRC8000Params);
    else f(rig.VRC8500Params);
}

}  // namespace

TBinSetupForm::TBinSetupForm(int binNumber, QWidget* owner, const pages::SPageEnv& env)
    : TUIBaseForm(owner, env.Config),
      BinNumber(binNumber),
      Env(env),
      App(env.App),
      Rig(env.Config ? env.Config->CurrentRig.Get() : nullptr),
      JobHeader(env.Job ? &env.Job->JobHeader : nullptr),
      WorkBin(std::make_unique<CBinData>(1)),
      WorkProduct(std::make_unique<CBinProdData>(1)),
      CalTimer(new TScreenTimer(this)),
      TestTimer(new TScreenTimer(this)),
      EndManualTimer(new TScreenTimer(this)) {
    for (TScreenTimer* t : {CalTimer, TestTimer, EndManualTimer}) t->SetEnabled(false);
    CalTimer->SetInterval(500);
    TestTimer->SetInterval(500);
    EndManualTimer->SetInterval(2000);
    CalTimer->OnTimer = [this] { CalTimerTimer(); };
    TestTimer->OnTimer = [this] { TestTimerTimer(); };
    EndManualTimer->OnTimer = [this] { EndManualTimerTimer(); };

    // A job without a record for this bin starts from the defaults, but as
    // this bin: a record numbered 1 would become bin 1's newest.
    WorkBin->BinNum = BinNumber;
    if (Env.Job && Env.Work) {
        // The record is copied under the work collection's lock, because the kernel writes into
        // job records while the program runs. From here on the page edits its own copy.
        std::lock_guard<std::recursive_mutex> g(Env.Work->GetLock());
        if (const CBinData* job = Env.Job->FindBinData(BinNumber)) *WorkBin = *job;
    }
    // Must come before SetupProduct, which writes through ControllerProdCal and needs the bin
    // pointers fetched here.
    ReadControllerBin();
    SetupProduct();
}

TBinSetupForm::~TBinSetupForm() = default;

bool TBinSetupForm::IsVrc8000() const { return Rig && Rig->ControlType.load() == ect_VRC_8000; }

// Null when the active controller's bin or its calibration is missing, so callers test the result.
// A result that isn't null also means Rig is set, since the bins are fetched only from a rig.
CVRCProdCalBase* TBinSetupForm::ControllerProdCal() const {
    if (IsVrc8000()) return Vrc8000Bin ? Vrc8000Bin->ProdCal.get() : nullptr;
    return Vrc8500Bin ? Vrc8500Bin->ProdCal.get() : nullptr;
}

void TBinSetupForm::ReadControllerBin() {
    if (!Rig) return;
    // Both controllers' bins are fetched whichever is active, as leaving marks both calibrations
    // as set up.
    Vrc8000Bin = Rig->VRC8000Params.GetBin(BinNumber);
    Vrc8500Bin = Rig->VRC8500Params.GetBin(BinNumber);
    OnController(*Rig, [&](auto& record) {
        if (auto* bin = record.GetBin(BinNumber)) BinDriveType = bin->DriveType;
        // The bin under setup runs alone while the page is open; the link
        // sends the states with its periodic message.
        for (int n = 1; n <= 4; ++n) {
            auto* bin = record.GetBin(n);
            if (!bin) continue;
            // Kept only as on or off: a state of 3 found here comes back as 1 in
            // WriteControllerRecords. With BinNumber 2 the live states become 0, 3, 0, 0.
            SavedDriveStates[size_t(n - 1)] = bin->DriveState.load() != 0;
            bin->DriveState = n == BinNumber ? 3 : 0;
        }
    });
    // The rows take their captions, units and visibility from IsLiquid, so it is settled in the
    // constructor, before they are built.
    IsLiquid = BinDriveType == kLiquid || BinDriveType == kHydDanfossLiquid;
}

void TBinSetupForm::SetupProduct() {
    // A new product record takes the next free Id: counting the records
    // gives an Id in use once earlier ones were replaced.
    if (Env.Job) WorkProduct->Id = Env.Job->NextBinProdDataId();
    WorkProduct->BinNum = BinNumber;
    WorkProduct->ProdNum = 1;
    if (Env.Job && Env.Work) {
        // A product record found in the job replaces the whole working copy, the Id and numbers
        // set above included.
        std::lock_guard<std::recursive_mutex> g(Env.Work->GetLock());
        if (const CBinProdData* job = Env.Job->FindBinProdData(BinNumber, 1)) *WorkProduct = *job;
    }
    // A record that already has a name keeps its product. The range test also guards the index
    // into kDefaultProducts.
    if (!WorkProduct->Name.empty() || !Env.Config || BinNumber < 1 || BinNumber > 4) return;
    CConfigParams& config = *Env.Config;
    // Each default missing from the list is added, not just this bin's, so the product row can
    // offer all four.
    for (const char* name : kDefaultProducts)
        if (!config.Picklists.GetProductByName(name)) config.AddProduct(name);
    const std::string name = kDefaultProducts[BinNumber - 1];
    const CProduct* product = config.Picklists.GetProductByName(name);
    if (!product) return;
    WorkProduct->BinDataId = int32_t(WorkBin->Id);
    WorkProduct->JobId = JobHeader ? int32_t(JobHeader->Id) : 1;
    WorkProduct->Name = name;
    // The controller's calibration starts anew for the default product. WriteControllerRecords
    // puts the working factor in and sets IsSetup when the page is left.
    if (CVRCProdCalBase* cal = ControllerProdCal()) {
        cal->RigId = Rig->Id;
        cal->BinNum = BinNumber;
        cal->ProdId = product->Id;
        cal->IsSetup = false;
        cal->CalValue = 0.0;
    }
    // Both flags go up, so the new product is saved on leaving even when the user edits nothing.
    BinConfigChanged = true;
    ProdCalChanged = true;
}

void TBinSetupForm::FormCreate() {
    // Copied before the base class builds the rows, since their Init methods can change WorkBin: a
    // CalSpeed of 0 becomes 1, for example.
    const CBinData opened = *WorkBin;
    TUIBaseForm::FormCreate();
    // A value the rows held within their limits goes to the controller too.
    if (!(opened == *WorkBin)) BinConfigChanged = true;
    const bool storeOpen = Env.Store && Env.Store->IsOpen();
    UIMenu1->setVisible(true);
    UIMenu1->setEnabled(false);
    UIMenu1->SetCaption("  " + (storeOpen && JobHeader ? JobHeader->RigName : std::string()));
    TitlePanel->SetCaption("BIN " + std::to_string(BinNumber) + " SETUP");
    CurrentItem = nullptr;
    MenuItem1Click();
}

// ---- rows ---------------------------------------------------------------------------

void TBinSetupForm::NumberRow(int n, const std::string& caption, const std::string& help) {
    // Rows are numbered from 1, while MenuItems and HelpText are indexed from 0.
    CUIMenuItem* item = MenuItems[size_t(n - 1)];
    InitBaseMenuItem(n);
    item->SetCaption(caption);
    item->SetDescription("");
    item->SetUnits("");
    item->SetHasButton(true);
    item->SetButtonType(ebt_TOGGLE);
    item->setEnabled(true);
    item->setVisible(true);
    HelpText[size_t(n - 1)] = help;
    ApplyMenuItemColours(item);
}

namespace {
// Used by the Init methods for rows that don't suit the drive type. UnlockPage builds the rows
// anew, so such a row stays hidden after a lock.
void HideRow(TUIBaseForm& page, int n) {
    CUIMenuItem* item = page.MenuItems[size_t(n - 1)];
    item->SetMenuType(emt_STRING);
    item->SetValue("");
    item->setEnabled(false);
    item->setVisible(false);
    page.HelpText[size_t(n - 1)].clear();
}
}  // namespace

void TBinSetupForm::InitMenuItem1() {
    NumberRow(1, "RATE", "CHANGE THE DEFAULT RATE FOR THIS BIN");
    MenuItem1->SetMenuType(emt_DOUBLE);
    MenuItem1->SetUnits(IsLiquid ? (UseUSUnits ? "Gal/Ac" : "L/Ha") : (UseUSUnits ? "Pd/Ac" : "Kg/Ha"));
    // ShownRate holds the rate in the units on the screen, while WorkBin keeps it metric. RateRow
    // converts between the two, and its Commit carries an edit back.
    RateRow.Bind(MenuItem1, &ShownRate, WorkBin->TargetRate,
                 ShownIn(IsLiquid ? eut_L_PER_HA : eut_KG_PER_HA, IsLiquid ? eut_GAL_PER_ACRE : eut_LB_PER_ACRE), 0.0,
                 6553.0, 1);
}

void TBinSetupForm::InitMenuItem2() {
    NumberRow(2, "STEP", "SET THE STEP TO TOGGLE RATE");
    MenuItem2->SetMenuType(emt_DOUBLE);
    // The least step also stands in for a missing one: a stored 0 becomes 0.1 in US units or 1 in
    // metric, and a stored 7000 is cut to 6553.
    const double least = UseUSUnits ? 0.1 : 1.0;
    MenuItem2->SetDoubleMax(6553.0);
    MenuItem2->SetDoubleMin(least);
    MenuItem2->SetDecimalPlaces(1);
    // The step shown is the step held and sent.
    WorkBin->RateStep = WorkBin->RateStep > 0.0 ? std::min(WorkBin->RateStep, 6553.0) : least;
    ShownStep = WorkBin->RateStep;
    MenuItem2->SetDoubleValue(&ShownStep);
}

void TBinSetupForm::InitMenuItem3() {
    NumberRow(3, IsLiquid ? "BIN VOLUME" : "BIN CAPACITY",
              IsLiquid ? "SET THE MAX BIN VOLUME" : "SET THE MAX BIN CAPACITY");
    MenuItem3->SetMenuType(emt_DOUBLE);
    MenuItem3->SetUnits(IsLiquid ? (UseUSUnits ? "Gal" : "L") : (UseUSUnits ? "Pds" : "Kgs"));
    // TankMax stays in litres or kilograms; only ShownCapacity follows the user's unit system.
    CapacityRow.Bind(MenuItem3, &ShownCapacity, WorkBin->TankMax,
                     ShownIn(IsLiquid ? eut_LITRE : eut_KG, IsLiquid ? eut_GALLON : eut_LB), 0.0, 100000.0, 0);
}

void TBinSetupForm::InitMenuItem4() {
    NumberRow(4, "PRODUCT", "SELECT THE PRODUCT FOR THIS BIN");
    MenuItem4->SetMenuType(emt_STRING);
    // A name missing from the list joins it, so the commit's and the
    // leaving's look-ups find it.
    if (Env.Config && !WorkProduct->Name.empty() &&
        CConfigParams::IndexOfName(&Env.Config->Picklists.ProductList, WorkProduct->Name) < 0)
        Env.Config->AddProduct(WorkProduct->Name);
    MenuItem4->SetValue(WorkProduct->Name);
}

void TBinSetupForm::InitMenuItem5() {
    const char* help = IsLiquid ? (UseUSUnits ? "CONFIGURE THE FLOW PULSES PER GALLON" : "CONFIGURE THE FLOW PULSES PER LITRE")
                                : (UseUSUnits ? "CONFIGURE THE FLOW PULSES PER POUND"
                                              : "CONFIGURE THE FLOW PULSES PER KILOGRAM");
    NumberRow(5, "CAL FACTOR", help);
    MenuItem5->SetMenuType(emt_DOUBLE);
    MenuItem5->SetUnits(IsLiquid ? (UseUSUnits ? "PPG" : "PPL") : (UseUSUnits ? "PPP" : "PPK"));
    CalFactorRow.Bind(MenuItem5, &ShownCalFactor, WorkBin->CalFactor, FactorUnits(), 0.0, 9999.9, 2);
}

void TBinSetupForm::InitMenuItem6() {
    NumberRow(6, "TEST PULSES", "SPECIFY THE NUMBER OF TEST PULSES");
    MenuItem6->SetMenuType(emt_INTEGER);
    MenuItem6->SetIntMin(0);
    MenuItem6->SetIntMax(600);
    // The row edits ShownCounts; WorkBin gets the value when MenuItem6ButtonAction commits.
    ShownCounts = WorkBin->Counts;
    MenuItem6->SetIntValue(&ShownCounts);
}

void TBinSetupForm::InitMenuItem7() {
    const char* help = IsLiquid ? (UseUSUnits ? "ENTER THE FLOW VOLUME IN GALLONS" : "ENTER THE FLOW VOLUME IN LITRES")
                                : (UseUSUnits ? "ENTER THE WEIGHT IN POUNDS" : "ENTER THE WEIGHT IN KILOGRAMS");
    NumberRow(7, IsLiquid ? "TEST VOLUME" : "TEST WEIGHT", help);
    MenuItem7->SetMenuType(emt_DOUBLE);
    MenuItem7->SetDoubleMin(0.0);
    MenuItem7->SetDoubleMax(10000.0);
    MenuItem7->SetDecimalPlaces(2);
    MenuItem7->SetUnits(IsLiquid ? (UseUSUnits ? "Gal" : "L") : (UseUSUnits ? "Pds" : "Kgs"));
    // Tied straight to TestAmount, in the units on the screen. The amount itself goes into no
    // record; the factor worked out from it is converted when MenuItem7ButtonAction commits.
    MenuItem7->SetDoubleValue(&TestAmount);
}

void TBinSetupForm::InitMenuItem8() {
    // A gearbox drive has no calibration speed row, so WorkBin->CalSpeed passes through the page
    // unchanged.
    if (BinDriveType == kGearbox) return HideRow(*this, 8);
    const bool gate = BinDriveType == kGateActuator;
    NumberRow(8, gate ? "GATE HEIGHT" : "CAL SPEED",
              gate ? "ENTER A GATE HEIGHT PERCENTAGE THAT IS ABOUT THE OPERATING HEIGHT"
                   : "ENTER THE PERCENT OF THE DRIVES MAX RPM (1-10)");
    MenuItem8->SetMenuType(emt_INTEGER);
    MenuItem8->SetIntMin(1);
    // The range depends on the drive: a stored 40 stays 40 for a gate actuator and becomes 10 for
    // the other drives.
    MenuItem8->SetIntMax(gate ? 100 : 10);
    // The speed (gate height) shown is the one held, stored and sent: a new
    // job's 0 becomes the row's least value at once.
    WorkBin->CalSpeed = std::clamp(WorkBin->CalSpeed, 1, gate ? 100 : 10);
    ShownCalSpeed = WorkBin->CalSpeed;
    MenuItem8->SetIntValue(&ShownCalSpeed);
}

void TBinSetupForm::InitMenuItem9() {
    NumberRow(9, "CAL PULSES", "");
    MenuItem9->SetMenuType(emt_INTEGER);
    MenuItem9->SetIntMin(0);
    MenuItem9->SetIntMax(10000);
    // The row reads CalPulses itself, so code that changes the count only has to force a redraw.
    // It is a display row, hence no button and no editing.
    MenuItem9->SetIntValue(&CalPulses);
    MenuItem9->SetHasButton(false);
    MenuItem9->setEnabled(false);
}

void TBinSetupForm::InitMenuItem10() {
    if (!IsLiquid) return HideRow(*this, 10);
    NumberRow(10, "Set PRV", "SET USE OF PRESSURE RELIEF VALVE");
    MenuItem10->SetMenuType(emt_STRING);
    MenuItem10->SetButtonType(ebt_DRILL_DOWN);
    // The value serves as a status text: ManualRowAction writes ACTIVE or PLEASE WAIT, and
    // EndManualTimerTimer empties it.
    MenuItem10->SetValue("");
}

void TBinSetupForm::InitMenuItem11() {
    if (!IsLiquid) return HideRow(*this, 11);
    NumberRow(11, "FLUSH", "SET FLUSH");
    MenuItem11->SetMenuType(emt_STRING);
    MenuItem11->SetButtonType(ebt_DRILL_DOWN);
    MenuItem11->SetValue("");
}

void TBinSetupForm::InitMenuItem12() {
    if (BinDriveType == kGateActuator) return HideRow(*this, 12);
    NumberRow(12, UseUSUnits ? "2/10 Ac Test" : "2/10 HA Test",
              UseUSUnits ? "START 2 TENTHS OF AN ACRE TEST" : "START 2 TENTHS OF A HECTARE TEST");
    MenuItem12->SetMenuType(emt_STRING);
    MenuItem12->SetButtonType(ebt_DRILL_DOWN);
    // TestTimerTimer shows the actual rate here during a test, and EndAreaTest the outcome.
    MenuItem12->SetValue("");
}

// ---- commits --------------------------------------------------------------------------

pages::SRowUnits TBinSetupForm::ShownIn(int metric, int us) const { return {metric, UseUSUnits ? us : metric}; }

// A factor per unit grows where an amount would shrink: 10 pulses per litre are 37.85 per US
// gallon, the same multiplication that turns 10 gallons into litres. In metric, ShownIn returns
// the same unit twice and the number stays as it is.
pages::SRowUnits TBinSetupForm::FactorUnits() const {
    // Pulses per litre (kilogram) convert as gallons (pounds) per minute into litres (kilograms) per minute.
    return IsLiquid ? ShownIn(eut_GAL_PER_MIN, eut_L_PER_MIN) : ShownIn(eut_LB_PER_MIN, eut_KG_PER_MIN);
}

// The comparison comes before the assignment, or a change could never be seen. Sending the same
// factor again raises no flag.
void TBinSetupForm::SendCalFactor() {
    if (CVRCProdCalBase* cal = ControllerProdCal()) {
        if (cal->CalValue != WorkBin->CalFactor) ProdCalChanged = true;
        cal->CalValue = WorkBin->CalFactor;
    }
}

// The working copy takes the rate even without a rig; the controller's live bin follows when there
// is one. Its old value is compared before it is overwritten, so BinConfigChanged goes up only for
// a real change. Rows 2, 3, 6 and 8 work the same way.
void TBinSetupForm::MenuItem1ButtonAction() {
    setup::NumberRowPress(*this, MenuItem1, {.Commit = [&] {
        RateRow.Commit(WorkBin->TargetRate);
        if (!Rig) return;
        OnController(*Rig, [&](auto& record) {
            auto* bin = record.GetBin(BinNumber);
            if (!bin) return;
            if (bin->RequiredRate != WorkBin->TargetRate) BinConfigChanged = true;
            bin->RequiredRate = WorkBin->TargetRate;
        });
    }});
}

void TBinSetupForm::MenuItem2ButtonAction() {
    setup::NumberRowPress(*this, MenuItem2, {.Commit = [&] {
        // Copied without a unit conversion, matching InitMenuItem2, which shows the step just as
        // it is held.
        WorkBin->RateStep = ShownStep;
        if (!Rig) return;
        OnController(*Rig, [&](auto& record) {
            auto* bin = record.GetBin(BinNumber);
            if (!bin) return;
            if (bin->RateStep != WorkBin->RateStep) BinConfigChanged = true;
            bin->RateStep = WorkBin->RateStep;
        });
    }});
}

void TBinSetupForm::MenuItem3ButtonAction() {
    setup::NumberRowPress(*this, MenuItem3, {.Commit = [&] {
        CapacityRow.Commit(WorkBin->TankMax);
        // Read after Commit, so BinMax gets litres or kilograms even when the screen shows gallons
        // or pounds.
        const double metric = WorkBin->TankMax;
        if (!Rig) return;
        OnController(*Rig, [&](auto& record) {
            auto* bin = record.GetBin(BinNumber);
            if (!bin) return;
            if (bin->BinMax != metric) BinConfigChanged = true;
            bin->BinMax = metric;
        });
    }});
}

// The first press opens the choice and the second takes it over. Between the two, PickList and
// PickListIndex hold the choice, and the VIEW ALL page can change it.
void TBinSetupForm::MenuItem4ButtonAction() {
    if (!Env.Config) return;
    if (EditState == 0) {
        // Built anew at the start of each edit, so products added since the last one are included.
        PickList = TPickList(&Env.Config->Picklists.ProductList);
        PickListIndex = PickList.IndexOfName(MenuItem4->GetValue());
        EditState = 1;
        MenuItem4->SetMenuState(emss_TOGGLE);
        ShowUpDownButtons(true);
        ShowLeftRightButtons(false);
        ShowViewAllButton(true);
        return;
    }
    if (PickList) {
        // No entry chosen (the stored name is not listed): the product stays.
        if (PickListIndex >= 0 && PickListIndex < PickList.Count()) {
            const std::string name = PickList.Names(PickListIndex);
            if (const CProduct* product = Env.Config->Picklists.GetProductByName(name)) {
                // The product's rate and units go into the product record only; the bin's own
                // TargetRate stays as the user set it.
                WorkProduct->DefaultRate = product->DefaultRate;
                WorkProduct->Units = product->UnitId;
                if (CVRCProdCalBase* cal = ControllerProdCal()) {
                    // A different product needs saving on leaving, but the calibration value is
                    // not reset here.
                    if (cal->ProdId != product->Id) ProdCalChanged = true;
                    cal->ProdId = product->Id;
                }
            }
            WorkProduct->Name = name;
        }
        MenuItem4->SetValue(WorkProduct->Name);
    }
    ShowViewAllButton(false);
    ShowLeftRightButtons(true);
    // Without a PickList, ViewAllButtonAction does nothing, so the VIEW ALL page can't change a
    // row outside an edit.
    PickList = nullptr;
    PickListIndex = -1;
    EditState = 0;
    MenuItem4->SetMenuState(emss_SELECTED);
}

void TBinSetupForm::MenuItem5ButtonAction() {
    setup::NumberRowPress(*this, MenuItem5,
                          {.Begun =
                               [this] {
                                   // Cleared for the run to come: while it is set, CalTimerTimer
                                   // turns itself off after a single read.
                                   CalStopRequested = false;
                                   ShowCalButton(true);
                               },
                           .Commit =
                               [this] {
                                   // Committing the factor ends a run that is going.
                                   if (CalRunning) StopButtonAction();
                                   CalFactorRow.Commit(WorkBin->CalFactor);
                                   SendCalFactor();
                               },
                           .Ended =
                               [this] {
                                   // A calibration run hides these buttons, so the end of the edit
                                   // brings them back whether or not one took place.
                                   ShowCalButton(false);
                                   ShowUpDownButtons(true);
                                   ShowEnterButton(true);
                                   ShowLeftRightButtons(true);
                               }});
}

void TBinSetupForm::MenuItem6ButtonAction() {
    setup::NumberRowPress(*this, MenuItem6, {.Commit = [&] {
        WorkBin->Counts = ShownCounts;
        if (!Rig) return;
        OnController(*Rig, [&](auto& record) {
            auto* bin = record.GetBin(BinNumber);
            if (!bin) return;
            if (bin->Counts != ShownCounts) BinConfigChanged = true;
            bin->Counts = ShownCounts;
        });
    }});
}

// Works out the calibration factor from the pulses of the last run and the amount the user
// measured.
void TBinSetupForm::MenuItem7ButtonAction() {
    setup::NumberRowPress(*this, MenuItem7, {.Commit = [&] {
        // Without counted pulses the factor stays as it is; a gate factor is
        // scaled only when it comes from pulses, so commits never compound.
        if (CalPulses == 0) return;
        if (TestAmount <= 0.0) {
            // A factor of 0 would wipe the controller's calibration.
            MessageBar1->SetCaption(IsLiquid ? "ENTER THE TEST VOLUME" : "ENTER THE TEST WEIGHT");
            return;
        }
        // 500 pulses for 25 kilograms give 20 pulses per kilogram. For a gate at a height of 50
        // the factor becomes 50 * 20 * 0.04 = 40.
        double factor = CalPulses / TestAmount;
        if (BinDriveType == kGateActuator) factor = WorkBin->CalSpeed * factor * 0.04;
        // Capped at the row's limit in the units on the screen, before the conversion to stored
        // units: 500 pulses for an amount of 0.01 would otherwise give 50,000.
        WorkBin->CalFactor = CalFactorRow.ToStored(std::min(factor, 9999.9));
        // Row 5 shows a copy of the factor, so it has to be refreshed after a change made from
        // this row.
        CalFactorRow.Reshow(WorkBin->CalFactor);
        SendCalFactor();
    }});
}

void TBinSetupForm::MenuItem8ButtonAction() {
    setup::NumberRowPress(*this, MenuItem8, {.Commit = [&] {
        WorkBin->CalSpeed = ShownCalSpeed;
        if (!Rig) return;
        OnController(*Rig, [&](auto& record) {
            auto* bin = record.GetBin(BinNumber);
            if (!bin) return;
            // A CalSpeed of 3 with a MaxRPM of 255 gives 76, the fraction dropped.
            // WriteControllerRecords uses the same formula, so the two must change together.
            const int32_t rpm = ShownCalSpeed * bin->MaxRPM / 10;
            if (bin->CalSpeed != ShownCalSpeed || bin->CalRPM != rpm) BinConfigChanged = true;
            bin->CalSpeed = ShownCalSpeed;
            bin->CalRPM = rpm;
        });
    }});
}

// ---- calibration run ------------------------------------------------------------------

void TBinSetupForm::CalButtonAction() {
    // A run starts only from row 5 while it is being edited, the state in which its Begun step
    // shows the CAL button.
    if (EditState != 1 || CurrentItem != MenuItem5) return;
    ShowUpDownButtons(false);
    HideEnterCancelButtons();
    ShowLeftRightButtons(false);
    HideFifthPositionButtons();
    HideSixthPositionButtons();
    ShowStopButton(true);
    // The page's count, the amount and the shared counter all go to 0 before the start, so no
    // pulse of an earlier run enters the new factor. The amount of 0 makes row 7 ask for a new
    // measurement.
    CalPulses = 0;
    TestAmount = 0.0;
    MenuItem9->ForceValueReDraw();
    MenuItem7->ForceValueReDraw();
    if (Env.Work) Env.Work->SetVrcCalibrationCount(0);
    // Raised even without an App, since StopButtonAction needs it to put the page back.
    CalRunning = true;
    if (!App) return;
    App->StartVrcCalibrationTest(BinNumber);
    ScreenClock().Sleep(1000);
    // Set again for each run, because StopButtonAction leaves the interval at 1000.
    CalTimer->SetInterval(500);
    CalTimer->SetEnabled(true);
}

// Ends a run from the STOP button or from a commit of the factor. It also closes the edit of row
// 5, so the amount can be entered in row 7 next.
void TBinSetupForm::StopButtonAction() {
    if (EditState != 1 || !CalRunning) return;
    // Dropped first, so a further call returns at the test above.
    CalRunning = false;
    ShowUpDownButtons(true);
    ShowLeftRightButtons(true);
    ShowEnterButton(true);
    if (App) {
        App->StopVrcTest();
        ScreenClock().Sleep(1000);
    }
    // Read after the stop command and the pause, so pulses counted in that second are included.
    if (Env.Work) CalPulses = Env.Work->GetVrcCalibrationCount();
    MenuItem9->ForceValueReDraw();
    // Set before the timer restarts, which makes its next tick the last.
    CalStopRequested = true;
    // One more read a second on: the controller's last pulses.
    CalTimer->SetEnabled(false);
    CalTimer->SetInterval(1000);
    CalTimer->SetEnabled(true);
    HideFirstPositionButtons();
    EditState = 0;
    MenuItem5->SetMenuState(emss_SELECTED);
}

// Copies the shared pulse count into row 9. Polling ends by itself once the user has moved to a
// row other than 5 or 12, or after the one read that follows StopButtonAction.
void TBinSetupForm::CalTimerTimer() {
    if (CurrentItem != MenuItem5 && CurrentItem != MenuItem12) {
        CalTimer->SetEnabled(false);
        return;
    }
    if (Env.Work) CalPulses = Env.Work->GetVrcCalibrationCount();
    MenuItem9->ForceValueReDraw();
    if (CalStopRequested) CalTimer->SetEnabled(false);
}

// ---- PRV and flush --------------------------------------------------------------------

void TBinSetupForm::LockPage(CUIMenuItem* keep) {
    // keep is the row that must stay pressable, because its second press ends a manual run. The
    // area test passes nullptr and locks every row.
    for (CUIMenuItem* item : MenuItems)
        if (item != keep) item->setEnabled(false);
    for (CAVButton* b : {ActivateButton, CalButton, UpButton, DownButton, EnterButton, LeftButton, RightButton,
                         ExitButton})
        b->setEnabled(false);
}

void TBinSetupForm::UnlockPage() {
    // Building the rows anew, rather than enabling each, keeps row 9 disabled and unsuitable rows
    // hidden. It also resets their texts, so callers write a row's status after this call.
    InitMenuItems();
    for (CAVButton* b : {ActivateButton, CalButton, UpButton, DownButton, EnterButton, LeftButton, RightButton,
                         ExitButton})
        b->setEnabled(true);
}

// The first press starts a valve or flush run and the second ends it in two steps: ManualControl
// goes to 0 at once, and EndManualTimer stops the test and frees the page 2 s later. Presses
// during that wait are ignored.
void TBinSetupForm::ManualRowAction(CUIMenuItem* item, int manualControl) {
    // Only the VRC8500 has the valve; on a VRC8000 the row does nothing.
    if (!Rig || Rig->ControlType.load() != ect_VRC_8500 || !Vrc8500Bin) return;
    if (EndManualTimer->GetEnabled()) return;
    if (EditState == 0) {
        EditState = 1;
        item->SetMenuState(emss_TOGGLE);
        item->SetValue("ACTIVE");
        // Set before the test starts, so the record already holds the mode by then. The value must
        // be 1 to 255: it is narrowed to a byte, and EndWhatRuns reads 0 as no run.
        Vrc8500Bin->ManualControl = uint8_t(manualControl);
        ShowLeftRightButtons(false);
        ShowUpDownButtons(false);
        LockPage(item);
        if (App) App->StartVrcCalibrationTest(BinNumber);
        return;
    }
    EndManualTimer->SetEnabled(true);
    Vrc8500Bin->ManualControl = 0;
    item->SetValue("PLEASE WAIT");
}

void TBinSetupForm::EndManualTimerTimer() {
    // Turned off at its first tick, so it fires once per run; ManualRowAction then accepts presses
    // again.
    EndManualTimer->SetEnabled(false);
    if (App) App->StopVrcTest();
    EditState = 0;
    ShowLeftRightButtons(true);
    ShowUpDownButtons(true);
    // Comes before the row's state and text are set, as it rebuilds the rows.
    UnlockPage();
    if (CurrentItem == MenuItem10 || CurrentItem == MenuItem11) {
        CurrentItem->SetMenuState(emss_SELECTED);
        CurrentItem->SetValue("");
    }
}

// ---- 2/10 area test -------------------------------------------------------------------

void TBinSetupForm::ColourActivate(bool pressed) {
    const auto& c = Colors();
    ActivateButton->SetButtonColor(TColor(pressed ? c.ButtonRevMajorColor : c.ButtonMajorColor));
    ActivateButton->SetTextColor(TColor(pressed ? c.ButtonRevMinorColor : c.ButtonMinorColor));
}

void TBinSetupForm::MenuItem12ButtonAction() {
    // A running test keeps the row to itself; TestTimerTimer ends it.
    if (TestTimer->GetEnabled()) return;
    setup::NumberRowPress(*this, MenuItem12,
                          {.Begun =
                               [this] {
                                   ColourActivate(false);
                                   ShowActivateButton(true);
                                   ShowLeftRightButtons(false);
                                   ShowUpDownButtons(false);
                               },
                           .Commit =
                               [this] {
                                   // Ending the edit withdraws both requests, so none stays up in
                                   // the controller record.
                                   if (Rig) OnController(*Rig, [](auto& record) {
                                       record.PrimeRequest = false;
                                       record.TestRequest = false;
                                   });
                               },
                           .Ended =
                               [this] {
                                   MenuItem12->SetValue("");
                                   ShowActivateButton(false);
                                   ShowLeftRightButtons(true);
                                   ShowUpDownButtons(true);
                               }});
}

void TBinSetupForm::ActivateButtonAction() {
    // Refuses a second start while a test runs, and any start outside an edit of row 12.
    if (EditState != 1 || CurrentItem != MenuItem12 || TestTimer->GetEnabled() || !Rig) return;
    OnController(*Rig, [](auto& record) {
        // PrimeRequest is lowered before TestRequest goes up, so this code never has both raised
        // at once.
        record.PrimeRequest = false;
        record.TestRequest = true;
    });
    ColourActivate(true);
    MenuItem12->SetValue("TEST STARTING");
    // The first look comes after 5 s. TestTimerTimer takes any BinStatus but 2 as the end, so a
    // look before the controller reports 2 would finish the test at once.
    TestTimer->SetInterval(5000);
    TestTimer->SetEnabled(true);
    LockPage(nullptr);
}

// The common end of an area test, complete or aborted. Requests and TestActive are cleared, and
// the page is freed with ACTIVATE shown again, ready for another test.
void TBinSetupForm::EndAreaTest(const char* text) {
    TestTimer->SetEnabled(false);
    if (Rig) OnController(*Rig, [](auto& record) {
        record.PrimeRequest = false;
        record.TestRequest = false;
        record.TestActive = false;
    });
    ColourActivate(false);
    UnlockPage();
    ShowActivateButton(true);
    // Comes after UnlockPage, which would replace the outcome with an empty value.
    MenuItem12->SetValue(text);
}

void TBinSetupForm::TestTimerTimer() {
    // Shortens the first wait of 5 s to a look every 500 ms.
    TestTimer->SetInterval(500);
    if (!Rig) return EndAreaTest(kTestAborted);
    // A controller that stops reporting would keep the page locked for
    // good: the kernel's watchdog clears the comms flag after 5 s.
    if (!App || !App->GetKernel() || !Env.Work || !Env.Work->GetVrcCommsOk()) return EndAreaTest(kTestAborted);
    // A BinStatus of 2 keeps the test going. Any other value ends it at this tick, and
    // kTestComplete then replaces the rate just shown.
    bool ended = false;
    OnController(*Rig, [&](auto& record) {
        auto* bin = record.GetBin(BinNumber);
        if (!bin) return;
        MenuItem12->SetValue(platform::FormatFixed(bin->ActualRate.load(), 2));
        ended = bin->BinStatus.load() != 2;
    });
    if (ended) EndAreaTest(kTestComplete);
}

// ---- VIEW ALL -------------------------------------------------------------------------

void TBinSetupForm::ViewAllButtonAction() {
    if (!PickList || PickList.Count() == 0 || !CurrentItem) return;
    TListSelectionForm picker(this, "SELECT ITEM FROM LIST", PickList, PickListIndex, false, false, Env.Config);
    picker.exec();
    const int line = picker.SelectedLine();
    // A line outside the list leaves the row and the index as they were.
    if (line < 0 || line >= PickList.Count()) return;
    const std::string name = picker.SelectedName();
    CurrentItem->SetValue(name);
    // Only the row's text and the index change here; the product is taken over when
    // MenuItem4ButtonAction commits.
    PickListIndex = PickList.IndexOfName(name);
}

// ---- leaving --------------------------------------------------------------------------

void TBinSetupForm::WriteJobRecords() {
    if (!Env.Job || !Env.Work) return;
    // Declared outside the locked block, so the records are copied under the lock but queued after
    // it is released.
    std::unique_ptr<CBinData> bin;
    std::unique_ptr<CBinProdData> product;
    {
        // The kernel writes Weight, Area and LoadArea into the newest record
        // on every live frame: compare and copy only what the page owns.
        std::lock_guard<std::recursive_mutex> g(Env.Work->GetLock());
        const CBinData* jobBin = Env.Job->FindBinData(BinNumber);
        const CBinProdData* jobProduct = Env.Job->FindBinProdData(BinNumber, WorkProduct->ProdNum);
        const bool binDiffers = !jobBin || jobBin->TargetRate != WorkBin->TargetRate ||
                                jobBin->RateStep != WorkBin->RateStep || jobBin->TankMax != WorkBin->TankMax ||
                                jobBin->CalFactor != WorkBin->CalFactor || jobBin->Counts != WorkBin->Counts ||
                                jobBin->CalSpeed != WorkBin->CalSpeed;
        const bool productDiffers = !jobProduct || jobProduct->Name != WorkProduct->Name ||
                                    jobProduct->DefaultRate != WorkProduct->DefaultRate ||
                                    jobProduct->Units != WorkProduct->Units;
        // One difference is enough to write both records, since a product record refers to its bin
        // record by BinDataId.
        if (!binDiffers && !productDiffers) return;
        // Starting from the job's newest record keeps the kernel's Weight, Area and LoadArea; the
        // page's values are then laid over it. WorkBin is the base only when the job has no record
        // for this bin.
        bin = std::make_unique<CBinData>(*(jobBin ? jobBin : WorkBin.get()));
        bin->TargetRate = WorkBin->TargetRate;
        bin->RateStep = WorkBin->RateStep;
        bin->TankMax = WorkBin->TankMax;
        bin->CalFactor = WorkBin->CalFactor;
        bin->Counts = WorkBin->Counts;
        bin->CalSpeed = WorkBin->CalSpeed;
        bin->BinNum = BinNumber;
        product = std::make_unique<CBinProdData>(*WorkProduct);
    }
    if (!pages::CanQueue(Env, "the bin's job records")) return;
    // A new Id makes this a further record beside the earlier ones, which stay unchanged. The
    // product's link is set from it, so the bin's Id has to come first.
    bin->Id = Env.Job->NextBinDataId();
    if (JobHeader) bin->JobId = int32_t(JobHeader->Id);
    product->BinDataId = int32_t(bin->Id);
    product->Id = Env.Job->NextBinProdDataId();
    product->BinNum = BinNumber;
    // The product record only beside a bin record the job took.
    if (pages::AddJobRecord(Env, this, Env.Job->BinRecords, std::move(bin), "the bin's job record"))
        pages::AddJobRecord(Env, this, Env.Job->BinProdRecords, std::move(product), "the bin's product record");
    pages::FinishJobWrites(Env);
}

void TBinSetupForm::WriteControllerRecords() {
    if (!Rig) return;
    // The drive states are restored before the early return below, so the other bins get theirs
    // back even when nothing was changed.
    OnController(*Rig, [&](auto& record) {
        for (int n = 1; n <= 4; ++n)
            if (auto* bin = record.GetBin(n)) bin->DriveState = SavedDriveStates[size_t(n - 1)] ? 1 : 0;
    });
    if (!BinConfigChanged && !ProdCalChanged) return;
    const CProduct* product =
        Env.Config ? Env.Config->Picklists.GetProductByName(WorkProduct->Name) : nullptr;
    OnController(*Rig, [&](auto& record) {
        auto* bin = record.GetBin(BinNumber);
        if (!bin) return;
        // Written again although commits sent most of these: values limited while the rows were
        // built have had no commit.
        bin->RequiredRate = WorkBin->TargetRate;
        bin->RateStep = WorkBin->RateStep;
        bin->BinMax = WorkBin->TankMax;
        bin->Counts = WorkBin->Counts;
        bin->CalRPM = WorkBin->CalSpeed * bin->MaxRPM / 10;
        if (bin->ProdCal) {
            // A name no longer in the list leaves the controller's product as it was.
            if (product) bin->ProdCal->ProdId = product->Id;
            bin->ProdCal->CalValue = WorkBin->CalFactor;
        }
    });
    // Both calibrations are marked and both controllers' records saved, whichever of them the rig
    // uses.
    if (Vrc8000Bin && Vrc8000Bin->ProdCal) Vrc8000Bin->ProdCal->IsSetup = true;
    if (Vrc8500Bin && Vrc8500Bin->ProdCal) Vrc8500Bin->ProdCal->IsSetup = true;
    DBConnection* db = Env.Config ? Env.Config->Db : nullptr;
    const std::string key = "rig " + std::to_string(Rig->Id);
    pages::SaveAll(this, db, Rig->VRC8000Params, key);
    pages::SaveAll(this, db, Rig->VRC8500Params, key);
}

void TBinSetupForm::EndWhatRuns() {
    // Both conditions are read before anything is reset. The timer covers the 2 s of PLEASE WAIT,
    // when ManualControl is already 0 but StopVrcTest hasn't been called yet.
    const bool manual = Vrc8500Bin && (Vrc8500Bin->ManualControl.load() != 0 || EndManualTimer->GetEnabled());
    const bool areaTest = TestTimer->GetEnabled();
    if (manual) {
        Vrc8500Bin->ManualControl = 0;
        BinConfigChanged = true;  // saved as 0, never as the valve left open
    }
    if (areaTest && Rig) OnController(*Rig, [](auto& record) {
        record.PrimeRequest = false;
        record.TestRequest = false;
        record.TestActive = false;
    });
    // One stop serves whichever run was going; an idle page sends none.
    if ((CalRunning || manual || areaTest) && App) App->StopVrcTest();
    CalRunning = false;
}

// The order matters: EndWhatRuns asks TestTimer and EndManualTimer whether a run is going, so they
// are turned off after it. It can also raise BinConfigChanged, so it must precede
// WriteControllerRecords.
void TBinSetupForm::FormDestroy() {
    CalTimer->SetEnabled(false);
    EndWhatRuns();
    TestTimer->SetEnabled(false);
    EndManualTimer->SetEnabled(false);
    WriteJobRecords();
    WriteControllerRecords();
}
