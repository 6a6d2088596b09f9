#pragma once
// The twelve names the operator gives to point tags (table "TagNames").
#include <cstdint>
#include <string>

#include "API/Config_Stuff/DBObjectBase.h"

class CTagName : public CDBObjectBase {
public:
    explicit CTagName(int32_t id);

    int32_t Id;
    std::string Name;  // "Tag" + Id until a row is loaded

    void SetTableName() override { TableName = "TagNames"; }
    void DescribeColumns(DBColumns& c) override;
    // "TAG 1" .. "TAG 12", created with the table.
    std::string GetDefaultRowsSql() override;
};
