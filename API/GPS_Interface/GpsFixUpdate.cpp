#include "API/GPS_Interface/GpsFixUpdate.h"

#include "API/GPS_Interface/GPSInterface.h"
#include "API/GPS_Interface/NMEAGGA.h"
#include "API/GPS_Interface/NMEAVTG.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/WorkCollection.h"

namespace gpsfix {

void RaiseAlarm(CAlarmRegistry* registry, uint8_t id, uint8_t category, uint8_t priority) {
    if (registry) registry->Raise(id, category, priority);
    else ::RaiseAlarm(id, category, priority);
}

void ClearAlarm(CAlarmRegistry* registry, uint8_t id) {
    if (registry) registry->Clear(id);
    else ::ClearAlarm(id);
}

void SetAlarm(CAlarmRegistry* registry, bool raised, uint8_t id, uint8_t category) {
    if (raised) RaiseAlarm(registry, id, category, 1);
    else ClearAlarm(registry, id);
}

CCoordinate CoordinateFromGga(const CGPS_GGAPacket& p, int32_t id, int32_t forcedZone, CWorkCollection& work) {
    std::string latitudeText, longitudeText;
    return CoordinateFromGga(p, id, forcedZone, work, latitudeText, longitudeText);
}

CCoordinate CoordinateFromGga(const CGPS_GGAPacket& p, int32_t id, int32_t forcedZone, CWorkCollection& work,
                              std::string& latitudeText, std::string& longitudeText) {
    CCoordinate c(id, p.GetLatitude(), p.GetLongitude(), p.GetAntennaHeight());
    FormatPositionText(p.GetLatitude(), latitudeText);
    FormatPositionText(p.GetLongitude(), longitudeText);
    work.SetLatitudeText(latitudeText);
    work.SetLongitudeText(longitudeText);
    if (forcedZone != -1) c.ForceZone(forcedZone);
    const int quality = p.GetQuality();
    c.SetQuality(static_cast<uint8_t>(quality));
    c.SetHdop(p.GetHdop());
    c.SetSatellites(p.GetSatellites());
    c.SetFixStatus(quality);
    c.SetUtcTime(p.GetHours(), p.GetMinutes(), p.GetSeconds(), p.GetHundredths());
    return c;
}

void FixQualityAlarms(CAlarmRegistry* registry, int quality) {
    // Quality 1 is a fix without corrections: valid, but autonomous.
    SetAlarm(registry, quality == 0, eai_GPS_NO_VALID_POSITION, kAlarmCategoryNoFix);
    SetAlarm(registry, quality == 0 || quality == 1, eai_GPS_AUTONOMOUS, kAlarmCategoryNoFix);
}

void ApplyVtg(CCoordinate& c, const CGPS_VTGPacket& p) {
    c.SetHeading(p.TrueHeading);
    c.SetMagneticHeading(p.MagneticHeading);
    c.SetSpeed(p.SpeedKph);
}

}  // namespace gpsfix
