// Every GGA and VTG of real receiver captures, read byte by byte the way the
// GPS link reads its port, and again line by line the way the replay does.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "tests/GPS_Interface/NmeaTestFeed.h"
#include "tests/Support/TempDir.h"

namespace {

std::string ReadCapture(const std::string& name) {
    std::ifstream in(testsupport::SharedDataDir() / "nmea" / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct FirstFix {
    double latitude = 0;
    double longitude = 0;
    int hours = 0, minutes = 0, seconds = 0, hundredths = 0;
};

struct NmeaCaptureCase {
    const char* file;
    // "<header> GOOD" or "<header> <error text>" -> number of sentences.
    std::map<std::string, int> outcomes;
    bool hasFix;
    FirstFix first;
};

const NmeaCaptureCase kCaptures[] = {
    {"gpsd_hemi.log",
     {{"$GPGGA GOOD", 21}, {"$GPGGA LATITUDE ERROR", 194}, {"$GPVTG GOOD", 21}, {"$GPVTG TRUE HEADING ERROR", 194}},
     true,
     {42.3637295550, -71.0323528450, 19, 40, 50, 0}},
    // Seven-decimal minutes, RTK float, differential age and station filled,
    // a GP fix beside a GN track.
    {"gpsd_skytraq-PX1172RH_DS.log", {{"$GPGGA GOOD", 9}, {"$GNVTG GOOD", 9}}, true,
     {44.0687851033, -121.3140639617, 0, 38, 32, 0}},
    // Multi-constellation receiver: the fix comes only as "$GNGGA".
    {"gpsd_quectel-l76k-nmea.log", {{"$GNGGA GOOD", 150}, {"$GNVTG GOOD", 150}}, true,
     {47.6619816667, -122.3263936667, 5, 52, 34, 20}},
    // Cold start: binary garbage, broken and spliced lines, bad checksums,
    // then no fix (zero position) and the fix.
    {"gpsd_gp-320fw-2019-04-07-coldboot.log",
     {{"$GPGGA GOOD", 10},
      // Cut and run together: a latitude "00" and a longitude of six whole
      // digits fail there, before the hemisphere and the checksum.
      {"$GPGGA CHECKSUM ERROR", 1},
      {"$GPGGA DIFF REF STATION ERROR", 2},
      {"$GPGGA HDOP ERROR", 1},
      {"$GPGGA LATITUDE ERROR", 1},
      {"$GPGGA LONGITUDE ERROR", 1},
      {"$GPVTG GOOD", 2},
      {"$GPVTG SPEED KNOTS ERROR", 1},  // "$GPVTG,,T,,M,2C": no course, garbage for a speed
      {"$GPVTG TRUE HEADING ERROR", 8}},
     true,
     {48.1499883333, 11.5846633333, 0, 3, 43, 3}},
    // GA (Galileo-only) GGA and VTG beside GP must not be taken; the GP
    // track has an empty true course while standing, which is good.
    {"gpsd_telit-pls83-w.log", {{"$GPGGA GOOD", 10}, {"$GPVTG GOOD", 10}}, true,
     {43.5531701000, 1.4603063333, 4, 35, 39, 0}},
    // Only the IN talker: nothing is taken.
    {"gpsd_humminbird-M37.log", {}, false, {}},
};

class Captures : public ::testing::TestWithParam<NmeaCaptureCase> {};

TEST_P(Captures, EachSentenceEndsAsExpected) {
    const NmeaCaptureCase& c = GetParam();
    nmeatest::StreamReader reader;
    reader.Put(ReadCapture(c.file));

    std::map<std::string, int> outcomes;
    for (const auto& f : reader.all) outcomes[f.header + " " + (f.complete ? "GOOD" : f.errorText)]++;
    EXPECT_EQ(outcomes, c.outcomes);

    const CGPS_GGAPacket* first = nullptr;
    for (const auto& f : reader.all) {
        if (!f.complete) continue;
        // The replay reads the same line (with its sequence number in front)
        // to the same values.
        const std::string line = "7," + f.packet->GetRawText();
        SCOPED_TRACE(line);
        if (auto* gga = dynamic_cast<const CGPS_GGAPacket*>(f.packet.get())) {
            if (first == nullptr) first = gga;
            CGPS_GGAPacket whole(0);
            ASSERT_TRUE(whole.Initialize(line));
            EXPECT_TRUE(whole.IsComplete());
            EXPECT_EQ(whole.GetSequenceNumber(), 7);
            EXPECT_DOUBLE_EQ(whole.GetLatitude(), gga->GetLatitude());
            EXPECT_DOUBLE_EQ(whole.GetLongitude(), gga->GetLongitude());
            EXPECT_EQ(whole.GetQuality(), gga->GetQuality());
            EXPECT_EQ(whole.GetSatellites(), gga->GetSatellites());
            EXPECT_DOUBLE_EQ(whole.GetHdop(), gga->GetHdop());
            EXPECT_DOUBLE_EQ(whole.GetAntennaHeight(), gga->GetAntennaHeight());
            EXPECT_DOUBLE_EQ(whole.GetGeoidHeight(), gga->GetGeoidHeight());
            EXPECT_EQ(whole.GetUtcTime(), gga->GetUtcTime());
            EXPECT_EQ(whole.GetDifferentialStation(), gga->GetDifferentialStation());
        } else if (auto* vtg = dynamic_cast<const CGPS_VTGPacket*>(f.packet.get())) {
            CGPS_VTGPacket whole(0, f.header);
            ASSERT_TRUE(whole.Initialize(line));
            // Only the byte parser turns a true heading of 0 into 360.
            EXPECT_DOUBLE_EQ(whole.TrueHeading == 0 && vtg->TrueHeading == 360.0 ? 360.0 : whole.TrueHeading,
                             vtg->TrueHeading);
            EXPECT_DOUBLE_EQ(whole.MagneticHeading, vtg->MagneticHeading);
            EXPECT_DOUBLE_EQ(whole.SpeedKnots, vtg->SpeedKnots);
            EXPECT_DOUBLE_EQ(whole.SpeedKph, vtg->SpeedKph);
        }
    }

    if (!c.hasFix) {
        EXPECT_TRUE(reader.all.empty());
        return;
    }
    // The first fix with a position (the cold-start capture's zero
    // positions come later, after its restart).
    ASSERT_NE(first, nullptr);
    EXPECT_NEAR(first->GetLatitude(), c.first.latitude, 1e-9);
    EXPECT_NEAR(first->GetLongitude(), c.first.longitude, 1e-9);
    EXPECT_EQ(first->GetHours(), c.first.hours);
    EXPECT_EQ(first->GetMinutes(), c.first.minutes);
    EXPECT_EQ(first->GetSeconds(), c.first.seconds);
    EXPECT_EQ(first->GetHundredths(), c.first.hundredths);
}

INSTANTIATE_TEST_SUITE_P(RealReceivers, Captures, ::testing::ValuesIn(kCaptures),
                         [](const ::testing::TestParamInfo<NmeaCaptureCase>& info) {
                             std::string n = info.param.file;
                             n = n.substr(5, n.find('.') - 5);
                             for (auto& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// The GPS link reuses one packet per kind. Restarted, even in the middle of
// a sentence it never finished, a packet must read every sentence of the
// captures exactly as a new one does: outcome, error state, raw text and
// every field.
TEST(CaptureDetails, ARestartedPacketReadsEverySentenceAsANewOne) {
    CGPS_GGAPacket gga(0);
    CGPS_VTGPacket vtg(0, "$GPVTG");
    size_t compared = 0;
    for (const NmeaCaptureCase& c : kCaptures) {
        nmeatest::StreamReader reader;
        reader.Put(ReadCapture(c.file));
        for (const auto& f : reader.all) {
            const CMessagePacketBase& fresh = *f.packet;
            CMessagePacketBase* reused = nullptr;
            const std::string body = fresh.RawText().substr(f.header.size());
            // Half a sentence left behind, as a reset of the link leaves it.
            const auto restart = [&](auto& p) {
                p.Restart(99, f.header);
                nmeatest::Feed(p, body.substr(0, body.size() / 2));
                p.Restart(fresh.GetSequenceNumber(), f.header);
                reused = &p;
            };
            if (IsGgaHeader(f.header)) restart(gga);
            else if (IsVtgHeader(f.header)) restart(vtg);
            else continue;
            nmeatest::Feed(*reused, body);
            SCOPED_TRACE(fresh.RawText());
            EXPECT_EQ(reused->IsFinished(), fresh.IsFinished());
            EXPECT_EQ(reused->IsComplete(), fresh.IsComplete());
            EXPECT_EQ(reused->GetErrorText(), fresh.GetErrorText());
            EXPECT_EQ(reused->GetStateIndex(), fresh.GetStateIndex());
            EXPECT_EQ(reused->RawText(), fresh.RawText());
            EXPECT_EQ(reused->GetSequenceNumber(), fresh.GetSequenceNumber());
            EXPECT_EQ(reused->GetReceivedChecksum(), fresh.GetReceivedChecksum());
            EXPECT_EQ(reused->GetRunningChecksum(), fresh.GetRunningChecksum());
            if (auto* a = dynamic_cast<const CGPS_GGAPacket*>(&fresh)) {
                EXPECT_EQ(gga.GetLatitude(), a->GetLatitude());
                EXPECT_EQ(gga.GetLongitude(), a->GetLongitude());
                EXPECT_EQ(gga.GetQuality(), a->GetQuality());
                EXPECT_EQ(gga.GetSatellites(), a->GetSatellites());
                EXPECT_EQ(gga.GetHdop(), a->GetHdop());
                EXPECT_EQ(gga.GetAntennaHeight(), a->GetAntennaHeight());
                EXPECT_EQ(gga.GetGeoidHeight(), a->GetGeoidHeight());
                EXPECT_EQ(gga.GetDifferentialAge(), a->GetDifferentialAge());
                EXPECT_EQ(gga.GetDifferentialStation(), a->GetDifferentialStation());
                EXPECT_EQ(gga.GetUtcTime(), a->GetUtcTime());
            } else if (auto* v = dynamic_cast<const CGPS_VTGPacket*>(&fresh)) {
                EXPECT_EQ(vtg.TrueHeading, v->TrueHeading);
                EXPECT_EQ(vtg.MagneticHeading, v->MagneticHeading);
                EXPECT_EQ(vtg.SpeedKnots, v->SpeedKnots);
                EXPECT_EQ(vtg.SpeedKph, v->SpeedKph);
            }
            ++compared;
        }
    }
    EXPECT_GT(compared, 700u);
}

TEST(CaptureDetails, RtkFixCarriesEveryField) {
    nmeatest::StreamReader reader;
    reader.Put(ReadCapture("gpsd_skytraq-PX1172RH_DS.log"));
    ASSERT_FALSE(reader.all.empty());
    auto* gga = dynamic_cast<const CGPS_GGAPacket*>(reader.all[0].packet.get());
    ASSERT_NE(gga, nullptr);
    EXPECT_EQ(gga->GetQuality(), 5);
    EXPECT_EQ(gga->GetSatellites(), 14);
    EXPECT_DOUBLE_EQ(gga->GetHdop(), 0.8);
    EXPECT_DOUBLE_EQ(gga->GetAntennaHeight(), 1127.630);
    EXPECT_DOUBLE_EQ(gga->GetGeoidHeight(), -20.3);
    EXPECT_DOUBLE_EQ(gga->GetDifferentialAge(), 1.0);
    EXPECT_EQ(gga->GetDifferentialStation(), 0);
    // The GN track after the GP fix, with its mode letter.
    auto* vtg = dynamic_cast<const CGPS_VTGPacket*>(reader.all[1].packet.get());
    ASSERT_NE(vtg, nullptr);
    EXPECT_EQ(reader.all[1].header, "$GNVTG");
    EXPECT_DOUBLE_EQ(vtg->TrueHeading, 171.0);
    EXPECT_DOUBLE_EQ(vtg->SpeedKph, 0.0);
}

TEST(CaptureDetails, ParallelGalileoTalkerIsNotTakenAsTheFix) {
    nmeatest::StreamReader reader;
    reader.Put(ReadCapture("gpsd_telit-pls83-w.log"));
    for (const auto& f : reader.all) {
        EXPECT_EQ(f.header.substr(0, 3), "$GP");
        if (auto* gga = dynamic_cast<const CGPS_GGAPacket*>(f.packet.get())) {
            EXPECT_EQ(gga->GetSatellites(), 5);
        }
    }
}

TEST(CaptureDetails, HalfSecondFixesKeepTheirHundredths) {
    nmeatest::StreamReader reader;
    reader.Put(ReadCapture("gpsd_hemi.log"));
    std::vector<int> hundredths;
    for (const auto& f : reader.all)
        if (auto* gga = dynamic_cast<const CGPS_GGAPacket*>(f.packet.get()); gga && f.complete)
            hundredths.push_back(gga->GetHundredths());
    ASSERT_GE(hundredths.size(), 4u);
    EXPECT_EQ((std::vector<int>(hundredths.begin(), hundredths.begin() + 4)), (std::vector<int>{0, 50, 0, 50}));
}

}  // namespace
