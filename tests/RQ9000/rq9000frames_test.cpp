// The terminal controller's brightness frame and reply parser.
#include <gtest/gtest.h>

#include "API/RQ9000/RQ9000Frames.h"
#include "tests/Support/DeviceSimulator.h"

using testsupport::Bytes;
namespace simcodec = testsupport::simcodec;

namespace {
// Copies out exactly Length() bytes, so the comparisons below also catch a frame that is too short
// or too long.
Bytes Frame(uint8_t second, uint8_t level) {
    ctlframe::TxFrame f;
    BuildRQ9000BrightnessFrame(f, second, level);
    return Bytes(f.Data(), f.Data() + f.Length());
}
}  // namespace

TEST(RQ9000Frames, BrightnessFrames) {
    struct Case {
        uint8_t second, levelByte;
        Bytes wire;
    };
    // The byte before the closing 0x03 is the complement of the sum of the five bytes after 0x02
    // and the code itself. First row: 0x44 + 0x0F + 0x1A = 0x6D, whose complement is 0x92.
    const Case cases[] = {
        {0x0F, 0x10 | 10, {0x02, 0x44, 0x0F, 0x1A, 0x00, 0x00, 0x00, 0x92, 0x03}},
        {0x0F, 0x10 | 5, {0x02, 0x44, 0x0F, 0x15, 0x00, 0x00, 0x00, 0x97, 0x03}},
        {0x8F, 0x10 | 10, {0x02, 0x44, 0x8F, 0x1A, 0x00, 0x00, 0x00, 0x12, 0x03}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(simcodec::Hex(Frame(c.second, c.levelByte)), simcodec::Hex(c.wire));
        // Checking the simulator's encoder against the same literal frames lets the loop below use
        // it for levels that have no literal here.
        EXPECT_EQ(Frame(c.second, c.levelByte), simcodec::Terminal('D', {c.second, c.levelByte, 0, 0, 0}));
    }
    // The ASCII pod's level byte, every level, both senders: same as the
    // independent encoder.
    for (uint8_t second : {kRQ9000BrightnessFromPod, kRQ9000BrightnessFromVrc})
        for (uint8_t level = 1; level <= 10; ++level)
            for (uint8_t base : {uint8_t(0x10), uint8_t(0x90)})
                EXPECT_EQ(Frame(second, uint8_t(base | level)),
                          simcodec::Terminal('D', {second, uint8_t(base | level), 0, 0, 0}));
}

TEST(RQ9000Frames, BrightnessLevelIsClamped) {
    struct Case {
        int32_t option;
        uint8_t level;
    };
    // The results fit an option cut to its low byte first and then held to 1..10: 256 becomes 0
    // and gives 1, 263 becomes 7, and -1 becomes 255 and gives 10.
    for (Case c : {Case{0, 1}, Case{1, 1}, Case{5, 5}, Case{10, 10}, Case{11, 10}, Case{25, 10}, Case{256, 1},
                   Case{263, 7}, Case{-1, 10}}) {
        EXPECT_EQ(RQ9000BrightnessLevel(c.option), c.level) << c.option;
    }
}

TEST(RQ9000RxPacket, ParsesReplyWithLittleEndianInputs) {
    // Leading noise is skipped without an error; 0x10 inside an input is escaped.
    Bytes wire = {0x33, 0x00};
    // Each input is sent low byte first, so 0x34, 0x12 must read back as 0x1234.
    Bytes frame = simcodec::Terminal('E', {0x34, 0x12, 0x10, 0x00, 0xFF, 0xFF, 0x02, 0x03});
    wire.insert(wire.end(), frame.begin(), frame.end());
    CRQ9000RxPacket p(1);
    size_t i = 0;
    for (; i < wire.size() && !p.IsFinished(); ++i) p.PutChar(wire[i]);
    // The loop stops as soon as the parser finishes, so this proves that it needed the very last
    // byte and did not end early on an escaped 0x03.
    EXPECT_EQ(i, wire.size());
    ASSERT_TRUE(p.IsComplete()) << p.GetErrorText();
    EXPECT_EQ(p.GetKind(), emk_RQ9000_RX);
    EXPECT_EQ(p.Input(1), 0x1234);
    EXPECT_EQ(p.Input(2), 0x0010);
    EXPECT_EQ(p.Input(3), 0xFFFF);
    EXPECT_EQ(p.Input(4), 0x0302);
    // Raw text takes three characters a byte and keeps the skipped noise, so nine characters cover
    // 33, 00 and the opening 02.
    EXPECT_EQ(p.GetRawText().substr(0, 9), "-33-00-02");

    CRQ9000RxPacket copy(0);
    copy.CopyFrom(p);
    EXPECT_EQ(copy.Input(1), 0x1234);
    EXPECT_TRUE(copy.IsComplete());
}

TEST(RQ9000RxPacket, ErrorTexts) {
    struct Case {
        Bytes wire;
        const char* error;
    };
    Bytes badCs = simcodec::Terminal('E', {1, 2, 3, 4, 5, 6, 7, 8}, true);
    Bytes badEtx = simcodec::Terminal('E', {1, 2, 3, 4, 5, 6, 7, 8});
    // Only the end byte changes; the checksum still fits, so the parser must get past it to report
    // the end byte.
    badEtx.back() = 0x05;
    // 0x44 is the code of the outgoing frame, not of a reply, so the parser must give up on the
    // second byte.
    for (const Case& c : {Case{{0x02, 0x44}, "PROTOCOL ERROR"}, Case{badCs, "CHECKSUM ERROR"},
                          Case{badEtx, "ETX ERROR"}}) {
        CRQ9000RxPacket p(1);
        for (size_t i = 0; i < c.wire.size() && !p.IsFinished(); ++i) p.PutChar(c.wire[i]);
        ASSERT_TRUE(p.IsFinished());
        EXPECT_FALSE(p.IsComplete());
        EXPECT_EQ(p.GetErrorText(), c.error);
    }
    CRQ9000RxPacket fresh(1);
    EXPECT_EQ(fresh.GetErrorText(), "UNKNOWN ERROR");
}
