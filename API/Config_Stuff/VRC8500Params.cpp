/*
 * Holds the reset, copy, comparison and column mapping for the VRC8500's tree of record, bins and
 * calibrations. The flow is the VRC8000's: a field list handles each level's own members and the
 * vrcrecords helpers handle the level below. The column lists are much longer, because more
 * inputs, outputs and link states are stored. Saving and loading start at the record and pass
 * through the shared helpers, so the bins need no save or load call of their own here.
 */
#include "API/Config_Stuff/VRC8500Params.h"

#include "API/Config_Stuff/LinkRecordColumns.h"

// ---------------------------------------------------------------- product calibration

CVRC8500ProdCalParams::CVRC8500ProdCalParams(int32_t rigId, int32_t binNum)
    : TVRCProdCal(rigId, binNum, 5000.0) {}

// ---------------------------------------------------------------- bin

CVRC8500BinParams::CVRC8500BinParams(int32_t rigId, int32_t binNum) : RigId(rigId), BinNum(binNum) { SetDefaults(); }

void CVRC8500BinParams::SetBinNum(int32_t n) {
    BinNum = n;
    // The null test lets the bin be renumbered even when it holds no calibration.
    if (ProdCal) ProdCal->BinNum = n;
}

void CVRC8500BinParams::SetDefaults() {
    // The list also holds members the link writes, so resetting a bin in use puts DriveState back
    // to 0 along with the set-up values.
    AV_VRC8500_BIN_FIELDS(AV_FIELD_DEFAULT)
    vrcrecords::ResetProdCal(*this);
}

void CVRC8500BinParams::CopyFrom(const CVRC8500BinParams& other) {
    if (&other == this) return;
    RigId = other.RigId;
    BinNum = other.BinNum;
    // The list covers more than the stored set-up: run-time members such as DriveState come across
    // as well.
    AV_VRC8500_BIN_FIELDS(AV_FIELD_COPY)
    vrcrecords::CopyProdCal(*this, other);
}

bool CVRC8500BinParams::Equals(const CVRC8500BinParams& other) const {
    if (&other == this) return true;
    // The calibrations are compared first, and && ends the test at the first difference, so the
    // bin's own fields are read only when the calibrations match.
    return vrcrecords::SameProdCal(*this, other) && RigId == other.RigId &&
           BinNum == other.BinNum AV_VRC8500_BIN_FIELDS(AV_FIELD_SAME);
}

// ---------------------------------------------------------------- record

CVRC8500Params::CVRC8500Params(int32_t rigId) : RigId(rigId) { SetDefaults(); }

// Bins count from 1, so a loop over them runs from 1 to kBins inclusive; GetBin(0) gives nullptr.
CVRC8500BinParams* CVRC8500Params::GetBin(int n) const { return vrcrecords::BinAt(*this, n); }

void CVRC8500Params::SetDefaults() {
    // ResetAckCount starts at 4294967295, the largest 32-bit value, where adding one wraps to 0;
    // the VRC8000's starts at 0. tPodState starts at 1, not 0.
    AV_VRC8500_FIELDS(AV_FIELD_DEFAULT)
    vrcrecords::ResetBins(*this);
}

void CVRC8500Params::CopyFrom(const CVRC8500Params& other) {
    if (&other == this) return;
    RigId = other.RigId;
    // LiquidPressure, AnalogInputs and SpareDigital are std::array members of atomics, which
    // cannot be assigned whole, so the copy macro has to handle them element by element.
    AV_VRC8500_FIELDS(AV_FIELD_COPY)
    vrcrecords::CopyBins(*this, other);
}

bool CVRC8500Params::Equals(const CVRC8500Params& other) const {
    if (&other == this) return true;
    // Live members are in the list too, so a record the link is updating can differ from a copy
    // just taken although no set-up value was changed.
    return vrcrecords::SameBins(*this, other) && RigId == other.RigId AV_VRC8500_FIELDS(AV_FIELD_SAME);
}

bool CVRC8500Params::SaveAll(DBConnection* db) { return vrcrecords::SaveAll(*this, db); }
bool CVRC8500Params::LoadAll(DBConnection* db) { return vrcrecords::LoadAll(*this, db); }
bool CVRC8500Params::LoadProductCalibrations(DBConnection* db) {
    return vrcrecords::LoadProductCalibrations(*this, db);
}

// ---------------------------------------------------------------- columns

void CVRC8500Params::DescribeColumns(DBColumns& c) {
    // The shared head comes first, then this model's columns. Members that other threads touch are
    // atomics and are bound through Shadows; the rest are bound directly.
    DescribeLinkRecordHead(*this, Shadows, c);
    c.Float("TankAlarm", Shadows.Bind(TankAlarm));
    c.Float("RateAlarm", RateAlarm);
    c.Float("LookAheadOn", Shadows.Bind(LookAheadOn));
    c.Float("LookAheadOff", Shadows.Bind(LookAheadOff));
    c.Int("AutoShutOff", Shadows.Bind(AutoShutOff));
    c.Int("AuxAlarm", Shadows.Bind(AuxAlarm));
    // Bound through Shadows because it is atomic in this model; the VRC8000 keeps SpeedSensing as
    // a plain member and binds it directly.
    c.Int("SpeedSensing", Shadows.Bind(SpeedSensing));
    c.Int("RpmInput1Type", RpmInput1Type);
    c.Int("RpmInput2Type", RpmInput2Type);
    c.Int("FanEnabled1", Shadows.Bind(FanEnabled1));
    c.Int("AirEnabled1", Shadows.Bind(AirEnabled1));
    c.Int("FanEnabled2", Shadows.Bind(FanEnabled2));
    c.Int("AirEnabled2", Shadows.Bind(AirEnabled2));
    c.Int("DepthEnabled", Shadows.Bind(DepthEnabled));
    c.Int("AuxEnabled", AuxEnabled);
    c.Int("PumpEnabled1", Shadows.Bind(PumpEnabled1));
    c.Int("PumpEnabled2", Shadows.Bind(PumpEnabled2));
    // Fans, air and pumps each have two channels, and every channel has its own lower and upper
    // limit. All of these limits default to 0.
    c.Int("LowFan1Alarm", Shadows.Bind(LowFan1Alarm));
    c.Int("HighFan1Alarm", Shadows.Bind(HighFan1Alarm));
    c.Float("LowAir1Alarm", Shadows.Bind(LowAir1Alarm));
    c.Float("HighAir1Alarm", Shadows.Bind(HighAir1Alarm));
    c.Int("LowFan2Alarm", Shadows.Bind(LowFan2Alarm));
    c.Int("HighFan2Alarm", Shadows.Bind(HighFan2Alarm));
    c.Float("LowAir2Alarm", Shadows.Bind(LowAir2Alarm));
    c.Float("HighAir2Alarm", Shadows.Bind(HighAir2Alarm));
    c.Int("SlowPump1Alarm", Shadows.Bind(SlowPump1Alarm));
    c.Int("FastPump1Alarm", Shadows.Bind(FastPump1Alarm));
    c.Int("SlowPump2Alarm", Shadows.Bind(SlowPump2Alarm));
    c.Int("FastPump2Alarm", Shadows.Bind(FastPump2Alarm));
    c.Int("RateAlarmPercent", RateAlarmPercent);
    c.Int("BinCapacityPercent", BinCapacityPercent);
    c.Int("DepthHoldPoint", Shadows.Bind(DepthHoldPoint));
    c.Int("IsOil", IsOil);
    c.Int("HasWheelSensor", HasWheelSensor);
    // The link writes this member from its own thread, so the stored number is the one in force
    // when the column's value was taken.
    c.Int("CalDriveNumber", Shadows.Bind(CalDriveNumber));
    c.Float("WorkRate", Shadows.Bind(WorkRate));
    c.Float("TripArea", Shadows.Bind(TripArea));
    c.Float("LoadArea", Shadows.Bind(LoadArea));
    c.Float("Distance", Shadows.Bind(Distance));
    c.Int("ValveOutputEnabled5", Shadows.Bind(ValveOutputEnabled5));
    c.Int("ValveOutputEnabled6", Shadows.Bind(ValveOutputEnabled6));
    c.Int("ValveOutputType5", Shadows.Bind(ValveOutputType5));
    c.Int("ValveOutputType6", Shadows.Bind(ValveOutputType6));
    // The default 0 names no bin, since bins run from 1 to 4. Code that passes this value to
    // GetBin must expect nullptr.
    c.Int("ValveOutputRelatedBin5", Shadows.Bind(ValveOutputRelatedBin5));
    c.Int("ValveOutputRelatedBin6", Shadows.Bind(ValveOutputRelatedBin6));
    c.Int("tWheelFactor", Shadows.Bind(tWheelFactor));
    c.Int("tMachineWidth", Shadows.Bind(tMachineWidth));
    // tPodState, tResetAck and tReadyCount come from the link and tGPSSpeed from the kernel, yet
    // they are stored beside the set-up, so a saved row also records run state.
    c.Int("tPodState", Shadows.Bind(tPodState));
    c.Int("tPrimeTimer", Shadows.Bind(tPrimeTimer));
    c.Int("tTenthHaSpeed", Shadows.Bind(tTenthHaSpeed));
    c.Int("tResetAck", Shadows.Bind(tResetAck));
    c.Int("tReadyCount", Shadows.Bind(tReadyCount));
    c.Int("tGPSSpeed", Shadows.Bind(tGPSSpeed));
    // These stored members are separate from the live ones with similar names: tBlockageSeekFlags
    // is a plain 8-bit member with a column, BlockageSeekFlags a 16-bit atomic that gets none
    // here.
    c.Int("tBlockageSeekFlags", tBlockageSeekFlags);
    c.Int("tBlockageAlarm1", tBlockageAlarm1);
    c.Int("tBlockageAlarm2", tBlockageAlarm2);
    c.Int("tBlockageVoltage1", tBlockageVoltage1);
    c.Int("tBlockageVoltage2", tBlockageVoltage2);
    c.Int("tBlockageHoldFlags", tBlockageHoldFlags);
    c.Int("tSpareChannelControl", tSpareChannelControl);
    // An UPDATE resets the reserved columns (the VRC8000's leaves them).
    c.StandardReserved(DBOnUpdate::Zero);
}

void CVRC8500BinParams::DescribeColumns(DBColumns& c) {
    // The two callbacks add this model's columns at two different points of the shared bin layout,
    // so swapping them would move the columns.
    vrcrecords::DescribeBinColumns(
        *this, Shadows, c,
        [&] {
            // The limits belong to the bin, but the live readings sit in the record's
            // LiquidPressure array, counted from 0: bin 3 is read from LiquidPressure[2].
            c.Int("LiquidPressureEnabled", Shadows.Bind(LiquidPressureEnabled));
            c.Float("LiquidPressureLowAlarm", Shadows.Bind(LiquidPressureLowAlarm));
            c.Float("LiquidPressureHighAlarm", Shadows.Bind(LiquidPressureHighAlarm));
        },
        [&] {
            // All three default to 0, which for ValveControlType means direct and for ValveControl
            // means close.
            c.Int("ManualControl", Shadows.Bind(ManualControl));
            c.Int("ValveControlType", Shadows.Bind(ValveControlType));
            c.Int("ValveControl", Shadows.Bind(ValveControl));
        });
}
