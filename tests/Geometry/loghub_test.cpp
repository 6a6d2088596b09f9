/*
 * Drives the log hub through its free functions and checks what reaches the registered callbacks
 * and the AVLog.Log file. The hub's state is shared by the whole program, so the fixture points it
 * at a temporary folder and at two recording callbacks before each test and undoes both
 * afterwards. Feedback passes only between EnableFeedback and DisableFeedback, while writing to
 * the log file needs no enabling. The tests then read back the recorded globals or the file's
 * lines and compare them with exact texts or patterns.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "API/Geometry/LogHub.h"
#include "tests/Support/TempDir.h"

namespace {

std::vector<std::pair<uint32_t, std::string>> g_channel;
std::vector<std::string> g_errors;

// The callbacks are free functions with no object of their own, so what they receive goes into the
// globals above, which SetUp empties so that one test's calls are not counted in the next.
int RecordChannel(uint32_t channel, const std::string& text) {
    g_channel.emplace_back(channel, text);
    return 0;
}
void RecordError(const std::string& line) { g_errors.push_back(line); }

std::vector<std::string> ReadLines(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::vector<std::string> lines;
    // getline strips the newline, so the lengths and endings checked later are those of the text
    // alone. A file that cannot be opened gives an empty list.
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

class LogHubTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_channel.clear();
        g_errors.clear();
        SetLogFolder(dir.Path());
        SetFeedbackCallback(&RecordChannel);
        SetErrorFeedbackCallback(&RecordError);
    }
    void TearDown() override {
        // Runs before the dir member is destroyed, so the hub has let go of the folder and of both
        // callbacks by then.
        DisableFeedback();
        SetFeedbackCallback(nullptr);
        SetErrorFeedbackCallback(nullptr);
        SetLogFolder({});
    }
    testsupport::TempDir dir;
};

}  // namespace

TEST_F(LogHubTest, CallbacksRunOnlyWhileEnabled) {
    SendFeedback(3, "before");
    // Sent while disabled: the check at the end that g_errors is empty shows the line was dropped,
    // not kept until EnableFeedback.
    SendErrorFeedback("where", "what");
    EnableFeedback();
    SendFeedback(3, "during");
    SendFeedbackChannel1("one");
    // Empty text is still a message: channel 4 must be called with "".
    SendFeedbackChannel4("");
    DisableFeedback();
    SendFeedback(3, "after");
    ASSERT_EQ(g_channel.size(), 3u);
    EXPECT_EQ(g_channel[0], (std::pair<uint32_t, std::string>{3, "during"}));
    EXPECT_EQ(g_channel[1], (std::pair<uint32_t, std::string>{1, "one"}));
    EXPECT_EQ(g_channel[2], (std::pair<uint32_t, std::string>{4, ""}));
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(LogHubTest, ErrorLineFormat) {
    EnableFeedback();
    SendErrorFeedback("GGA", "bad checksum");
    ASSERT_EQ(g_errors.size(), 1u);
    // Thread id padded to five digits, " # ", tab, seconds since 1970, marker, where, what.
    std::regex form(R"(^\d{5,} # \t\d+ \[-E-\] \tGGA\tbad checksum\n$)");
    EXPECT_TRUE(std::regex_match(g_errors[0], form)) << g_errors[0];

    // Feedback stays enabled here, so only the missing callback can stop the second line; the
    // count stays at 1.
    SetErrorFeedbackCallback(nullptr);
    SendErrorFeedback("GGA", "ignored");
    EXPECT_EQ(g_errors.size(), 1u);
}

TEST_F(LogHubTest, WriteToLogFileAppendsTimestampedLines) {
    WriteToLogFile("first");  // works while the hub is disabled
    WriteToLogFile("second");
    auto lines = ReadLines(dir / "AVLog.Log");
    ASSERT_EQ(lines.size(), 2u);
    std::regex form(R"(^\d{8}-\d{2}:\d{2}:\d{2}\.\d{3}-->(first|second)$)");
    EXPECT_TRUE(std::regex_match(lines[0], form)) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("-->first"));
    EXPECT_TRUE(lines[1].ends_with("-->second"));
}

TEST_F(LogHubTest, UnwritableFolderThrowsNothing) {
    // Two levels are missing. Only the absence of an exception is required here; the return value
    // is left open.
    SetLogFolder(dir / "missing" / "deeper");
    EXPECT_NO_THROW(WriteToLogFile("lost"));
    // A file where the folder should be fails even for root.
    std::ofstream(dir / "plain") << "x";
    SetLogFolder(dir / "plain");
    EXPECT_FALSE(WriteToLogFile("lost"));
    EXPECT_FALSE(LogTookLastLine()) << "a box must not send the driver to it";
    // Still the single byte "x", so the failed write did not touch the file standing in the
    // folder's place.
    EXPECT_EQ(std::filesystem::file_size(dir / "plain"), 1u);
    SetLogFolder(dir.Path());
    // A failure does not stick: with a good folder set again, the next write succeeds and
    // LogTookLastLine turns true.
    EXPECT_TRUE(WriteToLogFile("kept"));
    EXPECT_TRUE(LogTookLastLine());
    // Root is not held back by the 0500 mode, so this part would prove nothing when run as root.
    if (::geteuid() != 0) {
        std::filesystem::create_directory(dir / "ro");
        ::chmod((dir / "ro").c_str(), 0500);
        SetLogFolder(dir / "ro");
        EXPECT_NO_THROW(WriteToLogFile("lost"));
    }
}

TEST_F(LogHubTest, LogFileIsCappedWithOneRotatedCopy) {
    const std::string text(100 * 1024, 'x');
    // Enough lines to fill the cap about twice over, plus five, so at least one rotation must
    // happen whatever the cap's value.
    const int lines = static_cast<int>(kLogFileCap / text.size()) * 2 + 5;
    for (int i = 0; i < lines; ++i) WriteToLogFile(text);
    auto size = std::filesystem::file_size(dir / "AVLog.Log");
    EXPECT_LE(size, kLogFileCap);
    EXPECT_TRUE(std::filesystem::exists(dir / "AVLog.Log.1"));
    EXPECT_LE(std::filesystem::file_size(dir / "AVLog.Log.1"), kLogFileCap);
    // Every line still whole.
    for (const auto& l : ReadLines(dir / "AVLog.Log")) EXPECT_EQ(l.size(), 21 + 3 + text.size());
}

TEST_F(LogHubTest, CatchConventionText) {
    try {
        throw std::runtime_error("disk gone");
    } catch (...) {
        // Called inside the catch block, since it describes the exception being handled. It also
        // writes the text to the log, which is why two lines are found there at the end.
        std::string text = AV_REPORT_EXCEPTION();
        EXPECT_TRUE(text.starts_with("tests/Geometry/loghub_test:")) << text;
        EXPECT_TRUE(text.ends_with(" -- disk gone")) << text;
        EXPECT_EQ(LastErrorText(), text);
    }
    try {
        // An int carries no what() text, so the fixed wording is expected instead.
        throw 42;
    } catch (...) {
        std::string text = AV_REPORT_EXCEPTION();
        EXPECT_TRUE(text.ends_with(" -- Exception Occurred")) << text;
    }
    auto lines = ReadLines(dir / "AVLog.Log");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("tests/Geometry/loghub_test:"), std::string::npos);
    EXPECT_EQ(SourcePathForLog("API/Config_Stuff/LayoutParams.cpp"), "API/Config_Stuff/LayoutParams");
    // The leading "../" steps are dropped as well as the extension.
    EXPECT_EQ(SourcePathForLog("../../API/Kernel/Kernel.cpp"), "API/Kernel/Kernel");
}

TEST(LogHubHelpers, TextHelpers) {
    std::string s = "x";
    IntToAnsiString(-1234, s);
    EXPECT_EQ(s, "-1234");
    GetEmptyText(s);
    EXPECT_EQ(s, "");
    // Local time to the minute, read before and after in case it turns over.
    const auto localMinute = [] {
        const time_t now = ::time(nullptr);
        struct tm local {};
        ::localtime_r(&now, &local);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y%m%d-%H:%M", &local);
        return std::string(buf);
    };
    // If the clock passes from 12:00 to 12:01 around the call, the stamp matches one of the two
    // readings.
    const std::string before = localMinute();
    FormatLogTimestamp(s);
    const std::string after = localMinute();
    EXPECT_TRUE(std::regex_match(s, std::regex(R"(^\d{8}-\d{2}:\d{2}:\d{2}\.\d{3}$)"))) << s;
    EXPECT_TRUE(s.starts_with(before) || s.starts_with(after)) << s << " " << before;
}
