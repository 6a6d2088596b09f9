/*
 * Turns numbers into text and back with std::to_chars and std::from_chars, which ignore the
 * locale. The formatters write into stack buffers and return the part up to r.ptr, since to_chars
 * adds no closing null. The parsers share the same steps: trim blanks, drop one plus sign, then
 * require from_chars to use up the whole rest.
 */
#include "API/Platform/Numbers.h"

#include <charconv>
#include <cmath>

namespace platform {

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // Line ends are trimmed only at the back, so the "\r" left from a "\r\n" line does no harm.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

std::string FormatFixed(double value, int decimals) {
    // The largest double has 309 digits before the point; with sign and point that leaves room for
    // 201 decimals.
    char buf[512];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) return std::isfinite(value) ? "0" : (std::isnan(value) ? "nan" : "inf");
    return std::string(buf, r.ptr);
}

std::string FormatDouble(double value) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

std::string FormatGeneral(double value, int digits) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, digits);
    if (r.ec != std::errc()) return std::isnan(value) ? "nan" : "inf";
    return std::string(buf, r.ptr);
}

std::string FormatInt(int64_t value) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

std::string FormatUInt(uint64_t value) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

std::optional<double> ParseDouble(std::string_view text) {
    text = Trim(text);
    // from_chars itself refuses a leading plus.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    double v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // "12x" stops at the x, short of the end, and is refused; ec catches values out of range, such
    // as "1e999".
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
    return v;
}

std::optional<int64_t> ParseInt(std::string_view text) {
    text = Trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    int64_t v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
    return v;
}

std::optional<uint64_t> ParseUInt(std::string_view text) {
    text = Trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t v = 0;
    // For an unsigned type from_chars takes no minus sign, so "-1" is refused instead of wrapping
    // round.
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
    return v;
}

}  // namespace platform
