/*
 * Parses four kinds of frame with one state machine, driven by a layout that gives the expected
 * length, command, sub command and data field sizes. PutChar checks the fixed bytes and both
 * checksums, collects data bytes into values and hands each value to the subclass's TakeField,
 * which scales and stores it. The first wrong byte fails the packet. Fields are stored before
 * CHECKSUM 2 has been checked, so their values count only once the packet is complete.
 */
#include "API/Interfaces/Packets73V1.h"

#include "API/External/ControllerFrame.h"

namespace {

constexpr uint8_t kHeader[3] = {0x55, 0x71, 0x70};

// One name per state, in state order: four fixed bytes, the data fields, CHECKSUM 2 and ETX. For
// the sections that is 4 + 9 + 2 = 15 names.
constexpr const char* kReqToSendNames[] = {"LENGTH", "CHECKSUM", "COMMAND", "SUB COMMAND", "CHECKSUM 2", "ETX"};
constexpr const char* kRateAckNames[] = {"LENGTH", "CHECKSUM", "COMMAND", "SUB COMMAND 2", "CHECKSUM 2", "ETX"};
constexpr const char* kSectionsNames[] = {"LENGTH", "CHECKSUM", "COMMAND", "SUB COMMAND", "SECT1", "SECT2",
                                          "SECT3",  "SECT4",    "SECT5",   "SECT6",       "SECT7", "SECT8",
                                          "SECT9",  "CHECKSUM 2", "ETX"};
constexpr const char* kRunStateNames[] = {
    "LENGTH",    "CHECKSUM",  "COMMAND",     "SUB COMMAND", "LINE 1",       "LINE 2",    "FOAM MARKER",
    "SECTION 1", "SECTION 2", "SECTION 3",   "SECTION 4",   "SECTION 5",    "SECTION 6", "SECTION 7",
    "SECTION 8", "SECTION 9", "TARGET RATE", "ACTUAL RATE", "GROUND SPEED", "STATUS",    "CHECKSUM 2",
    "ETX"};

constexpr uint8_t kSectionsSizes[] = {2, 2, 2, 2, 2, 2, 2, 2, 2};
// LINE 1, LINE 2, FOAM MARKER, SECTION 1..9, TARGET RATE, ACTUAL RATE, GROUND SPEED, STATUS.
constexpr uint8_t kRunStateSizes[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 1};
// Positions in kRunStateSizes. Table and enum have to change together, or TakeField stores a value
// in the wrong member.
enum RunField { F_LINE1 = 0, F_LINE2 = 1, F_FOAM = 2, F_SECTION1 = 3, F_SECTION9 = 11, F_TARGET = 12, F_ACTUAL = 13,
                F_SPEED = 14, F_STATUS = 15 };

// The length counts COMMAND, SUB COMMAND and the data bytes: 2 without data, 2 + 9 x 2 = 20 (0x14)
// for the sections, and 2 + 12 + 3 x 2 + 1 = 21 (0x15) for the run state. A change to a size table
// needs a matching length.
const C73V1PacketBase::TLayout kReqToSendLayout{0x02, 0x20, 0x00, {}, kReqToSendNames};
const C73V1PacketBase::TLayout kRateAckLayout{0x02, 0x30, 0x01, {}, kRateAckNames};
const C73V1PacketBase::TLayout kSectionsLayout{0x14, 0x40, 0x01, kSectionsSizes, kSectionsNames};
const C73V1PacketBase::TLayout kRunStateLayout{0x15, 0x50, 0x01, kRunStateSizes, kRunStateNames};

}  // namespace

// ---------------------------------------------------------------------------

C73V1PacketBase::C73V1PacketBase(int32_t sequenceNumber, uint8_t kind, const TLayout& layout)
    : CMessagePacketBase(sequenceNumber, kind), m_Layout(layout) {
    SetStateNames(layout.StateNames);
    // A virtual call from this constructor cannot reach a subclass, so the call names its class,
    // and each subclass constructor calls Reset again for its own fields.
    C73V1PacketBase::Reset();
    SetRawText("02557170");
}

C73V1PacketBase::~C73V1PacketBase() = default;

void C73V1PacketBase::Reset() {
    CMessagePacketBase::Reset();
    m_Next = 0;
    m_Field = 0;
    m_FieldByte = 0;
    m_Value = 0;
    m_Summing = true;
    m_Sum = 0;
    // The link has already consumed the header, but the first checksum covers it, so its bytes are
    // added up front.
    for (uint8_t b : kHeader) m_Sum = AddChecksum(m_Sum, b);
}

void C73V1PacketBase::End(bool valid) {
    if (valid) Finish();
    else Fail();
}

bool C73V1PacketBase::PutChar(uint8_t b) {
    // Bytes after the end are swallowed, so the result of a finished packet stays as it is.
    if (m_Finished) return true;
    AppendRawHex(b);
    const int fields = static_cast<int>(m_Layout.FieldSizes.size());
    // States 0 to 3 are the fixed bytes and the data fields follow. The run state's 16 fields put
    // CHECKSUM 2 at 20 and ETX at 21; without data they are 4 and 5.
    const int checksum2 = 4 + fields;
    const int etx = checksum2 + 1;
    const int state = m_Next;
    m_StateIndex = state;
    // Every byte before CS1 and from COMMAND to the last data byte counts.
    if (m_Summing && state != 1) m_Sum = AddChecksum(m_Sum, b);

    bool ok = true;
    if (state == 0) {  // LENGTH
        // Switched off only after the byte was added above, so LENGTH itself still counts.
        m_Summing = false;
        ok = b == m_Layout.Length;
        m_Next = 1;
    } else if (state == 1) {  // CHECKSUM
        m_ReceivedChecksum = b;
        // The wire carries the complement of the sum. The sum then restarts at 0, because CHECKSUM
        // 2 covers COMMAND onward only.
        ok = b == static_cast<uint8_t>(~m_Sum);
        m_Sum = 0;
        m_Summing = true;
        m_Next = 2;
    } else if (state == 2) {  // COMMAND
        ok = b == m_Layout.Command;
        m_Next = 3;
    } else if (state == 3) {  // SUB COMMAND
        ok = b == m_Layout.SubCommand;
        // Without data this is the last byte to count. Left on, summing would take in CHECKSUM 2
        // before it is compared.
        if (fields == 0) m_Summing = false;
        m_Next = 4;
    } else if (state < checksum2) {  // data
        // High byte first: 01 then 2C gives 300. The state moves on only when the field has all
        // its bytes, so a two-byte field stays in one state.
        m_Value = static_cast<uint16_t>((m_Value << 8) | b);
        if (++m_FieldByte >= m_Layout.FieldSizes[static_cast<size_t>(m_Field)]) {
            TakeField(m_Field, m_Value);
            m_Value = 0;
            m_FieldByte = 0;
            ++m_Field;
            ++m_Next;
            if (m_Field == fields) m_Summing = false;
        }
    } else if (state == checksum2) {
        m_ReceivedChecksum = b;
        ok = b == static_cast<uint8_t>(~m_Sum);
        m_Sum = 0;
        m_Next = etx;
    } else {  // ETX: the frame ends whatever the byte
        // ETX is outside both checksums, so it is tested by value alone.
        End(b == ctlframe::ETX);
        return true;
    }
    // m_Next may have moved on by now, but m_StateIndex still holds the state of the wrong byte
    // for GetErrorState.
    if (!ok) End(false);
    return true;
}

// ---------------------------------------------------------------------------

CReqToSend::CReqToSend(int32_t sequenceNumber) : C73V1PacketBase(sequenceNumber, emk_REQ_TO_SEND, kReqToSendLayout) {
    Reset();
}

void CReqToSend::CopyFrom(const CMessagePacketBase& other) { CMessagePacketBase::CopyFrom(other); }

CRateAckPacket::CRateAckPacket(int32_t sequenceNumber)
    : C73V1PacketBase(sequenceNumber, emk_RATE_ACK, kRateAckLayout) {
    Reset();
}

void CRateAckPacket::CopyFrom(const CMessagePacketBase& other) { CMessagePacketBase::CopyFrom(other); }

// ---------------------------------------------------------------------------

CSectionsPacket::CSectionsPacket(int32_t sequenceNumber)
    : C73V1PacketBase(sequenceNumber, emk_SECTIONS, kSectionsLayout) {
    Reset();
}

void CSectionsPacket::Reset() {
    C73V1PacketBase::Reset();
    for (double& s : m_Sections) s = 0.0;
}

void CSectionsPacket::CopyFrom(const CMessagePacketBase& other) {
    if (&other == this) return;
    CMessagePacketBase::CopyFrom(other);
    // The cast is unchecked, so the caller must pass a packet of this same class.
    const auto& o = static_cast<const CSectionsPacket&>(other);
    for (int i = 0; i < 9; ++i) m_Sections[i] = o.m_Sections[i];
}

void CSectionsPacket::TakeField(int field, uint16_t value) {
    // A raw 1500 is stored as 1.5.
    if (field >= 0 && field < 9) m_Sections[field] = value * 0.001;
}

// ---------------------------------------------------------------------------

CRunStatePacket::CRunStatePacket(int32_t sequenceNumber)
    : C73V1PacketBase(sequenceNumber, emk_RUN_STATE, kRunStateLayout) {
    Reset();
}

void CRunStatePacket::Reset() {
    C73V1PacketBase::Reset();
    m_Line1 = m_Line2 = false;
    m_SectionBits = 0;
    m_TargetRate = m_ActualRate = m_GroundSpeed = 0.0;
    m_OnHold = true;
}

void CRunStatePacket::CopyFrom(const CMessagePacketBase& other) {
    if (&other == this) return;
    CMessagePacketBase::CopyFrom(other);
    // Only the decoded values follow, not the parser's position or sum, so a copy suits reading
    // and not further parsing.
    const auto& o = static_cast<const CRunStatePacket&>(other);
    m_Line1 = o.m_Line1;
    m_Line2 = o.m_Line2;
    m_SectionBits = o.m_SectionBits;
    m_TargetRate = o.m_TargetRate;
    m_ActualRate = o.m_ActualRate;
    m_GroundSpeed = o.m_GroundSpeed;
    m_OnHold = o.m_OnHold;
}

bool CRunStatePacket::IsSectionOn(int section) const {
    if (section < 1 || section > 9) return false;
    return ((m_SectionBits >> (section - 1)) & 1) != 0;
}

void CRunStatePacket::TakeField(int field, uint16_t value) {
    switch (field) {
        case F_LINE1: m_Line1 = value != 0; break;
        case F_LINE2: m_Line2 = value != 0; break;
        case F_FOAM: break;  // read and ignored
        case F_TARGET: m_TargetRate = value; break;
        case F_ACTUAL: m_ActualRate = value; break;
        // A raw 123 is stored as 12.3, while the two rates above are kept as sent.
        case F_SPEED: m_GroundSpeed = value * 0.1; break;
        case F_STATUS: m_OnHold = value == 0; break;
        default:
            if (field >= F_SECTION1 && field <= F_SECTION9) {
                // Field 3 is section 1 at bit 0 and field 11 is section 9 at bit 8, which is why
                // the mask needs 16 bits.
                const uint16_t bit = static_cast<uint16_t>(1u << (field - F_SECTION1));
                if (value != 0) m_SectionBits |= bit;
                else m_SectionBits &= static_cast<uint16_t>(~bit);
            }
            break;
    }
}
