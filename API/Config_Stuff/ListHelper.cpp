/*
 * One set of constant name/value tables serves two jobs. Filling walks Slots(), which pairs each
 * global list pointer with its table, and writes the entries as "NAME=value" text; the slot
 * without a table takes the machine's serial ports instead. Converting asks ConversionTable for
 * the table of a type number and scans it in order, so it works before CreatePicklists and after
 * FreePicklists. The list pointers are global state: they must be created before use, and a
 * pointer copied from one dangles once FreePicklists has run.
 */
#include "API/Config_Stuff/ListHelper.h"

#include <memory>
#include <vector>

#include "API/Config_Stuff/SerialPortLister.h"
#include "API/Platform/Numbers.h"

// A list declared here also needs a row in Slots(), the sole place that create, fill and free
// look; without one its pointer stays null. FreePicklists sets them back to null.
CStringList* ControlTypePicklist = nullptr;
CStringList* SecondLinePicklist = nullptr;
CStringList* PressureKpaPicklist = nullptr;
CStringList* PressurePsiPicklist = nullptr;
CStringList* PodOrientationPicklist = nullptr;
CStringList* LeftRightPicklist = nullptr;
CStringList* YesNoPicklist = nullptr;
CStringList* StepModePicklist = nullptr;
CStringList* AutoSteerPicklist = nullptr;
CStringList* DayNightPicklist = nullptr;
CStringList* CommPortPicklist = nullptr;
CStringList* CoverageControlPicklist = nullptr;
CStringList* RateFlowPicklist = nullptr;
CStringList* BaudRatePicklist = nullptr;
CStringList* CompassPicklist = nullptr;
CStringList* SpeedSensorPicklist = nullptr;
CStringList* LinePriorityPicklist = nullptr;
CStringList* DisplayUnitsPicklist = nullptr;
CStringList* FileTypePicklist = nullptr;
CStringList* DriveTypePicklist = nullptr;
CStringList* EnabledDisabledPicklist = nullptr;
CStringList* AuxAlarmPicklist = nullptr;
CStringList* RpmInputPicklist = nullptr;
CStringList* OutputValvePicklist = nullptr;
CStringList* ValveControlPicklist = nullptr;
CStringList* HoldControlPicklist = nullptr;
CStringList* SectionValvePicklist = nullptr;

namespace {

// No Name may contain "=", since FillPicklists puts that sign between name and value.
struct Entry {
    const char* Name;
    int32_t Value;
};
using Table = std::vector<Entry>;

// The lists' entries, in the order the lists show them.
const Table kControlType = {{"SCREEN", 0},
                            {"ROWLINK_NG_6300", 1},
                            {"AUTO_SPRAY_BOOM_6106", 2},
                            {"AUTO_SPRAY_BOOM_6107", 3},
                            {"AUTO_SPRAY_BOOM_6110", 4},
                            {"AUTO_SPRAY_BOOM_6107H", 5},
                            {"AUTO_SPRAY_BOOM_6109H", 6},
                            {"7300", 7},
                            {"73V1", 8},
                            {"AUTO_SPRAY_BOOM_6120", 12},
                            {"AUTO_SPRAY_BOOM_ASCII", 13}};
const Table kSecondLine = {{"DISABLED", 0}, {"FULL LINE", 1}, {"SPLIT LINE", 2}};
const Table kPressureKpa = {{"DISABLED", 0}, {"600 kpa", 1}};
const Table kPressurePsi = {{"DISABLED", 0}, {"PSI", 1}};
const Table kPodOrientation = {{"BACK", 0}, {"SIDE", 1}};
const Table kLeftRight = {{"LEFT", 0}, {"RIGHT", 1}};
const Table kYesNo = {{"NO", 0}, {"YES", 1}};
const Table kStepMode = {{"SINGLE STEP", 0}, {"MULTI STEP", 1}};
const Table kAutoSteer = {{"NONE", 0}, {"AUTOSTEER_V2", 1}};
const Table kDayNight = {{"DAY", 0}, {"NIGHT", 1}};
const Table kCoverageControl = {{"AVOID GAPS", 0},     {"OVERLAP 0%", 1},     {"OVERLAP < 5%", 2},
                                {"OVERLAP < 10%", 3},  {"OVERLAP < 20%", 4},  {"OVERLAP < 30%", 5},
                                {"OVERLAP < 40%", 6},  {"OVERLAP < 50%", 7}};
const Table kRateFlow = {{"RATE", 0}, {"FLOW", 1}};
// Fastest rate first, with values that count up from the slowest. They differ from kConvBaudRate:
// 6 means "57600" here but "9600" there, so a value taken from this list must not be passed to the
// conversions.
const Table kBaudRate = {{"57600", 6}, {"56000", 5}, {"38400", 4}, {"19200", 3},
                         {"14400", 2}, {"9600", 1},  {"4800", 0}};
// Sixteen points clockwise from north, 22.5 degrees apart: "E" is 4, and 4 * 22.5 = 90. No
// picklist type selects this table, so it feeds the list alone.
const Table kCompass = {{"N", 0},   {"NNE", 1}, {"NE", 2},   {"ENE", 3}, {"E", 4},   {"ESE", 5},
                        {"SE", 6},  {"SSE", 7}, {"S", 8},    {"SSW", 9}, {"SW", 10}, {"WSW", 11},
                        {"W", 12},  {"WNW", 13}, {"NW", 14}, {"NNW", 15}};
const Table kSpeedSensor = {{"NONE", 0}, {"WHEEL", 1}, {"RADAR", 2}};
const Table kLinePriority = {{"LINE 1", 0}, {"LINE 2", 1}};
const Table kDisplayUnits = {{"METRIC", 0}, {"US IMPERIAL", 1}};
const Table kFileType = {{"JOB", 0}, {"RUNLINE", 1}, {"BOUNDARY", 2}, {"OBSTACLE", 3}, {"RATE MAP", 4}};
const Table kDriveType = {{"DISABLED", 0},  {"DC_MOTOR", 1},    {"GATE_ACT", 2},      {"GEARBOX", 3},
                          {"HYD_PROP2", 4}, {"HYD_PROP_XPRO", 5}, {"HYD_MFC", 6},      {"CLUTCH_SOL", 7},
                          {"CLUTCH_LIN", 8}, {"HYD_DANFOSS", 9}, {"LIQUID", 10},       {"HYD_DANFOSS_L", 11}};
const Table kEnabledDisabled = {{"DISABLED", 0}, {"ENABLED", 1}};
const Table kAuxAlarm = {{"DISABLED", 0}, {"OIL", 1}, {"LIQUID", 2}};
const Table kRpmInput = {{"DISABLED", 0}, {"FAN", 1}, {"PUMP", 2}};
// Values start at 1, so an entry's position is not its value: position 0 holds value 1.
const Table kOutputValve = {{"VALVE_2_WIRE", 1}, {"VALVE_3_WIRE", 2}};
const Table kValveControl = {{"DIRECT", 0}, {"BYPASS", 1}};
const Table kHoldControl = {{"CLOSE", 0}, {"OPEN", 1}, {"STOP", 2}};
const Table kSectionValve = {{"NORMAL", 0}, {"BYPASS", 1}};

// The conversions' own tables: the lists plus the names the lists do not
// offer. Baud rates convert to the index into the links' 15-entry baud
// table, not to the list's values.
const Table kConvSecondLine = {{"DISABLED", 0}, {"FULL LINE", 1}, {"SPLIT LINE", 2}, {"RATE 2", 3}};
// Values 9, 10 and 11 can be named though the list does not offer them: a stored 10 still reads as
// "AUTO_SPRAY_BOOM_XXXX".
const Table kConvControlType = {{"SCREEN", 0},
                                {"ROWLINK_NG_6300", 1},
                                {"AUTO_SPRAY_BOOM_6106", 2},
                                {"AUTO_SPRAY_BOOM_6107", 3},
                                {"AUTO_SPRAY_BOOM_6110", 4},
                                {"AUTO_SPRAY_BOOM_6107H", 5},
                                {"AUTO_SPRAY_BOOM_6109H", 6},
                                {"7300", 7},
                                {"73V1", 8},
                                {"VRC_8000", 9},
                                {"AUTO_SPRAY_BOOM_XXXX", 10},
                                {"VRC_8500", 11},
                                {"AUTO_SPRAY_BOOM_6120", 12},
                                {"AUTO_SPRAY_BOOM_ASCII", 13}};
// Indices outside 5..11 have no name and read as "UnKnown". Since no entry uses 0, a 0 from
// PicklistNameToValue means that the rate was not recognised.
const Table kConvBaudRate = {{"4800", 5},   {"9600", 6},   {"14400", 7}, {"19200", 8},
                             {"38400", 9},  {"56000", 10}, {"57600", 11}};
const Table kConvOutputValve = {{"NONE", 0}, {"VALVE_2_WIRE", 1}, {"VALVE_3_WIRE", 2}};

// Chooses the table for a type number; the result points to constant data and must not be freed.
// Callers have to test for null. A new picklist type needs a case here, or its values read as
// "UnKnown" and its names as 0.
const Table* ConversionTable(int type) {
    switch (type) {
        case eplt_YES_NO: return &kYesNo;
        case eplt_SECOND_LINE: return &kConvSecondLine;
        case eplt_PRESSURE_KPA: return &kPressureKpa;
        case eplt_PRESSURE_PSI: return &kPressurePsi;
        case eplt_POD_ORIENTATION: return &kPodOrientation;
        case eplt_CONTROL_TYPE: return &kConvControlType;
        case eplt_LEFT_RIGHT: return &kLeftRight;
        case eplt_STEP_MODE: return &kStepMode;
        case eplt_DAY_NIGHT: return &kDayNight;
        case eplt_COVERAGE_CONTROL: return &kCoverageControl;
        case eplt_RATE_FLOW: return &kRateFlow;
        case eplt_BAUD_RATE: return &kConvBaudRate;
        case eplt_AUTOSTEER: return &kAutoSteer;
        case eplt_SPEED_SENSOR: return &kSpeedSensor;
        case eplt_LINE_PRIORITY: return &kLinePriority;
        case eplt_DISPLAY_UNITS: return &kDisplayUnits;
        case eplt_FILE_TYPE: return &kFileType;
        case eplt_DRIVE_TYPE: return &kDriveType;
        case eplt_ENABLED_DISABLED: return &kEnabledDisabled;
        case eplt_AUX_ALARM: return &kAuxAlarm;
        case eplt_RPM_INPUT: return &kRpmInput;
        case eplt_OUTPUT_VALVE: return &kConvOutputValve;
        case eplt_VALVE_CONTROL: return &kValveControl;
        case eplt_HOLD_CONTROL: return &kHoldControl;
        case eplt_SECTION_VALVE: return &kSectionValve;
        default: return nullptr;  // eplt_TEXT and anything outside 1..26
    }
}

// Changes the letters a to z only and leaves other bytes alone, whatever the locale. It matters
// for "600 kpa", which the list shows as written but the conversion returns as "600 KPA".
std::string Upper(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// List is the address of the global pointer, not its value, so that create and free can change the
// global itself.
struct ListSlot {
    CStringList** List;
    const Table* Entries;  // null for the port list
};

// Creation and fill order.
const std::vector<ListSlot>& Slots() {
    // Built on the first call and kept. The rows hold addresses of globals and tables, so they
    // stay right however often the lists are freed and created again.
    static const std::vector<ListSlot> slots = {
        {&ControlTypePicklist, &kControlType},     {&SecondLinePicklist, &kSecondLine},
        {&PressureKpaPicklist, &kPressureKpa},     {&PressurePsiPicklist, &kPressurePsi},
        {&PodOrientationPicklist, &kPodOrientation}, {&LeftRightPicklist, &kLeftRight},
        {&YesNoPicklist, &kYesNo},                 {&StepModePicklist, &kStepMode},
        {&AutoSteerPicklist, &kAutoSteer},         {&DayNightPicklist, &kDayNight},
        {&CommPortPicklist, nullptr},              {&CoverageControlPicklist, &kCoverageControl},
        {&RateFlowPicklist, &kRateFlow},           {&BaudRatePicklist, &kBaudRate},
        {&CompassPicklist, &kCompass},             {&SpeedSensorPicklist, &kSpeedSensor},
        {&LinePriorityPicklist, &kLinePriority},   {&DisplayUnitsPicklist, &kDisplayUnits},
        {&FileTypePicklist, &kFileType},           {&DriveTypePicklist, &kDriveType},
        {&EnabledDisabledPicklist, &kEnabledDisabled}, {&AuxAlarmPicklist, &kAuxAlarm},
        {&RpmInputPicklist, &kRpmInput},           {&OutputValvePicklist, &kOutputValve},
        {&ValveControlPicklist, &kValveControl},   {&HoldControlPicklist, &kHoldControl},
        {&SectionValvePicklist, &kSectionValve},
    };
    return slots;
}

}  // namespace

// Can be called repeatedly: a list that already exists keeps its object and its entries.
void CreatePicklists() {
    for (const auto& slot : Slots())
        if (!*slot.List) *slot.List = new CStringList();
}

// Creates missing lists first, because the loop dereferences each pointer. Existing list objects
// are reused, so pointers to them stay valid, but entries changed by a page are lost.
void FillPicklists(const CCommPortLister* lister) {
    CreatePicklists();
    for (const auto& slot : Slots()) {
        CStringList& list = **slot.List;
        list.Clear();
        if (slot.Entries) {
            // For example, {"BYPASS", 1} becomes "BYPASS=1".
            for (const auto& e : *slot.Entries) list.Add(std::string(e.Name) + "=" + platform::FormatInt(e.Value));
            continue;
        }
        // Ports: name "=" position in the found list.
        CStringList found;
        // A lister passed in is only borrowed; the fallback one lives just for this query.
        if (lister) {
            lister->GetPortNames(found);
        } else {
            CCommPortLister machine;
            machine.GetPortNames(found);
        }
        // The value is the position, not the port's number: with COM3 and COM7 found, the entries
        // are "COM3=0" and "COM7=1". It can shift when ports come or go, so the name is the
        // steadier thing to store.
        for (int i = 0; i < found.Count(); ++i) list.Add(found.Strings(i) + "=" + platform::FormatInt(i));
    }
}

// Nulling each pointer lets CreatePicklists build new lists later and makes a second call
// harmless, as deleting null does nothing.
void FreePicklists() {
    for (const auto& slot : Slots()) {
        delete *slot.List;
        *slot.List = nullptr;
    }
}

std::string ValueToPicklistName(int type, int32_t value) {
    // A type that does not fit in 8 bits becomes 0, which matches no case. Narrowing alone would
    // turn 257 into 1 and pass it off as eplt_YES_NO.
    const Table* table = ConversionTable(static_cast<int8_t>(type) == type ? type : 0);
    if (!table) return "UnKnown";
    // Only the value's lowest byte counts, as a signed 8-bit number.
    const int32_t v = static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xFFu));
    // With eplt_YES_NO, 257 has been cut to 1 and gives "YES", while 255 has become -1 and finds
    // no entry.
    for (const auto& e : *table)
        if (e.Value == v) return Upper(e.Name);
    return "UnKnown";
}

// The text is never read as a number: "1" with eplt_YES_NO gives "UnKnown".
std::string ValueToPicklistName(int type, const std::string& text) {
    if (type == eplt_TEXT) return text;
    return "UnKnown";
}

// The type decides how the pointer is read, with no check possible: for eplt_TEXT it must point to
// a std::string, otherwise to an integer. Null gives "UnKnown" for every type.
void ValueToPicklistName(std::string& out, int type, const void* value) {
    if (!value) {
        out = "UnKnown";
        return;
    }
    // Must come before the byte read below, which would take the string object's first byte as a
    // value.
    if (type == eplt_TEXT) {
        out = *static_cast<const std::string*>(value);
        return;
    }
    // Reads a single byte, so one-byte fields work as well as wider integers. For the wider ones
    // this relies on little-endian order, where the lowest byte comes first.
    out = ValueToPicklistName(type, static_cast<int32_t>(*static_cast<const int8_t*>(value)));
}

// Inverse of ValueToPicklistName through the same tables: "19200" as eplt_BAUD_RATE gives 8, and 8
// gives "19200" back. A result of 0 is ambiguous where 0 is a real value: "NO" and a misspelt name
// both give 0 for eplt_YES_NO.
int32_t PicklistNameToValue(int type, const std::string& name) {
    const Table* table = ConversionTable(type);
    if (!table) return 0;
    for (const auto& e : *table)
        if (SameTextNoCase(e.Name, name)) return e.Value;
    return 0;
}
