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
        {"quality_9", gga(t, lat, lon, "9", "08", "0.9"), "QUALITY ERROR"},
        {"satellites_999", gga(t, lat, lon, "1", "999", "0.9"), "NUM SATS ERROR"},
        {"hdop_1e300", gga(t, lat, lon, "1", "08", "1E300"), "HDOP ERROR"},
        {"time_24_00_00", gga("240000.00", lat, lon, "1", "08", "0.9"), "UTC TIME ERROR"},
        {"time_99_99_99", gga("999999", lat, lon, "1", "08", "0.9"), "UTC TIME ERROR"},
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
