/*
 * Stamps a version record with the build's version text and the local time as a day number, at
 * construction and again whenever Stamp runs.
 */
#include "API/Config_Stuff/DBVersion.h"

#include <time.h>

#include <chrono>

#include "API/Platform/Version.h"

CDBVersion::CDBVersion(int32_t id) : Id(id) { Stamp(); }

void CDBVersion::Stamp() {
    GetFileVersionText(Version);
    auto now = std::chrono::system_clock::now();
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    // The zone conversion takes whole seconds, so the rest is added as a day fraction: 500000 us
    // is about 0.0000058.
    DateStamp = LocalDateTimeValue(us / 1000000) + static_cast<double>(us % 1000000) / 86400e6;
}

void CDBVersion::DescribeColumns(DBColumns& c) {
    c.Key("Id", Id);
    c.Text("Version", Version);
    c.Float("DateStamp", DateStamp);
    c.StandardReserved(DBOnUpdate::Keep);
}

void GetFileVersionText(std::string& out) { out = AV_VERSION_TEXT; }

double LocalDateTimeValue(int64_t unixSeconds) {
    time_t t = static_cast<time_t>(unixSeconds);
    struct tm local {};
    localtime_r(&t, &local);
    // Seconds east of UTC at that moment, so the value reads as local time.
    int64_t localSeconds = unixSeconds + local.tm_gmtoff;
    constexpr double kUnixEpochDay = 25569.0;  // 1970-01-01 as days since 1899-12-30
    // 64800 s in a zone two hours east of UTC gives 72000, hence 25569.8333.
    return kUnixEpochDay + static_cast<double>(localSeconds) / 86400.0;
}
