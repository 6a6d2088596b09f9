#pragma once
// One row per job ever created (table "JobsHistories"): the job's file and
// what it was created with, and the areas recorded for it.
#include <cstdint>
#include <string>

#include "API/Config_Stuff/DBObjectBase.h"

class CJobsHistory : public CDBObjectBase {
public:
    explicit CJobsHistory(int32_t id);

    int32_t Id;
    std::string Name;
    std::string FilePathName;
    int32_t RigId;
    int32_t FarmId;
    int32_t FieldId;
    int32_t ActivityId;
    int32_t OperatorId;
    int32_t SoilConditionsId;
    double BoundaryArea;
    double AreaCovered;

    // Everything but Id back to the defaults.
    void Reset();

    void SetTableName() override { TableName = "JobsHistories"; }
    void DescribeColumns(DBColumns& c) override;
};
