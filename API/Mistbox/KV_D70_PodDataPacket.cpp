#include "API/Mistbox/KV_D70_PodDataPacket.h"

#include <array>

namespace {
constexpr std::array<const char*, 14> kStateNames = {
    "LENGTH", "CHECKSUM1", "COMMAND", "SUB COMMAND", "UNIT STATE", "RATE", "FLOW",
    "PRESSURE", "SPEED", "WHEEL PULSES", "FLOW PULSES", "RAW VOLTAGE", "CHECKSUM2", "ETX"};
constexpr uint8_t kLength = 0x10;
}  // namespace

CKV_D70_PodDataPacket::CKV_D70_PodDataPacket(int32_t sequence) : CMessagePacketBase(sequence, emk_POD_DATA) {
    SetStateNames(kStateNames);
    Reset();
    SetRawText("02-55-70-72");
}

CKV_D70_PodDataPacket::~CKV_D70_PodDataPacket() = default;

void CKV_D70_PodDataPacket::Reset() {
    CMessagePacketBase::Reset();
    m_State = LENGTH;
    m_Command = 0x60;
    m_SubCommand = 0x01;
    m_UnitState = 0;
    m_Rate = m_Flow = m_Pressure = m_SpeedRaw = m_WheelPulses = m_FlowPulses = 0;
    m_RawVoltage = 0.0;
    m_Speed = 0.0;
    uint8_t sum = 0;
    for (uint8_t b : {uint8_t(0x55), uint8_t(0x70), uint8_t(0x72)}) sum = AddChecksum(sum, b);
    m_RunningChecksum = sum;
    m_ChecksumOn = true;
    m_Dle.Clear();
    m_HighByte = true;
}

void CKV_D70_PodDataPacket::CopyFrom(const CMessagePacketBase& other) {
    if (&other == this) return;
    CMessagePacketBase::CopyFrom(other);
    const auto* o = dynamic_cast<const CKV_D70_PodDataPacket*>(&other);
    if (!o) return;
    m_StateIndex = o->m_StateIndex;
    m_Command = o->m_Command;
    m_SubCommand = o->m_SubCommand;
    m_UnitState = o->m_UnitState;
    m_Rate = o->m_Rate;
    m_Flow = o->m_Flow;
    m_Pressure = o->m_Pressure;
    m_SpeedRaw = o->m_SpeedRaw;
    m_WheelPulses = o->m_WheelPulses;
    m_FlowPulses = o->m_FlowPulses;
    m_RawVoltage = o->m_RawVoltage;
    m_Speed = o->m_Speed;
}

void CKV_D70_PodDataPacket::SetReading(uint8_t unitState, uint16_t rate, uint16_t flow, uint16_t pressure,
                                       uint16_t speed, uint16_t wheelPulses, uint16_t flowPulses,
                                       uint8_t rawVoltage) {
    m_UnitState = unitState;
    m_Rate = rate;
    m_Flow = flow;
    m_Pressure = pressure;
    m_SpeedRaw = speed;
    m_Speed = speed * 0.1;
    m_WheelPulses = wheelPulses;
    m_FlowPulses = flowPulses;
    m_RawVoltage = rawVoltage * kVoltsPerStep;
    m_StateIndex = ETX;
    Finish();
}

bool CKV_D70_PodDataPacket::PutChar(uint8_t b) {
    AppendRawHex(b);
    if (m_Finished) return true;  // a finished frame takes no more bytes
    if (!m_Dle.Feed(b)) return true;  // the escape itself
    if (m_ChecksumOn) m_RunningChecksum = AddChecksum(uint8_t(m_RunningChecksum), b);
    return DispatchState(b);
}

void CKV_D70_PodDataPacket::End(bool valid) {
    if (valid) Finish();
    else Fail();
    m_State = LENGTH;
    m_ChecksumOn = true;
    m_Dle.Clear();
}

bool CKV_D70_PodDataPacket::Take16(uint16_t& field, uint8_t b) {
    if (m_HighByte) {
        field = uint16_t(b << 8);
        m_HighByte = false;
        return false;
    }
    field = uint16_t(field | b);
    m_HighByte = true;
    return true;
}

bool CKV_D70_PodDataPacket::RunState(int state, uint8_t b) {
    const uint8_t sum = uint8_t(m_RunningChecksum);
    switch (state) {
        case LENGTH:
            if (b != kLength) { End(false); break; }
            m_ChecksumOn = false;
            m_State = CHECKSUM1;
            break;
        case CHECKSUM1:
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
            m_State = UNIT_STATE;
            break;
        case UNIT_STATE:
            m_UnitState = b;
            m_State = RATE;
            break;
        case RATE:
            if (Take16(m_Rate, b)) m_State = FLOW;
            break;
        case FLOW:
            if (Take16(m_Flow, b)) m_State = PRESSURE;
            break;
        case PRESSURE:
            if (Take16(m_Pressure, b)) {
                if (m_Pressure > kMaxPressure) { End(false); break; }
                m_State = SPEED;
            }
            break;
        case SPEED:
            if (Take16(m_SpeedRaw, b)) {
                m_Speed = m_SpeedRaw * 0.1;
                m_State = WHEEL_PULSES;
            }
            break;
        case WHEEL_PULSES:
            if (Take16(m_WheelPulses, b)) m_State = FLOW_PULSES;
            break;
        case FLOW_PULSES:
            if (Take16(m_FlowPulses, b)) m_State = RAW_VOLTAGE;
            break;
        case RAW_VOLTAGE:
            m_RawVoltage = b * kVoltsPerStep;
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
