#include "API/Mistbox/SwitchBoxPacket.h"

namespace {
constexpr std::array<const char*, 8> kStateNames = {
    "LENGTH", "CHECKSUM", "COMMAND", "SUB COMMAND", "SWITCHES", "DIGITAL INPUTS", "CHECKSUM 2", "ETX"};
constexpr uint8_t kLength = 0x12;
}  // namespace

CSwitchBoxPacket::CSwitchBoxPacket(int32_t sequence) : CMessagePacketBase(sequence, emk_SWITCH_BOX) {
    SetStateNames(kStateNames);
    Reset();
    SetRawText("02-55-70-80");
}

CSwitchBoxPacket::~CSwitchBoxPacket() = default;

void CSwitchBoxPacket::Reset() {
    CMessagePacketBase::Reset();
    m_State = LENGTH;
    m_Command = 0x50;
    m_SubCommand = 0x01;
    m_MasterOn = false;
    m_Switches.fill(0);
    m_Inputs.fill(false);
    m_SwitchesStored = 0;
    m_SwitchBytes = 0;
    uint8_t sum = 0;
    for (uint8_t b : {uint8_t(0x55), uint8_t(0x70), uint8_t(0x80)}) sum = AddChecksum(sum, b);
    m_RunningChecksum = sum;
    m_ChecksumOn = true;
    m_Dle.Clear();
}

void CSwitchBoxPacket::CopyFrom(const CMessagePacketBase& other) {
    if (&other == this) return;
    CMessagePacketBase::CopyFrom(other);
    const auto* o = dynamic_cast<const CSwitchBoxPacket*>(&other);
    if (!o) return;
    m_StateIndex = o->m_StateIndex;
    m_Command = o->m_Command;
    m_SubCommand = o->m_SubCommand;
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

bool CSwitchBoxPacket::PutChar(uint8_t b) {
    AppendRawHex(b);
    if (m_Finished) return true;
    if (!m_Dle.Feed(b)) return true;
    if (m_ChecksumOn) m_RunningChecksum = AddChecksum(uint8_t(m_RunningChecksum), b);
    return DispatchState(b);
}

void CSwitchBoxPacket::End(bool valid) {
    if (valid) {
        Finish();
    } else {
        Fail();
        m_SwitchesStored = 0;
    }
    m_State = LENGTH;
    m_ChecksumOn = true;
    m_Dle.Clear();
}

void CSwitchBoxPacket::StoreSwitch(uint8_t value) {
    if (m_SwitchesStored < kSwitchCount) m_Switches[size_t(m_SwitchesStored++)] = value & 3;
}

bool CSwitchBoxPacket::RunState(int state, uint8_t b) {
    const uint8_t sum = uint8_t(m_RunningChecksum);
    switch (state) {
        case LENGTH:
            if (b != kLength) { End(false); break; }
            m_ChecksumOn = false;
            m_State = CHECKSUM;
            break;
        case CHECKSUM:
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
            m_State = SWITCHES;
            break;
        case SWITCHES:
            if (m_SwitchBytes++ == 0) {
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
        case CHECKSUM2:
            if (b != uint8_t(~sum)) { End(false); break; }
            m_RunningChecksum = 0;
            m_State = ETX;
            break;
        case ETX:
        default:
            End(b == ctlframe::ETX);
            break;
    }
    return true;
}
