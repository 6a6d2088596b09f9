/*
 * Receives the frame layout that the pod and switch-box replies share. PutChar strips the DLE
 * escapes, adds the byte to the running sum while m_ChecksumOn is set, then dispatches it by
 * state. RunState checks the header, both sums and ETX, and leaves the states between to the
 * derived class's RunBodyState. Reset, not End, seeds the header sum.
 */
#include "API/Mistbox/PodFramePacket.h"

CPodFramePacket::CPodFramePacket(int32_t sequence, uint8_t kind, uint8_t frameType, uint8_t length, uint8_t command,
                                 int checksum2State)
    : CMessagePacketBase(sequence, kind),
      m_Checksum2State(checksum2State),
      m_FrameType(frameType),
      m_Length(length),
      m_DefaultCommand(command),
      m_Command(command) {}

void CPodFramePacket::Reset() {
    CMessagePacketBase::Reset();
    m_State = LENGTH;
    m_Command = m_DefaultCommand;
    m_SubCommand = 0x01;
    // The header sum starts over the start byte, 70 and the frame type the
    // link has already matched.
    uint8_t sum = 0;
    for (uint8_t b : {uint8_t(0x55), uint8_t(0x70), m_FrameType}) sum = AddChecksum(sum, b);
    m_RunningChecksum = sum;
    m_ChecksumOn = true;
    m_Dle.Clear();
}

// The running sum and the escape state are not copied, so a copy cannot carry on a half-received
// frame.
void CPodFramePacket::CopyFrameFrom(const CPodFramePacket& other) {
    m_StateIndex = other.m_StateIndex;
    m_Command = other.m_Command;
    m_SubCommand = other.m_SubCommand;
}

bool CPodFramePacket::PutChar(uint8_t b) {
    AppendRawHex(b);
    if (m_Finished) return true;      // a finished frame takes no more bytes
    if (!m_Dle.Feed(b)) return true;  // the escape itself
    // An escape has already returned above, so an escaped 10 03 adds only the 03.
    if (m_ChecksumOn) m_RunningChecksum = AddChecksum(uint8_t(m_RunningChecksum), b);
    return DispatchState(b);
}

void CPodFramePacket::End(bool valid) {
    if (valid) Finish();
    else Fail();
    m_State = LENGTH;
    m_ChecksumOn = true;
    m_Dle.Clear();
}

bool CPodFramePacket::RunState(int state, uint8_t b) {
    const uint8_t sum = uint8_t(m_RunningChecksum);
    switch (state) {
        case LENGTH:
            if (b != m_Length) { End(false); break; }
            // The length is already in the sum; the checksum byte that follows must stay out of
            // it.
            m_ChecksumOn = false;
            m_State = CHECKSUM1;
            break;
        case CHECKSUM1:
            // The byte sent is the inverted sum: a sum of 0x50 needs 0xAF. The sum then restarts
            // at 0, so the second one covers COMMAND to the last body byte.
            if (b != uint8_t(~sum)) { End(false); break; }
            m_RunningChecksum = 0;
            m_ChecksumOn = true;
            m_State = COMMAND;
            break;
        case COMMAND:
            if (b != m_Command) { End(false); break; }
            m_State = SUB_COMMAND;
            break;
        case SUB_COMMAND:
            if (b != m_SubCommand) { End(false); break; }
            m_State = kFirstBodyState;
            break;
        default:
            if (state < m_Checksum2State) {
                RunBodyState(state, b);
            } else if (state == m_Checksum2State) {
                if (b != uint8_t(~sum)) { End(false); break; }
                m_RunningChecksum = 0;
                m_State = m_Checksum2State + 1;
            } else {
                End(b == ctlframe::ETX);
            }
            break;
    }
    return true;
}
