/*
 * Parses one status frame from the byte after STX up to ETX. PutChar drops the escape DLEs, then a
 * state machine checks or collects each remaining byte and picks the next state; the first wrong
 * byte ends the packet as failed. One running sum serves both checksums, first over PROTOCOL to
 * LENGTH, then over WIDTH to the end of FLOW. The fields are written before CHECKSUM 2 is checked,
 * so they count only once the packet is complete.
 */
#include "API/Interfaces/Rate7300Packet.h"

namespace {

// GetErrorText uses the state number as an index here, so the order has to match the states.
constexpr const char* k7300StateNames[] = {"PROTOCOL", "DESTINATION", "REPLY",     "LENGTH",     "CHECKSUM", "WIDTH",
                                       "STATUS",   "RATE",        "FLOW",      "CHECKSUM 2", "ETX"};
constexpr int k7300StateCount = static_cast<int>(sizeof k7300StateNames / sizeof k7300StateNames[0]);

constexpr uint8_t kStart = 0x55;
constexpr uint8_t kDestination = 0x00;
constexpr uint8_t kSource = 0x70;
// The data bytes alone: WIDTH 2, STATUS 1, RATE 3 and FLOW 3 make 9.
constexpr uint8_t k7300Length = 0x09;

}  // namespace

CRate7300Packet::CRate7300Packet(int32_t sequenceNumber) : CMessagePacketBase(sequenceNumber, emk_RATE7300) {
    SetStateNames(k7300StateNames);
    Reset();
    SetRawText("02");  // the STX the link has seen
}

CRate7300Packet::~CRate7300Packet() = default;

void CRate7300Packet::Reset() {
    CMessagePacketBase::Reset();
    Status = 0;
    Width = Rate = Flow = 0.0;
    m_Next = PROTOCOL;
    m_ErrorState = -1;
    m_Sum = 0;
    m_Summing = true;
    m_FieldByte = 0;
    m_Hi = m_Lo = 0;
    m_Dle.Clear();
}

void CRate7300Packet::CopyFrom(const CMessagePacketBase& other) {
    if (&other == this) return;
    CMessagePacketBase::CopyFrom(other);
    // The cast is unchecked, so other must be a CRate7300Packet. The parser's position, sum and
    // half-read fields are not copied.
    const auto& o = static_cast<const CRate7300Packet&>(other);
    Status = o.Status;
    Width = o.Width;
    Rate = o.Rate;
    Flow = o.Flow;
    m_ErrorState = o.m_ErrorState;
}

std::string CRate7300Packet::GetErrorText() const {
    const char* name = (m_ErrorState >= 0 && m_ErrorState < k7300StateCount) ? k7300StateNames[m_ErrorState] : "UNKNON";
    return std::string(name) + " ERRROR";
}

bool CRate7300Packet::IsSectionOn(int section) const {
    if (section < 1 || section > 7) return false;
    // Section 1 is bit 0 and section 7 is bit 6, so a Status of 0x05 means sections 1 and 3 are
    // on. Bit 7 is not reported as a section.
    return ((Status >> (section - 1)) & 1) != 0;
}

void CRate7300Packet::Sum(uint8_t b) {
    if (m_Summing) m_Sum = AddChecksum(m_Sum, b);
}

void CRate7300Packet::End(bool valid) {
    if (valid) Finish();
    else Fail();
    m_Next = PROTOCOL;
    m_Summing = true;
    m_Dle.Clear();
    m_Sum = 0;
}

bool CRate7300Packet::Take3(double& field, uint8_t b) {
    switch (m_FieldByte) {
        case 0:
            m_Hi = b;
            m_FieldByte = 1;
            return false;
        case 1:
            m_Lo = b;
            m_FieldByte = 2;
            return false;
        default:
            // Two whole bytes and one byte of 256ths: 01 2C 80 gives 256 + 44 + 0.5 = 300.5. The
            // field is written only on the third byte.
            field = m_Hi * 256.0 + m_Lo + b / 256.0;
            m_FieldByte = 0;
            return true;
    }
}

bool CRate7300Packet::PutChar(uint8_t b) {
    if (m_Finished) return true;
    // Done before the DLE filter, so the raw text keeps the escapes as received.
    AppendRawHex(b);
    if (!m_Dle.Feed(b)) return true;  // the escape DLE of a pair
    // Recorded before the byte is judged, so after a failure it names the state that rejected the
    // byte.
    m_StateIndex = m_Next;
    Enter(m_Next);
    switch (m_Next) {
        case PROTOCOL:
            Sum(b);
            if (b != kStart) {
                End(false);
                break;
            }
            m_Next = DESTINATION;
            break;
        case DESTINATION:
            Sum(b);
            if (b != kDestination) {
                End(false);
                break;
            }
            m_Next = REPLY;
            break;
        case REPLY:
            Sum(b);
            if (b != kSource) {
                End(false);
                break;
            }
            m_Next = LENGTH;
            break;
        case LENGTH:
            Sum(b);
            // LENGTH is the last byte under the first checksum, so it is added before summing
            // stops.
            m_Summing = false;
            if (b != k7300Length) {
                End(false);
                break;
            }
            m_Next = CHECKSUM;
            break;
        case CHECKSUM:
            m_ReceivedChecksum = b;
            // The frame carries the complement of the sum, which restarts at 0 for the data bytes.
            if (b != static_cast<uint8_t>(~m_Sum)) {
                End(false);
                break;
            }
            m_Sum = 0;
            m_Summing = true;
            m_FieldByte = 0;
            m_Next = WIDTH;
            break;
        case WIDTH:
            Sum(b);
            if (m_FieldByte == 0) {
                m_Hi = b;
                m_FieldByte = 1;
            } else {
                // Hundredths, high byte first: 07 D0 is 2000, so Width becomes 20.0.
                Width = (m_Hi * 256 + b) * 0.01;
                m_FieldByte = 0;
                m_Next = STATUS;
            }
            break;
        case STATUS:
            Sum(b);
            Status = b;
            m_Next = RATE;
            break;
        case RATE:
            Sum(b);
            // Take3 returns true on the third byte only, which keeps the machine in this state
            // until the field is whole.
            if (Take3(Rate, b)) m_Next = FLOW;
            break;
        case FLOW:
            Sum(b);
            if (Take3(Flow, b)) {
                m_Summing = false;
                m_Next = CHECKSUM2;
            }
            break;
        case CHECKSUM2:
            m_ReceivedChecksum = b;
            if (b != static_cast<uint8_t>(~m_Sum)) {
                End(false);
                break;
            }
            m_Sum = 0;
            m_Next = ETX;
            break;
        case ETX:
            // The frame ends here whatever the byte is, but counts as valid only with ETX.
            End(b == ctlframe::ETX);
            break;
    }
    return true;
}
