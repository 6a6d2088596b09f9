/*
 * Overwrites a colour scheme in memory with one of two fixed sets, for day or night. Each set
 * first writes the shared colours and then the few that differ, so the order within the Apply
 * functions matters. SetDayOrNight records the choice in the global options and picks the set; no
 * widget is told to repaint.
 */
#include "GUI_2/Controls/DayNightColours.h"

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/GlobalOptions.h"
#include "GUI_2/Platform/Graphics.h"

namespace {
constexpr TColor kAmber = RGB(255, 212, 0);
constexpr TColor kOrange = RGB(243, 108, 38);

// The colours day and night share; Apply* then set the ones that differ.
void ApplyCommon(CColorDefines& s) {
    s.BaseColor = kAmber;
    s.BaseBGColor = RGB(248, 248, 248);
    s.BaseMainControlColor = clWhite;
    s.BaseControlColor = RGB(192, 192, 192);
    s.BaseControlToggleColor = RGB(192, 220, 192);
    s.BaseControlEditColor = RGB(166, 202, 240);
    s.ButtonMinorColor = clWhite;
    s.ButtonMajorColor = clBlack;
    s.ButtonRevMinorColor = clWhite;
    s.ButtonRevMajorColor = RGB(0, 128, 128);
    s.OnColor = RGB(0, 128, 0);
    s.OffColor = RGB(255, 0, 0);
    s.ControlTopColor = clBlack;
    s.ControlBottomColor = clWhite;
    s.ControlTextColor = clBlack;
    s.MessageBarTextColor = kOrange;
    s.MessageBarColor = clBlack;
    s.LevelStartColor = RGB(255, 0, 0);
    s.LevelStopColor = RGB(0, 128, 0);
    s.RunlineColor = RGB(0, 0, 255);
    s.MachineColor = kOrange;
    s.MachineOutlineColor = clBlack;
    s.BoundaryColor = RGB(0, 128, 0);
    s.GuideMachineColor = kOrange;
    s.GuideMachineOutlineColor = clBlack;
    s.GuideDVDColor = clBlack;
}
}  // namespace

void ApplyDayColours(CColorDefines& s) {
    ApplyCommon(s);
    s.BaseControlSelectedColor = kAmber;
    s.CoverageBGColor = clWhite;
    s.CoverageLineColor = clBlack;
    s.GuideVRoadColor = RGB(0, 255, 255);
    s.GuideBGColor = clWhite;
    s.GuideCenterLineColor = clBlack;
}

unsigned SelectedTileFace(bool night) { return night ? RGB(96, 96, 96) : kAmber; }

void ApplyNightColours(CColorDefines& s) {
    // Sets the same fields after ApplyCommon as the day version does. A colour assigned in only
    // one of the two, and not in ApplyCommon, would survive a switch to the other set.
    ApplyCommon(s);
    s.BaseControlSelectedColor = kOrange;
    s.CoverageBGColor = clBlack;
    s.CoverageLineColor = clWhite;
    s.GuideVRoadColor = RGB(192, 192, 192);
    s.GuideBGColor = clBlack;
    s.GuideCenterLineColor = RGB(255, 0, 0);
}

void SetDayOrNight(CConfigParams& config, bool night) {
    // The options and the scheme are tested separately, so when one pointer is null the other part
    // is still updated.
    if (config.Globals) config.Globals->UseNightColors = night;
    if (CColorDefines* scheme = config.ColorScheme) night ? ApplyNightColours(*scheme) : ApplyDayColours(*scheme);
}
