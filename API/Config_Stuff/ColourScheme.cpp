/*
 * Ties each colour member to a named column, with the id as the key. The names are plain strings,
 * so renaming a member leaves its column alone, while a new colour needs both a member in the
 * header and a line in DescribeColumns.
 */
#include "API/Config_Stuff/ColourScheme.h"

// Sets the id alone; the colours come from the header's initialisers, so records 1 and 2 start out
// alike until they are loaded or changed.
CColorDefines::CColorDefines(int32_t id) : Id(id) {}

void CColorDefines::DescribeColumns(DBColumns& c) {
    c.Key("Id", Id);
    // The default colours leave the top byte zero, so even white, 16777215, stays positive in a
    // signed 32-bit integer.
    c.Int("BaseColor", BaseColor);
    c.Int("BaseBGColor", BaseBGColor);
    c.Int("BaseMainControlColor", BaseMainControlColor);
    c.Int("BaseControlColor", BaseControlColor);
    c.Int("BaseControlSelectedColor", BaseControlSelectedColor);
    c.Int("BaseControlToggleColor", BaseControlToggleColor);
    c.Int("BaseControlEditColor", BaseControlEditColor);
    c.Int("ButtonMinorColor", ButtonMinorColor);
    c.Int("ButtonMajorColor", ButtonMajorColor);
    c.Int("ButtonRevMinorColor", ButtonRevMinorColor);
    c.Int("ButtonRevMajorColor", ButtonRevMajorColor);
    c.Int("OnColor", OnColor);
    c.Int("OffColor", OffColor);
    c.Int("ControlTopColor", ControlTopColor);
    c.Int("ControlBottomColor", ControlBottomColor);
    c.Int("ControlTextColor", ControlTextColor);
    c.Int("MessageBarTextColor", MessageBarTextColor);
    c.Int("MessageBarColor", MessageBarColor);
    c.Int("LevelStartColor", LevelStartColor);
    c.Int("LevelStopColor", LevelStopColor);
    c.Int("CoverageBGColor", CoverageBGColor);
    c.Int("CoverageLineColor", CoverageLineColor);
    c.Int("RunlineColor", RunlineColor);
    c.Int("MachineColor", MachineColor);
    c.Int("MachineOutlineColor", MachineOutlineColor);
    c.Int("BoundaryColor", BoundaryColor);
    c.Int("GuideVRoadColor", GuideVRoadColor);
    c.Int("GuideBGColor", GuideBGColor);
    c.Int("GuideMachineColor", GuideMachineColor);
    c.Int("GuideMachineOutlineColor", GuideMachineOutlineColor);
    c.Int("GuideDVDColor", GuideDVDColor);
    c.Int("GuideCenterLineColor", GuideCenterLineColor);
    // The spares are reset on every save.
    for (const char* spare : {"Spare1", "Spare2", "Spare3", "Spare4", "Spare5"})
        c.Reserved(spare, DBSqlType::Integer, DBOnUpdate::Zero);
}
