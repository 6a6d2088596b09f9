#pragma once
// What the receiver link and the replay of a recorded file both do with a
// GGA or VTG sentence: the latest coordinate and the fix alarms.
#include <cstdint>
#include <string>

#include "API/Geometry/Coordinate.h"

class CAlarmRegistry;
class CGPS_GGAPacket;
class CGPS_VTGPacket;
class CWorkCollection;

namespace gpsfix {

// To `registry`; null: the program-wide registry.
void RaiseAlarm(CAlarmRegistry* registry, uint8_t id, uint8_t category, uint8_t priority);
void ClearAlarm(CAlarmRegistry* registry, uint8_t id);
// Raised (priority 1) while `raised`, cleared otherwise.
void SetAlarm(CAlarmRegistry* registry, bool raised, uint8_t id, uint8_t category);

// The coordinate of a fix: position (in `forcedZone` unless -1), quality,
// HDOP, satellites, fix status and UTC time. Also writes the position texts
// of the run screen into `work`.
CCoordinate CoordinateFromGga(const CGPS_GGAPacket& p, int32_t id, int32_t forcedZone, CWorkCollection& work);
// The same with the caller's buffers for the two position texts (reused fix
// after fix).
CCoordinate CoordinateFromGga(const CGPS_GGAPacket& p, int32_t id, int32_t forcedZone, CWorkCollection& work,
                              std::string& latitudeText, std::string& longitudeText);

// "No valid position" and "autonomous" for the fix quality of a GGA.
void FixQualityAlarms(CAlarmRegistry* registry, int quality);

// Heading, magnetic heading and speed of a VTG onto the latest coordinate.
void ApplyVtg(CCoordinate& c, const CGPS_VTGPacket& p);

}  // namespace gpsfix
