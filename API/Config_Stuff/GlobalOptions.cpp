/*
 * Sets up, copies and loads the program-wide options row. The atomic options pass through shadows:
 * DescribeColumns binds them, and ReadRow pulls them back into the atomics once the base class has
 * read a row.
 */
#include "API/Config_Stuff/GlobalOptions.h"

#include "API/Platform/Files.h"

CConfigGlobals::CConfigGlobals() {
    JobFilePath = platform::ExecutableFolder().string();
    // An empty folder becomes "/", and "/opt/app" becomes "/opt/app/".
    if (JobFilePath.empty() || JobFilePath.back() != '/') JobFilePath += '/';
}

CConfigGlobals::CConfigGlobals(const CConfigGlobals& other) : CDBObjectBase(other) { *this = other; }

// Written out because atomics and the reference members ResI1 and ResF1 rule out a default
// assignment. The references stay on this object's own fields, and shadows_ is not copied. A new
// field must be added here too.
CConfigGlobals& CConfigGlobals::operator=(const CConfigGlobals& other) {
    if (&other == this) return *this;
    CDBObjectBase::operator=(other);
    Id = other.Id;
    ShutDownCorrectly = other.ShutDownCorrectly;
    CreateBoundaries.store(other.CreateBoundaries.load());
    DisplayUnits.store(other.DisplayUnits.load());
    JobFilePath = other.JobFilePath;
    LastJobId = other.LastJobId;
    ViewPortWidth = other.ViewPortWidth;
    UseNightColors = other.UseNightColors;
    ScreenBrightness.store(other.ScreenBrightness.load());
    DataDrive = other.DataDrive;
    SolidFill = other.SolidFill;
    NudgeAmount = other.NudgeAmount;
    ShowRateMap = other.ShowRateMap;
    MaxApplicationRate = other.MaxApplicationRate;
    return *this;
}

int CConfigGlobals::ReadRow(const DBRow& row) {
    const uint8_t before = RowLoaded;
    // Cleared so that the flag tells about this read alone: without a loaded row, old shadow
    // values must not reach the atomics. The earlier flag is merged back below.
    RowLoaded = 0;
    const int result = CDBObjectBase::ReadRow(row);
    if (RowLoaded) shadows_.Pull();
    RowLoaded = static_cast<uint8_t>(RowLoaded | before);
    return result;
}

void CConfigGlobals::DescribeColumns(DBColumns& c) {
    shadows_.Clear();
    c.Key("Id", Id);
    c.Int("ShutDownCorrectly", ShutDownCorrectly);
    c.Int("CreateBoundaries", shadows_.Bind(CreateBoundaries));
    c.Int("DisplayUnits", shadows_.Bind(DisplayUnits));
    c.Text("JobFilePath", JobFilePath);
    c.Int("LastJobId", LastJobId);
    c.Float("ViewPortWidth", ViewPortWidth);
    c.Int("UseNightColors", UseNightColors);
    c.Int("ScreenBrightness", shadows_.Bind(ScreenBrightness));
    c.Text("DataDrive", DataDrive);
    c.Int("SolidFill", SolidFill);
    c.Float("NudgeAmount", NudgeAmount);
    c.Int("ResI1", ShowRateMap);
    c.Reserved("ResI2", DBSqlType::Integer, DBOnUpdate::Keep);
    c.Float("ResF1", MaxApplicationRate);
    c.Reserved("ResF2", DBSqlType::Float, DBOnUpdate::Keep);
    c.Reserved("ResF3", DBSqlType::Float, DBOnUpdate::Keep);
}
