#pragma once
// Building test sentences with a correct checksum.
#include <cstdint>
#include <cstdio>
#include <string>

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

}  // namespace nmeatest
