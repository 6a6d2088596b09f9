// The built program as real processes in a temporary data root: the display
// check, a run on the recorded drive until SIGTERM, a second copy taking over
// from the first (in order, or by force when the first does not react), and
// a lock held by another program.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "API/Platform/SingleInstance.h"
#include "GUI_2/Main/Program.h"
#include "tests/GUI_Main/ProgramData.h"
#include "tests/GUI_Main/ProgramProcess.h"
#include "tests/Support/SmallDisk.h"
#include "tests/Support/TempDir.h"

namespace {

using namespace programtest;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ProgramProcessTest : public ::testing::Test {
protected:
    Process::Setup Program(std::vector<std::string> args = {}) {
        Process::Setup s;
        s.Args = {AV_PROGRAM_BINARY};
        for (auto& a : args) s.Args.push_back(a);
        s.Environment = {"AV_DATA_ROOT=" + root.Path().string(), "QT_QPA_PLATFORM=offscreen"};
        return s;
    }
    std::string Log() { return Slurp(root / "AVLog.Log"); }
    bool WaitForLog(const std::string& line, int count, Process& p) {
        return programtest::WaitForLog(root.Path(), line, count, p);
    }
    std::string Replay() { return (testsupport::ProjectDataDir() / "sample_drive.nmea").string(); }

    testsupport::TempDir root;
};

TEST_F(ProgramProcessTest, WithoutADisplayTheProgramAndTheRunScriptSayHowToRun) {
    Process::Setup program = Program();
    program.Unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    program.Environment = {"AV_DATA_ROOT=" + root.Path().string()};
    Process p(program);
    EXPECT_NE(p.ErrorUntil("\n\n").find("xvfb-run -a scripts/run.sh"), std::string::npos);
    EXPECT_TRUE(ExitedWith(p.Wait(), 2));
    EXPECT_FALSE(fs::exists(root / "AVLog.Log")) << "nothing starts without a display";

    Process::Setup script;
    script.Args = {(fs::path(AV_SOURCE_DIR) / "scripts" / "run.sh").string()};
    script.Unset = program.Unset;
    Process s(script);
    EXPECT_NE(s.ErrorUntil("QT_QPA_PLATFORM=offscreen scripts/run.sh").find("QT_QPA_PLATFORM=offscreen"),
              std::string::npos);
    const int status = s.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
}

// A first start (no job yet) waits in job selection; SIGTERM ends it in
// order with status 0, without the run screen, and frees the lock.
TEST_F(ProgramProcessTest, AFirstStartWaitsInJobSelectionUntilTerminated) {
    Process p(Program({Replay()}));
    ASSERT_TRUE(WaitForLog(TProgram::kJobSelectionLine, 1, p)) << Log();
    EXPECT_TRUE(p.Running());
    p.Signal(SIGTERM);
    EXPECT_TRUE(ExitedWith(p.Wait(), 0));
    const std::string log = Log();
    EXPECT_EQ(Count(log, TProgram::kEndedLine), 1) << log;
    EXPECT_EQ(Count(log, TProgram::kRunScreenLine), 0) << log;
    EXPECT_TRUE(fs::exists(ConfigFile(root.Path())));
    EXPECT_TRUE(fs::exists(root / "Backup" / ConfigDbFileName));
    platform::CSingleInstance after(root.Path());
    EXPECT_EQ(after.Acquire({0ms, 0ms}), platform::eInstanceResult::Acquired);
}

// The data root on a small file system of the program's own (a tmpfs in a
// mount namespace) that is full when SIGTERM comes: the save at the end
// fails, and the one signal still ends the program in order. Nobody may be
// there to touch a box: the failure goes to standard error, naming the
// full disk, not another program.
TEST_F(ProgramProcessTest, OnAFullDiskOneSignalEndsTheProgramAndTheFullDiskIsNamed) {
    if (!fs::exists("/usr/bin/unshare") || geteuid() != 0) GTEST_SKIP() << "mounting needs unshare and root";
    Process::Setup s = Program();
    s.Args = {"/usr/bin/unshare", "-m",       "--propagation", "private", "/bin/sh", "-c",
              "mount -t tmpfs -o size=8m tmpfs \"$0\" || exit 97; exec \"$@\"",
              root.Path().string(), AV_PROGRAM_BINARY, Replay()};
    Process p(s);
    // The data root as the program sees it.
    const fs::path inside = fs::path("/proc/" + std::to_string(p.Pid()) + "/root") / root.Path().relative_path();
    if (!programtest::WaitForLog(inside, TProgram::kJobSelectionLine, 1, p)) {
        if (ExitedWith(p.Wait(), 97)) GTEST_SKIP() << "no tmpfs can be mounted here";
        FAIL() << p.ErrorUntil([](const std::string&) { return false; });
    }
    ASSERT_TRUE(testsupport::FillDisk(inside / "filler", 0));
    p.Signal(SIGTERM);
    const auto until = std::chrono::steady_clock::now() + 90s;
    while (p.Running() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    ASSERT_FALSE(p.Running()) << "one SIGTERM did not end the program";
    EXPECT_TRUE(ExitedWith(p.Wait(), 0));
    const std::string err = p.ErrorUntil([](const std::string&) { return false; });
    EXPECT_NE(err.find("THE SETTINGS COULD NOT BE SAVED (database or disk is full)"), std::string::npos) << err;
    EXPECT_EQ(err.find("CLOSE ANY OTHER PROGRAM"), std::string::npos) << err;
}

// A second copy ends the first through its orderly shut-down (the job's
// queued write in the file, its preview drawn, the configuration saved) and
// then runs itself.
TEST_F(ProgramProcessTest, SecondCopyMakesTheFirstShutDownInOrderAndTakesOver) {
    const SDataRoot data = MakeDataRootWithJob(root.Path());
    Process first(Program({Replay()}));
    ASSERT_TRUE(WaitForLog(TProgram::kRunScreenLine, 1, first)) << Log();
    EXPECT_FALSE(fs::exists(PreviewOf(data.JobFile)));

    Process second(Program({Replay()}));
    EXPECT_TRUE(ExitedWith(first.Wait(), 0));
    // The first copy's end came before the second copy's start-up went on.
    EXPECT_EQ(QueryNumber(data.JobFile, "SELECT COUNT(*) FROM SectionData"), 2);
    EXPECT_EQ(QueryNumber(data.JobFile, "SELECT NumSections FROM SectionData WHERE Id = 2"), 3);
    EXPECT_TRUE(fs::exists(PreviewOf(data.JobFile)));
    // The run screen's close wrote the job's history record.
    EXPECT_EQ(QueryNumber(ConfigFile(root.Path()),
                          "SELECT BoundaryArea FROM JobsHistories WHERE Id = " + std::to_string(data.HistoryId)),
              0.0);

    ASSERT_TRUE(WaitForLog(TProgram::kRunScreenLine, 2, second)) << Log();
    EXPECT_EQ(Slurp(root / platform::CSingleInstance::kLockFileName), std::to_string(second.Pid()) + "\n");
    second.Signal(SIGTERM);
    EXPECT_TRUE(ExitedWith(second.Wait(), 0));
    EXPECT_EQ(Count(Log(), TProgram::kEndedLine), 2);
}

// A first copy that never takes SIGTERM (blocked here) is killed once the
// orderly end's bound has passed, and the second copy runs.
TEST_F(ProgramProcessTest, FirstCopyThatIgnoresTerminateIsKilledAfterTheBound) {
    MakeDataRootWithJob(root.Path());
    Process::Setup deaf = Program({Replay()});
    deaf.BlockTerminate = true;
    Process first(deaf);
    ASSERT_TRUE(WaitForLog(TProgram::kRunScreenLine, 1, first)) << Log();

    Process second(Program({Replay()}));
    const int status = first.Wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    ASSERT_TRUE(WaitForLog(TProgram::kRunScreenLine, 2, second)) << Log();
    second.Signal(SIGTERM);
    EXPECT_TRUE(ExitedWith(second.Wait(), 0));
}

// The lock belongs to this test program, not to a copy of the program: the
// message, no signal sent to the holder, the lock untouched. The message box
// stays until the program is told to end.
TEST_F(ProgramProcessTest, LockHeldByAnotherProgramGivesTheMessageAndIsLeftAlone) {
    const auto path = root / platform::CSingleInstance::kLockFileName;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    const std::string pidText = std::to_string(getpid()) + "\n";
    ASSERT_EQ(write(fd, pidText.data(), pidText.size()), ssize_t(pidText.size()));
    static volatile sig_atomic_t terms = 0;
    struct sigaction sa {}, old{};
    sa.sa_handler = [](int) { terms = terms + 1; };
    sigaction(SIGTERM, &sa, &old);

    Process p(Program());
    EXPECT_NE(p.ErrorUntil("requested!").find("Could not open process requested!"), std::string::npos);
    p.Signal(SIGTERM);
    EXPECT_TRUE(ExitedWith(p.Wait(), kStartFailedExitCode));
    EXPECT_EQ(terms, 0);
    EXPECT_EQ(Slurp(path), pidText);
    EXPECT_FALSE(fs::exists(ConfigFile(root.Path()))) << "the configuration is not opened";
    platform::CSingleInstance probe(root.Path());
    EXPECT_NE(probe.Acquire({0ms, 0ms}), platform::eInstanceResult::Acquired);
    sigaction(SIGTERM, &old, nullptr);
    close(fd);
}

// The command that runs `program` with `path` read-only to it: for root
// (who writes any file whatever its mode) a read-only bind mount in a mount
// namespace of the run's own; for others the path's mode. Empty when root
// may not mount here.
std::vector<std::string> WithReadOnly(const fs::path& path, std::vector<std::string> program) {
    if (geteuid() != 0) {
        fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        return program;
    }
    if (!fs::exists("/usr/bin/unshare")) return {};
    std::vector<std::string> command = {"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                                        "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" || exit 97; "
                                        "exec \"$@\"",
                                        path.string()};
    command.insert(command.end(), program.begin(), program.end());
    return command;
}

// The last job's file refuses writes (write-protected, read-only storage):
// the screen program does not drive it. The load fails naming the file and
// why, the run screen does not open, the file stays as it was, and SIGTERM
// ends the program in order.
TEST_F(ProgramProcessTest, AJobFileThatCannotBeWrittenIsNotOpened) {
    const SDataRoot data = MakeDataRootWithJob(root.Path());
    Process::Setup s = Program();
    s.Args = WithReadOnly(data.JobFile, {AV_PROGRAM_BINARY});
    if (s.Args.empty()) GTEST_SKIP() << "root needs unshare to make a file read-only";
    Process p(s);
    const bool refused = WaitForLog("could not be opened: THE JOB FILE Field.QVJ CANNOT BE WRITTEN", 1, p);
    if (!refused && ExitedWith(p.Wait(), 97)) GTEST_SKIP() << "no read-only bind mount can be made here";
    ASSERT_TRUE(refused) << Log();
    p.Signal(SIGTERM);
    EXPECT_TRUE(ExitedWith(p.Wait(), 0));
    const std::string log = Log();
    EXPECT_EQ(Count(log, TProgram::kRunScreenLine), 0) << log;
    EXPECT_EQ(Count(log, TProgram::kEndedLine), 1) << log;
    EXPECT_EQ(QueryNumber(data.JobFile, "SELECT COUNT(*) FROM SectionData"), 1) << "the job was not changed";
}

// A data root that refuses writes: the message names the folder and why,
// not only the lock.
TEST_F(ProgramProcessTest, AReadOnlyDataRootIsNamed) {
    MakeDataRootWithJob(root.Path());
    Process::Setup s = Program();
    s.Args = WithReadOnly(root.Path(), {AV_PROGRAM_BINARY});
    if (s.Args.empty()) GTEST_SKIP() << "root needs unshare to make a folder read-only";
    Process p(s);
    const std::string err = p.ErrorUntil(
        [](const std::string& text) { return text.find("cannot be written") != std::string::npos; });
    if (err.find("cannot be written") == std::string::npos && ExitedWith(p.Wait(), 97))
        GTEST_SKIP() << "no read-only bind mount can be made here";
    EXPECT_NE(err.find("Could not take the program's lock in the data folder! The data folder " + root.Path().string() +
                       " cannot be written: "),
              std::string::npos)
        << err;
    p.Signal(SIGTERM);
    EXPECT_TRUE(ExitedWith(p.Wait(), kStartFailedExitCode));
    fs::permissions(root.Path(), fs::perms::owner_all, fs::perm_options::add);
}

}  // namespace
