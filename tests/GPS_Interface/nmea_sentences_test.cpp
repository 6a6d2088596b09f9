// GGA and VTG sentences: fields, failures with their error texts, the
// checksum and line-end rules, and whole-line reading.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "tests/GPS_Interface/NmeaTestFeed.h"
#include "tests/GPS_Interface/NmeaTestSentences.h"

namespace {

using nmeatest::Feed;
using nmeatest::Sentence;
using nmeatest::UpToLineEnd;

// Feeds a whole sentence (header included) to a packet made for its header.
template <typename P, typename... Args>
P Parse(const std::string& sentence, Args... args) {
    // The further arguments go to the packet's constructor; here that is the header the packet is
    // to assume.
    P p(1, args...);
    // Drops the six header characters, so the first byte put in is the comma after "$GPGGA". The
    // packet never sees the header as input and has to know it from its constructor. A sentence
    // shorter than six characters would throw here.
    Feed(p, std::string_view(sentence).substr(6));
    return p;
}

CGPS_GGAPacket ParseGga(const std::string& sentence) {
    // Takes the header from the sentence itself, so a GN sentence meets a packet made for GN and
    // its checksum can match.
    return Parse<CGPS_GGAPacket>(sentence, std::string_view(sentence).substr(0, 6));
}
CGPS_VTGPacket ParseVtg(const std::string& sentence) {
    return Parse<CGPS_VTGPacket>(sentence, std::string_view(sentence).substr(0, 6));
}


// One sentence and what must come of it. The values default to 0, so a failing case gives just its
// name, sentence and error. The name becomes part of the test's name, so it must be unique and
// made of letters, digits and underscores.
struct GgaCase {
    const char* name;
    std::string sentence;
    const char* error;  // nullptr: complete
    // Signed degrees: south and west are negative.
    double latitude = 0, longitude = 0;
    int quality = 0, satellites = 0;
    double hdop = 0, height = 0, geoid = 0, age = 0;
    int station = 0;
    int hours = 0, minutes = 0, seconds = 0, hundredths = 0;
};

// Positions are written as degrees and minutes: 4807.038 is 48 + 7.038 / 60 = 48.1173, and
// 01131.000 is 11 + 31 / 60 = 11.51666... A station is read as the number it starts with, so 0120
// gives 120 and 12AB gives 12. Empty counts, heights and time read as 0, but an empty latitude,
// longitude or hemisphere fails the sentence.
const GgaCase kGgaCases[] = {
    {"plain", Sentence("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), nullptr, 48.1173,
     11.516666666666667, 1, 8, 0.9, 545.4, 46.9, 0, 0, 12, 35, 19, 0},
    {"south_west_signs_and_differential",
     Sentence("$GPGGA,123519.29,4807.038,S,01131.000,W,2,12,1.5,+545.4,M,-12.5,M,3.5,0120"), nullptr, -48.1173,
     -11.516666666666667, 2, 12, 1.5, 545.4, -12.5, 3.5, 120, 12, 35, 19, 29},
    {"blanks_and_lower_case_letters",
     Sentence("$GPGGA, 123519 ,4807.038,n,01131.000,e,1,08,0.9,545.4,m,46.9,m,,"), nullptr, 48.1173,
     11.516666666666667, 1, 8, 0.9, 545.4, 46.9, 0, 0, 12, 35, 19, 0},
    {"multi_constellation_talker", Sentence("$GNGGA,055234.200,4739.71890,N,12219.58362,W,1,14,0.9,76.5,M,-21.6,M,,"),
     nullptr, 47.661981666666667, -122.32639366666667, 1, 14, 0.9, 76.5, -21.6, 0, 0, 5, 52, 34, 20},
    {"empty_time_and_counts", Sentence("$GPGGA,,4807.038,N,01131.000,E,,,,,,,,,"), nullptr, 48.1173,
     11.516666666666667, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"station_with_letters", Sentence("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,2,12AB"),
     nullptr, 48.1173, 11.516666666666667, 1, 8, 0.9, 545.4, 46.9, 2, 12, 12, 35, 19, 0},
    // Some receivers write 9 for an SBAS-corrected fix: a differential
    // fix, as 2 is; heights and ages at the edges of what a receiver reports.
    {"sbas_quality_9", Sentence("$GPGGA,123519,4807.038,N,01131.000,E,9,08,0.9,-430.0,M,-106.9,M,9999,0120"),
     nullptr, 48.1173, 11.516666666666667, 9, 8, 0.9, -430.0, -106.9, 9999, 120, 12, 35, 19, 0},
    {"on_the_pole_and_the_date_line", Sentence("$GPGGA,123519,9000.000,S,18000.000,W,1,08,0.9,545.4,M,46.9,M,,"),
     nullptr, -90.0, -180.0, 1, 8, 0.9, 545.4, 46.9, 0, 0, 12, 35, 19, 0},
    {"no_fix", Sentence("$GPGGA,,,,,,0,,,,M,,M,,"), "LATITUDE ERROR"},
    // No place on earth: never projected into a zone.
    {"beyond_the_pole", Sentence("$GPGGA,123519,9000.001,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
     "LATITUDE ERROR"},
    {"beyond_the_date_line", Sentence("$GPGGA,123519,4807.038,N,18000.5,E,1,08,0.9,545.4,M,46.9,M,,"),
     "LONGITUDE ERROR"},
    {"huge_latitude", Sentence("$GPGGA,123519,9E300,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), "LATITUDE ERROR"},
    {"empty_longitude", Sentence("$GPGGA,123519,4807.038,N,,E,0,,,,M,,M,,"), "LONGITUDE ERROR"},
    {"empty_hemisphere", Sentence("$GPGGA,123519,4807.038,,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
     "LATITUDE HEMISPHERE ERROR"},
    {"bad_hemisphere", Sentence("$GPGGA,123519,4807.038,N,01131.000,N,1,08,0.9,545.4,M,46.9,M,,"),
     "LONGITUDE HEMISPHERE ERROR"},
    {"letter_in_quality", Sentence("$GPGGA,123519,4807.038,N,01131.000,E,1a,08,0.9,545.4,M,46.9,M,,"),
     "QUALITY ERROR"},
    {"minus_in_hdop", Sentence("$GPGGA,123519,4807.038,N,01131.000,E,1,08,-0.9,545.4,M,46.9,M,,"), "HDOP ERROR"},
    {"malformed_number", Sentence("$GPGGA,123519,4807.03.8,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
     "LATITUDE ERROR"},
    {"number_out_of_range", Sentence("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,1E999,M,46.9,M,,"),
     "ANT HEIGHT ERROR"},
    {"extra_field", Sentence("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,,"),
     "DIFF REF STATION ERROR"},
    {"wrong_unit", Sentence("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,F,46.9,M,,"),
     "ANT HEIGHT UNIT ERROR"},
    {"wrong_checksum", "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*48\r\n", "CHECKSUM ERROR"},
};

class GgaSentences : public ::testing::TestWithParam<GgaCase> {};

// Reads each case twice, byte by byte as from the port and then as a whole replay line, and wants
// the same values from both.
TEST_P(GgaSentences, ReadAsTheFieldsSay) {
    const GgaCase& c = GetParam();
    CGPS_GGAPacket p = ParseGga(c.sentence);
    // Holds for failing cases too: a bad sentence must end with an error and not leave the packet
    // waiting for more.
    ASSERT_TRUE(p.IsFinished());
    if (c.error) {
        EXPECT_FALSE(p.IsComplete());
        // The text names the field at which reading stopped, so this also checks that the failure
        // came from the intended place.
        EXPECT_EQ(p.GetErrorText(), c.error);
        return;
    }
    ASSERT_TRUE(p.IsComplete()) << p.GetErrorText();
    // The tolerance is for the division of the minutes by 60, which has no exact binary result.
    EXPECT_NEAR(p.GetLatitude(), c.latitude, 1e-12);
    EXPECT_NEAR(p.GetLongitude(), c.longitude, 1e-12);
    EXPECT_EQ(p.GetQuality(), c.quality);
    EXPECT_EQ(p.GetSatellites(), c.satellites);
    EXPECT_DOUBLE_EQ(p.GetHdop(), c.hdop);
    EXPECT_DOUBLE_EQ(p.GetAntennaHeight(), c.height);
    EXPECT_DOUBLE_EQ(p.GetGeoidHeight(), c.geoid);
    EXPECT_DOUBLE_EQ(p.GetDifferentialAge(), c.age);
    EXPECT_EQ(p.GetDifferentialStation(), c.station);
    EXPECT_EQ(p.GetHours(), c.hours);
    EXPECT_EQ(p.GetMinutes(), c.minutes);
    EXPECT_EQ(p.GetSeconds(), c.seconds);
    EXPECT_EQ(p.GetHundredths(), c.hundredths);
    // The text starts with the header although Parse() never fed it: the packet puts it there
    // itself.
    EXPECT_EQ(p.GetRawText(), UpToLineEnd(c.sentence));

    // The replay reads the same line to the same values (its differential
    // age is whole seconds).
    CGPS_GGAPacket whole(0);
    // A replay line is a sequence number, a comma and the sentence. The packet is made with 0, so
    // the 12 below can only come from the line.
    ASSERT_TRUE(whole.Initialize("12," + c.sentence));
    EXPECT_EQ(whole.GetSequenceNumber(), 12);
    EXPECT_DOUBLE_EQ(whole.GetLatitude(), p.GetLatitude());
    EXPECT_DOUBLE_EQ(whole.GetLongitude(), p.GetLongitude());
    EXPECT_EQ(whole.GetQuality(), p.GetQuality());
    EXPECT_EQ(whole.GetSatellites(), p.GetSatellites());
    EXPECT_DOUBLE_EQ(whole.GetAntennaHeight(), p.GetAntennaHeight());
    EXPECT_EQ(whole.GetUtcTime(), p.GetUtcTime());
    EXPECT_EQ(whole.GetDifferentialStation(), p.GetDifferentialStation());
    // An age of 3.5 from the port is 3 here.
    EXPECT_DOUBLE_EQ(whole.GetDifferentialAge(), std::trunc(p.GetDifferentialAge()));
}

// Each case shows up under its own name, such as Cases/GgaSentences.ReadAsTheFieldsSay/plain.
INSTANTIATE_TEST_SUITE_P(Cases, GgaSentences, ::testing::ValuesIn(kGgaCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GgaTime, HundredthsAreNotLostToBinaryFractions) {
    // t = field x 100 truncated reads .29 as .28 and .03 as .02.
    struct {
        const char* field;
        // The last number is hundredths, not the digits as written: "101010.1" has one decimal, a
        // tenth, and gives 10.
        int h, m, s, hh;
    } cases[] = {{"000000.29", 0, 0, 0, 29}, {"000343.03", 0, 3, 43, 3},  {"123519.07", 12, 35, 19, 7},
                 {"235959.99", 23, 59, 59, 99}, {"000000.57", 0, 0, 0, 57}, {"101010.1", 10, 10, 10, 10},
                 // More digits than hundredths: cut, never carried into a 60th second.
                 {"235959.995", 23, 59, 59, 99}, {"235959.9999", 23, 59, 59, 99}, {"120000.999", 12, 0, 0, 99},
                 {"055234.205", 5, 52, 34, 20}, {"235959.9999999", 23, 59, 59, 99},
                 {"000059.99999999999", 0, 0, 59, 99}, {"000000.2999999999", 0, 0, 0, 29},
                 {"123519.", 12, 35, 19, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        const std::string s =
            Sentence(std::string("$GPGGA,") + c.field + ",4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
        CGPS_GGAPacket p = ParseGga(s);
        ASSERT_TRUE(p.IsComplete());
        EXPECT_EQ(p.GetHours(), c.h);
        EXPECT_EQ(p.GetMinutes(), c.m);
        EXPECT_EQ(p.GetSeconds(), c.s);
        EXPECT_EQ(p.GetHundredths(), c.hh);
        CGPS_GGAPacket whole(0);
        ASSERT_TRUE(whole.Initialize("1," + s));
        // The whole-line reader has to cut surplus digits in the same way, or a replay would be
        // timed differently from the drive.
        EXPECT_EQ(whole.GetUtcTime(), p.GetUtcTime());
    }
    // A time is its six digits "hhmmss": with more or fewer, or in an
    // exponent, the same value is no field a receiver writes.
    for (const char* field : {"0000000000123519.5", ".5", "1.2351929E5", "1e5", "10003.00", "-123519", "1235190"}) {
        SCOPED_TRACE(field);
        const std::string s =
            Sentence(std::string("$GPGGA,") + field + ",4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
        // Several of these have the value of a proper time: 1.2351929E5 is 123519.29, and the
        // leading zeros of the first change nothing. A check on the number alone would let them
        // pass, so the digits themselves have to be looked at.
        CGPS_GGAPacket p = ParseGga(s);
        EXPECT_FALSE(p.IsComplete());
        EXPECT_EQ(p.GetErrorText(), "UTC TIME ERROR");
        CGPS_GGAPacket whole(0);
        // A bad time makes the whole-line reader refuse the line as well.
        EXPECT_FALSE(whole.Initialize("1," + s));
    }
    // Every hundredth of a minute survives.
    for (int i = 0; i < 6000; ++i) {
        char field[32];
        // i counts hundredths within the first minute of the day: 4307 gives "000043.07", and the
        // check below puts 43 * 100 + 7 together again.
        std::snprintf(field, sizeof field, "0000%02d.%02d", i / 100, i % 100);
        CGPS_GGAPacket p =
            ParseGga(Sentence(std::string("$GPGGA,") + field + ",4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"));
        // ASSERT rather than EXPECT, so a rounding mistake is reported once and not for thousands
        // of values.
        ASSERT_EQ(p.GetSeconds() * 100 + p.GetHundredths(), i) << field;
    }
}

TEST(GgaChecksum, SeededFromTheHeaderReceived) {
    // A GN sentence checked as if it were GP (or the other way round) fails.
    const std::string gn = Sentence("$GNGGA,055234.200,4739.71890,N,12219.58362,W,1,14,0.9,76.5,M,-21.6,M,,");
    // The packet starts its checksum from the header it was made for. "P" and "N" differ by 0x1E,
    // so the sum of the same bytes comes out wrong by that much.
    CGPS_GGAPacket asGp(1, "$GPGGA");
    Feed(asGp, std::string_view(gn).substr(6));
    EXPECT_EQ(asGp.GetErrorText(), "CHECKSUM ERROR");
    // The same sentence passes once the packet is made for its real header, so the failure above
    // is down to the header alone.
    EXPECT_TRUE(ParseGga(gn).IsComplete());
    EXPECT_EQ(ParseGga(gn).GetRawText(), UpToLineEnd(gn));
}

TEST(GgaChecksum, DigitCaseBlanksAndLineEnds) {
    // Ten satellites instead of the 08 used elsewhere: that turns the checksum from 47 into 4E,
    // which has a letter to write in lower case.
    const std::string body = "$GPGGA,123519,4807.038,N,01131.000,E,1,10,0.9,545.4,M,46.9,M,,";
    const std::string hex = nmeatest::Hex2(nmeatest::XorAfterDollar(body));
    std::string lower = hex;
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(ch));
    // Guards the test itself: with digits only, the lower-case row would prove nothing.
    ASSERT_NE(lower, hex) << "pick a body whose checksum has a letter";
    // Each tail follows the "*". A packet can be unfinished without having failed: with both flags
    // false it is still waiting for more bytes.
    struct {
        std::string tail;
        bool finished, complete;
    } cases[] = {
        {lower + "\r\n", true, true},
        {std::string(1, hex[0]) + " " + hex[1] + "\r\n", true, true},  // blank between digits skipped
        {hex + "\r\r\n", true, true},
        {hex + " \n", true, true},
        {hex + "x\n", true, true},
        {hex + "\n", true, true},
        {hex + "\r\rx", true, true},   // ends at its first CR
        {hex + "\r", true, true},       // CR-only line ends
        {hex + "JUNK*00", false, false},  // good until its line end or the next "$"
        {"\r\n", false, false},         // no digits: the line goes on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        CGPS_GGAPacket p = ParseGga(body + "*" + c.tail);
        // Checked apart from completeness, since a tail without a line end must leave the sentence
        // open and not turn it into an error.
        EXPECT_EQ(p.IsFinished(), c.finished);
        EXPECT_EQ(p.IsComplete(), c.complete);
    }
}

TEST(GgaInitialize, WholeLines) {
    const std::string good = Sentence("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
    const std::string gn = Sentence("$GNGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
    std::string ga = good;
    ga.replace(0, 6, "$GAGGA");
    // `good` ends in 47, CR and LF. Cutting two characters leaves both checksum digits, cutting
    // three leaves only the 4; adding an 8 to that makes 48, a full but wrong checksum. Thirty
    // characters end in the middle of the longitude.
    struct {
        std::string line;
        bool result;
    } cases[] = {{"", false},
                 {"3," + good, true},
                 {"3," + gn, true},  // multi-constellation receivers' fix
                 {"3," + ga, false},
                 {"3," + good.substr(0, good.size() - 3) + "8\r\n", false},  // the checksum compared
                 {"3,$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*48\r\n", false},
                 {"3," + good.substr(0, good.size() - 2), true},   // no line end: the next "$" or the file's end
                 {"3," + good.substr(0, good.size() - 3), false},  // one checksum digit
                 {"3," + good.substr(0, 30), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        CGPS_GGAPacket p(0);
        EXPECT_EQ(p.Initialize(c.line), c.result);
        // The return value and the packet's own state must agree, so a caller may go by either.
        EXPECT_EQ(p.IsComplete(), c.result);
        // Here the raw text is the line as given, with its sequence number and line end, and it is
        // kept even when the line is refused. A sentence fed byte by byte keeps its text only up
        // to the line end.
        EXPECT_EQ(p.GetRawText(), c.line);
    }
    CGPS_GGAPacket p(0);
    ASSERT_TRUE(p.Initialize("3," + good));
    EXPECT_EQ(p.GetSequenceNumber(), 3);
    EXPECT_NEAR(p.GetLatitude(), 48.1173, 1e-12);
}

TEST(GgaPacket, DefaultsCopiesAndUnknownState) {
    // What a packet holds before it has read anything. These are not the values of empty fields:
    // an empty HDOP, age or station reads as 0, while a fresh packet has 1.0, -1 and -1.
    CGPS_GGAPacket fresh(4);
    EXPECT_EQ(fresh.GetKind(), emk_GGA);
    EXPECT_DOUBLE_EQ(fresh.GetHdop(), 1.0);
    EXPECT_DOUBLE_EQ(fresh.GetAntennaHeight(), 200.9);
    EXPECT_DOUBLE_EQ(fresh.GetGeoidHeight(), 10.9);
    EXPECT_DOUBLE_EQ(fresh.GetDifferentialAge(), -1.0);
    EXPECT_EQ(fresh.GetDifferentialStation(), -1);
    // The text for a packet that has not failed at any field yet.
    EXPECT_EQ(fresh.GetErrorText(), "UNKNOWN ERROR");
    // Made without a header, the packet takes "$GPGGA", and its raw text begins with that.
    EXPECT_EQ(fresh.GetRawText(), "$GPGGA");

    const std::string s = Sentence("$GPGGA,123519.29,4807.038,S,01131.000,W,2,12,1.5,+545.4,M,-12.5,M,3.5,0120");
    CGPS_GGAPacket parsed = ParseGga(s);
    CGPS_GGAPacket copy(9);
    // The target is made with another number and has read nothing, so all that is checked below
    // must have come across in the copy: text, values and the completed state.
    copy.CopyFrom(parsed);
    EXPECT_EQ(copy.GetRawText(), UpToLineEnd(s));
    EXPECT_DOUBLE_EQ(copy.GetLatitude(), parsed.GetLatitude());
    EXPECT_EQ(copy.GetDifferentialStation(), 120);
    EXPECT_EQ(copy.GetUtcTime(), parsed.GetUtcTime());
    EXPECT_TRUE(copy.IsComplete());

    // A failed sentence keeps what it read before the failure.
    CGPS_GGAPacket failed = ParseGga(Sentence("$GPGGA,123519,4807.038,N,,E,0,,,,M,,M,,"));
    // The longitude was empty, yet the time and latitude before it stay. Values from a packet
    // therefore mean a fix only when IsComplete() says so.
    EXPECT_FALSE(failed.IsComplete());
    EXPECT_NEAR(failed.GetLatitude(), 48.1173, 1e-12);
    EXPECT_EQ(failed.GetHours(), 12);
}

TEST(GgaPacket, EndlessSentenceFailsInsteadOfGrowing) {
    CGPS_GGAPacket p(1);
    // The comma opens the time field; the digits after it never close it.
    p.PutChar(',');
    size_t fed = 1;
    // The byte count only keeps the test from running forever should the packet never give up.
    while (!p.IsFinished() && fed < 100000) {
        p.PutChar('1');
        ++fed;
    }
    ASSERT_TRUE(p.IsFinished());
    EXPECT_FALSE(p.IsComplete());
    // Running over the limit is reported as an error of the field being read at that moment, here
    // the time.
    EXPECT_EQ(p.GetErrorText(), "UTC TIME ERROR");
    EXPECT_LE(p.GetRawText().size(), CMessagePacketBase::kMaxSentenceLength);
}

// Built like GgaCase: failing cases leave the values at 0.
struct VtgCase {
    const char* name;
    std::string sentence;
    const char* error;
    double trueHeading = 0, magnetic = 0, knots = 0, kph = 0;
};

// A speed given in one unit only is worked out in the other with 1 knot = 1.852 km/h: 1.5 knots
// give 2.778 km/h, and 3.0 km/h give about 1.62 knots. With both empty the sentence fails at the
// knots. A written course of 000.0 becomes 360, which leaves 0 free to mean that no course was
// sent.
const VtgCase kVtgCases[] = {
    {"with_mode_letter", Sentence("$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,A"), nullptr, 54.7, 34.4, 5.5, 10.2},
    {"without_mode_letter", Sentence("$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K"), nullptr, 54.7, 34.4, 5.5, 10.2},
    {"multi_constellation_talker", Sentence("$GNVTG,286.35,T,,M,0.00,N,0.00,K,A"), nullptr, 286.35, 0, 0, 0},
    {"north_is_360", Sentence("$GPVTG,000.0,T,357.0,M,000.1,N,0000.1,K,A"), nullptr, 360.0, 357.0, 0.1, 0.1},
    // Without km/h the knots' speed is the speed.
    {"empty_magnetic_and_kph", Sentence("$GPVTG,12.5,t,,m,1.5,n,,k"), nullptr, 12.5, 0, 1.5, 1.5 * 1.852},
    {"blanks", Sentence("$GPVTG, 5.5 ,T,10,M,2,N,3.7,K"), nullptr, 5.5, 10, 2, 3.7},
    {"exponent", Sentence("$GPVTG,5.5,T,1E1,M,2,N,3.7,K"), "MAGNETIC HEADING ERROR"},
    {"no_heading", Sentence("$GPVTG,,T,,M,,N,,K,N"), "TRUE HEADING ERROR"},
    // Receivers leave the course empty standing and creeping, each below a
    // speed of its own: course 0 (none) with the speed, whatever the speed.
    {"no_course_standing", Sentence("$GPVTG,,T,1.7,M,0.0,N,0.0,K,A"), nullptr, 0, 1.7, 0, 0},
    {"no_course_creeping", Sentence("$GPVTG,,T,,M,0.5,N,0.93,K"), nullptr, 0, 0, 0.5, 0.93},
    {"no_course_creeping_knots_only", Sentence("$GPVTG,,T,,M,0.5,N,,K"), nullptr, 0, 0, 0.5, 0.5 * 1.852},
    {"no_course_at_1_kph", Sentence("$GPVTG,,T,,M,0.54,N,1.0,K,A"), nullptr, 0, 0, 0.54, 1.0},
    {"no_course_at_3_kph_kph_only", Sentence("$GPVTG,,T,,M,,N,3.0,K,A"), nullptr, 0, 0, 3.0 / 1.852, 3.0},
    {"no_course_moving", Sentence("$GPVTG,,T,,M,6.5,N,12.0,K,A"), nullptr, 0, 0, 6.5, 12.0},
    // Without knots the km/h are the speed.
    {"no_knots", Sentence("$GPVTG,054.7,T,034.4,M,,N,010.2,K,A"), nullptr, 54.7, 34.4, 10.2 / 1.852, 10.2},
    {"no_speed", Sentence("$GPVTG,054.7,T,034.4,M,,N,,K,A"), "SPEED KNOTS ERROR"},
    {"no_knots_negative_kph", Sentence("$GPVTG,054.7,T,034.4,M,,N,-10.2,K,A"), "SPEED KPH ERROR"},
    {"no_knots_impossible_kph", Sentence("$GPVTG,054.7,T,034.4,M,,N,2000.0,K,A"), "SPEED KPH ERROR"},
    {"blank_before_first_field", Sentence("$GPVTG ,054.7,T,034.4,M,005.5,N,010.2,K,A"), "IDLE ERROR"},
    {"wrong_unit", Sentence("$GPVTG,054.7,M,034.4,M,005.5,N,010.2,K,A"), "TRUE HEADING UNIT ERROR"},
    {"field_after_mode_letter", Sentence("$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,A,"), "MODE INDICATOR ERROR"},
    {"lower_case_mode_letter", Sentence("$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,a"), "MODE INDICATOR ERROR"},
    {"plus_sign", Sentence("$GPVTG,+054.7,T,034.4,M,005.5,N,010.2,K,A"), "TRUE HEADING ERROR"},
    // The checksum covers the mode letter and its comma.
    {"checksum_without_mode_letter",
     "$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,A*" +
         nmeatest::Hex2(nmeatest::XorAfterDollar("$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K")) + "\r\n",
     "CHECKSUM ERROR"},
};

class VtgSentences : public ::testing::TestWithParam<VtgCase> {};

// As for GGA, each good case is read from bytes and then as a replay line.
TEST_P(VtgSentences, ReadAsTheFieldsSay) {
    const VtgCase& c = GetParam();
    CGPS_VTGPacket p = ParseVtg(c.sentence);
    ASSERT_TRUE(p.IsFinished());
    if (c.error) {
        EXPECT_FALSE(p.IsComplete());
        // For a missing speed the text tells which unit was at fault: knots when both are empty,
        // km/h when that was the only one and is out of range.
        EXPECT_EQ(p.GetErrorText(), c.error);
        return;
    }
    ASSERT_TRUE(p.IsComplete()) << p.GetErrorText();
    EXPECT_DOUBLE_EQ(p.TrueHeading, c.trueHeading);
    EXPECT_DOUBLE_EQ(p.MagneticHeading, c.magnetic);
    EXPECT_DOUBLE_EQ(p.SpeedKnots, c.knots);
    EXPECT_DOUBLE_EQ(p.SpeedKph, c.kph);
    EXPECT_EQ(p.GetRawText(), UpToLineEnd(c.sentence));

    // Made for $GPVTG whatever the case holds, since a whole line brings its own header; the GN
    // case passes through here too.
    CGPS_VTGPacket whole(0, "$GPVTG");
    ASSERT_TRUE(whole.Initialize("5," + c.sentence));
    // The replay keeps a heading of 0 as 0.
    EXPECT_DOUBLE_EQ(whole.TrueHeading == 0 && p.TrueHeading == 360.0 ? 360.0 : whole.TrueHeading, p.TrueHeading);
    // Covers the km/h worked out from knots as well, so both ways of reading have to convert
    // alike.
    EXPECT_DOUBLE_EQ(whole.SpeedKph, p.SpeedKph);
}

INSTANTIATE_TEST_SUITE_P(Cases, VtgSentences, ::testing::ValuesIn(kVtgCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VtgPacket, HeaderSeedsChecksumAndInitializeTakesBothTalkers) {
    const std::string gn = Sentence("$GNVTG,171.0,T,,M,000.0,N,000.0,K,D");
    // Fed byte by byte, the packet can't see that the header was GN, so its sum starts from the
    // wrong letters.
    CGPS_VTGPacket asGp(1, "$GPVTG");
    Feed(asGp, std::string_view(gn).substr(6));
    EXPECT_EQ(asGp.GetErrorText(), "CHECKSUM ERROR");

    CGPS_VTGPacket p(0, "$GPVTG");
    // The same GP packet accepts the GN sentence as a whole line, where the header is there to be
    // read.
    EXPECT_TRUE(p.Initialize("8," + gn));
    EXPECT_EQ(p.GetSequenceNumber(), 8);
    EXPECT_DOUBLE_EQ(p.TrueHeading, 171.0);
    EXPECT_FALSE(CGPS_VTGPacket(0, "$GPVTG").Initialize(""));
    EXPECT_FALSE(CGPS_VTGPacket(0, "$GPVTG").Initialize("8,$GAVTG,171.0,T,,M,000.0,N,000.0,K,D*00\r\n"));
    // Cutting three characters takes the line end and the second checksum digit; one digit is not
    // enough.
    EXPECT_FALSE(CGPS_VTGPacket(0, "$GPVTG").Initialize("8," + gn.substr(0, gn.size() - 3)));

    CGPS_VTGPacket copy(0, "$GPVTG");
    CGPS_VTGPacket parsed = ParseVtg(Sentence("$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,A"));
    // The copy has read nothing itself, so the speed and text checked next can only come from
    // `parsed`.
    copy.CopyFrom(parsed);
    EXPECT_DOUBLE_EQ(copy.SpeedKph, 10.2);
    EXPECT_EQ(copy.GetRawText(), parsed.GetRawText());
    EXPECT_EQ(copy.GetKind(), emk_VTG);
}

}  // namespace
