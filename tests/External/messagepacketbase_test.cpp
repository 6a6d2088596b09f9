/*
 * Exercises the checksum, the field parsers and the state machine that text packets inherit from
 * CMessagePacketBase, through a small sentence class defined here. Bytes go from Feed to PutChar,
 * into the base class and back out through RunState, which picks the step for the current state. A
 * field that converts moves the parser on, and a bad one ends the message in that state. The
 * constructor seeds the header, so test input starts at the first comma, while Sentence still
 * counts the header letters in the checksum.
 */
#include "API/External/MessagePacketBase.h"

#include <clocale>
#include <gtest/gtest.h>

#include "tests/Support/Locale.h"
#include <locale>
#include <string>
#include <vector>

namespace {

// A small sentence on the shared state scheme:
// "$GPTST,<signed number>,<N|S>,<integer>,<station>*hh\r\n".
class CTestSentence : public CMessagePacketBase {
public:
    // The values index kNames, so both lists must keep the same order. S_CRLF is 6 while the names
    // stop at index 5.
    enum { S_IDLE, S_VALUE, S_HEMI, S_COUNT, S_STATION, S_CHECKSUM, S_CRLF };
    // CR_LF is deliberately missing from the names: its failures read "UNKNOWN".
    static constexpr const char* kNames[] = {"IDLE", "VALUE", "HEMI", "COUNT", "STATION", "CHECKSUM"};

    // Inside this constructor the Reset call resolves to the override below, so the test fields
    // get their defaults here. Seeding puts "$GPTST" into the raw text and the checksum without
    // running it through the states, which leaves the parser in S_IDLE, ready for the first comma.
    explicit CTestSentence(int32_t seq = 1) : CMessagePacketBase(seq, emk_GGA) {
        SetStateNames(kNames);
        Reset();
        SeedHeader("$GPTST");
    }
    bool PutChar(uint8_t b) override { return PutTextChar(b, S_STATION); }
    void Reset() override {
        CMessagePacketBase::Reset();
        // The defaults differ from 0 because an empty numeric field reads as 0. A test can so tell
        // a field that was never stored from one that was parsed.
        Value = -99;
        Hemi.clear();
        Count = -1;
        Station = -1;
    }
    void CopyFrom(const CMessagePacketBase& other) override {
        CMessagePacketBase::CopyFrom(other);
        // The cast is unchecked, so the source must really be a CTestSentence.
        const auto& o = static_cast<const CTestSentence&>(other);
        Value = o.Value;
        Hemi = o.Hemi;
        Count = o.Count;
        Station = o.Station;
    }
    // Stops once the packet has finished, completed or failed, so bytes after that point are not
    // delivered.
    void Feed(const std::string& s) {
        for (char c : s) {
            if (IsFinished()) break;
            PutChar(static_cast<uint8_t>(c));
        }
    }

    double Value;
    std::string Hemi;
    int32_t Count;
    int32_t Station;

protected:
    // Handles one byte in the given state. It returns true even when the byte fails the message;
    // the failure is recorded through Fail, not through the result.
    bool RunState(int state, uint8_t b) override {
        switch (state) {
        case S_IDLE: IdleByte(b, S_VALUE); break;
        case S_VALUE: Numeric(b, kSignedNumber, [&] { return FieldAsDouble(Value); }, S_HEMI); break;
        case S_HEMI:
            // The helper accepts either case and reports the letter in upper case, so "n" is
            // stored as "N".
            switch (LetterFieldByte(b, "NS")) {
            case eFieldByte::Rejected: Fail(); break;
            case eFieldByte::EndOfField:
                Hemi = GetFieldText();
                GoToState(S_COUNT);
                break;
            default: break;
            }
            break;
        // No sign is accepted here, unlike in S_VALUE, so "-2" fails at the minus.
        case S_COUNT: Numeric(b, kDigits, [&] { return FieldAsInt(Count); }, S_STATION); break;
        case S_STATION:
            // This last field ends at '*' instead of a comma, so the star is caught before the
            // field helper sees the byte, and a comma counts as an error. Capital letters may be
            // part of the field, but the conversion takes leading digits: "12" gives 12 and "AB12"
            // gives 0.
            if (b == '*') {
                int end = 0;
                Station = ParseIntField(GetFieldText(), "", 0, end);
                GoToState(S_CHECKSUM);
            } else if (NumericFieldByte(b, kDigits | kUpperAZ) == eFieldByte::Rejected || b == ',') {
                Fail();
            }
            break;
        case S_CHECKSUM: ChecksumByte(b, S_CRLF); break;
        case S_CRLF: LineEndByte(b); break;
        default: Fail(); break;
        }
        return true;
    }

private:
    // Shared step for the comma-terminated numbers. The accept mask filters single bytes, and
    // convert runs once the field has ended, to catch what the mask lets through: "99999999999" is
    // all digits but does not fit Count. Fail is called before any state change, so the error
    // names the field at fault.
    template <class Convert>
    void Numeric(uint8_t b, unsigned accept, Convert convert, int next) {
        switch (NumericFieldByte(b, accept)) {
        case eFieldByte::Rejected: Fail(); break;
        case eFieldByte::EndOfField:
            if (!convert()) Fail();
            else GoToState(next);
            break;
        default: break;
        }
    }
};

std::string Hex2(unsigned v) {
    static const char* d = "0123456789ABCDEF";
    return {d[(v >> 4) & 15], d[v & 15]};
}

// Body is everything after "$GPTST" up to (not including) "*".
std::string Sentence(const std::string& body, const std::string& tail = "\r\n") {
    // The XOR covers "GPTST" and the body but neither '$' nor '*'. The header is left out of the
    // returned text because the packet already holds it.
    unsigned x = 0;
    for (char c : std::string("GPTST") + body) x ^= static_cast<uint8_t>(c);
    return body + "*" + Hex2(x) + tail;
}

TEST(PacketChecksum, AddChecksumCarriesEndAround) {
    struct Case { uint8_t sum, byte, want; };
    // A carry out of the byte is added back at the bottom: 0xF0 + 0x20 = 0x110 becomes 0x10 + 1 =
    // 0x11, and 0xFF + 0xFF = 0x1FE becomes 0xFE + 1 = 0xFF.
    for (const Case& c : std::vector<Case>{{0xF0, 0x20, 0x11}, {0xFF, 0x01, 0x01}, {0, 0, 0}, {0x12, 0x34, 0x46}, {0xFF, 0xFF, 0xFF}})
        EXPECT_EQ(CMessagePacketBase::AddChecksum(c.sum, c.byte), c.want) << int(c.sum) << "+" << int(c.byte);
}

// The parsers report the delimiter's position in end, so the next field starts at end + 1: in
// "12,34" the comma is at 2 and the second call starts at 3. Without a delimiter the integer and
// text parsers give -1, but the real parser gives the text's length.
TEST(PacketFieldParsers, WalkFieldsOfAWholeLine) {
    int end = 0;
    EXPECT_EQ(CMessagePacketBase::ParseIntField("12,34", ",", 0, end), 12);
    EXPECT_EQ(end, 2);
    EXPECT_EQ(CMessagePacketBase::ParseIntField("12,34", ",", 3, end), 34);
    EXPECT_EQ(end, -1);
    EXPECT_EQ(CMessagePacketBase::ParseIntField("-7x,1", ",", 0, end), -7);
    EXPECT_EQ(CMessagePacketBase::ParseIntField(",5", ",", 0, end), 0);
    EXPECT_EQ(end, 0);
    EXPECT_EQ(CMessagePacketBase::ParseIntField("99999999999,", ",", 0, end), 0);  // no 32-bit value
    for (const char* noInteger : {"--5", "+-5", "-+5", "-", "x1"})
        EXPECT_EQ(CMessagePacketBase::ParseIntField(noInteger, ",", 0, end), 0) << noInteger;
    EXPECT_DOUBLE_EQ(CMessagePacketBase::ParseRealField("+-2.5", ",", 0, end), 0.0);

    EXPECT_DOUBLE_EQ(CMessagePacketBase::ParseRealField("4807.038,N", ",", 0, end), 4807.038);
    EXPECT_EQ(end, 8);
    EXPECT_DOUBLE_EQ(CMessagePacketBase::ParseRealField("a,-1.5e2", ",", 2, end), -150.0);
    EXPECT_EQ(end, 8);  // no delimiter: the text's length
    EXPECT_DOUBLE_EQ(CMessagePacketBase::ParseRealField("+2.5*3", "*", 0, end), 2.5);
    EXPECT_DOUBLE_EQ(CMessagePacketBase::ParseRealField("junk,", ",", 0, end), 0.0);
    EXPECT_DOUBLE_EQ(CMessagePacketBase::ParseRealField("x", ",", 10, end), 0.0);  // start past the end

    EXPECT_EQ(CMessagePacketBase::ParseTextField("$GPGGA,1", ",", 0, end), "$GPGGA");
    EXPECT_EQ(end, 6);
    EXPECT_EQ(CMessagePacketBase::ParseTextField("A*5C\r\n", "\r\n", 2, end), "5C");
    EXPECT_EQ(end, 4);
    EXPECT_EQ(CMessagePacketBase::ParseTextField("A*5C", "\r\n", 2, end), "5C");
    EXPECT_EQ(end, -1);

    EXPECT_EQ(CMessagePacketBase::CharAt("AB", 1), 'B');
    EXPECT_EQ(CMessagePacketBase::CharAt("AB", 2), 0);
    EXPECT_EQ(CMessagePacketBase::CharAt("AB", -1), 0);
}

TEST(PacketTextScheme, GoodSentenceCompletesWithItsFields) {
    CTestSentence p;
    // Blanks around the number, a lower-case hemisphere and a leading zero are tolerated in the
    // fields, while the raw text must keep them exactly as received.
    const std::string body = ", -12.5 ,n,07,AB12";
    p.Feed(Sentence(body));
    ASSERT_TRUE(p.IsFinished());
    EXPECT_TRUE(p.IsComplete()) << p.GetErrorText();
    EXPECT_DOUBLE_EQ(p.Value, -12.5);
    EXPECT_EQ(p.Hemi, "N");
    EXPECT_EQ(p.Count, 7);
    EXPECT_EQ(p.Station, 0);  // leading digits only: "AB12" has none
    EXPECT_EQ(p.GetRawText(), "$GPTST" + Sentence(body));
    EXPECT_FALSE(p.IsChecksumOn());
}

TEST(PacketTextScheme, ChecksumDigitsLowerCaseAndBlankBetween) {
    const std::string body = ",1,S,2,3";
    unsigned x = 0;
    for (char c : std::string("GPTST") + body) x ^= static_cast<uint8_t>(c);
    std::string hex = Hex2(x);
    std::string lower = hex;
    for (auto& c : lower) c = static_cast<char>(std::tolower(c));
    for (const std::string& cs : {lower, hex.substr(0, 1) + " " + hex.substr(1)}) {
        CTestSentence p;
        p.Feed(body + "*" + cs + "\r\n");
        EXPECT_TRUE(p.IsComplete()) << cs;
        EXPECT_EQ(p.GetReceivedChecksum(), x);
    }
    CTestSentence bad;
    // Flipping the lowest bit keeps two valid hex digits, so the mismatch itself is what fails,
    // not the digit format.
    bad.Feed(body + "*" + Hex2(x ^ 1) + "\r\n");
    EXPECT_TRUE(bad.IsFinished());
    EXPECT_FALSE(bad.IsComplete());
    EXPECT_EQ(bad.GetErrorText(), "CHECKSUM ERROR");
}

TEST(PacketTextScheme, LineEndRules) {
    struct Case { std::string tail; bool complete; bool finished; };
    const std::vector<Case> cases = {
        {"\r\r\n", true, true}, {" \n", true, true}, {"X\n", true, true}, {"\n", true, true},
        {"XY\n", true, true},   // two bytes after the checksum are tolerated
        {"\r\rX", false, true},  // the third byte fails
        {"\r\n", true, true},   {"\r\r", false, false},  // no LF: never finishes
    };
    for (const auto& c : cases) {
        CTestSentence p;
        p.Feed(Sentence(",1,N,2,3", c.tail));
        EXPECT_EQ(p.IsFinished(), c.finished) << "tail of " << c.tail.size();
        EXPECT_EQ(p.IsComplete(), c.complete) << "tail of " << c.tail.size();
        // The error text is checked just for messages that ended in failure; "\r\r" is still
        // waiting for its LF.
        if (c.finished && !c.complete) {
            EXPECT_EQ(p.GetErrorText(), "UNKNOWN ERROR");  // the unnamed state
        }
    }
}

TEST(PacketTextScheme, RejectedBytesEndTheMessageInTheirState) {
    struct Case { std::string input; std::string error; };
    const std::vector<Case> cases = {
        {"X", "IDLE ERROR"},
        {",1x", "VALUE ERROR"},
        {",1,Q", "HEMI ERROR"},
        {",1,N,-2,", "COUNT ERROR"},
        {",1,N,2,3,", "STATION ERROR"},
    };
    for (const auto& c : cases) {
        CTestSentence p;
        p.Feed(c.input);
        EXPECT_TRUE(p.IsFinished()) << c.input;
        EXPECT_FALSE(p.IsComplete()) << c.input;
        EXPECT_EQ(p.GetErrorText(), c.error) << c.input;
        // Failing returns the parser to IDLE, yet the error text still names the state that
        // failed, so the two must be kept apart.
        EXPECT_EQ(p.GetCurrentState(), 0) << "IDLE is current after an error";
    }
    CTestSentence fresh;
    EXPECT_EQ(fresh.GetErrorText(), "UNKNOWN ERROR");  // index -1
}

TEST(PacketTextScheme, MalformedNumbersFailCleanly) {
    // The checksum is correct for each of these, so the number alone can cause the failure. Some
    // break the syntax, such as "1E" with no exponent digits, while "1e999" is well formed but too
    // large for a double.
    for (const std::string value : {"1.2.3", "E", "--1", "1e999", "1-2", ".", "1E"}) {
        CTestSentence p;
        p.Feed(Sentence("," + value + ",N,2,3"));
        EXPECT_TRUE(p.IsFinished()) << value;
        EXPECT_FALSE(p.IsComplete()) << value;
        EXPECT_EQ(p.GetErrorText(), "VALUE ERROR") << value;
        EXPECT_DOUBLE_EQ(p.Value, -99) << "left at its default: " << value;
    }
    CTestSentence big;
    big.Feed(Sentence(",1,N,99999999999,3"));
    EXPECT_EQ(big.GetErrorText(), "COUNT ERROR");
    CTestSentence empty;
    empty.Feed(Sentence(",,N,,3"));
    EXPECT_TRUE(empty.IsComplete()) << "empty numeric fields read as 0";
    EXPECT_EQ(empty.Value, 0);
    EXPECT_EQ(empty.Count, 0);
}

TEST(PacketTextScheme, EndlessSentenceIsCappedAndFails) {
    CTestSentence p;
    p.Feed(",1,N,2,");
    size_t fed = 0;
    // The limit on fed bytes turns a missing length cap into a failed assertion instead of an
    // endless loop. Digits are valid in the station field, so nothing but the cap can end this
    // message.
    while (!p.IsFinished() && fed < 100000) {
        p.PutChar('7');
        ++fed;
    }
    ASSERT_TRUE(p.IsFinished());
    EXPECT_FALSE(p.IsComplete());
    EXPECT_EQ(p.GetErrorText(), "STATION ERROR");
    EXPECT_LE(p.GetRawText().size(), CMessagePacketBase::kMaxSentenceLength);
    EXPECT_GT(p.GetRawText().size(), 82u);
}

TEST(PacketTextScheme, DecimalCommaLocaleChangesNothing) {
    CTestSentence p;
    double real = 0;
    {
        // Parsing has to happen inside this block, while the locale object lives. The assertion on
        // Active keeps the test from passing without a decimal-comma locale in force.
        testsupport::DecimalCommaLocale comma;
        ASSERT_TRUE(comma.Active()) << "could not get a decimal-comma locale";
        p.Feed(Sentence(",2.75,N,3,4"));
        int end = 0;
        real = CMessagePacketBase::ParseRealField("1.5,", ",", 0, end);
    }
    EXPECT_TRUE(p.IsComplete());
    EXPECT_DOUBLE_EQ(p.Value, 2.75);
    EXPECT_DOUBLE_EQ(real, 1.5);
}

TEST(PacketBase, CopyFromTakesFieldsAndRawTextNotParsingState) {
    CTestSentence src(42);
    src.Feed(Sentence(",3.5,S,9,12"));
    ASSERT_TRUE(src.IsComplete());
    CTestSentence copy(0);
    // Leaves the target in S_VALUE, so the later check can show that CopyFrom replaced its fields
    // and completeness but not its parser position.
    copy.Feed(",1");  // mid-parse
    copy.CopyFrom(src);
    EXPECT_EQ(copy.GetSequenceNumber(), 42);
    EXPECT_DOUBLE_EQ(copy.Value, 3.5);
    EXPECT_EQ(copy.Hemi, "S");
    EXPECT_EQ(copy.Station, 12);
    EXPECT_EQ(copy.GetRawText(), src.GetRawText());
    EXPECT_TRUE(copy.IsComplete());
    EXPECT_EQ(copy.GetCurrentState(), CTestSentence::S_VALUE) << "parsing state is not copied";

    src.Reset();
    EXPECT_DOUBLE_EQ(src.Value, -99);
    EXPECT_EQ(src.GetStateIndex(), -1);
    EXPECT_EQ(src.GetRawText(), copy.GetRawText()) << "Reset keeps the raw text";
}

}  // namespace
