#pragma once
// Boom sections of one rig (table "Sections"): the number of sections and
// the width of each; their total is the implement width used everywhere.
// The switch record (table "Switches") holds the number of switches and a
// state code for each of fifteen switches. Both keyed by the rig's id.
//
// Threads: the pod link and the kernel read the section count and widths of
// the rig in use every pass while the setup pages change them, so they are
// atomics. A page writes a count together with its widths through the job
// edit, so the kernel never sees one without the other.
#include <array>
#include <atomic>
#include <cstdint>

#include "API/Config_Stuff/SharedFields.h"

class CSectionParams : public CSharedRecord {
public:
    static constexpr int kMaxSections = 15;

    explicit CSectionParams(int32_t rigId);

    int32_t RigId;
    std::atomic<int32_t> NumberOfSections{15};  // 0 to 15
    // WidthS1 .. WidthS15 are Width[0] .. Width[14], metres.
    std::array<std::atomic<double>, kMaxSections> Width{};
    // The widths under their column names.
    std::atomic<double>& WidthS1 = Width[0];
    std::atomic<double>& WidthS2 = Width[1];
    std::atomic<double>& WidthS3 = Width[2];
    std::atomic<double>& WidthS4 = Width[3];
    std::atomic<double>& WidthS5 = Width[4];
    std::atomic<double>& WidthS6 = Width[5];
    std::atomic<double>& WidthS7 = Width[6];
    std::atomic<double>& WidthS8 = Width[7];
    std::atomic<double>& WidthS9 = Width[8];
    std::atomic<double>& WidthS10 = Width[9];
    std::atomic<double>& WidthS11 = Width[10];
    std::atomic<double>& WidthS12 = Width[11];
    std::atomic<double>& WidthS13 = Width[12];
    std::atomic<double>& WidthS14 = Width[13];
    std::atomic<double>& WidthS15 = Width[14];

    // The names above refer to this object's own widths: no copies.
    CSectionParams(const CSectionParams&) = delete;
    CSectionParams& operator=(const CSectionParams&) = delete;

    void SetDefaults();
    void CopyFrom(const CSectionParams& other);
    bool Equals(const CSectionParams& other) const;
    bool Differs(const CSectionParams& other) const { return !Equals(other); }

    // Sum of the first NumberOfSections widths (never past the fifteenth).
    double GetTotalWidth() const;
    // The fifteen widths as plain numbers.
    std::array<double, kMaxSections> Widths() const;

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
    // The state codes under their column names.
    uint8_t& StateS1 = State[0];
    uint8_t& StateS2 = State[1];
    uint8_t& StateS3 = State[2];
    uint8_t& StateS4 = State[3];
    uint8_t& StateS5 = State[4];
    uint8_t& StateS6 = State[5];
    uint8_t& StateS7 = State[6];
    uint8_t& StateS8 = State[7];
    uint8_t& StateS9 = State[8];
    uint8_t& StateS10 = State[9];
    uint8_t& StateS11 = State[10];
    uint8_t& StateS12 = State[11];
    uint8_t& StateS13 = State[12];
    uint8_t& StateS14 = State[13];
    uint8_t& StateS15 = State[14];

    CSwitchParams(const CSwitchParams&) = delete;
    CSwitchParams& operator=(const CSwitchParams&) = delete;

    void SetDefaults();
    void CopyFrom(const CSwitchParams& other);
    bool Equals(const CSwitchParams& other) const;
    bool Differs(const CSwitchParams& other) const { return !Equals(other); }

    void SetTableName() override { TableName = "Switches"; }
    void DescribeColumns(DBColumns& c) override;
};
