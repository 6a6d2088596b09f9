/*
 * Implements two spray controller records on a common base. The base handles the fields they
 * share, and each derived method calls its base counterpart first and then deals with its own two
 * fields. Both tables are described by one column routine, which receives those two members and
 * their column names from the derived record.
 */
#include "API/Config_Stuff/SprayControllerParams.h"

#include "API/Config_Stuff/LinkRecordColumns.h"

// ---------------------------------------------------------------- shared

CSprayControllerParamsBase::CSprayControllerParamsBase(int32_t rigId, double defaultTargetRate)
    : RigId(rigId), TargetRate(defaultTargetRate), defaultTargetRate_(defaultTargetRate) {}

// Leaves RigId alone, so a reset record keeps its key. The target rate returns to the value given
// to the constructor: 0 for the 7300 record, 100 for the 73V1 record.
void CSprayControllerParamsBase::SetDefaultsBase() {
    IsSetup = false;
    CommsPort = "COM2";
    BaudRateEnum = 8;
    RateStep = 10.0;
    RateAlarm = 10.0;
    ControlRate = false;
    TargetRate = defaultTargetRate_;
    ActualRate = 0.0;
    SectionsStatus = 0;
}

void CSprayControllerParamsBase::CopyFromBase(const CSprayControllerParamsBase& other) {
    if (&other == this) return;
    RigId = other.RigId;
    IsSetup = other.IsSetup;
    // Get returns a copy taken under the other record's lock, and the assignment then takes this
    // record's own lock. The two are not held together, so two records copying from each other
    // cannot deadlock.
    CommsPort = other.CommsPort.Get();
    BaudRateEnum = other.BaudRateEnum;
    RateStep = other.RateStep;
    RateAlarm = other.RateAlarm;
    ControlRate = other.ControlRate.load();
    TargetRate = other.TargetRate.load();
    ActualRate = other.ActualRate;
    SectionsStatus = other.SectionsStatus;
}

// Rates are compared exactly, without a tolerance. ActualRate and SectionsStatus count as well, so
// a change in either one alone makes two records differ.
bool CSprayControllerParamsBase::EqualsBase(const CSprayControllerParamsBase& other) const {
    return RigId == other.RigId && IsSetup == other.IsSetup && CommsPort.Get() == other.CommsPort.Get() &&
           BaudRateEnum == other.BaudRateEnum && RateStep == other.RateStep && RateAlarm == other.RateAlarm &&
           ControlRate.load() == other.ControlRate.load() && TargetRate.load() == other.TargetRate.load() && ActualRate == other.ActualRate &&
           SectionsStatus == other.SectionsStatus;
}

// The two tables share one column list but for two names.
void CSprayControllerParamsBase::DescribeColumnsBase(DBColumns& c, double& ninth, const char* ninthName,
                                                     int32_t& eleventh, const char* eleventhName) {
    DescribeLinkRecordHead(*this, Shadows, c);
    c.Float("RateStep", RateStep);
    c.Float("RateAlarm", RateAlarm);
    // TargetRate is atomic, so the column works on a shadow: the value taken here is what a
    // statement writes, and a loaded value reaches the live member only when ReadRow pulls the
    // shadows.
    c.Float("TargetRate", Shadows.Bind(TargetRate));
    c.Float("ActualRate", ActualRate);
    // Bound by reference, like the other derived field below, so the caller has to pass members of
    // the record and not locals, which would be gone when the column is used.
    c.Float(ninthName, ninth);
    c.Int("SectionsStatus", SectionsStatus);
    c.Int(eleventhName, eleventh);
    // ControlRate lives in ResI1; the other reserved columns are left alone
    // by an UPDATE.
    c.Int("ResI1", Shadows.Bind(ControlRate));
    c.Reserved("ResI2", DBSqlType::Integer, DBOnUpdate::Keep);
    c.Reserved("ResF1", DBSqlType::Float, DBOnUpdate::Keep);
    c.Reserved("ResF2", DBSqlType::Float, DBOnUpdate::Keep);
    c.Reserved("ResF3", DBSqlType::Float, DBOnUpdate::Keep);
}

// ---------------------------------------------------------------- 7300

CSprayController7300Params::CSprayController7300Params(int32_t rigId) : CSprayControllerParamsBase(rigId, 0.0) {
    // The base constructor sets only the key and the target rate; this call fills in the remaining
    // fields, the derived ones included.
    SetDefaults();
}

void CSprayController7300Params::SetDefaults() {
    SetDefaultsBase();
    Flow = 0.0;
    SecondLineStatus = 0;
}

void CSprayController7300Params::CopyFrom(const CSprayController7300Params& other) {
    if (&other == this) return;
    CopyFromBase(other);
    Flow = other.Flow;
    SecondLineStatus = other.SecondLineStatus;
}

bool CSprayController7300Params::Equals(const CSprayController7300Params& other) const {
    return EqualsBase(other) && Flow == other.Flow && SecondLineStatus == other.SecondLineStatus;
}

void CSprayController7300Params::DescribeColumns(DBColumns& c) {
    DescribeColumnsBase(c, Flow, "Flow", SecondLineStatus, "SecondLineStatus");
}

// ---------------------------------------------------------------- 73V1

CSprayController73V1Params::CSprayController73V1Params(int32_t rigId) : CSprayControllerParamsBase(rigId, 100.0) {
    SetDefaults();
}

void CSprayController73V1Params::SetDefaults() {
    SetDefaultsBase();
    GroundSpeed = 0.0;
    RunHoldStatus = 0;
}

void CSprayController73V1Params::CopyFrom(const CSprayController73V1Params& other) {
    if (&other == this) return;
    CopyFromBase(other);
    GroundSpeed = other.GroundSpeed;
    RunHoldStatus = other.RunHoldStatus;
}

bool CSprayController73V1Params::Equals(const CSprayController73V1Params& other) const {
    return EqualsBase(other) && GroundSpeed == other.GroundSpeed && RunHoldStatus == other.RunHoldStatus;
}

void CSprayController73V1Params::DescribeColumns(DBColumns& c) {
    // GroundSpeed takes the column place that Flow has in the 7300 table, and RunHoldStatus that
    // of SecondLineStatus.
    DescribeColumnsBase(c, GroundSpeed, "GroundSpeed", RunHoldStatus, "RunHoldStatus");
}

// Takes the generated statement and changes the case of one letter in a column name, for this
// table only. The search is case-sensitive and needs name and type with a single space between
// them; without a match the statement is returned unchanged. DescribeColumnsBase still binds the
// column as ActualRate, so the two spellings have to name the same column for the engine.
DBSql CSprayController73V1Params::GetCreateSql() {
    DBSql sql = CSharedRecord::GetCreateSql();
    const std::string from = "ActualRate FLOAT";
    if (auto at = sql.Text.find(from); at != std::string::npos) sql.Text.replace(at, from.size(), "ActualRAte FLOAT");
    return sql;
}
