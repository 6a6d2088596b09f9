/*
 * Holds a screen palette as plain integers with built-in defaults, so a new record can be used
 * before anything is loaded. The two overrides at the end give the base class the table name and
 * the columns.
 */
#pragma once
// One colour scheme of 32 colours (table "ColorDefines"): Id 1 is the day
// scheme the screens use, Id 2 the night scheme, kept alongside. A colour is
// 0x00BBGGRR (red in the low byte).
#include <cstdint>

#include "API/Config_Stuff/DBObjectBase.h"

class CColorDefines : public CDBObjectBase {
public:
    explicit CColorDefines(int32_t id = 1);

    int32_t Id;
    // 54527 is 0x00D4FF: red 255, green 212, blue 0.
    uint32_t BaseColor = 54527;
    uint32_t BaseBGColor = 16316664;
    uint32_t BaseMainControlColor = 16777215;
    uint32_t BaseControlColor = 12632256;
    uint32_t BaseControlSelectedColor = 54527;
    uint32_t BaseControlToggleColor = 12639424;
    uint32_t BaseControlEditColor = 15780518;
    uint32_t ButtonMinorColor = 16777215;
    uint32_t ButtonMajorColor = 0;
    uint32_t ButtonRevMinorColor = 16777215;
    uint32_t ButtonRevMajorColor = 8421376;
    // 32768 is 0x008000, a mid green, and the 255 of OffColor is pure red.
    uint32_t OnColor = 32768;
    uint32_t OffColor = 255;
    uint32_t ControlTopColor = 0;
    uint32_t ControlBottomColor = 16777215;
    uint32_t ControlTextColor = 0;
    uint32_t MessageBarTextColor = 65535;
    uint32_t MessageBarColor = 0;
    uint32_t LevelStartColor = 255;
    uint32_t LevelStopColor = 32768;
    uint32_t CoverageBGColor = 16777215;
    uint32_t CoverageLineColor = 0;
    // 16711680 is 0xFF0000, which is blue in this byte order, not red.
    uint32_t RunlineColor = 16711680;
    uint32_t MachineColor = 65535;
    uint32_t MachineOutlineColor = 0;
    uint32_t BoundaryColor = 32768;
    // 16776960 is 0xFFFF00: cyan here, while yellow is 65535.
    uint32_t GuideVRoadColor = 16776960;
    uint32_t GuideBGColor = 16777215;
    uint32_t GuideMachineColor = 65535;
    uint32_t GuideMachineOutlineColor = 0;
    uint32_t GuideDVDColor = 0;
    uint32_t GuideCenterLineColor = 0;

    void SetTableName() override { TableName = "ColorDefines"; }
    void DescribeColumns(DBColumns& c) override;
};
