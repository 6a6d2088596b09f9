#include "API/Geometry/LogHub.h"

#include <atomic>
#include <ctime>
#include <mutex>
#include <sys/time.h>

#include "API/Platform/Files.h"
#include "API/Platform/Numbers.h"
#include "API/Platform/Thread.h"

namespace {

// The lock lives for the whole program: callers on other threads may still
// take it after DisableFeedback.
std::recursive_mutex& HubMutex() {
    static auto* m = new std::recursive_mutex;
    return *m;
}

std::mutex& StateMutex() {
    static auto* m = new std::mutex;
    return *m;
}

std::atomic<bool> g_enabled{false};
std::atomic<TFeedbackCallback> g_feedback{nullptr};
std::atomic<TErrorFeedbackCallback> g_errorFeedback{nullptr};

std::string& LastError() {
    static auto* s = new std::string;
    return *s;
}

std::filesystem::path& LogFolderSlot() {
    static auto* p = new std::filesystem::path;
    return *p;
}


void AppendPadded(std::string& out, long value, int width) {
    std::string digits = platform::FormatInt(value);
    if (static_cast<int>(digits.size()) < width) out.append(static_cast<size_t>(width) - digits.size(), '0');
    out += digits;
}

}  // namespace

void EnableFeedback() { g_enabled.store(true); }
void DisableFeedback() { g_enabled.store(false); }
bool IsFeedbackEnabled() { return g_enabled.load(); }
// The callbacks run under the hub's lock; taking it here means a call of the
// old callback on another thread has ended when the setter returns, so the
// run screen may be freed right after it clears its callback. (On the thread
// of a running callback the lock is already held: it cannot wait for itself.)
void SetFeedbackCallback(TFeedbackCallback callback) {
    std::lock_guard<std::recursive_mutex> lock(HubMutex());
    g_feedback.store(callback);
}
void SetErrorFeedbackCallback(TErrorFeedbackCallback callback) {
    std::lock_guard<std::recursive_mutex> lock(HubMutex());
    g_errorFeedback.store(callback);
}

void SendFeedback(uint32_t channel, const std::string& text) {
    if (!g_enabled.load()) return;
    std::lock_guard<std::recursive_mutex> lock(HubMutex());
    if (auto cb = g_feedback.load()) cb(channel, text);
}

void SendDriverNotice(const std::string& text) {
    WriteToLogFile(text);
    SendFeedback(kDriverNoticeChannel, text);
}

void SendFeedbackChannel1(const std::string& text) { SendFeedback(1, text); }
void SendFeedbackChannel4(const std::string& text) { SendFeedback(4, text); }

void SendErrorFeedback(const std::string& where, const std::string& what) {
    if (!g_enabled.load() || !g_errorFeedback.load()) return;
    std::string line;
    AppendPadded(line, static_cast<long>(platform::CurrentThreadId()), 5);
    line += " # ";
    line += "\t";
    line += platform::FormatInt(static_cast<int64_t>(std::time(nullptr)));
    line += " [-E-] \t";
    line += where;
    line += "\t";
    line += what;
    line += "\n";
    std::lock_guard<std::recursive_mutex> lock(HubMutex());
    if (auto cb = g_errorFeedback.load()) cb(line);
}

void SetLogFolder(const std::filesystem::path& folder) {
    std::lock_guard<std::mutex> lock(StateMutex());
    LogFolderSlot() = folder;
}

std::filesystem::path GetLogFolder() {
    {
        std::lock_guard<std::mutex> lock(StateMutex());
        if (!LogFolderSlot().empty()) return LogFolderSlot();
    }
    return platform::DataRoot();
}

void FormatLogTimestamp(std::string& out) {
    struct timeval tv {};
    ::gettimeofday(&tv, nullptr);
    struct tm local {};
    time_t secs = tv.tv_sec;
    ::localtime_r(&secs, &local);
    out.clear();
    AppendPadded(out, local.tm_year + 1900, 4);
    AppendPadded(out, local.tm_mon + 1, 2);
    AppendPadded(out, local.tm_mday, 2);
    out += '-';
    AppendPadded(out, local.tm_hour, 2);
    out += ':';
    AppendPadded(out, local.tm_min, 2);
    out += ':';
    AppendPadded(out, local.tm_sec, 2);
    out += '.';
    AppendPadded(out, static_cast<long>(tv.tv_usec / 1000), 3);
}

namespace {
thread_local bool t_logTookLastLine = true;
}  // namespace

bool WriteToLogFile(const std::string& text) {
    bool took = false;
    try {
        std::string line;
        FormatLogTimestamp(line);
        line += "-->";
        line += text;
        line += "\n";
        took = platform::AppendToFileCapped(GetLogFolder() / "AVLog.Log", line, kLogFileCap);
    } catch (...) {
        // A log line that cannot be written is dropped.
    }
    t_logTookLastLine = took;
    return took;
}

bool LogTookLastLine() { return t_logTookLastLine; }

void IntToAnsiString(int32_t number, std::string& out) { out = platform::FormatInt(number); }

void GetEmptyText(std::string& out) { out.clear(); }

std::string LastErrorText() {
    std::lock_guard<std::mutex> lock(StateMutex());
    return LastError();
}

void SetLastErrorText(const std::string& text) {
    std::lock_guard<std::mutex> lock(StateMutex());
    LastError() = text;
}

std::string SourcePathForLog(const char* file) {
    // __FILE__ is relative to the checkout (-ffile-prefix-map), or to the
    // build folder when the compiler cache rewrote the source path.
    std::string path = file ? file : "";
#ifdef AV_SOURCE_FROM_BUILD
    // A build outside the checkout: "../<checkout>/tests/x.cpp".
    const std::string checkout = std::string(AV_SOURCE_FROM_BUILD) + "/";
    if (checkout.size() > 1 && path.starts_with(checkout)) path.erase(0, checkout.size());
#endif
    while (path.starts_with("../") || path.starts_with("./")) path.erase(0, path.find('/') + 1);
    auto slash = path.find_last_of('/');
    auto dot = path.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
    return path;
}

std::string FormatCaughtException(const char* file, int line, std::exception_ptr ex) {
    std::string text = SourcePathForLog(file) + ":" + platform::FormatInt(line) + " -- ";
    try {
        if (ex) std::rethrow_exception(ex);
        text += "Exception Occurred";
    } catch (const std::exception& e) {
        text += e.what();
    } catch (...) {
        text += "Exception Occurred";
    }
    return text;
}

std::string ReportCaughtException(const char* file, int line) {
    std::string text;
    try {
        text = FormatCaughtException(file, line, std::current_exception());
        SetLastErrorText(text);
        WriteToLogFile(text);
    } catch (...) {
        // Reporting must never throw out of a catch block.
    }
    return text;
}
