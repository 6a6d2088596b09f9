#pragma once
// Diagnostic log hub: numbered status channels for the run screen, an error
// line channel, the error log file "AVLog.Log" and the program-wide last
// error text. Runs on the caller's thread; any thread may call it.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>

using TFeedbackCallback = int (*)(uint32_t channel, const std::string& text);
using TErrorFeedbackCallback = void (*)(const std::string& line);

void EnableFeedback();
void DisableFeedback();
bool IsFeedbackEnabled();
// Null clears. Both return only once no call of the callback they replace
// runs on another thread, so its owner may go away then; a callback must not
// wait for a thread that is inside one of these setters.
void SetFeedbackCallback(TFeedbackCallback callback);
void SetErrorFeedbackCallback(TErrorFeedbackCallback callback);

void SendFeedback(uint32_t channel, const std::string& text);
void SendFeedbackChannel1(const std::string& text);
void SendFeedbackChannel4(const std::string& text);
void SendErrorFeedback(const std::string& where, const std::string& what);

// Texts for the driver: the run screen shows each on its message bar.
constexpr uint32_t kDriverNoticeChannel = 70;
// Said once to the driver: a line in "AVLog.Log" and the text on the notice
// channel.
void SendDriverNotice(const std::string& text);

// Appends "yyyymmdd-hh:mm:ss.mmm-->text\n" to "AVLog.Log" in the log folder.
// Works whether the hub is enabled or not; a line that cannot be written is
// dropped (never left in part): false. The file is capped (see kLogFileCap)
// with one rotated copy "AVLog.Log.1".
bool WriteToLogFile(const std::string& text);
// Whether the last line this thread wrote to the log reached the file (true
// before it wrote any): a message that sends the driver to the log for
// details says so only then.
bool LogTookLastLine();
constexpr uint64_t kLogFileCap = 8u * 1024u * 1024u;

// Where "AVLog.Log" is written (default: the data root).
void SetLogFolder(const std::filesystem::path& folder);
std::filesystem::path GetLogFolder();

void FormatLogTimestamp(std::string& out);
void IntToAnsiString(int32_t number, std::string& out);
void GetEmptyText(std::string& out);

std::string LastErrorText();
void SetLastErrorText(const std::string& text);

// The program-wide catch convention: call inside a catch block. Builds
// "path:line -- message" (or "path:line -- Exception Occurred" for an
// exception that is not a std::exception), stores it as the last error text,
// writes it to the log file and returns it. `file` is __FILE__; the path is
// reported below the source root and without its extension.
std::string ReportCaughtException(const char* file, int line);
// The same text without storing or logging it.
std::string FormatCaughtException(const char* file, int line, std::exception_ptr ex);
// "API/Config_Stuff/LayoutParams" from an absolute __FILE__.
std::string SourcePathForLog(const char* file);

#define AV_REPORT_EXCEPTION() ::ReportCaughtException(__FILE__, __LINE__)
