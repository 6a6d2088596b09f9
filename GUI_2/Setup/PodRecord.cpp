/*
 * Moves pod settings between a rig's two kinds of pod record and the one SPodValues copy that the
 * pages edit. ModelOf picks the record from the control type, Load copies it out, and Store writes
 * one page's group of fields back and then saves the record. The write runs inside the rig edit,
 * so it is either made there or reported as false with no save. The last two functions add and
 * remove an entry of the second-line pick list, which is not part of the record.
 */
#include "GUI_2/Setup/PodRecord.h"

#include <algorithm>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/ListHelper.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/KernelContext.h"
#include "GUI_2/Pages/PageSave.h"
#include "GUI_2/Setup/SetupRules.h"

namespace podsetup {

namespace {
// OfferRate2 and WithdrawRate2 find the entry by this exact text, so both have to use the same
// constant.
constexpr const char* kRate2Entry = "RATE 2=3";
}

// Two control types share the 6106 record, so switching a rig between them keeps the same pod
// values. None makes Load return its defaults and Store return false.
ePodModel ModelOf(const CRigParams& rig) {
    switch (rig.ControlType.load()) {
        case ect_AUTO_SPRAY_BOOM_6106:
        case ect_AUTO_SPRAY_BOOM_6120: return ePodModel::Mistbox6106;
        case ect_AUTO_SPRAY_BOOM_XXXX: return ePodModel::MistboxXXXX;
        default: return ePodModel::None;
    }
}

// Only the 6106 title uses the page number: page 2 gives "MIST BOX 6106 2 / 3". The other titles
// are the same on each page.
std::string TitleOf(int32_t controlType, int page) {
    switch (controlType) {
        case ect_AUTO_SPRAY_BOOM_6106: return "MIST BOX 6106 " + std::to_string(page) + " / 3";
        case ect_AUTO_SPRAY_BOOM_6120: return "MIST BOX 6106 PWM";
        case ect_AUTO_SPRAY_BOOM_XXXX: return "MIST BOX XXXX";
        default: return {};
    }
}

// The whole-number part as stored, also outside the row's 1..100 (the
// page shows and keeps what is stored); only a value no int holds is
// damaged and lands on a limit.
int WholePercent(double stored) {
    int whole = 0;
    // 12.9 gives 12 and 250.0 stays 250. A value too large for an int is judged by its sign alone,
    // so 1e300 gives 100 and -1e300 gives 1.
    if (!TryTruncate(stored, whole)) return stored < 0.0 ? 1 : 100;  // NaN too lands on 100
    return whole;
}

SPodValues Load(const CRigParams& rig) {
    SPodValues v;
    switch (ModelOf(rig)) {
        case ePodModel::Mistbox6106: {
            const CMistbox6106Params& r = rig.Mistbox6106Params;
            v.CommsPort = r.CommsPort.Get();
            v.CoverageControl = r.CoverageControl;
            v.LookAheadOn = r.LookAheadOn, v.LookAheadOff = r.LookAheadOff;
            v.RateAlarm = WholePercent(r.RateAlarm), v.TankAlarm = WholePercent(r.TankAlarm);
            v.SecondLineOn = r.SecondLineOn, v.SecondLineOff = r.SecondLineOff;
            v.PressureLow = r.PressureLow, v.PressureHigh = r.PressureHigh;
            v.SecondLine = r.SecondLine, v.SecondLineStep = r.SecondLineStep;
            v.LinePriority = r.LinePriority, v.SpeedSensing = r.SpeedSensing;
            // This record has no second-line columns, so the second values are set to 0 here, and
            // Write6106 leaves them out when it stores.
            v.PressureSensing = r.PressureSensing, v.PressureSensing2 = 0;
            v.ValveResponse = r.ValveResponse, v.ValveResponse2 = 0;
            v.PressureOffset = r.PressureOffset, v.PressureOffset2 = 0.0;
            v.SlowHold = r.SlowHold, v.Wheel = r.Wheel;
            v.SectionValve = r.SectionValve, v.MinimumPwm = r.MinimumPwm;
            break;
        }
        case ePodModel::MistboxXXXX: {
            const CMistboxXXXXParams& r = rig.MistboxXXXXParams;
            v.CommsPort = r.CommsPort.Get();
            v.CoverageControl = r.CoverageControl;
            v.LookAheadOn = r.LookAheadOn, v.LookAheadOff = r.LookAheadOff;
            // Alarms and pressure limits have one working value for both lines. Sensing, valve
            // response and pressure offset below keep a separate value per line.
            v.RateAlarm = WholePercent(r.RateAlarm1), v.TankAlarm = WholePercent(r.TankAlarm1);
            v.SecondLineOn = r.SecondLineOn, v.SecondLineOff = r.SecondLineOff;
            v.PressureLow = r.PressureLow1, v.PressureHigh = r.PressureHigh1;
            v.SecondLine = r.SecondLine, v.SecondLineStep = r.SecondLineStep;
            v.LinePriority = r.LinePriority, v.SpeedSensing = r.SpeedSensing;
            v.PressureSensing = r.PressureSensing1, v.PressureSensing2 = r.PressureSensing2;
            v.ValveResponse = r.ValveResponse1, v.ValveResponse2 = r.ValveResponse2;
            v.PressureOffset = r.PressureOffset1, v.PressureOffset2 = r.PressureOffset2;
            v.SlowHold = r.SlowHold, v.Wheel = r.Wheel;
            // MinimumPwm is not read for this model: it keeps the default 1 in the copy, and
            // WriteXXXX does not write it.
            v.SectionValve = r.SectionValve;
            break;
        }
        case ePodModel::None: break;
    }
    return v;
}

namespace {

// Each case writes one page's group and nothing else. The copy holds the values of all three pages
// as they were at loading, so writing more would put older values over what another page has
// stored since.
void Write6106(CMistbox6106Params& r, const SPodValues& v, ePodFields which, bool port) {
    switch (which) {
        case ePodFields::SectionsAndAlarms:
            // When port is false the record keeps the port it has, whatever the working copy says.
            if (port) r.CommsPort.Set(v.CommsPort);
            r.CoverageControl = uint8_t(v.CoverageControl);
            r.LookAheadOn = v.LookAheadOn, r.LookAheadOff = v.LookAheadOff;
            r.RateAlarm = v.RateAlarm, r.TankAlarm = v.TankAlarm;
            r.SecondLineOn = v.SecondLineOn, r.SecondLineOff = v.SecondLineOff;
            r.PressureLow = v.PressureLow, r.PressureHigh = v.PressureHigh;
            break;
        case ePodFields::LinesAndWheel:
            r.SecondLine = v.SecondLine, r.PressureSensing = v.PressureSensing;
            r.Wheel = v.Wheel, r.SlowHold = v.SlowHold;
            r.ValveResponse = v.ValveResponse, r.LinePriority = v.LinePriority;
            r.PressureOffset = v.PressureOffset, r.SecondLineStep = v.SecondLineStep;
            r.SpeedSensing = v.SpeedSensing;
            break;
        case ePodFields::Valves: r.SectionValve = v.SectionValve, r.MinimumPwm = v.MinimumPwm; break;
    }
    // Set after any of the three groups, so storing a single page is enough to mark the record as
    // set up.
    r.IsSetup = true;
}

void WriteXXXX(CMistboxXXXXParams& r, const SPodValues& v, ePodFields which, bool port) {
    switch (which) {
        case ePodFields::SectionsAndAlarms:
            if (port) r.CommsPort.Set(v.CommsPort);
            r.CoverageControl = uint8_t(v.CoverageControl);
            r.LookAheadOn = v.LookAheadOn, r.LookAheadOff = v.LookAheadOff;
            // Storing this group makes the two lines equal: if the second column held another
            // alarm or limit, it is replaced by the working value.
            r.RateAlarm1 = r.RateAlarm2 = v.RateAlarm;
            r.TankAlarm1 = r.TankAlarm2 = v.TankAlarm;
            r.SecondLineOn = v.SecondLineOn, r.SecondLineOff = v.SecondLineOff;
            r.PressureLow1 = r.PressureLow2 = v.PressureLow;
            r.PressureHigh1 = r.PressureHigh2 = v.PressureHigh;
            break;
        case ePodFields::LinesAndWheel:
            r.SecondLine = v.SecondLine;
            r.PressureSensing1 = v.PressureSensing, r.PressureSensing2 = v.PressureSensing2;
            r.Wheel = v.Wheel, r.SlowHold = v.SlowHold;
            r.ValveResponse1 = v.ValveResponse, r.ValveResponse2 = v.ValveResponse2;
            r.LinePriority = v.LinePriority;
            r.PressureOffset1 = v.PressureOffset, r.PressureOffset2 = v.PressureOffset2;
            r.SecondLineStep = v.SecondLineStep, r.SpeedSensing = v.SpeedSensing;
            break;
        case ePodFields::Valves: r.SectionValve = v.SectionValve; break;
    }
    r.IsSetup = true;
}

}  // namespace

bool Store(const pages::SPageEnv& env, TUIBaseForm* page, CRigParams* rig, const SPodValues& v, ePodFields which) {
    // The model is worked out again from the rig's present type, so that type, not the one at
    // loading, decides which record is written.
    const ePodModel model = ModelOf(*rig);
    if (model == ePodModel::None) return false;
    // The pod link keeps the terminal controller's port in the record.
    const bool port = !(env.Work && env.Work->GetRQ9000Present());
    // Filled in by the edit itself, so it stays null if the edit did not run. The database save
    // below then has no record to work on and is skipped.
    CDBObjectBase* record = nullptr;
    const bool written = setup::CommitRigEdit(env, page, rig, [&] {
        if (model == ePodModel::Mistbox6106) {
            Write6106(rig->Mistbox6106Params, v, which, port);
            record = &rig->Mistbox6106Params;
        } else {
            WriteXXXX(rig->MistboxXXXXParams, v, which, port);
            record = &rig->MistboxXXXXParams;
        }
    });
    if (!written || !record) return false;
    // Saved after the edit has ended, so the job edit covers just the change in memory. The true
    // below stands for that change; the outcome of the save is not part of it.
    pages::SaveRecord(page, env.Config ? env.Config->Db : nullptr, *record, "rig " + std::to_string(rig->Id));
    return true;
}

// Calling this twice still leaves one entry, so one WithdrawRate2 takes it out again. Without a
// list both do nothing.
void OfferRate2() {
    if (SecondLinePicklist && SecondLinePicklist->IndexOf(kRate2Entry) < 0) SecondLinePicklist->Add(kRate2Entry);
}

void WithdrawRate2() {
    if (!SecondLinePicklist) return;
    // The position is looked up at each call because it is not remembered from OfferRate2. A
    // missing entry gives a negative index, and nothing is deleted.
    const int at = SecondLinePicklist->IndexOf(kRate2Entry);
    if (at >= 0) SecondLinePicklist->Delete(at);
}

}  // namespace podsetup
