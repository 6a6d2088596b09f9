#pragma once
// GPS receiver settings of one rig (table "GPS_Config", keyed by the rig's
// id): port, baud-rate index and the two fix-quality alarm limits. The GPS
// link writes "COM2" into CommsPort while the terminal controller is
// present, so the port is a locked text; the kernel reads the port and the
// baud-rate index on every pass while the GPS page changes them.
#include <atomic>
#include <cstdint>
#include <string>

#include "API/Config_Stuff/SharedFields.h"

class CGPSParams : public CSharedRecord {
public:
    explicit CGPSParams(int32_t rigId);

    int32_t RigId;
    CSharedText CommsPort{"COM1"};
    std::atomic<int32_t> BaudRateEnum{8};  // index into the links' baud-rate table; 8 is 19200
    double HDOP_Alarm = 3.0;    // stored with one decimal: 2.75 reads back as 2.8
    int32_t Sats_Alarm = 4;

    void SetDefaults();
    void CopyFrom(const CGPSParams& other);
    bool Equals(const CGPSParams& other) const;
    bool Differs(const CGPSParams& other) const { return !Equals(other); }

    void SetTableName() override { TableName = "GPS_Config"; }
    void DescribeColumns(DBColumns& c) override;
};
