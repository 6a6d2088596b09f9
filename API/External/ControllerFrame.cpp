/*
 * Builds outgoing controller frames and checks incoming ASCII messages. A TxFrame is filled either
 * in one go by BuildAddressedFrame or byte by byte and then closed with FinishAsciiMessage; it is
 * read back as raw bytes or through TxText. Checksums run over the unescaped bytes, while escapes
 * are added as bytes enter the frame. CAsciiReceiver works the other way and recomputes the XOR
 * check that FinishAsciiMessage appends.
 */
#include "API/External/ControllerFrame.h"

#include <cmath>

namespace ctlframe {

// The limit is tested before the cast because converting a double beyond the range of uint32_t is
// undefined. With factor 10 and max 65535, 12.34 gives 123 and 7000 gives 65535.
uint32_t Saturated(double value, double factor, uint32_t max) {
    const double v = std::trunc(value * factor);
    if (!(v > 0.0)) return 0;  // also NaN
    if (v >= double(max)) return max;
    return uint32_t(v);
}

uint8_t LogicalSum(const uint8_t* bytes, size_t count, uint8_t seed) {
    uint8_t sum = seed;
    for (size_t i = 0; i < count; ++i) sum = AddEndAround(sum, bytes[i]);
    return sum;
}

void TxFrame::Clear() {
    bytes_.fill(0);
    length_ = 0;
    overflow_ = false;
}

void TxFrame::PutRaw(uint8_t b) {
    if (length_ >= bytes_.size()) {
        overflow_ = true;
        return;
    }
    bytes_[length_++] = b;
}

void TxFrame::PutEscaped(uint8_t b) {
    if (NeedsEscape(b)) PutRaw(DLE);
    PutRaw(b);
}

std::string TxFrame::TxText() const {
    std::string text = "$TX-";
    text.reserve(4 + length_ * 3 + 1);
    for (size_t i = 0; i < length_; ++i) {
        AppendHexByte(text, bytes_[i]);
        text.push_back('-');
    }
    text.push_back('\n');
    return text;
}

void BuildAddressedFrame(TxFrame& out, uint8_t destination, uint8_t source, const uint8_t* payload,
                         size_t payloadLength) {
    out.Clear();
    out.PutRaw(STX);
    out.PutRaw(kStartByte);
    out.PutRaw(destination);
    out.PutRaw(source);
    const uint8_t len = uint8_t(payloadLength);
    out.PutEscaped(len);
    // Both sums take the bytes as they are before escaping. In hex, destination 72, source 71 and
    // the one-byte payload 10 give 55+72+71+01, which folds to 3A, so C5 is sent; the payload goes
    // out as 10 10 and its check as EF.
    const uint8_t header[4] = {kStartByte, destination, source, len};
    out.PutEscaped(uint8_t(~LogicalSum(header, 4)));
    for (size_t i = 0; i < payloadLength; ++i) out.PutEscaped(payload[i]);
    out.PutEscaped(uint8_t(~LogicalSum(payload, payloadLength)));
    out.PutRaw(ETX);
}

void AppendHexByte(std::string& out, uint8_t b) {
    static const char digits[] = "0123456789ABCDEF";
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
}

uint8_t XorOf(const uint8_t* bytes, size_t count) {
    uint8_t x = 0;
    for (size_t i = 0; i < count; ++i) x ^= bytes[i];
    return x;
}

void FinishAsciiMessage(TxFrame& frame) {
    const uint8_t check = XorOf(frame.Data(), frame.Length());
    std::string hex;
    AppendHexByte(hex, check);
    frame.PutRaw(uint8_t(hex[0]));
    frame.PutRaw(uint8_t(hex[1]));
    frame.PutRaw(EOT);
}

void CAsciiReceiver::Clear() {
    count_ = 0;
    collecting_ = false;
    overflow_ = false;
}

bool CAsciiReceiver::Put(uint8_t b) {
    // SOH restarts collection even in mid-message, so a message that lost its EOT does not spoil
    // the next one.
    if (b == SOH) {
        count_ = 0;
        overflow_ = false;
        collecting_ = true;
        buffer_[count_++] = b;
        return false;
    }
    if (!collecting_) return false;
    if (b != EOT) {
        if (count_ < kCapacity) buffer_[count_++] = b;
        else overflow_ = true;
        return false;
    }
    // EOT: a message needs at least SOH and its two check characters, and one
    // that did not fit cannot be checked.
    const size_t n = count_;
    const bool overflowed = overflow_;
    // Clear resets the count and flags but leaves the bytes in buffer_, so the check below can
    // still read them through n.
    Clear();
    if (n < 3 || overflowed) return false;
    std::string expected;
    AppendHexByte(expected, XorOf(buffer_.data(), n - 2));
    if (buffer_[n - 2] != uint8_t(expected[0]) || buffer_[n - 1] != uint8_t(expected[1])) return false;
    message_.assign(reinterpret_cast<const char*>(buffer_.data()), n);
    return true;
}

}  // namespace ctlframe
