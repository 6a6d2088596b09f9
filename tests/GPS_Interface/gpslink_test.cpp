// The GPS link end to end over a pseudo-terminal: real receiver captures,
// raw texts, the fix alarms, the latest coordinate, the autosteer exchange
// and the port configuration.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "API/Config_Stuff/DBConnection.h"
#include "API/Geometry/LogHub.h"
#include "API/Platform/Thread.h"
#include "API/GPS_Interface/GPSSimulatorFileInput.h"
#include "tests/GPS_Interface/GpsLinkFixture.h"
#include "tests/GPS_Interface/NmeaTestFeed.h"
#include "tests/Support/PortHolder.h"
#include "tests/Support/ThreadState.h"

namespace {

using namespace gpstest;
using nmeatest::Sentence;
using nmeatest::UpToLineEnd;

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class GpsLinkTest : public GpsLinkFixture {};

// First valid fix of each capture and its UTM position, from the data's
// own reference table (GeographicLib).
struct CaptureCase {
    const char* file;
    int baudIndex;
    double latitude, longitude;  // 0: no fix taken from this capture
    int zone;
    double easting, northing;
};

TEST_F(GpsLinkTest, RealCapturesReachTheObserverAsGgaAndVtg) {
    const CaptureCase cases[] = {
        {"gpsd_hemi.log", 8, 42.3637295550, -71.0323528450, 19, 332644.007, 4692162.478},
        {"gpsd_skytraq-PX1172RH_DS.log", 9, 44.0687851033, -121.3140639617, 10, 635012.829, 4880894.474},
        {"gpsd_quectel-l76k-nmea.log", 12, 47.6619816667, -122.3263936667, 10, 550575.253, 5278951.765},
        {"gpsd_gp-320fw-2019-04-07-coldboot.log", 6, 48.1499883333, 11.5846633333, 32, 692237.645, 5336201.928},
        {"gpsd_telit-pls83-w.log", 8, 43.5531701000, 1.4603063333, 31, 375633.003, 4823397.911},
        {"gpsd_humminbird-M37.log", 5, 0, 0, 0, 0, 0},  // "IN" talker: not the fix
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string bytes = ReadFile(testsupport::SharedDataDir() / "nmea" / c.file);
        ASSERT_FALSE(bytes.empty());
        // What an independent reader of the same stream finds.
        nmeatest::StreamReader reader;
        reader.Put(bytes);
        size_t goodGga = 0, goodVtg = 0;
        for (const auto& f : reader.all) {
            goodGga += f.complete && f.packet->GetKind() == emk_GGA;
            goodVtg += f.complete && f.packet->GetKind() == emk_VTG;
        }

        link.reset();
        log.Clear();
        gpsParams.BaudRateEnum = c.baudIndex;
        // A poor verdict on the previous fix: the GGAs still raise nothing.
        work.SetGpsHdopOk(false);
        // The first fix with a position, as the kernel would copy it.
        std::mutex firstMutex;
        std::optional<CCoordinate> first;
        log.hook = [&](Received& r) {
            if (r.kind != emk_GGA) return;
            // The fix alarms as the GGA left them: the kernel's, from processed fixes.
            for (uint8_t id : {eai_GPS_NO_VALID_POSITION, eai_GPS_AUTONOMOUS, eai_GPS_POOR_HDOP,
                               eai_GPS_INSUFFICIENT_SATELLITES, eai_HDOP_HIGH_STEERING_DISABLED})
                r.extra.push_back(alarms.IsActive(id));
            if (r.quality == 0) return;
            std::lock_guard<std::mutex> g(firstMutex);
            if (!first) {
                CCoordinate fix;
                link->GetCoordinate(fix);
                first = fix;
            }
        };
        StartLink();
        EXPECT_EQ(pty->LineBaud(), BaudRateFromIndex(c.baudIndex));
        ASSERT_TRUE(pty->Write(bytes));
        ASSERT_TRUE(log.WaitForRaw(reader.all.size())) << log.RawTexts().size() << " of " << reader.all.size();
        link->Pause();
        log.hook = nullptr;

        EXPECT_EQ(log.Count(emk_GGA), goodGga);
        EXPECT_EQ(log.Count(emk_VTG), goodVtg);
        // Every finished sentence, good or bad, as the diagnostics page shows it.
        const auto raw = log.RawTexts();
        ASSERT_EQ(raw.size(), reader.all.size());
        for (size_t i = 0; i < raw.size(); ++i) {
            const auto& f = reader.all[i];
            const std::string expected =
                f.packet->GetRawText() + (f.complete ? "-GOOD" : "-BAD" + f.errorText) + "\n";
            EXPECT_EQ(raw[i].second, expected);
            EXPECT_EQ(raw[i].first, int32_t(expected.size()));
        }
        for (const auto& r : log.Packets())
            if (r.kind == emk_GGA) {
                EXPECT_TRUE(r.raw.rfind("$GPGGA", 0) == 0 || r.raw.rfind("$GNGGA", 0) == 0) << r.raw;
                SCOPED_TRACE(r.raw);
                ASSERT_EQ(r.extra.size(), 5u);
                for (bool raised : r.extra) EXPECT_FALSE(raised);
            }

        std::lock_guard<std::mutex> g(firstMutex);
        if (c.zone == 0) {
            EXPECT_EQ(goodGga, 0u);
            EXPECT_FALSE(first.has_value());
            continue;
        }
        EXPECT_GT(goodGga, 0u);
        EXPECT_GT(goodVtg, 0u);
        ASSERT_TRUE(first.has_value());
        EXPECT_NEAR(first->GetLatitude(), c.latitude, 1e-9);
        EXPECT_NEAR(first->GetLongitude(), c.longitude, 1e-9);
        ASSERT_NE(first->GetZone(), nullptr);
        EXPECT_EQ(first->GetZone()->GetNumber(), c.zone);
        EXPECT_NEAR(first->GetEasting(), c.easting, 0.01);
        EXPECT_NEAR(first->GetNorthing(), c.northing, 0.01);
    }
}

// A receiver standing still leaves the VTG's true course empty (the telit
// capture; multi-band receivers do the same). Every fix must still come with
// its VTG, or the kernel, which runs a fix on the VTG after a GGA, would show
// "no GPS" with a good fix. Moving without a course (creeping, below the
// receiver's own speed for a course) the fix keeps its speed too.
TEST_F(GpsLinkTest, StandingReceiverWithoutACourseStillGivesEveryFix) {
    const std::string bytes = ReadFile(testsupport::SharedDataDir() / "nmea" / "gpsd_telit-pls83-w.log");
    ASSERT_NE(bytes.find("$GPVTG,,T,1.7,M,0.0,N,0.0,K,A*0B"), std::string::npos);
    StartLink();
    ASSERT_TRUE(pty->Write(bytes));
    ASSERT_TRUE(log.WaitForRaw(20)) << log.RawTexts().size();
    const auto packets = log.Packets();
    ASSERT_EQ(packets.size(), 20u);
    for (size_t i = 0; i < packets.size(); i += 2) {
        EXPECT_EQ(packets[i].kind, emk_GGA);
        EXPECT_EQ(packets[i + 1].kind, emk_VTG);
        EXPECT_EQ(packets[i + 1].heading, 0.0) << "no course reads as 0, not as north (360)";
        EXPECT_EQ(packets[i + 1].speedKph, 0.0);
    }
    CCoordinate fix;
    link->GetCoordinate(fix);
    EXPECT_NEAR(fix.GetLatitude(), 43.55317, 1e-4);
    EXPECT_EQ(fix.GetSpeed(), 0.0);
    EXPECT_EQ(fix.GetHeading(), 0.0);

    const std::string moving = nmeatest::Sentence("$GPVTG,,T,,M,6.5,N,12.0,K,A");
    const size_t rawBefore = log.RawTexts().size();
    ASSERT_EQ(rawBefore, 20u);
    ASSERT_TRUE(pty->Write(Gga(2, 8) + moving));
    ASSERT_TRUE(log.WaitForRaw(22));
    const auto raw = log.RawTexts();
    // The raw text ends at the sentence's CR.
    EXPECT_EQ(raw[rawBefore + 1].second, moving.substr(0, moving.size() - 1) + "-GOOD\n");
    ASSERT_EQ(log.Count(emk_VTG), 11u);
    EXPECT_EQ(log.Packets().back().speedKph, 12.0);
    EXPECT_EQ(log.Packets().back().heading, 0.0);
}

// Sentences real receivers send: quality 9 (SBAS) is a differential fix;
// a VTG without its course while creeping, and one without knots, keep
// their speed. Each reaches the observer as the fix it is.
TEST_F(GpsLinkTest, SentencesRealReceiversSendAreRead) {
    StartLink();
    struct {
        std::string sentence;
        double kph, heading;
    } vtgs[] = {{nmeatest::Sentence("$GPVTG,,T,,M,0.27,N,0.50,K,A"), 0.5, 0.0},
                {nmeatest::Sentence("$GPVTG,,T,,M,0.81,N,1.50,K,A"), 1.5, 0.0},
                {nmeatest::Sentence("$GNVTG,,T,,M,1.62,N,3.00,K,D"), 3.0, 0.0},
                {nmeatest::Sentence("$GPVTG,054.7,T,034.4,M,,N,010.2,K,A"), 10.2, 54.7}};
    std::string bytes;
    for (const auto& v : vtgs) bytes += Gga(9, 8) + v.sentence;
    ASSERT_TRUE(pty->Write(bytes));
    ASSERT_TRUE(log.WaitForPackets(8)) << log.Size();
    for (const auto& [code, text] : log.RawTexts()) EXPECT_NE(text.find("-GOOD"), std::string::npos) << text;
    const auto packets = log.Packets();
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(vtgs[i].sentence);
        EXPECT_EQ(packets[2 * i].quality, 9);
        EXPECT_EQ(packets[2 * i + 1].kind, emk_VTG);
        EXPECT_NEAR(packets[2 * i + 1].speedKph, vtgs[i].kph, 1e-9);
        EXPECT_DOUBLE_EQ(packets[2 * i + 1].heading, vtgs[i].heading);
    }
    CCoordinate fix;
    link->GetCoordinate(fix);
    EXPECT_EQ(fix.GetQuality(), 9);
    EXPECT_NEAR(fix.GetSpeed(), 10.2, 1e-9);
    EXPECT_EQ(link->GetFailedCount(), 0);
}

// A receiver whose every GGA is refused is not silent: the link says what
// it refuses and why (the kernel's alarm asks it), in the log once a run
// of refusals, and a GGA read ends the run. One refused GGA is no run.
TEST_F(GpsLinkTest, EveryGgaRefusedIsToldWithWhy) {
    const auto oldLogFolder = GetLogFolder();
    SetLogFolder(dir.Path());
    StartLink();
    std::string why;
    EXPECT_FALSE(link->RefusesEveryGga(60'000'000, why));
    const std::string refused = Gga(12, 8);
    const std::string vtg = Vtg("054.7", "010.2");
    ASSERT_TRUE(pty->Write(refused + vtg));
    ASSERT_TRUE(log.WaitForRaw(2));
    EXPECT_FALSE(link->RefusesEveryGga(60'000'000, why));
    ASSERT_TRUE(pty->Write(refused + vtg + refused + vtg));
    ASSERT_TRUE(log.WaitForRaw(6));
    ASSERT_TRUE(link->RefusesEveryGga(60'000'000, why));
    EXPECT_EQ(why, "QUALITY ERROR");
    ASSERT_TRUE(pty->Write(Gga(2, 8)));
    ASSERT_TRUE(log.WaitForRaw(7));
    EXPECT_FALSE(link->RefusesEveryGga(60'000'000, why));
    link.reset();
    SetLogFolder(oldLogFolder);

    std::ifstream in(dir / "AVLog.Log");
    std::stringstream text;
    text << in.rdbuf();
    const std::string logged = text.str();
    const std::string told = "GPS_Interface: every GGA refused (2 in a row), the latest for QUALITY ERROR: ";
    ASSERT_NE(logged.find(told + refused.substr(0, refused.find(",12,") + 4)), std::string::npos) << logged;
    EXPECT_EQ(logged.find(told, logged.find(told) + 1), std::string::npos) << "once a run";
    EXPECT_NE(logged.find("GPS_Interface: GGA read again after 3 refused"), std::string::npos) << logged;
}

TEST_F(GpsLinkTest, RawTextsEndGoodOrBadWithTheErrorText) {
    StartLink();
    const std::string good = Gga(2, 8);
    const std::string noFix = Sentence("$GPGGA,123520.00,,,,,0,00,99.9,,M,,M,,");
    const std::string badChecksum = "$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*00\r\n";
    const std::string vtgPlain = Vtg("054.7", "010.2");
    const std::string vtgWithMode = Sentence("$GNVTG,054.7,T,034.4,M,005.5,N,010.2,K,A");
    // Other sentences produce nothing at all; a "$" inside a header starts
    // the sentence afresh.
    const std::string ignored = Sentence("$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00") +
                                Sentence("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W");
    const std::string afterCutHeader = Gga(2, 9);
    ASSERT_TRUE(pty->Write(good + noFix + ignored + "$GP" + afterCutHeader + badChecksum + vtgPlain + vtgWithMode));
    ASSERT_TRUE(log.WaitForRaw(6));
    ASSERT_TRUE(log.WaitForPackets(4));

    const auto raw = log.RawTexts();
    ASSERT_EQ(raw.size(), 6u);
    // A failed sentence ends at the byte that failed it.
    const std::string noFixUpTo = noFix.substr(0, noFix.find(",,") + 2);
    EXPECT_EQ(raw[0].second, UpToLineEnd(good) + "-GOOD\n");
    EXPECT_EQ(raw[1].second, noFixUpTo + "-BADLATITUDE ERROR\n");
    EXPECT_EQ(raw[2].second, UpToLineEnd(afterCutHeader) + "-GOOD\n");
    EXPECT_EQ(raw[3].second.substr(raw[3].second.size() - 19), "-BADCHECKSUM ERROR\n");
    EXPECT_EQ(raw[4].second, UpToLineEnd(vtgPlain) + "-GOOD\n");
    EXPECT_EQ(raw[5].second, UpToLineEnd(vtgWithMode) + "-GOOD\n");
    for (const auto& [code, text] : raw) EXPECT_EQ(code, int32_t(text.size()));
    EXPECT_EQ(log.Count(emk_GGA), 2u);
    EXPECT_EQ(log.Count(emk_VTG), 2u);
    EXPECT_GE(link->GetFailedCount(), 2);
}

// The table the replay refuses too: each sentence fails in its field, is
// counted, and never reaches the observer; the good fix after them does.
TEST_F(GpsLinkTest, FieldsACarefulReaderRefusesFailTheSentence) {
    StartLink();
    const auto cases = nmeatest::RefusedFieldCases();
    std::string bytes;
    for (const auto& c : cases) bytes += c.sentence;
    const std::string good = Gga(2, 8);
    ASSERT_TRUE(pty->Write(bytes + good));
    ASSERT_TRUE(log.WaitForRaw(cases.size() + 1));
    ASSERT_TRUE(log.WaitForPackets(1));
    const auto raw = log.RawTexts();
    ASSERT_EQ(raw.size(), cases.size() + 1);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string& text = raw[i].second;
        ASSERT_NE(text.find("-BAD"), std::string::npos) << text;
        EXPECT_EQ(text.substr(text.find("-BAD")), std::string("-BAD") + cases[i].error + "\n");
    }
    EXPECT_EQ(raw.back().second, UpToLineEnd(good) + "-GOOD\n");
    EXPECT_EQ(log.Size(), 1u);
    EXPECT_GE(link->GetFailedCount(), static_cast<int32_t>(cases.size()));
}

// A sentence cut on the line (a cable, a port opened mid-sentence), then a
// good one: the cut one fails, is counted and reported as bad, and costs
// nothing else; the good one after it is read.
TEST_F(GpsLinkTest, ACutSentenceCostsOnlyItselfAndIsCounted) {
    const std::string gga = Gga(2, 8);
    const std::string vtg = Vtg("054.7", "010.2");
    const std::string ggaBody = "$GPGGA,123519.25,4807.038,N,01131.000,E,2,08,0.9,545.4,M,46.9,M,,";
    const std::string vtgBody = "$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K";
    struct SCut {
        const char* name;
        std::string cut;
        const char* error;  // the state the cut one failed in
    };
    const SCut cuts[] = {
        {"in a field", "$GPGGA,123519.25,4807.0", "LATITUDE ERROR"},
        {"in a VTG's field", "$GPVTG,054.7,T,03", "MAGNETIC HEADING ERROR"},
        {"after the star", ggaBody + "*", "CHECKSUM ERROR"},
        {"after one checksum digit", vtgBody + "*" + nmeatest::Hex2(nmeatest::XorAfterDollar(vtgBody)).substr(0, 1),
         "CHECKSUM ERROR"},
        {"a star and the line end", ggaBody + "*\r\n", "CHECKSUM ERROR"},
    };
    StartLink();
    size_t raw = 0, packets = 0;
    int failed = 0;
    bool vtgNext = false;
    for (const SCut& c : cuts) {
        SCOPED_TRACE(c.name);
        const std::string& good = vtgNext ? vtg : gga;
        vtgNext = !vtgNext;
        ASSERT_TRUE(pty->Write(c.cut + good));
        ASSERT_TRUE(log.WaitForRaw(raw + 2)) << "the good sentence after the cut one";
        ASSERT_TRUE(log.WaitForPackets(packets + 1));
        const auto texts = log.RawTexts();
        ASSERT_EQ(texts.size(), raw + 2);
        EXPECT_EQ(texts[raw].second, c.cut + "-BAD" + c.error + "\n");
        EXPECT_EQ(texts[raw + 1].second, UpToLineEnd(good) + "-GOOD\n");
        EXPECT_EQ(link->GetFailedCount(), ++failed);
        raw += 2;
        ++packets;
    }
    EXPECT_EQ(log.Count(emk_GGA) + log.Count(emk_VTG), packets);
}

// One rule for the link and the replay: a sentence whose checksum matched
// is good whatever follows it up to its line end (LF or CR) or the next
// "$"; one whose checksum does not match is refused by both. Each way of
// ending the sentences gives the same fixes from the port and from a file.
// Before, the link refused all but the plain line ends and the replay took
// all of them (it fed the byte states a checksum and a CR LF of its own).
TEST_F(GpsLinkTest, LineEndsAndTrailingBytesGiveTheSameFixesOnThePortAndFromAFile) {
    constexpr int kEpochs = 4;
    // Epoch i: latitude 48 deg 0.i', heading 10 + i; the third epoch's GGA
    // carries a checksum that does not match.
    auto body = [](int i, bool gga) {
        if (gga)
            return "$GPGGA,123519.25,4800." + std::to_string(i) + "00,N,01131.000,E,2,8,0.9,545.4,M,46.9,M,,";
        return "$GPVTG," + std::to_string(10 + i) + ".0,T,034.4,M," + nmeatest::KnotsFor("010.2") + ",N,010.2,K";
    };
    struct SEnd {
        const char* name;
        std::string tail;  // after "*hh"
    } const ends[] = {
        {"CR LF", "\r\n"},
        {"LF", "\n"},
        {"CR", "\r"},
        {"LF CR", "\n\r"},
        {"bytes after the checksum", "JUNK\r\n"},
        {"a second checksum", "*00\r\n"},
        {"NULs for the line end", std::string(2, '\0')},
        {"no line end", ""},
    };
    // A fix: a GGA's latitude and the heading of the VTG after it (a VTG
    // without its GGA makes none).
    using Fix = std::pair<double, double>;
    std::vector<Fix> expected;
    for (int i = 0; i < kEpochs; ++i)
        if (i != 2) expected.push_back({48.0 + 0.1 * i / 60.0, 10.0 + i});
    auto fixes = [](const std::vector<Received>& packets, size_t from) {
        std::vector<Fix> out;
        for (size_t k = from; k + 1 < packets.size(); ++k)
            if (packets[k].kind == emk_GGA && packets[k + 1].kind == emk_VTG)
                out.push_back({packets[k].latitude, packets[k + 1].heading});
        return out;
    };
    auto near = [](const std::vector<Fix>& a, const std::vector<Fix>& b) {
        if (a.size() != b.size()) return false;
        for (size_t k = 0; k < a.size(); ++k)
            if (std::fabs(a[k].first - b[k].first) > 1e-9 || a[k].second != b[k].second) return false;
        return true;
    };
    StartLink();
    for (const SEnd& e : ends) {
        SCOPED_TRACE(e.name);
        std::string stream;
        for (int i = 0; i < kEpochs; ++i)
            for (const bool gga : {true, false}) {
                const std::string b = body(i, gga);
                const uint8_t sum = nmeatest::XorAfterDollar(b) ^ (gga && i == 2 ? 1 : 0);
                stream += b + "*" + nmeatest::Hex2(sum) + e.tail;
            }
        // The next receiver sentence ends the last one.
        stream += "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39\r\n";

        const size_t before = log.Size();
        ASSERT_TRUE(pty->Write(stream));
        // Every good sentence: three GGAs and four VTGs.
        ASSERT_TRUE(log.WaitForPackets(before + 7));
        const std::vector<Fix> fromPort = fixes(log.Packets(), before);
        EXPECT_TRUE(near(fromPort, expected)) << fromPort.size() << " fixes from the port";

        const auto file = dir / "ends.nmea";
        std::ofstream(file, std::ios::binary) << stream;
        TGpsReplaySetup setup;
        setup.Work = &work;
        setup.Alarms = &alarms;
        setup.DataRoot = dir.Path();
        setup.Sleep = [](int) {};
        ObserverLog replayed;
        {
            GPSSimulatorFileInput replay(GPSSimulatorFileInput::kId, "GPS Simulator FileInput", file.string(), setup);
            ASSERT_TRUE(replay.Subscribe(0x306, &ObserverLog::OnPacket, &replayed));
            replay.Start();
            ASSERT_TRUE(WaitUntil([&] { return replay.IsFinished(); }, std::chrono::seconds(10)));
            EXPECT_EQ(replay.GetSkippedCount(), 1) << "the GGA whose checksum does not match";
        }
        const std::vector<Fix> fromFile = fixes(replayed.Packets(), 0);
        EXPECT_TRUE(near(fromFile, expected)) << fromFile.size() << " fixes from the file";
    }
}

// The fix alarms and the HDOP disengage are the kernel's, from the fixes it
// processes: a GGA, however poor and whatever the filter said of the last
// fix, raises none of them and writes nothing to the autosteer controller.
TEST_F(GpsLinkTest, GgaLeavesTheFixAlarmsToTheKernel) {
    autoSteer.Type = 1;
    StartLink();
    alarms.Raise(eai_GPS_NO_COMMS, kAlarmCategoryLink, 1);
    work.SetGpsHdopOk(false);
    Send(Gga(0, 8) + Gga(1, 3) + Gga(2, 8), 3);
    EXPECT_FALSE(alarms.IsActive(eai_GPS_NO_COMMS)) << "a good sentence clears no comms";
    for (uint8_t id : {eai_GPS_NO_VALID_POSITION, eai_GPS_AUTONOMOUS, eai_GPS_POOR_HDOP,
                       eai_GPS_INSUFFICIENT_SATELLITES, eai_HDOP_HIGH_STEERING_DISABLED})
        EXPECT_FALSE(alarms.IsActive(id)) << int(id);
    EXPECT_EQ(pty->ReadAll(50ms, 200ms), "");
}

TEST_F(GpsLinkTest, LatestCoordinateCombinesGgaAndTheVtgAfterIt) {
    StartLink();
    Send(Gga(4, 12, "0.7") + Vtg("000.0", "012.5"), 2);
    CCoordinate c;
    link->GetCoordinate(c);
    EXPECT_NEAR(c.GetLatitude(), 48.1173, 1e-9);
    EXPECT_NEAR(c.GetLongitude(), 11.5166666667, 1e-9);
    EXPECT_DOUBLE_EQ(c.GetHeight(), 545.4);
    EXPECT_EQ(c.GetQuality(), 4);
    EXPECT_EQ(c.GetFixStatus(), 4);
    EXPECT_EQ(c.GetSatellites(), 12);
    EXPECT_DOUBLE_EQ(c.GetHdop(), 0.7);
    EXPECT_DOUBLE_EQ(c.GetGeoidSeparation(), 46.9);
    EXPECT_DOUBLE_EQ(c.GetHeading(), 360.0);  // the receiver's 0 arrives as 360
    EXPECT_DOUBLE_EQ(c.GetSpeed(), 12.5);
    ASSERT_NE(c.GetTime(), nullptr);
    EXPECT_EQ(c.GetZone()->GetNumber(), 32);
    EXPECT_EQ(work.GetLatitudeText(), "48\xC2\xB0" "7'2.2800\"");
    EXPECT_EQ(work.GetLongitudeText(), "11\xC2\xB0" "31'0.0000\"");

    // A forced zone holds for later fixes, from either talker; -1 frees it.
    link->SetUtmZone(33);
    Send(Gga(2, 8, "0.9", "4807.038", "01131.000", "GN"), 3);
    link->GetCoordinate(c);
    EXPECT_EQ(c.GetZone()->GetNumber(), 33);
    link->SetUtmZone(-1);
    Send(Gga(2, 8), 4);
    link->GetCoordinate(c);
    EXPECT_EQ(c.GetZone()->GetNumber(), 32);
    // Boom-status sentences reach the kernel's mask too.
    Send("$MWNG,54,136,BE\r\n", 5);
    EXPECT_EQ(log.Packets().back().kind, emk_RL_NG);
    EXPECT_EQ(log.Packets().back().status1, 54);
}

TEST_F(GpsLinkTest, AutosteerReplyIsAnsweredWithOrientationAndConfiguration) {
    std::filesystem::create_directory(dir / "LGS");
    // At each pause: what the controller has received by then, and whether a
    // steer command written meanwhile by another thread got through.
    std::vector<std::string> atPause;
    std::thread kernel;
    replyPause = [&](int ms) {
        EXPECT_EQ(ms, 100);
        atPause.push_back(pty->ReadAll(30ms, 500ms));
        // The kernel's steer command must wait for the pair to finish.
        if (atPause.size() == 1) kernel = std::thread([&] { link->SendData(autoSteer.BuildSteerSentence()); });
    };
    StartLink();
    const std::string reply = "$PMJW1,0000,1,F,1.5,90.0,512,3,500,498,510,505,520*4D\r\n";
    Send(reply, 1);
    kernel.join();
    const std::string orientation = std::string("$PMJW1,O,S*2D\r\n") + '\0';
    const std::string config = std::string("$PMJW1,K,0,0,0.0,0.0,3.0,2.0*57\r\n") + '\0';
    ASSERT_EQ(atPause.size(), 2u);
    EXPECT_EQ(atPause[0], orientation);
    EXPECT_EQ(atPause[1], config);
    EXPECT_EQ(pty->ReadAll(50ms, 1000ms), autoSteer.BuildSteerSentence());

    EXPECT_EQ(log.Packets()[0].kind, emk_AUTOSTEER);
    EXPECT_TRUE(work.GetSteeringEnabled());
    {
        std::lock_guard<std::recursive_mutex> g(work.GetLock());
        EXPECT_EQ(work.AutoSteerDataText, "500,498,510,505,520,512");
    }
    EXPECT_FALSE(autoSteer.ConfigPending.load());

    // A plain reply asks for nothing; one with bit 6 of its second command
    // character asks for both sentences again.
    Send(reply, 2);
    EXPECT_EQ(atPause.size(), 2u);
    EXPECT_EQ(pty->ReadAll(50ms, 200ms), "");
    Send(Sentence("$PMJW1,0@00,1,F,1.5,90.0,512,3,500,498"), 3);
    ASSERT_EQ(atPause.size(), 4u);
    EXPECT_EQ(atPause[2], orientation);
    EXPECT_EQ(atPause[3], config);

    // One timing line per reply: interval, handling time, failed sentences.
    const std::string timing = ReadFile(dir / "LGS" / "GPS.Log");
    std::istringstream lines(timing);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        const auto a = line.find(','), b = line.rfind(',');
        ASSERT_NE(a, b) << line;
        EXPECT_GE(std::stoll(line.substr(a + 1, b - a - 1)), 0);
        EXPECT_EQ(line.substr(b + 1), "0");
    }
    EXPECT_EQ(count, 3);
}

TEST_F(GpsLinkTest, ReplyWithATextDebugValueIsStillHandledAndPassedOn) {
    replyPause = [](int) {};
    StartLink();
    // A debug value that is no number must neither stop the handling half-way
    // nor keep the packet from the observers or the next sentence.
    Send(Sentence("$PMJW1,0000,1,R,0.5,12.0,498,3,5x0,n/a,510") + Gga(2, 8), 2);
    const auto packets = log.Packets();
    EXPECT_EQ(packets[0].kind, emk_AUTOSTEER);
    EXPECT_EQ(packets[1].kind, emk_GGA);
    EXPECT_EQ(autoSteer.TravelDirection.load(), 2);
    EXPECT_EQ(autoSteer.AdcValue.load(), 498);
    EXPECT_EQ(autoSteer.LiveCenterIncX.load(), 0);  // "5x0" gives no reading
    EXPECT_FALSE(autoSteer.ConfigPending.load());
    {
        std::lock_guard<std::recursive_mutex> g(work.GetLock());
        EXPECT_EQ(work.AutoSteerDataText, "5x0,n/a,510,498");
    }
    EXPECT_EQ(log.RawTexts()[0].second.substr(log.RawTexts()[0].second.size() - 6), "-GOOD\n");
}

TEST_F(GpsLinkTest, AnObserverThatThrowsCostsOnlyItsSentence) {
    const auto oldLogFolder = GetLogFolder();
    SetLogFolder(dir.Path());
    std::atomic<int> calls{0};
    log.hook = [&](Received&) {
        if (calls++ == 0) throw std::runtime_error("observer failed");
    };
    StartLink();
    ASSERT_TRUE(pty->Write(Gga(2, 8)));
    ASSERT_TRUE(WaitUntil([&] { return calls.load() == 1; }));
    Send(Gga(4, 12) + Vtg("045.0", "010.0"), 2);
    link.reset();
    SetLogFolder(oldLogFolder);
    const auto packets = log.Packets();
    EXPECT_EQ(packets[0].quality, 4);
    EXPECT_EQ(packets[1].kind, emk_VTG);
    EXPECT_NE(ReadFile(dir / "AVLog.Log").find(" -- observer failed"), std::string::npos);
}

TEST(GpsPositionText, DegreesMinutesSecondsWithTheSign) {
    const struct {
        double angle;
        const char* text;
    } cases[] = {
        {48.1173, "48\xC2\xB0" "7'2.2800\""},
        {-48.1173, "-48\xC2\xB0" "7'2.2800\""},
        {0.5, "0\xC2\xB0" "30'0.0000\""},
        // Just west of Greenwich or south of the equator: the sign must not
        // vanish with the degrees.
        {-0.5, "-0\xC2\xB0" "30'0.0000\""},
        {-0.0001, "-0\xC2\xB0" "0'0.3600\""},
        {359.5, "-0\xC2\xB0" "30'0.0000\""},
        {0.0, "0\xC2\xB0" "0'0.0000\""},
        {360.0, "0\xC2\xB0" "0'0.0000\""},
        // Nothing that is no angle turns into a position text.
        {5e55, ""},
        {-5e55, ""},
        {360.0001, ""},
        {std::nan(""), ""},
        {HUGE_VAL, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatPositionText(c.angle), c.text) << c.angle;
}

// The terminal controller wires the receiver to "COM2" at 19200 baud,
// whatever the record holds; the setup page's port and rate are only stored.
TEST_F(GpsLinkTest, TerminalControllerForcesTheSecondPortAt19200) {
    testsupport::PtyPair com2(ports, "COM2");
    work.SetRQ9000Present(true);
    gpsParams.BaudRateEnum = 6;  // 9600
    StartLink();
    EXPECT_EQ(gpsParams.CommsPort.Get(), "COM2");
    EXPECT_EQ(link->GetPortName(), "COM2");
    EXPECT_EQ(link->GetBaudRateIndex(), 8);
    ASSERT_TRUE(WaitUntil([&] { return com2.LineBaud() == 19200; }));
    // A port and a rate chosen on the setup page are ignored meanwhile.
    link->SetCommPort("COM7");
    gpsParams.BaudRateEnum = 9;
    link->SetBaudRateIndex(9);
    ASSERT_TRUE(com2.Write(Gga(2, 8)));
    ASSERT_TRUE(log.WaitForPackets(1));
    EXPECT_EQ(link->GetPortName(), "COM2");
    EXPECT_EQ(link->GetBaudRateIndex(), 8);
    EXPECT_EQ(com2.LineBaud(), 19200);
    link->LoadGpsParams();
    EXPECT_EQ(link->GetBaudRateIndex(), 8);
    link.reset();
    EXPECT_EQ(gpsParams.BaudRateEnum.load(), 9) << "the stored rate is kept";
    std::lock_guard<std::mutex> g(savedMutex);
    EXPECT_EQ(savedPorts, std::vector<std::string>{"COM2"});  // stored at the end
}

TEST_F(GpsLinkTest, PortAndRateChangesReopenTheLinkOnItsThread) {
    testsupport::PtyPair other(ports, "COM9");
    std::atomic<uint32_t> linkThread{0};
    log.hook = [&](Received&) { linkThread = platform::CurrentThreadId(); };
    StartLink();
    Send(Gga(2, 8), 1);
    link->SetCommPort("COM9");
    ASSERT_TRUE(WaitUntil([&] { return other.LineBaud() == 19200; }));
    ASSERT_TRUE(other.Write(Gga(2, 8)));
    ASSERT_TRUE(log.WaitForPackets(2));
    link->SetBaudRateIndex(11);
    ASSERT_TRUE(WaitUntil([&] { return other.LineBaud() == 57600; }));
    // A half sentence in progress is dropped by the reset: the next one is
    // read whole instead of failing on its "$". It follows a whole sentence,
    // both taken in one read (they wait on the line while the link is
    // parked), so once that one is through and the link thread is back
    // waiting for input, the half one has been handled too.
    const std::string wholeAndHalf = Gga(4, 9) + "$GPGGA,123519.25,4807.0";
    link->Pause();
    ASSERT_TRUE(other.Write(wholeAndHalf));
    ASSERT_TRUE(WaitUntil([&] { return other.PendingToLink() == static_cast<int>(wholeAndHalf.size()); }));
    link->Start();
    ASSERT_TRUE(log.WaitForRaw(3));
    ASSERT_TRUE(WaitUntil([&] { return testsupport::ThreadIsWaitingForInput(linkThread); }));
    link->ResetLink();
    // The link applies a reset before it handles its next byte.
    ASSERT_TRUE(other.Write(Gga(2, 8)));
    ASSERT_TRUE(log.WaitForRaw(4));
    const auto raw = log.RawTexts();
    ASSERT_EQ(raw.size(), 4u);
    EXPECT_EQ(raw[2].second, UpToLineEnd(Gga(4, 9)) + "-GOOD\n");
    EXPECT_EQ(raw[3].second, UpToLineEnd(Gga(2, 8)) + "-GOOD\n");
    EXPECT_EQ(log.Size(), 4u);
    link.reset();  // before the hook's counter goes
}

// A cable pulled in the middle of a sentence: the half sentence goes with
// the line, so every sentence after the receiver is back is read whole (it
// used to swallow the first "$" after the re-open and cost that sentence),
// and nothing joined of the two is ever taken.
TEST_F(GpsLinkTest, ASentenceCutByAHangUpIsDroppedAndTheNextOnesAreReadWhole) {
    std::atomic<uint32_t> linkThread{0};
    log.hook = [&](Received&) { linkThread = platform::CurrentThreadId(); };
    StartLink();
    // Cut where the rest of a sentence could still look like a field, and
    // where it could look like a header.
    for (const std::string half : {"$GPGGA,123519.25,4807.0", "$GPVTG,054.7,T,034.4,M,005.5,N,010.", "$GPV"}) {
        SCOPED_TRACE(half);
        log.Clear();
        const std::string wholeAndHalf = Gga(4, 9) + half;
        link->Pause();
        ASSERT_TRUE(pty->Write(wholeAndHalf));
        ASSERT_TRUE(WaitUntil([&] { return pty->PendingToLink() == static_cast<int>(wholeAndHalf.size()); }));
        link->Start();
        ASSERT_TRUE(log.WaitForRaw(1));
        ASSERT_TRUE(WaitUntil([&] { return testsupport::ThreadIsWaitingForInput(linkThread); }));

        // The path goes with the device, as a pulled adapter's does: mapped
        // away first, since the link tries it again at once and a freed
        // pseudo-terminal number is soon another process's.
        ports.Map("COM7", (dir / "ttyUSB0").string());
        pty->Vanish();
        pty.reset();
        ports.Map("COM7", (dir / "ttyUSB0").string());
        ASSERT_TRUE(WaitUntil([&] { return !link->IsPortOpen(); }));
        pty = std::make_unique<testsupport::PtyPair>(ports, "COM7");
        ASSERT_TRUE(WaitUntil([&] { return link->IsPortOpen(); }));

        const std::string after[] = {Gga(2, 8), Vtg("054.7", "010.2"), Gga(4, 11), Vtg("055.0", "010.4")};
        for (const std::string& s : after) ASSERT_TRUE(pty->Write(s));
        ASSERT_TRUE(log.WaitForRaw(5)) << log.RawTexts().back().second;
        ASSERT_TRUE(log.WaitForPackets(5));
        const auto raw = log.RawTexts();
        ASSERT_EQ(raw.size(), 5u);
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(raw[i + 1].second, UpToLineEnd(after[i]) + "-GOOD\n");
        EXPECT_EQ(log.Count(emk_GGA), 3u);
        EXPECT_EQ(log.Count(emk_VTG), 2u);
    }
    link.reset();  // before the hook's counter goes
}

TEST_F(GpsLinkTest, RateIndexOutsideTheTableOpensNoPortAndLogsOnce) {
    const auto oldLogFolder = GetLogFolder();
    SetLogFolder(dir.Path());
    gpsParams.BaudRateEnum = 15;
    StartLink(false);
    std::this_thread::sleep_for(1500ms);  // a few passes
    EXPECT_FALSE(link->IsPortOpen());
    ASSERT_TRUE(pty->Write(Gga(2, 8)));
    link->SetBaudRateIndex(-3);
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(log.Size(), 0u);
    link->SetBaudRateIndex(6);
    ASSERT_TRUE(WaitUntil([&] { return link->IsPortOpen(); }));
    EXPECT_EQ(pty->LineBaud(), 9600);
    link.reset();
    SetLogFolder(oldLogFolder);

    const std::string text = ReadFile(dir / "AVLog.Log");
    size_t lines15 = 0, linesMinus3 = 0;
    for (size_t at = 0; (at = text.find("baud rate index 15 ", at)) != std::string::npos; ++at) ++lines15;
    for (size_t at = 0; (at = text.find("baud rate index -3 ", at)) != std::string::npos; ++at) ++linesMinus3;
    EXPECT_EQ(lines15, 1u) << text;
    EXPECT_EQ(linesMinus3, 1u) << text;
}

// A receiver plugged in after start-up, or a port another program holds at
// start, is opened by the link itself (tried every 2 s) and read within 3 s
// of being there; meanwhile the port alarm stands and one log line per
// episode says so.
TEST_F(GpsLinkTest, APortMissingOrBusyAtStartIsOpenedOnceItIsThere) {
    using Clock = std::chrono::steady_clock;
    const auto oldLogFolder = GetLogFolder();
    SetLogFolder(dir.Path());
    pty.reset();
    ports.Map("COM7", (dir / "ttyUSB0").string());  // not plugged in
    const auto started = Clock::now();
    StartLink(false);
    ASSERT_TRUE(WaitUntil([&] { return alarms.IsActive(eai_GPS_PORT_OPEN_FAILED); }));
    EXPECT_FALSE(link->IsPortOpen());

    std::this_thread::sleep_until(started + 3s);  // plugged in 3 s after the start
    pty = std::make_unique<testsupport::PtyPair>(ports, "COM7");
    const std::string com7Path = pty->SlavePath();
    const auto plugged = Clock::now();
    ASSERT_TRUE(WaitUntil([&] { return link->IsPortOpen(); }, 3s));
    Send(Gga(2, 8), 1);
    EXPECT_LT(Clock::now() - plugged, 3s);
    EXPECT_EQ(pty->LineBaud(), 19200);
    EXPECT_FALSE(alarms.IsActive(eai_GPS_PORT_OPEN_FAILED));

    // Moved to a port that another program holds: opened once it lets go.
    testsupport::PtyPair busy(ports, "COM8");
    auto other = std::make_unique<testsupport::PortHolder>(busy.SlavePath());
    link->SetCommPort("COM8");
    ASSERT_TRUE(WaitUntil([&] { return alarms.IsActive(eai_GPS_PORT_OPEN_FAILED); }));
    EXPECT_FALSE(link->IsPortOpen());
    other.reset();  // the other program lets go
    const auto released = Clock::now();
    ASSERT_TRUE(WaitUntil([&] { return link->IsPortOpen(); }, 3s));
    ASSERT_TRUE(busy.Write(Gga(4, 9)));
    ASSERT_TRUE(log.WaitForPackets(2, 3s));
    EXPECT_LT(Clock::now() - released, 3s);
    EXPECT_FALSE(alarms.IsActive(eai_GPS_PORT_OPEN_FAILED));
    link.reset();
    SetLogFolder(oldLogFolder);

    const std::string text = ReadFile(dir / "AVLog.Log");
    size_t lines = 0;
    for (size_t at = 0; (at = text.find("cannot be opened", at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 2u) << "one line per episode, not one per try:\n" << text;
    // Each line names the device the port stood for when it was tried.
    EXPECT_NE(text.find("GPS_Interface: port COM7 (" + (dir / "ttyUSB0").string() + ") cannot be opened"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("GPS_Interface: port COM7 (" + com7Path + ") opened"), std::string::npos) << text;
    EXPECT_NE(text.find("GPS_Interface: port COM8 (" + busy.SlavePath() + ") cannot be opened"), std::string::npos)
        << text;
    EXPECT_NE(text.find("GPS_Interface: port COM8 (" + busy.SlavePath() + ") opened"), std::string::npos) << text;
}

TEST_F(GpsLinkTest, SendingWithoutAPortIsSwallowed) {
    gpsParams.CommsPort = "COM55";  // names no device
    StartLink(false);
    link->SendData(std::string("$PMJW1,E*58\r\n"));
    EXPECT_FALSE(link->IsPortOpen());
    EXPECT_EQ(link->GetRxCount(), 0);
    EXPECT_EQ(link->GetTxCount(), 0);
    // Boom status alone is a kind this link produces.
    ObserverLog other;
    EXPECT_TRUE(link->Subscribe(0x100, &ObserverLog::OnPacket, &other));
}

TEST_F(GpsLinkTest, ClosingStoresTheRecordThroughTheConfigurationConnection) {
    DBConnection db;
    ASSERT_TRUE(db.Open(dir / "Tessarow.QVD"));
    ASSERT_TRUE(gpsParams.Save(&db));
    testsupport::PtyPair com2(ports, "COM2");
    work.SetRQ9000Present(true);
    TGpsLinkSetup setup = MakeSetup();
    setup.SaveGpsParams = GpsParamsSaver(db);
    link = std::make_unique<CGPS_Interface>(CGPS_Interface::kId, "GPS_Interface", setup);
    link->Start();
    ASSERT_TRUE(WaitUntil([&] { return link->IsPortOpen(); }));
    {
        // A save from the link thread waits for a transaction on another
        // thread rather than landing inside it.
        DBTransaction tx(db);
        ASSERT_TRUE(tx.Began());
        std::thread closer([&] { link.reset(); });
        std::this_thread::sleep_for(100ms);
        tx.Rollback();
        closer.join();
    }
    CGPSParams stored(1);
    ASSERT_TRUE(stored.Load(&db));
    EXPECT_EQ(stored.CommsPort.Get(), "COM2");
}

}  // namespace
