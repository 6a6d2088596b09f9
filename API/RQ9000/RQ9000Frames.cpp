/*
 * Builds the outgoing brightness frame and parses the controller's reply one byte at a time.
 * PutChar drives a state machine: each byte passes the DLE filter, joins the running checksum
 * while that is on, and then moves state_ on or ends the packet through Finish. After a failure
 * errorState_ still holds the state that refused the byte, and GetErrorText turns it into words.
 */
#include "API/RQ9000/RQ9000Frames.h"

#include <array>

namespace {
// Indexed by the packet's State value, so the order must match that enum: CHECKSUM is 10 and picks
// "CHECKSUM ERROR".
constexpr std::array<const char*, 12> kErrorTexts = {
    "IDLE ERROR",        "PROTOCOL ERROR",    "INPUT1 LOW ERROR", "INPUT1 HIGH ERROR",
    "INPUT2 LOW ERROR",  "INPUT2 HIGH ERROR", "INPUT3 LOW ERROR", "INPUT3 HIGH ERROR",
    "INPUT4 LOW ERROR",  "INPUT4 HIGH ERROR", "CHECKSUM ERROR",   "ETX ERROR"};
constexpr uint8_t kReplyType = 0x45;  // 'E'
constexpr uint8_t kBrightnessType = 0x44;  // 'D'
}  // namespace

uint8_t RQ9000BrightnessLevel(int32_t screenBrightness) {
    // Only the low byte counts: 256 becomes 0 and gives level 1, while -1 becomes 255 and gives
    // 10.
    uint8_t level = uint8_t(screenBrightness & 0xFF);
    if (level == 0) return 1;
    if (level > 10) return 10;
    return level;
}

void BuildRQ9000BrightnessFrame(ctlframe::TxFrame& out, uint8_t secondByte, uint8_t levelByte) {
    const uint8_t body[6] = {kBrightnessType, secondByte, levelByte, 0x00, 0x00, 0x00};
    out.Clear();
    out.PutRaw(ctlframe::STX);
    out.PutRaw(kBrightnessType);
    for (size_t i = 1; i < 6; ++i) out.PutEscaped(body[i]);
    // The sum covers the type byte and the unescaped values; the result is escaped too, since it
    // may equal a control byte.
    out.PutEscaped(uint8_t(~ctlframe::LogicalSum(body, 6)));
    out.PutRaw(ctlframe::ETX);
}

CRQ9000RxPacket::CRQ9000RxPacket(int32_t sequence) : CMessagePacketBase(sequence, emk_RQ9000_RX) { Reset(); }

CRQ9000RxPacket::~CRQ9000RxPacket() = default;

void CRQ9000RxPacket::Reset() {
    CMessagePacketBase::Reset();
    errorState_ = -1;
    state_ = IDLE;
    for (auto& v : inputs_) v = 0;
    m_ChecksumOn = false;
    m_RunningChecksum = 0;
    dle_.Clear();
}

// Copies the outcome but not state_ or dle_, so a copy of a half-read packet cannot carry on
// parsing.
void CRQ9000RxPacket::CopyFrom(const CMessagePacketBase& other) {
    if (&other == this) return;
    CMessagePacketBase::CopyFrom(other);
    const auto* o = dynamic_cast<const CRQ9000RxPacket*>(&other);
    if (!o) return;
    errorState_ = o->errorState_;
    for (int i = 0; i < 4; ++i) inputs_[i] = o->inputs_[i];
}

std::string CRQ9000RxPacket::GetErrorText() const {
    if (errorState_ < 0 || size_t(errorState_) >= kErrorTexts.size()) return "UNKNOWN ERROR";
    return kErrorTexts[size_t(errorState_)];
}

void CRQ9000RxPacket::Finish(bool valid) {
    if (valid) CMessagePacketBase::Finish();
    else Fail();
    state_ = IDLE;
    m_RunningChecksum = 0;
    m_ChecksumOn = false;
    dle_.Clear();
}

bool CRQ9000RxPacket::PutChar(uint8_t b) {
    AppendRawHex(b);
    if (m_Finished) return true;
    if (!dle_.Feed(b)) return true;
    if (m_ChecksumOn) m_RunningChecksum = AddChecksum(uint8_t(m_RunningChecksum), b);
    // Noted before the switch moves state_, so it names the field this byte was meant for.
    errorState_ = state_;
    switch (state_) {
        case IDLE:
            // Anything before the STX is ignored; the STX itself is not summed.
            if (b == ctlframe::STX) {
                m_ChecksumOn = true;
                state_ = PROTOCOL;
            }
            break;
        case PROTOCOL:
            if (b == kReplyType) state_ = INPUT1_LOW;
            else Finish(false);
            break;
        case INPUT1_LOW: case INPUT2_LOW: case INPUT3_LOW: case INPUT4_LOW:
            // Two states per input: INPUT3_LOW is 6, and (6 - 2) / 2 gives index 2.
            inputs_[(state_ - INPUT1_LOW) / 2] = b;
            state_ = int8_t(state_ + 1);
            break;
        case INPUT1_HIGH: case INPUT2_HIGH: case INPUT3_HIGH: case INPUT4_HIGH: {
            auto& v = inputs_[(state_ - INPUT1_HIGH) / 2];
            v = uint16_t(v | (b << 8));
            // The last data byte is already summed above; the checksum byte that follows must not
            // be.
            if (state_ == INPUT4_HIGH) m_ChecksumOn = false;
            state_ = int8_t(state_ + 1);
            break;
        }
        case CHECKSUM:
            if (b != uint8_t(~uint8_t(m_RunningChecksum))) { Finish(false); break; }
            m_RunningChecksum = 0;
            state_ = ETX_STATE;
            break;
        case ETX_STATE:
        default:
            Finish(b == ctlframe::ETX);
            break;
    }
    return true;
}
