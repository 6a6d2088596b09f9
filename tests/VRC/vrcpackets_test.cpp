// Received frames of the variable-rate controllers: decoding, the checksum
// and end-byte failures and the raw text, on frames built by the test
// encoder.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "API/VRC/VRCPackets.h"
#include "tests/Support/VrcSim.h"

using testsupport::Bytes;
namespace vs = testsupport::vrcsim;

namespace {

// Feeds the frame after STX and type, as the link's receiver does; returns
// how many bytes the packet took before it finished.
size_t Feed(CMessagePacketBase& p, const Bytes& frame) {
    size_t used = 0;
    // Starting at index 2 means a fully read frame of N bytes counts N - 2. IsFinished is asked
    // before each byte, so a packet that gives up early leaves the rest unread and the count shows
    // where it stopped.
    for (size_t i = 2; i < frame.size() && !p.IsFinished(); ++i, ++used) p.PutChar(frame[i]);
    return used;
}

// Neighbouring bins mostly hold different values, so a swapped index shows up, and the rates touch
// both ends of the 16-bit range. The tests below repeat some of these numbers as literals (1234,
// 11, the version text), so a change here has to be carried over there.
vs::Live SampleLive() {
    vs::Live l;
    l.binRate = {1234, 0, 65535, 6};
    // Binary 0101: bins 0 and 2 read as low, bins 1 and 3 do not.
    l.levelStates = 0x05;
    l.ratio = {999, 0x8000 | 1100, 900, 2};  // a 0x02 in the data is data
    l.binRaw = {10, 20, 30, 40};
    l.shaftRaw = {0x0203, 0x1003, 7, 8};
    l.clutch = 2;
    l.speed = 123;
    l.wheel = 456;
    l.fan = 3000;
    l.pressure = 200;
    l.depth = 0x02;
    l.aux = 0x03;
    l.podState = 0x01;
    l.status = {3, 2, 6, 0};
    l.weight = {50, 60, 70, 80};
    l.area = 10;
    l.distance = 11;
    l.version = "VRC 8.0.12";
    return l;
}

}  // namespace

TEST(VrcCalibrationPackets, ProductCalibrationExampleDecodesGood) {
    // 02 13 09 01 00 64 00 32 00 00 00 00 cs 03
    const Bytes frame = vs::Frame(0x13, {0x01, 0x00, 0x64, 0x00, 0x32, 0x00, 0x00, 0x00, 0x00});
    ASSERT_EQ(frame.size(), 14u);
    CVRCProductCalibrationDataPacket p(7);
    // The 14 bytes less the two that Feed skips: a good packet finishes on the end byte, not on
    // the checksum before it.
    EXPECT_EQ(Feed(p, frame), 12u);
    EXPECT_TRUE(p.IsFinished());
    EXPECT_TRUE(p.IsComplete());
    EXPECT_EQ(p.GetKind(), emk_VRC_PRODUCT_CAL);
    EXPECT_EQ(p.GetSequenceNumber(), 7);
    EXPECT_EQ(p.GetDriveNumber(), 1);
    // Two-byte fields carry the high byte first: 00 64 is 100 and 00 32 is 50.
    EXPECT_EQ(p.GetPulses(), 100);
    EXPECT_EQ(p.GetPercent(), 50);
    // Room for two hex digits and the terminating null. The expected text begins with 02-13, which
    // Feed does not hand over, so the packet has to supply those two bytes itself.
    char cs[3];
    std::snprintf(cs, sizeof cs, "%02X", frame[12]);
    EXPECT_EQ(p.GetRawText(), std::string("02-13-09-01-00-64-00-32-00-00-00-00-") + cs + "-03");
}

TEST(VrcCalibrationPackets, BadChecksumZeroesFieldsAndLeavesTheEndByte) {
    const Bytes frame = vs::Frame(0x13, {0x01, 0x00, 0x64, 0x00, 0x32, 0x00, 0x00, 0x00, 0x00}, true);
    CVRCProductCalibrationDataPacket p(1);
    // Finished at the checksum: the 0x03 behind it is left for the STX wait.
    EXPECT_EQ(Feed(p, frame), 11u);
    EXPECT_TRUE(p.IsFinished());
    EXPECT_FALSE(p.IsComplete());
    EXPECT_EQ(p.GetErrorText(), "CHECKSUM ERROR");
    // After a checksum failure the bytes already decoded can't be relied on, so the fields must
    // read 0 and not the 1, 100 and 50 that the frame carried.
    EXPECT_EQ(p.GetDriveNumber(), 0);
    EXPECT_EQ(p.GetPulses(), 0);
    EXPECT_EQ(p.GetPercent(), 0);
}

TEST(VrcCalibrationPackets, DriveCalibrationAndWrongEndByte) {
    const Bytes data = vs::CalData(3, 2500, 0x1234, 1, 2);
    CVRCDriveCalibrationDataPacket good(1);
    Feed(good, vs::Frame(0x12, data));
    EXPECT_TRUE(good.IsComplete());
    EXPECT_EQ(good.GetKind(), emk_VRC_DRIVE_CAL);
    EXPECT_EQ(good.GetDriveNumber(), 3);
    EXPECT_EQ(good.GetMaxRpm(), 2500);
    EXPECT_EQ(good.GetCalFactor(), 0x1234);
    EXPECT_EQ(good.GetSpare1(), 1);
    EXPECT_EQ(good.GetSpare2(), 2);
    EXPECT_EQ(good.GetRawText().substr(0, 8), "02-12-09");

    CVRCDriveCalibrationDataPacket badEnd(2);
    // Frame's last two arguments spoil the checksum and the end byte. Here the checksum is right,
    // so the data has already been verified by the time the end byte fails.
    Feed(badEnd, vs::Frame(0x12, data, false, true));
    EXPECT_TRUE(badEnd.IsFinished());
    EXPECT_FALSE(badEnd.IsComplete());
    EXPECT_EQ(badEnd.GetErrorText(), "ETX ERROR");
    EXPECT_EQ(badEnd.GetMaxRpm(), 2500) << "a wrong end byte keeps the fields";
}

TEST(VrcLivePackets, Vrc8000FrameDecodesEveryField) {
    const vs::Live l = SampleLive();
    const Bytes frame = vs::Frame(0x11, vs::LiveData8000(l));
    // 70 data bytes plus STX, type, length, checksum and end byte.
    ASSERT_EQ(frame.size(), 75u);
    CVRCLiveDataPacket p(3);
    EXPECT_EQ(Feed(p, frame), 73u);
    ASSERT_TRUE(p.IsComplete()) << p.GetErrorText();
    EXPECT_EQ(p.GetKind(), emk_VRC8000_LIVE);
    EXPECT_EQ(p.GetLength(), 70);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p.GetBinRate(i), l.binRate[size_t(i)]);
        // Bit i of the level byte belongs to bin i.
        EXPECT_EQ(p.IsBinLow(i), bool((l.levelStates >> i) & 1));
        EXPECT_EQ(p.GetBinRatio(i), l.ratio[size_t(i)]);
        EXPECT_EQ(p.GetBinRawData(i), l.binRaw[size_t(i)]);
        EXPECT_EQ(p.GetShaftRawData(i), l.shaftRaw[size_t(i)]);
        EXPECT_EQ(p.GetBinStatus(i), l.status[size_t(i)]);
        EXPECT_EQ(p.GetBinWeight(i), l.weight[size_t(i)]);
    }
    EXPECT_EQ(p.GetClutchState(), 2);
    EXPECT_EQ(p.GetGroundSpeed(), 123);
    EXPECT_EQ(p.GetWheelCounts(), 456);
    EXPECT_EQ(p.GetFanSpeed(), 3000);
    EXPECT_EQ(p.GetPressure(), 200);
    EXPECT_EQ(p.GetDepth(), 0x02);
    EXPECT_EQ(p.GetAuxData(), 3);
    EXPECT_EQ(p.GetPodState(), 1);
    EXPECT_EQ(p.GetArea(), 10);
    EXPECT_EQ(p.GetDistance(), 11);
    EXPECT_EQ(p.GetVersionText(), "VRC 8.0.12");
    // 46 is the length 70 in hex and 04 the high byte of the first rate, 1234 = 0x04D2. Live
    // packets separate the bytes with spaces, calibration packets with hyphens.
    EXPECT_EQ(p.GetRawText().substr(0, 11), "02 11 46 04");
    // Out of range.
    EXPECT_EQ(p.GetBinRate(4), 0);
    EXPECT_EQ(p.GetBinRate(-1), 0);
    EXPECT_FALSE(p.IsBinLow(4));
    EXPECT_EQ(p.GetBinStatus(9), 0);

    // The target has been fed nothing, so its completed state, fields and text can only come from
    // CopyFrom.
    CVRCLiveDataPacket copy(0);
    copy.CopyFrom(p);
    EXPECT_TRUE(copy.IsComplete());
    EXPECT_EQ(copy.GetBinRate(0), 1234);
    EXPECT_EQ(copy.GetVersionText(), "VRC 8.0.12");
    EXPECT_EQ(copy.GetRawText(), p.GetRawText());
}

TEST(VrcLivePackets, LengthByteIsNotTrusted) {
    Bytes frame = vs::Frame(0x11, vs::LiveData8000(SampleLive()));
    frame[2] = 0;  // LEN 0: the field list still decides
    // The checksum covers the length byte, so changing that byte calls for a new sum: the XOR of
    // everything from STX to the last data byte. The loop bound leaves out the checksum and the
    // end byte. With the old sum the packet would fail before showing how it treats the length.
    uint8_t x = 0;
    for (size_t i = 0; i + 2 < frame.size(); ++i) x ^= frame[i];
    frame[frame.size() - 2] = x;
    CVRCLiveDataPacket p(1);
    EXPECT_EQ(Feed(p, frame), 73u);
    EXPECT_TRUE(p.IsComplete());
    // The length is reported as received, while the distance still decodes correctly.
    EXPECT_EQ(p.GetLength(), 0);
    EXPECT_EQ(p.GetDistance(), 11);
}

TEST(VrcLivePackets, Vrc8500FrameDecodesItsExtraFields) {
    vs::Live l = SampleLive();
    l.gap = {0xAA, 0x55};
    l.fan2 = 2222;
    l.analog = {0, 1, 2, 3, 4, 0x0FFF, 0x1234, 0xFFFF};
    l.digital = {9, 8, 7, 6};
    l.block = {1, 2, 3, 4};
    // Four different bytes in each 32-bit value make a wrong byte order visible.
    l.spare1 = 0x01020304;
    l.spare2 = 0xA0B0C0D0;
    const Bytes frame = vs::Frame(0x14, vs::LiveData8500(l));
    ASSERT_EQ(frame.size(), 115u);
    CVRC8500LiveDataPacket p(1);
    EXPECT_EQ(Feed(p, frame), 113u);
    ASSERT_TRUE(p.IsComplete()) << p.GetErrorText();
    EXPECT_EQ(p.GetKind(), emk_VRC8500_LIVE);
    EXPECT_EQ(p.GetVersionText(), "VRC 8.0.12");
    EXPECT_EQ(p.GetFanSpeed2(), 2222);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p.GetAnalogInput(i), l.analog[size_t(i)]) << i;
    EXPECT_EQ(p.GetAnalogInput(8), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p.GetSpareDigital(i), l.digital[size_t(i)]) << i;
    EXPECT_EQ(p.GetBlockAlarmFlags(), 1);
    EXPECT_EQ(p.GetBlockSeekFlags(), 2);
    EXPECT_EQ(p.GetBlockSeekValue1(), 3);
    EXPECT_EQ(p.GetBlockSeekValue2(), 4);
    EXPECT_EQ(p.GetSpare1(), 0x01020304u);
    EXPECT_EQ(p.GetSpare2(), 0xA0B0C0D0u);
    // Index 113 is the second last of 115 bytes, where the checksum sits.
    EXPECT_EQ(p.GetComputedChecksum(), frame[113]);
    EXPECT_EQ(p.GetRawText().substr(0, 5), "02 14");
}

TEST(VrcLivePackets, FailureTextsNameTheFailingRow) {
    struct Case {
        uint8_t type;
        bool badChecksum, badEtx;
        const char* text;
    } cases[] = {
        {0x11, true, false, "CHECKSUM ERROR"},
        {0x11, false, true, "ETX ERROR"},
        {0x14, true, false, "CHECKSUM 2 ERROR"},
        {0x14, false, true, "ETX 2 ERROR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const vs::Live l = SampleLive();
        const Bytes data = c.type == 0x11 ? vs::LiveData8000(l) : vs::LiveData8500(l);
        const Bytes frame = vs::Frame(c.type, data, c.badChecksum, c.badEtx);
        // Holding the packet by its base class lets one loop body check both controllers' frames.
        std::unique_ptr<CVRCLivePacketBase> p;
        if (c.type == 0x11) p = std::make_unique<CVRCLiveDataPacket>(1);
        else p = std::make_unique<CVRC8500LiveDataPacket>(1);
        Feed(*p, frame);
        EXPECT_TRUE(p->IsFinished());
        EXPECT_FALSE(p->IsComplete());
        EXPECT_EQ(p->GetErrorText(), c.text);
        // The two failures differ in what they leave behind: a bad checksum clears the rate, a bad
        // end byte keeps it.
        EXPECT_EQ(p->GetBinRate(0), c.badChecksum ? 0 : 1234);
    }
    // With no byte fed, neither failure has been recorded, and the text falls back to the general
    // one.
    CVRCLiveDataPacket fresh(1);
    EXPECT_EQ(fresh.GetErrorText(), "UNKNOWN ERROR");
}
