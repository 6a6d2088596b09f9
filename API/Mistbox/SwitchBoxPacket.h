#pragma once
// The switch box's reply (kind emk_SWITCH_BOX), on the pod link and on the
// variable-rate links. The link has matched STX 55 70 80 and feeds every
// further byte to PutChar until IsFinished().
#include <array>
#include <cstdint>
#include <string>

#include "API/Mistbox/PodFramePacket.h"

class CSwitchBoxPacket : public CPodFramePacket {
public:
    static constexpr int kSwitchCount = 59;

    explicit CSwitchBoxPacket(int32_t sequence);
    ~CSwitchBoxPacket() override;

    void CopyFrom(const CMessagePacketBase& other) override;
    void Reset() override;

    bool IsMasterOn() const { return m_MasterOn; }
    // Switch 1 to 59: 0 none fitted, 1 off, 2 on, 3 automatic; 0 outside.
    uint8_t GetSwitch(int number) const;
    // Digital input 1 to 4; false outside.
    bool GetDigitalInput(int number) const;
    int GetSwitchValuesStored() const { return m_SwitchesStored; }

private:
    enum State { SWITCHES = kFirstBodyState, DIGITAL_INPUTS, CHECKSUM2, ETX };
    void RunBodyState(int state, uint8_t b) override;
    void StoreSwitch(uint8_t value);
    // A failed frame keeps no switch values.
    void End(bool valid) override;

    bool m_MasterOn = false;
    std::array<uint8_t, kSwitchCount> m_Switches{};
    std::array<bool, 4> m_Inputs{};
    int m_SwitchesStored = 0;
    int m_SwitchBytes = 0;
};
