#pragma once
// Switches the C library (and the C++ global locale) to a decimal-comma
// locale for the life of the object, so tests can show that no stored or sent
// number depends on the locale. The locale is built with localedef when the
// system does not have it; a failure to get one fails the test (never skips).
#include <string>

namespace testsupport {

class DecimalCommaLocale {
public:
    DecimalCommaLocale();
    ~DecimalCommaLocale();
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;
    // True when the decimal point is now a comma.
    bool Active() const { return active_; }

private:
    bool active_ = false;
    std::string oldLocale_;
};

}  // namespace testsupport
