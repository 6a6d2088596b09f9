#pragma once
// Byte framing shared by the controller links: STX ... ETX frames made
// transparent by a DLE escape, with a header checksum and a payload checksum
// (both one's complement of an 8-bit end-around-carry sum), and the ASCII
// message of the ASCII pod (SOH text XOR-check EOT).
//
//   ctlframe::TxFrame f;
//   ctlframe::BuildAddressedFrame(f, 0x72, 0x71, payload, payloadLen);
//   port.Write(f.Data(), f.Length());
//
// Receive side: packets strip escapes with ctlframe::DleRun and sum with
// CMessagePacketBase::AddChecksum; ASCII messages go through
// ctlframe::CAsciiReceiver (one per link).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace ctlframe {

constexpr uint8_t STX = 0x02;
constexpr uint8_t ETX = 0x03;
constexpr uint8_t DLE = 0x10;
constexpr uint8_t SOH = 0x01;
constexpr uint8_t EOT = 0x04;
constexpr uint8_t kStartByte = 0x55;

constexpr size_t kTxBufferSize = 100;

// The escape set {STX, ETX, DLE}.
constexpr bool NeedsEscape(uint8_t b) { return b == STX || b == ETX || b == DLE; }

// 8-bit addition with end-around carry.
constexpr uint8_t AddEndAround(uint8_t sum, uint8_t b) {
    unsigned s = unsigned(sum) + unsigned(b);
    return uint8_t((s + (s >> 8)) & 0xFF);
}

// A real value x factor truncated toward zero and held to 0..max (NaN is 0):
// the rate, speed and calibration fields of every controller frame saturate
// instead of wrapping to their low bits.
uint32_t Saturated(double value, double factor, uint32_t max);
// The 16-bit tenths fields.
inline uint16_t SaturatedTenths(double value) { return uint16_t(Saturated(value, 10.0, 0xFFFF)); }

// End-around sum of logical bytes (no escapes in the input).
uint8_t LogicalSum(const uint8_t* bytes, size_t count, uint8_t seed = 0);

// A transmit buffer. Writes beyond its capacity are dropped and flagged so a
// builder bug can never overrun it.
class TxFrame {
public:
    void Clear();
    void PutRaw(uint8_t b);
    // DLE first when the byte is in the escape set.
    void PutEscaped(uint8_t b);
    const uint8_t* Data() const { return bytes_.data(); }
    size_t Length() const { return length_; }
    bool Overflowed() const { return overflow_; }
    uint8_t operator[](size_t i) const { return bytes_[i]; }
    // "$TX-" + "%02X-" per byte + "\n": the text raw observers get.
    std::string TxText() const;

private:
    std::array<uint8_t, kTxBufferSize> bytes_{};
    size_t length_ = 0;
    bool overflow_ = false;
};

// STX 55 dest src LEN CS1 payload CS2 ETX, escaped from LEN to CS2.
void BuildAddressedFrame(TxFrame& out, uint8_t destination, uint8_t source, const uint8_t* payload,
                         size_t payloadLength);

// Escape removal on the receive side: feed every raw byte; Counts() tells
// whether the byte is a logical byte (false for the escape DLE).
class DleRun {
public:
    // True when the byte is a logical byte.
    bool Feed(uint8_t b) {
        if (b == DLE) {
            ++run_;
            return (run_ % 2) == 0;
        }
        run_ = 0;
        return true;
    }
    void Clear() { run_ = 0; }
    unsigned Run() const { return run_; }

private:
    unsigned run_ = 0;
};

// Two upper-case hex digits of a byte.
void AppendHexByte(std::string& out, uint8_t b);

// XOR of a run of bytes.
uint8_t XorOf(const uint8_t* bytes, size_t count);

// Appends the two check characters of an ASCII message (XOR of everything in
// the frame so far, SOH through ETX) and EOT.
void FinishAsciiMessage(TxFrame& frame);

// Collects an ASCII message (SOH ... ETX hh EOT) byte by byte. Each link owns
// its own receiver.
class CAsciiReceiver {
public:
    static constexpr size_t kCapacity = 50;

    // Feed one byte; true when it was the EOT of a message whose check
    // characters match. Message() then holds SOH through the check characters.
    bool Put(uint8_t b);
    const std::string& Message() const { return message_; }
    void Clear();

private:
    std::array<uint8_t, kCapacity> buffer_{};
    size_t count_ = 0;
    bool collecting_ = false;
    bool overflow_ = false;
    std::string message_;
};

}  // namespace ctlframe
