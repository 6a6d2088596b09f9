// One copy per data root, with real processes: the helper program stands in
// for the program (see helpers/single_instance_helper.cpp).
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "API/Platform/SingleInstance.h"
#include "tests/Support/TempDir.h"

extern char** environ;

namespace {
using platform::CSingleInstance;
using platform::eInstanceResult;

// A helper process with its standard output on a pipe.
class Helper {
public:
    explicit Helper(std::vector<std::string> args) {
        args.insert(args.begin(), AV_SINGLE_INSTANCE_HELPER);
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out_ = fds[0];
        if (rc != 0) throw std::runtime_error("posix_spawn");
    }
    ~Helper() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Wait();
        }
        close(out_);
    }
    // One line of output (without its end); "" at end of output. The bound
    // only guards against a hung helper.
    std::string Line() {
        std::string line;
        char c;
        while (true) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 60000) <= 0) return line;
            if (read(out_, &c, 1) != 1 || c == '\n') return line;
            line += c;
        }
    }
    // The wait status.
    int Wait() {
        int status = 0;
        if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) pid_ = -1;
        status_ = status;
        return status;
    }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int status_ = 0;
};

std::string SlurpFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
}  // namespace

TEST(SingleInstance, SecondCopyEndsTheFirstInOrderAndTakesOver) {
    testsupport::TempDir root;
    Helper first({root.Path().string(), "hold"});
    const pid_t firstPid = first.Pid();
    ASSERT_EQ(first.Line(), "ACQUIRED " + std::to_string(firstPid));
    EXPECT_EQ(SlurpFile(root / CSingleInstance::kLockFileName), std::to_string(firstPid) + "\n");

    Helper second({root.Path().string(), "take", "10000", "5000"});
    const pid_t secondPid = second.Pid();
    EXPECT_EQ(second.Line(), "ACQUIRED " + std::to_string(secondPid));
    // The first copy ended through its own shut-down, which saved before it let go.
    const int status = first.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(SlurpFile(root / "saved"), "saved\n");
    const int secondStatus = second.Wait();
    EXPECT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 0);
    // Each orderly end takes its PID out: the next start finds a clean end.
    EXPECT_EQ(SlurpFile(root / CSingleInstance::kLockFileName), "");
    CSingleInstance next(root.Path());
    ASSERT_EQ(next.Acquire(), eInstanceResult::Acquired);
    EXPECT_FALSE(next.LastRunUnclean());
}

TEST(SingleInstance, FirstCopyThatIgnoresTerminateIsKilledAfterTheBound) {
    testsupport::TempDir root;
    Helper first({root.Path().string(), "ignore"});
    ASSERT_EQ(first.Line(), "ACQUIRED " + std::to_string(first.Pid()));

    Helper second({root.Path().string(), "take", "300", "5000"});
    // Killed, the first copy left its PID: the second knows its end was not in order.
    EXPECT_EQ(second.Line(), "ACQUIRED " + std::to_string(second.Pid()) + " AFTER AN UNCLEAN END");
    const int status = first.Wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST(SingleInstance, LockOfAnotherProgramGivesTheMessageAndLeavesItAlone) {
    // This test program is not the helper: it holds the lock with its own PID.
    testsupport::TempDir root;
    const auto path = root / CSingleInstance::kLockFileName;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    const std::string pidText = std::to_string(getpid()) + "\n";
    ASSERT_EQ(write(fd, pidText.data(), pidText.size()), ssize_t(pidText.size()));
    // A SIGTERM sent to us would end this program; count one instead.
    static volatile sig_atomic_t terms = 0;
    struct sigaction sa {}, old{};
    sa.sa_handler = [](int) { terms = terms + 1; };
    sigaction(SIGTERM, &sa, &old);

    Helper second({root.Path().string(), "take", "300", "300"});
    EXPECT_EQ(second.Line(), "Could not open process requested!");
    const int status = second.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_EQ(terms, 0);
    // Still ours, with our PID.
    EXPECT_EQ(SlurpFile(path), pidText);
    CSingleInstance probe(root.Path());
    EXPECT_NE(probe.Acquire({std::chrono::milliseconds(0), std::chrono::milliseconds(0)}), eInstanceResult::Acquired);
    sigaction(SIGTERM, &old, nullptr);
    close(fd);
}

TEST(SingleInstance, StaleFileFromACrashIsTakenAndReleaseLetsTheNextIn) {
    testsupport::TempDir root;
    std::ofstream(root / CSingleInstance::kLockFileName) << "2147483000\n";
    CSingleInstance a(root.Path());
    ASSERT_EQ(a.Acquire(), eInstanceResult::Acquired);
    EXPECT_TRUE(a.LastRunUnclean());
    EXPECT_EQ(SlurpFile(root / CSingleInstance::kLockFileName), std::to_string(getpid()) + "\n");
    // A second lock in this same process is the same executable, but it is
    // our own PID: never signalled.
    CSingleInstance b(root.Path());
    EXPECT_EQ(b.Acquire(), eInstanceResult::CouldNotOpen);
    a.Release();
    EXPECT_EQ(b.Acquire(), eInstanceResult::Acquired);
    EXPECT_FALSE(b.LastRunUnclean());
}

// A copy notes the job it has open on the line after its PID: a second
// copy still reads the PID, and a start after the copy was killed reads the
// job, only from a whole line (a cut while writing it leaves none).
TEST(SingleInstance, TheOpenJobIsNotedBesideThePidForTheStartAfterAKill) {
    testsupport::TempDir root;
    {
        CSingleInstance a(root.Path());
        ASSERT_EQ(a.Acquire(), eInstanceResult::Acquired);
        a.NoteOpenJob("20260101120000.QVJ");
        EXPECT_EQ(SlurpFile(root / CSingleInstance::kLockFileName),
                  std::to_string(getpid()) + "\njob=20260101120000.QVJ\n");
        CSingleInstance b(root.Path());
        EXPECT_EQ(b.Acquire(), eInstanceResult::CouldNotOpen);
        EXPECT_EQ(b.OtherPid(), getpid()) << "the PID's line is read";
    }
    const struct {
        const char* left;
        const char* job;
    } cases[] = {
        {"2147483000\njob=A.QVJ\n", "A.QVJ"},
        {"2147483000\njob=A.Q", ""},
        {"2147483000\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        std::ofstream(root / CSingleInstance::kLockFileName, std::ios::trunc) << c.left;
        CSingleInstance a(root.Path());
        ASSERT_EQ(a.Acquire(), eInstanceResult::Acquired);
        EXPECT_TRUE(a.LastRunUnclean());
        EXPECT_EQ(a.LastRunJob(), c.job);
        EXPECT_EQ(SlurpFile(root / CSingleInstance::kLockFileName), std::to_string(getpid()) + "\n")
            << "this copy's own PID alone until it opens a job";
    }
}

TEST(SingleInstance, UnwritableDataRootIsALockFailure) {
    CSingleInstance a("/proc/no-such-folder");
    EXPECT_EQ(a.Acquire(), eInstanceResult::LockFailed);
    EXPECT_FALSE(a.Detail().empty());
    EXPECT_STRNE(platform::InstanceResultMessage(eInstanceResult::LockFailed), "");
}
