#pragma once
// Program-wide options that belong to no rig (table "ConfigGlobals", one
// row, Id 1). The system menu changes CreateBoundaries, DisplayUnits and
// ScreenBrightness while the kernel and the links read them: they are
// atomic and reach the column table through shadow copies.
#include <atomic>
#include <cstdint>
#include <string>

#include "API/Config_Stuff/DBObjectBase.h"
#include "API/Config_Stuff/SharedFields.h"

class CConfigGlobals : public CDBObjectBase {
public:
    CConfigGlobals();
    CConfigGlobals(const CConfigGlobals& other);
    CConfigGlobals& operator=(const CConfigGlobals& other);

    int32_t Id = 1;
    // The run screen parks the layout's Direction flag here during nudge mode.
    bool ShutDownCorrectly = false;
    std::atomic<bool> CreateBoundaries{true};
    std::atomic<int32_t> DisplayUnits{0};  // 0 metric, 1 US imperial
    std::string JobFilePath;   // stored and written back only
    int32_t LastJobId = -1;    // jobs-history Id of the last job loaded; -1 none
    double ViewPortWidth = 50.0;
    bool UseNightColors = false;
    std::atomic<int32_t> ScreenBrightness{10};
    std::string DataDrive;
    // The run screen parks the layout's Direction flag here for parallel lines.
    bool SolidFill = false;
    double NudgeAmount = 0.02;
    bool ShowRateMap = true;          // column ResI1
    double MaxApplicationRate = 0.0;  // column ResF1, litres per hectare
    // The same two settings under their column names.
    bool& ResI1 = ShowRateMap;
    double& ResF1 = MaxApplicationRate;

    void SetTableName() override { TableName = "ConfigGlobals"; }
    void DescribeColumns(DBColumns& c) override;
    int ReadRow(const DBRow& row) override;

private:
    CColumnShadows shadows_;
};
