// The DLE framing: reference frames, escaping at every position (checked
// against the simulator's independent codec) and the ASCII receiver.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "API/External/ControllerFrame.h"
#include "API/External/InterfaceBase.h"
#include "tests/Support/DeviceSimulator.h"

using ctlframe::TxFrame;
using testsupport::Bytes;

namespace {

Bytes ToBytes(const TxFrame& f) { return Bytes(f.Data(), f.Data() + f.Length()); }

Bytes Build(uint8_t dst, uint8_t src, const Bytes& payload) {
    TxFrame f;
    ctlframe::BuildAddressedFrame(f, dst, src, payload.data(), payload.size());
    EXPECT_FALSE(f.Overflowed());
    return ToBytes(f);
}

std::vector<testsupport::SimFrame> Decode(const Bytes& wire) {
    testsupport::SimDecoder d;
    std::vector<testsupport::SimFrame> out;
    for (uint8_t b : wire) d.Feed(b, out);
    return out;
}

}  // namespace

TEST(ControllerFrame, ReferenceFrames) {
    struct Case {
        const char* name;
        uint8_t dst, src;
        Bytes payload, wire;
    };
    const Case cases[] = {
        {"switch-box poll", 0x80, 0x70, {0x50, 0x00, 0x00, 0x00},
         {0x02, 0x55, 0x80, 0x70, 0x04, 0xB5, 0x50, 0x00, 0x00, 0x00, 0xAF, 0x03}},
        {"valve command 2", 0x72, 0x71, {0x70, 0x00, 0x02},
         {0x02, 0x55, 0x72, 0x71, 0x10, 0x03, 0xC3, 0x70, 0x00, 0x10, 0x02, 0x8D, 0x03}},
        {"run-state request", 0x70, 0x71, {0x50, 0x00},
         {0x02, 0x55, 0x70, 0x71, 0x10, 0x02, 0xC6, 0x50, 0x00, 0xAF, 0x03}},
        {"rate reply 12.5", 0x70, 0x00, {0x61, 0x00, 0x7D},
         {0x02, 0x55, 0x70, 0x00, 0x10, 0x03, 0x37, 0x61, 0x00, 0x7D, 0x21, 0x03}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(testsupport::simcodec::Hex(Build(c.dst, c.src, c.payload)), testsupport::simcodec::Hex(c.wire));
        // The simulator's own encoder reproduces the examples too.
        EXPECT_EQ(testsupport::simcodec::Hex(testsupport::simcodec::Addressed(c.dst, c.src, c.payload)),
                  testsupport::simcodec::Hex(c.wire));
    }
}

TEST(ControllerFrame, HeaderChecksumsOfTheReplies) {
    // CS1 is fixed by the header and the length of each reply.
    struct Case {
        uint8_t dst, src, len, cs1;
    };
    for (const Case c : {Case{0x70, 0x72, 16, 0xB7}, Case{0x70, 0x80, 18, 0xA7}, Case{0x70, 0x00, 9, 0x31},
                         Case{0x72, 0x71, 34, 0xA4}}) {
        Bytes wire = Build(c.dst, c.src, Bytes(c.len, 0x00));
        size_t cs1Index = (c.len == 16) ? 6 : 5;  // LEN 0x10 goes as 10 10
        EXPECT_EQ(wire[cs1Index], c.cs1) << testsupport::simcodec::Hex(wire);
    }
}

TEST(ControllerFrame, EscapesAtEveryPositionMatchIndependentCodec) {
    // LEN, CS1, each payload byte and CS2 take each escape value in turn.
    for (uint8_t special : {uint8_t(0x02), uint8_t(0x03), uint8_t(0x10)}) {
        SCOPED_TRACE(int(special));
        // LEN itself.
        Bytes payload(special, 0x41);
        EXPECT_EQ(Build(0x72, 0x71, payload), testsupport::simcodec::Addressed(0x72, 0x71, payload));
        // Each payload position.
        for (size_t pos = 0; pos < 6; ++pos) {
            Bytes p = {0x60, 0x01, 0x20, 0x30, 0x40, 0x50};
            p[pos] = special;
            Bytes wire = Build(0x72, 0x71, p);
            EXPECT_EQ(wire, testsupport::simcodec::Addressed(0x72, 0x71, p));
            auto frames = Decode(wire);
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_TRUE(frames[0].checksOk);
            EXPECT_EQ(frames[0].payload, p);
        }
        // CS2: a single payload byte whose complement is the special value.
        Bytes one = {uint8_t(~special)};
        Bytes wire = Build(0x72, 0x71, one);
        EXPECT_EQ(wire, testsupport::simcodec::Addressed(0x72, 0x71, one));
        EXPECT_EQ(wire[wire.size() - 3], 0x10);
        EXPECT_EQ(wire[wire.size() - 2], special);
        // CS1: find a source address that makes the header check special.
        bool found = false;
        for (int src = 0; src < 256 && !found; ++src) {
            const uint8_t header[4] = {0x55, 0x72, uint8_t(src), 2};
            if (uint8_t(~ctlframe::LogicalSum(header, 4)) != special) continue;
            found = true;
            Bytes p = {0x70, 0x00};
            Bytes w = Build(0x72, uint8_t(src), p);
            EXPECT_EQ(w, testsupport::simcodec::Addressed(0x72, uint8_t(src), p));
            auto frames = Decode(w);
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_TRUE(frames[0].checksOk);
        }
        EXPECT_TRUE(found);
    }
}

TEST(ControllerFrame, RandomPayloadsAgreeWithIndependentCodec) {
    std::mt19937 rng(7);
    for (int i = 0; i < 500; ++i) {
        Bytes p(rng() % 40);
        for (auto& b : p) b = uint8_t(rng() % 5 == 0 ? 0x10 : rng());
        uint8_t dst = uint8_t(rng() % 0x70 + 0x11), src = uint8_t(rng() % 0x70 + 0x11);
        Bytes wire = Build(dst, src, p);
        ASSERT_EQ(wire, testsupport::simcodec::Addressed(dst, src, p)) << i;
        // The link's escape-skipping sum over the payload as written gives
        // the same CS2.
        int pos = 5 + (ctlframe::NeedsEscape(uint8_t(p.size())) ? 1 : 0);
        pos += 1 + (ctlframe::NeedsEscape(wire[size_t(pos)]) ? 1 : 0);  // CS1
        const uint8_t sum = CInterfaceBase::Checksum(0, wire.data(), pos, pos + int(p.size()), int(wire.size()));
        size_t cs2 = size_t(pos);
        if (wire[cs2] == ctlframe::DLE) ++cs2;
        EXPECT_EQ(uint8_t(~sum), wire[cs2]) << i;
    }
}

TEST(ControllerFrame, TxBufferNeverOverruns) {
    TxFrame f;
    Bytes p(60, 0x10);  // every byte doubled: far beyond 100 bytes
    ctlframe::BuildAddressedFrame(f, 0x72, 0x71, p.data(), p.size());
    EXPECT_TRUE(f.Overflowed());
    EXPECT_EQ(f.Length(), ctlframe::kTxBufferSize);
}

TEST(ControllerFrame, TxTextIsHexWithTrailingDashes) {
    TxFrame f;
    f.PutRaw(0x02);
    f.PutRaw(0xAF);
    EXPECT_EQ(f.TxText(), "$TX-02-AF-\n");
}

TEST(AsciiReceiver, AcceptsOnlyMatchingChecks) {
    const std::string text = "\x02" "6C,1,0\x03";
    Bytes good = testsupport::simcodec::Ascii(text);
    Bytes bad = testsupport::simcodec::Ascii(text, true);

    ctlframe::CAsciiReceiver rx;
    int messages = 0;
    for (uint8_t b : good) messages += rx.Put(b);
    EXPECT_EQ(messages, 1);
    EXPECT_EQ(rx.Message(), std::string(good.begin(), good.end() - 1));

    messages = 0;
    for (uint8_t b : bad) messages += rx.Put(b);
    EXPECT_EQ(messages, 0);

    // Noise and a half message before SOH; SOH restarts the collection.
    Bytes noisy = {0x33, 0x04, 0x01, 0x41, 0x42};
    noisy.insert(noisy.end(), good.begin(), good.end());
    messages = 0;
    for (uint8_t b : noisy) messages += rx.Put(b);
    EXPECT_EQ(messages, 1);
}

TEST(AsciiReceiver, ShortOrOverlongMessagesAreIgnored) {
    ctlframe::CAsciiReceiver rx;
    // EOT right after SOH, and after SOH plus one byte: nothing to check.
    for (Bytes b : {Bytes{0x01, 0x04}, Bytes{0x01, 0x30, 0x04}, Bytes{0x04}}) {
        int messages = 0;
        for (uint8_t x : b) messages += rx.Put(x);
        EXPECT_EQ(messages, 0);
    }
    // SOH alone then its own check: SOH XOR = 01 -> "01".
    int messages = 0;
    for (uint8_t x : {0x01, 0x30, 0x31, 0x04}) messages += rx.Put(uint8_t(x));
    EXPECT_EQ(messages, 1);

    // 60 bytes without EOT: not stored past 50 and never taken as a message,
    // yet the next SOH starts cleanly.
    std::string longText(60, 'A');
    Bytes longMsg = testsupport::simcodec::Ascii(longText);
    messages = 0;
    for (uint8_t x : longMsg) messages += rx.Put(x);
    EXPECT_EQ(messages, 0);
    Bytes good = testsupport::simcodec::Ascii("\x02" "OK\x03");
    for (uint8_t x : good) messages += rx.Put(x);
    EXPECT_EQ(messages, 1);
}

TEST(SimulatorDecoder, SplitsAMixedStream) {
    namespace sc = testsupport::simcodec;
    using Kind = testsupport::SimFrame::Kind;
    Bytes stream = {0x33, 0x44};                                   // noise
    auto add = [&](const Bytes& b) { stream.insert(stream.end(), b.begin(), b.end()); };
    add(sc::Addressed(0x72, 0x71, {0x70, 0x00, 0x10}));            // escaped data
    add(sc::Plain(0x12, {0x01, 0x10, 0x02, 0x03}));                // plain, unstuffed
    Bytes cut = sc::Addressed(0x80, 0x70, {0x50, 0x00, 0x00, 0x00});
    add(Bytes(cut.begin(), cut.begin() + 6));                      // truncated ...
    add(sc::Terminal('D', {0x0F, 0x1A, 0, 0, 0}));                 // ... then a new frame
    add(sc::Ascii("\x02" "6C,1\x03"));
    add(sc::Addressed(0x72, 0x71, {0x70, 0x00, 0x01}, true));      // bad check
    testsupport::SimDecoder d;
    d.AcceptPlainFrames({0x12});
    std::vector<testsupport::SimFrame> out;
    for (uint8_t b : stream) d.Feed(b, out);
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[0].kind, Kind::Addressed);
    EXPECT_TRUE(out[0].checksOk);
    EXPECT_EQ(out[0].payload, (Bytes{0x70, 0x00, 0x10}));
    EXPECT_EQ(out[1].kind, Kind::Plain);
    EXPECT_TRUE(out[1].checksOk);
    EXPECT_EQ(out[1].payload, (Bytes{0x01, 0x10, 0x02, 0x03}));
    EXPECT_EQ(out[2].kind, Kind::Broken);
    EXPECT_EQ(out[3].kind, Kind::Terminal);
    EXPECT_TRUE(out[3].checksOk);
    EXPECT_EQ(out[4].kind, Kind::Ascii);
    EXPECT_TRUE(out[4].checksOk);
    EXPECT_EQ(out[5].kind, Kind::Addressed);
    EXPECT_FALSE(out[5].checksOk);
}
