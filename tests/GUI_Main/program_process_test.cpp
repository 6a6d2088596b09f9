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
#include "tests/Support/TempDir.h"

extern char** environ;

namespace {

using namespace programtest;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Bounds that only guard against a hung program; the tests wait on
// conditions and end as soon as they hold.
constexpr auto kStartBound = 120s;

std::string Slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A child process with its standard error on a pipe.
class Process {
public:
    struct Setup {
        std::vector<std::string> Args;           // argv[0] first
        std::vector<std::string> Environment;    // "NAME=value" added or replacing
        std::vector<std::string> Unset;          // names removed
        bool BlockTerminate = false;             // SIGTERM stays pending forever
    };

    explicit Process(const Setup& s) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            bool drop = false;
            for (const auto& u : s.Unset) drop = drop || u == name;
            for (const auto& a : s.Environment) drop = drop || a.substr(0, a.find('=')) == name;
            if (!drop) env.push_back(entry);
        }
        for (const auto& a : s.Environment) env.push_back(a);
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t mask;
        sigemptyset(&mask);
        if (s.BlockTerminate) sigaddset(&mask, SIGTERM);
        posix_spawnattr_setsigmask(&attr, &mask);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
        std::vector<std::string> args = s.Args;
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const int rc = posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        close(fds[1]);
        err_ = fds[0];
        if (rc != 0) throw std::runtime_error("posix_spawn " + args[0]);
    }
    ~Process() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Wait();
        }
        close(err_);
    }
    pid_t Pid() const { return pid_; }
    void Signal(int sig) { kill(pid_, sig); }
    // The wait status.
    int Wait() {
        if (pid_ > 0 && waitpid(pid_, &status_, 0) == pid_) pid_ = -1;
        return status_;
    }
    bool Running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
            pid_ = -1;
            return false;
        }
        return true;
    }
    // Standard error until `what` appears in it or the output ends.
    std::string ErrorUntil(const std::string& what) {
        while (errText_.find(what) == std::string::npos) {
            pollfd p{err_, POLLIN, 0};
            if (poll(&p, 1, int(std::chrono::milliseconds(kStartBound).count())) <= 0) break;
            char buf[512];
            const ssize_t n = read(err_, buf, sizeof buf);
            if (n <= 0) break;
            errText_.append(buf, size_t(n));
        }
        return errText_;
    }

private:
    pid_t pid_ = -1;
    int err_ = -1;
    int status_ = 0;
    std::string errText_;
};

bool ExitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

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
    // The program writes its log lines itself; a child that is up has
    // written this many run-screen lines. Polled: another process's file.
    bool WaitForLog(const std::string& line, int count, Process& p) {
        const auto until = std::chrono::steady_clock::now() + kStartBound;
        while (Count(Log(), line) < count) {
            if (!p.Running() || std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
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

}  // namespace
