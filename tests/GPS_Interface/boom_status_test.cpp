// The boom-status sentence: section bits (sections 4 and 5 crossed), the
// master switch, its value checksum and line end, and the replay's lines.
#include <gtest/gtest.h>

#include "tests/GPS_Interface/NmeaTestFeed.h"

namespace {

// Takes the text after "$MWNG"; the packet already holds the header, as its raw text shows. The
// status fields of this form are decimal, the checksum is hexadecimal.
CRL_NG_Packet ParseBody(const std::string& afterHeader) {
    CRL_NG_Packet p(1);
    nmeatest::Feed(p, afterHeader);
    return p;
}

// The index in the result is the section number. Numbers 0 and 6 lie just outside sections 1 to 5
// and are expected to read as off.
std::vector<bool> Sections(const CRL_NG_Packet& p) {
    std::vector<bool> on;
    for (int s = 0; s <= 6; ++s) on.push_back(p.GetSectionState(s));
    return on;
}

TEST(BoomStatus, SectionBitsAndMaster) {
    // 54 = bits 1, 2, 4, 5: sections 2, 3, 4 (bit 5) and 5 (bit 4); 136 has
    // bit 3: master on. 54 XOR 136 = 0xBE.
    CRL_NG_Packet p = ParseBody(",54,136,BE\r\n");
    ASSERT_TRUE(p.IsComplete()) << p.GetErrorText();
    EXPECT_EQ(p.GetKind(), emk_RL_NG);
    EXPECT_EQ(Sections(p), (std::vector<bool>{false, false, true, true, true, true, false}));
    EXPECT_TRUE(p.IsMasterOn());
    EXPECT_EQ(p.GetRawText(), "$MWNG,54,136,BE\r\n");

    // One section at a time: section 4 is bit 5 and section 5 is bit 4.
    struct {
        int status1;
        int section;
    } single[] = {{1, 1}, {2, 2}, {4, 3}, {32, 4}, {16, 5}};
    for (const auto& c : single) {
        SCOPED_TRACE(c.status1);
        // The checksum is the XOR of the two status values, not of the characters. With the second
        // status 0 it equals the first: status 32 makes the body ",32,0,20".
        const int checksum = c.status1 ^ 0;
        char body[32];
        std::snprintf(body, sizeof body, ",%d,0,%02X\n", c.status1, checksum);
        CRL_NG_Packet q = ParseBody(body);
        ASSERT_TRUE(q.IsComplete()) << q.GetErrorText();
        // The sections other than the expected one must be off too, which would reveal a bit that
        // drives two sections.
        for (int s = 1; s <= 5; ++s) EXPECT_EQ(q.GetSectionState(s), s == c.section) << "section " << s;
        EXPECT_FALSE(q.IsMasterOn());
    }
    // Bits 3, 6 and 7 belong to no section.
    EXPECT_EQ(Sections(ParseBody(",200,0,c8\n")), std::vector<bool>(7, false));

    CRL_NG_Packet fresh(1);
    EXPECT_FALSE(fresh.IsMasterOn());  // 0x80: bit 3 clear
    EXPECT_EQ(Sections(fresh), std::vector<bool>(7, false));
    EXPECT_EQ(fresh.GetErrorText(), "UNKNOWN ERROR");
}

// Up to two spaces between checksum and LF are accepted and a third is refused. After CR CR
// without an LF the packet is still waiting, so it is neither finished nor in error.
TEST(BoomStatus, FailuresAndLineEnds) {
    struct {
        const char* body;
        bool finished, complete;
        const char* error;
    } cases[] = {
        {",54,136,BE\n", true, true, nullptr},
        {",54,136,be\r\n", true, true, nullptr},
        {",54,136,BE \n", true, true, nullptr},
        {",54,136,BE  \n", true, true, nullptr},
        {",54,136,BE   \n", true, false, "CR LF ERROR"},
        {",54,136,B E\n", true, true, nullptr},  // non-hex bytes in the checksum are skipped
        {",54,136,BF\n", true, false, "CHECKSUM ERROR"},
        {",5A,136,BE\n", true, false, "BOOM STATUS 1 ERROR"},
        {",54, 136,BE\n", true, false, "BOOM STATUS 2 ERROR"},
        {" ,54,136,BE\n", true, false, "IDLE ERROR"},
        {",,,00\n", true, true, nullptr},  // empty fields read as 0
        {",310,136,BE\n", true, true, nullptr},  // low 8 bits of 310 are 54
        {",54,136,BE\r\r", false, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        CRL_NG_Packet p = ParseBody(c.body);
        EXPECT_EQ(p.IsFinished(), c.finished);
        EXPECT_EQ(p.IsComplete(), c.complete);
        // A row without an error text makes no claim about the text, only about the two states.
        if (c.error) {
            EXPECT_EQ(p.GetErrorText(), c.error);
        }
    }
}

// The same digits mean different values in the two forms: "36" here is 0x36, or 54, with bits 1,
// 2, 4 and 5, so section 1 alone is off. The checksum follows as 0x36 XOR 0x88 = 0xBE.
TEST(BoomStatus, ReplayLinesAreHexadecimal) {
    // The replay's fixed sentences, status values read as hexadecimal.
    struct {
        const char* sentence;
        std::vector<bool> sections;  // 1..5
    } fixed[] = {
        {"$MWNG,36,88,BE", {false, true, true, true, true}}, {"$MWNG,35,88,BD", {true, false, true, true, true}},
        {"$MWNG,33,88,BB", {true, true, false, true, true}}, {"$MWNG,17,88,9F", {true, true, true, false, true}},
        {"$MWNG,27,88,AF", {true, true, true, true, false}}, {"$MWNG,37,88,BF", {true, true, true, true, true}},
    };
    for (const auto& c : fixed) {
        SCOPED_TRACE(c.sentence);
        CRL_NG_Packet p(0);
        // A replay line goes in whole: sequence number, comma, sentence and LF CR. The 4 replaces
        // the 0 given to the constructor.
        ASSERT_TRUE(p.Initialize(std::string("4,") + c.sentence + "\n\r"));
        EXPECT_TRUE(p.IsComplete());
        EXPECT_EQ(p.GetSequenceNumber(), 4);
        EXPECT_TRUE(p.IsMasterOn());
        // The table starts at section 1, hence the index one lower.
        for (int s = 1; s <= 5; ++s) EXPECT_EQ(p.GetSectionState(s), c.sections[s - 1]) << "section " << s;
    }
    const char* rejected[] = {"",
                              "4,$MWNG,36,88,BF\n\r",  // checksum
                              "4,$MWNG,36,88,BE\r\n",  // the replay's line end is LF CR
                              "4,$MWNG,36,88,BE",      // no line end
                              "4,$GPGGA,36,88,BE\n\r", "4,$MWNG,3G,88,BE\n\r", "4,$MWNG,36\n\r", "4"};
    for (const char* line : rejected) {
        SCOPED_TRACE(line);
        CRL_NG_Packet p(0);
        EXPECT_FALSE(p.Initialize(line));
        // A refused line must not leave the packet looking usable, even when its status fields
        // were readable, as in the row with the wrong checksum.
        EXPECT_FALSE(p.IsComplete());
    }
}

// Section states come from the status bytes, so copying those is enough: 54 has bit 5 set, which
// switches section 4 on in the copy. The raw text is not taken over and stays at the bare header.
TEST(BoomStatus, CopyTakesTheStatusBytesOnly) {
    CRL_NG_Packet parsed = ParseBody(",54,136,BE\n");
    CRL_NG_Packet copy(2);
    copy.CopyFrom(parsed);
    EXPECT_EQ(copy.GetBoomStatus1(), 54);
    EXPECT_EQ(copy.GetBoomStatus2(), 136);
    EXPECT_TRUE(copy.GetSectionState(4));
    EXPECT_EQ(copy.GetRawText(), "$MWNG");
}

}  // namespace
