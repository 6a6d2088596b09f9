#include "API/GPS_Interface/NMEAFields.h"

#include <algorithm>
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

std::optional<double> ReadDegreesMinutes(double value) {
    if (!std::isfinite(value) || value < 0) return std::nullopt;
    // The minutes from the field's own value, not from x 0.01, which would
    // turn 4860.0 into 59.99999... minutes.
    const double minutes = value - std::trunc(value / 100.0) * 100.0;
    if (!(minutes >= 0.0 && minutes < 60.0)) return std::nullopt;
    return DegreesMinutesToDegrees(value);
}

bool IsTimeOfDay(int64_t packed) {
    const int64_t hours = packed >> 24;
    const int64_t minutes = (packed >> 16) & 0xFF;
    const int64_t seconds = (packed >> 8) & 0xFF;
    if (hours < 0 || hours > 23 || minutes > 59) return false;
    return seconds <= 59 || (seconds == 60 && hours == 23 && minutes == 59);
}

bool IsNumberField(std::string_view field, int wholeDigits, bool signedField) {
    size_t i = 0;
    if (signedField && i < field.size() && field[i] == '-') ++i;
    const size_t wholeStart = i;
    while (i < field.size() && field[i] >= '0' && field[i] <= '9') ++i;
    const size_t whole = i - wholeStart;
    size_t fraction = 0;
    if (i < field.size() && field[i] == '.') {
        const size_t fractionStart = ++i;
        while (i < field.size() && field[i] >= '0' && field[i] <= '9') ++i;
        fraction = i - fractionStart;
    }
    if (i != field.size() || whole + fraction == 0) return false;
    return wholeDigits < 0 || whole == static_cast<size_t>(wholeDigits);
}

int Decimals(std::string_view field) {
    const size_t point = field.find('.');
    if (point == std::string_view::npos || field.find_first_of("Ee") != std::string_view::npos) return 0;
    int n = 0;
    for (size_t i = point + 1; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) ++n;
    return n;
}

bool SpeedsAgree(double knots, int knotsDecimals, double kph, int kphDecimals) {
    const double knotsUnit = std::pow(10.0, -std::min(knotsDecimals, 9));
    const double kphUnit = std::pow(10.0, -std::min(kphDecimals, 9));
    // A hair over the two units for the binary fractions.
    return std::fabs(kph - knots * kKphPerKnot) <= knotsUnit * kKphPerKnot + kphUnit + 1e-9;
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
