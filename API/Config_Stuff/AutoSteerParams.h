#pragma once
// Per-rig autosteer set-up (table "AutoSteer", keyed by the rig's id) and the
// run-time state of the autosteer controller link: the latest controller
// reply, the fields of the next steer command and three gyro calibrations.
//
// Other names callers use for the run-time fields:
//   SteerWheelTarget  = SteerTargetSensor, DriveValue
//   SteerLineHeading  = SteerHeading
//   ValveShotTime     = ValveOnTime, SteerDuration
//   ValveActuation    = ValveValue
//   ValveDirection    = SteerDirection
//   SetupStage        = SetupProgress, AutoSetupProgress
//   AdcValue          = SensorValue
//
// Threads: the GPS link thread writes the reply fields and feeds the gyros;
// the kernel writes the steer-command fields and, during the automatic
// set-up, WheelSensorCenter, ValuesPerDegree, MinValveShot and the tilt
// centres; the screens read all of it. Those members are atomics, and so are
// Type, PodOrientation and every value of the orientation and configuration
// sentences (the GPS link builds them when the controller asks for set-up),
// which the kernel and the GPS link read while the setup pages change them;
// the other columns are edited on the screen thread only.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "API/Config_Stuff/SharedFields.h"

// Finds a gyro's zero-rate reading from a run of steady readings and
// corrects later readings with it. Safe to feed from one thread while
// others read, copy or compare it.
class CGyro {
public:
    static constexpr size_t kWindowSize = 6;
    static constexpr size_t kStoreSize = 10;
    // Output change per count of (Centre - reading): 0.1953125 x 0.2.
    static constexpr double GyroCountFactor = 0.1953125 * 0.2;

    CGyro(int32_t tolerance, int32_t centre);
    virtual ~CGyro() = default;
    CGyro(const CGyro&) = delete;
    CGyro& operator=(const CGyro&) = delete;

    // Whole state, window and store included.
    void CopyFrom(const CGyro& other);
    bool Equals(const CGyro& other) const;
    bool Differs(const CGyro& other) const { return !Equals(other); }

    // Feeds one raw reading; returns `value` until the gyro is steady, then
    // the corrected value (also kept in Output).
    double AddReading(double value, int32_t reading);

    std::array<int32_t, kWindowSize> GetWindow() const;  // newest first
    std::array<int32_t, kStoreSize> GetStore() const;    // newest first

    std::atomic<int32_t> Centre;
    std::atomic<bool> Steady{false};
    std::atomic<int32_t> HalfTolerance;
    std::atomic<double> Output{0.0};

private:
    struct State {
        int32_t Centre, HalfTolerance;
        bool Steady;
        double Output;
        std::array<int32_t, kWindowSize> Window;
        std::array<int32_t, kStoreSize> Store;
        bool operator==(const State&) const = default;
    };
    State Snapshot() const;
    bool WindowSteady() const;
    void PushStoreAndCentre();

    mutable std::mutex mutex_;  // guards the window and the store
    std::array<int32_t, kWindowSize> GyroWindow;
    std::array<int32_t, kStoreSize> GyroStore;
};

// Stored columns other than RigId, IsSetup and the gyro centres:
// (type, name, default).
#define AV_AUTOSTEER_COLUMNS(F)                              \
    F(std::atomic<uint8_t>, Type, 0)                         \
    F(bool, UseDynamicADCCenter, true)                       \
    F(bool, UseAntennaTilt, true)                            \
    F(std::atomic<int32_t>, WheelSensorCenter, 500)          \
    F(std::atomic<uint8_t>, PodOrientation, 1)               \
    F(std::atomic<double>, AntennaHeight, 3.0)               \
    F(std::atomic<double>, MinimumSpeed, 2.0)                \
    F(std::atomic<double>, ValuesPerDegree, 10.0)            \
    F(double, DefaultValveActuation, 500.0)                  \
    F(std::atomic<int32_t>, MinValveShot, 50)                \
    F(std::atomic<int32_t>, CenterIncX, 500)                 \
    F(std::atomic<int32_t>, CenterIncY, 500)                 \
    F(double, MinLookAhead, 2.0)                             \
    F(double, MaxLookAhead, 4.0)                             \
    F(double, CloseBandProportion, 0.125)                    \
    F(double, CloseHeadingDegrees, 3.0)

// Run-time fields, never stored (LiveCenterIncX/Y are kept apart: a copy
// does not take them).
#define AV_AUTOSTEER_RUNTIME(F)                              \
    F(std::atomic<bool>, ConfigPending, true)                \
    F(std::atomic<int32_t>, SteerWheelTarget, 500)           \
    F(std::atomic<double>, SteerLineHeading, 0.0)            \
    F(std::atomic<double>, SteerCrossTrack, 0.0)             \
    F(std::atomic<int32_t>, ValveShotTime, 200)              \
    F(std::atomic<double>, ValveActuation, 500.0)            \
    F(std::atomic<int32_t>, ValveDirection, 0)               \
    F(std::atomic<bool>, CalibrateTilt, false)               \
    F(std::atomic<bool>, ConfigFlagF, false)                 \
    F(std::atomic<double>, ConfigValue1, 0.0)                \
    F(std::atomic<double>, ConfigValue2, 0.0)                \
    F(std::atomic<bool>, StatusFlag1, true)                  \
    F(std::atomic<bool>, StatusFlag2, true)                  \
    F(std::atomic<bool>, ConfigRequest, false)               \
    F(std::atomic<bool>, HappyFlag, false)                   \
    F(std::atomic<uint8_t>, TravelDirection, 0)              \
    F(std::atomic<double>, AntennaTilt, 0.0)                 \
    F(std::atomic<double>, CorrectedHeading, 0.0)            \
    F(std::atomic<int32_t>, AdcValue, 0)                     \
    F(std::atomic<int32_t>, FirmwareVersion, 0)              \
    F(std::atomic<uint64_t>, SentenceCount, 0)               \
    F(std::atomic<int32_t>, SetupStage, 0)

class CAutoSteerParams : public CSharedRecord {
public:
    static constexpr int32_t kGyroTolerance = 20;
    static constexpr int32_t kGyroCentre = 500;
    // Degrees of tilt per count away from the tilt centre.
    static constexpr double TiltCountFactor = 0.1395089;

    explicit CAutoSteerParams(int32_t rigId);

    int32_t RigId;
    bool IsSetup = false;
    AV_AUTOSTEER_COLUMNS(AV_FIELD_DECLARE)
    AV_AUTOSTEER_RUNTIME(AV_FIELD_DECLARE)
    std::atomic<int32_t> LiveCenterIncX{0};
    std::atomic<int32_t> LiveCenterIncY{0};

    // Gyro1Steady, Gyro2Steady and Gyro3Steady are their Centre.
    CGyro Gyro1{kGyroTolerance, kGyroCentre};
    CGyro Gyro2{kGyroTolerance, kGyroCentre};
    CGyro Gyro3{kGyroTolerance, kGyroCentre};

    // Every column but RigId and IsSetup, and every run-time field, to its
    // default; the gyros are left as they are.
    void SetDefaults();
    // Columns, run-time fields and gyros; not LiveCenterIncX/Y.
    void CopyFrom(const CAutoSteerParams& other);
    bool Equals(const CAutoSteerParams& other) const;
    bool Differs(const CAutoSteerParams& other) const { return !Equals(other); }

    // Outgoing "$PMJW1" sentences, each ending "*", checksum, CR LF.
    // Defined with the sentence code (AutoSteerSentences.cpp).
    static std::string SentenceChecksum(const std::string& sentence);
    std::string BuildEngageSentence() const;
    std::string BuildDisengageSentence() const;
    std::string BuildOrientationSentence() const;
    std::string BuildConfigSentence() const;
    std::string BuildSteerSentence() const;
    static std::string AutoSteerIntToText(int32_t value);

    void SetTableName() override { TableName = "AutoSteer"; }
    void DescribeColumns(DBColumns& c) override;
};
