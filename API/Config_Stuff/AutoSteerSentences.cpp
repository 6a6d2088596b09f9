// The "$PMJW1" sentences the system sends to the autosteer controller. All
// numbers are written with a decimal point whatever the locale: a comma
// would shift every field after it on the controller's side.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "API/Config_Stuff/AutoSteerParams.h"
#include "API/Platform/Numbers.h"

namespace {

// Fixed decimals; a value that rounds to zero is written without a sign.
std::string Fixed(double value, int decimals) {
    std::string text = platform::FormatFixed(value, decimals);
    if (!text.empty() && text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
    return text;
}

// Truncated toward zero and held inside int32 (a runaway value must not be
// undefined behaviour on the steering path).
int64_t TruncatedInt(double value) {
    if (std::isnan(value)) return 0;
    const double t = std::trunc(value);
    if (t <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (t >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int64_t>(t);
}

// Appends the checksum of everything so far (which ends with "*") and CR LF.
std::string Finish(std::string text) {
    text += CAutoSteerParams::SentenceChecksum(text);
    text += "\r\n";
    return text;
}

}  // namespace

std::string CAutoSteerParams::SentenceChecksum(const std::string& sentence) {
    const size_t dollar = sentence.find('$');
    const size_t from = dollar == std::string::npos ? 0 : dollar + 1;
    const size_t star = sentence.find('*', from);
    const size_t to = star == std::string::npos ? sentence.size() : star;
    uint8_t x = 0;
    for (size_t i = from; i < to; ++i) x ^= static_cast<uint8_t>(sentence[i]);
    static const char kHex[] = "0123456789ABCDEF";
    return std::string{kHex[x >> 4], kHex[x & 0x0F]};
}

std::string CAutoSteerParams::AutoSteerIntToText(int32_t value) { return platform::FormatInt(value); }

std::string CAutoSteerParams::BuildEngageSentence() const { return Finish("$PMJW1,E*"); }

std::string CAutoSteerParams::BuildDisengageSentence() const { return Finish("$PMJW1,D*"); }

std::string CAutoSteerParams::BuildOrientationSentence() const {
    return Finish(PodOrientation.load() == 1 ? "$PMJW1,O,S*" : "$PMJW1,O,B*");
}

// The GPS link builds it when the controller asks for set-up, while the
// setup pages may commit: every value is a shared field, read once.
std::string CAutoSteerParams::BuildConfigSentence() const {
    std::string s = "$PMJW1,K,";
    s += CalibrateTilt.load() ? "T" : "0";
    s += ',';
    s += ConfigFlagF.load() ? "F" : "0";
    s += ',';
    s += Fixed(ConfigValue1.load(), 1);
    s += ',';
    s += Fixed(ConfigValue2.load(), 1);
    s += ',';
    s += Fixed(AntennaHeight.load(), 1);
    s += ',';
    s += Fixed(MinimumSpeed.load(), 1);
    s += '*';
    return Finish(std::move(s));
}

std::string CAutoSteerParams::BuildSteerSentence() const {
    std::string s = "$PMJW1,B,";
    s += platform::FormatInt(SteerWheelTarget);
    s += ',';
    s += Fixed(SteerLineHeading, 7);
    s += ',';
    s += platform::FormatInt(TruncatedInt(SteerCrossTrack * 1000.0));  // millimetres
    s += ',';
    s += platform::FormatInt(ValveShotTime);
    s += ',';
    s += Fixed(ValveActuation, 1);
    s += ',';
    s += platform::FormatInt(ValveDirection);
    s += '*';
    return Finish(std::move(s));
}
