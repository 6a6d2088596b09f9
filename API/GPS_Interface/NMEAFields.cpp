#include "API/GPS_Interface/NMEAFields.h"

#include <cmath>
#include <limits>

namespace nmea {

std::optional<int64_t> PackUtcTime(double hhmmss) {
    // Far above any hhmmss.ss and far below where the packed hours would
    // leave a 64-bit integer.
    if (!std::isfinite(hhmmss) || hhmmss < 0 || hhmmss >= 1e13) return std::nullopt;
    // Truncated to the hundredth as the field's digits say, with a margin far
    // below a microsecond for the binary fraction: "000000.29" x 100 is
    // 28.999... and must stay .29, while rounding would turn "235959.995"
    // into 59:60.
    const int64_t t = static_cast<int64_t>(std::floor(hhmmss * 100.0 + 1e-6));
    return (t % 100) + ((t / 100) % 100) * 256 + ((t / 10000) % 100) * 65536 + (t / 1000000) * 16777216;
}

std::optional<int64_t> PackUtcTime(std::string_view field, double value) {
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
    const size_t wholeStart = i;
    while (i < field.size() && isDigit(field[i])) ++i;
    const size_t wholeEnd = i;
    size_t fractionStart = i, fractionEnd = i;
    if (i < field.size() && field[i] == '.') {
        fractionStart = ++i;
        while (i < field.size() && isDigit(field[i])) ++i;
        fractionEnd = i;
    }
    const bool exponent = i < field.size() && (field[i] == 'E' || field[i] == 'e');
    if (exponent || (wholeEnd == wholeStart && fractionEnd == fractionStart)) return PackUtcTime(value);
    int64_t whole = 0;
    for (size_t k = wholeStart; k < wholeEnd; ++k) {
        whole = whole * 10 + (field[k] - '0');
        if (whole >= 10000000000000) return std::nullopt;  // the limit of the double form
    }
    int64_t hundredths = 0;
    for (size_t k = fractionStart; k < fractionStart + 2; ++k)
        hundredths = hundredths * 10 + (k < fractionEnd ? field[k] - '0' : 0);
    const int64_t t = whole * 100 + hundredths;
    return (t % 100) + ((t / 100) % 100) * 256 + ((t / 10000) % 100) * 65536 + (t / 1000000) * 16777216;
}

double DegreesMinutesToDegrees(double value) {
    const double x = value * 0.01;
    const double whole = std::trunc(x);
    return whole + (x - whole) * 100.0 / 60.0;
}

std::optional<int32_t> TruncateToInt32(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double t = std::trunc(value);
    if (t < double(std::numeric_limits<int32_t>::min()) || t > double(std::numeric_limits<int32_t>::max()))
        return std::nullopt;
    return static_cast<int32_t>(t);
}

std::optional<int32_t> LeadingDigitsToInt32(std::string_view field) {
    int64_t v = 0;
    for (char c : field) {
        if (c < '0' || c > '9') break;
        v = v * 10 + (c - '0');
        if (v > std::numeric_limits<int32_t>::max()) return std::nullopt;
    }
    return static_cast<int32_t>(v);
}

int HexDigitValue(uint8_t b) {
    if (b >= '0' && b <= '9') return b - '0';
    if (b >= 'A' && b <= 'F') return b - 'A' + 10;
    if (b >= 'a' && b <= 'f') return b - 'a' + 10;
    return -1;
}

bool LineChecksumMatches(std::string_view line) {
    const size_t dollar = line.find('$');
    if (dollar == std::string_view::npos) return true;
    const size_t star = line.find('*', dollar + 1);
    if (star == std::string_view::npos) return true;
    const int hi = star + 1 < line.size() ? HexDigitValue(uint8_t(line[star + 1])) : -1;
    const int lo = star + 2 < line.size() ? HexDigitValue(uint8_t(line[star + 2])) : -1;
    if (hi < 0 || lo < 0) return false;
    uint8_t sum = 0;
    for (size_t i = dollar + 1; i < star; ++i) sum = uint8_t(sum ^ uint8_t(line[i]));
    return sum == uint8_t(hi * 16 + lo);
}

EStep StrictLineEndStep(std::string& field, uint8_t b) {
    field.push_back(char(b));
    if (b == '\n') return EStep::Done;
    if (b == '\r') return EStep::More;
    return field.size() > 2 ? EStep::Error : EStep::More;
}

}  // namespace nmea
