/*
 * Keeps a rig's receiver settings, with their defaults, copy, comparison and column layout. Port
 * and baud-rate index are shared between threads, so they are read through Get and load and bound
 * as shadows.
 */
#include "API/Config_Stuff/GPSParams.h"

CGPSParams::CGPSParams(int32_t rigId) : RigId(rigId) { SetDefaults(); }

void CGPSParams::SetDefaults() {
    CommsPort = "COM1";
    BaudRateEnum = 8;
    HDOP_Alarm = 3.0;
    Sats_Alarm = 4;
}

void CGPSParams::CopyFrom(const CGPSParams& other) {
    if (&other == this) return;
    RigId = other.RigId;
    CommsPort = other.CommsPort.Get();
    BaudRateEnum.store(other.BaudRateEnum.load());
    HDOP_Alarm = other.HDOP_Alarm;
    Sats_Alarm = other.Sats_Alarm;
}

// Limits are compared exactly: an HDOP_Alarm of 2.75 is stored as 2.8, so a record can differ from
// its reloaded copy.
bool CGPSParams::Equals(const CGPSParams& other) const {
    return RigId == other.RigId && CommsPort.Get() == other.CommsPort.Get() && BaudRateEnum.load() == other.BaudRateEnum.load() &&
           HDOP_Alarm == other.HDOP_Alarm && Sats_Alarm == other.Sats_Alarm;
}

void CGPSParams::DescribeColumns(DBColumns& c) {
    Shadows.Clear();
    c.Key("RigId", RigId);
    c.Text("CommsPort", Shadows.Bind(CommsPort));
    c.Int("BaudRateEnum", Shadows.Bind(BaudRateEnum));
    c.Float("HDOP_Alarm", HDOP_Alarm).OneDecimal();
    c.Int("Sats_Alarm", Sats_Alarm);
    c.StandardReserved(DBOnUpdate::Keep);
}
