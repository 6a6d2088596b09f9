#include "API/Config_Stuff/VRC8000Params.h"

// ---------------------------------------------------------------- product calibration

CVRC8000ProdCalParams::CVRC8000ProdCalParams(int32_t rigId, int32_t binNum) : CVRCProdCalBase(rigId, binNum, 0.0) {}

// ---------------------------------------------------------------- bin

CVRC8000BinParams::CVRC8000BinParams(int32_t rigId, int32_t binNum) : RigId(rigId), BinNum(binNum) { SetDefaults(); }

void CVRC8000BinParams::SetBinNum(int32_t n) {
    BinNum = n;
    if (ProdCal) ProdCal->BinNum = n;
}

void CVRC8000BinParams::SetDefaults() {
    AV_VRC8000_BIN_FIELDS(AV_FIELD_DEFAULT)
    // The calibration is reset in place: a link thread may hold it.
    if (!ProdCal) ProdCal = std::make_unique<CVRC8000ProdCalParams>(RigId, BinNum);
    ProdCal->RigId = RigId;
    ProdCal->BinNum = BinNum;
    ProdCal->SetDefaults();
}

void CVRC8000BinParams::CopyFrom(const CVRC8000BinParams& other) {
    if (&other == this) return;
    RigId = other.RigId;
    BinNum = other.BinNum;
    AV_VRC8000_BIN_FIELDS(AV_FIELD_COPY)
    if (other.ProdCal) {
        if (!ProdCal) ProdCal = std::make_unique<CVRC8000ProdCalParams>(RigId, BinNum);
        ProdCal->CopyFrom(*other.ProdCal);
    }
}

bool CVRC8000BinParams::Equals(const CVRC8000BinParams& other) const {
    if (&other == this) return true;
    const bool sameCal = (!ProdCal && !other.ProdCal) || (ProdCal && other.ProdCal && ProdCal->Equals(*other.ProdCal));
    return sameCal && RigId == other.RigId && BinNum == other.BinNum AV_VRC8000_BIN_FIELDS(AV_FIELD_SAME);
}

void CVRC8000BinParams::DescribeColumns(DBColumns& c) {
    Shadows.Clear();
    c.Key("RigId", RigId);
    c.Key("BinNum", BinNum);
    c.Int("DriveEnabled", DriveEnabled);
    c.Int("IsSetup", IsSetup);
    c.Float("RateStep", RateStep);
    c.Int("RatioAlarmLow", RatioAlarmLow);
    c.Int("RatioConfig", RatioConfig);
    c.Int("RatioAlarmHigh", RatioAlarmHigh);
    c.Float("BinMax", BinMax);
    c.Float("BinLevel", Shadows.Bind(BinLevel));
    c.Float("BinWeight", Shadows.Bind(BinWeight));
    c.Float("BinArea", Shadows.Bind(BinArea));
    c.Int("BinLowEnabled", BinLowEnabled);
    c.Int("RatioEnabled", RatioEnabled);
    c.Int("DriveType", DriveType);
    c.Int("PWM", PWM);
    c.Int("MotorFactor", MotorFactor);
    c.Int("RatioAlarmPoint", RatioAlarmPoint);
    c.Int("DriveState", Shadows.Bind(DriveState));
    c.Float("RequiredRate", RequiredRate);
    c.Int("Counts", Counts);
    c.Int("CalRPM", CalRPM);
    c.Int("MaxRPM", MaxRPM);
    c.Int("CalSpeed", CalSpeed);
    c.StandardReserved(DBOnUpdate::Keep);
}

// ---------------------------------------------------------------- record

CVRC8000Params::CVRC8000Params(int32_t rigId) : RigId(rigId) { SetDefaults(); }

CVRC8000BinParams* CVRC8000Params::GetBin(int n) const {
    switch (n) {
        case 1: return Bin1.get();
        case 2: return Bin2.get();
        case 3: return Bin3.get();
        case 4: return Bin4.get();
        default: return nullptr;
    }
}

void CVRC8000Params::SetDefaults() {
    AV_VRC8000_FIELDS(AV_FIELD_DEFAULT)
    std::unique_ptr<CVRC8000BinParams>* bins[kBins] = {&Bin1, &Bin2, &Bin3, &Bin4};
    for (int i = 0; i < kBins; ++i) {
        auto& bin = *bins[i];
        // Bins are reset in place: a link thread may hold them.
        if (!bin) bin = std::make_unique<CVRC8000BinParams>(RigId, i + 1);
        bin->RigId = RigId;
        bin->SetBinNum(i + 1);
        bin->SetDefaults();
    }
}

void CVRC8000Params::CopyFrom(const CVRC8000Params& other) {
    if (&other == this) return;
    RigId = other.RigId;
    AV_VRC8000_FIELDS(AV_FIELD_COPY)
    for (int n = 1; n <= kBins; ++n)
        if (GetBin(n) && other.GetBin(n)) GetBin(n)->CopyFrom(*other.GetBin(n));
}

bool CVRC8000Params::Equals(const CVRC8000Params& other) const {
    if (&other == this) return true;
    for (int n = 1; n <= kBins; ++n) {
        const auto* a = GetBin(n);
        const auto* b = other.GetBin(n);
        if (!a || !b || !a->Equals(*b)) return false;
    }
    return RigId == other.RigId AV_VRC8000_FIELDS(AV_FIELD_SAME);
}

bool CVRC8000Params::SaveAll(DBConnection* db) { return vrcrecords::SaveAll(*this, db); }
bool CVRC8000Params::LoadAll(DBConnection* db) { return vrcrecords::LoadAll(*this, db); }
bool CVRC8000Params::LoadProductCalibrations(DBConnection* db) {
    return vrcrecords::LoadProductCalibrations(*this, db);
}

void CVRC8000Params::DescribeColumns(DBColumns& c) {
    Shadows.Clear();
    c.Key("RigId", RigId).Constraint("PRIMARY KEY UNIQUE");
    c.Int("IsSetup", IsSetup);
    c.Text("CommsPort", Shadows.Bind(CommsPort)).NullReadsAs("COM2");
    c.Int("BaudRateEnum", BaudRateEnum);
    c.Int("TankAlarm", TankAlarm);
    c.Int("RateAlarm", RateAlarm);
    c.Float("LookAheadOn", LookAheadOn);
    c.Float("LookAheadOff", LookAheadOff);
    c.Int("AutoShutOff", AutoShutOff);
    c.Int("AuxAlarm", AuxAlarm);
    c.Int("SpeedSensing", SpeedSensing);
    c.Int("FanEnabled", FanEnabled);
    c.Int("AirEnabled", AirEnabled);
    c.Int("DepthEnabled", DepthEnabled);
    c.Int("AuxEnabled", AuxEnabled);
    c.Int("LowFanAlarm", LowFanAlarm);
    c.Int("HighFanAlarm", HighFanAlarm);
    c.Float("LowAirAlarm", LowAirAlarm);
    c.Float("HighAirAlarm", HighAirAlarm);
    c.Int("DepthHoldPoint", DepthHoldPoint);
    c.Int("IsOil", IsOil);
    c.Float("WorkRate", Shadows.Bind(WorkRate));
    c.Float("TripArea", Shadows.Bind(TripArea));
    c.Float("LoadArea", Shadows.Bind(LoadArea));
    c.Float("Distance", Shadows.Bind(Distance));
    c.Int("tWheelFactor", tWheelFactor);
    c.Int("tMachineWidth", tMachineWidth);
    c.Int("tPrimeTimer", tPrimeTimer);
    c.Int("tTenthHaSpeed", tTenthHaSpeed);
    c.StandardReserved(DBOnUpdate::Keep);
}
