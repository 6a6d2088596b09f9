#pragma once
// Building test sentences with a correct checksum.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "API/Platform/Numbers.h"

namespace nmeatest {

// XOR of everything between "$" and the end of `body`.
inline uint8_t XorAfterDollar(const std::string& body) {
    uint8_t x = 0;
    for (size_t i = body.find('$') + 1; i < body.size(); ++i) x ^= static_cast<uint8_t>(body[i]);
    return x;
}

inline std::string Hex2(uint8_t v) {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02X", v);
    return buf;
}

// The line with its "*hh" made the XOR of its characters between "$" and
// "*", as a receiver writes it (the byte states compare it).
inline std::string WithChecksum(std::string line) {
    const size_t dollar = line.find('$'), star = line.find('*', dollar);
    uint8_t x = 0;
    for (size_t i = dollar + 1; i < star; ++i) x ^= static_cast<uint8_t>(line[i]);
    const std::string hex = Hex2(x);
    line[star + 1] = hex[0];
    line[star + 2] = hex[1];
    return line;
}

// body + "*" + checksum + line end.
inline std::string Sentence(const std::string& body, const std::string& lineEnd = "\r\n") {
    return body + "*" + Hex2(XorAfterDollar(body)) + lineEnd;
}

// The knots field that says the same speed as `kph` (a VTG whose two
// speeds disagree is refused).
inline std::string KnotsFor(const std::string& kph) {
    return platform::FormatFixed(platform::ParseDouble(kph).value_or(0.0) / 1.852, 3);
}

// Sentences whose checksum is right but a field of which a careful reader
// refuses (unreadable, out of its range, contradicting its twin), with the
// error text the byte states give. The GPS link and the replay refuse each.
struct RefusedCase {
    const char* name;
    std::string sentence;
    const char* error;
};

inline std::vector<RefusedCase> RefusedFieldCases() {
    auto gga = [](const std::string& time, const std::string& lat, const std::string& lon, const std::string& quality,
                  const std::string& sats, const std::string& hdop) {
        return Sentence("$GPGGA," + time + "," + lat + ",N," + lon + ",E," + quality + "," + sats + "," + hdop +
                        ",545.4,M,46.9,M,,");
    };
    // The fields after HDOP: altitude, geoid separation, correction age.
    auto heights = [](const std::string& altitude, const std::string& geoid, const std::string& age) {
        return Sentence("$GPGGA,123519.25,4807.038,N,01131.000,E,2,08,0.9," + altitude + ",M," + geoid + ",M," + age +
                        ",0120");
    };
    auto hemispheres = [](const std::string& ns, const std::string& ew) {
        return Sentence("$GPGGA,123519.25,4807.038," + ns + ",01131.000," + ew + ",1,08,0.9,545.4,M,46.9,M,,");
    };
    auto vtg = [](const std::string& course, const std::string& magnetic, const std::string& knots,
                  const std::string& kph) {
        return Sentence("$GPVTG," + course + ",T," + magnetic + ",M," + knots + ",N," + kph + ",K,A");
    };
    const std::string t = "123519.25", lat = "4807.038", lon = "01131.000";
    return {
        {"latitude_nan", gga(t, "nan", lon, "1", "08", "0.9"), "LATITUDE ERROR"},
        {"latitude_with_a_letter", gga(t, "51x3.8", lon, "1", "08", "0.9"), "LATITUDE ERROR"},
        {"latitude_60_minutes", gga(t, "4860.000", lon, "1", "08", "0.9"), "LATITUDE ERROR"},
        {"longitude_75_minutes", gga(t, lat, "01175.000", "1", "08", "0.9"), "LONGITUDE ERROR"},
        {"quality_260", gga(t, lat, lon, "260", "08", "0.9"), "QUALITY ERROR"},
        {"quality_10", gga(t, lat, lon, "10", "08", "0.9"), "QUALITY ERROR"},
        {"satellites_999", gga(t, lat, lon, "1", "999", "0.9"), "NUM SATS ERROR"},
        {"hdop_1e300", gga(t, lat, lon, "1", "08", "1E300"), "HDOP ERROR"},
        {"time_24_00_00", gga("240000.00", lat, lon, "1", "08", "0.9"), "UTC TIME ERROR"},
        {"time_99_99_99", gga("999999", lat, lon, "1", "08", "0.9"), "UTC TIME ERROR"},
        // Fields no receiver writes: each number as its sentence writes
        // it, one letter a hemisphere or unit, and heights and ages a
        // receiver can report.
        {"time_in_exponent_form", gga("1e5", lat, lon, "1", "08", "0.9"), "UTC TIME ERROR"},
        {"time_with_five_digits", gga("10003.00", lat, lon, "1", "08", "0.9"), "UTC TIME ERROR"},
        {"latitude_with_three_whole_digits", gga(t, "515.38", lon, "1", "08", "0.9"), "LATITUDE ERROR"},
        {"latitude_in_exponent_form", gga(t, "4.807038E3", lon, "1", "08", "0.9"), "LATITUDE ERROR"},
        {"longitude_with_four_whole_digits", gga(t, lat, "1131.000", "1", "08", "0.9"), "LONGITUDE ERROR"},
        {"hdop_in_exponent_form", gga(t, lat, lon, "1", "08", "9E-1"), "HDOP ERROR"},
        {"hemisphere_SS", hemispheres("SS", "E"), "LATITUDE HEMISPHERE ERROR"},
        {"hemisphere_NS", hemispheres("NS", "E"), "LATITUDE HEMISPHERE ERROR"},
        {"hemisphere_EW", hemispheres("N", "EW"), "LONGITUDE HEMISPHERE ERROR"},
        {"altitude_1e300", heights("1E300", "46.9", "3"), "ANT HEIGHT ERROR"},
        {"altitude_above_any_fix", heights("20000.0", "46.9", "3"), "ANT HEIGHT ERROR"},
        {"altitude_unit_MM", Sentence("$GPGGA,123519.25,4807.038,N,01131.000,E,1,08,0.9,545.4,MM,46.9,M,,"),
         "ANT HEIGHT UNIT ERROR"},
        {"geoid_separation_1e300", heights("545.4", "1E300", "3"), "GEO HEIGHT ERROR"},
        {"geoid_separation_500", heights("545.4", "-500.0", "3"), "GEO HEIGHT ERROR"},
        {"correction_age_1e300", heights("545.4", "46.9", "1E300"), "DIFF GPS ERROR"},
        {"correction_age_minus_5", heights("545.4", "46.9", "-5"), "DIFF GPS ERROR"},
        {"correction_age_a_day", heights("545.4", "46.9", "86400"), "DIFF GPS ERROR"},
        {"speed_in_exponent_form", vtg("054.7", "034.4", "5.5E0", "010.2"), "SPEED KNOTS ERROR"},
        {"course_in_exponent_form", vtg("5.47E1", "034.4", "005.5", "010.2"), "TRUE HEADING ERROR"},
        {"negative_speed", vtg("054.7", "034.4", "-5.5", "-10.2"), "SPEED KNOTS ERROR"},
        {"a_million_kph", vtg("054.7", "034.4", "539956.8", "1000000.0"), "SPEED KNOTS ERROR"},
        {"unreadable_speed", vtg("054.7", "034.4", "5x5", "10.2"), "SPEED KNOTS ERROR"},
        {"kph_contradicting_knots", vtg("054.7", "034.4", "005.5", "002.0"), "SPEED KPH ERROR"},
        {"course_720", vtg("720.0", "034.4", "005.5", "010.2"), "TRUE HEADING ERROR"},
        {"negative_course", vtg("-5.5", "034.4", "005.5", "010.2"), "TRUE HEADING ERROR"},
        {"magnetic_course_400", vtg("054.7", "400.0", "005.5", "010.2"), "MAGNETIC HEADING ERROR"},
    };
}

// A sentence as a packet keeps it: up to the first byte of its line end
// after the checksum (the CR of a CR LF ends it), or whole without one.
inline std::string UpToLineEnd(const std::string& sentence) {
    const size_t end = sentence.find_first_of("\r\n", sentence.find('*'));
    return end == std::string::npos ? sentence : sentence.substr(0, end + 1);
}

}  // namespace nmeatest
