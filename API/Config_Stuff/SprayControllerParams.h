#pragma once
// Per-rig records of the two spray controllers, the 7300 (table
// "SprayController7300") and the 73V1 (table "SprayController73V1"). The
// record of a rig whose controller type is 7 or 8 is in force: its port opens
// the controller link, its TargetRate is the rate the link sends, and
// ControlRate (stored in ResI1) decides whether the link sends rates at all.
// The link writes "COM1" into CommsPort while the terminal controller is
// present, so the port is a locked text. Members described as "stored only"
// are saved, loaded, copied and compared, nothing else.
#include <atomic>
#include <cstdint>
#include <string>

#include "API/Config_Stuff/SharedFields.h"

// The members and columns both controllers share; each model adds two
// stored-only members of its own (the ninth and eleventh columns).
class CSprayControllerParamsBase : public CSharedRecord {
public:
    int32_t RigId;
    bool IsSetup = false;
    CSharedText CommsPort{"COM2"};
    int32_t BaudRateEnum = 8;      // stored only
    double RateStep = 10.0;        // stored only
    double RateAlarm = 10.0;       // stored only
    // Set on the screens while the link thread reads them.
    std::atomic<bool> ControlRate{false};  // "CONTROL RATE": set sends the target rate
    std::atomic<double> TargetRate;
    double ActualRate = 0.0;       // stored only
    int32_t SectionsStatus = 0;    // stored only

protected:
    CSprayControllerParamsBase(int32_t rigId, double defaultTargetRate);
    void SetDefaultsBase();
    void CopyFromBase(const CSprayControllerParamsBase& other);
    bool EqualsBase(const CSprayControllerParamsBase& other) const;
    void DescribeColumnsBase(DBColumns& c, double& ninth, const char* ninthName, int32_t& eleventh,
                             const char* eleventhName);

private:
    double defaultTargetRate_;
};

class CSprayController7300Params : public CSprayControllerParamsBase {
public:
    explicit CSprayController7300Params(int32_t rigId);

    double Flow = 0.0;             // stored only
    int32_t SecondLineStatus = 0;  // stored only

    void SetDefaults();
    void CopyFrom(const CSprayController7300Params& other);
    bool Equals(const CSprayController7300Params& other) const;
    bool Differs(const CSprayController7300Params& other) const { return !Equals(other); }

    void SetTableName() override { TableName = "SprayController7300"; }
    void DescribeColumns(DBColumns& c) override;
};

class CSprayController73V1Params : public CSprayControllerParamsBase {
public:
    explicit CSprayController73V1Params(int32_t rigId);

    double GroundSpeed = 0.0;      // stored only
    int32_t RunHoldStatus = 0;     // stored only

    void SetDefaults();
    void CopyFrom(const CSprayController73V1Params& other);
    bool Equals(const CSprayController73V1Params& other) const;
    bool Differs(const CSprayController73V1Params& other) const { return !Equals(other); }

    void SetTableName() override { TableName = "SprayController73V1"; }
    void DescribeColumns(DBColumns& c) override;
    // The table declares its eighth column "ActualRAte"; the statements say
    // "ActualRate" (the engine ignores the case of column names).
    DBSql GetCreateSql() override;
};
