#pragma once
// Locale-free number text. The screens' toolkit sets the C library's locale
// from the environment; a decimal comma must never reach a database, a
// sentence or a file, so every number is written and read through these.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Fixed-point text with exactly `decimals` digits after the point ("%.*f").
std::string FormatFixed(double value, int decimals);
// Shortest text that reads back as the same double.
std::string FormatDouble(double value);
// The general form: at most `digits` significant digits, trailing zeros
// removed, an exponent only for very large or small values ("%.15g"):
// 0.1 + 0.2 gives "0.3".
std::string FormatGeneral(double value, int digits = 15);
std::string FormatInt(int64_t value);
std::string FormatUInt(uint64_t value);

// Whole text must be a number (leading and trailing blanks allowed);
// nullopt otherwise. ParseDouble takes an optional leading '+'.
std::optional<double> ParseDouble(std::string_view text);
std::optional<int64_t> ParseInt(std::string_view text);
std::optional<uint64_t> ParseUInt(std::string_view text);

}  // namespace platform
