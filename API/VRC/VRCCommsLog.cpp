/*
 * Appends one stamped entry at a time to a capped log file; the lock covers both the stamp and the
 * file write, so entries are not mixed.
 */
#include "API/VRC/VRCCommsLog.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "API/Platform/Files.h"

CVRCCommsLog::CVRCCommsLog(std::filesystem::path path, uint64_t maxBytes)
    : m_Path(std::move(path)), m_MaxBytes(maxBytes) {}

std::string CVRCCommsLog::Timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    // The re-entrant form fills a local tm, so Timestamp can be called from several threads
    // without the log's lock.
    localtime_r(&secs, &local);
    char text[40];
    // A clock set before 1970 can give a negative remainder, printed as 000.
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, int(ms < 0 ? 0 : ms));
    return text;
}

void CVRCCommsLog::Write(std::string_view text) {
    // Stamped under the lock, so the entries of both threads stay in order.
    std::lock_guard<std::mutex> lock(m_Lock);
    std::string entry = Timestamp();
    entry += "-->";
    entry.append(text);
    platform::AppendToFileCapped(m_Path, entry, m_MaxBytes);
}
