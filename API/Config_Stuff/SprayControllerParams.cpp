#include "API/Config_Stuff/SprayControllerParams.h"

namespace {

// The two tables share one column list but for two names.
template <class R>
void DescribeSprayColumns(R& r, CColumnShadows& shadows, DBColumns& c, double& ninth, const char* ninthName,
                          int32_t& eleventh, const char* eleventhName) {
    shadows.Clear();
    c.Key("RigId", r.RigId).Constraint("PRIMARY KEY UNIQUE");
    c.Int("IsSetup", r.IsSetup);
    c.Text("CommsPort", shadows.Bind(r.CommsPort)).NullReadsAs("COM2");
    c.Int("BaudRateEnum", r.BaudRateEnum);
    c.Float("RateStep", r.RateStep);
    c.Float("RateAlarm", r.RateAlarm);
    c.Float("TargetRate", r.TargetRate);
    c.Float("ActualRate", r.ActualRate);
    c.Float(ninthName, ninth);
    c.Int("SectionsStatus", r.SectionsStatus);
    c.Int(eleventhName, eleventh);
    // ControlRate lives in ResI1; the other reserved columns are left alone
    // by an UPDATE.
    c.Int("ResI1", r.ControlRate);
    c.Reserved("ResI2", DBSqlType::Integer, DBOnUpdate::Keep);
    c.Reserved("ResF1", DBSqlType::Float, DBOnUpdate::Keep);
    c.Reserved("ResF2", DBSqlType::Float, DBOnUpdate::Keep);
    c.Reserved("ResF3", DBSqlType::Float, DBOnUpdate::Keep);
}

}  // namespace

// ---------------------------------------------------------------- 7300

CSprayController7300Params::CSprayController7300Params(int32_t rigId) : RigId(rigId) { SetDefaults(); }

void CSprayController7300Params::SetDefaults() {
    IsSetup = false;
    CommsPort = "COM2";
    BaudRateEnum = 8;
    RateStep = 10.0;
    RateAlarm = 10.0;
    ControlRate = false;
    TargetRate = 0.0;
    ActualRate = 0.0;
    Flow = 0.0;
    SectionsStatus = 0;
    SecondLineStatus = 0;
}

void CSprayController7300Params::CopyFrom(const CSprayController7300Params& other) {
    if (&other == this) return;
    RigId = other.RigId;
    IsSetup = other.IsSetup;
    CommsPort = other.CommsPort.Get();
    BaudRateEnum = other.BaudRateEnum;
    RateStep = other.RateStep;
    RateAlarm = other.RateAlarm;
    ControlRate = other.ControlRate;
    TargetRate = other.TargetRate;
    ActualRate = other.ActualRate;
    Flow = other.Flow;
    SectionsStatus = other.SectionsStatus;
    SecondLineStatus = other.SecondLineStatus;
}

bool CSprayController7300Params::Equals(const CSprayController7300Params& other) const {
    return RigId == other.RigId && IsSetup == other.IsSetup && CommsPort.Get() == other.CommsPort.Get() &&
           BaudRateEnum == other.BaudRateEnum && RateStep == other.RateStep && RateAlarm == other.RateAlarm &&
           ControlRate == other.ControlRate && TargetRate == other.TargetRate && ActualRate == other.ActualRate &&
           Flow == other.Flow && SectionsStatus == other.SectionsStatus && SecondLineStatus == other.SecondLineStatus;
}

void CSprayController7300Params::DescribeColumns(DBColumns& c) {
    DescribeSprayColumns(*this, Shadows, c, Flow, "Flow", SecondLineStatus, "SecondLineStatus");
}

// ---------------------------------------------------------------- 73V1

CSprayController73V1Params::CSprayController73V1Params(int32_t rigId) : RigId(rigId) { SetDefaults(); }

void CSprayController73V1Params::SetDefaults() {
    IsSetup = false;
    CommsPort = "COM2";
    BaudRateEnum = 8;
    RateStep = 10.0;
    RateAlarm = 10.0;
    ControlRate = false;
    TargetRate = 100.0;
    ActualRate = 0.0;
    GroundSpeed = 0.0;
    SectionsStatus = 0;
    RunHoldStatus = 0;
}

void CSprayController73V1Params::CopyFrom(const CSprayController73V1Params& other) {
    if (&other == this) return;
    RigId = other.RigId;
    IsSetup = other.IsSetup;
    CommsPort = other.CommsPort.Get();
    BaudRateEnum = other.BaudRateEnum;
    RateStep = other.RateStep;
    RateAlarm = other.RateAlarm;
    ControlRate = other.ControlRate;
    TargetRate = other.TargetRate;
    ActualRate = other.ActualRate;
    GroundSpeed = other.GroundSpeed;
    SectionsStatus = other.SectionsStatus;
    RunHoldStatus = other.RunHoldStatus;
}

bool CSprayController73V1Params::Equals(const CSprayController73V1Params& other) const {
    return RigId == other.RigId && IsSetup == other.IsSetup && CommsPort.Get() == other.CommsPort.Get() &&
           BaudRateEnum == other.BaudRateEnum && RateStep == other.RateStep && RateAlarm == other.RateAlarm &&
           ControlRate == other.ControlRate && TargetRate == other.TargetRate && ActualRate == other.ActualRate &&
           GroundSpeed == other.GroundSpeed && SectionsStatus == other.SectionsStatus &&
           RunHoldStatus == other.RunHoldStatus;
}

void CSprayController73V1Params::DescribeColumns(DBColumns& c) {
    DescribeSprayColumns(*this, Shadows, c, GroundSpeed, "GroundSpeed", RunHoldStatus, "RunHoldStatus");
}

DBSql CSprayController73V1Params::GetCreateSql() {
    DBSql sql = CSharedRecord::GetCreateSql();
    const std::string from = "ActualRate FLOAT";
    if (auto at = sql.Text.find(from); at != std::string::npos) sql.Text.replace(at, from.size(), "ActualRAte FLOAT");
    return sql;
}
