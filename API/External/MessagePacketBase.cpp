/*
 * Byte-at-a-time parsing core shared by received messages, plus field readers for text already
 * whole in memory. A text byte enters PutTextChar, is stored in the raw text, folded into the
 * running XOR and handed to the current state through DispatchState. States collect characters in
 * the field text, convert them with the FieldAs functions and move on with GoToState, which
 * empties that text. Fail and Finish set the outcome flags and return to state 0 but keep the
 * state index, so an error can still name where parsing stopped. The Parse functions are static
 * and touch none of this state.
 */
#include "API/External/MessagePacketBase.h"

#include <charconv>
#include <cmath>

#include "API/Platform/Numbers.h"

namespace {

bool IsDelimiter(char c, std::string_view delimiters) { return delimiters.find(c) != std::string_view::npos; }

// Index of the first delimiter at or after start, or -1.
int FindDelimiter(std::string_view text, std::string_view delimiters, int start) {
    if (start < 0) start = 0;
    for (size_t i = static_cast<size_t>(start); i < text.size(); ++i)
        if (IsDelimiter(text[i], delimiters)) return static_cast<int>(i);
    return -1;
}

// A negative end means "to the end of the text", matching FindDelimiter's -1. In "A,12,B", start 2
// with end 4 gives "12", and with end -1 gives "12,B". The view points into the caller's text.
std::string_view FieldSlice(std::string_view text, int start, int end) {
    if (start < 0) start = 0;
    if (static_cast<size_t>(start) >= text.size()) return {};
    size_t stop = end < 0 ? text.size() : static_cast<size_t>(end);
    if (stop < static_cast<size_t>(start)) return {};
    return text.substr(static_cast<size_t>(start), stop - static_cast<size_t>(start));
}

std::string_view SkipBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

int HexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

CMessagePacketBase::CMessagePacketBase(int32_t sequenceNumber, uint8_t kind)
    : m_SequenceNumber(sequenceNumber), m_Kind(kind) {
    CMessagePacketBase::Reset();
}

CMessagePacketBase::~CMessagePacketBase() = default;

// The state index, kind and running checksum stay the target's own, so GetErrorText on a copy does
// not report the source's failing state.
void CMessagePacketBase::CopyFrom(const CMessagePacketBase& other) {
    if (&other == this) return;
    m_SequenceNumber = other.m_SequenceNumber;
    m_Complete = other.m_Complete;
    m_Finished = other.m_Finished;
    m_ReceivedChecksum = other.m_ReceivedChecksum;
    m_RawText = other.m_RawText;
    m_FirstByteAgeUs = other.m_FirstByteAgeUs;
    m_QuietBeforeUs = other.m_QuietBeforeUs;
}

std::string CMessagePacketBase::GetRawText() const { return m_RawText; }

std::string CMessagePacketBase::GetErrorText() const {
    std::string text;
    AppendErrorText(text);
    return text;
}

// Reads the state index, not the current state, which Fail has already set back to 0. A null name
// in the table also gives "UNKNOWN".
void CMessagePacketBase::AppendErrorText(std::string& out) const {
    if (m_StateIndex >= 0 && static_cast<size_t>(m_StateIndex) < m_StateNames.size() && m_StateNames[m_StateIndex])
        out += m_StateNames[m_StateIndex];
    else
        out += "UNKNOWN";
    out += " ERROR";
}

void CMessagePacketBase::Renew(int32_t sequenceNumber) {
    m_SequenceNumber = sequenceNumber;
    m_Complete = false;
    m_Finished = false;
    m_ChecksumOn = true;
    m_GoodToLineEnd = false;
    m_RawText.clear();
    m_FieldText.clear();
    m_RunningChecksum = 0;
    m_ReceivedChecksum = 0;
    m_FirstByteAgeUs = m_QuietBeforeUs = -1;
    // Virtual and last, so a derived Reset starts from cleared texts and checksums. The header
    // text and its checksum share are gone too: unless that Reset seeds them, SeedHeader must be
    // called again before feeding bytes.
    Reset();
}

void CMessagePacketBase::Reset() {
    m_State = 0;
    m_StateIndex = -1;
}

// One fold of the carry is enough: 0xF0 + 0x20 = 0x110 gives 0x11, and the largest sum, 0x1FE,
// gives 0xFF.
uint8_t CMessagePacketBase::AddChecksum(uint8_t sum, uint8_t byte) {
    unsigned s = static_cast<unsigned>(sum) + byte;
    return static_cast<uint8_t>((s + (s >> 8)) & 0xFF);
}

// Leading digits count and the rest is ignored, so "12.7" reads as 12. When end comes back as -1,
// stepping to end + 1 would restart at the first field, so test it first.
int32_t CMessagePacketBase::ParseIntField(std::string_view text, std::string_view delimiters, int start, int& end) {
    end = FindDelimiter(text, delimiters, start);
    std::string_view f = SkipBlanks(FieldSlice(text, start, end));
    bool negative = false;
    if (!f.empty() && (f.front() == '+' || f.front() == '-')) {
        negative = f.front() == '-';
        f.remove_prefix(1);
    }
    // One sign only: "--5" or "+-5" hold no integer.
    if (f.empty() || f.front() < '0' || f.front() > '9') return 0;
    // The magnitude is read in 64 bits because 2147483648 fits an int32_t only once negated.
    int64_t v = 0;
    auto r = std::from_chars(f.data(), f.data() + f.size(), v);
    if (r.ec != std::errc()) return 0;  // no digits, or too long to be a 32-bit value
    if (negative) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return 0;
    return static_cast<int32_t>(v);
}

double CMessagePacketBase::ParseRealField(std::string_view text, std::string_view delimiters, int start, int& end) {
    end = FindDelimiter(text, delimiters, start);
    std::string_view f = SkipBlanks(FieldSlice(text, start, end));
    // Set after the slice is taken; a caller stepping to end + 1 then lands past the text and
    // reads an empty field.
    if (end < 0) end = static_cast<int>(text.size());
    if (!f.empty() && f.front() == '+') {
        f.remove_prefix(1);
        if (!f.empty() && f.front() == '-') return 0;  // "+-1" holds no number
    }
    double v = 0;
    // from_chars takes the longest leading number and never looks at the locale.
    auto r = std::from_chars(f.data(), f.data() + f.size(), v, std::chars_format::general);
    // Also turns "inf", "nan" and values too large for a double into 0.
    if (r.ec != std::errc() || !std::isfinite(v)) return 0;
    return v;
}

// Blanks are kept here, unlike in the numeric parsers.
std::string CMessagePacketBase::ParseTextField(std::string_view text, std::string_view delimiters, int start, int& end) {
    end = FindDelimiter(text, delimiters, start);
    return std::string(FieldSlice(text, start, end));
}

uint8_t CMessagePacketBase::CharAt(std::string_view text, int index) {
    if (index < 0 || static_cast<size_t>(index) >= text.size()) return 0;
    return static_cast<uint8_t>(text[static_cast<size_t>(index)]);
}

bool CMessagePacketBase::DispatchState(uint8_t b) {
    // Recorded before the state runs, since RunState may change m_State through GoToState, Fail or
    // Finish.
    m_StateIndex = m_State;
    return RunState(m_State, b);
}

// Convert the field text before calling this; it is empty afterwards.
void CMessagePacketBase::GoToState(int next) {
    m_State = next;
    m_FieldText.clear();
}

// Later bytes are not refused: one fed after this would run state 0, so the feeder must stop once
// IsFinished is true.
void CMessagePacketBase::Fail() {
    m_Finished = true;
    m_Complete = false;
    m_State = 0;
}

void CMessagePacketBase::Finish() {
    m_Finished = true;
    m_Complete = true;
    m_State = 0;
}

// Counts the header as if it had been fed: "$GPGGA" leaves a running checksum of 0x56.
void CMessagePacketBase::SeedHeader(std::string_view header) {
    m_RawText.assign(header);
    m_RunningChecksum = 0;
    size_t from = (!header.empty() && header.front() == '$') ? 1 : 0;
    for (size_t i = from; i < header.size(); ++i) FoldChecksum(static_cast<uint8_t>(header[i]));
}

bool CMessagePacketBase::AppendRawChar(uint8_t b) {
    // The 512th character is still stored; the 513th fails the sentence.
    if (m_RawText.size() >= kMaxSentenceLength) {
        // An endless sentence is an error of the state it overflowed in.
        m_StateIndex = m_State;
        Fail();
        return false;
    }
    m_RawText.push_back(static_cast<char>(b));
    return true;
}

bool CMessagePacketBase::PutTextChar(uint8_t b, int checksumStopState) {
    if (!AppendRawChar(b)) return true;
    // Switched off before the fold, so neither "*" nor the checksum digits enter the sum. In
    // another state "*" is folded like ordinary data.
    if (b == '*' && m_State == checksumStopState) m_ChecksumOn = false;
    if (m_ChecksumOn) FoldChecksum(b);
    return DispatchState(b);
}

// Checks single characters, not the number's shape: "1.2.3" passes here and is refused by
// FieldAsDouble. Dropping "+" turns "1E+5" into "1E5", the same value. "*" is Rejected, so a state
// whose field may end with it must handle it first.
CMessagePacketBase::eFieldByte CMessagePacketBase::NumericFieldByte(uint8_t b, unsigned accept) {
    if (b == ',') return eFieldByte::EndOfField;
    if (b == ' ') return eFieldByte::Skipped;
    if (b == '+' && (accept & kSkipPlus)) return eFieldByte::Skipped;
    bool take = ((accept & kDigits) && b >= '0' && b <= '9') ||
                ((accept & kDecimal) && (b == '.' || b == 'E' || b == 'e')) ||
                ((accept & kMinus) && b == '-') || ((accept & kUpperAZ) && b >= 'A' && b <= 'Z');
    if (!take) return eFieldByte::Rejected;
    m_FieldText.push_back(static_cast<char>(b));
    return eFieldByte::Taken;
}

CMessagePacketBase::eFieldByte CMessagePacketBase::LetterFieldByte(uint8_t b, std::string_view letters) {
    if (b == ',') return eFieldByte::EndOfField;
    if (b == ' ') return eFieldByte::Skipped;
    char up = (b >= 'a' && b <= 'z') ? static_cast<char>(b - 'a' + 'A') : static_cast<char>(b);
    for (char l : letters) {
        char lu = (l >= 'a' && l <= 'z') ? static_cast<char>(l - 'a' + 'A') : l;
        if (lu == up) {
            m_FieldText.push_back(up);
            return eFieldByte::Taken;
        }
    }
    return eFieldByte::Rejected;
}

// On false, value is left untouched.
bool CMessagePacketBase::FieldAsDouble(double& value) const {
    if (m_FieldText.empty()) {
        value = 0;
        return true;
    }
    auto v = platform::ParseDouble(m_FieldText);
    if (!v || !std::isfinite(*v)) return false;
    value = *v;
    return true;
}

bool CMessagePacketBase::FieldAsInt64(int64_t& value) const {
    if (m_FieldText.empty()) {
        value = 0;
        return true;
    }
    auto v = platform::ParseInt(m_FieldText);
    if (!v) return false;
    value = *v;
    return true;
}

bool CMessagePacketBase::FieldAsInt(int32_t& value) const {
    int64_t v = 0;
    // Range is checked before narrowing, so "3000000000" is refused instead of wrapping.
    if (!FieldAsInt64(v) || v > INT32_MAX || v < INT32_MIN) return false;
    value = static_cast<int32_t>(v);
    return true;
}

void CMessagePacketBase::IdleByte(uint8_t b, int firstField) {
    if (b == ' ') return;
    if (b == ',') {
        GoToState(firstField);
        return;
    }
    Fail();
}

// Needs an empty field text on entry, which GoToState provides. "5" then "6" gives 5 * 16 + 6 =
// 0x56; lower-case digits work too.
void CMessagePacketBase::ChecksumByte(uint8_t b, int lineEndState) {
    if (HexValue(b) < 0) return;
    m_FieldText.push_back(static_cast<char>(b));
    if (m_FieldText.size() < 2) return;
    int value = HexValue(static_cast<uint8_t>(m_FieldText[0])) * 16 + HexValue(static_cast<uint8_t>(m_FieldText[1]));
    // Stored before the comparison so that a mismatched value can still be read.
    m_ReceivedChecksum = static_cast<uint8_t>(value);
    if (value == (m_RunningChecksum & 0xFF)) {
        GoToState(lineEndState);
        return;
    }
    Fail();
}

void CMessagePacketBase::LineEndByte(uint8_t b) {
    m_FieldText.push_back(static_cast<char>(b));
    if (b == '\n') {
        Finish();
        return;
    }
    if (b == '\r' || b == ' ') return;
    // CR and blanks count towards the length: a stray character is tolerated as the first or
    // second byte, but fails as the third or later.
    if (m_FieldText.size() > 2) Fail();
}

// Three characters per byte, 0x1F giving "-1F"; kMaxSentenceLength is not applied here.
void CMessagePacketBase::AppendRawHex(uint8_t b) {
    static const char kHex[] = "0123456789ABCDEF";
    m_RawText.push_back('-');
    m_RawText.push_back(kHex[b >> 4]);
    m_RawText.push_back(kHex[b & 0x0F]);
}
