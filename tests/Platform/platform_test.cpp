/*
 * Exercises the platform layer in independent tests: events and a hand-driven clock, file writes,
 * number text, port names, the data root, thread ids and the missing-display hint. Files are
 * written in temporary folders and read back with plain streams, so a fault in the writing code
 * cannot hide itself. Some state belongs to the whole process and needs care: the data root is put
 * back after use, and the file size limit is set only in a forked child.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include "API/Platform/Clock.h"
#include "API/Platform/DisplayCheck.h"
#include "API/Platform/Event.h"
#include "API/Platform/Files.h"
#include "API/Platform/Numbers.h"
#include "API/Platform/PortMap.h"
#include "API/Platform/Thread.h"
#include "tests/Support/Locale.h"
#include "tests/Support/TempDir.h"

using namespace std::chrono_literals;

namespace {
// A file that cannot be opened also reads as "", so comparing with "" would not tell a missing
// file from an empty one.
std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
}  // namespace

TEST(Event, AutoResetIsTakenByOneWait) {
    platform::Event e(false, false);
    EXPECT_FALSE(e.WaitFor(1ms));
    e.Set();
    EXPECT_TRUE(e.WaitFor(1ms));
    EXPECT_FALSE(e.WaitFor(1ms));
}

TEST(Event, ManualResetStaysSetUntilReset) {
    platform::Event e(true, true);
    EXPECT_TRUE(e.WaitFor(1ms));
    EXPECT_TRUE(e.WaitFor(1ms));
    e.Reset();
    EXPECT_FALSE(e.WaitFor(1ms));
    // The order of Set and the wait does not matter, since a manual-reset event stays set. Five
    // seconds is only an upper bound, and the join keeps e alive until the thread is done with it.
    std::thread t([&] { std::this_thread::sleep_for(5ms); e.Set(); });
    EXPECT_TRUE(e.WaitFor(5s));
    t.join();
}

TEST(ManualClock, MovesOnlyWhenAdvanced) {
    platform::ManualClock c;
    auto t0 = c.Now();
    EXPECT_EQ(c.Now(), t0);
    c.Advance(1500us);
    EXPECT_EQ(c.NowUs() - std::chrono::duration_cast<std::chrono::microseconds>(t0.time_since_epoch()).count(), 1500);
    // The clock stands at t0 + 1.5 ms, so the 1 ms deadline has passed. The one at 1 s has not,
    // and nothing advances the clock during the wait.
    EXPECT_TRUE(c.WaitUntil(t0 + 1ms, 1ms));
    EXPECT_FALSE(c.WaitUntil(t0 + 1s, 1ms));
}

TEST(Files, AppendAndAtomicWrite) {
    testsupport::TempDir dir;
    EXPECT_TRUE(platform::AppendToFile(dir / "a.log", "one\n"));
    EXPECT_TRUE(platform::AppendToFile(dir / "a.log", "two\n"));
    EXPECT_EQ(Slurp(dir / "a.log"), "one\ntwo\n");
    // The folder "no" does not exist, and appending must fail rather than create it.
    EXPECT_FALSE(platform::AppendToFile(dir / "no" / "a.log", "x"));

    EXPECT_TRUE(platform::WriteFileAtomically(dir / "b", "new contents"));
    EXPECT_EQ(Slurp(dir / "b"), "new contents");
    EXPECT_FALSE(std::filesystem::exists(dir / "b.tmp"));
    EXPECT_TRUE(platform::CopyFileAtomically(dir / "b", dir / "c"));
    EXPECT_EQ(Slurp(dir / "c"), "new contents");
    EXPECT_FALSE(platform::CopyFileAtomically(dir / "missing", dir / "c"));
    EXPECT_EQ(Slurp(dir / "c"), "new contents");  // a failed copy leaves the target alone
}

TEST(Files, CappedAppendRotatesOnce) {
    testsupport::TempDir dir;
    // Each line is 11 bytes, so four make 44 and a fifth would pass the cap of 50. Thirty lines
    // force repeated rotation, and file_size throws if x.log.1 was never made.
    for (int i = 0; i < 30; ++i) platform::AppendToFileCapped(dir / "x.log", std::string(10, 'a' + i % 26) + "\n", 50);
    EXPECT_LE(std::filesystem::file_size(dir / "x.log"), 50u);
    EXPECT_LE(std::filesystem::file_size(dir / "x.log.1"), 50u);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.log.1.1"));
}

// A file that cannot take the whole text (a full disk; here the file size
// limit, in a child of its own): what was written of it is taken back, so a
// log never ends inside a line, and the caller hears it failed.
TEST(Files, AnAppendCutShortIsTakenBack) {
    testsupport::TempDir dir;
    const auto file = dir.Path() / "cut.log";
    ASSERT_TRUE(platform::AppendToFile(file, "first line\n"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
        // write fail with an error that AppendToFile can handle.
        signal(SIGXFSZ, SIG_IGN);
        // The first line takes 11 bytes, so 9 of the second fit before the limit of 20 stops it.
        const rlimit limit{20, 20};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
        // The exit code is inverted: 0 means the append reported failure, as it should. _exit
        // keeps the child from running the exit handlers and flushing the output buffers it
        // inherited from the parent.
        _exit(platform::AppendToFile(file, "second line, longer than the room left\n") ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "reported written";
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "first line\n");
}

TEST(Numbers, FormatAndParseIgnoreTheLocale) {
    testsupport::DecimalCommaLocale comma;
    ASSERT_TRUE(comma.Active()) << "could not get a decimal-comma locale";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    EXPECT_STREQ(buf, "1,5");  // the C library really is using a comma now
    EXPECT_EQ(platform::FormatFixed(1234.5, 8), "1234.50000000");
    // -0.25 is exact in binary, a true tie, and goes to the even digit: -0.2, not -0.3.
    EXPECT_EQ(platform::FormatFixed(-0.25, 1), "-0.2");
    EXPECT_EQ(platform::FormatDouble(0.1), "0.1");
    EXPECT_EQ(platform::FormatGeneral(0.1 + 0.2), "0.3");
    EXPECT_EQ(platform::FormatGeneral(-3.5), "-3.5");
    EXPECT_EQ(platform::FormatGeneral(12.0), "12");
    EXPECT_EQ(platform::FormatGeneral(1e20), "1e+20");
    EXPECT_EQ(platform::FormatInt(-42), "-42");
    EXPECT_EQ(platform::FormatUInt(4294967295u), "4294967295");
    EXPECT_EQ(platform::ParseDouble("12.75"), 12.75);
    EXPECT_EQ(platform::ParseDouble(" +3.0 "), 3.0);
    // Text must parse as a whole: "1.2.3" does not become 1.2, nor "3.0" the integer 3. "-1" is
    // refused as unsigned instead of wrapping round.
    EXPECT_EQ(platform::ParseDouble("12,75"), std::nullopt);
    EXPECT_EQ(platform::ParseDouble("1.2.3"), std::nullopt);
    EXPECT_EQ(platform::ParseDouble(""), std::nullopt);
    EXPECT_EQ(platform::ParseInt("-17"), -17);
    EXPECT_EQ(platform::ParseInt("3.0"), std::nullopt);
    EXPECT_EQ(platform::ParseUInt("-1"), std::nullopt);
}

TEST(PortMap, DefaultsMappingsAndFile) {
    testsupport::TempDir dir;
    platform::PortMap map;
    EXPECT_EQ(map.Resolve("COM1"), "/dev/ttyS0");
    EXPECT_EQ(map.Resolve("com2"), "/dev/ttyS1");
    EXPECT_EQ(map.Resolve("/dev/ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(map.Resolve("COM0"), "");
    EXPECT_EQ(map.Resolve("LPT1"), "");
    EXPECT_EQ(map.Resolve(""), "");
    EXPECT_EQ(map.NameForDevice("/dev/ttyS2"), "COM3");

    // The temporary stream closes at the end of this statement, so the text is on file before
    // LoadFile reads it. The bad line is skipped without failing the load.
    std::ofstream(dir / "ports.map") << "# installation\nCOM3 = /dev/ttyUSB0\nbad line\nCOM4=/dev/pts/7\n";
    ASSERT_TRUE(map.LoadFile(dir / "ports.map"));
    EXPECT_EQ(map.Resolve("COM3"), "/dev/ttyUSB0");
    EXPECT_EQ(map.Resolve("COM4"), "/dev/pts/7");
    EXPECT_EQ(map.NameForDevice("/dev/ttyUSB0"), "COM3");
    EXPECT_EQ(map.NameForDevice("/dev/ttyS2"), "/dev/ttyS2");  // COM3 now means another device
    EXPECT_TRUE(map.LoadFile(dir / "absent.map"));
    // Removing a mapping brings back the default, COM3 to /dev/ttyS2, rather than leaving the name
    // unknown.
    map.Unmap("COM3");
    EXPECT_EQ(map.Resolve("COM3"), "/dev/ttyS2");
}

TEST(Files, DataRootDefaultsToTheExecutableFolder) {
    EXPECT_EQ(platform::ExecutableFolder(), std::filesystem::canonical("/proc/self/exe").parent_path());
    const auto saved = platform::DataRoot();
    EXPECT_EQ(saved, platform::ExecutableFolder());
    testsupport::TempDir dir;
    // The checks around this change are EXPECTs, so a failed one still reaches the line that
    // restores the root.
    platform::SetDataRoot(dir.Path());
    EXPECT_EQ(platform::DataRoot(), dir.Path());
    platform::SetDataRoot(saved);
}

TEST(Thread, IdIsTheKernelsIdOfTheCallingThread) {
    const uint32_t mine = platform::CurrentThreadId();
    // On Linux the main thread's id equals the process id, so this holds only while the test runs
    // on that thread.
    EXPECT_EQ(mine, static_cast<uint32_t>(::getpid()));  // the main thread
    uint32_t other = 0;
    std::thread t([&] { other = platform::CurrentThreadId(); });
    t.join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, mine);
}

TEST(DisplayCheck, HintOnlyWithoutAnyDisplay) {
    struct Case {
        std::map<std::string, std::string> env;
        bool hint;
    };
    const Case cases[] = {
        {{}, true},
        {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, true},
        {{{"DISPLAY", ":0"}}, false},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, false},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, false},
    };
    for (const Case& c : cases) {
        // Stands in for getenv: null for an unset variable, "" for one set but empty. The hint
        // must treat both as no display.
        const auto hint = platform::MissingDisplayHint([&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        ASSERT_EQ(hint.has_value(), c.hint) << c.env.size();
        if (hint) {
            EXPECT_NE(hint->find("xvfb-run -a scripts/run.sh"), std::string::npos);
            EXPECT_NE(hint->find("QT_QPA_PLATFORM=offscreen"), std::string::npos);
        }
    }
    EXPECT_EQ(platform::kNoDisplayExitCode, 2);
}
