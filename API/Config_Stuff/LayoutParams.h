#pragma once
// Machine geometry of one rig (table "Layout", keyed by the rig's id):
// where the antenna sits relative to the axles, the hitch and the boom, the
// boom overlap, the antenna's side offset, the side of the next run line and
// the minimum turn radius. Distances in metres.
//
// Direction is toggled on the screen thread while the kernel reads it, so it
// is an atomic; the other columns change only on the set-up pages.
#include <atomic>
#include <cstdint>

#include "API/Config_Stuff/SharedFields.h"

class CLayoutParams : public CSharedRecord {
public:
    explicit CLayoutParams(int32_t rigId);

    int32_t RigId;
    bool IsSetup = false;
    bool FixedBoom = true;         // fixed to the tractor, else trailing
    std::atomic<uint8_t> Direction{0};  // 0 "LEFT", any other value "RIGHT"
    double AntToSteerAxle = 0.0;
    double AntToDriveAxle = 3.0;
    double SteerAxleWidth = 2.0;
    double AntToBoom = 2.0;
    double AntToHitch = 2.0;
    double HitchToAxle = 8.0;      // negative forward, positive back
    double AxleToBoom = 1.0;       // negative forward, positive back
    double Overlap = 0.0;
    double AntOffset = 0.0;        // negative left, positive right
    double TurnRadius = 12.0;

    void SetDefaults();
    void CopyFrom(const CLayoutParams& other);
    bool Equals(const CLayoutParams& other) const;
    bool Differs(const CLayoutParams& other) const { return !Equals(other); }

    // Distance between the steering and the drive axle (0 when both are 0;
    // the steering code uses 1 then).
    double GetWheelBase() const;

    void SetTableName() override { TableName = "Layout"; }
    void DescribeColumns(DBColumns& c) override;
};
