/*
 * Defaults, copying and comparison of each pod record are expanded from one field macro per record
 * kind, so a field added to the macro joins all three at once. The column lists are written by
 * hand: a new field is not stored until it gets a line in DescribeColumns too. Each list starts
 * with DescribeLinkRecordHead, which clears the shadows, so nothing may be bound before that call.
 * Fields of atomic or locked-text type reach their columns through Shadows.Bind, plain fields
 * directly.
 */
#include "API/Config_Stuff/MistboxParams.h"

#include "API/Config_Stuff/LinkRecordColumns.h"

// ---------------------------------------------------------------- 6106

CMistbox6106Params::CMistbox6106Params(int32_t rigId) : RigId(rigId) { SetDefaults(); }

// Leaves RigId alone. The tank starts full: TankLevel and TankMax are both 5000 and TankUsed is 0.
// FlushVolume needs its own line because it is not in the field macro.
void CMistbox6106Params::SetDefaults() {
    AV_MISTBOX6106_FIELDS(AV_FIELD_DEFAULT)
    FlushVolume = 0.0;
}

// Takes over the key as well, so saving the target afterwards addresses the source rig's row. The
// target's FlushVolume keeps its value.
void CMistbox6106Params::CopyFrom(const CMistbox6106Params& other) {
    if (&other == this) return;
    RigId = other.RigId;
    AV_MISTBOX6106_FIELDS(AV_FIELD_COPY)
}

bool CMistbox6106Params::Equals(const CMistbox6106Params& other) const {
    if (&other == this) return true;
    // Nothing stands between the RigId test and the macro, so each AV_FIELD_SAME expansion has to
    // bring its own leading operator.
    return RigId == other.RigId AV_MISTBOX6106_FIELDS(AV_FIELD_SAME);
}

// Whether a field goes through Shadows.Bind follows its type in the macro; making a plain field
// atomic means adding Bind here.
void CMistbox6106Params::DescribeColumns(DBColumns& c) {
    DescribeLinkRecordHead(*this, Shadows, c);
    c.Float("RateStep", Shadows.Bind(RateStep));
    c.Int("CoverageControl", CoverageControl);
    c.Float("TankMax", Shadows.Bind(TankMax));
    c.Float("TankLevel", Shadows.Bind(TankLevel));
    c.Float("TankUsed", Shadows.Bind(TankUsed));
    c.Float("TankAlarm", TankAlarm);
    c.Float("RateAlarm", RateAlarm);
    c.Float("PressureLow", PressureLow);
    c.Float("PressureHigh", PressureHigh);
    c.Float("LookAheadOn", LookAheadOn);
    c.Float("LookAheadOff", LookAheadOff);
    c.Float("TargetRate", Shadows.Bind(TargetRate));
    c.Float("PPL", Shadows.Bind(PPL));
    c.Float("Wheel", Shadows.Bind(Wheel));
    c.Float("SlowHoldPoint", SlowHoldPoint);
    c.Float("SecondLineOn", Shadows.Bind(SecondLineOn));
    c.Float("SecondLineOff", Shadows.Bind(SecondLineOff));
    c.Int("ValveResponse", Shadows.Bind(ValveResponse));
    c.Float("PressureOffset", Shadows.Bind(PressureOffset));
    c.Int("Sections", Sections);
    c.Int("SecondLine", Shadows.Bind(SecondLine));
    c.Int("SecondLineStep", Shadows.Bind(SecondLineStep));
    c.Int("PressureSensing", Shadows.Bind(PressureSensing));
    c.Int("LinePriority", Shadows.Bind(LinePriority));
    c.Int("SpeedSensing", Shadows.Bind(SpeedSensing));
    c.Float("SlowHold", Shadows.Bind(SlowHold));
    c.Int("ResI1", Shadows.Bind(MinimumPwm));
    // The generic pod keeps this setting in ResI1, so rows cannot be carried between the two
    // tables by column name.
    c.Int("ResI2", Shadows.Bind(SectionValve));
    // No field stands behind these columns.
    c.Reserved("ResF1", DBSqlType::Float, DBOnUpdate::Keep);
    c.Reserved("ResF2", DBSqlType::Float, DBOnUpdate::Keep);
    c.Reserved("ResF3", DBSqlType::Float, DBOnUpdate::Keep);
}

// Fills a temporary record, whose other fields hold defaults, and names the two columns to write.
// For rig 3 with 1200 and 3800, only those figures go to the row with RigId 3; the temporary's
// TargetRate of 50 must stay out, or it would overwrite the operator's setting. The names must
// match those in DescribeColumns.
DBSql CMistbox6106Params::TankFiguresUpdateSql(int32_t rigId, double tankLevel, double tankUsed) {
    CMistbox6106Params figures(rigId);
    figures.TankLevel = tankLevel;
    figures.TankUsed = tankUsed;
    return figures.GetUpdateSqlOf({"TankLevel", "TankUsed"});
}

// ---------------------------------------------------------------- automatic pods

CMistboxAutoParams::CMistboxAutoParams(int32_t rigId) : RigId(rigId) { SetDefaults(); }

// BaudRateEnum 8 is "19200" in the baud rate conversion.
void CMistboxAutoParams::SetDefaults() { AV_MISTBOX_AUTO_FIELDS(AV_FIELD_DEFAULT) }

// Protected, and reached through each subclass's CopyFrom, which accepts its own class only, so a
// 6107 record cannot be copied into a 6110 one by mistake.
void CMistboxAutoParams::CopyFromAuto(const CMistboxAutoParams& other) {
    if (&other == this) return;
    RigId = other.RigId;
    AV_MISTBOX_AUTO_FIELDS(AV_FIELD_COPY)
}

bool CMistboxAutoParams::EqualsAuto(const CMistboxAutoParams& other) const {
    if (&other == this) return true;
    return RigId == other.RigId AV_MISTBOX_AUTO_FIELDS(AV_FIELD_SAME);
}

// Shared by the four automatic pod tables, so a column added here is added to all of them.
void CMistboxAutoParams::DescribeColumns(DBColumns& c) {
    DescribeLinkRecordHead(*this, Shadows, c);
    c.Int("CoverageControl", CoverageControl);
    c.Float("LookAheadOn", LookAheadOn);
    c.Float("LookAheadOff", LookAheadOff);
    c.StandardReserved(DBOnUpdate::Keep);
}

// ---------------------------------------------------------------- XXXX

CMistboxXXXXParams::CMistboxXXXXParams(int32_t rigId) : RigId(rigId) { SetDefaults(); }

// Both lines start with equal settings, each with its own full tank of 5000.
void CMistboxXXXXParams::SetDefaults() { AV_MISTBOXXXXX_FIELDS(AV_FIELD_DEFAULT) }

void CMistboxXXXXParams::CopyFrom(const CMistboxXXXXParams& other) {
    if (&other == this) return;
    RigId = other.RigId;
    AV_MISTBOXXXXX_FIELDS(AV_FIELD_COPY)
}

bool CMistboxXXXXParams::Equals(const CMistboxXXXXParams& other) const {
    if (&other == this) return true;
    return RigId == other.RigId AV_MISTBOXXXXX_FIELDS(AV_FIELD_SAME);
}

// Apart from the port text in the shared head, these fields are plain and bind directly, including
// the tank figures that are atomic in the 6106 record.
void CMistboxXXXXParams::DescribeColumns(DBColumns& c) {
    DescribeLinkRecordHead(*this, Shadows, c);
    c.Float("RateStep", RateStep);
    c.Int("CoverageControl", CoverageControl);
    c.Float("TankMax1", TankMax1);
    c.Float("TankMax2", TankMax2);
    c.Float("TankLevel1", TankLevel1);
    c.Float("TankLevel2", TankLevel2);
    c.Float("TankUsed1", TankUsed1);
    c.Float("TankUsed2", TankUsed2);
    c.Float("TankAlarm1", TankAlarm1);
    c.Float("TankAlarm2", TankAlarm2);
    c.Float("RateAlarm1", RateAlarm1);
    c.Float("RateAlarm2", RateAlarm2);
    c.Float("PressureHigh1", PressureHigh1);
    c.Float("PressureHigh2", PressureHigh2);
    c.Float("PressureLow1", PressureLow1);
    c.Float("PressureLow2", PressureLow2);
    c.Float("LookAheadOn", LookAheadOn);
    c.Float("LookAheadOff", LookAheadOff);
    c.Float("TargetRate1", TargetRate1);
    c.Float("TargetRate2", TargetRate2);
    c.Float("PPL1", PPL1);
    c.Float("PPL2", PPL2);
    c.Float("Wheel", Wheel);
    c.Float("SlowHoldPoint", SlowHoldPoint);
    c.Float("SecondLineOn", SecondLineOn);
    c.Float("SecondLineOff", SecondLineOff);
    c.Int("ValveResponse1", ValveResponse1);
    c.Int("ValveResponse2", ValveResponse2);
    c.Float("PressureOffset1", PressureOffset1);
    c.Float("PressureOffset2", PressureOffset2);
    c.Int("Sections", Sections);
    c.Int("SecondLine", SecondLine);
    c.Int("SecondLineStep", SecondLineStep);
    c.Int("PressureSensing1", PressureSensing1);
    c.Int("PressureSensing2", PressureSensing2);
    c.Int("SpeedSensing", SpeedSensing);
    c.Float("SlowHold", SlowHold);
    c.Int("LinePriority", LinePriority);
    // Here ResI1 holds the section valve mode, where the 6106 table has the minimum PWM.
    c.Int("ResI1", SectionValve);
    c.Reserved("ResI2", DBSqlType::Integer, DBOnUpdate::Keep);
    c.Reserved("ResF1", DBSqlType::Float, DBOnUpdate::Keep);
    c.Reserved("ResF2", DBSqlType::Float, DBOnUpdate::Keep);
    c.Reserved("ResF3", DBSqlType::Float, DBOnUpdate::Keep);
}
