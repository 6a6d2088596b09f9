/*
 * Keeps one rig's layout dimensions and flags, from defaults through copying and comparing to the
 * column table. CopyFrom, Equals and DescribeColumns each list the fields by hand, so a new field
 * must be added to all three, or it is lost on copy, ignored as a change or not stored.
 */
#include "API/Config_Stuff/LayoutParams.h"

#include <cmath>

CLayoutParams::CLayoutParams(int32_t rigId) : RigId(rigId) { SetDefaults(); }

void CLayoutParams::SetDefaults() {
    IsSetup = false;
    FixedBoom = true;
    Direction = 0;
    AntToSteerAxle = 0.0;
    AntToDriveAxle = 3.0;
    SteerAxleWidth = 2.0;
    AntToBoom = 2.0;
    AntToHitch = 2.0;
    HitchToAxle = 8.0;
    AxleToBoom = 1.0;
    Overlap = 0.0;
    AntOffset = 0.0;
    TurnRadius = 12.0;
}

void CLayoutParams::CopyFrom(const CLayoutParams& other) {
    if (&other == this) return;
    RigId = other.RigId;
    IsSetup = other.IsSetup;
    FixedBoom = other.FixedBoom;
    // Direction goes through load because one atomic cannot be assigned from another.
    Direction = other.Direction.load();
    AntToSteerAxle = other.AntToSteerAxle;
    AntToDriveAxle = other.AntToDriveAxle;
    SteerAxleWidth = other.SteerAxleWidth;
    AntToBoom = other.AntToBoom;
    AntToHitch = other.AntToHitch;
    HitchToAxle = other.HitchToAxle;
    AxleToBoom = other.AxleToBoom;
    Overlap = other.Overlap;
    AntOffset = other.AntOffset;
    TurnRadius = other.TurnRadius;
}

// Doubles are compared exactly, so even a rounding difference counts as a change.
bool CLayoutParams::Equals(const CLayoutParams& other) const {
    return RigId == other.RigId && IsSetup == other.IsSetup && FixedBoom == other.FixedBoom &&
           Direction.load() == other.Direction.load() && AntToSteerAxle == other.AntToSteerAxle &&
           AntToDriveAxle == other.AntToDriveAxle && SteerAxleWidth == other.SteerAxleWidth &&
           AntToBoom == other.AntToBoom && AntToHitch == other.AntToHitch && HitchToAxle == other.HitchToAxle &&
           AxleToBoom == other.AxleToBoom && Overlap == other.Overlap && AntOffset == other.AntOffset &&
           TurnRadius == other.TurnRadius;
}

double CLayoutParams::GetWheelBase() const { return std::fabs(AntToSteerAxle - AntToDriveAxle); }

void CLayoutParams::DescribeColumns(DBColumns& c) {
    // Must come before Bind, or the new binding would be dropped.
    Shadows.Clear();
    c.Key("RigId", RigId);
    c.Int("IsSetup", IsSetup);
    c.Int("FixedBoom", FixedBoom).Signed();
    c.Int("Direction", Shadows.Bind(Direction)).Signed();
    c.Float("AntToSteerAxle", AntToSteerAxle);
    c.Float("AntToDriveAxle", AntToDriveAxle);
    c.Float("SteerAxleWidth", SteerAxleWidth);
    c.Float("AntToBoom", AntToBoom);
    c.Float("AntToHitch", AntToHitch);
    c.Float("HitchToAxle", HitchToAxle);
    c.Float("AxleToBoom", AxleToBoom);
    c.Float("Overlap", Overlap);
    c.Float("AntOffset", AntOffset);
    c.Float("TurnRadius", TurnRadius);
    // Zero here, where the GPS record asks for Keep.
    c.StandardReserved(DBOnUpdate::Zero);
}
