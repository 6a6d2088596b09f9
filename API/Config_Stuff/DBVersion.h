#pragma once
// The program version and time at which the configuration database was
// created (table "DBVersions"). A new object stamps itself with the running
// program; loading replaces both values with the stored ones.
#include <cstdint>
#include <string>

#include "API/Config_Stuff/DBObjectBase.h"

class CDBVersion : public CDBObjectBase {
public:
    explicit CDBVersion(int32_t id);

    int32_t Id;
    std::string Version;
    double DateStamp = 0.0;  // days since 1899-12-30, time of day as fraction

    // Version from the running program, DateStamp from the local clock.
    void Stamp();

    void SetTableName() override { TableName = "DBVersions"; }
    void DescribeColumns(DBColumns& c) override;
};

// The running program's version text, from the build.
void GetFileVersionText(std::string& out);

// Local date and time of a Unix time as days since 1899-12-30.
double LocalDateTimeValue(int64_t unixSeconds);
