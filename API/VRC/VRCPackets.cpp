/*
 * Decodes the controllers' frames byte by byte, driven by one table of rows per frame type.
 * PutChar logs each byte as hex, adds it to the running XOR and passes it on for RunState to
 * decode by the current row. A finished field moves the state to the next row, and the row number
 * is also the field's place in m_Values, which the getters read. The checksum row either lets the
 * frame go on to its ETX or ends it with the values wiped. The packet classes add only their
 * table, last summed row and hex separator.
 */
#include "API/VRC/VRCPackets.h"

#include <span>

namespace {

using eRow = CVRCPacketBase::eRow;
using TRow = CVRCPacketBase::TRow;

void AppendPacketHex(std::string& out, const char* separator, uint8_t b) {
    static const char* kDigits = "0123456789ABCDEF";
    out += separator;
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
}

// Row order is frame order, and the getters use the row numbers: MAX RPM is row 2, so Field(2).
// With STX and type the rows make 14 bytes.
constexpr TRow kDriveCal[] = {
    {eRow::U8, "LENGTH"},  {eRow::U8, "DRIVE NUMBER"}, {eRow::U16, "MAX RPM"},       {eRow::U16, "CAL FACTOR"},
    {eRow::U16, "SPARE1"}, {eRow::U16, "SPARE2"},      {eRow::Checksum, "CHECKSUM"}, {eRow::Etx, "ETX"},
};
constexpr TRow kProductCal[] = {
    {eRow::U8, "LENGTH"},  {eRow::U8, "DRIVE NUMBER"}, {eRow::U16, "PULSES"},        {eRow::U16, "PERCENT"},
    {eRow::U16, "SPARE1"}, {eRow::U16, "SPARE2"},      {eRow::Checksum, "CHECKSUM"}, {eRow::Etx, "ETX"},
};

// These are rows 0 to 36 of both live tables. A row added, removed or moved here shifts the
// numbers in vrclive, which must change with it.
#define AV_VRC_LIVE_COMMON                                                                                     \
    {eRow::U8, "LENGTH"}, {eRow::U16, "BIN1 RATE"}, {eRow::U16, "BIN2 RATE"}, {eRow::U16, "BIN3 RATE"},         \
        {eRow::U16, "BIN4 RATE"}, {eRow::U8, "BIN LEVEL STATES"}, {eRow::U16, "BIN1 RATIO"},                   \
        {eRow::U16, "BIN2 RATIO"}, {eRow::U16, "BIN3 RATIO"}, {eRow::U16, "BIN4 RATIO"},                       \
        {eRow::U16, "BIN1 RAW DATA"}, {eRow::U16, "BIN2 RAW DATA"}, {eRow::U16, "BIN3 RAW DATA"},              \
        {eRow::U16, "BIN4 RAW DATA"}, {eRow::U16, "SHAFT1 RAW DATA"}, {eRow::U16, "SHAFT2 RAW DATA"},          \
        {eRow::U16, "SHAFT3 RAW DATA"}, {eRow::U16, "SHAFT4 RAW DATA"}, {eRow::U8, "CLUTCH STATE"},            \
        {eRow::U16, "GROUND SPEED"}, {eRow::U16, "WHEEL COUNTS"}, {eRow::U16, "FAN SPEED"},                    \
        {eRow::U8, "PRESSURE"}, {eRow::U8, "DEPTH"}, {eRow::U8, "AUX DATA"}, {eRow::U8, "POD STATE"},          \
        {eRow::U8, "BIN1 STATUS"}, {eRow::U8, "BIN2 STATUS"}, {eRow::U8, "BIN3 STATUS"},                       \
        {eRow::U8, "BIN4 STATUS"}, {eRow::U16, "BIN1 WEIGHT"}, {eRow::U16, "BIN2 WEIGHT"},                     \
        {eRow::U16, "BIN3 WEIGHT"}, {eRow::U16, "BIN4 WEIGHT"}, {eRow::U16, "AREA"}, {eRow::U16, "DISTANCE"},  \
        {eRow::Version, "VERSION NUMBER"}

constexpr TRow kLive8000[] = {
    AV_VRC_LIVE_COMMON,
    {eRow::Checksum, "CHECKSUM"},
    {eRow::Etx, "ETX"},
};
// Rows 37 and 38 sit where the 0x11 frame ends; here they are one byte each,
// summed and not stored.
constexpr TRow kLive8500[] = {
    AV_VRC_LIVE_COMMON,
    {eRow::Skip, "CHECKSUM"},
    {eRow::Skip, "ETX"},
    {eRow::U16, "FAN SPEED2"},
    {eRow::U16, "ANALOG 0"},
    {eRow::U16, "ANALOG 1"},
    {eRow::U16, "ANALOG 2"},
    {eRow::U16, "ANALOG 3"},
    {eRow::U16, "ANALOG 4"},
    {eRow::U16, "ANALOG 5"},
    {eRow::U16, "ANALOG 6"},
    {eRow::U16, "ANALOG 7"},
    {eRow::U16, "SPARE DIGI 1"},
    {eRow::U16, "SPARE DIGI 2"},
    {eRow::U16, "SPARE DIGI 3"},
    {eRow::U16, "SPARE DIGI 4"},
    {eRow::U8, "BLOCK ALARM FLAGS"},
    {eRow::U8, "BLOCK SEEK FLAGS"},
    {eRow::U8, "BLOCK SEEK VALUE 1"},
    {eRow::U8, "BLOCK SEEK VALUE 2"},
    {eRow::U32, "SPARE 1"},
    {eRow::U32, "SPARE 2"},
    {eRow::Checksum, "CHECKSUM 2"},
    {eRow::Etx, "ETX 2"},
};
#undef AV_VRC_LIVE_COMMON

static_assert(std::size(kLive8000) == 39);
// 60 is also kMaxRows, the size of m_Values, so a longer table needs both raised. The asserts
// catch a changed count but not two rows swapped.
static_assert(std::size(kLive8500) == 60);

// Names by row, for GetErrorText.
template <size_t N>
constexpr std::array<const char*, N> NamesOf(const TRow (&rows)[N]) {
    std::array<const char*, N> names{};
    for (size_t i = 0; i < N; ++i) names[i] = rows[i].Name;
    return names;
}
// The packets hand these names on as a span, which owns nothing, so the arrays must live as long
// as the program.
constexpr auto kDriveCalNames = NamesOf(kDriveCal);
constexpr auto kProductCalNames = NamesOf(kProductCal);
constexpr auto kLive8000Names = NamesOf(kLive8000);
constexpr auto kLive8500Names = NamesOf(kLive8500);

}  // namespace

CVRCPacketBase::CVRCPacketBase(int32_t sequence, uint8_t kind, uint8_t type, const TRow* rows, int rowCount,
                               int lastDataRow, const char* hexSeparator)
    : CMessagePacketBase(sequence, kind),
      m_Rows(rows),
      m_RowCount(rowCount),
      m_LastDataRow(lastDataRow),
      m_Separator(hexSeparator),
      m_Type(type) {
    CVRCPacketBase::Reset();
    // STX and type do not come through PutChar, so the text starts with them here: type 0x12 with
    // separator "-" gives "02-12".
    m_RawText = "02";
    AppendPacketHex(m_RawText, m_Separator, type);
}

void CVRCPacketBase::Reset() {
    CMessagePacketBase::Reset();
    m_Values.fill(0);
    m_Version.fill(0);
    m_ByteCount = 0;
    m_HighByteNext = true;
    m_ChecksumOn = true;
    m_Complete = false;
    // Starts with the two bytes already received: for type 0x11, 0x02 ^ 0x11 = 0x13.
    m_RunningChecksum = uint16_t(vrcframe::STX ^ m_Type);
}

void CVRCPacketBase::CopyFrom(const CMessagePacketBase& other) {
    if (&other == this) return;
    CMessagePacketBase::CopyFrom(other);
    const auto* o = dynamic_cast<const CVRCPacketBase*>(&other);
    // A packet of another type has other rows, so only the base part is taken and this packet's
    // values stay.
    if (!o || o->m_Type != m_Type) return;
    // The position inside a half-read field is not copied, so a copy is for reading results, not
    // for feeding further bytes.
    m_Values = o->m_Values;
    m_Version = o->m_Version;
    m_RunningChecksum = o->m_RunningChecksum;
    m_StateIndex = o->m_StateIndex;
}

bool CVRCPacketBase::PutChar(uint8_t b) {
    AppendPacketHex(m_RawText, m_Separator, b);
    // Must come before DispatchState: the last data byte switches the sum off while being handled,
    // yet has to be in it, and the checksum byte must not be.
    if (m_ChecksumOn) m_RunningChecksum = uint16_t(m_RunningChecksum ^ b);
    DispatchState(b);
    return true;
}

void CVRCPacketBase::Advance() {
    // Stays on the last row, so the state cannot leave the table.
    if (m_State + 1 < m_RowCount) ++m_State;
}

bool CVRCPacketBase::RunState(int state, uint8_t b) {
    if (state < 0 || state >= m_RowCount) return true;
    uint32_t& value = m_Values[size_t(state)];
    bool done = false;
    switch (m_Rows[state].Kind) {
        case eRow::U8:
            value = b;
            done = true;
            break;
        case eRow::U16:
            if (m_HighByteNext) {
                // Assigned, not ORed, so nothing old remains in the value: 0x01 then 0x2C gives
                // 256 + 44 = 300.
                value = uint32_t(b) * 256u;
                m_HighByteNext = false;
            } else {
                value |= b;
                m_HighByteNext = true;
                done = true;
            }
            break;
        case eRow::U32:
            // Four shifts push out whatever was there before: 01 02 03 04 gives 0x01020304.
            value = (value << 8) | b;
            if (++m_ByteCount == 4) {
                m_ByteCount = 0;
                done = true;
            }
            break;
        case eRow::Version:
            if (m_ByteCount < 10) m_Version[size_t(m_ByteCount)] = char(b);
            if (++m_ByteCount >= 10) {
                // Ends the text after ten characters, so GetVersionText finds a zero even when the
                // frame sends none.
                m_Version[10] = 0;
                // The U32 rows use the same counter and rely on finding it at 0.
                m_ByteCount = 0;
                done = true;
            }
            break;
        case eRow::Skip:
            // The byte is already in the XOR through PutChar; its value stays 0.
            done = true;
            break;
        case eRow::Checksum:
            if (b == uint8_t(m_RunningChecksum & 0xFF)) {
                m_ReceivedChecksum = b;
                Advance();
            } else {
                // A bad frame keeps no values: the error text names the checksum.
                m_ReceivedChecksum = b;
                // The frame ends here without waiting for its ETX byte.
                m_Finished = true;
                m_Complete = false;
                Reset();
                // Set after Reset so that the failed row is what remains for the error text.
                m_StateIndex = state;
            }
            return true;
        case eRow::Etx:
            // A wrong last byte also finishes the frame and leaves the values in place, so
            // IsFinished alone does not make them valid.
            m_Complete = (b == vrcframe::ETX);
            m_Finished = true;
            m_State = 0;
            m_ChecksumOn = true;
            return true;
    }
    if (done) {
        // Only once the field is done: stopping at the first byte of a two-byte row would leave
        // its second byte out of the sum.
        if (state == m_LastDataRow) m_ChecksumOn = false;
        Advance();
    }
    return true;
}

// ---------------------------------------------------------------------------

CVRCDriveCalibrationDataPacket::CVRCDriveCalibrationDataPacket(int32_t sequence)
    : CVRCPacketBase(sequence, emk_VRC_DRIVE_CAL, vrcframe::kDriveCalibrationData, kDriveCal,
                     int(std::size(kDriveCal)), 5, "-") {
    SetStateNames(std::span<const char* const>(kDriveCalNames));
}

// 5 is the row of SPARE2, the last one summed.
CVRCProductCalibrationDataPacket::CVRCProductCalibrationDataPacket(int32_t sequence)
    : CVRCPacketBase(sequence, emk_VRC_PRODUCT_CAL, vrcframe::kProductCalibrationData, kProductCal,
                     int(std::size(kProductCal)), 5, "-") {
    SetStateNames(std::span<const char* const>(kProductCalNames));
}

// The sum ends with the version text, row 36, just before the checksum row.
CVRCLiveDataPacket::CVRCLiveDataPacket(int32_t sequence)
    : CVRCLivePacketBase(sequence, emk_VRC8000_LIVE, vrcframe::kLive8000, kLive8000,
                         int(std::size(kLive8000)), vrclive::VERSION, " ") {
    SetStateNames(std::span<const char* const>(kLive8000Names));
}

// The sum runs on to SPARE2, row 57, so the two skipped bytes in rows 37 and 38 are part of it and
// only row 58 is compared.
CVRC8500LiveDataPacket::CVRC8500LiveDataPacket(int32_t sequence)
    : CVRCLivePacketBase(sequence, emk_VRC8500_LIVE, vrcframe::kLive8500, kLive8500,
                         int(std::size(kLive8500)), vrclive::SPARE2, " ") {
    SetStateNames(std::span<const char* const>(kLive8500Names));
}
