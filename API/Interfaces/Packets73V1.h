#pragma once
// Frames of the 73V1 spray controller (header 55 71 70). The link removes
// the DLE escapes, matches STX and the header, and creates the packet of the
// COMMAND byte; it then feeds the stored LEN, the stored CS1, the COMMAND
// byte and every further logical byte until IsFinished().
//
//   CReqToSend      (kind 17) LEN 02  20 00
//   CRateAckPacket  (kind 18) LEN 02  30 01
//   CSectionsPacket (kind 19) LEN 14  40 01  SECT1..SECT9 (16 bits each, x0.001)
//   CRunStatePacket (kind 20) LEN 15  50 01  LINE 1, LINE 2, FOAM MARKER,
//       SECTION 1..9, TARGET RATE (16), ACTUAL RATE (16), GROUND SPEED (16, x0.1), STATUS
//   then CS2 (over COMMAND .. last data byte) and ETX.
#include <cstdint>
#include <span>
#include <string>

#include "API/External/MessagePacketBase.h"

// The shared parser: LENGTH, CHECKSUM, COMMAND, SUB COMMAND, the class's data
// fields (one state each), CHECKSUM 2, ETX. State index = position in that
// list, which is also the class's name table.
class C73V1PacketBase : public CMessagePacketBase {
public:
    ~C73V1PacketBase() override;
    bool PutChar(uint8_t b) override;
    void Reset() override;

    // Index of the last state entered (-1 before any).
    int GetErrorState() const { return m_StateIndex; }

    // What one frame class looks like.
    struct TLayout {
        uint8_t Length;
        uint8_t Command;
        uint8_t SubCommand;
        // Byte count of each data field, in order.
        std::span<const uint8_t> FieldSizes;
        // Names of every state, LENGTH to ETX.
        std::span<const char* const> StateNames;
    };

protected:
    C73V1PacketBase(int32_t sequenceNumber, uint8_t kind, const TLayout& layout);

    // A data field's whole value (big-endian when two bytes).
    virtual void TakeField(int field, uint16_t value) = 0;

private:
    void End(bool valid);

    const TLayout& m_Layout;
    int m_Next = 0;
    int m_Field = 0;       // current data field
    int m_FieldByte = 0;   // byte within it
    uint16_t m_Value = 0;  // value collected so far
    uint8_t m_Sum = 0;
    bool m_Summing = true;
};

class CReqToSend : public C73V1PacketBase {
public:
    explicit CReqToSend(int32_t sequenceNumber);
    void CopyFrom(const CMessagePacketBase& other) override;

protected:
    void TakeField(int, uint16_t) override {}
};

class CRateAckPacket : public C73V1PacketBase {
public:
    explicit CRateAckPacket(int32_t sequenceNumber);
    void CopyFrom(const CMessagePacketBase& other) override;

protected:
    void TakeField(int, uint16_t) override {}
};

class CSectionsPacket : public C73V1PacketBase {
public:
    explicit CSectionsPacket(int32_t sequenceNumber);
    void CopyFrom(const CMessagePacketBase& other) override;
    void Reset() override;

    // SECT1 to SECT9 (value x0.001); 0 outside.
    double GetSection(int n) const { return n >= 1 && n <= 9 ? m_Sections[n - 1] : 0.0; }

protected:
    void TakeField(int field, uint16_t value) override;

private:
    double m_Sections[9] = {};
};

class CRunStatePacket : public C73V1PacketBase {
public:
    explicit CRunStatePacket(int32_t sequenceNumber);
    void CopyFrom(const CMessagePacketBase& other) override;
    void Reset() override;

    bool GetLine1() const { return m_Line1; }
    bool GetLine2() const { return m_Line2; }
    // Section 1 to 9; false outside.
    bool IsSectionOn(int section) const;
    // Bit n-1 = section n on.
    uint16_t GetSectionBits() const { return m_SectionBits; }
    double GetTargetRate() const { return m_TargetRate; }
    double GetActualRate() const { return m_ActualRate; }
    double GetGroundSpeed() const { return m_GroundSpeed; }  // km/h
    // STATUS 0 (and a packet not yet filled) means on hold.
    bool IsOnHold() const { return m_OnHold; }

protected:
    void TakeField(int field, uint16_t value) override;

private:
    bool m_Line1 = false, m_Line2 = false;
    uint16_t m_SectionBits = 0;
    double m_TargetRate = 0.0, m_ActualRate = 0.0, m_GroundSpeed = 0.0;
    bool m_OnHold = true;
};
