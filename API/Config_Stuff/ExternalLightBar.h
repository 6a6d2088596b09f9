#pragma once
// Per-rig external light bar record (table "ExternalLightBar"). Its
// Brightness also marks the ASCII variant of the 6110 pod: controller type 4
// together with Brightness 1. The pod link reads Brightness every pass while
// the machine setup page may change it, so it is an atomic.
#include <atomic>
#include <cstdint>
#include <string>

#include "API/Config_Stuff/SharedFields.h"

class CExternalLightBar : public CSharedRecord {
public:
    explicit CExternalLightBar(int32_t rigId);

    int32_t RigId;
    bool IsSetup;
    std::string CommsPort;
    int32_t BaudRateEnum;  // index into the links' baud-rate table; 8 is 19200
    std::atomic<int32_t> Brightness{7};

    // Every field but RigId back to its default.
    void SetDefaults();
    void CopyFrom(const CExternalLightBar& other);
    bool Equals(const CExternalLightBar& other) const;
    bool Differs(const CExternalLightBar& other) const { return !Equals(other); }

    void SetTableName() override { TableName = "ExternalLightBar"; }
    void DescribeColumns(DBColumns& c) override;
};

// Brightness value that marks the ASCII variant, and the plain one.
constexpr int32_t kLightBarAsciiMark = 1;
constexpr int32_t kLightBarDefaultBrightness = 7;
