#pragma once
// Per-rig records of the sprayer pods; the rig's controller type picks the
// one in force:
//   2 (6106), 12 (6120)  CMistbox6106Params   table Mistbox6106
//   3 (6107)             CMistbox6107Params   table Mistbox6107
//   4 (6110)             CMistbox6110Params   table Mistbox6110
//   5 (6107H)            CMistbox6107HParams  table Mistbox6107H
//   6 (6109H)            CMistbox6109HParams  table Mistbox6109H
//   10 (generic XXXX)    CMistboxXXXXParams   table MistboxXXXX
// Units: litres, litres per hectare, kPa.
//
// Threads: the pod link writes "COM1" into CommsPort while the terminal
// controller is present (a locked text); the kernel writes TankLevel,
// TankUsed and FlushVolume of the 6106 record with every pod reading
// (atomics), and the job layer's tank figure saver stores TankLevel and
// TankUsed during the run (TankFiguresUpdateSql) from a thread of its own.
// RateStep, TankMax, TargetRate and PPL, which the kernel and
// the pod link read while the tank page changes them, are atomics too, as
// is every other 6106 setting the pod link reads (the pod pages change them).
// Everything else is edited on the screen thread.
#include <atomic>
#include <cstdint>
#include <string>

#include "API/Config_Stuff/SharedFields.h"

// (type, name, default) after RigId; FlushVolume is kept apart: it is a
// working value, neither stored, copied nor compared.
#define AV_MISTBOX6106_FIELDS(F)                  \
    F(bool, IsSetup, false)                       \
    F(CSharedText, CommsPort, "COM2")             \
    F(int32_t, BaudRateEnum, 8)                   \
    F(std::atomic<double>, RateStep, 10.0)        \
    F(uint8_t, CoverageControl, 3)                \
    F(std::atomic<double>, TankMax, 5000.0)       \
    F(std::atomic<double>, TankLevel, 5000.0)     \
    F(std::atomic<double>, TankUsed, 0.0)         \
    F(double, TankAlarm, 10.0)                    \
    F(double, RateAlarm, 10.0)                    \
    F(double, PressureHigh, 600.0)                \
    F(double, PressureLow, 0.0)                   \
    F(double, LookAheadOn, 1.2)                   \
    F(double, LookAheadOff, 0.6)                  \
    F(std::atomic<double>, TargetRate, 50.0)      \
    F(std::atomic<double>, PPL, 20.0)             \
    F(std::atomic<double>, Wheel, 800.0)          \
    F(double, SlowHoldPoint, 4.0)                 \
    F(std::atomic<double>, SecondLineOn, 10.0)    \
    F(std::atomic<double>, SecondLineOff, 25.0)   \
    F(std::atomic<int32_t>, ValveResponse, 1)     \
    F(std::atomic<double>, PressureOffset, 0.0)   \
    F(int32_t, Sections, 15)                      \
    F(std::atomic<uint8_t>, SecondLine, 0)        \
    F(std::atomic<uint8_t>, SecondLineStep, 0)    \
    F(std::atomic<uint8_t>, PressureSensing, 0)   \
    F(std::atomic<uint8_t>, SpeedSensing, 0)      \
    F(std::atomic<double>, SlowHold, 0.0)         \
    F(std::atomic<int32_t>, MinimumPwm, 1)        \
    F(std::atomic<uint8_t>, SectionValve, 0)      \
    F(std::atomic<uint8_t>, LinePriority, 0)

#define AV_MISTBOX_AUTO_FIELDS(F)                 \
    F(bool, IsSetup, false)                       \
    F(CSharedText, CommsPort, "COM2")             \
    F(int32_t, BaudRateEnum, 8)                   \
    F(uint8_t, CoverageControl, 3)                \
    F(double, LookAheadOn, 1.2)                   \
    F(double, LookAheadOff, 0.6)

#define AV_MISTBOXXXXX_FIELDS(F)                  \
    F(bool, IsSetup, false)                       \
    F(CSharedText, CommsPort, "COM2")             \
    F(int32_t, BaudRateEnum, 8)                   \
    F(double, RateStep, 10.0)                     \
    F(uint8_t, CoverageControl, 3)                \
    F(double, TankMax1, 5000.0)                   \
    F(double, TankMax2, 5000.0)                   \
    F(double, TankLevel1, 5000.0)                 \
    F(double, TankLevel2, 5000.0)                 \
    F(double, TankUsed1, 0.0)                     \
    F(double, TankUsed2, 0.0)                     \
    F(double, TankAlarm1, 10.0)                   \
    F(double, TankAlarm2, 10.0)                   \
    F(double, RateAlarm1, 10.0)                   \
    F(double, RateAlarm2, 10.0)                   \
    F(double, PressureHigh1, 600.0)               \
    F(double, PressureHigh2, 600.0)               \
    F(double, PressureLow1, 0.0)                  \
    F(double, PressureLow2, 0.0)                  \
    F(double, LookAheadOn, 1.2)                   \
    F(double, LookAheadOff, 0.6)                  \
    F(double, TargetRate1, 50.0)                  \
    F(double, TargetRate2, 50.0)                  \
    F(double, PPL1, 20.0)                         \
    F(double, PPL2, 20.0)                         \
    F(double, Wheel, 800.0)                       \
    F(double, SlowHoldPoint, 4.0)                 \
    F(double, SecondLineOn, 10.0)                 \
    F(double, SecondLineOff, 25.0)                \
    F(int32_t, ValveResponse1, 1)                 \
    F(int32_t, ValveResponse2, 1)                 \
    F(double, PressureOffset1, 0.0)               \
    F(double, PressureOffset2, 0.0)               \
    F(int32_t, Sections, 15)                      \
    F(uint8_t, SecondLine, 0)                     \
    F(uint8_t, SecondLineStep, 0)                 \
    F(uint8_t, PressureSensing1, 0)               \
    F(uint8_t, PressureSensing2, 0)               \
    F(uint8_t, SpeedSensing, 0)                   \
    F(double, SlowHold, 0.0)                      \
    F(uint8_t, SectionValve, 0)                   \
    F(uint8_t, LinePriority, 0)

// One-line pod with full rate control; the 6120 pod uses it too.
//   CoverageControl  eplt_COVERAGE_CONTROL (3 "OVERLAP < 10%")
//   SecondLine       eplt_SECOND_LINE (0 disabled, 1 full line, 2 split line)
//   SecondLineStep   eplt_STEP_MODE (0 single step, 1 multi step)
//   PressureSensing  0 disabled, 1 enabled;  SpeedSensing 0 none, 1 wheel, 2 radar
//   MinimumPwm       (ResI1) minimum PWM of the 6120's section valves
//   SectionValve     (ResI2) eplt_SECTION_VALVE (0 normal, 1 bypass)
//   LinePriority     eplt_LINE_PRIORITY (0 line 1, 1 line 2)
class CMistbox6106Params : public CSharedRecord {
public:
    explicit CMistbox6106Params(int32_t rigId);

    int32_t RigId;
    AV_MISTBOX6106_FIELDS(AV_FIELD_DECLARE)
    // Volume applied since the operator last started a flush.
    std::atomic<double> FlushVolume{0.0};

    void SetDefaults();
    void CopyFrom(const CMistbox6106Params& other);
    bool Equals(const CMistbox6106Params& other) const;
    bool Differs(const CMistbox6106Params& other) const { return !Equals(other); }

    void SetTableName() override { TableName = "Mistbox6106"; }
    void DescribeColumns(DBColumns& c) override;

    // The UPDATE of the rig's row that stores these two figures alone, in
    // their stored form (values: TankLevel, TankUsed, RigId); built without
    // touching any live record.
    static DBSql TankFiguresUpdateSql(int32_t rigId, double tankLevel, double tankUsed);
};

// The automatic pods 6107, 6110, 6107H and 6109H: port, coverage mode and
// the two look-ahead times. Identical but for their table.
class CMistboxAutoParams : public CSharedRecord {
public:
    int32_t RigId;
    AV_MISTBOX_AUTO_FIELDS(AV_FIELD_DECLARE)

    void SetDefaults();
    void DescribeColumns(DBColumns& c) override;

protected:
    explicit CMistboxAutoParams(int32_t rigId);
    void CopyFromAuto(const CMistboxAutoParams& other);
    bool EqualsAuto(const CMistboxAutoParams& other) const;
};

#define AV_MISTBOX_AUTO_CLASS(ClassName, Table)                                               \
    class ClassName : public CMistboxAutoParams {                                            \
    public:                                                                                  \
        explicit ClassName(int32_t rigId) : CMistboxAutoParams(rigId) {}                     \
        void CopyFrom(const ClassName& other) { CopyFromAuto(other); }                       \
        bool Equals(const ClassName& other) const { return EqualsAuto(other); }              \
        bool Differs(const ClassName& other) const { return !EqualsAuto(other); }            \
        void SetTableName() override { TableName = Table; }                                  \
    };

AV_MISTBOX_AUTO_CLASS(CMistbox6107Params, "Mistbox6107")
AV_MISTBOX_AUTO_CLASS(CMistbox6110Params, "Mistbox6110")
AV_MISTBOX_AUTO_CLASS(CMistbox6107HParams, "Mistbox6107H")
AV_MISTBOX_AUTO_CLASS(CMistbox6109HParams, "Mistbox6109H")
#undef AV_MISTBOX_AUTO_CLASS

// Generic two-line pod: every per-line setting of the 6106 for line 1 and
// line 2 (names ending in 1 or 2). SecondLine also offers "RATE 2=3" here.
// SectionValve is stored in ResI1.
class CMistboxXXXXParams : public CSharedRecord {
public:
    explicit CMistboxXXXXParams(int32_t rigId);

    int32_t RigId;
    AV_MISTBOXXXXX_FIELDS(AV_FIELD_DECLARE)

    void SetDefaults();
    void CopyFrom(const CMistboxXXXXParams& other);
    bool Equals(const CMistboxXXXXParams& other) const;
    bool Differs(const CMistboxXXXXParams& other) const { return !Equals(other); }

    void SetTableName() override { TableName = "MistboxXXXX"; }
    void DescribeColumns(DBColumns& c) override;
};
