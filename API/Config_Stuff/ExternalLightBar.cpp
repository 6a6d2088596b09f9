/*
 * Holds one rig's light bar settings and moves them between objects and the column table.
 * Brightness is atomic, so it is loaded for copies and comparisons and bound to its column through
 * a shadow.
 */
#include "API/Config_Stuff/ExternalLightBar.h"

CExternalLightBar::CExternalLightBar(int32_t rigId) : RigId(rigId) { SetDefaults(); }

void CExternalLightBar::SetDefaults() {
    IsSetup = false;
    CommsPort = "COM2";
    BaudRateEnum = 8;
    Brightness = kLightBarDefaultBrightness;
}

void CExternalLightBar::CopyFrom(const CExternalLightBar& other) {
    if (&other == this) return;
    // The key is copied too, so the target then stands for the other rig's row.
    RigId = other.RigId;
    IsSetup = other.IsSetup;
    CommsPort = other.CommsPort;
    BaudRateEnum = other.BaudRateEnum;
    Brightness = other.Brightness.load();
}

bool CExternalLightBar::Equals(const CExternalLightBar& other) const {
    return RigId == other.RigId && IsSetup == other.IsSetup && CommsPort == other.CommsPort &&
           BaudRateEnum == other.BaudRateEnum && Brightness.load() == other.Brightness.load();
}

void CExternalLightBar::DescribeColumns(DBColumns& c) {
    Shadows.Clear();
    c.Key("RigId", RigId).Constraint("PRIMARY KEY UNIQUE");
    c.Int("IsSetup", IsSetup);
    // Same port as in SetDefaults; change both together.
    c.Text("CommsPort", CommsPort).NullReadsAs("COM2");
    c.Int("BaudRateEnum", BaudRateEnum);
    c.Int("Brightness", Shadows.Bind(Brightness));
}
