#pragma once
// What the pod's and the switch box's replies share: after STX 55 70 <type>
// come LEN, the inverted sum of the header, COMMAND, SUB COMMAND, the body,
// the inverted sum of the body and ETX, with DLE escapes. A reply supplies
// its body states, numbered from kFirstBodyState up to its CHECKSUM2 state
// (ETX follows it).
#include <cstdint>

#include "API/External/ControllerFrame.h"
#include "API/External/MessagePacketBase.h"

class CPodFramePacket : public CMessagePacketBase {
public:
    bool PutChar(uint8_t b) override;
    void Reset() override;

protected:
    enum HeaderState { LENGTH, CHECKSUM1, COMMAND, SUB_COMMAND, kFirstBodyState };

    CPodFramePacket(int32_t sequence, uint8_t kind, uint8_t frameType, uint8_t length, uint8_t command,
                    int checksum2State);

    // One body byte; the last body state turns the sum off and moves to the
    // CHECKSUM2 state.
    virtual void RunBodyState(int state, uint8_t b) = 0;
    // Finishes or fails the frame and rearms the receiver for the next one.
    virtual void End(bool valid);
    // The header fields of another reply of the same kind.
    void CopyFrameFrom(const CPodFramePacket& other);

    const int m_Checksum2State;

private:
    bool RunState(int state, uint8_t b) override;

    const uint8_t m_FrameType, m_Length, m_DefaultCommand;
    uint8_t m_Command = 0, m_SubCommand = 0x01;
    ctlframe::DleRun m_Dle;
};
