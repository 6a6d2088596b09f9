#pragma once
// The boom-status sentence "$MWNG" of the boom-section module, sent on the
// GPS port: "$MWNG,<status 1>,<status 2>,<hh>" + line end. Status 1 has one
// bit per boom section, status 2 carries the module's master switch; the
// checksum is status 1 XOR status 2 (the values, not the characters).
#include <cstdint>
#include <string_view>

#include "API/GPS_Interface/NMEASentencePacket.h"

class CRL_NG_Packet : public CNMEASentencePacket {
public:
    explicit CRL_NG_Packet(int32_t sequenceNumber);

    bool PutChar(uint8_t b) override;
    // Both status bytes (not the raw text).
    void CopyFrom(const CMessagePacketBase& other) override;
    void Reset() override;

    // Whole line of the replay: "sequence,$MWNG,36,88,BE" + LF CR, status
    // values and checksum read as two hexadecimal digits each.
    bool Initialize(std::string_view text);

    // Sections 1 to 5: bits 0, 1, 2, 5 and 4 of status 1 (the module wires
    // sections 4 and 5 crossed); any other number is off.
    bool GetSectionState(int section) const;
    // Bit 3 of status 2.
    bool IsMasterOn() const { return (m_BoomStatus2 & 0x08) != 0; }

    uint8_t GetBoomStatus1() const { return m_BoomStatus1; }
    uint8_t GetBoomStatus2() const { return m_BoomStatus2; }

    enum eState { S_IDLE, S_BOOM_STATUS_1, S_BOOM_STATUS_2, S_CHECKSUM, S_CR_LF, S_STATE_COUNT };

protected:
    bool RunState(int state, uint8_t b) override;

private:
    void StatusField(uint8_t b, uint8_t& value, int next);

    uint8_t m_BoomStatus1 = 0;
    uint8_t m_BoomStatus2 = 0x80;
};
