// The run screen given a recorded GPS file it cannot replay: the driver is
// told why on the message bar, and the log says it, as the program without
// screens says it. Before, the screen showed only "GPS No Communications"
// and the log that the source "has ended".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "GUI_2/MainForm/MainForm.h"
#include "tests/Support/Gui/MainFormFixture.h"
#include "tests/Support/TempDir.h"

namespace {

using testsupport::MainFormFixture;
using testsupport::MainFormOptions;

std::string ReadText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ReplayFileNotice, AMisspelledOrNonNmeaFileIsToldOnTheMessageBarAndInTheLog) {
    struct {
        const char* name;
        const char* content;  // null: no such file
        const char* told;
    } const cases[] = {
        {"misspelled", nullptr, "\" does not exist"},
        {"not NMEA", "Date,Time,Rate\n2026-12-18,10:00:00,120\n", "no GPS fix in \""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir files;
        const std::filesystem::path file = files.Path() / (c.content ? "drive.nmea" : "drvie.nmea");
        if (c.content) std::ofstream(file, std::ios::binary) << c.content;
        MainFormOptions o;
        o.Args = {file.string()};
        MainFormFixture f(o);
        TMainForm& form = f.Start();
        const std::string told = std::string(c.told) + (c.content ? file.string() + "\"" : "");
        bool shown = false;
        EXPECT_TRUE(f.WaitFor([&] {
            f.Advance(200);
            shown = shown || form.MessageBar1->GetCaption().find(told) != std::string::npos;
            return shown;
        })) << form.MessageBar1->GetCaption();
        EXPECT_NE(ReadText(f.Dir / "AVLog.Log").find(told), std::string::npos);
        f.Close();
    }
}

}  // namespace
