#pragma once
// VRC8500 variable-rate controller set-up of one rig: the record (table
// newVRC8500) owns four bins (newVRC8500Bins), each owning one product
// calibration (newVRC8500ProdCal); the same tree as the VRC8000's. Unlike
// the VRC8000, the hold state (tPodState), the reset acknowledgement
// (tResetAck) and the drive number (CalDriveNumber) are stored columns.
//
// Other names callers use for the run-time members (besides those of the
// shared field runs in VRCProdCalParams.h): FanSpeed = LiveRpm1, FanSpeed2 =
// LiveRpm2, AirPressure1/AirPressure2 = LiveAirPressure (1 and 2),
// LiquidPressure[0..3] = LiveLiquidPressure1..4, DepthPercent = LiveDepth.
//
// Threads: the link writes the run-time members, tPodState, tResetAck,
// CalDriveNumber, tReadyCount, the counters and the bin contents from its
// own thread, and the kernel writes tGPSSpeed (atomics; VersionText and
// CommsPort are locked texts). Bins and calibrations are never replaced.
// The set-up members the link or the kernel reads (rates, counts, drive and
// calibration values, alarm points, wheel factor, width, look-ahead) are
// atomics too: the setup pages change them at their commits.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "API/Config_Stuff/SharedFields.h"
#include "API/Config_Stuff/VRCProdCalParams.h"

class CVRC8500ProdCalParams : public TVRCProdCal<CVRC8500ProdCalParams> {
public:
    explicit CVRC8500ProdCalParams(int32_t rigId, int32_t binNum = 1);
    void SetTableName() override { TableName = "newVRC8500ProdCal"; }
};

// Bin members but RigId, BinNum and ProdCal: (type, name, default).
#define AV_VRC8500_BIN_FIELDS(F)                      \
    AV_VRC_BIN_SETUP_FIELDS(F)                        \
    F(std::atomic<bool>, LiquidPressureEnabled, false) \
    F(std::atomic<double>, LiquidPressureLowAlarm, 0.0) \
    F(std::atomic<double>, LiquidPressureHighAlarm, 0.0) \
    F(std::atomic<int8_t>, DriveType, 0)              \
    F(std::atomic<int32_t>, PWM, 70)                  \
    F(std::atomic<int32_t>, MotorFactor, 3)           \
    F(std::atomic<int32_t>, RatioAlarmPoint, 1317)    \
    F(std::atomic<int32_t>, DriveState, 0)            \
    F(std::atomic<double>, RequiredRate, 500.0)                    \
    F(std::atomic<int32_t>, Counts, 600)                           \
    F(std::atomic<int32_t>, CalRPM, 1000)             \
    F(std::atomic<uint8_t>, ManualControl, 0)                      \
    F(std::atomic<int8_t>, ValveControlType, 0)       \
    F(std::atomic<int8_t>, ValveControl, 0)           \
    F(std::atomic<int32_t>, MaxRPM, 3000)             \
    F(int32_t, CalSpeed, 5)                           \
    F(std::atomic<int32_t>, RateAlarmCount, 0)        \
    F(std::atomic<bool>, ClutchFeedback, false)       \
    AV_VRC_BIN_LIVE_FIELDS(F)

// One bin. ValveControlType is eplt_VALVE_CONTROL (0 direct, 1 bypass),
// ValveControl eplt_HOLD_CONTROL (0 close, 1 open, 2 stop).
class CVRC8500BinParams : public CSharedRecord {
public:
    explicit CVRC8500BinParams(int32_t rigId, int32_t binNum = 0);

    int32_t RigId;
    AV_VRC8500_BIN_FIELDS(AV_FIELD_DECLARE)
    std::unique_ptr<CVRC8500ProdCalParams> ProdCal;
    int32_t BinNum;

    void SetBinNum(int32_t n);
    void SetDefaults();
    void CopyFrom(const CVRC8500BinParams& other);
    bool Equals(const CVRC8500BinParams& other) const;
    bool Differs(const CVRC8500BinParams& other) const { return !Equals(other); }

    void SetTableName() override { TableName = "newVRC8500Bins"; }
    void DescribeColumns(DBColumns& c) override;
};

// Record members but RigId and the bins: (type, name, default).
#define AV_VRC8500_FIELDS(F)                              \
    F(std::atomic<bool>, SectionsActive, false)           \
    AV_VRC_RUN_REQUEST_FIELDS(F)                          \
    F(std::atomic<uint32_t>, ResetAckCount, 4294967295u)  \
    F(std::atomic<double>, AirPressure1, 0.0)             \
    F(std::atomic<double>, AirPressure2, 0.0)             \
    F(CVRC8500LiquidPressures, LiquidPressure, 0.0)       \
    F(std::atomic<int32_t>, DepthPercent, 50)             \
    F(bool, IsSetup, false)                               \
    F(CSharedText, CommsPort, "COM2")                     \
    F(int32_t, BaudRateEnum, 7)                           \
    F(std::atomic<double>, TankAlarm, 0.0)                             \
    F(double, RateAlarm, 0.0)                             \
    F(std::atomic<double>, LookAheadOn, 0.0)                           \
    F(std::atomic<double>, LookAheadOff, 0.0)                          \
    F(std::atomic<bool>, AutoShutOff, false)                           \
    F(std::atomic<int32_t>, AuxAlarm, 0)                               \
    F(std::atomic<uint8_t>, SpeedSensing, 0)                           \
    F(uint8_t, RpmInput1Type, 0)                          \
    F(uint8_t, RpmInput2Type, 0)                          \
    F(std::atomic<bool>, FanEnabled1, false)                           \
    F(std::atomic<bool>, AirEnabled1, false)                           \
    F(std::atomic<bool>, FanEnabled2, false)                           \
    F(std::atomic<bool>, AirEnabled2, false)                           \
    F(std::atomic<bool>, DepthEnabled, false)                          \
    F(bool, AuxEnabled, false)                            \
    F(std::atomic<bool>, PumpEnabled1, false)                          \
    F(std::atomic<bool>, PumpEnabled2, false)                          \
    F(std::atomic<uint16_t>, LowFan1Alarm, 0)                          \
    F(std::atomic<uint16_t>, HighFan1Alarm, 0)                         \
    F(std::atomic<double>, LowAir1Alarm, 0.0)                          \
    F(std::atomic<double>, HighAir1Alarm, 0.0)                         \
    F(std::atomic<uint16_t>, LowFan2Alarm, 0)                          \
    F(std::atomic<uint16_t>, HighFan2Alarm, 0)                         \
    F(std::atomic<double>, LowAir2Alarm, 0.0)                          \
    F(std::atomic<double>, HighAir2Alarm, 0.0)                         \
    F(std::atomic<uint16_t>, SlowPump1Alarm, 0)                        \
    F(std::atomic<uint16_t>, FastPump1Alarm, 0)                        \
    F(std::atomic<uint16_t>, SlowPump2Alarm, 0)                        \
    F(std::atomic<uint16_t>, FastPump2Alarm, 0)                        \
    F(uint8_t, RateAlarmPercent, 10)                      \
    F(uint8_t, BinCapacityPercent, 10)                    \
    F(std::atomic<uint16_t>, DepthHoldPoint, 0)                        \
    F(bool, IsOil, false)                                 \
    F(bool, HasWheelSensor, true)                         \
    F(std::atomic<uint8_t>, CalDriveNumber, 0)            \
    AV_VRC_COUNTER_FIELDS(F)                              \
    F(std::atomic<bool>, ValveOutputEnabled5, false)      \
    F(std::atomic<bool>, ValveOutputEnabled6, false)      \
    F(std::atomic<uint8_t>, ValveOutputType5, 0)          \
    F(std::atomic<uint8_t>, ValveOutputType6, 0)          \
    F(std::atomic<int32_t>, ValveOutputRelatedBin5, 0)    \
    F(std::atomic<int32_t>, ValveOutputRelatedBin6, 0)    \
    F(std::atomic<uint16_t>, tWheelFactor, 1000)                       \
    F(std::atomic<uint16_t>, tMachineWidth, 1000)                      \
    F(std::atomic<uint8_t>, tPodState, 1)                 \
    F(std::atomic<uint8_t>, tPrimeTimer, 0)                            \
    F(std::atomic<uint8_t>, tTenthHaSpeed, 0)                          \
    F(std::atomic<uint8_t>, tResetAck, 0)                 \
    F(std::atomic<uint8_t>, tReadyCount, 0)               \
    F(std::atomic<uint16_t>, tGPSSpeed, 0)                \
    F(uint8_t, tBlockageSeekFlags, 0)                     \
    F(uint8_t, tBlockageAlarm1, 0)                        \
    F(uint8_t, tBlockageAlarm2, 0)                        \
    F(uint8_t, tBlockageVoltage1, 0)                      \
    F(uint8_t, tBlockageVoltage2, 0)                      \
    F(uint8_t, tBlockageHoldFlags, 0)                     \
    F(uint8_t, tSpareChannelControl, 0)                   \
    AV_VRC_LIVE_FIELDS(F)                                 \
    F(std::atomic<uint16_t>, FanSpeed2, 0)                \
    F(CVRC8500AnalogInputs, AnalogInputs, 0)              \
    F(CVRC8500SpareDigital, SpareDigital, 0)              \
    F(std::atomic<uint8_t>, BlockageAlarmFlags, 0)        \
    F(std::atomic<uint16_t>, BlockageSeekFlags, 0)        \
    F(std::atomic<uint16_t>, BlockageSeekValue1, 0)       \
    F(std::atomic<uint16_t>, BlockageSeekValue2, 0)

// Array member types of the table above (a comma cannot stand in it).
using CVRC8500LiquidPressures = std::array<std::atomic<double>, 4>;  // bins 1 to 4
using CVRC8500AnalogInputs = std::array<std::atomic<uint16_t>, 8>;
using CVRC8500SpareDigital = std::array<std::atomic<uint16_t>, 4>;

// RpmInput1Type/RpmInput2Type are eplt_RPM_INPUT (0 disabled, 1 fan, 2 pump);
// ValveOutputType5/6 eplt_OUTPUT_VALVE (0 none, 1 two-wire, 2 three-wire);
// ValveOutputRelatedBin5/6 the bin (1 to 4) each extra output serves.
class CVRC8500Params : public CSharedRecord {
public:
    static constexpr int kBins = 4;

    explicit CVRC8500Params(int32_t rigId);

    int32_t RigId;
    AV_VRC8500_FIELDS(AV_FIELD_DECLARE)
    std::unique_ptr<CVRC8500BinParams> Bin1, Bin2, Bin3, Bin4;

    // Bin n (1 to 4); nullptr for any other n.
    CVRC8500BinParams* GetBin(int n) const;

    void SetDefaults();
    void CopyFrom(const CVRC8500Params& other);
    bool Equals(const CVRC8500Params& other) const;
    bool Differs(const CVRC8500Params& other) const { return !Equals(other); }

    bool SaveAll(DBConnection* db);
    bool LoadAll(DBConnection* db);
    bool LoadProductCalibrations(DBConnection* db);

    void SetTableName() override { TableName = "newVRC8500"; }
    void DescribeColumns(DBColumns& c) override;
};
