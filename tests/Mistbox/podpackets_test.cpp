// Pod data and switch-box replies parsed from frames built by the
// simulator's independent encoder.
#include <gtest/gtest.h>

#include <memory>

#include "API/Mistbox/KV_D70_PodDataPacket.h"
#include "API/Mistbox/SwitchBoxPacket.h"
#include "tests/Support/DeviceSimulator.h"

using testsupport::Bytes;
using testsupport::PodDevice;
namespace simcodec = testsupport::simcodec;

namespace {

// Feeds everything after STX and the three header bytes, as the link does;
// returns how many bytes the packet took before it finished.
template <class P>
size_t Feed(P& packet, const Bytes& wire) {
    // Index 4 skips 02 55 and the two bytes after them. A result of wire.size() does not prove the
    // packet finished, since the loop also ends when the bytes run out, so callers check
    // IsFinished or IsComplete too.
    size_t i = 4;
    for (; i < wire.size() && !packet.IsFinished(); ++i) EXPECT_TRUE(packet.PutChar(wire[i]));
    return i;
}

// With corrupt set only the second check is wrong, so the parser gets through the whole payload
// before it fails.
Bytes PodWire(const PodDevice::PodData& d, bool corrupt = false) {
    return simcodec::Addressed(0x70, 0x72, PodDevice::PodDataPayload(d), corrupt);
}

Bytes SwitchWire(const PodDevice::SwitchBox& s, bool corrupt = false) {
    return simcodec::Addressed(0x70, 0x80, PodDevice::SwitchBoxPayload(s), corrupt);
}

}  // namespace

TEST(PodDataPacket, ParsesEveryField) {
    PodDevice::PodData d;
    d.unitState = 0x1D;
    d.rate = 1234;
    d.flow = 0x1002;  // escaped bytes inside a field
    // 600 is accepted here and 601 refused in FailuresNameTheirState, which pins the limit between
    // them.
    d.pressure = 600;
    d.speed = 123;
    d.wheelPulses = 0x0310;
    d.flowPulses = 65535;
    d.rawVoltage = 255;
    Bytes wire = PodWire(d);
    ASSERT_EQ(wire[4], 0x10);  // LEN 0x10 arrives as 10 10
    ASSERT_EQ(wire[5], 0x10);
    // The low byte of the header sum with its check is zero: 02 + 55 + 70 + 72 + 10 + B7 = 0x200.
    // LEN counts once, although it is sent twice.
    ASSERT_EQ(wire[6], 0xB7);

    CKV_D70_PodDataPacket p(7);
    EXPECT_EQ(Feed(p, wire), wire.size());
    ASSERT_TRUE(p.IsFinished());
    ASSERT_TRUE(p.IsComplete()) << p.GetErrorText();
    EXPECT_EQ(p.GetKind(), emk_POD_DATA);
    EXPECT_EQ(p.GetSequenceNumber(), 7);
    EXPECT_EQ(p.GetUnitState(), 0x1D);
    // Rate, flow and speed travel as whole tenths: 1234 is 123.4, 4098 is 409.8 and 123 is 12.3.
    // Pressure and pulse counts are not scaled.
    EXPECT_DOUBLE_EQ(p.GetRate(), 123.4);
    EXPECT_DOUBLE_EQ(p.GetFlow(), 0x1002 * 0.1);
    EXPECT_EQ(p.GetPressure(), 600);
    EXPECT_DOUBLE_EQ(p.GetSpeed(), 12.3);
    EXPECT_EQ(p.GetWheelPulses(), 0x0310);
    EXPECT_EQ(p.GetFlowPulses(), 65535);
    EXPECT_DOUBLE_EQ(p.GetRawVoltage(), 2.7000001649999996);

    // The raw text starts with the header and dumps every byte fed, escapes
    // included.
    std::string expected = "02-55-70-72";
    for (size_t i = 4; i < wire.size(); ++i) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "-%02X", wire[i]);
        expected += buf;
    }
    EXPECT_EQ(p.GetRawText(), expected);

    // Starting from sequence number 0 shows that CopyFrom brings the number across with the
    // readings.
    CKV_D70_PodDataPacket copy(0);
    copy.CopyFrom(p);
    EXPECT_TRUE(copy.IsComplete());
    EXPECT_EQ(copy.GetSequenceNumber(), 7);
    EXPECT_DOUBLE_EQ(copy.GetRate(), 123.4);
    EXPECT_EQ(copy.GetWheelPulses(), 0x0310);
    EXPECT_DOUBLE_EQ(copy.GetRawVoltage(), p.GetRawVoltage());
    EXPECT_EQ(copy.GetRawText(), p.GetRawText());
}

TEST(PodDataPacket, FailuresNameTheirState) {
    PodDevice::PodData d;
    struct Case {
        const char* name;
        Bytes wire;
        const char* error;
    };
    Bytes lenNotEscaped = PodWire(d);
    lenNotEscaped.erase(lenNotEscaped.begin() + 5);  // single 10, then CS1 taken as LEN
    Bytes badCs1 = PodWire(d);
    badCs1[6] ^= 0x01;
    Bytes badCommand = PodWire(d);
    // The header check does not cover the command, so 61 in place of 60 gets past it. The payload
    // check, now wrong as well, is not reached, because the packet finishes at its first error.
    badCommand[7] = 0x61;
    Bytes badSub = PodWire(d);
    badSub[8] = 0x00;
    PodDevice::PodData highPressure = d;
    // This reading is encoded afresh with matching checks, so only its value can make the packet
    // fail.
    highPressure.pressure = 601;
    Bytes badEtx = PodWire(d);
    badEtx.back() = 0x04;
    const Case cases[] = {
        {"LEN not doubled", lenNotEscaped, "LENGTH ERROR"},
        {"header check", badCs1, "CHECKSUM1 ERROR"},
        {"command", badCommand, "COMMAND ERROR"},
        {"sub command", badSub, "SUB COMMAND ERROR"},
        {"pressure 601", PodWire(highPressure), "PRESSURE ERROR"},
        {"payload check", PodWire(d, true), "CHECKSUM2 ERROR"},
        {"no ETX", badEtx, "ETX ERROR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CKV_D70_PodDataPacket p(1);
        Feed(p, c.wire);
        ASSERT_TRUE(p.IsFinished());
        EXPECT_FALSE(p.IsComplete());
        EXPECT_EQ(p.GetErrorText(), c.error);
    }
    // A fresh packet that failed nowhere.
    CKV_D70_PodDataPacket fresh(1);
    EXPECT_EQ(fresh.GetErrorText(), "UNKNOWN ERROR");
}

TEST(PodDataPacket, RawVoltageBounds) {
    for (uint8_t v : {uint8_t(0), uint8_t(1), uint8_t(255)}) {
        PodDevice::PodData d;
        d.rawVoltage = v;
        CKV_D70_PodDataPacket p(1);
        Feed(p, PodWire(d));
        ASSERT_TRUE(p.IsComplete());
        EXPECT_DOUBLE_EQ(p.GetRawVoltage(), v * 0.01058823594117647);
    }
}

TEST(SwitchBoxPacket, DecodesMasterSwitchesAndInputs) {
    PodDevice::SwitchBox s;
    s.master = 2;
    // First SWITCHES byte 0x9A: master 2, switch 1 = 2, switch 2 = 1, switch 3 = 2.
    s.switches[0] = 2;
    s.switches[1] = 1;
    s.switches[2] = 2;
    s.switches[3] = 3;
    s.switches[5] = 1;  // second byte: switches 4 to 7
    // Index 58 is switch 59, held in the top two bits of the fifteenth switch byte.
    s.switches[58] = 3;
    s.inputs = 0x0A;
    Bytes payload = PodDevice::SwitchBoxPayload(s);
    // Each byte holds four two-bit values, lowest bits first. 0x9A is 10 01 10 10, read from the
    // right as master, then switches 1 to 3; 0x13 is 00 01 00 11, so switch 4 is 3 and switch 6 is
    // 1.
    ASSERT_EQ(payload[2], 0x9A);
    ASSERT_EQ(payload[3], 0x13);
    Bytes wire = SwitchWire(s);
    // LEN is 0x12: two leading bytes, 15 of switches and one of inputs. It needs no doubling, so
    // the check sits at index 5, not 6, and 02 + 55 + 70 + 80 + 12 + A7 = 0x200.
    EXPECT_EQ(wire[5], 0xA7);

    CSwitchBoxPacket p(1);
    EXPECT_EQ(Feed(p, wire), wire.size());
    ASSERT_TRUE(p.IsComplete()) << p.GetErrorText();
    EXPECT_EQ(p.GetKind(), emk_SWITCH_BOX);
    EXPECT_TRUE(p.IsMasterOn());
    EXPECT_EQ(p.GetSwitch(1), 2);
    EXPECT_EQ(p.GetSwitch(2), 1);
    EXPECT_EQ(p.GetSwitch(3), 2);
    EXPECT_EQ(p.GetSwitch(4), 3);
    EXPECT_EQ(p.GetSwitch(5), 0);
    EXPECT_EQ(p.GetSwitch(6), 1);
    EXPECT_EQ(p.GetSwitch(59), 3);
    // Switches are numbered 1 to 59. Numbers outside that give 0, which a caller cannot tell from
    // a switch whose value is 0.
    EXPECT_EQ(p.GetSwitch(0), 0);
    EXPECT_EQ(p.GetSwitch(60), 0);
    EXPECT_EQ(p.GetSwitchValuesStored(), 59);
    // Inputs count from 1 at the lowest bit: 0x0A is 1010, so 2 and 4 are on.
    EXPECT_FALSE(p.GetDigitalInput(1));
    EXPECT_TRUE(p.GetDigitalInput(2));
    EXPECT_FALSE(p.GetDigitalInput(3));
    EXPECT_TRUE(p.GetDigitalInput(4));

    CSwitchBoxPacket copy(0);
    copy.CopyFrom(p);
    EXPECT_TRUE(copy.IsMasterOn());
    EXPECT_EQ(copy.GetSwitch(59), 3);
    EXPECT_TRUE(copy.GetDigitalInput(4));
}

TEST(SwitchBoxPacket, EscapedSwitchByteIsDecodedOnce) {
    PodDevice::SwitchBox s;
    s.master = 0;
    s.switches[0] = 0;
    s.switches[1] = 1;  // first byte 0x10
    Bytes payload = PodDevice::SwitchBoxPayload(s);
    ASSERT_EQ(payload[2], 0x10);
    Bytes wire = SwitchWire(s);
    CSwitchBoxPacket p(1);
    Feed(p, wire);
    ASSERT_TRUE(p.IsComplete()) << p.GetErrorText();
    EXPECT_FALSE(p.IsMasterOn());
    EXPECT_EQ(p.GetSwitch(1), 0);
    EXPECT_EQ(p.GetSwitch(2), 1);
    EXPECT_EQ(p.GetSwitch(3), 0);
}

TEST(SwitchBoxPacket, FailuresNameTheirStateAndDropTheSwitches) {
    PodDevice::SwitchBox s;
    // Non-zero switches give the packet something to drop: in the last case below every switch
    // byte is parsed before the second check fails, yet none may stay stored.
    s.switches.fill(2);
    Bytes badLen = SwitchWire(s);
    badLen[4] = 0x11;
    Bytes badCs1 = SwitchWire(s);
    badCs1[5] ^= 0x40;
    Bytes badCommand = SwitchWire(s);
    badCommand[6] = 0x60;
    struct Case {
        Bytes wire;
        const char* error;
    };
    for (const Case& c : {Case{badLen, "LENGTH ERROR"}, Case{badCs1, "CHECKSUM ERROR"},
                          Case{badCommand, "COMMAND ERROR"}, Case{SwitchWire(s, true), "CHECKSUM 2 ERROR"}}) {
        CSwitchBoxPacket p(1);
        Feed(p, c.wire);
        ASSERT_TRUE(p.IsFinished());
        EXPECT_FALSE(p.IsComplete());
        EXPECT_EQ(p.GetErrorText(), c.error);
        EXPECT_EQ(p.GetSwitchValuesStored(), 0);
    }
}

TEST(PodDataPacket, ChecksumByteOfDleArrivesDoubledAndIsAccepted) {
    // Find a reading whose payload check is 0x10.
    PodDevice::PodData d;
    bool found = false;
    for (uint16_t rate = 0; rate < 512 && !found; ++rate) {
        // The match stays in d.rate when the loop ends, because the final increment touches only
        // rate.
        d.rate = rate;
        found = simcodec::Check(PodDevice::PodDataPayload(d)) == 0x10;
    }
    ASSERT_TRUE(found);
    Bytes wire = PodWire(d);
    // The frame ends 10 10 ETX. Taking the second 10 for ETX would fail the packet, so the pair
    // has to be read as one check byte.
    ASSERT_EQ(wire[wire.size() - 3], 0x10);
    ASSERT_EQ(wire[wire.size() - 2], 0x10);
    CKV_D70_PodDataPacket p(1);
    EXPECT_EQ(Feed(p, wire), wire.size());
    EXPECT_TRUE(p.IsComplete()) << p.GetErrorText();
    EXPECT_DOUBLE_EQ(p.GetRate(), d.rate * 0.1);
}

TEST(PodFramePackets, LoneDleIsDroppedAndTheNextByteTaken) {
    // A single DLE in front of a byte outside the escape set is the escape
    // all the same: dropped, not summed, and the byte after it is logical.
    PodDevice::PodData d;
    d.unitState = 0x05;
    Bytes pod = PodWire(d);
    ASSERT_EQ(pod[9], 0x05);  // 02 55 70 72 10 10 B7 60 01 <unit state>
    // LEN and the checks are not redone after the insert, so the packet completes only if the
    // extra byte stays out of both count and sum.
    pod.insert(pod.begin() + 9, 0x10);
    CKV_D70_PodDataPacket p(1);
    EXPECT_EQ(Feed(p, pod), pod.size());
    ASSERT_TRUE(p.IsComplete()) << p.GetErrorText();
    EXPECT_EQ(p.GetUnitState(), 0x05);
    EXPECT_DOUBLE_EQ(p.GetRate(), d.rate * 0.1);

    // The same before the switch box's digital inputs.
    PodDevice::SwitchBox s;
    s.inputs = 0x09;
    Bytes box = SwitchWire(s);
    // Counting from the end works only while CS2 is a single byte; a doubled one would shift the
    // inputs, which the assertion catches.
    const size_t inputs = box.size() - 3;  // ... inputs CS2 ETX
    ASSERT_EQ(box[inputs], 0x09);
    box.insert(box.begin() + long(inputs), 0x10);
    CSwitchBoxPacket b(1);
    EXPECT_EQ(Feed(b, box), box.size());
    ASSERT_TRUE(b.IsComplete()) << b.GetErrorText();
    EXPECT_TRUE(b.GetDigitalInput(1));
    EXPECT_TRUE(b.GetDigitalInput(4));
}
