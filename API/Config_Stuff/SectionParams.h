#pragma once
// Boom sections of one rig (table "Sections"): the number of sections and
// the width of each; their total is the implement width used everywhere.
// The switch record (table "Switches") holds the number of switches and a
// state code for each of fifteen switches. Both keyed by the rig's id.
#include <array>
#include <cstdint>

#include "API/Config_Stuff/DBObjectBase.h"

class CSectionParams : public CDBObjectBase {
public:
    static constexpr int kMaxSections = 15;

    explicit CSectionParams(int32_t rigId);

    int32_t RigId;
    int32_t NumberOfSections = 15;  // 0 to 15
    // WidthS1 .. WidthS15 are Width[0] .. Width[14], metres.
    std::array<double, kMaxSections> Width{};

    void SetDefaults();
    void CopyFrom(const CSectionParams& other);
    bool Equals(const CSectionParams& other) const;
    bool Differs(const CSectionParams& other) const { return !Equals(other); }

    // Sum of the first NumberOfSections widths (never past the fifteenth).
    double GetTotalWidth() const;

    void SetTableName() override { TableName = "Sections"; }
    void DescribeColumns(DBColumns& c) override;
};

class CSwitchParams : public CDBObjectBase {
public:
    static constexpr int kMaxSwitches = 15;

    explicit CSwitchParams(int32_t rigId);

    int32_t RigId;
    int32_t NumberOfSwitches = 5;
    // StateS1 .. StateS15 are State[0] .. State[14].
    std::array<uint8_t, kMaxSwitches> State{};

    void SetDefaults();
    void CopyFrom(const CSwitchParams& other);
    bool Equals(const CSwitchParams& other) const;
    bool Differs(const CSwitchParams& other) const { return !Equals(other); }

    void SetTableName() override { TableName = "Switches"; }
    void DescribeColumns(DBColumns& c) override;
};
