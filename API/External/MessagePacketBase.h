#pragma once
// Base of every received message. A packet is fed one byte at a time and
// parses itself with a table of field states; the link checks IsFinished()
// after every byte (good when IsComplete() too, else GetErrorText()).
//
// Writing a text sentence on this base:
//   class CFooPacket : public CMessagePacketBase {
//     enum { S_IDLE, S_FIELD1, ..., S_CHECKSUM, S_CRLF };
//     CFooPacket(int32_t seq) : CMessagePacketBase(seq, emk_...) {
//       SetStateNames(kNames); Reset(); SeedHeader("$GPFOO"); }
//     bool PutChar(uint8_t b) override { return PutTextChar(b, S_LASTDATA); }
//     bool RunState(int state, uint8_t b) override { switch (state) {...} }
//     void Reset() override { CMessagePacketBase::Reset(); fields = defaults; }
//   };
// A state uses the shared helpers: IdleByte, NumericFieldByte / LetterFieldByte
// (then FieldAsDouble / FieldAsInt and GoToState), ChecksumByte, LineEndByte,
// Fail. Byte-framed packets override PutChar and use AppendRawHex,
// AddChecksum, Fail / Finish.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Kind code of every received packet; also the bit number in observer masks
// (mask bit = 1 << kind). Codes 0, 5, 6, 10, 14 and 21 are produced by nothing.
enum eMessageKind : uint8_t {
    emk_UNUSED_0 = 0,
    emk_GGA = 1,
    emk_VTG = 2,
    emk_VRC8500_LIVE = 3,
    emk_POD_DATA = 4,
    emk_UNUSED_5 = 5,
    emk_UNUSED_6 = 6,
    emk_SWITCH_BOX = 7,
    emk_RL_NG = 8,
    emk_AUTOSTEER = 9,
    emk_UNUSED_10 = 10,
    emk_VRC8000_LIVE = 11,
    emk_VRC_DRIVE_CAL = 12,
    emk_VRC_PRODUCT_CAL = 13,
    emk_UNUSED_14 = 14,
    emk_RQ9000_RX = 15,
    emk_RATE7300 = 16,
    emk_REQ_TO_SEND = 17,
    emk_RATE_ACK = 18,
    emk_SECTIONS = 19,
    emk_RUN_STATE = 20,
    emk_UNUSED_21 = 21,
};
constexpr int kMessageKindCount = 22;
// Mask bit of a kind.
constexpr int32_t MessageKindBit(int kind) { return kind >= 0 && kind < kMessageKindCount ? (int32_t(1) << kind) : 0; }

class CMessagePacketBase {
public:
    // Longest raw text a text sentence may reach. NMEA allows 82 characters;
    // a stream without "*" or line end would otherwise grow without bound.
    static constexpr size_t kMaxSentenceLength = 512;

    // Empty raw and field text, not complete, not finished, checksum on,
    // checksums 0, state IDLE (0), state index -1. Derived constructors call
    // their own Reset() (a base constructor cannot reach it).
    CMessagePacketBase(int32_t sequenceNumber, uint8_t kind);
    virtual ~CMessagePacketBase();

    // Feed one received byte. Every class returns true.
    virtual bool PutChar(uint8_t b) = 0;
    // Copies the sequence number, the outcome flags and the received
    // checksum, and the raw text; never the parsing state. Derived classes
    // override, call this and copy their fields (other is the same class).
    virtual void CopyFrom(const CMessagePacketBase& other);
    // The line started another message before this one ended (a cable cut,
    // a port opened mid-sentence): finished, not complete, failed in the
    // state it was in; but a sentence already good up to its line end (the
    // receiver's, once its checksum matched: CNMEASentencePacket) ends
    // good here.
    void Cut() {
        if (m_GoodToLineEnd && !m_Finished) {
            Finish();
            return;
        }
        m_StateIndex = m_State;
        Fail();
    }
    // A copy of the raw text.
    virtual std::string GetRawText() const;
    // The raw text itself, for a caller that only reads it.
    const std::string& RawText() const { return m_RawText; }
    // Name of the state with the current state index + " ERROR";
    // "UNKNOWN ERROR" when the index is -1 or outside the name table.
    virtual std::string GetErrorText() const;
    // The base's error text (as GetErrorText of a class that keeps it)
    // appended to out.
    void AppendErrorText(std::string& out) const;
    // Field values to their defaults (derived), current state IDLE, state
    // index -1. Raw text and checksums are kept.
    virtual void Reset();

    // s = sum + byte; (s + (s >> 8)) & 0xFF: 8-bit add with end-around carry.
    static uint8_t AddChecksum(uint8_t sum, uint8_t byte);

    // Field parsers over a whole sentence in memory. `delimiters` is a set of
    // characters; `end` receives the index of the first delimiter at or after
    // start, or -1 when there is none (ParseRealField: the text's length).
    // Never fail: an unparsable field reads as 0 or empty.
    static int32_t ParseIntField(std::string_view text, std::string_view delimiters, int start, int& end);
    static double ParseRealField(std::string_view text, std::string_view delimiters, int start, int& end);
    static std::string ParseTextField(std::string_view text, std::string_view delimiters, int start, int& end);
    // The byte at index; 0 outside the text.
    static uint8_t CharAt(std::string_view text, int index);

    int32_t GetSequenceNumber() const { return m_SequenceNumber; }
    uint8_t GetKind() const { return m_Kind; }
    bool IsComplete() const { return m_Complete; }
    bool IsFinished() const { return m_Finished; }
    bool IsChecksumOn() const { return m_ChecksumOn; }
    uint16_t GetRunningChecksum() const { return m_RunningChecksum; }
    uint8_t GetReceivedChecksum() const { return m_ReceivedChecksum; }
    int GetStateIndex() const { return m_StateIndex; }
    int GetCurrentState() const { return m_State; }
    const std::string& GetFieldText() const { return m_FieldText; }

    // When a sentence came on its serial line, as the receiving link saw it:
    // its first byte this long before the link handed it over, after the
    // line had been quiet this long since the last good sentence. -1: not
    // known (a replay, or bytes that waited while the link was busy).
    void SetLineTiming(int64_t firstByteAgeUs, int64_t quietBeforeUs) {
        m_FirstByteAgeUs = firstByteAgeUs;
        m_QuietBeforeUs = quietBeforeUs;
    }
    int64_t GetFirstByteAgeUs() const { return m_FirstByteAgeUs; }
    int64_t GetQuietBeforeUs() const { return m_QuietBeforeUs; }

protected:
    CMessagePacketBase(const CMessagePacketBase&) = default;
    CMessagePacketBase& operator=(const CMessagePacketBase&) = default;

    // Makes the packet as its constructor left it, for a new sentence with
    // this sequence number: flags, texts and checksums cleared, then the
    // class's Reset(). The raw text keeps its capacity.
    void Renew(int32_t sequenceNumber);

    // ---- the state table ----
    // Names by state number, for GetErrorText. The array must outlive the
    // packet (a static table of the class).
    void SetStateNames(std::span<const char* const> names) { m_StateNames = names; }
    // Runs state `state` with byte b; the derived class's table. The base's
    // DispatchState records `state` as the state index first, so every state
    // "writes its own number" before it returns.
    virtual bool RunState(int /*state*/, uint8_t /*b*/) { return true; }
    bool DispatchState(uint8_t b);
    // Makes `next` current and clears the field text.
    void GoToState(int next);
    // The error rule: finished, not complete, IDLE current. The state index
    // keeps the failing state, whose name GetErrorText reports.
    void Fail();
    // Finished and complete, IDLE current.
    void Finish();

    // ---- text sentences ----
    // Raw text := header; running checksum := XOR of the header's characters
    // after "$".
    void SeedHeader(std::string_view header);
    // The shared text rule: append b to the raw text; on "*" in
    // `checksumStopState` clear checksum-on; while checksum-on fold b into the
    // running checksum; run the current state. A sentence that would grow past
    // kMaxSentenceLength fails in the current state instead. Returns true.
    bool PutTextChar(uint8_t b, int checksumStopState);
    // Appends b to the raw text; false (and Fail() in the current state) when
    // the sentence would grow past kMaxSentenceLength.
    bool AppendRawChar(uint8_t b);
    void FoldChecksum(uint8_t b) { m_RunningChecksum = static_cast<uint16_t>(m_RunningChecksum ^ b); }
    void SetChecksumOn(bool on) { m_ChecksumOn = on; }

    enum class eFieldByte { Taken, Skipped, EndOfField, Rejected };
    // Accept flags of a numeric field.
    static constexpr unsigned kDigits = 1;     // 0-9
    static constexpr unsigned kDecimal = 2;    // ".", "E", "e"
    static constexpr unsigned kMinus = 4;      // "-"
    static constexpr unsigned kSkipPlus = 8;   // "+" skipped like a blank
    static constexpr unsigned kUpperAZ = 16;   // "A" to "Z" appended
    static constexpr unsigned kNumber = kDigits | kDecimal;
    static constexpr unsigned kSignedNumber = kDigits | kDecimal | kMinus | kSkipPlus;
    // One byte of a numeric field: accepted characters are appended, a blank
    // is skipped, "," ends the field; Rejected for anything else (the state
    // then calls Fail()).
    eFieldByte NumericFieldByte(uint8_t b, unsigned accept);
    // One byte of a unit or letter field: a letter of `letters` in either
    // case is appended upper case, a blank is skipped, "," ends the field.
    eFieldByte LetterFieldByte(uint8_t b, std::string_view letters);
    // The field text as a number; an empty field is 0. False on malformed text
    // ("1.2.3", "E", "--1", out of range): the state must then Fail().
    bool FieldAsDouble(double& value) const;
    bool FieldAsInt(int32_t& value) const;
    bool FieldAsInt64(int64_t& value) const;
    // IDLE: blank skipped; "," clears the field text and makes `firstField`
    // current; any other byte fails.
    void IdleByte(uint8_t b, int firstField);
    // CHECKSUM: hex digits appended, other bytes skipped; at two digits the
    // value must equal the running checksum & 0xFF: then the field text is
    // cleared and `lineEndState` made current; otherwise Fail().
    void ChecksumByte(uint8_t b, int lineEndState);
    // Line end: every byte appended to the field text; LF finishes complete;
    // CR and blank change nothing else; any other byte fails when the field
    // text is longer than 2 characters.
    void LineEndByte(uint8_t b);

    // ---- byte frames ----
    // Appends "-%02X" of b to the raw text (hex dump of a frame).
    void AppendRawHex(uint8_t b);
    void AppendRawText(std::string_view text) { m_RawText.append(text); }
    void SetRawText(std::string_view text) { m_RawText.assign(text); }

    int32_t m_SequenceNumber;
    bool m_Complete = false;
    bool m_Finished = false;
    bool m_ChecksumOn = true;
    // Good whatever follows up to the line end or the next "$" (Cut).
    bool m_GoodToLineEnd = false;
    std::string m_RawText;
    std::string m_FieldText;
    uint16_t m_RunningChecksum = 0;
    uint8_t m_ReceivedChecksum = 0;
    uint8_t m_Kind;
    // Current state (0 = IDLE) and the number of the last state that handled
    // a byte (-1 after Reset).
    int m_State = 0;
    int m_StateIndex = -1;
    int64_t m_FirstByteAgeUs = -1;
    int64_t m_QuietBeforeUs = -1;

private:
    std::span<const char* const> m_StateNames;
};
