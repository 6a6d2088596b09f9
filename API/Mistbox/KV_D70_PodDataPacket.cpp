/*
 * Decodes the pod's data reply one byte at a time into unit state, rate, flow, pressure, speed,
 * pulse counts and raw voltage. CPodFramePacket checks the header and both sums and hands the body
 * bytes to RunBodyState, where Take16 pairs them into 16-bit fields. Reset must leave m_HighByte
 * true, or the pairing starts on the wrong byte. SetReading fills the same fields without any
 * bytes received.
 */
#include "API/Mistbox/KV_D70_PodDataPacket.h"

#include <array>

namespace {
constexpr std::array<const char*, 14> kPodDataStateNames = {
    "LENGTH", "CHECKSUM1", "COMMAND", "SUB COMMAND", "UNIT STATE", "RATE", "FLOW",
    "PRESSURE", "SPEED", "WHEEL PULSES", "FLOW PULSES", "RAW VOLTAGE", "CHECKSUM2", "ETX"};
// Command, sub command, unit state, six 16-bit fields and the voltage byte: 1 + 1 + 1 + 12 + 1 =
// 16.
constexpr uint8_t kPodDataLength = 0x10;
}  // namespace

CKV_D70_PodDataPacket::CKV_D70_PodDataPacket(int32_t sequence)
    : CPodFramePacket(sequence, emk_POD_DATA, 0x72, kPodDataLength, 0x60, CHECKSUM2) {
    SetStateNames(kPodDataStateNames);
    Reset();
    SetRawText("02-55-70-72");
}

CKV_D70_PodDataPacket::~CKV_D70_PodDataPacket() = default;

void CKV_D70_PodDataPacket::Reset() {
    CPodFramePacket::Reset();
    m_UnitState = 0;
    m_Rate = m_Flow = m_Pressure = m_SpeedRaw = m_WheelPulses = m_FlowPulses = 0;
    m_RawVoltage = 0.0;
    m_Speed = 0.0;
    m_HighByte = true;
}

void CKV_D70_PodDataPacket::CopyFrom(const CMessagePacketBase& other) {
    if (&other == this) return;
    // The common part is copied before the cast, so a packet of another type still passes that
    // much on.
    CMessagePacketBase::CopyFrom(other);
    const auto* o = dynamic_cast<const CKV_D70_PodDataPacket*>(&other);
    if (!o) return;
    CopyFrameFrom(*o);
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
    // No bytes ran through the states here, so the end state is set by hand.
    m_StateIndex = ETX;
    Finish();
}

bool CKV_D70_PodDataPacket::Take16(uint16_t& field, uint8_t b) {
    if (m_HighByte) {
        // Bytes 0x01 then 0x2C give 0x0100, then 0x012C = 300; until the second byte the field
        // holds only its high half.
        field = uint16_t(b << 8);
        m_HighByte = false;
        return false;
    }
    field = uint16_t(field | b);
    m_HighByte = true;
    return true;
}

void CKV_D70_PodDataPacket::RunBodyState(int state, uint8_t b) {
    switch (state) {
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
                // 600 (02 58) passes and 601 (02 59) fails the frame. The break keeps the LENGTH
                // state that End has set.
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
            // PutChar adds a byte before its state runs, so the sum must be off before the
            // checksum byte arrives.
            m_ChecksumOn = false;
            m_State = CHECKSUM2;
            break;
        default:
            break;
    }
}
