// Power cut in the field: a child process records coverage at a field's
// pace through the job store and is killed with SIGKILL. The file must
// reopen clean and hold every write acknowledged longer ago than the
// commit time bound.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "API/Geometry/Alarms.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "tests/JobPersist/EngineTestKit.h"
#include "tests/Support/ProcessRun.h"
#include "tests/Support/TempDir.h"

namespace fs = std::filesystem;

namespace {

struct Ack {
    uint32_t id;
    int64_t ms;  // steady clock, shared by parent and child
};

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

[[noreturn]] void RunChild(const fs::path& folder, int out) {
    std::string name = "field.QVJ";
    CJobCollection jobs;
    CJobPersistenceEngine engine(folder, name, nullptr, &jobs);
    if (!enginekit::StartAndWait(engine)) _exit(3);
    // Coverage at 10 Hz, as the kernel records it while spraying.
    for (uint32_t id = 1;; ++id) {
        CCoverageData c = enginekit::Coverage(id);
        if (engine.Save(&c)) {
            const Ack a{id, SteadyMs()};
            if (write(out, &a, sizeof a) != static_cast<ssize_t>(sizeof a)) _exit(4);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

TEST(EngineKill, FileReopensCleanWithEveryWriteOlderThanTheTimeBound) {
    testsupport::TempDir dir;
    SetLogFolder(dir.Path());
    const fs::path folder = JobFolderOf(dir.Path());
    const testsupport::ForkedChild forked = testsupport::ForkOnPipe([&](int out) { RunChild(folder, out); });
    ASSERT_GE(forked.Pid, 0);
    const pid_t child = forked.Pid;
    const int in = forked.Read;

    std::vector<Ack> acks;
    // Read acknowledgements for 4.3 s of work, then cut the power. The work
    // counts from the first acknowledgement: a loaded machine may take seconds
    // to start the child's store.
    const int64_t forkedAt = SteadyMs();
    int64_t start = -1;
    int64_t killedAt = 0;
    while (true) {
        const int64_t now = SteadyMs();
        if ((start >= 0 && now - start >= 4300) || now - forkedAt >= 60000) {
            ASSERT_EQ(kill(child, SIGKILL), 0);
            killedAt = SteadyMs();
            break;
        }
        fd_set set;
        FD_ZERO(&set);
        FD_SET(in, &set);
        timeval tv{0, 20000};
        if (select(in + 1, &set, nullptr, nullptr, &tv) > 0) {
            Ack a;
            const ssize_t n = read(in, &a, sizeof a);
            if (n != static_cast<ssize_t>(sizeof a)) break;  // child ended early
            if (start < 0) start = a.ms;
            acks.push_back(a);
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended on its own with " << WEXITSTATUS(status);
    Ack a;
    while (read(in, &a, sizeof a) == static_cast<ssize_t>(sizeof a)) acks.push_back(a);
    close(in);

    // Two seconds of commit bound, plus room for a slow sanitised build.
    const int64_t bound = killedAt - 2000 - 1200;
    std::vector<uint32_t> mustHave;
    for (const Ack& x : acks)
        if (x.ms <= bound) mustHave.push_back(x.id);
    ASSERT_GE(mustHave.size(), 5u) << "too few writes before the bound to show anything";

    // Reopen as the job screens do: verify, load, and find every old write.
    CJobCollection jobs;
    CAlarmRegistry alarms;
    CWorkCollection work(&alarms);
    std::string name = "field.QVJ";
    {
        CJobPersistenceEngine engine(folder, name, &work, &jobs);
        ASSERT_TRUE(enginekit::StartAndWait(engine)) << engine.GetErrorText();
    }
    for (uint32_t id : mustHave) EXPECT_NE(jobs.CoverageRecords.Find(id, 0), nullptr) << "lost write " << id;
    EXPECT_EQ(enginekit::QueryText(folder / name, "PRAGMA integrity_check;"), "ok");
    SetLogFolder(fs::path());
}

// Power cut while a job is created: 50 times a child process starts a new
// job file and is killed at a random moment inside the creation. Every job
// file then in the folder must open; one that was not finished must not be
// there under a job's name at all.
TEST(EngineKill, KilledWhileCreatingJobFilesLeavesEveryFileAbsentOrOpenable) {
    testsupport::TempDir dir;
    SetLogFolder(dir.Path());
    const fs::path folder = JobFolderOf(dir.Path());

    // How long one creation takes on this machine (and build).
    int64_t slowest = 0;
    for (int i = 0; i < 3; ++i) {
        CJobCollection jobs;
        std::string name;
        const int64_t start = SteadyMs();
        CJobPersistenceEngine engine(folder, name, nullptr, &jobs);
        ASSERT_TRUE(enginekit::StartAndWait(engine)) << engine.GetErrorText();
        slowest = std::max(slowest, SteadyMs() - start);
    }
    const int64_t windowUs = std::max<int64_t>(2000, slowest * 1500);

    std::mt19937 random(20261214);
    int interrupted = 0;
    for (int round = 0; round < 50; ++round) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            CJobCollection jobs;
            std::string name;
            if (write(fds[1], "s", 1) != 1) _exit(4);
            CJobPersistenceEngine engine(folder, name, nullptr, &jobs);
            if (!enginekit::StartAndWait(engine)) _exit(3);
            if (write(fds[1], "d", 1) != 1) _exit(4);
            for (;;) pause();
        }
        close(fds[1]);
        char c = 0;
        ASSERT_EQ(read(fds[0], &c, 1), 1);
        std::this_thread::sleep_for(std::chrono::microseconds(
            std::uniform_int_distribution<int64_t>(0, windowUs)(random)));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child ended on its own with " << WEXITSTATUS(status);
        if (read(fds[0], &c, 1) != 1) ++interrupted;  // killed before the file was ready
        close(fds[0]);
    }
    EXPECT_GE(interrupted, 5) << "too few kills landed inside a creation to show anything";

    int jobFiles = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".QVJ") continue;
        ++jobFiles;
        SCOPED_TRACE(entry.path().filename().string());
        CJobCollection jobs;
        CAlarmRegistry alarms;
        CWorkCollection work(&alarms);
        std::string name = entry.path().filename().string();
        CJobPersistenceEngine engine(folder, name, &work, &jobs);
        EXPECT_TRUE(enginekit::StartAndWait(engine)) << engine.GetErrorText();
        EXPECT_EQ(enginekit::QueryInt(folder / name, "SELECT count(*) FROM JobData WHERE Id=1;"), 1)
            << "the header came with the tables";
    }
    EXPECT_GE(jobFiles, 3);
    SetLogFolder(fs::path());
}

}  // namespace
