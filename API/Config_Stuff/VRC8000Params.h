#pragma once
// VRC8000 variable-rate controller set-up of one rig: the record (table
// newVRC8000) owns four bins (newVRC8000Bins, one row per rig and bin), each
// owning one product calibration (newVRC8000ProdCal, one row per rig, bin
// and product). Besides the stored set-up the records carry what the link
// last received and the requests it sends on.
//
// Other names callers use for the run-time members (besides those of the
// shared field runs in VRCProdCalParams.h): AirPressure = LiveAirPressure,
// DepthPercent = LiveDepth.
//
// Threads: the link writes the run-time members, WorkRate, TripArea,
// LoadArea, Distance, DriveState and the bin contents from its own thread
// (atomics; VersionText and CommsPort are locked texts); the setup pages and
// the record operations run on the screen thread. Bins and product
// calibrations are created with their owner and never replaced.
// The set-up members the link or the kernel reads (rates, counts, drive and
// calibration values, alarm points, wheel factor, width, look-ahead) are
// atomics too: the setup pages change them at their commits.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "API/Config_Stuff/SharedFields.h"
#include "API/Config_Stuff/VRCProdCalParams.h"

class CVRC8000ProdCalParams : public TVRCProdCal<CVRC8000ProdCalParams> {
public:
    explicit CVRC8000ProdCalParams(int32_t rigId, int32_t binNum = 1);
    void SetTableName() override { TableName = "newVRC8000ProdCal"; }
};

// Bin members but RigId, BinNum and ProdCal: (type, name, default).
#define AV_VRC8000_BIN_FIELDS(F)                      \
    AV_VRC_BIN_SETUP_FIELDS(F)                        \
    F(std::atomic<int8_t>, DriveType, 0)              \
    F(std::atomic<int32_t>, PWM, 70)                  \
    F(std::atomic<int32_t>, MotorFactor, 2)           \
    F(std::atomic<int32_t>, RatioAlarmPoint, 1198)    \
    F(std::atomic<int32_t>, DriveState, 0)            \
    F(std::atomic<double>, RequiredRate, 500.0)                    \
    F(std::atomic<int32_t>, Counts, 600)                           \
    F(std::atomic<int32_t>, CalRPM, 1000)             \
    F(std::atomic<int32_t>, MaxRPM, 2000)             \
    F(int32_t, CalSpeed, 5)                           \
    F(std::atomic<int32_t>, RateAlarmCount, 0)        \
    AV_VRC_BIN_LIVE_FIELDS(F)                         \
    F(std::atomic<int32_t>, CalPulses, 0)             \
    F(std::atomic<int32_t>, CalPercent, 0)

// One bin. BinLevel is kept in thousandths of BinMax's unit (a level reset
// sets it to BinMax x 1000); DriveType is eplt_DRIVE_TYPE (0 "DISABLED").
class CVRC8000BinParams : public CSharedRecord {
public:
    explicit CVRC8000BinParams(int32_t rigId, int32_t binNum = 0);

    int32_t RigId;
    AV_VRC8000_BIN_FIELDS(AV_FIELD_DECLARE)
    std::unique_ptr<CVRC8000ProdCalParams> ProdCal;
    int32_t BinNum;

    void SetBinNum(int32_t n);
    void SetDefaults();
    void CopyFrom(const CVRC8000BinParams& other);
    bool Equals(const CVRC8000BinParams& other) const;
    bool Differs(const CVRC8000BinParams& other) const { return !Equals(other); }

    void SetTableName() override { TableName = "newVRC8000Bins"; }
    void DescribeColumns(DBColumns& c) override;
};

// Record members but RigId and the bins: (type, name, default).
#define AV_VRC8000_FIELDS(F)                          \
    AV_VRC_RUN_REQUEST_FIELDS(F)                      \
    F(std::atomic<uint32_t>, ResetAckCount, 0)        \
    F(std::atomic<uint8_t>, SelectedDrive, 0)         \
    F(std::atomic<bool>, SectionsActive, false)       \
    F(std::atomic<bool>, Hold, true)                  \
    F(std::atomic<uint8_t>, ResetAck, 0)              \
    F(std::atomic<uint8_t>, SetupCount, 0)            \
    F(bool, IsSetup, false)                           \
    F(CSharedText, CommsPort, "COM2")                 \
    F(int32_t, BaudRateEnum, 7)                       \
    F(std::atomic<int32_t>, TankAlarm, 0)                          \
    F(int32_t, RateAlarm, 0)                          \
    F(std::atomic<double>, LookAheadOn, 0.0)                       \
    F(std::atomic<double>, LookAheadOff, 0.0)                      \
    F(std::atomic<bool>, AutoShutOff, false)                       \
    F(std::atomic<int32_t>, AuxAlarm, 0)                           \
    F(int8_t, SpeedSensing, 0)                        \
    F(std::atomic<bool>, FanEnabled, false)                        \
    F(std::atomic<bool>, AirEnabled, false)                        \
    F(std::atomic<bool>, DepthEnabled, false)                      \
    F(bool, AuxEnabled, false)                        \
    F(std::atomic<uint16_t>, LowFanAlarm, 0)                       \
    F(std::atomic<uint16_t>, HighFanAlarm, 0)                      \
    F(std::atomic<double>, LowAirAlarm, 0.0)                       \
    F(std::atomic<double>, HighAirAlarm, 0.0)                      \
    F(std::atomic<uint16_t>, DepthHoldPoint, 0)                    \
    F(bool, IsOil, false)                             \
    AV_VRC_COUNTER_FIELDS(F)                          \
    F(std::atomic<uint16_t>, tWheelFactor, 1000)                   \
    F(std::atomic<uint16_t>, tMachineWidth, 1000)                  \
    F(std::atomic<uint8_t>, tPrimeTimer, 5)                        \
    F(std::atomic<uint8_t>, tTenthHaSpeed, 8)                      \
    AV_VRC_LIVE_FIELDS(F)                             \
    F(std::atomic<double>, AirPressure, 0.0)          \
    F(std::atomic<int32_t>, DepthPercent, 0)

// AuxAlarm is eplt_AUX_ALARM (0 disabled, 1 oil, 2 liquid); SpeedSensing is
// eplt_SPEED_SENSOR; TankAlarm is the bin-low level in percent of BinMax.
class CVRC8000Params : public CSharedRecord {
public:
    static constexpr int kBins = 4;

    explicit CVRC8000Params(int32_t rigId);

    int32_t RigId;
    AV_VRC8000_FIELDS(AV_FIELD_DECLARE)
    std::unique_ptr<CVRC8000BinParams> Bin1, Bin2, Bin3, Bin4;

    // Bin n (1 to 4); nullptr for any other n.
    CVRC8000BinParams* GetBin(int n) const;

    void SetDefaults();
    void CopyFrom(const CVRC8000Params& other);
    bool Equals(const CVRC8000Params& other) const;
    bool Differs(const CVRC8000Params& other) const { return !Equals(other); }

    // The record, then each bin and (when a product is chosen) its product
    // calibration. Every step runs; true only when all succeeded.
    bool SaveAll(DBConnection* db);
    // The record, then each bin and its product calibration (false while a
    // bin has no product chosen). Every step runs.
    bool LoadAll(DBConnection* db);
    bool LoadProductCalibrations(DBConnection* db);

    void SetTableName() override { TableName = "newVRC8000"; }
    void DescribeColumns(DBColumns& c) override;
};
