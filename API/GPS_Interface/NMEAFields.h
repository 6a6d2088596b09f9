#pragma once
// Conversions shared by the text sentences read from the GPS port (GGA, VTG,
// the boom-status sentence and the autosteer reply). None of them throws or
// depends on the C locale, and none can overflow on hostile input.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nmea {

// Packed UTC time from an "hhmmss.ss" value: bits 0-7 hundredths, 8-15
// seconds, 16-23 minutes, 24 and up hours. The hundredths are the field's
// own two digits: "000000.29" times 100 is 28.999... in binary and must stay
// .29, and "235959.995" stays 59.99 seconds (never 60).
// nullopt when the value cannot be a time field (negative, not finite, or
// too large for the packed form).
std::optional<int64_t> PackUtcTime(double hhmmss);
// The same for a field whose text is at hand (`value` is that text read as a
// number): plain "hhmmss.ss..." is packed from its digits, so no number of
// decimals can carry into a 60th second; other forms (an exponent) go by
// `value`.
std::optional<int64_t> PackUtcTime(std::string_view field, double value);

// "ddmm.mmmm" (or "dddmm.mmmm") to degrees.
double DegreesMinutesToDegrees(double value);
// The same, nullopt where the minutes are 60 or more (or the value is
// negative or not finite): such a field is no angle, and read as one it
// would move the fix by up to a degree.
std::optional<double> ReadDegreesMinutes(double value);
// A latitude (limit 90) or longitude (limit 180) in degrees that lies on
// the globe.
inline bool IsPositionInRange(double degrees, double limit) { return degrees >= -limit && degrees <= limit; }

// A packed UTC time (as PackUtcTime) that is a time of day: hours 0-23,
// minutes and seconds 0-59, and 23:59:60 for a leap second.
bool IsTimeOfDay(int64_t packed);

// A number field as the fix and course sentences write one: digits with
// at most one decimal point, and a leading "-" only where `signedField`.
// No exponent ("4.807038E3"), no second sign. `wholeDigits` >= 0 asks for
// exactly that many digits before the point (a time's "hhmmss", a
// latitude's "ddmm", a longitude's "dddmm"); read with another count the
// field means another value ("10003.00" as 01:00:03, "515.38" as 5 deg).
// The field text holds no blanks or "+" (the byte states skip them).
bool IsNumberField(std::string_view field, int wholeDigits = -1, bool signedField = false);

// What a careful reader takes from the receiver's fix and course
// sentences; beyond these the sentence is refused.
// Fix quality 0-8 (no fix .. simulation), and 9: some receivers write 9
// for an SBAS-corrected fix, a differential fix as 2 is. A larger value
// is no quality.
inline constexpr int32_t kMaxFixQuality = 9;
// Altitude above sea level in metres: from below the lowest dry land
// (-430 m) to the 18 km above which receivers report no fix at all.
inline constexpr double kMinAltitude = -1000.0;
inline constexpr double kMaxAltitude = 18000.0;
// The geoid lies within about 110 m of the ellipsoid everywhere.
inline constexpr double kMaxGeoidSeparation = 200.0;
// The age of the differential corrections in seconds: not negative, and
// no receiver keeps corrections hours old (the field has four digits at most).
inline constexpr double kMaxCorrectionAge = 9999.0;
// The satellites field is two digits.
inline constexpr int32_t kMaxSatellites = 99;
// HDOP is written as at most two digits and two decimals; receivers give
// 99.99 where they cannot tell.
inline constexpr double kMaxHdop = 99.99;
// Receivers give no fix above 1000 knots (the export limit on GPS
// receivers), so no speed above it is a measurement.
inline constexpr double kMaxSpeedKnots = 1000.0;
inline constexpr double kKphPerKnot = 1.852;
// A course in degrees: 0 to 360.
inline bool IsCourse(double degrees) { return degrees >= 0.0 && degrees <= 360.0; }
// The digits after the decimal point of a number field (0 when none, or
// when it carries an exponent).
int Decimals(std::string_view field);
// The km/h of a VTG agrees with its knots: they are one speed written
// twice, so they differ by no more than a unit of each field's last digit
// (rounding or truncation of either).
bool SpeedsAgree(double knots, int knotsDecimals, double kph, int kphDecimals);

// Truncated toward zero; nullopt when not finite or outside the int32 range.
std::optional<int32_t> TruncateToInt32(double value);

// The leading decimal digits as an integer (0 when there are none); nullopt
// when they overflow int32.
std::optional<int32_t> LeadingDigitsToInt32(std::string_view field);

// 0..15 for a hexadecimal digit of either case, -1 otherwise.
int HexDigitValue(uint8_t b);

// A whole recorded sentence ("$...*hh" and its line end): false when it
// carries a checksum ("*" after the "$") that is not the XOR of the
// characters between "$" and "*" as two hexadecimal digits; true when it
// matches or when the line carries none.
bool LineChecksumMatches(std::string_view line);

enum class EStep { More, Done, Error };

// Strict line end (every byte collected; LF finishes; a CR changes nothing;
// any other byte, a blank included, fails once it is the third byte after
// the checksum).
EStep StrictLineEndStep(std::string& field, uint8_t b);

}  // namespace nmea
