// Frames and packets of the two spray-controller links, without a port.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "API/Config_Stuff/RigParams.h"
#include "API/Interfaces/Interface7300.h"
#include "API/Interfaces/Interface73V1.h"
#include "API/JobPersist/WorkCollection.h"
#include "tests/Support/SprayControllerSim.h"

namespace {

using testsupport::Bytes;
namespace spraysim = testsupport::spraysim;

// Takes a copy, so one TxFrame can be rebuilt for the next case.
Bytes Of(const ctlframe::TxFrame& f) { return Bytes(f.Data(), f.Data() + f.Length()); }

// Logical bytes after STX and the three header bytes (escapes removed, ETX kept).
Bytes AfterHeader(const Bytes& frame) {
    Bytes out;
    bool escape = false;
    // Index 4 skips 02 and the three header bytes, which works because none of those is escaped.
    // The link frame 02 55 70 71 10 02 C6 40 00 BF 03 becomes 02 C6 40 00 BF 03.
    for (size_t i = 4; i < frame.size(); ++i) {
        // Only an unescaped 10 is a marker. The byte after it is taken as it is, so 10 10 yields a
        // single 10 instead of vanishing.
        if (!escape && frame[i] == 0x10) {
            escape = true;
            continue;
        }
        escape = false;
        out.push_back(frame[i]);
    }
    return out;
}

// Stops as soon as the packet finishes, whether it completed or failed. The 7300 packet is fed
// wire bytes from index 1 and removes escapes itself; the 73V1 packets are fed from 0 with what
// AfterHeader returns, already free of escapes.
template <class P>
void FeedAll(P& p, const Bytes& bytes, size_t from = 0) {
    for (size_t i = from; i < bytes.size() && !p.IsFinished(); ++i) p.PutChar(bytes[i]);
}

// A link that never starts: enough for its setters and builders.
class NoRigEnv : public ISprayLinkEnvironment {
public:
    bool IsRQ9000Present() override { return false; }
    // False leaves the output record untouched, so no rate from a record can replace the one a
    // test sets.
    bool GetSettings(eSprayController, TSprayControllerSettings&) override { return false; }
    void SetCommsPort(eSprayController, const std::string&) override {}
};

// ---------------------------------------------------------------------------
// Frames the links send

TEST(SprayFrames, FramesMatchTheProtocolExamples) {
    ctlframe::TxFrame f;
    CInterface7300::BuildRateReply(f, 125);  // rate 12.5
    // Both checksums are the complement of a byte sum over unescaped bytes: 55+70+00+03 = C8 gives
    // 37, and 61+00+7D = DE gives 21. The length 03 is escaped as 10 03 but summed once.
    EXPECT_EQ(Of(f), (Bytes{0x02, 0x55, 0x70, 0x00, 0x10, 0x03, 0x37, 0x61, 0x00, 0x7D, 0x21, 0x03}));
    CInterface73V1::BuildSectionsRequest(f);
    // Here the header sum overflows a byte and the carry is added back: 55+70+71+02 = 138, then
    // 38+1 = 39, whose complement is C6.
    EXPECT_EQ(Of(f), (Bytes{0x02, 0x55, 0x70, 0x71, 0x10, 0x02, 0xC6, 0x40, 0x00, 0xBF, 0x03}));
    CInterface73V1::BuildRunStateRequest(f);
    EXPECT_EQ(Of(f), (Bytes{0x02, 0x55, 0x70, 0x71, 0x10, 0x02, 0xC6, 0x50, 0x00, 0xAF, 0x03}));
    CInterface73V1::BuildRateFrame(f, 125.0);
    EXPECT_EQ(Of(f), (Bytes{0x02, 0x55, 0x70, 0x71, 0x04, 0xC4, 0x30, 0x00, 0x00, 0x7D, 0x52, 0x03}));

    // The simulator's own encoders agree with the same examples.
    EXPECT_EQ(spraysim::Reply7300(125), (Bytes{0x02, 0x55, 0x70, 0x00, 0x10, 0x03, 0x37, 0x61, 0x00, 0x7D, 0x21, 0x03}));
    EXPECT_EQ(spraysim::RunStateRequest(), (Bytes{0x02, 0x55, 0x70, 0x71, 0x10, 0x02, 0xC6, 0x50, 0x00, 0xAF, 0x03}));
    // Index 5 holds because nothing before it is escaped: 02 55 00 70 09, then the complement of
    // 55+00+70+09 = CE, which is 31.
    EXPECT_EQ(spraysim::Status7300Frame({})[5], 0x31);  // CS1 of every controller frame
}

TEST(SprayFrames, EveryRateValueIsFramedAndEscapedLikeTheControllerExpects) {
    // All 65536 wire values: escapes of RH, RL and CS2 at every position.
    ctlframe::TxFrame f;
    int escaped = 0;
    // The counter is wider than the wire value; a 16-bit one would wrap from FFFF to 0 and the
    // loop would never end.
    for (uint32_t v = 0; v <= 0xFFFF; ++v) {
        CInterface7300::BuildRateReply(f, v);
        // ASSERT stops at the first mismatch instead of reporting thousands of them.
        ASSERT_EQ(Of(f), spraysim::Reply7300(uint16_t(v))) << "7300 value " << v;
        CInterface73V1::BuildRateFrame(f, v);
        ASSERT_EQ(Of(f), spraysim::RateFrame73V1(uint16_t(v))) << "73V1 value " << v;
        // A 73V1 rate frame without escapes is 12 bytes long, so a longer one holds at least one
        // added 10.
        if (f.Length() > 12) ++escaped;
    }
    // Shows that the loop really met escaped frames and did not just compare plain ones.
    EXPECT_GT(escaped, 0);
}

TEST(SprayFrames, RatesSaturateOnTheWireInsteadOfWrapping) {
    NoRigEnv env;
    CInterface7300 link(env);
    // The 7300 setter multiplies by ten, cuts the rest off and clamps to 0..65535: 12.59 becomes
    // 125.9 and then 125, while 7000.0 would be 70000 and stays at 65535. NaN needs a result of
    // its own, since it fails every range comparison and converting it to an integer is undefined.
    struct Case {
        double rate;
        int tenths;
    } cases[] = {
        {12.5, 125},  {12.59, 125},    {0.09, 0},      {6553.49, 65534}, {6553.5, 65535},
        {7000.0, 65535}, {1e12, 65535}, {-3.0, 0},      {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 65535},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(link.SetTargetRate(c.rate), c.tenths) << c.rate;
        // The getter returns the stored tenths, not the rate passed in: 12.5 reads back as 125.0.
        EXPECT_EQ(link.GetTargetRate(), double(c.tenths)) << c.rate;
    }

    // The 73V1 builder takes whole units with no factor of ten, so 125.9 is sent as 125. The clamp
    // limits are the same.
    struct Wire {
        double rate;
        uint16_t sent;
    } wire[] = {{125.9, 125}, {65535.0, 65535}, {70000.0, 65535}, {-1.0, 0}};
    ctlframe::TxFrame f;
    for (const Wire& w : wire) {
        CInterface73V1::BuildRateFrame(f, w.rate);
        EXPECT_EQ(Of(f), spraysim::RateFrame73V1(w.sent)) << w.rate;
    }
}

TEST(SprayFrames, EachLinkTakesTheKernelsSubscriptionForItsOwnKindsOnly) {
    NoRigEnv env;
    CInterface7300 l7300(env);
    CInterface73V1 l73V1(env);
    auto noop = [](void*, int32_t, CMessagePacketBase*) {};
    for (int kind = 0; kind < kMessageKindCount; ++kind) {
        const int32_t bit = MessageKindBit(kind);
        EXPECT_EQ(l7300.Subscribe(bit, noop, nullptr), kind == emk_RATE7300) << kind;
        // The range test relies on the four 73V1 kinds having consecutive values; a kind added
        // between them would be expected here as well.
        EXPECT_EQ(l73V1.Subscribe(bit, noop, nullptr), kind >= emk_REQ_TO_SEND && kind <= emk_RUN_STATE) << kind;
    }
    EXPECT_EQ(CInterface7300::kKernelMask, MessageKindBit(emk_RATE7300));
    EXPECT_EQ(CInterface73V1::kKernelMask, MessageKindBit(emk_REQ_TO_SEND) | MessageKindBit(emk_RATE_ACK) |
                                               MessageKindBit(emk_SECTIONS) | MessageKindBit(emk_RUN_STATE));
}

// ---------------------------------------------------------------------------
// The 7300 status frame

TEST(Rate7300Packet, ParsesTheStatusFrame) {
    spraysim::Status7300 s;
    s.widthCm = 0x04B0;  // 12.0 m
    // 0x85 sets bits 0, 2 and 7: sections 1 and 3, and the second line.
    s.status = 0x85;
    s.rateWhole = 0x007D;
    s.rateFraction = 0x80;  // 125.5
    s.flowWhole = 0x0102;
    s.flowFraction = 0x40;  // 258.25, escaped on the wire
    const Bytes frame = spraysim::Status7300Frame(s);

    CRate7300Packet p(1);
    EXPECT_EQ(p.GetKind(), emk_RATE7300);
    FeedAll(p, frame, 1);
    ASSERT_TRUE(p.IsFinished());
    ASSERT_TRUE(p.IsComplete()) << p.GetErrorText();
    EXPECT_DOUBLE_EQ(p.Width, 12.0);
    EXPECT_DOUBLE_EQ(p.Rate, 125.5);
    EXPECT_DOUBLE_EQ(p.Flow, 258.25);
    EXPECT_TRUE(p.IsSectionOn(1));
    EXPECT_FALSE(p.IsSectionOn(2));
    EXPECT_TRUE(p.IsSectionOn(3));
    EXPECT_FALSE(p.IsSectionOn(0));
    // Bit 7 is set, yet section 8 must read as off, because that bit belongs to the second line.
    // Numbers outside the sections give false rather than an error.
    EXPECT_FALSE(p.IsSectionOn(8));
    EXPECT_TRUE(p.IsSecondLineOn());
    // Fifteen characters are five bytes as two hex digits and a dash. The leading 02 was never
    // fed, so the packet supplies it.
    EXPECT_EQ(p.GetRawText().substr(0, 15), "02-55-00-70-09-");

    // The target has parsed nothing, so its completion, fields and raw text can only come from
    // CopyFrom. Recorder depends on the same call.
    CRate7300Packet copy(0);
    copy.CopyFrom(p);
    EXPECT_TRUE(copy.IsComplete());
    EXPECT_DOUBLE_EQ(copy.Rate, 125.5);
    EXPECT_EQ(copy.Status, 0x85);
    EXPECT_EQ(copy.GetRawText(), p.GetRawText());
}

TEST(Rate7300Packet, EscapedBytesEverywhereAreTakenOnce) {
    // Each field byte and the checksum in turn equal to 02, 03 or 10.
    for (uint8_t v : {uint8_t(0x02), uint8_t(0x03), uint8_t(0x10)}) {
        for (int field = 0; field < 9; ++field) {
            spraysim::Status7300 s;
            // None of these base values is 02, 03 or 10, so the byte replaced below is the only
            // field byte that needs an escape.
            uint8_t bytes[9] = {0x04, 0xB0, 0x01, 0x00, 0x7D, 0x00, 0x00, 0x28, 0x00};
            bytes[field] = v;
            // The pairs are high byte first: with field 0 set to 02 the width is 0x02B0 = 688, so
            // 6.88 is expected.
            s.widthCm = uint16_t(bytes[0] << 8 | bytes[1]);
            s.status = bytes[2];
            s.rateWhole = uint16_t(bytes[3] << 8 | bytes[4]);
            s.rateFraction = bytes[5];
            s.flowWhole = uint16_t(bytes[6] << 8 | bytes[7]);
            s.flowFraction = bytes[8];
            CRate7300Packet p(1);
            FeedAll(p, spraysim::Status7300Frame(s), 1);
            ASSERT_TRUE(p.IsComplete()) << "field byte " << field << " value " << int(v) << ": " << p.GetErrorText();
            EXPECT_DOUBLE_EQ(p.Width, s.widthCm * 0.01);
            EXPECT_EQ(p.Status, s.status);
            // The fraction byte counts 256ths: 0x10 in field 5 gives 125 + 16/256 = 125.0625.
            EXPECT_DOUBLE_EQ(p.Rate, s.rateWhole + s.rateFraction / 256.0);
            EXPECT_DOUBLE_EQ(p.Flow, s.flowWhole + s.flowFraction / 256.0);
        }
    }
}

TEST(Rate7300Packet, AFailedTestEndsTheFrameAtOnceWithItsStateName) {
    const Bytes good = spraysim::Status7300Frame({});  // no escapes in it
    // Seventeen bytes is the length without escapes, which is what lets the indexes below name
    // fixed positions: header, length and checksum up to 5, data at 6 to 14, second checksum at
    // 15, ETX at 16.
    ASSERT_EQ(good.size(), 17u);
    struct Case {
        size_t index;  // byte changed (frame index, STX = 0)
        uint8_t value;
        const char* error;
    } cases[] = {
        {1, 0x56, "PROTOCOL ERRROR"}, {2, 0x01, "DESTINATION ERRROR"}, {3, 0x71, "REPLY ERRROR"},
        {4, 0x08, "LENGTH ERRROR"},   {5, 0x32, "CHECKSUM ERRROR"},    {15, 0x00, "CHECKSUM 2 ERRROR"},
        {16, 0x04, "ETX ERRROR"},
    };
    for (const Case& c : cases) {
        Bytes bad = good;
        bad[c.index] = c.value;
        CRate7300Packet p(1);
        size_t fed = 0;
        // Feeding starts at index 1 and fed at 0, so stopping on the byte at index 5 leaves fed at
        // 5, equal to the index.
        for (size_t i = 1; i < bad.size() && !p.IsFinished(); ++i, ++fed) p.PutChar(bad[i]);
        EXPECT_TRUE(p.IsFinished()) << c.error;
        EXPECT_FALSE(p.IsComplete()) << c.error;
        EXPECT_EQ(fed, c.index) << c.error;  // nothing after the failing byte
        EXPECT_EQ(p.GetErrorText(), c.error);
    }
    // A data byte changed is caught by the payload checksum.
    Bytes bad = good;
    // A data byte has no test of its own, so the parser reads on and the error appears only at
    // index 15.
    bad[9] ^= 0x40;
    CRate7300Packet p(1);
    FeedAll(p, bad, 1);
    EXPECT_FALSE(p.IsComplete());
    EXPECT_EQ(p.GetErrorText(), "CHECKSUM 2 ERRROR");
    // A packet that was fed nothing has no failed state to name and returns this fallback text.
    EXPECT_EQ(CRate7300Packet(1).GetErrorText(), "UNKNON ERRROR");
}

// ---------------------------------------------------------------------------
// The 73V1 controller's frames

TEST(Packets73V1, ParseEachFrame) {
    CReqToSend rts(1);
    FeedAll(rts, AfterHeader(spraysim::RequestToSend()));
    EXPECT_TRUE(rts.IsComplete()) << rts.GetErrorText();
    EXPECT_EQ(rts.GetKind(), emk_REQ_TO_SEND);
    // Unlike the 7300 text this has no dashes. Its first four bytes are the header that
    // AfterHeader removed, so the packet adds them itself.
    EXPECT_EQ(rts.GetRawText().substr(0, 8), "02557170");

    CRateAckPacket ack(1);
    FeedAll(ack, AfterHeader(spraysim::RateAck()));
    EXPECT_TRUE(ack.IsComplete()) << ack.GetErrorText();
    EXPECT_EQ(ack.GetKind(), emk_RATE_ACK);

    std::array<uint16_t, 9> sect{};
    // The array counts from 0 and GetSection from 1, so this is section 2. Values are thousandths:
    // 0x1388 = 5000 reads as 5.0.
    sect[1] = 0x1388;
    sect[8] = 0xFFFF;
    CSectionsPacket sections(1);
    FeedAll(sections, AfterHeader(spraysim::SectionsFrame(sect)));
    ASSERT_TRUE(sections.IsComplete()) << sections.GetErrorText();
    EXPECT_DOUBLE_EQ(sections.GetSection(2), 5.0);
    EXPECT_DOUBLE_EQ(sections.GetSection(9), 65.535);
    EXPECT_DOUBLE_EQ(sections.GetSection(1), 0.0);
    // Section 10 does not exist and reads as 0.0, the same as a real section whose value is zero.
    EXPECT_DOUBLE_EQ(sections.GetSection(10), 0.0);

    spraysim::RunState73V1 r;
    r.line1 = 1;
    // The flags need not be 1: 7 here and 0x80 for section 9 below both count as on.
    r.line2 = 7;
    r.foam = 1;
    r.sections = {1, 0, 1, 0, 0, 0, 0, 0, 0x80};
    r.targetRate = 120;
    // Both bytes are 10, so each is escaped on the wire; 0x1010 = 4112 comes out only if each pair
    // is reduced once.
    r.actualRate = 0x1010;
    r.groundSpeedTenths = 123;
    r.status = 0;
    CRunStatePacket run(1);
    FeedAll(run, AfterHeader(spraysim::RunStateFrame(r)));
    ASSERT_TRUE(run.IsComplete()) << run.GetErrorText();
    EXPECT_TRUE(run.IsOnHold());
    EXPECT_TRUE(run.GetLine1());
    EXPECT_TRUE(run.GetLine2());
    // Section n is bit n - 1, so sections 1, 3 and 9 give 1 + 4 + 0x100.
    EXPECT_EQ(run.GetSectionBits(), 0x0105);  // sections 1, 3 and 9
    EXPECT_TRUE(run.IsSectionOn(3));
    EXPECT_FALSE(run.IsSectionOn(2));
    EXPECT_FALSE(run.IsSectionOn(0));
    EXPECT_FALSE(run.IsSectionOn(10));
    EXPECT_DOUBLE_EQ(run.GetTargetRate(), 120.0);
    EXPECT_DOUBLE_EQ(run.GetActualRate(), 4112.0);
    EXPECT_DOUBLE_EQ(run.GetGroundSpeed(), 12.3);

    r.status = 1;
    CRunStatePacket running(1);
    EXPECT_TRUE(running.IsOnHold());  // until a STATUS says otherwise
    FeedAll(running, AfterHeader(spraysim::RunStateFrame(r)));
    EXPECT_FALSE(running.IsOnHold());

    CRunStatePacket copy(0);
    copy.CopyFrom(run);
    // A new packet is on hold anyway, so it is the section bits and the speed below that prove the
    // copy.
    EXPECT_TRUE(copy.IsOnHold());
    EXPECT_EQ(copy.GetSectionBits(), 0x0105);
    EXPECT_DOUBLE_EQ(copy.GetGroundSpeed(), 12.3);
}

TEST(Packets73V1, FailuresNameTheirState) {
    struct Case {
        const char* what;
        // Builds a new packet for each case, as a finished one takes no more bytes in the loop
        // below.
        std::function<std::unique_ptr<C73V1PacketBase>()> make;
        Bytes frame;
        // In these frames 0 is the length, 1 its checksum, 2 the command and 3 the sub-command;
        // the second checksum and ETX are the last two.
        size_t index;  // logical index after the header
        uint8_t value;
        const char* error;
    };
    auto rts = [] { return std::make_unique<CReqToSend>(1); };
    auto ack = [] { return std::make_unique<CRateAckPacket>(1); };
    auto sect = [] { return std::make_unique<CSectionsPacket>(1); };
    auto run = [] { return std::make_unique<CRunStatePacket>(1); };
    const Bytes rtsBytes = AfterHeader(spraysim::RequestToSend());
    const Bytes ackBytes = AfterHeader(spraysim::RateAck());
    const Bytes runBytes = AfterHeader(spraysim::RunStateFrame({}));
    // Two rows feed a packet another type's frame: the acknowledgement gets as far as the
    // request's command byte, while the sections packet already refuses the run state's length of
    // 0x15, the 21 data bytes at 2 to 22.
    const Case cases[] = {
        {"rts length", rts, rtsBytes, 0, 0x03, "LENGTH ERROR"},
        {"rts checksum", rts, rtsBytes, 1, 0x00, "CHECKSUM ERROR"},
        {"rts checksum 2", rts, rtsBytes, 4, 0x00, "CHECKSUM 2 ERROR"},
        {"rts etx", rts, rtsBytes, 5, 0x02, "ETX ERROR"},
        {"ack sub command", ack, ackBytes, 3, 0x00, "SUB COMMAND 2 ERROR"},
        {"rts fed to ack", ack, rtsBytes, 2, 0x20, "COMMAND ERROR"},
        {"rts sub command", rts, rtsBytes, 3, 0x01, "SUB COMMAND ERROR"},
        {"sections length", sect, runBytes, 0, 0x15, "LENGTH ERROR"},
        {"run-state data", run, runBytes, 12, 0x01, "CHECKSUM 2 ERROR"},
        {"run-state etx", run, runBytes, 24, 0x00, "ETX ERROR"},
    };
    for (const Case& c : cases) {
        Bytes bad = c.frame;
        bad[c.index] = c.value;
        auto p = c.make();
        size_t fed = 0;
        for (size_t i = 0; i < bad.size() && !p->IsFinished(); ++i, ++fed) p->PutChar(bad[i]);
        EXPECT_TRUE(p->IsFinished()) << c.what;
        EXPECT_FALSE(p->IsComplete()) << c.what;
        EXPECT_EQ(p->GetErrorText(), c.error) << c.what;
        // A wrong data byte is noticed only at the second checksum: the run-state row changes
        // index 12 but ends at 23, so fed is 24 and not 13. Other errors stop on the changed byte,
        // and counting from index 0 makes that index + 1.
        if (std::string(c.error) != "CHECKSUM 2 ERROR") {
            EXPECT_EQ(fed, c.index + 1) << c.what;  // ends on the failing byte
        }
    }
    EXPECT_EQ(CRunStatePacket(1).GetErrorText(), "UNKNOWN ERROR");
}

// ---------------------------------------------------------------------------
// The environment over the real work state and rig

TEST(SprayEnvironment, ReadsTheRigsRecordOfEachControllerAndTakesCom1) {
    CWorkCollection work;
    CRigParams rig(3);
    rig.ControlType = 7;
    rig.SprayController7300Params.CommsPort = "COM4";
    rig.SprayController7300Params.TargetRate = 12.5;
    rig.SprayController7300Params.ControlRate = true;
    CRigParams* current = &rig;
    // The lambda captures current by reference, so the environment sees it become null further
    // down.
    CRigSprayEnvironment env(&work, [&] { return current; });

    TSprayControllerSettings s;
    ASSERT_TRUE(env.GetSettings(eSprayController::Model7300, s));
    EXPECT_EQ(s.ControlType, 7);
    EXPECT_EQ(s.CommsPort, "COM4");
    EXPECT_DOUBLE_EQ(s.TargetRate, 12.5);
    EXPECT_TRUE(s.ControlRate);
    ASSERT_TRUE(env.GetSettings(eSprayController::Model73V1, s));
    // s still holds the 7300 values, so these checks also show that each field is overwritten.
    // This record was never set and gives its defaults.
    EXPECT_EQ(s.CommsPort, "COM2");
    EXPECT_DOUBLE_EQ(s.TargetRate, 100.0);
    EXPECT_FALSE(s.ControlRate);

    {
        CInterface7300 link(env);
        EXPECT_EQ(link.GetPortName(), "COM4");
    }
    // Presence is read while a link is being built: the next one takes COM1 without being started
    // and writes it back to its own record, leaving the 73V1 record at COM2.
    work.SetRQ9000Present(true);
    {
        CInterface7300 link(env);
        EXPECT_EQ(link.GetPortName(), "COM1");
    }
    EXPECT_EQ(rig.SprayController7300Params.CommsPort.Get(), "COM1");
    EXPECT_EQ(rig.SprayController73V1Params.CommsPort.Get(), "COM2");

    current = nullptr;  // no current rig: nothing read, nothing written
    EXPECT_FALSE(env.GetSettings(eSprayController::Model7300, s));
    env.SetCommsPort(eSprayController::Model73V1, "COM5");
    work.SetRQ9000Present(false);
    CInterface73V1 link(env);
    // With no settings to read, COM2 is the link's own default.
    EXPECT_EQ(link.GetPortName(), "COM2");
    // Would read COM5 if the write made without a current rig had still reached the old record.
    EXPECT_EQ(rig.SprayController73V1Params.CommsPort.Get(), "COM2");
}

}  // namespace
