#pragma once
// The working copy the three pod setup pages edit: the 6106 record for the
// 6106 and 6120 pods (types 2 and 12), the XXXX record for the two-line pod
// (type 10), whose paired columns are read from the one ending in 1 and
// written into both. Each page stores only its own fields, through the job
// edit for the rig in use (the kernel reads these records between two
// passes; the pod link reads the shared ones), then saves the record.
//
//   SPodValues v = podsetup::Load(*rig);
//   v.TankAlarm = 20;
//   podsetup::Store(env, this, rig, v, podsetup::ePodFields::SectionsAndAlarms);
#include <cstdint>
#include <string>

#include "GUI_2/Pages/PageEnv.h"

class CRigParams;
class TUIBaseForm;

namespace podsetup {

enum class ePodModel { None, Mistbox6106, MistboxXXXX };
ePodModel ModelOf(const CRigParams& rig);

// Page `page` (1..3) title for the rig's type; empty for a type without pod pages.
std::string TitleOf(int32_t controlType, int page);

struct SPodValues {
    // Sections and alarms (page 1).
    std::string CommsPort;
    int CoverageControl = 0;
    double LookAheadOn = 0.0, LookAheadOff = 0.0;
    int RateAlarm = 1, TankAlarm = 1;  // whole percent, 1..100
    double SecondLineOn = 0.0, SecondLineOff = 0.0;
    double PressureLow = 0.0, PressureHigh = 0.0;
    // Lines, pressure, speed sensor (page 2); the second line's values are
    // 0 on the one-line 6106 record.
    uint8_t SecondLine = 0, SecondLineStep = 0, LinePriority = 0, SpeedSensing = 0;
    uint8_t PressureSensing = 0, PressureSensing2 = 0;
    int ValveResponse = 1, ValveResponse2 = 0;
    double PressureOffset = 0.0, PressureOffset2 = 0.0;
    double SlowHold = 0.0, Wheel = 0.0;
    // Valves (page 3).
    uint8_t SectionValve = 0;
    int MinimumPwm = 1;
};

// A stored alarm percentage as a whole number in 1..100: a damaged value
// (not finite, beyond any whole number) lands on the nearer limit.
int WholePercent(double stored);

// The record's values; the defaults for a type without pod pages.
SPodValues Load(const CRigParams& rig);

enum class ePodFields { SectionsAndAlarms, LinesAndWheel, Valves };

// Writes the fields of `which` (and IsSetup) into the rig's pod record, then
// saves it. False when the rig has no pod record or the job edit timed out
// (nothing written, the save-failed text shown). The port is left to the
// terminal controller while it is present.
bool Store(const pages::SPageEnv& env, TUIBaseForm* page, CRigParams* rig, const SPodValues& v, ePodFields which);

// "RATE 2=3" in the second-line list: present while the two-line pod's
// pages are open, added only when missing.
void OfferRate2();
void WithdrawRate2();

}  // namespace podsetup
