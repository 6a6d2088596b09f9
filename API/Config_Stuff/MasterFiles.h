#pragma once
// Registry of imported master files per field (run lines, boundaries,
// obstacles, rate maps). Name is unique across a whole table, while lookups
// in memory use the pair field Id and name.
#include <cstdint>
#include <string>

#include "API/Config_Stuff/DBObjectBase.h"

class CMasterFileBase : public CDBObjectBase {
public:
    explicit CMasterFileBase(int32_t id) : Id(id) {}

    int32_t Id;
    int32_t FieldId = 1;
    std::string Name;
    std::string FileName;  // path of the stored file in "MasterFiles"

    void DescribeColumns(DBColumns& c) override;
};

class CMasterBoundary : public CMasterFileBase {
public:
    explicit CMasterBoundary(int32_t id) : CMasterFileBase(id) {}
    void SetTableName() override { TableName = "MasterBoundaries"; }
};

class CMasterObstacle : public CMasterFileBase {
public:
    explicit CMasterObstacle(int32_t id) : CMasterFileBase(id) {}
    void SetTableName() override { TableName = "MasterObstacles"; }
};

class CMasterRunLine : public CMasterFileBase {
public:
    explicit CMasterRunLine(int32_t id) : CMasterFileBase(id) {}
    void SetTableName() override { TableName = "MasterRunLines"; }
};

class CMasterRateMap : public CMasterFileBase {
public:
    explicit CMasterRateMap(int32_t id) : CMasterFileBase(id) {}
    void SetTableName() override { TableName = "MasterRateMaps"; }
};
