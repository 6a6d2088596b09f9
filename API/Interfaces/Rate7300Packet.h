#pragma once
// The 7300 spray controller's status frame (kind emk_RATE7300): boom width,
// section status, applied rate and flow. The link has seen the STX and feeds
// every further byte, escape DLEs included, to PutChar until IsFinished();
// IsComplete() then says whether the frame was good.
//
//   STX 55 00 70 09 CS1 WIDTH(2) STATUS RATE(3) FLOW(3) CS2 ETX
#include <cstdint>
#include <string>

#include "API/External/ControllerFrame.h"
#include "API/External/MessagePacketBase.h"

class CRate7300Packet : public CMessagePacketBase {
public:
    explicit CRate7300Packet(int32_t sequenceNumber);
    ~CRate7300Packet() override;

    bool PutChar(uint8_t b) override;
    void CopyFrom(const CMessagePacketBase& other) override;
    // The failing state's name + " ERRROR"; "UNKNON ERRROR" for any other
    // index (the controller's own texts).
    std::string GetErrorText() const override;
    void Reset() override;

    // Section 1 to 7: its STATUS bit; false outside.
    bool IsSectionOn(int section) const;
    // STATUS bit 7.
    bool IsSecondLineOn() const { return (Status & 0x80) != 0; }
    // Index of the last state entered (0 PROTOCOL .. 10 ETX), -1 before any.
    int GetErrorState() const { return m_ErrorState; }

    // Read directly by the kernel.
    uint8_t Status = 0;
    double Width = 0.0;  // metres
    double Rate = 0.0;   // applied rate
    double Flow = 0.0;

    enum State { PROTOCOL, DESTINATION, REPLY, LENGTH, CHECKSUM, WIDTH, STATUS, RATE, FLOW, CHECKSUM2, ETX };

private:
    void Enter(State s) { m_ErrorState = s; }
    void Sum(uint8_t b);
    void End(bool valid);
    // Collects a three-byte value (high, low, 1/256 part); true once whole.
    bool Take3(double& field, uint8_t b);

    State m_Next = PROTOCOL;
    int m_ErrorState = -1;
    uint8_t m_Sum = 0;
    bool m_Summing = true;
    // Position inside a multi-byte field, and its first bytes.
    int m_FieldByte = 0;
    uint8_t m_Hi = 0, m_Lo = 0;
    ctlframe::DleRun m_Dle;
};
