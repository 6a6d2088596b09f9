// The drive generator as a developer runs it: help and unknown options
// write nothing where it is started, a file name writes the drive.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/Support/JobFileMaker.h"
#include "tests/Support/ProcessRun.h"
#include "tests/Support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Runs the tool in `cwd`; what it prints is kept apart, in `scratch`.
testsupport::ProcessRun RunDriveTool(const std::vector<std::string>& args, const fs::path& cwd,
                                     const fs::path& scratch) {
#ifdef AV_NMEA_DRIVE_PROGRAM
    // The program comes in through a macro, so whether there is a tool to run is settled at
    // compile time.
    return testsupport::RunCommand(AV_NMEA_DRIVE_PROGRAM, args, scratch, cwd);
#else
    (void)args, (void)cwd, (void)scratch;
    // Never reached by the tests: without the macro both skip before they call this. It only keeps
    // the helper compiling.
    return {};
#endif
}

// A default-made iterator is the end iterator, so a folder is empty when its first position is
// already the end.
bool IsEmptyFolder(const fs::path& p) { return fs::directory_iterator(p) == fs::directory_iterator(); }

TEST(NmeaDriveTool, HelpAndUnknownOptionsWriteNothing) {
#ifndef AV_NMEA_DRIVE_PROGRAM
    GTEST_SKIP() << "the developer tools are not built";
#endif
    struct Case {
        std::vector<std::string> args;
        int status;
        // Help that was asked for goes to stdout with status 0; a refused command line gets the
        // same usage text on stderr with status 2.
        bool usageOnStdout;
    };
    const Case cases[] = {
        {{"--help"}, 0, true},
        {{"-h"}, 0, true},
        {{"--output"}, 2, false},
        {{"-x"}, 2, false},
        {{"--short-field"}, 2, false},
        {{"--short-field", "--help"}, 2, false},
        {{"--help", "drive.nmea"}, 2, false},
        {{"a.nmea", "b.nmea"}, 2, false},
    };
    for (const Case& c : cases) {
        // The trace shows two arguments at most, and front() needs each case to have at least one.
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : std::string()));
        testsupport::TempDir cwd, scratch;
        const testsupport::ProcessRun r = RunDriveTool(c.args, cwd.Path(), scratch.Path());
        EXPECT_EQ(r.status, c.status);
        const std::string& usage = c.usageOnStdout ? r.out : r.err;
        // rfind with position 0 can match only at the start, so this is a starts-with check.
        EXPECT_EQ(usage.rfind("usage: nmea_drive", 0), 0u) << usage;
        EXPECT_EQ(c.usageOnStdout ? r.err : r.out, "");
        EXPECT_TRUE(IsEmptyFolder(cwd.Path())) << "nothing is written";
    }
}

TEST(NmeaDriveTool, AFileNameGetsTheDrive) {
#ifndef AV_NMEA_DRIVE_PROGRAM
    GTEST_SKIP() << "the developer tools are not built";
#endif
    testsupport::TempDir cwd, scratch;
    const testsupport::ProcessRun r = RunDriveTool({"drive.nmea"}, cwd.Path(), scratch.Path());
    // Stops here on failure, with the tool's own message, before a file that may not exist is
    // read.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testsupport::ReadFileBytes(cwd.Path() / "drive.nmea"), testsupport::ReadFileBytes(testsupport::ProjectDataDir() / "sample_drive.nmea"));

    const testsupport::ProcessRun s = RunDriveTool({"--short-field", "short.nmea"}, cwd.Path(), scratch.Path());
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(testsupport::ReadFileBytes(cwd.Path() / "short.nmea"), testsupport::ReadFileBytes(testsupport::ProjectDataDir() / "short_field.nmea"));
    // The short-field run also leaves a second file, named after the output: short.nmea gives
    // short.closings.
    EXPECT_TRUE(fs::exists(cwd.Path() / "short.closings"));
}

}  // namespace
