#pragma once
// The sprayer pod's data reply (kind emk_POD_DATA). The link has already
// matched STX 55 70 72 and feeds every further byte to PutChar until
// IsFinished(); IsComplete() then says whether the frame was good.
#include <cstdint>
#include <string>

#include "API/Mistbox/PodFramePacket.h"

class CKV_D70_PodDataPacket : public CPodFramePacket {
public:
    static constexpr double kVoltsPerStep = 0.01058823594117647;
    static constexpr uint16_t kMaxPressure = 600;

    explicit CKV_D70_PodDataPacket(int32_t sequence);
    ~CKV_D70_PodDataPacket() override;

    void CopyFrom(const CMessagePacketBase& other) override;
    void Reset() override;

    double GetRate() const { return m_Rate * 0.1; }
    double GetFlow() const { return m_Flow * 0.1; }
    uint16_t GetPressure() const { return m_Pressure; }
    double GetSpeed() const { return m_Speed; }
    uint16_t GetWheelPulses() const { return m_WheelPulses; }
    uint16_t GetFlowPulses() const { return m_FlowPulses; }
    double GetRawVoltage() const { return m_RawVoltage; }
    uint8_t GetUnitState() const { return m_UnitState; }
    void SetUnitState(uint8_t state) { m_UnitState = state; }

    // Fills a complete, valid packet without a frame (the ASCII pod and the
    // simulated pod make their readings up).
    void SetReading(uint8_t unitState, uint16_t rate, uint16_t flow, uint16_t pressure, uint16_t speed,
                    uint16_t wheelPulses, uint16_t flowPulses, uint8_t rawVoltage);

    // Bit meanings of the UNIT STATE byte.
    static constexpr uint8_t kOnHold = 0x01, kSlowHold = 0x02, kLine1On = 0x04, kLine2On = 0x08,
                             kSectionsClosed = 0x10;

private:
    enum State {
        UNIT_STATE = kFirstBodyState, RATE, FLOW, PRESSURE, SPEED, WHEEL_PULSES, FLOW_PULSES, RAW_VOLTAGE,
        CHECKSUM2, ETX
    };
    void RunBodyState(int state, uint8_t b) override;
    // Collects a big-endian 16-bit field; true once both bytes are in.
    bool Take16(uint16_t& field, uint8_t b);

    uint8_t m_UnitState = 0;
    uint16_t m_Rate = 0, m_Flow = 0, m_Pressure = 0, m_SpeedRaw = 0, m_WheelPulses = 0, m_FlowPulses = 0;
    double m_RawVoltage = 0.0;
    double m_Speed = 0.0;
    bool m_HighByte = true;
};
