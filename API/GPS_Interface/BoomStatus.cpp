/*
 * Reads the "$MWNG" boom status in two ways that fill the same two status bytes. On the live port
 * PutChar drives RunState byte by byte, and the status fields are decimal. For a replay,
 * Initialize takes a whole line at once, bypasses the states and reads the fields as hexadecimal,
 * so 54 on the port and 36 in a replay are the same status. Both ways compare the checksum with
 * the XOR of the two values.
 */
#include "API/GPS_Interface/BoomStatus.h"

#include <array>

#include "API/GPS_Interface/NMEAFields.h"

namespace {

constexpr std::array<const char*, CRL_NG_Packet::S_STATE_COUNT> kBoomStateNames = {
    "IDLE", "BOOM STATUS 1", "BOOM STATUS 2", "CHECKSUM", "CR LF"};

// Two hexadecimal digits at the start of `text`; -1 when they are not there.
int LeadingHexByte(std::string_view text) {
    // "BE" gives 11 * 16 + 14 = 190. Anything after the two digits is ignored, which lets the last
    // field of a line carry its line end.
    if (text.size() < 2) return -1;
    const int hi = nmea::HexDigitValue(static_cast<uint8_t>(text[0]));
    const int lo = nmea::HexDigitValue(static_cast<uint8_t>(text[1]));
    return (hi < 0 || lo < 0) ? -1 : hi * 16 + lo;
}

}  // namespace

CRL_NG_Packet::CRL_NG_Packet(int32_t sequenceNumber) : CNMEASentencePacket(sequenceNumber, emk_RL_NG) {
    SetStateNames(kBoomStateNames);
    CRL_NG_Packet::Reset();
    SetRawText("$MWNG");  // no checksum seed: this sentence checks its values
}

// The start value 0x80 has bit 3 clear, so the master switch reads as off until a sentence has
// been received.
void CRL_NG_Packet::Reset() {
    CMessagePacketBase::Reset();
    m_BoomStatus1 = 0;
    m_BoomStatus2 = 0x80;
}

void CRL_NG_Packet::CopyFrom(const CMessagePacketBase& other) {
    const auto* p = dynamic_cast<const CRL_NG_Packet*>(&other);
    if (p == nullptr || p == this) return;
    m_BoomStatus1 = p->m_BoomStatus1;
    m_BoomStatus2 = p->m_BoomStatus2;
}

bool CRL_NG_Packet::GetSectionState(int section) const {
    static constexpr int kBit[] = {0, 1, 2, 5, 4};
    // Keeps the table index within 0 to 4. As an example, status 1 = 0x36 has bits 1, 2, 4 and 5
    // set: section 1 is off, sections 2 to 5 are on.
    if (section < 1 || section > 5) return false;
    return (m_BoomStatus1 >> kBit[section - 1]) & 1;
}

bool CRL_NG_Packet::PutChar(uint8_t b) {
    // A byte that AppendRawChar refuses never reaches the state machine, yet the result is still
    // true.
    if (!AppendRawChar(b)) return true;
    if (b == ',') SetChecksumOn(false);  // nothing is ever folded in
    return DispatchState(b);
}

void CRL_NG_Packet::StatusField(uint8_t b, uint8_t& value, int next) {
    if (b >= '0' && b <= '9') {
        m_FieldText.push_back(static_cast<char>(b));
    } else if (b == ',') {
        // Low 8 bits of the decimal value, taken digit by digit so that a
        // long field cannot overflow.
        unsigned v = 0;
        // "300" runs through 3 and 30 to 300 & 0xFF = 44. Masking at each step gives the same low
        // byte as masking once at the end. An empty field gives 0.
        for (char c : m_FieldText) v = (v * 10 + unsigned(c - '0')) & 0xFF;
        value = static_cast<uint8_t>(v);
        GoToState(next);
    } else {
        Fail();
    }
}

bool CRL_NG_Packet::RunState(int state, uint8_t b) {
    switch (state) {
        case S_IDLE:
            if (b == ',')
                GoToState(S_BOOM_STATUS_1);
            else
                Fail();
            break;
        case S_BOOM_STATUS_1:
            StatusField(b, m_BoomStatus1, S_BOOM_STATUS_2);
            break;
        case S_BOOM_STATUS_2:
            StatusField(b, m_BoomStatus2, S_CHECKSUM);
            break;
        case S_CHECKSUM:
            // Set from the values for each byte of this state, which is harmless because both are
            // final by now: 54 and 136 give 190, sent as "BE".
            m_RunningChecksum = static_cast<uint16_t>(m_BoomStatus1 ^ m_BoomStatus2);
            ChecksumByte(b, S_CR_LF);
            break;
        case S_CR_LF:
            StrictLineEndByte(b);
            break;
        default:
            Fail();
            break;
    }
    return true;
}

bool CRL_NG_Packet::Initialize(std::string_view text) {
    SetRawText(text);
    if (text.empty()) return false;
    // Stays negative when no comma is found; the later end positions are tested in the same way.
    int end = -1;
    m_SequenceNumber = ParseIntField(text, ",", 0, end);
    if (end < 0 || text.substr(static_cast<size_t>(end) + 1, 5) != "$MWNG") return false;
    int headerEnd = -1;
    ParseTextField(text, ",", end + 1, headerEnd);
    if (headerEnd < 0) return false;
    int status1End = -1;
    const int s1 = LeadingHexByte(ParseTextField(text, ",", headerEnd + 1, status1End));
    if (status1End < 0) return false;
    int status2End = -1;
    const int s2 = LeadingHexByte(ParseTextField(text, ",", status1End + 1, status2End));
    if (status2End < 0) return false;
    int checksumEnd = -1;
    // No comma follows the checksum, so checksumEnd is not tested. In "7,$MWNG,36,88,BE"
    // status2End is 13, the digits are at 14 and 15, and the line end is expected at 16 and 17.
    const int checksum = LeadingHexByte(ParseTextField(text, ",", status2End + 1, checksumEnd));
    if (s1 < 0 || s2 < 0 || checksum < 0) return false;
    // Stored only once all three fields are readable, but before the checksum is compared, so the
    // caller must go by the result.
    m_BoomStatus1 = static_cast<uint8_t>(s1);
    m_BoomStatus2 = static_cast<uint8_t>(s2);
    m_ReceivedChecksum = static_cast<uint8_t>(checksum);
    // The replay's sentences end LF CR right after the two checksum digits.
    if ((s1 ^ s2) != checksum || CharAt(text, status2End + 3) != '\n' || CharAt(text, status2End + 4) != '\r')
        return false;
    m_Complete = true;
    return true;
}
