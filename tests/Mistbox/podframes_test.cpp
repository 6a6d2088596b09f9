// The frames the pod link builds, checked against the simulator's
// independent decoder.
#include <gtest/gtest.h>

#include <cmath>

#include "API/Mistbox/PodFrames.h"
#include "tests/Support/DeviceSimulator.h"

using testsupport::Bytes;
using testsupport::SimFrame;

namespace {

Bytes Wire(const ctlframe::TxFrame& f) { return Bytes(f.Data(), f.Data() + f.Length()); }

// The expectation on the count does not end the test, so an empty result yields a default frame
// instead of indexing past the end.
SimFrame DecodeOne(const Bytes& wire) {
    testsupport::SimDecoder d;
    std::vector<SimFrame> out;
    for (uint8_t b : wire) d.Feed(b, out);
    EXPECT_EQ(out.size(), 1u) << testsupport::simcodec::Hex(wire);
    return out.empty() ? SimFrame{} : out[0];
}

}  // namespace

TEST(PodFrames, PodMessageCarriesEveryField) {
    TPodCommandState s;
    s.Flags = kPodFlagMaster | kPodFlagManualSections | kPodFlagLine1 | kPodFlagSectionsClosed;
    s.LinePriority = 1;
    s.TargetRate = 0x0203;        // both bytes need escaping
    // Holds the bytes 0x02 and 0x10. With the 0x03 of the rate, all three values that go out
    // behind a 0x10 escape byte are in the payload.
    s.PulsesPerLitre = 0x00010210;
    s.WheelFactor = 800;
    s.SlowHold = 600;
    s.SecondLineOn = 100;
    s.SecondLineOff = 250;
    s.ValveResponse = 16;
    s.PressureOffset = 3;
    // The link test reads this same value back when the pod uses its own speed sensor, so it must
    // go out unaltered.
    s.GpsSpeed = 0xFFFF;
    s.SectionMask1 = 0x10;
    s.SectionMask2 = 0x02;
    s.SectionCount = 10;
    s.SecondLineMode = 2;
    s.SecondLineStep = 1;
    s.PressureSensing = 1;
    s.SpeedSensing = 1;
    s.LastByte = 40;
    ctlframe::TxFrame f;
    BuildPodMessage(f, s, 18000);
    Bytes wire = Wire(f);
    // The length counts payload bytes before escaping, here 34. No byte ahead of it needs an
    // escape, so these two offsets hold.
    EXPECT_EQ(wire[4], 0x22);
    EXPECT_EQ(wire[5], 0xA4);  // CS1 of every pod message
    // Packing the decoded payload again with the simulator's encoder must give the same bytes,
    // which covers the escaping and both checksums.
    EXPECT_EQ(wire, testsupport::simcodec::Addressed(0x72, 0x71, DecodeOne(wire).payload));

    testsupport::PodCommand c;
    ASSERT_TRUE(testsupport::DecodePodCommand(DecodeOne(wire), c));
    EXPECT_EQ(c.flags, 0x80 | 0x01 | 0x08 | 0x10 | 0x40);
    EXPECT_EQ(c.targetRate, 0x0203);
    EXPECT_EQ(c.pulsesPerLitre, 0x00010210u);
    EXPECT_EQ(c.wheel, 800);
    EXPECT_EQ(c.slowHold, 600);
    EXPECT_EQ(c.secondOn, 100);
    EXPECT_EQ(c.secondOff, 250);
    EXPECT_EQ(c.valveResponse, 16);
    EXPECT_EQ(c.pressureOffset, 3);
    EXPECT_EQ(c.width, 18000);
    EXPECT_EQ(c.gpsSpeed, 0xFFFF);
    EXPECT_EQ(c.mask1, 0x10);
    EXPECT_EQ(c.mask2, 0x02);
    EXPECT_EQ(c.reserved1 | c.reserved2, 0);
    EXPECT_EQ(c.sectionCount, 10);
    EXPECT_EQ(c.secondLineMode, 2);
    EXPECT_EQ(c.secondLineStep, 1);
    EXPECT_EQ(c.pressureSensing, 1);
    EXPECT_EQ(c.speedSensing, 1);
    EXPECT_EQ(c.lastByte, 40);
}

TEST(PodFrames, FlagsAsSent) {
    struct Case {
        uint8_t flags, priority, sent;
    };
    // Bits 4 to 6 pass only if bit 1 or bit 3 is set: 0x73 and 0x79 stay whole, while 0x75 shrinks
    // to 0x05 because bit 2 does not release them.
    const Case cases[] = {
        // Lines and sections-closed only go out while driven by hand.
        {0x71, 0, 0x01},
        {0x73, 0, 0x73},
        {0x79, 0, 0x79},
        {0x75, 0, 0x05},
        // Bit 7 is the line priority, whatever the stored flags say.
        {0x80, 0, 0x00},
        {0x00, 1, 0x80},
        {0x00, 2, 0x00},
    };
    for (const Case& c : cases) {
        TPodCommandState s;
        s.Flags = c.flags;
        s.LinePriority = c.priority;
        EXPECT_EQ(PodFlagsAsSent(s), c.sent) << int(c.flags) << "/" << int(c.priority);
    }
}

TEST(PodFrames, AsciiMessage) {
    struct Case {
        uint8_t mask1, mask2;
        const char* sections;
        const char* check;
    };
    // Bit 0 of mask1 is section 1 and bit 0 of mask2 is section 9, so 0x05 with 0xE1 switches on
    // 1, 3 and 9. The check is the XOR of bytes 0 to 33 in hex; turning on all 13 sections flips
    // its lowest bit, 36 to 37.
    const Case cases[] = {
        {0x00, 0x00, "0,0,0,0,0,0,0,0,0,0,0,0,0", "36"},
        {0xFF, 0x1F, "1,1,1,1,1,1,1,1,1,1,1,1,1", "37"},
        {0x05, 0xE1, "1,0,1,0,0,0,0,0,1,0,0,0,0", nullptr},  // bits above 13 ignored
    };
    for (const Case& c : cases) {
        ctlframe::TxFrame f;
        BuildAsciiPodMessage(f, c.mask1, c.mask2);
        Bytes wire = Wire(f);
        // 8 bytes of header, 25 of digits and commas, 0x03, two check characters and 0x04. A wrong
        // size ends the test, as the fixed offsets below rely on it.
        ASSERT_EQ(wire.size(), 37u);
        std::string text(wire.begin(), wire.end());
        // The literal is split after \x02 because the hex escape would otherwise swallow the 6C.
        EXPECT_EQ(text.substr(0, 8), std::string("\x01SOC\x02" "6C,"));
        EXPECT_EQ(text.substr(8, 25), c.sections);
        EXPECT_EQ(wire[33], 0x03);
        EXPECT_EQ(wire[36], 0x04);
        if (c.check) {
            EXPECT_EQ(text.substr(34, 2), c.check);
        }
        // The independent encoder agrees on the check characters.
        EXPECT_EQ(wire, testsupport::simcodec::Ascii(text.substr(1, 33)));
    }
}

TEST(PodFrames, FixedFrames) {
    // One frame object serves every build here, so each builder has to discard what the previous
    // one left.
    ctlframe::TxFrame f;
    BuildSwitchPoll(f);
    EXPECT_EQ(Wire(f), (Bytes{0x02, 0x55, 0x80, 0x70, 0x04, 0xB5, 0x50, 0x00, 0x00, 0x00, 0xAF, 0x03}));
    for (uint8_t cmd = 1; cmd <= 4; ++cmd) {
        BuildValveCommandFrame(f, cmd);
        Bytes wire = Wire(f);
        EXPECT_EQ(wire, testsupport::simcodec::Addressed(0x72, 0x71, {0x70, 0x00, cmd}));
        // Length 3 is escaped to 0x10 0x03, which moves CS1 from index 5 to 6. It covers only the
        // header, so it is the same for all four commands.
        EXPECT_EQ(wire[6], 0xC3);
    }
    BuildValveCommandFrame(f, 2);
    // Command 2 is escaped as well. The last checksum brings the unescaped payload to 0xFF: 0x70 +
    // 0x00 + 0x02 + 0x8D.
    EXPECT_EQ(Wire(f), (Bytes{0x02, 0x55, 0x72, 0x71, 0x10, 0x03, 0xC3, 0x70, 0x00, 0x10, 0x02, 0x8D, 0x03}));
}

// Converting NaN or an out-of-range double straight to a 16-bit integer is undefined in C++, so
// the limits must apply before the conversion.
TEST(PodFrames, SaturatedTenths) {
    struct Case {
        double value;
        uint16_t tenths;
    };
    // 7000.0 must not wrap to 4464 (the low 16 bits of 70000).
    for (Case c : {Case{0.0, 0}, Case{12.34, 123}, Case{6553.5, 65535}, Case{7000.0, 65535}, Case{-3.0, 0},
                   Case{1e300, 65535}, Case{std::nan(""), 0}})
        EXPECT_EQ(SaturatedTenths(c.value), c.tenths) << c.value;
}
