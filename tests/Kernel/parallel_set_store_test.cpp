// The parallel set in the job file while it is made again for a new spacing
// or side: a second connection reading the file at every commit, and a
// power cut (SIGKILL) at each commit of a remake, find a whole set of 1000
// lines, never a part of one or none.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "API/Config_Stuff/RigParams.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/GuidanceGeometry.h"
#include "API/Kernel/PRunLineManager.h"
#include "tests/Support/KernelFixture.h"
#include "tests/Support/ProcessRun.h"
#include "tests/Support/SqlQuery.h"

namespace fs = std::filesystem;

namespace {

const CPoint kStoreA(600000.0, 6000000.0);
const CPoint kStoreB(600000.0, 6000100.0);

// Three 4 m sections: 11.5 m apart with 0.5 m overlap, 11 m with 1 m.
void StoreRig(CRigParams& rig, int remake)
{
    rig.SectionParams.NumberOfSections = 3;
    for (int i = 0; i < 3; ++i) rig.SectionParams.Width[i] = 4.0;
    rig.LayoutParams.Overlap = remake % 2 == 0 ? 0.5 : 1.0;
    rig.LayoutParams.Direction = static_cast<uint8_t>((remake / 2) % 2);
}

// Watches every connection the store opens: AtCommit runs before each of
// its commits goes through, AtRest when it starts a statement holding no
// transaction (the file then is as its last commit left it, unlocked).
class StoreWatch {
public:
    std::function<void()> AtCommit;
    std::function<void(const char* file)> AtRest;

    std::function<void(sqlite3*)> Installer()
    {
        return [this](sqlite3* db) {
            std::lock_guard<std::mutex> g(lock_);
            hooks_.push_back({this, db});
            sqlite3_commit_hook(db, &StoreWatch::Commit, &hooks_.back());
            sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &StoreWatch::Statement, &hooks_.back());
        };
    }

private:
    struct SHook {
        StoreWatch* watch;
        sqlite3* db;
    };
    static int Commit(void* p)
    {
        auto* h = static_cast<SHook*>(p);
        if (h->watch->AtCommit) h->watch->AtCommit();
        return 0;  // the commit goes on
    }
    static int Statement(unsigned, void* p, void*, void*)
    {
        auto* h = static_cast<SHook*>(p);
        if (h->watch->AtRest && sqlite3_get_autocommit(h->db) != 0)
            h->watch->AtRest(sqlite3_db_filename(h->db, "main"));
        return 0;
    }
    std::mutex lock_;
    std::list<SHook> hooks_;
};

// Every state the file passes through is read on a connection of its own:
// between two transactions of the store, before its next statement.
TEST(ParallelSetStore, ASecondConnectionNeverSeesLessThanTheWholeSetDuringTenRemakes)
{
    StoreWatch watch;
    std::atomic<bool> armed{false};
    std::mutex seenLock;
    std::vector<int64_t> seen;
    watch.AtRest = [&](const char* file) {
        if (!armed.load() || file == nullptr || *file == '\0') return;
        const int64_t n = testsupport::QueryInt(file, "SELECT COUNT(*) FROM ParRunLineData");
        std::lock_guard<std::mutex> g(seenLock);
        seen.push_back(n);
    };
    testsupport::KernelFixture f(testsupport::KernelFixture::Options{}, watch.Installer());
    StoreRig(f.Rig(), 0);
    f.Work.FixHistory.Insert(1, 0, new CCoordinate());
    CPRunLineManager lines(f.Context());
    ASSERT_TRUE(lines.CreateParallelLines(kStoreA, kStoreB));
    ASSERT_TRUE(f.FlushStore());
    ASSERT_EQ(f.QueryInt("SELECT COUNT(*) FROM ParRunLineData"), kParallelLineCount);
    armed = true;

    for (int remake = 1; remake <= 10; ++remake) {
        SCOPED_TRACE(remake);
        StoreRig(f.Rig(), remake);
        ASSERT_TRUE(lines.FollowRigSpacing());
        ASSERT_TRUE(f.FlushStore());
        // The file holds the new set: line 501 one new spacing from line 500,
        // on the rig's side.
        const double spacing = f.Rig().SectionParams.GetTotalWidth() - f.Rig().LayoutParams.Overlap;
        const double side = f.Rig().LayoutParams.Direction.load() == 0 ? 1.0 : -1.0;
        const std::string where = "SELECT COUNT(*) FROM ParRunLineData WHERE Id = 501 AND ABS(LEasting - (" +
                                  std::to_string(kStoreA.x + side * spacing) + ")) < 0.001";
        EXPECT_EQ(f.QueryInt(where), 1);
    }
    armed = false;
    EXPECT_EQ(f.QueryInt("SELECT COUNT(*) FROM ParRunLineData"), kParallelLineCount);
    std::lock_guard<std::mutex> g(seenLock);
    ASSERT_GE(seen.size(), 10u) << "a read after each remake";
    EXPECT_EQ(*std::min_element(seen.begin(), seen.end()), kParallelLineCount);
    EXPECT_EQ(*std::max_element(seen.begin(), seen.end()), kParallelLineCount);
}

// ---- power cut during a remake ------------------------------------------------

void WriteAll(int fd, const std::string& text)
{
    const uint32_t n = static_cast<uint32_t>(text.size());
    if (write(fd, &n, sizeof n) != static_cast<ssize_t>(sizeof n)) _exit(4);
    if (write(fd, text.data(), n) != static_cast<ssize_t>(n)) _exit(4);
}

// The child: a job in parallel mode whose set is made again and again. At
// the `stopAt`-th commit after the first set is in the file it says so and
// stops inside the commit hook, before that commit reaches the file, until
// it is killed.
[[noreturn]] void RemakeUntilKilled(int out, int stopAt)
{
    StoreWatch watch;
    std::atomic<bool> armed{false};
    std::atomic<int> commits{0};
    watch.AtCommit = [&] {
        if (!armed.load() || ++commits != stopAt) return;
        if (write(out, "k", 1) != 1) _exit(4);
        for (;;) pause();
    };
    testsupport::KernelFixture f(testsupport::KernelFixture::Options{}, watch.Installer());
    WriteAll(out, f.Dir.Path().string());
    WriteAll(out, f.JobFile().string());
    StoreRig(f.Rig(), 0);
    f.Work.FixHistory.Insert(1, 0, new CCoordinate());
    CPRunLineManager lines(f.Context());
    if (!lines.CreateParallelLines(kStoreA, kStoreB)) _exit(5);
    f.Job.JobHeader.LastModeParallel = 1;
    f.Context().UpdateRecord(f.Job.JobHeader);
    if (!f.FlushStore()) _exit(6);
    armed = true;
    for (int remake = 1;; ++remake) {
        StoreRig(f.Rig(), remake);
        lines.FollowRigSpacing();
        while (f.JobStore.GetQueueLength() > 0) usleep(500);
    }
}

bool ReadAll(int fd, std::string& text)
{
    uint32_t n = 0;
    if (read(fd, &n, sizeof n) != static_cast<ssize_t>(sizeof n) || n > 4096) return false;
    text.resize(n);
    size_t got = 0;
    while (got < n) {
        const ssize_t r = read(fd, text.data() + got, n - got);
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

// Waits up to a minute for one byte; false when the child ended or the
// minute passed.
bool ReadByte(int fd, char& c)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval tv{60, 0};
    return select(fd + 1, &set, nullptr, nullptr, &tv) > 0 && read(fd, &c, 1) == 1;
}

TEST(ParallelSetStore, AJobKilledAtAnyCommitOfARemakeReopensOnAWholeSet)
{
    // Each of the first remakes' commits in turn: before any commit of the
    // file goes through, the power goes.
    for (int stopAt = 1; stopAt <= 4; ++stopAt) {
        SCOPED_TRACE("killed before commit " + std::to_string(stopAt));
        const testsupport::ForkedChild child =
            testsupport::ForkOnPipe([&](int out) { RemakeUntilKilled(out, stopAt); });
        ASSERT_GE(child.Pid, 0);
        std::string dir, file;
        const bool started = ReadAll(child.Read, dir) && ReadAll(child.Read, file);
        char c = 0;
        const bool stopped = started && ReadByte(child.Read, c) && c == 'k';
        kill(child.Pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child.Pid, &status, 0), child.Pid);
        close(child.Read);
        ASSERT_TRUE(stopped) << "the child ended with " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        ASSERT_TRUE(WIFSIGNALED(status));

        {
            // Reopened as the program reopens its last job.
            CAlarmRegistry alarms;
            CWorkCollection work(&alarms);
            CJobCollection job;
            auto store = testsupport::OpenJobStore(file, work, job);
            EXPECT_EQ(job.JobHeader.LastModeParallel, 1);
            EXPECT_EQ(job.ParRunLineRecords.GetCount(), kParallelLineCount);
            // Lines 1 to 1000 of one set, at one of the spacings it was made at.
            const CParRunLineData* first = job.ParRunLineRecords.Find(1, 0);
            const CParRunLineData* last = job.ParRunLineRecords.Find(static_cast<uint32_t>(kParallelLineCount), 0);
            ASSERT_NE(first, nullptr);
            ASSERT_NE(last, nullptr);
            EXPECT_NE(job.ParRunLineRecords.Find(static_cast<uint32_t>(kParallelBaseNumber), 0), nullptr);
            const double spacing = ParallelSetSpacing(
                CLine(first->LEasting, first->LNorthing, first->REasting, first->RNorthing),
                CLine(last->LEasting, last->LNorthing, last->REasting, last->RNorthing), 1, kParallelLineCount);
            EXPECT_TRUE(IsSameSpacing(spacing, 11.5) || IsSameSpacing(spacing, 11.0)) << spacing;
            store->Stop();
        }
        EXPECT_EQ(testsupport::QueryText(file, "PRAGMA integrity_check;"), "ok");
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
}

}  // namespace
