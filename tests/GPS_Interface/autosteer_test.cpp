// The autosteer controller's "$PMJW1" sentences: the builders of the
// autosteer record, the reply parser and what a good reply changes.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>

#include "API/Config_Stuff/AutoSteerParams.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/WorkCollection.h"
#include "tests/GPS_Interface/NmeaTestFeed.h"
#include "tests/GPS_Interface/NmeaTestSentences.h"
#include "tests/Support/Locale.h"
#include "tests/Support/TempDir.h"

namespace {

// ---------------------------------------------------------------- builders

void ExpectBuilders(CAutoSteerParams& r) {
    // The checksum is the XOR of the characters between "$" and "*". "PMJW1," comes to 1D, and 1D
    // XOR 45 ("E") is 58; "D" is 44 and gives 59.
    EXPECT_EQ(r.BuildEngageSentence(), "$PMJW1,E*58\r\n");
    EXPECT_EQ(r.BuildDisengageSentence(), "$PMJW1,D*59\r\n");
    // Writing 0 first matters because a new record already holds the side orientation; the
    // start-up reply test further down gets "O,S" without setting it.
    r.PodOrientation = 0;
    EXPECT_EQ(r.BuildOrientationSentence(), "$PMJW1,O,B*3C\r\n");
    r.PodOrientation = 1;
    EXPECT_EQ(r.BuildOrientationSentence(), "$PMJW1,O,S*2D\r\n");
    r.PodOrientation = 7;  // anything but SIDE is BACK
    EXPECT_EQ(r.BuildOrientationSentence(), "$PMJW1,O,B*3C\r\n");
    // These are the values of a new record, so callers must pass one whose configuration fields
    // are untouched.
    EXPECT_EQ(r.BuildConfigSentence(), "$PMJW1,K,0,0,0.0,0.0,3.0,2.0*57\r\n");

    // A set flag is written as its own letter, T or F, and a clear one as 0. The numbers are
    // rounded to one decimal: -1.26 gives -1.3, 2.96 gives 3.0 and 12.04 gives 12.0.
    r.CalibrateTilt = true;
    r.ConfigFlagF = true;
    r.ConfigValue1 = -1.26;
    r.AntennaHeight = 2.96;
    r.MinimumSpeed = 12.04;
    EXPECT_EQ(r.BuildConfigSentence(), nmeatest::Sentence("$PMJW1,K,T,F,-1.3,0.0,3.0,12.0"));

    // Steering fields still at their defaults: wheel target 500, heading 0, cross-track 0, shot
    // time 200, actuation 500.0 and direction 0.
    EXPECT_EQ(r.BuildSteerSentence(), nmeatest::Sentence("$PMJW1,B,500,0.0000000,0,200,500.0,0"));
    r.SteerWheelTarget = -37;
    r.SteerLineHeading = 90;
    r.SteerCrossTrack = -0.0019;  // -1.9 mm: truncated toward zero
    r.ValveShotTime = 75;
    r.ValveActuation = 432.16;
    r.ValveDirection = 1;
    EXPECT_EQ(r.BuildSteerSentence(), nmeatest::Sentence("$PMJW1,B,-37,90.0000000,-1,75,432.2,1"));
    // The heading keeps seven decimals, rounded, so 271.123456789 ends in 1234568. The cross-track
    // goes from metres to whole millimetres by cutting: 1.23456 is 1234.56 mm and is written as
    // 1234.
    r.SteerLineHeading = 271.123456789;
    r.SteerCrossTrack = 1.23456;
    r.ValveDirection = 2;
    EXPECT_EQ(r.BuildSteerSentence(), nmeatest::Sentence("$PMJW1,B,-37,271.1234568,1234,75,432.2,2"));
    r.SteerLineHeading = -0.00000001;  // rounds to zero: no sign
    r.SteerCrossTrack = 1e30;          // runaway value stays an int32
    EXPECT_EQ(r.BuildSteerSentence(), nmeatest::Sentence("$PMJW1,B,-37,0.0000000,2147483647,75,432.2,2"));
}

TEST(AutoSteerBuilders, ExampleSentencesByteForByte) {
    CAutoSteerParams r(1);
    ExpectBuilders(r);
}

TEST(AutoSteerBuilders, DecimalCommaLocaleChangesNothing) {
    testsupport::DecimalCommaLocale comma;
    // Without this check the test would pass on a machine lacking such a locale and prove nothing.
    // A decimal comma in the output would also split one number into two fields, since the comma
    // separates fields.
    ASSERT_TRUE(comma.Active());
    CAutoSteerParams r(1);
    ExpectBuilders(r);
}

TEST(AutoSteerBuilders, ChecksumAndIntText) {
    EXPECT_EQ(CAutoSteerParams::SentenceChecksum("$PMJW1,E*"), "58");
    // Only what lies between the first "$" and the first "*" counts.
    EXPECT_EQ(CAutoSteerParams::SentenceChecksum("xx$PMJW1,E*zz*"), "58");
    // The two equal letters cancel each other in the XOR, which makes zero and shows that two
    // digits are still written.
    EXPECT_EQ(CAutoSteerParams::SentenceChecksum("$AA*"), "00");  // leading zero kept
    EXPECT_EQ(CAutoSteerParams::SentenceChecksum("$A*"), "41");
    EXPECT_EQ(CAutoSteerParams::AutoSteerIntToText(-512), "-512");
    EXPECT_EQ(CAutoSteerParams::AutoSteerIntToText(0), "0");
}

// ---------------------------------------------------------------- reply parser

const std::string kExampleReply = "$PMJW1,0000,1,F,1.5,90.0,512,3,500,498,510,505,520*4D\r\n";

// Feeds a packet what follows the six characters "$PMJW1". The packet supplies that header itself,
// so a wrong header in the argument would go unnoticed here, and a string shorter than six
// characters makes substr throw.
CAutoSteerPacket ParseReply(const std::string& sentence) {
    CAutoSteerPacket p(1);
    nmeatest::Feed(p, std::string_view(sentence).substr(6));
    return p;
}

TEST(AutoSteerReply, ExampleFields) {
    CAutoSteerPacket p = ParseReply(kExampleReply);
    ASSERT_TRUE(p.IsComplete()) << p.GetErrorText();
    EXPECT_EQ(p.GetKind(), emk_AUTOSTEER);
    EXPECT_EQ(p.Command1, '0');
    EXPECT_EQ(p.Command4, '0');
    // "0" is 0x30, which has bits 4 and 5 set, so the tests of bits 3 and 6 must come out false.
    EXPECT_FALSE(p.IsCommand1Bit3());
    EXPECT_FALSE(p.IsCommand1Bit6());
    EXPECT_FALSE(p.IsCommand2Bit6());
    EXPECT_TRUE(p.HappyFlag);
    EXPECT_EQ(p.Forward, 'F');
    EXPECT_DOUBLE_EQ(p.AntennaTilt, 1.5);
    EXPECT_DOUBLE_EQ(p.CorrectedHeading, 90.0);
    EXPECT_EQ(p.AdcValue, 512);
    EXPECT_EQ(p.FirmwareVersion, 3);
    // Debug values stay text in the packet, unchecked; turning them into numbers is left to the
    // reply handling.
    EXPECT_EQ(p.DebugData, (std::vector<std::string>{"500", "498", "510", "505", "520"}));
    // The raw text includes the header, although ParseReply cut it off before feeding.
    EXPECT_EQ(p.GetRawText(), kExampleReply);

    CAutoSteerPacket copy(2);
    copy.CopyFrom(p);
    EXPECT_EQ(copy.DebugData, p.DebugData);
    EXPECT_EQ(copy.AdcValue, 512);
    EXPECT_EQ(copy.Forward, 'F');
}

// Rows built with Sentence carry a correct checksum, so a refusal comes from the field or line end
// named in the error text. A body that ends in "*" gets a second star from Sentence; the first one
// ends the sentence before its remaining fields have arrived.
TEST(AutoSteerReply, FieldRulesAndFailures) {
    using nmeatest::Sentence;
    struct Case {
        std::string sentence;
        const char* error;  // nullptr: complete
        // Compared for accepted sentences. A trailing comma after the firmware version adds no
        // value, while two commas add one empty value.
        std::vector<std::string> debug;
    } cases[] = {
        {Sentence("$PMJW1,,,,,1,F,0,0,0,1"), nullptr, {}},  // four commas are the four command characters
        {Sentence("$PMJW1,AB*xyz,0,R,0,0,0,1"), nullptr, {}},  // a star among the status characters is data
        {Sentence("$PMJW1,0000,1,F,1.5,90.0,512,3"), nullptr, {}},
        {Sentence("$PMJW1,0000,1,F,1.5,90.0,512,3,"), nullptr, {}},
        {Sentence("$PMJW1,0000,1,F,1.5,90.0,512,3,,"), nullptr, {""}},
        {Sentence("$PMJW1,0000,1,F,1.5,90.0,512,3,a b,,c"), nullptr, {"a b", "", "c"}},
        {Sentence("$PMJW1,0000,1,F, -1.5 ,9E1,5E2,3"), nullptr, {}},
        {Sentence("$PMJW1,0000,1,X,1.5,90.0,512,3"), "FORWARD ERROR", {}},
        {Sentence("$PMJW1,0000,1,f,1.5,90.0,512,3"), "FORWARD ERROR", {}},
        {Sentence("$PMJW1,0000,1,F,1.5,90.0,-512,3"), "ADC VALUE ERROR", {}},
        {Sentence("$PMJW1,0000,1,F,1.5,90.0,51.2,3"), "ADC VALUE ERROR", {}},
        {Sentence("$PMJW1,0000,1,F,1.5,90.0,99999999999,3"), "ADC VALUE ERROR", {}},
        {Sentence("$PMJW1,0000,1,F,1.5,90.0,512,3.1"), "FIRMWARE VERSION ERROR", {}},
        {Sentence("$PMJW1,0000,1*"), "HAPPY FLAG ERROR", {}},
        {Sentence("$PMJW1,0000,1,F,1.5*"), "ANTENNA TILT ERROR", {}},
        {Sentence("$PMJW1,0000,1,F,1.5,9.0.0,512,3"), "CORRECTED HEADING ERROR", {}},
        {Sentence("$PMJW1 0000,1,F,1.5,90.0,512,3"), "IDLE ERROR", {}},
        {"$PMJW1,0000,1,F,1.5,90.0,512,3,500*00\r\n", "CHECKSUM ERROR", {}},
        {Sentence("$PMJW1,0000,1,F,1.5,90.0,512,3", " \n"), nullptr, {}},
        {Sentence("$PMJW1,0000,1,F,1.5,90.0,512,3", "\r\r\r\n"), nullptr, {}},
        {Sentence("$PMJW1,0000,1,F,1.5,90.0,512,3", "ab\n"), nullptr, {}},
        {Sentence("$PMJW1,0000,1,F,1.5,90.0,512,3", "\n"), nullptr, {}},
        {Sentence("$PMJW1,0000,1,F,1.5,90.0,512,3", "\r\r \n"), "CR LF ERROR", {}},
        {Sentence("$PMJW1,0000,1,F,1.5,90.0,512,3", "  \r "), "CR LF ERROR", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentence);
        CAutoSteerPacket p = ParseReply(c.sentence);
        // Finished covers both outcomes, accepted and refused; complete means accepted. A packet
        // still waiting for bytes would fail here instead of being taken for a refusal.
        ASSERT_TRUE(p.IsFinished());
        if (c.error) {
            EXPECT_FALSE(p.IsComplete());
            EXPECT_EQ(p.GetErrorText(), c.error);
            // A refused packet may have stopped halfway, so its debug values are not compared.
            continue;
        }
        EXPECT_TRUE(p.IsComplete()) << p.GetErrorText();
        EXPECT_EQ(p.DebugData, c.debug);
    }

    CAutoSteerPacket commas = ParseReply(Sentence("$PMJW1,,,,,1,F,0,0,0,1"));
    EXPECT_EQ(std::string({commas.Command1, commas.Command2, commas.Command3, commas.Command4}), ",,,,");
    CAutoSteerPacket empty = ParseReply(Sentence("$PMJW1,0000,,,1,2,3,4"));
    EXPECT_FALSE(empty.HappyFlag);  // an empty flag is false
    // An empty direction field is accepted and leaves the character at 0, unlike "X" or a small
    // "f", which are refused above.
    EXPECT_EQ(empty.Forward, 0);
    // Leading zeros do not make the flag too long or change its value of 1. "U" is the third
    // direction letter accepted, beside F and R.
    CAutoSteerPacket zeros = ParseReply(Sentence("$PMJW1,0000,000000000000000000001,U,1,2,3,4"));
    EXPECT_TRUE(zeros.HappyFlag);
    // Spaces around a number and the exponent form are both read: " -1.5 " is -1.5 and 5E2 is 500,
    // even for the whole-number ADC field.
    CAutoSteerPacket sci = ParseReply(Sentence("$PMJW1,0000,1,F, -1.5 ,9E1,5E2,3"));
    EXPECT_DOUBLE_EQ(sci.AntennaTilt, -1.5);
    EXPECT_EQ(sci.AdcValue, 500);
    // Ended by the star, the firmware version is its leading digits.
    EXPECT_EQ(ParseReply(Sentence("$PMJW1,0000,1,F,1,2,3,12E3")).FirmwareVersion, 12);
    // With a comma after it the same field is read as a complete number, so the exponent counts:
    // 12E3 is 12000.
    EXPECT_EQ(ParseReply(Sentence("$PMJW1,0000,1,F,1,2,3,12E3,")).FirmwareVersion, 12000);

    std::string lower = kExampleReply;
    // The checksum digits lie behind the star and are not part of the XOR, so changing their case
    // leaves the sentence valid.
    lower.replace(lower.find("*4D"), 3, "*4d");
    EXPECT_TRUE(ParseReply(lower).IsComplete());
    EXPECT_EQ(CAutoSteerPacket(1).GetErrorText(), "UNKNOWN ERROR");
}

// ---------------------------------------------------------------- reply handling

std::mutex g_channelsMutex;
// Holds the last text written to a channel. A channel nobody wrote has no entry, which the tests
// use to show that a reading was skipped.
std::map<uint32_t, std::string> g_channels;

// Stands in for the feedback receiver; a later text for the same channel replaces the earlier one.
int RecordChannel(uint32_t channel, const std::string& text) {
    std::lock_guard<std::mutex> lock(g_channelsMutex);
    g_channels[channel] = text;
    return 0;
}

// Replaces the outputs of the reply handling with recorders, so a test can compare what was
// switched, shown, sent and waited for. The lambdas capture the fixture, which owns both the
// targets and the vectors they fill.
class ReplyHandling : public ::testing::Test {
protected:
    void SetUp() override {
        // The map is global and outlives a test, while the vectors are members and start empty
        // with each new fixture.
        g_channels.clear();
        SetFeedbackCallback(RecordChannel);
        EnableFeedback();
        targets.SetSteeringEnabled = [this](bool on) { steering.push_back(on); };
        targets.SetAutoSteerDataText = [this](const std::string& t) { dataText.push_back(t); };
        // Built from pointer and length so that the zero byte sent after a sentence is kept.
        targets.Send = [this](const char* data, size_t length) { sent.emplace_back(data, length); };
        // Noted instead of waited for, which keeps the tests fast and the waiting times checkable.
        targets.Pause = [this](int ms) { pauses.push_back(ms); };
    }
    void TearDown() override {
        // Feedback is shared by the whole process, so it is switched off and the callback taken
        // out before the next test runs.
        DisableFeedback();
        SetFeedbackCallback(nullptr);
    }

    TAutoSteerReplyTargets targets;
    std::vector<bool> steering;
    std::vector<std::string> dataText;
    std::vector<std::string> sent;
    std::vector<int> pauses;
};

TEST_F(ReplyHandling, FirstReplyAfterStartUp) {
    CAutoSteerParams r(1);
    CAutoSteerPacket p = ParseReply(kExampleReply);
    ASSERT_TRUE(p.IsComplete());
    ASSERT_TRUE(ProcessAutoSteerReply(p, r, targets));

    EXPECT_EQ(r.SentenceCount, 1u);
    EXPECT_FALSE(r.StatusFlag1);
    EXPECT_FALSE(r.StatusFlag2);
    EXPECT_FALSE(r.ConfigRequest);
    EXPECT_TRUE(r.HappyFlag);
    EXPECT_EQ(steering, std::vector<bool>{true});
    // The letters map to numbers: F is 1 here, and the tests below give R as 2 and U as 0.
    EXPECT_EQ(r.TravelDirection, 1);
    EXPECT_DOUBLE_EQ(r.AntennaTilt, 1.5);
    EXPECT_DOUBLE_EQ(r.CorrectedHeading, 90.0);
    EXPECT_EQ(r.AdcValue, 512);
    EXPECT_EQ(r.FirmwareVersion, 3);
    // The first two debug values become the live centre X and Y, by position in the list.
    EXPECT_EQ(r.LiveCenterIncX, 500);
    EXPECT_EQ(r.LiveCenterIncY, 498);
    for (CGyro* g : {&r.Gyro1, &r.Gyro2, &r.Gyro3}) {
        EXPECT_TRUE(g->Steady);
        EXPECT_EQ(g->Centre, 500);
    }
    // Channel 46 shows the second debug value as its distance from 500, times 0.1395089: 498 is
    // two below and gives -0.2790178. In the next test 510 gives 1.395089.
    const std::map<uint32_t, std::string> channels = {
        {45, "0"}, {46, "-0.2790178"}, {47, "0"}, {48, "0"}, {49, "-0.2790178"},
        {50, "500"}, {51, "500"}, {52, "500"}, {53, "500"}, {54, "500"}};
    EXPECT_EQ(g_channels, channels);
    EXPECT_EQ(dataText, std::vector<std::string>{"500,498,510,505,520,512"});

    // Still due after start-up: orientation and configuration, each with its
    // zero byte and a pause after it.
    const std::string orientation("$PMJW1,O,S*2D\r\n\0", 16);
    // The length has to be given, because a string made from the bare literal would stop at the
    // zero byte: 31 characters, CR LF and the zero byte make 34.
    const std::string config("$PMJW1,K,0,0,0.0,0.0,3.0,2.0*57\r\n\0", 34);
    EXPECT_EQ(sent, (std::vector<std::string>{orientation, config}));
    EXPECT_EQ(pauses, (std::vector<int>{100, 100}));
    EXPECT_FALSE(r.ConfigPending);

    // The next reply sends nothing more; one asking for the set-up (Command2
    // bit 6, "@") gets both sentences again.
    sent.clear();
    ASSERT_TRUE(ProcessAutoSteerReply(p, r, targets));
    EXPECT_TRUE(sent.empty());
    CAutoSteerPacket ask = ParseReply(nmeatest::Sentence("$PMJW1,H@00,0,R,0,0,7,1"));
    ASSERT_TRUE(ask.IsComplete()) << ask.GetErrorText();
    // Nothing is pending any more, so the two sentences go out because of the request bit alone:
    // "@" is 0x40, which is bit 6.
    ASSERT_TRUE(ProcessAutoSteerReply(ask, r, targets));
    EXPECT_EQ(sent, (std::vector<std::string>{orientation, config}));
    EXPECT_TRUE(r.StatusFlag1);  // "H" = 0x48: bits 3 and 6
    EXPECT_TRUE(r.StatusFlag2);
    EXPECT_TRUE(r.ConfigRequest);
    EXPECT_FALSE(r.HappyFlag);
    EXPECT_EQ(r.TravelDirection, 2);
    EXPECT_EQ(r.SentenceCount, 3u);
    EXPECT_EQ(dataText.back(), ",7");  // no debug values: only the ADC value
}

TEST_F(ReplyHandling, NonNumericDebugValueIsShownAndSkipped) {
    CAutoSteerParams r(1);
    // Start-up sentences are not the subject here, so none are left due.
    r.ConfigPending = false;
    // Values are used by position, and an empty one keeps its place; otherwise 520 would move up
    // into the slot before it.
    CAutoSteerPacket p = ParseReply(nmeatest::Sentence("$PMJW1,0000,1,U,0,0,300,4,5x0,510,n/a,,520,extra"));
    ASSERT_TRUE(p.IsComplete()) << p.GetErrorText();
    ASSERT_TRUE(ProcessAutoSteerReply(p, r, targets));

    // Every value stays in the text; the numeric ones still do their work.
    EXPECT_EQ(dataText, std::vector<std::string>{"5x0,510,n/a,,520,extra,300"});
    // The first value, "5x0", is unreadable, so the centre X keeps its initial 0 and channel 45
    // gets no text.
    EXPECT_EQ(r.LiveCenterIncX, 0);  // untouched
    EXPECT_EQ(r.LiveCenterIncY, 510);
    EXPECT_EQ(g_channels.count(45), 0u);
    EXPECT_EQ(g_channels.at(46), "1.395089");
    EXPECT_EQ(g_channels.count(47), 0u);  // "n/a": no reading for gyro 1
    EXPECT_EQ(g_channels.count(48), 0u);  // "": none for gyro 2
    EXPECT_EQ(g_channels.at(49), "1.395089");  // gyro 3 from 1024 - 520
    EXPECT_EQ(r.TravelDirection, 0);
    EXPECT_EQ(r.AdcValue, 300);
    EXPECT_EQ(r.SentenceCount, 1u);
    EXPECT_EQ(steering, std::vector<bool>{true});
}

TEST_F(ReplyHandling, FailingPortLeavesConfigurationDue) {
    testsupport::TempDir logs;
    // The log folder is a process-wide setting, so the old one is kept to be put back at the end.
    const auto oldFolder = GetLogFolder();
    SetLogFolder(logs.Path());
    CAutoSteerParams r(1);
    // The exception must not leave the reply handling: it becomes a false result, an error text
    // and a log line.
    targets.Send = [](const char*, size_t) { throw std::runtime_error("port gone"); };
    CAutoSteerPacket p = ParseReply(kExampleReply);
    EXPECT_FALSE(ProcessAutoSteerReply(p, r, targets));
    EXPECT_TRUE(r.ConfigPending);  // tried again on the next reply
    // The text for display is set before anything is sent, so a failing port does not lose it.
    EXPECT_EQ(dataText, std::vector<std::string>{"500,498,510,505,520,512"});
    EXPECT_NE(LastErrorText().find("port gone"), std::string::npos);
    std::ifstream log(logs / "AVLog.Log");
    // Reading one line is enough, as the folder is new and this failure is the first entry in its
    // log.
    std::string line;
    std::getline(log, line);
    EXPECT_NE(line.find("API/GPS_Interface/AutoSteerPacket:"), std::string::npos) << line;
    EXPECT_NE(line.find(" -- port gone"), std::string::npos) << line;
    SetLogFolder(oldFolder);
}

TEST_F(ReplyHandling, WritesTheSharedWorkState) {
    CWorkCollection work;
    std::vector<std::string> port;
    CAutoSteerParams r(1);
    TAutoSteerReplyTargets t = AutoSteerReplyTargets(work, [&](const char* d, size_t n) { port.emplace_back(d, n); });
    // Replaces the real wait, which would otherwise hold up the test after both start-up
    // sentences.
    t.Pause = [](int) {};
    ASSERT_TRUE(ProcessAutoSteerReply(ParseReply(kExampleReply), r, t));
    EXPECT_TRUE(work.GetSteeringEnabled());
    {
        // The text belongs to the shared work state and is read under that object's own lock.
        std::lock_guard<std::recursive_mutex> lock(work.GetLock());
        EXPECT_EQ(work.AutoSteerDataText, "500,498,510,505,520,512");
    }
    EXPECT_EQ(port.size(), 2u);
}

}  // namespace
