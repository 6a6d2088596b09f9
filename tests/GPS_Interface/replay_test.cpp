// Replay of a recorded GPS file: pacing, packet kinds and order, the
// injected boom-status sentences, unreadable lines, the sample drive.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "API/GPS_Interface/GPSSimulatorFileInput.h"
#include "API/GPS_Interface/NMEAFields.h"
#include "API/Geometry/Alarms.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/WorkCollection.h"
#include "tests/GPS_Interface/GpsObserverLog.h"
#include "tests/GPS_Interface/NmeaTestFeed.h"
#include "tests/GPS_Interface/NmeaTestSentences.h"
#include "tests/Support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using gpstest::Received;
using nmeatest::Sentence;

std::string Gga(const std::string& time, const std::string& lat, const std::string& lon, int quality = 2,
                int satellites = 9, const std::string& hdop = "0.9", const std::string& talker = "GP") {
    return Sentence("$" + talker + "GGA," + time + "," + lat + ",N," + lon + ",E," + std::to_string(quality) + "," +
                    std::to_string(satellites) + "," + hdop + ",45.3,M,46.9,M,,");
}
std::string Vtg(const std::string& heading, const std::string& kph, const std::string& talker = "GP") {
    return Sentence("$" + talker + "VTG," + heading + ",T,,M," + nmeatest::KnotsFor(kph) + ",N," + kph + ",K,A");
}

class ReplayTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    CAlarmRegistry alarms;
    CWorkCollection work{&alarms};
    gpstest::ObserverLog log;
    std::atomic<int32_t> controlType{0};

    std::mutex sleepMutex;
    std::vector<int> sleepMs;            // each pause asked for
    std::vector<size_t> packetsAtSleep;  // packets delivered when it began

    void SetUp() override { alarms.Enable(); }

    TGpsReplaySetup MakeSetup() {
        TGpsReplaySetup s;
        s.Work = &work;
        s.Alarms = &alarms;
        s.DataRoot = dir.Path();
        s.ControlType = [this] { return controlType.load(); };
        s.Sleep = [this](int ms) {
            const size_t n = log.Size();
            std::lock_guard<std::mutex> g(sleepMutex);
            sleepMs.push_back(ms);
            packetsAtSleep.push_back(n);
        };
        return s;
    }

    std::filesystem::path Write(const std::string& content) {
        const auto path = dir / "drive.nmea";
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Replays the file to its end.
    std::unique_ptr<GPSSimulatorFileInput> Replay(const std::filesystem::path& path) {
        return Replay(path, MakeSetup());
    }
    std::unique_ptr<GPSSimulatorFileInput> Replay(const std::filesystem::path& path, const TGpsReplaySetup& setup) {
        auto replay = std::make_unique<GPSSimulatorFileInput>(GPSSimulatorFileInput::kId, "GPS Simulator FileInput",
                                                              path.string(), setup);
        EXPECT_TRUE(replay->Subscribe(0x306, &gpstest::ObserverLog::OnPacket, &log));
        replay->Start();
        for (int i = 0; i < 2000 && !replay->IsFinished(); ++i) std::this_thread::sleep_for(5ms);
        EXPECT_TRUE(replay->IsFinished());
        return replay;
    }

    std::vector<int> Kinds() {
        std::vector<int> k;
        for (const auto& r : log.Packets()) k.push_back(r.kind);
        return k;
    }
};

TEST_F(ReplayTest, PairsOtherSentencesAndLoneOnesEachCostOnePass) {
    const std::string file = Gga("100000.00", "4807.0000", "00900.0000") + Vtg("10.0", "5.00") +  // pass 1
                             "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39\r\n" +              // pass 2
                             Gga("100001.00", "4807.0100", "00900.0000") +                        // pass 3: no VTG
                             Gga("100002.00", "4807.0200", "00900.0000") +                        // pass 4
                             Vtg("20.0", "6.00") +                                                //   its VTG
                             "# a comment line\r\n" +                                             // no sentence: no pass
                             Gga("100003.00", "4807.0300", "00900.0000", 4, 12, "0.7", "GN") +    // pass 5
                             Vtg("30.0", "7.50", "GN");
    auto replay = Replay(Write(file));

    EXPECT_EQ(Kinds(), (std::vector<int>{1, 2, 1, 1, 2, 1, 2}));
    const auto packets = log.Packets();
    for (size_t i = 0; i < packets.size(); ++i) EXPECT_EQ(packets[i].seq, int32_t(i + 1));
    EXPECT_NEAR(packets[0].latitude, 48.116666, 1e-5);
    EXPECT_NEAR(packets[3].latitude, 48.117, 1e-5);
    EXPECT_EQ(packets[4].heading, 20.0);
    EXPECT_EQ(packets[5].quality, 4);

    std::lock_guard<std::mutex> g(sleepMutex);
    EXPECT_EQ(sleepMs, std::vector<int>(5, 186));
    EXPECT_EQ(packetsAtSleep, (std::vector<size_t>{2, 2, 3, 5, 7}));

    CCoordinate c;
    replay->GetCoordinate(c);
    EXPECT_EQ(c.GetQuality(), 4);
    EXPECT_DOUBLE_EQ(c.GetHeading(), 30.0);
    EXPECT_DOUBLE_EQ(c.GetSpeed(), 7.5);
    EXPECT_EQ(replay->GetSkippedCount(), 0);
}

// A real receiver's log: a full sentence set each epoch, GGA first and the
// VTG after it between the RMC and ZDA of the same time (the file starts
// with the tail of an epoch whose GGA it lacks). Each GGA must be paired
// with the next VTG before the next GGA; the sentences in between are
// passed over.
TEST_F(ReplayTest, RealReceiverLogReplaysEachGgaWithTheNextVtg) {
    const auto path = testsupport::SharedDataDir() / "nmea" / "gpsd_quectel-l76k-nmea.log";
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        bytes = s.str();
    }
    // The pairs, read from the same stream the way the link reads its port.
    struct Pair {
        double latitude;
        std::optional<std::pair<double, double>> vtg;  // heading, km/h
    };
    std::vector<Pair> expected;
    nmeatest::StreamReader reader;
    reader.Put(bytes);
    for (const auto& f : reader.all) {
        if (!f.complete) continue;
        if (auto* gga = dynamic_cast<const CGPS_GGAPacket*>(f.packet.get())) {
            expected.push_back({gga->GetLatitude(), std::nullopt});
        } else if (auto* vtg = dynamic_cast<const CGPS_VTGPacket*>(f.packet.get())) {
            if (!expected.empty() && !expected.back().vtg) expected.back().vtg = {vtg->TrueHeading, vtg->SpeedKph};
        }
    }
    ASSERT_EQ(expected.size(), 150u);
    size_t paired = 0;
    for (const auto& p : expected) paired += p.vtg.has_value();
    ASSERT_GE(paired, 149u);

    auto replay = Replay(path);
    const auto packets = log.Packets();
    size_t i = 0;
    for (const Pair& p : expected) {
        SCOPED_TRACE(::testing::Message() << "fix " << (&p - expected.data()));
        ASSERT_LT(i, packets.size());
        ASSERT_EQ(packets[i].kind, emk_GGA);
        EXPECT_DOUBLE_EQ(packets[i].latitude, p.latitude);
        ++i;
        if (!p.vtg) continue;
        ASSERT_LT(i, packets.size());
        ASSERT_EQ(packets[i].kind, emk_VTG);
        EXPECT_DOUBLE_EQ(packets[i].heading, p.vtg->first);
        EXPECT_DOUBLE_EQ(packets[i].speedKph, p.vtg->second);
        ++i;
    }
    EXPECT_EQ(i, packets.size());
    EXPECT_EQ(replay->GetSkippedCount(), 0);
}

// A receiver that sends each epoch as RMC, VTG, ZDA, GGA: each GGA is
// delivered with the VTG of its own epoch (the time stamp before the VTG),
// never with the next epoch's; a VTG whose epoch has no GGA is dropped.
TEST_F(ReplayTest, AVtgSentBeforeItsGgaIsDeliveredAfterItWithItsOwnEpoch) {
    auto rmc = [](const std::string& time) {
        return Sentence("$GPRMC," + time + ",A,4807.0000,N,00900.0000,E,1.0,10.0,160826,,,A");
    };
    auto zda = [](const std::string& time) { return Sentence("$GPZDA," + time + ",16,08,2026,00,00"); };
    std::string file = rmc("095959.80") + Vtg("5.0", "4.00") + zda("095959.80");  // its GGA is not in the file
    for (int i = 0; i < 3; ++i) {
        const std::string time = "10000" + std::to_string(i) + ".00";
        file += rmc(time) + Vtg(std::to_string(10 + 10 * i) + ".0", std::to_string(5 + i) + ".00") + zda(time) +
                Gga(time, "4807.0" + std::to_string(i) + "00", "00900.0000");
    }
    auto replay = Replay(Write(file));
    EXPECT_EQ(Kinds(), (std::vector<int>{1, 2, 1, 2, 1, 2}));
    const auto packets = log.Packets();
    ASSERT_EQ(packets.size(), 6u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(packets[2 * i].latitude, 48.116666 + i * 0.01 / 60.0, 1e-6) << i;
        EXPECT_EQ(packets[2 * i + 1].heading, 10.0 + 10.0 * i) << i;
        EXPECT_EQ(packets[2 * i + 1].speedKph, 5.0 + i) << i;
    }
    EXPECT_EQ(replay->GetSkippedCount(), 0);
}

// A survey receiver that sends each epoch as VTG, GGA, GLL, GSA, RMC, ZDA:
// the stamps before a VTG are the previous epoch's, whose GGA has come, so
// the VTG is the next GGA's. Each GGA is delivered with its own epoch's VTG,
// never the next one's; a VTG whose GGA was lost is dropped, and a GGA
// whose VTG was lost comes alone.
TEST_F(ReplayTest, AVtgLeadingItsEpochIsDeliveredWithTheGgaAfterIt) {
    const std::string lat = "4807.0000", lon = "00900.0000";
    std::string file;
    for (int i = 0; i < 6; ++i) {
        const std::string time = "10000" + std::to_string(i) + ".00";
        if (i != 4) file += Vtg(std::to_string(10 + 10 * i) + ".0", std::to_string(5 + i) + ".00");
        if (i != 2) file += Gga(time, "4807.0" + std::to_string(i) + "00", lon);
        file += Sentence("$GPGLL," + lat + ",N," + lon + ",E," + time + ",A,A") +
                Sentence("$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1") +
                Sentence("$GPRMC," + time + ",A," + lat + ",N," + lon + ",E,1.0,10.0,171226,,,A") +
                Sentence("$GPZDA," + time + ",17,12,2026,00,00");
    }
    auto replay = Replay(Write(file));
    EXPECT_EQ(Kinds(), (std::vector<int>{1, 2, 1, 2, 1, 2, 1, 1, 2}));
    const auto packets = log.Packets();
    ASSERT_EQ(packets.size(), 9u);
    // Each VTG delivered after the GGA of its own epoch.
    const int ggaEpoch[] = {0, 1, 3, 5};
    const size_t vtgAt[] = {1, 3, 5, 8};
    for (int k = 0; k < 4; ++k) {
        const int e = ggaEpoch[k];
        EXPECT_NEAR(packets[vtgAt[k] - 1].latitude, 48.116666 + e * 0.01 / 60.0, 1e-6) << e;
        EXPECT_EQ(packets[vtgAt[k]].heading, 10.0 + 10.0 * e) << e;
        EXPECT_EQ(packets[vtgAt[k]].speedKph, 5.0 + e) << e;
    }
    EXPECT_NEAR(packets[6].latitude, 48.116666 + 4 * 0.01 / 60.0, 1e-6) << "the GGA whose VTG was lost";
}

// A corrupted line in a recording must not become a position painted as
// coverage: a sentence whose checksum does not match is skipped and logged
// like an unreadable line, and its pass is still paced.
TEST_F(ReplayTest, LinesWithAWrongChecksumAreSkipped) {
    // One digit of the latitude changed after the checksum was made.
    std::string badGga = Gga("100001.00", "4807.0100", "00900.0000");
    badGga.replace(badGga.find("4807.0100"), 9, "4807.0900");
    std::string badVtg = Vtg("25.0", "6.00");
    badVtg.replace(badVtg.find("25.0"), 4, "95.0");
    const std::string file = Gga("100000.00", "4807.0000", "00900.0000") + Vtg("10.0", "5.00") +
                             badGga + Vtg("20.0", "6.00") +                          // both dropped
                             Gga("100002.00", "4807.0200", "00900.0000") + badVtg +  // the GGA alone
                             Gga("100003.00", "4807.0300", "00900.0000") + Vtg("30.0", "7.00");
    const auto oldLogFolder = GetLogFolder();
    SetLogFolder(dir.Path());
    auto replay = Replay(Write(file));
    SetLogFolder(oldLogFolder);

    EXPECT_EQ(Kinds(), (std::vector<int>{1, 2, 1, 1, 2}));
    const auto packets = log.Packets();
    EXPECT_NEAR(packets[2].latitude, 48.117, 1e-6);
    EXPECT_EQ(packets[4].heading, 30.0);
    EXPECT_EQ(replay->GetSkippedCount(), 2);
    {
        std::lock_guard<std::mutex> g(sleepMutex);
        EXPECT_EQ(sleepMs.size(), 4u);
    }
    std::ifstream in(dir / "AVLog.Log");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("skipped: $GPGGA,100001.00,4807.0900,N"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("skipped: $GPVTG,95.0,T"), std::string::npos) << text.str();

    // The checksum rule itself: either digit case, no checksum at all, a
    // star without two digits.
    EXPECT_TRUE(nmea::LineChecksumMatches(Gga("100000.00", "4807.0000", "00900.0000")));
    EXPECT_TRUE(nmea::LineChecksumMatches("$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39\r\n"));
    EXPECT_TRUE(nmea::LineChecksumMatches("$GPVTG,,T,1.7,M,0.0,N,0.0,K,A*0b\n"));
    EXPECT_TRUE(nmea::LineChecksumMatches("$GPGGA,100001.00,4807.0100\r\n"));
    EXPECT_FALSE(nmea::LineChecksumMatches("$GPVTG,,T,1.7,M,0.0,N,0.0,K,A*0C\r\n"));
    EXPECT_FALSE(nmea::LineChecksumMatches("$GPVTG,,T,1.7,M,0.0,N,0.0,K,A*0\r\n"));
    EXPECT_FALSE(nmea::LineChecksumMatches("$GPVTG,,T,1.7,M,0.0,N,0.0,K,A*"));
}

// The table the GPS link refuses: the replay refuses the same sentences
// (before, its whole-line reader made "nan" 0 and "51x3.8" 0.51 degrees),
// logs and counts each; a refused GGA costs its VTG, a refused VTG leaves
// its GGA alone.
TEST_F(ReplayTest, FieldsACarefulReaderRefusesAreSkippedAsTheLinkSkipsThem) {
    const auto cases = nmeatest::RefusedFieldCases();
    std::string file;
    size_t vtgCases = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        char time[16];
        std::snprintf(time, sizeof time, "1000%02d.00", static_cast<int>(i));
        if (cases[i].sentence.compare(3, 3, "GGA") == 0) {
            file += cases[i].sentence + Vtg("10.0", "5.00");
        } else {
            file += Gga(time, "4807.0000", "00900.0000") + cases[i].sentence;
            ++vtgCases;
        }
    }
    file += Gga("100059.00", "4807.0100", "00900.0000") + Vtg("30.0", "7.00");
    const auto oldLogFolder = GetLogFolder();
    SetLogFolder(dir.Path());
    auto replay = Replay(Write(file));
    SetLogFolder(oldLogFolder);

    EXPECT_EQ(log.Count(emk_GGA), vtgCases + 1);
    EXPECT_EQ(log.Count(emk_VTG), 1u);
    for (const auto& p : log.Packets()) {
        if (p.kind == emk_GGA) {
            EXPECT_NEAR(p.latitude, 48.1167, 1e-3);
        }
    }
    EXPECT_EQ(replay->GetSkippedCount(), static_cast<int32_t>(cases.size()));
    std::ifstream in(dir / "AVLog.Log");
    std::stringstream text;
    text << in.rdbuf();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(text.str().find(std::string("(") + c.error + "), skipped: " +
                                  c.sentence.substr(0, c.sentence.size() - 2) + "\n"),
                  std::string::npos);
    }
}

TEST_F(ReplayTest, GgaOnlyFileTakesSpeedAndHeadingFromThePreviousFix) {
    // 0.01 minute of latitude (about 18.5 m) per second, due north on the
    // zone's central meridian.
    const std::string file = Gga("100000.00", "4807.0000", "00900.0000") + Gga("100001.00", "4807.0100", "00900.0000") +
                             Gga("100002.00", "4807.0200", "00900.0000");
    auto replay = Replay(Write(file));
    EXPECT_EQ(Kinds(), (std::vector<int>{1, 1, 1}));
    CCoordinate c;
    replay->GetCoordinate(c);
    EXPECT_NEAR(c.GetSpeed(), 18.53 * 3.6, 0.5);
    const double h = c.GetHeading();
    EXPECT_TRUE(h < 0.5 || h > 359.5) << h;
    EXPECT_EQ(c.GetZone()->GetNumber(), 32);
}

TEST_F(ReplayTest, ForcedZoneIsUsedForTheFixes) {
    // 13 E lies in zone 33; a job started in zone 32 forces its zone on it.
    const auto path = Write(Gga("100000.00", "4807.0000", "01300.0000"));
    for (int forced : {32, -1}) {
        SCOPED_TRACE(forced);
        log.Clear();
        auto replay = std::make_unique<GPSSimulatorFileInput>(GPSSimulatorFileInput::kId, "GPS Simulator FileInput",
                                                              path.string(), MakeSetup());
        replay->SetUtmZone(forced);
        replay->Subscribe(0x306, &gpstest::ObserverLog::OnPacket, &log);
        replay->Start();
        ASSERT_TRUE(log.WaitForPackets(1));
        CCoordinate c;
        replay->GetCoordinate(c);
        ASSERT_NE(c.GetZone(), nullptr);
        EXPECT_EQ(c.GetZone()->GetNumber(), forced == 32 ? 32 : 33);
        if (forced == 32) {
            EXPECT_GT(c.GetEasting(), 700000.0);  // four degrees east of zone 32's meridian
        } else {
            EXPECT_LT(c.GetEasting(), 400000.0);
        }
    }
}

TEST_F(ReplayTest, BoomStatusSentencesCycleThroughTheSectionPatterns) {
    // The fixed sentences, checksums computed: 0x17 ^ 0x88 = 0x9F, 0x27 ^ 0x88 = 0xAF.
    EXPECT_EQ(GPSSimulatorFileInput::BoomStatusSentence(0), "$MWNG,36,88,BE\n\r");
    EXPECT_EQ(GPSSimulatorFileInput::BoomStatusSentence(3), "$MWNG,17,88,9F\n\r");
    EXPECT_EQ(GPSSimulatorFileInput::BoomStatusSentence(4), "$MWNG,27,88,AF\n\r");
    EXPECT_EQ(GPSSimulatorFileInput::BoomStatusSentence(24), "$MWNG,37,88,BF\n\r");

    controlType = GPSSimulatorFileInput::kRowlinkControlType;
    std::string file;
    for (int i = 0; i < 25; ++i) file += Gga("1000" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".00",
                                             "4807.0000", "00900.0000") + Vtg("0.0", "0.00");
    auto replay = Replay(Write(file));

    const auto packets = log.Packets();
    ASSERT_EQ(packets.size(), 75u);
    // Section off for f = 0 to 4 (section 1 .. 5), all on from 5.
    const int offSection[5] = {1, 2, 3, 4, 5};
    std::vector<bool> seen(25, false);
    for (size_t i = 0; i < packets.size(); i += 3) {
        ASSERT_EQ(packets[i].kind, emk_GGA);
        ASSERT_EQ(packets[i + 1].kind, emk_VTG);
        const Received& ng = packets[i + 2];
        ASSERT_EQ(ng.kind, emk_RL_NG);
        // The count moves by three per pair; f is the count after the VTG.
        const int f = (ng.seq - 1) % 25;
        ASSERT_EQ(ng.seq, packets[i + 1].seq + 1);
        seen[f] = true;
        SCOPED_TRACE(f);
        EXPECT_TRUE(ng.complete);
        EXPECT_EQ(ng.status2, 0x88);
        CRL_NG_Packet p(0);
        ASSERT_TRUE(p.Initialize("1," + GPSSimulatorFileInput::BoomStatusSentence(f)));
        EXPECT_TRUE(p.IsMasterOn());
        for (int s = 1; s <= 5; ++s) EXPECT_EQ(p.GetSectionState(s), f >= 5 || s != offSection[f]) << "section " << s;
    }
    for (int f = 0; f < 25; ++f) EXPECT_TRUE(seen[f]) << f;
    // The first pair uses f = 2: section 3 off.
    EXPECT_EQ(packets[2].status1, 0x33);
}

TEST_F(ReplayTest, NoBoomStatusOnOtherRigsAndTheMaskRules) {
    auto replay = Replay(Write(Gga("100000.00", "4807.0000", "00900.0000") + Vtg("1.0", "2.00")));
    EXPECT_EQ(Kinds(), (std::vector<int>{1, 2}));
    // Kind 8 alone is not declared by the replay.
    gpstest::ObserverLog other;
    EXPECT_FALSE(replay->Subscribe(0x100, &gpstest::ObserverLog::OnPacket, &other));
}

TEST_F(ReplayTest, UnreadableLinesAreSkippedNotDelivered) {
    const std::string file = Gga("100000.00", "4807.0000", "00900.0000") + Vtg("10.0", "5.00") +
                             // cut short: no hemisphere, no checksum
                             "$GPGGA,100001.00,4807.0100\r\n" + Vtg("99.0", "99.00") +
                             // a receiver without a fix: empty position fields
                             Sentence("$GPGGA,100002.00,,,,,0,00,99.9,,M,,M,,") + Vtg("98.0", "98.00") +
                             // a position beyond the pole, checksum and all
                             Gga("100002.50", "9130.0000", "00900.0000") + Vtg("97.0", "97.00") +
                             Gga("100003.00", "4807.0300", "00900.0000", 1) + Vtg("20.0", "6.00") +
                             // the file ends in the middle of a line
                             "$GPGGA,100004.00,4807.04";
    alarms.Clear(eai_GPS_NO_VALID_POSITION);
    const auto oldLogFolder = GetLogFolder();
    SetLogFolder(dir.Path());
    auto replay = Replay(Write(file));
    SetLogFolder(oldLogFolder);

    EXPECT_EQ(Kinds(), (std::vector<int>{1, 2, 1, 2}));
    const auto packets = log.Packets();
    EXPECT_EQ(packets[3].heading, 20.0);
    // The fix without a position is not a damaged line.
    EXPECT_EQ(replay->GetSkippedCount(), 3);
    EXPECT_EQ(replay->GetNoPositionCount(), 1);
    CCoordinate c;
    replay->GetCoordinate(c);
    EXPECT_NEAR(c.GetLatitude(), 48.1171666, 1e-6);
    EXPECT_DOUBLE_EQ(c.GetHeading(), 20.0);
    // No no-fix alarm from the skipped no-fix line.
    EXPECT_FALSE(alarms.IsActive(eai_GPS_NO_VALID_POSITION));
    std::lock_guard<std::mutex> g(sleepMutex);
    EXPECT_EQ(sleepMs.size(), 6u);  // every pass still paced
    // Each skipped line is logged as it was read.
    std::ifstream in(dir / "AVLog.Log");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("skipped: $GPGGA,100001.00,4807.0100\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("skipped: $GPGGA,100004.00,4807.04\n"), std::string::npos);
    EXPECT_NE(text.str().find("skipped: $GPGGA,100002.00,,,"), std::string::npos);
    EXPECT_NE(text.str().find("skipped: $GPGGA,100002.50,9130.0000,N"), std::string::npos);
}

TEST_F(ReplayTest, OverlongLinesAreDroppedWhole) {
    // Longer than any sentence: dropped as one line (one pass), and a GGA
    // that long is unreadable, never read from its first bytes.
    const std::string junk = "$GPGSV" + std::string(2994, 'x') + "\r\n";
    std::string longGga = Gga("100000.00", "4807.0000", "00900.0000");
    longGga.insert(longGga.find(",M,,") + 1, std::string(3000, ' '));
    auto replay = Replay(Write(junk + longGga + Vtg("9.0", "4.00") + Gga("100000.00", "4807.0000", "00900.0000") +
                               Vtg("10.0", "5.00")));
    EXPECT_EQ(Kinds(), (std::vector<int>{1, 2}));
    EXPECT_EQ(replay->GetSkippedCount(), 1);
    std::lock_guard<std::mutex> g(sleepMutex);
    EXPECT_EQ(packetsAtSleep, (std::vector<size_t>{0, 0, 2}));
}

// A flood of "$" (or of bytes without one) before a drive costs no pass:
// only sentences do. Before, each "$" cost a pass of its own, 186 ms at
// the real pace and a wait for the kernel at the fast one (36.7 s for 1 MB).
TEST_F(ReplayTest, AFloodOfDollarsOrBytesBeforeADriveCostsNoPass) {
    const std::string drive = Gga("100000.00", "4807.0000", "00900.0000") + Vtg("10.0", "5.00") +
                              Gga("100001.00", "4807.0100", "00900.0000") + Vtg("11.0", "5.00");
    std::string noise;
    for (int i = 0; i < 2000; ++i) noise += "\x01\x02\n";
    auto replay = Replay(Write(noise + std::string(200000, '$') + drive));
    EXPECT_EQ(Kinds(), (std::vector<int>{1, 2, 1, 2}));
    EXPECT_EQ(replay->GetSkippedCount(), 0);
    std::lock_guard<std::mutex> g(sleepMutex);
    EXPECT_EQ(packetsAtSleep, (std::vector<size_t>{2, 4}));
}

TEST_F(ReplayTest, MissingFileEndsTheThreadCleanly) {
    auto replay = Replay(dir / "no-such-file.nmea");
    EXPECT_TRUE(log.Packets().empty());
    EXPECT_TRUE(replay->GetLastErrorText().empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "Error.Log"));
    std::lock_guard<std::mutex> g(sleepMutex);
    EXPECT_TRUE(sleepMs.empty());
}

TEST_F(ReplayTest, StopsMidFileWithTheRealPacing) {
    std::string file;
    for (int i = 0; i < 100; ++i) file += Gga("100000.00", "4807.0000", "00900.0000") + Vtg("1.0", "2.00");
    TGpsReplaySetup setup = MakeSetup();
    setup.Sleep = nullptr;  // waits on the link's event: 186 ms per pass
    auto replay = std::make_unique<GPSSimulatorFileInput>(GPSSimulatorFileInput::kId, "GPS Simulator FileInput",
                                                          Write(file).string(), setup);
    replay->Subscribe(0x306, &gpstest::ObserverLog::OnPacket, &log);
    replay->Start();
    ASSERT_TRUE(log.WaitForPackets(2));
    replay.reset();  // terminates inside a pause and joins
    EXPECT_LT(log.Packets().size(), 200u);
}

// The shipped drive: every fix is delivered; the fix alarms are left to the
// kernel, which sets them from the fixes it processes.
TEST_F(ReplayTest, SampleDriveDeliversEveryFixAndLeavesTheFixAlarms) {
    const auto path = testsupport::ProjectDataDir() / "sample_drive.nmea";
    std::ifstream in(path);
    ASSERT_TRUE(in.good());
    size_t withPosition = 0, withoutPosition = 0;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("$GPGGA", 0) == 0) (line.find(",,,,,") == std::string::npos ? withPosition : withoutPosition)++;
    ASSERT_GT(withoutPosition, 0u);

    const auto raisedBefore = alarms.RaiseCounts();
    auto replay = Replay(path);

    EXPECT_EQ(log.Count(emk_GGA), withPosition);
    EXPECT_EQ(log.Count(emk_VTG), withPosition);
    EXPECT_EQ(replay->GetSkippedCount(), 0);
    EXPECT_EQ(replay->GetNoPositionCount(), int(withoutPosition));
    EXPECT_EQ(alarms.RaiseCounts(), raisedBefore) << "no alarm raised by the replay";
    EXPECT_EQ(work.GetLatitudeText().rfind("51\xC2\xB0" "53'", 0), 0u) << work.GetLatitudeText();
    CCoordinate c;
    replay->GetCoordinate(c);
    EXPECT_EQ(c.GetZone()->GetNumber(), 32);
}

}  // namespace
