/*
 * Resets, copies, compares and maps to columns the tree of one rig's record, its four bins and
 * their product calibrations. Each level expands its field list from the header for its own
 * members, then hands the level below to the vrcrecords helpers. A member added to a list
 * therefore joins the reset, copy and comparison together, but a stored one also needs a column
 * line here or in the shared column helpers.
 */
#include "API/Config_Stuff/VRC8000Params.h"

#include "API/Config_Stuff/LinkRecordColumns.h"

// ---------------------------------------------------------------- product calibration

CVRC8000ProdCalParams::CVRC8000ProdCalParams(int32_t rigId, int32_t binNum)
    : TVRCProdCal(rigId, binNum, 0.0) {}

// ---------------------------------------------------------------- bin

CVRC8000BinParams::CVRC8000BinParams(int32_t rigId, int32_t binNum) : RigId(rigId), BinNum(binNum) { SetDefaults(); }

void CVRC8000BinParams::SetBinNum(int32_t n) {
    BinNum = n;
    // The calibration holds its own bin number, so both must change together; assigning BinNum
    // directly would leave the calibration under the old bin.
    if (ProdCal) ProdCal->BinNum = n;
}

// RigId and BinNum are outside the field list, so a reset keeps the bin's identity. The
// constructor relies on this: it sets both before calling here.
void CVRC8000BinParams::SetDefaults() {
    AV_VRC8000_BIN_FIELDS(AV_FIELD_DEFAULT)
    vrcrecords::ResetProdCal(*this);
}

void CVRC8000BinParams::CopyFrom(const CVRC8000BinParams& other) {
    if (&other == this) return;
    // The identity is copied too, so afterwards this bin stands for the same rig and bin number as
    // the source.
    RigId = other.RigId;
    BinNum = other.BinNum;
    AV_VRC8000_BIN_FIELDS(AV_FIELD_COPY)
    vrcrecords::CopyProdCal(*this, other);
}

bool CVRC8000BinParams::Equals(const CVRC8000BinParams& other) const {
    if (&other == this) return true;
    // No && is written before the field list because its expansion has to supply one ahead of each
    // member.
    return vrcrecords::SameProdCal(*this, other) && RigId == other.RigId &&
           BinNum == other.BinNum AV_VRC8000_BIN_FIELDS(AV_FIELD_SAME);
}

void CVRC8000BinParams::DescribeColumns(DBColumns& c) {
    // The two empty callbacks are the places where a model can add bin columns of its own; the
    // VRC8500 fills both, this model neither.
    vrcrecords::DescribeBinColumns(*this, Shadows, c, [] {}, [] {});
}

// ---------------------------------------------------------------- record

CVRC8000Params::CVRC8000Params(int32_t rigId) : RigId(rigId) { SetDefaults(); }

CVRC8000BinParams* CVRC8000Params::GetBin(int n) const { return vrcrecords::BinAt(*this, n); }

void CVRC8000Params::SetDefaults() {
    AV_VRC8000_FIELDS(AV_FIELD_DEFAULT)
    vrcrecords::ResetBins(*this);
}

void CVRC8000Params::CopyFrom(const CVRC8000Params& other) {
    if (&other == this) return;
    RigId = other.RigId;
    // Each atomic is copied on its own, so a copy taken while the link runs can pair a new
    // WorkRate with an older TripArea.
    AV_VRC8000_FIELDS(AV_FIELD_COPY)
    vrcrecords::CopyBins(*this, other);
}

bool CVRC8000Params::Equals(const CVRC8000Params& other) const {
    if (&other == this) return true;
    return vrcrecords::SameBins(*this, other) && RigId == other.RigId AV_VRC8000_FIELDS(AV_FIELD_SAME);
}

// The tree walk is shared with the VRC8500, so a change in the helper affects both controllers.
bool CVRC8000Params::SaveAll(DBConnection* db) { return vrcrecords::SaveAll(*this, db); }
bool CVRC8000Params::LoadAll(DBConnection* db) { return vrcrecords::LoadAll(*this, db); }
bool CVRC8000Params::LoadProductCalibrations(DBConnection* db) {
    return vrcrecords::LoadProductCalibrations(*this, db);
}

void CVRC8000Params::DescribeColumns(DBColumns& c) {
    // Atomic members go through Shadows.Bind, while plain ones such as RateAlarm are passed
    // directly. A member that changes from one kind to the other needs its line here changed as
    // well.
    DescribeLinkRecordHead(*this, Shadows, c);
    // TankAlarm and RateAlarm are whole numbers here; the VRC8500 stores both as floating point.
    c.Int("TankAlarm", Shadows.Bind(TankAlarm));
    c.Int("RateAlarm", RateAlarm);
    c.Float("LookAheadOn", Shadows.Bind(LookAheadOn));
    c.Float("LookAheadOff", Shadows.Bind(LookAheadOff));
    c.Int("AutoShutOff", Shadows.Bind(AutoShutOff));
    c.Int("AuxAlarm", Shadows.Bind(AuxAlarm));
    c.Int("SpeedSensing", SpeedSensing);
    c.Int("FanEnabled", Shadows.Bind(FanEnabled));
    c.Int("AirEnabled", Shadows.Bind(AirEnabled));
    c.Int("DepthEnabled", Shadows.Bind(DepthEnabled));
    c.Int("AuxEnabled", AuxEnabled);
    c.Int("LowFanAlarm", Shadows.Bind(LowFanAlarm));
    c.Int("HighFanAlarm", Shadows.Bind(HighFanAlarm));
    c.Float("LowAirAlarm", Shadows.Bind(LowAirAlarm));
    c.Float("HighAirAlarm", Shadows.Bind(HighAirAlarm));
    c.Int("DepthHoldPoint", Shadows.Bind(DepthHoldPoint));
    c.Int("IsOil", IsOil);
    c.Float("WorkRate", Shadows.Bind(WorkRate));
    c.Float("TripArea", Shadows.Bind(TripArea));
    c.Float("LoadArea", Shadows.Bind(LoadArea));
    c.Float("Distance", Shadows.Bind(Distance));
    c.Int("tWheelFactor", Shadows.Bind(tWheelFactor));
    c.Int("tMachineWidth", Shadows.Bind(tMachineWidth));
    c.Int("tPrimeTimer", Shadows.Bind(tPrimeTimer));
    c.Int("tTenthHaSpeed", Shadows.Bind(tTenthHaSpeed));
    c.StandardReserved(DBOnUpdate::Keep);
}
