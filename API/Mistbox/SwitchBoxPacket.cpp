/*
 * Decodes the switch box's reply into a master switch, 59 switch values and four digital inputs.
 * CPodFramePacket checks the frame and calls RunBodyState for the body. There each switch byte is
 * split into 2-bit values, which StoreSwitch appends in order; the count stored decides when the
 * inputs byte is due.
 */
#include "API/Mistbox/SwitchBoxPacket.h"

namespace {
constexpr std::array<const char*, 8> kSwitchBoxStateNames = {
    "LENGTH", "CHECKSUM", "COMMAND", "SUB COMMAND", "SWITCHES", "DIGITAL INPUTS", "CHECKSUM 2", "ETX"};
// Command, sub command, 15 switch bytes and one inputs byte make 18. The 15 bytes hold 60 values:
// the master and 59 switches.
constexpr uint8_t kSwitchBoxLength = 0x12;
}  // namespace

CSwitchBoxPacket::CSwitchBoxPacket(int32_t sequence)
    : CPodFramePacket(sequence, emk_SWITCH_BOX, 0x80, kSwitchBoxLength, 0x50, CHECKSUM2) {
    SetStateNames(kSwitchBoxStateNames);
    Reset();
    SetRawText("02-55-70-80");
}

CSwitchBoxPacket::~CSwitchBoxPacket() = default;

void CSwitchBoxPacket::Reset() {
    CPodFramePacket::Reset();
    m_MasterOn = false;
    m_Switches.fill(0);
    m_Inputs.fill(false);
    m_SwitchesStored = 0;
    // The master switch is read only while this count is 0, so it must be cleared before each
    // frame.
    m_SwitchBytes = 0;
}

void CSwitchBoxPacket::CopyFrom(const CMessagePacketBase& other) {
    if (&other == this) return;
    CMessagePacketBase::CopyFrom(other);
    const auto* o = dynamic_cast<const CSwitchBoxPacket*>(&other);
    if (!o) return;
    CopyFrameFrom(*o);
    m_MasterOn = o->m_MasterOn;
    m_Switches = o->m_Switches;
    m_Inputs = o->m_Inputs;
    m_SwitchesStored = o->m_SwitchesStored;
}

uint8_t CSwitchBoxPacket::GetSwitch(int number) const {
    if (number < 1 || number > kSwitchCount) return 0;
    return m_Switches[size_t(number - 1)];
}

bool CSwitchBoxPacket::GetDigitalInput(int number) const {
    if (number < 1 || number > 4) return false;
    return m_Inputs[size_t(number - 1)];
}

void CSwitchBoxPacket::End(bool valid) {
    CPodFramePacket::End(valid);
    // Only the count drops to 0; the array keeps its contents until Reset.
    if (!valid) m_SwitchesStored = 0;
}

void CSwitchBoxPacket::StoreSwitch(uint8_t value) {
    if (m_SwitchesStored < kSwitchCount) m_Switches[size_t(m_SwitchesStored++)] = value & 3;
}

void CSwitchBoxPacket::RunBodyState(int state, uint8_t b) {
    switch (state) {
        case SWITCHES:
            if (m_SwitchBytes++ == 0) {
                // 0x1A holds, from the low bits up, 2, 2, 1, 0: master on, switch 1 on, switch 2
                // off, switch 3 not fitted.
                m_MasterOn = (b & 3) == 2;
                for (int shift = 2; shift <= 6; shift += 2) StoreSwitch(uint8_t(b >> shift));
            } else {
                for (int shift = 0; shift <= 6; shift += 2) StoreSwitch(uint8_t(b >> shift));
            }
            if (m_SwitchesStored >= kSwitchCount) m_State = DIGITAL_INPUTS;
            break;
        case DIGITAL_INPUTS:
            for (size_t i = 0; i < 4; ++i) m_Inputs[i] = (b >> i) & 1;
            m_ChecksumOn = false;
            m_State = CHECKSUM2;
            break;
        default:
            break;
    }
}
