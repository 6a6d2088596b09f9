/*
 * Copies the 6106 record field by field into the settings the pod link uses.
 */
#include "API/Mistbox/PodRecords.h"

TPod6106Settings Pod6106SettingsFrom(const CMistbox6106Params& r) {
    // A field added to the settings keeps its initial value until it is also copied here.
    TPod6106Settings s;
    s.TargetRate = r.TargetRate;
    s.LinePriority = r.LinePriority;
    s.PPL = r.PPL;
    s.Wheel = r.Wheel;
    s.SlowHold = r.SlowHold;
    s.SecondLineOn = r.SecondLineOn;
    s.SecondLineOff = r.SecondLineOff;
    s.ValveResponse = r.ValveResponse;
    s.PressureOffset = r.PressureOffset;
    s.SecondLine = r.SecondLine;
    s.SecondLineStep = r.SecondLineStep;
    s.PressureSensing = r.PressureSensing;
    s.SpeedSensing = r.SpeedSensing;
    s.MinimumPwm = r.MinimumPwm;
    s.SectionValve = r.SectionValve;
    return s;
}
