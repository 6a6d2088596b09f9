#pragma once
// Fixed enumerations shown as pick lists of "NAME=value" entries, and the
// conversions between a stored value and the upper-case name on the screens.
// The lists are made by CreatePicklists and filled once by FillPicklists
// (the configuration object does both at start-up); the conversions use
// their own fixed tables, so a page that edits a list never changes them.
#include <cstdint>
#include <string>

#include "API/Config_Stuff/StringList.h"

class CCommPortLister;

enum ePicklistType : int8_t {
    eplt_YES_NO = 1,
    eplt_SECOND_LINE = 2,
    eplt_PRESSURE_KPA = 3,
    eplt_PRESSURE_PSI = 4,
    eplt_POD_ORIENTATION = 5,
    eplt_CONTROL_TYPE = 6,
    eplt_LEFT_RIGHT = 7,
    eplt_STEP_MODE = 8,
    eplt_DAY_NIGHT = 9,
    eplt_TEXT = 10,
    eplt_COVERAGE_CONTROL = 11,
    eplt_RATE_FLOW = 12,
    eplt_BAUD_RATE = 13,
    eplt_AUTOSTEER = 14,
    eplt_SPEED_SENSOR = 15,
    eplt_LINE_PRIORITY = 16,
    eplt_DISPLAY_UNITS = 17,
    eplt_FILE_TYPE = 18,
    eplt_DRIVE_TYPE = 19,
    eplt_ENABLED_DISABLED = 20,
    eplt_AUX_ALARM = 21,
    eplt_RPM_INPUT = 22,
    eplt_OUTPUT_VALVE = 23,
    eplt_VALVE_CONTROL = 24,
    eplt_HOLD_CONTROL = 25,
    eplt_SECTION_VALVE = 26,
};

// The lists; null until CreatePicklists.
extern CStringList* ControlTypePicklist;
extern CStringList* SecondLinePicklist;
extern CStringList* PressureKpaPicklist;
extern CStringList* PressurePsiPicklist;
extern CStringList* PodOrientationPicklist;
extern CStringList* LeftRightPicklist;
extern CStringList* YesNoPicklist;
extern CStringList* StepModePicklist;
extern CStringList* AutoSteerPicklist;
extern CStringList* DayNightPicklist;
extern CStringList* CommPortPicklist;
extern CStringList* CoverageControlPicklist;
extern CStringList* RateFlowPicklist;
extern CStringList* BaudRatePicklist;
extern CStringList* CompassPicklist;
extern CStringList* SpeedSensorPicklist;
extern CStringList* LinePriorityPicklist;
extern CStringList* DisplayUnitsPicklist;
extern CStringList* FileTypePicklist;
extern CStringList* DriveTypePicklist;
extern CStringList* EnabledDisabledPicklist;
extern CStringList* AuxAlarmPicklist;
extern CStringList* RpmInputPicklist;
extern CStringList* OutputValvePicklist;
extern CStringList* ValveControlPicklist;
extern CStringList* HoldControlPicklist;
extern CStringList* SectionValvePicklist;

// Creates every list not yet created (empty).
void CreatePicklists();
// Empties and fills every list. The port list comes from `lister`, or from
// a lister over the real machine when none is given.
void FillPicklists(const CCommPortLister* lister = nullptr);
// Frees the lists (end of the program, tests).
void FreePicklists();

// Upper-case name of a value: only its lowest byte counts, as a signed
// 8-bit number. "UnKnown" for a type outside 1..26 or a value without name.
std::string ValueToPicklistName(int type, int32_t value);
// For eplt_TEXT the value is already text and is returned unchanged.
std::string ValueToPicklistName(int type, const std::string& text);
// The platform-style form: `value` points to the value (an integer whose
// lowest byte is read, or for eplt_TEXT a std::string).
void ValueToPicklistName(std::string& out, int type, const void* value);
// Value of a name, compared ignoring case; 0 for an unknown name, eplt_TEXT
// or a type outside 1..26.
int32_t PicklistNameToValue(int type, const std::string& name);
