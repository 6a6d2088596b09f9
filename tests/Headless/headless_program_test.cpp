// The headless program as an operator runs it: a process on a data root,
// its summary on standard output, one line on standard error when it cannot
// run, and nothing of the data root lost.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/JobHistory.h"
#include "API/JobPersist/JobClosing.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobOpening.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/RunFigures.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Platform/SingleInstance.h"
#include "tests/Headless/PodRig.h"
#include "tests/JobPersist/EngineTestKit.h"
#include "tests/Support/DriveGenerator.h"
#include "tests/Support/JobFileMaker.h"
#include "tests/Support/ProcessRun.h"
#include "tests/Support/SqlQuery.h"
#include "tests/Support/TempDir.h"

namespace {

using enginekit::QueryInt;

namespace fs = std::filesystem;

using Result = testsupport::ProcessRun;

std::string ReadFile(const fs::path& p) { return testsupport::ReadFileBytes(p); }

Result RunProgram(const std::vector<std::string>& args, const fs::path& scratch) {
    return testsupport::RunCommand(AV_HEADLESS_PROGRAM, args, scratch);
}

// The number after "<label>: " in the summary; -1 when missing.
double Figure(const std::string& summary, const std::string& label) {
    std::smatch m;
    if (!std::regex_search(summary, m, std::regex(label + ": ([0-9.]+)"))) return -1;
    return std::stod(m[1]);
}

std::string JobFileOf(const std::string& summary) {
    std::smatch m;
    return std::regex_search(summary, m, std::regex("job file: (.*)\n")) ? m[1].str() : std::string();
}

int Lines(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n' ? 1 : 0;
    return n;
}

// A new job that was not made leaves the data root as `first` left it: its
// file the only job file, its entry the job list's only one.
void ExpectOnlyTheFirstJob(const fs::path& root, const fs::path& first) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(root / "Jobs"))
        if (e.path().extension() == ".QVJ") files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u) << "only the first job's";
    EXPECT_EQ(files[0], first);
    CConfigParams config(root);
    EXPECT_EQ(config.JobsHistoryList.Count(), 1);
}

TEST(HeadlessProgram, SampleDriveInAnEmptyDataRootRecordsCoverage) {
    testsupport::TempDir root, scratch;
    const fs::path drive = testsupport::ProjectDataDir() / "sample_drive.nmea";
    const Result r = RunProgram({"--data-root", root.Path().string(), "--new-job", "--application", "on",
                                 drive.string()},
                                scratch.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The default configuration was made.
    EXPECT_TRUE(fs::exists(root.Path() / ConfigDbFileName));
    const double rows = Figure(r.out, "coverage rows");
    const double area = Figure(r.out, "area covered");
    EXPECT_GT(Figure(r.out, "fixes processed"), 100) << r.out;
    EXPECT_GT(rows, 10) << r.out;
    EXPECT_GT(area, 0.0) << r.out;
    const fs::path job = JobFileOf(r.out);
    ASSERT_TRUE(fs::exists(job)) << r.out;
    EXPECT_EQ(job.parent_path(), root.Path() / "Jobs");
    EXPECT_EQ(QueryInt(job, "SELECT COUNT(*) FROM CoverageData"), static_cast<int64_t>(rows));
    EXPECT_GT(QueryInt(job, "SELECT CAST(AreaCovered * 10000 AS INTEGER) FROM JobData"), 0);
    EXPECT_EQ(QueryInt(job, "SELECT COUNT(*) FROM SectionData"), 1);

    // The same job again, by name: the file grows, the job keeps its rows.
    const Result again = RunProgram({"--data-root", root.Path().string(), "--job", job.filename().string(),
                                     "--application", "on", drive.string()},
                                    scratch.Path());
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(JobFileOf(again.out), job.string());
    const double rowsAgain = Figure(again.out, "coverage rows");
    EXPECT_GT(rowsAgain, rows);

    // And by the name job selection shows for it.
    std::string shown;
    {
        CConfigParams config(root.Path());
        const CJobsHistory* listed = FindJobsHistoryOfFile(config, job.filename().string());
        ASSERT_NE(listed, nullptr);
        shown = listed->Name;
    }
    ASSERT_FALSE(shown.empty());
    ASSERT_NE(shown + ".QVJ", job.filename().string());
    const Result byName = RunProgram({"--data-root", root.Path().string(), "--job", shown, drive.string()},
                                     scratch.Path());
    ASSERT_EQ(byName.status, 0) << byName.err;
    EXPECT_EQ(JobFileOf(byName.out), job.string());
    EXPECT_GE(Figure(byName.out, "coverage rows"), rowsAgain);
    int jobFiles = 0;  // no new job was made
    for (const auto& e : fs::directory_iterator(root.Path() / "Jobs")) jobFiles += e.path().extension() == ".QVJ";
    EXPECT_EQ(jobFiles, 1);
}

TEST(HeadlessProgram, EveryCaptureWithCourseAndSpeedIsProcessed) {
    const fs::path folder = testsupport::SharedDataDir() / "nmea";
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    int captures = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const std::string text = ReadFile(entry.path());
        // The receiver link reads the GP and GN talkers only (an "IN" plotter's
        // sentences are passed over, live and replayed alike).
        if (text.find("$GPVTG,") == std::string::npos && text.find("$GNVTG,") == std::string::npos) continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++captures;
        testsupport::TempDir root, scratch;
        const Result r = RunProgram({"--data-root", root.Path().string(), "--application", "on",
                                     entry.path().string()},
                                    scratch.Path());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_GT(Figure(r.out, "fixes processed"), 0) << r.out;
        EXPECT_NE(r.out.find("end of the GPS file: reached"), std::string::npos) << r.out;
    }
    EXPECT_GT(captures, 0);
}

// Each failure is one line on standard error and a non-zero status, and
// leaves the data root as it was (a damaged configuration is moved aside,
// never deleted).
TEST(HeadlessProgram, FailuresAreOneLineAndLoseNothing) {
    const fs::path drive = testsupport::ProjectDataDir() / "sample_drive.nmea";
    testsupport::TempDir scratch;

    struct Case {
        const char* name;
        std::function<std::vector<std::string>(const fs::path& root)> args;
        std::function<void(const fs::path& root)> prepare;
        const char* says;
    };
    const std::string garbage = "this is not a database, but the operator's file all the same\n";
    const Case cases[] = {
        {"missing GPS file", [&](const fs::path& root) {
             return std::vector<std::string>{"--data-root", root.string(), (root / "nowhere.nmea").string()};
         }, nullptr, "does not exist"},
        {"data root missing", [&](const fs::path& root) {
             return std::vector<std::string>{"--data-root", (root / "absent").string(), drive.string()};
         }, nullptr, "data root"},
        {"data root is a file", [&](const fs::path& root) {
             return std::vector<std::string>{"--data-root", (root / "plain").string(), drive.string()};
         }, [](const fs::path& root) { std::ofstream(root / "plain") << "x"; }, "not a folder"},
        {"damaged configuration", [&](const fs::path& root) {
             return std::vector<std::string>{"--data-root", root.string(), drive.string()};
         }, [&](const fs::path& root) { std::ofstream(root / ConfigDbFileName, std::ios::binary) << garbage; },
         "damaged"},
        {"job not there", [&](const fs::path& root) {
             return std::vector<std::string>{"--data-root", root.string(), "--job", "nojob", drive.string()};
         }, nullptr, "no job"},
        {"job name with a path", [&](const fs::path& root) {
             return std::vector<std::string>{"--data-root", root.string(), "--job", "../x", drive.string()};
         }, nullptr, "not a file name"},
        {"rig not there", [&](const fs::path& root) {
             return std::vector<std::string>{"--data-root", root.string(), "--rig", "NO SUCH RIG", drive.string()};
         }, nullptr, "no rig"},
        {"unknown option", [&](const fs::path& root) {
             return std::vector<std::string>{"--pace", "slow", drive.string()};
         }, nullptr, "--pace"},
        {"empty job name", [&](const fs::path& root) {
             return std::vector<std::string>{"--data-root", root.string(), "--job", "", drive.string()};
         }, nullptr, "job name"},
        {"empty GPS file", [&](const fs::path& root) {
             return std::vector<std::string>{"--data-root", root.string(), (root / "empty.nmea").string()};
         }, [](const fs::path& root) { std::ofstream(root / "empty.nmea"); }, "no GPS fix in"},
        {"binary GPS file", [&](const fs::path& root) {
             return std::vector<std::string>{"--data-root", root.string(), (root / "binary.nmea").string()};
         }, [](const fs::path& root) {
             std::ofstream out(root / "binary.nmea", std::ios::binary);
             for (int i = 0; i < 4096; ++i) out.put(static_cast<char>((i * 37 + 11) % 256));
         }, "no GPS fix in"},
        {"a pipe", [&](const fs::path& root) {
             return std::vector<std::string>{"--data-root", root.string(), (root / "pipe.nmea").string()};
         }, [](const fs::path& root) { ASSERT_EQ(mkfifo((root / "pipe.nmea").c_str(), 0600), 0); }, "is a pipe"},
        {"no readable fix", [&](const fs::path& root) {
             return std::vector<std::string>{"--data-root", root.string(), (root / "nofix.nmea").string()};
         }, [](const fs::path& root) {
             // A GGA without a position, one with a wrong checksum, a VTG alone.
             std::ofstream(root / "nofix.nmea", std::ios::binary)
                 << "$GPGGA,100000.00,,,,,0,00,99.9,,M,,M,,*60\r\n"
                 << "$GPGGA,100000.20,5153.8200000,N,00632.4600000,E,2,09,0.9,45.3,M,46.9,M,3.0,0120*00\r\n"
                 << "$GPVTG,000.0,T,357.8,M,00.00,N,00.00,K,D*2F\r\n";
         }, "no GPS fix in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir root;
        if (c.prepare) c.prepare(root.Path());
        const Result r = RunProgram(c.args(root.Path()), scratch.Path());
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(r.out.find("coverage rows"), std::string::npos);
        // One line of our own (the usage text may come before it).
        const size_t ours = r.err.find("agrivue2-headless: ");
        ASSERT_NE(ours, std::string::npos) << r.err;
        EXPECT_EQ(Lines(r.err.substr(ours)), 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(root.Path() / "Jobs")) << "no job is made";
    }

    // The damaged configuration's bytes are still in the data root.
    testsupport::TempDir root;
    std::ofstream(root.Path() / ConfigDbFileName, std::ios::binary) << garbage;
    RunProgram({"--data-root", root.Path().string(), drive.string()}, scratch.Path());
    bool kept = false;
    for (const auto& e : fs::recursive_directory_iterator(root.Path()))
        kept = kept || (e.is_regular_file() && ReadFile(e.path()) == garbage);
    EXPECT_TRUE(kept);
}

// One run per data root: while another copy holds the data root's lock a
// run says so on one line, exits non-zero and touches nothing.
TEST(HeadlessProgram, ASecondRunOnTheSameDataRootIsRefused) {
    const fs::path drive = testsupport::ProjectDataDir() / "sample_drive.nmea";
    testsupport::TempDir root, scratch;
    {
        platform::CSingleInstance other(root.Path());
        ASSERT_TRUE(other.TryAcquire());
        const Result r = RunProgram({"--data-root", root.Path().string(), "--application", "on", drive.string()},
                                    scratch.Path());
        EXPECT_EQ(r.status, 7);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(Lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find("in use by another copy"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("PID " + std::to_string(getpid())), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(root.Path() / ConfigDbFileName));
        EXPECT_FALSE(fs::exists(root.Path() / "Jobs"));
    }
    // Free again: the run goes ahead.
    const Result r = RunProgram({"--data-root", root.Path().string(), drive.string()}, scratch.Path());
    EXPECT_EQ(r.status, 0) << r.err;
}

// A new job of `root` with the drive's coverage; its file (empty when the
// run failed).
fs::path NewJobOf(const fs::path& drive, const fs::path& root, const fs::path& scratch) {
    const Result made =
        RunProgram({"--data-root", root.string(), "--new-job", "--application", "on", drive.string()}, scratch);
    EXPECT_EQ(made.status, 0) << made.err;
    return made.status == 0 ? fs::path(JobFileOf(made.out)) : fs::path();
}

// The job's shown name in the job list of `root`, for its file.
std::string ShownName(const fs::path& root, const fs::path& job) {
    CConfigParams config(root);
    const CJobsHistory* listed = FindJobsHistoryOfFile(config, job.filename().string());
    return listed ? listed->Name : std::string();
}

// A --job name that is a job file's name and the shown name of another job
// (a file copied under that name): which was meant is not guessed. The run
// names both, ends non-zero and changes neither file.
TEST(HeadlessProgram, AJobNameOfBothAFileAndAnotherListedJobIsRefusedNamingBoth) {
    const fs::path drive = testsupport::ProjectDataDir() / "sample_drive.nmea";
    testsupport::TempDir root, scratch;
    const fs::path listed = NewJobOf(drive, root.Path(), scratch.Path());
    ASSERT_FALSE(listed.empty());
    const std::string shown = ShownName(root.Path(), listed);
    ASSERT_FALSE(shown.empty());
    const fs::path other = root.Path() / "Jobs" / (shown + ".QVJ");
    fs::copy_file(listed, other);
    const std::string before = testsupport::DumpTables(listed) + testsupport::DumpTables(other);

    const Result r = RunProgram({"--data-root", root.Path().string(), "--job", shown, "--application", "on",
                                 drive.string()},
                                scratch.Path());
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(other.string()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(listed.filename().string()), std::string::npos) << r.err;
    EXPECT_EQ(testsupport::DumpTables(listed) + testsupport::DumpTables(other), before);

    // Either by its file name opens that one.
    const Result byFile = RunProgram({"--data-root", root.Path().string(), "--job", other.filename().string(),
                                      drive.string()},
                                     scratch.Path());
    EXPECT_EQ(byFile.status, 0) << byFile.err;
    EXPECT_EQ(JobFileOf(byFile.out), other.string());
}

// How a run of the program is kept from writing a file: the command that
// runs it so, or why there is none.
struct SReadOnlyRun {
    std::vector<std::string> Command;
    std::string Why;
};

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Result RunCommandLine(const std::vector<std::string>& command, const fs::path& scratch) {
    return testsupport::RunCommand(command[0], {command.begin() + 1, command.end()}, scratch);
}

// `program` with `file` of `dataRoot` read-only to it, by a means that binds
// root too (root writes any file whatever its mode): a read-only bind mount
// of the file in a mount namespace of the run's own. Where root may not
// mount (a container's), the run is made as an unprivileged user, when that
// user can run the program from where the checkout lives. Others are
// refused by the file's mode alone.
SReadOnlyRun WithFileReadOnly(const fs::path& file, const fs::path& dataRoot, const std::vector<std::string>& program,
                              const fs::path& scratch) {
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    if (geteuid() != 0) return {program, {}};
    const std::vector<std::string> mounted = {
        "unshare", "--mount", "sh", "-c",
        "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && exec \"$@\"", file.string()};
    // The file must be found unwritable in there.
    const Result inNamespace = RunCommandLine(Joined(mounted, {"test", "!", "-w", file.string()}), scratch);
    if (inNamespace.status == 0) return {Joined(mounted, program), {}};

    constexpr int kNobody = 65534;
    for (const auto& e : fs::recursive_directory_iterator(dataRoot))
        if (chown(e.path().c_str(), kNobody, kNobody) != 0) return {{}, "cannot hand " + e.path().string() + " over"};
    if (chown(dataRoot.c_str(), kNobody, kNobody) != 0) return {{}, "cannot hand " + dataRoot.string() + " over"};
    const std::vector<std::string> asNobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    const Result unprivileged = RunCommandLine(Joined(asNobody, {program[0], "--help"}), scratch);
    if (unprivileged.status == 0) return {Joined(asNobody, program), {}};
    auto said = [](std::string text) {
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
        return text;
    };
    return {{},
            "run as root, with neither a read-only bind mount in a mount namespace (" + said(inNamespace.err) +
                ") nor an unprivileged user who can run the program (" + said(unprivileged.err) +
                "), nothing keeps the program from writing the job file"};
}

// A job file the program may not write (write-protected, read-only storage)
// is refused before the drive with one line: the file and the job list stay
// as they were.
TEST(HeadlessProgram, AJobFileThatCannotBeWrittenIsRefusedBeforeTheDrive) {
    const fs::path drive = testsupport::ProjectDataDir() / "sample_drive.nmea";
    testsupport::TempDir root, scratch;
    const fs::path job = NewJobOf(drive, root.Path(), scratch.Path());
    ASSERT_FALSE(job.empty());
    const fs::path config = root.Path() / ConfigDbFileName;
    const std::string entry = "SELECT AreaCovered || ' ' || BoundaryArea FROM JobsHistories";
    const std::string listedBefore = testsupport::QueryText(config, entry);
    const std::string fileBefore = testsupport::DumpTables(job);

    const SReadOnlyRun run = WithFileReadOnly(job, root.Path(),
                                              {AV_HEADLESS_PROGRAM, "--data-root", root.Path().string(), "--job",
                                               job.filename().string(), "--application", "on", drive.string()},
                                              scratch.Path());
    if (run.Command.empty()) GTEST_SKIP() << run.Why;
    const Result r = RunCommandLine(run.Command, scratch.Path());
    EXPECT_EQ(r.status, 5) << r.out << r.err;
    EXPECT_EQ(r.out.find("coverage rows"), std::string::npos) << r.out;
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("cannot be written"), std::string::npos) << r.err;
    EXPECT_EQ(testsupport::DumpTables(job), fileBefore);
    EXPECT_EQ(testsupport::QueryText(config, entry), listedBefore);
}

// A file where the job folder belongs: a listed job, named by its file or
// as job selection shows it, is refused naming that cause, not as missing.
TEST(HeadlessProgram, AJobFolderThatIsAFileIsNamedAsTheCause) {
    const fs::path drive = testsupport::ProjectDataDir() / "sample_drive.nmea";
    testsupport::TempDir root, scratch;
    const fs::path job = NewJobOf(drive, root.Path(), scratch.Path());
    ASSERT_FALSE(job.empty());
    const std::string shown =
        testsupport::QueryText(root.Path() / ConfigDbFileName, "SELECT Name FROM JobsHistories LIMIT 1");
    fs::rename(root.Path() / "Jobs", root.Path() / "Jobs.away");
    std::ofstream(root.Path() / "Jobs") << "not a folder";
    for (const std::string& given : {job.filename().string(), shown}) {
        SCOPED_TRACE(given);
        const Result r = RunProgram({"--data-root", root.Path().string(), "--job", given, drive.string()}, scratch.Path());
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(Lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find("is a file, not a folder"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("there is no job"), std::string::npos) << r.err;
    }
}

// A job file of 0 bytes is no job: the one line says what is wrong with it
// and where it was moved (kept, never deleted), not that it is missing.
TEST(HeadlessProgram, AnEmptyJobFileIsRefusedSayingWhatIsWrongAndWhereItWent) {
    const fs::path drive = testsupport::ProjectDataDir() / "sample_drive.nmea";
    testsupport::TempDir root, scratch;
    const fs::path jobs = root.Path() / "Jobs";
    fs::create_directories(jobs);
    std::ofstream(jobs / "zero.QVJ", std::ios::binary);
    const Result r = RunProgram({"--data-root", root.Path().string(), "--job", "zero.QVJ", "--application", "on",
                                 drive.string()},
                                scratch.Path());
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out.find("coverage rows"), std::string::npos) << r.out;
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("the job file \"" + (jobs / "zero.QVJ").string() + "\" cannot be opened"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("the file is empty, not a job file"), std::string::npos) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.err, m, std::regex("it was moved to \"(.*)\"\n"))) << r.err;
    const fs::path moved = m[1].str();
    EXPECT_EQ(moved.filename(), "zero.QVJ");
    EXPECT_EQ(moved.parent_path().parent_path(), jobs);
    EXPECT_TRUE(moved.parent_path().filename().string().starts_with("Unfinished-")) << moved;
    EXPECT_TRUE(fs::exists(moved));
    EXPECT_FALSE(fs::exists(jobs / "zero.QVJ"));
}

// The simulated pod alone is the pod's data, not its switch box: on a pod
// rig `-s` without --application records nothing, with it records.
TEST(HeadlessProgram, TheSimulatedPodAloneLeavesApplicationOff) {
    const fs::path drive = testsupport::ProjectDataDir() / "sample_drive.nmea";
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "-s --application on" : "-s");
        testsupport::TempDir root, scratch;
        headlesstest::SeedPodRig(root.Path(), "POD RIG", 5, 4.8, 2.0);
        std::vector<std::string> args = {"--data-root", root.Path().string(), "--rig", "POD RIG", "-s"};
        if (on) args.insert(args.end(), {"--application", "on"});
        args.push_back(drive.string());
        const Result r = RunProgram(args, scratch.Path());
        ASSERT_EQ(r.status, 0) << r.err;
        if (on) {
            EXPECT_GT(Figure(r.out, "coverage rows"), 10) << r.out;
        } else {
            EXPECT_EQ(Figure(r.out, "coverage rows"), 0) << r.out;
        }
    }
}

// Runs `args` with the data root `root` copied onto a tmpfs mounted at
// `mount` in a mount namespace of its own, `freeKb` free on it when the
// program starts; the data root is copied back when it ends. The program's
// arguments name the data root as "@ROOT@". Status 90: nothing could be
// mounted.
// With `jobsOwnDrive`, the data root's "Jobs" folder is a tmpfs of its own
// with room to spare.
Result RunOnASmallDrive(const fs::path& root, const fs::path& mount, int freeKb, const std::vector<std::string>& args,
                        const fs::path& scratch, bool jobsOwnDrive = false) {
    const std::string script = R"(root=$1; mnt=$2; free=$3; jobs=$4; shift 4
mount -t tmpfs -o size=4m tmpfs "$mnt" || exit 90
if [ "$jobs" = 1 ]; then mkdir -p "$mnt/Jobs" && mount -t tmpfs -o size=4m tmpfs "$mnt/Jobs" || exit 90; fi
cp -a "$root"/. "$mnt"/ || exit 91
avail=$(df -k --output=avail "$mnt" | tail -n 1)
head -c $(( (avail - free) * 1024 )) /dev/zero > "$mnt/filler"
"$@"
status=$?
rm -f "$mnt/filler"
cp -a "$mnt"/. "$root"/ || exit 92
exit $status)";
    std::vector<std::string> command = {"-m", "sh", "-c", script, "sh", root.string(), mount.string(),
                                        std::to_string(freeKb), jobsOwnDrive ? "1" : "0", AV_HEADLESS_PROGRAM};
    for (const std::string& a : args) command.push_back(a == "@ROOT@" ? mount.string() : a);
    return testsupport::RunCommand("unshare", command, scratch);
}

// The data drive fills while the drive runs (a small tmpfs, the sample drive
// at fast pace: its store commits after 1000 writes, mid-run): the store's
// failure is the alarm while it happens, the run ends with status 6
// counting the records the file lacks, and the file's header, the summary,
// the job list and the job opened again all give the area of the coverage
// rows the file holds, not what the run counted.
TEST(HeadlessProgram, ADataDriveThatFillsMidRunIsAnAlarmAndTheAreaIsThatOfTheFilesRows) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    const fs::path drive = testsupport::ProjectDataDir() / "sample_drive.nmea";
    testsupport::TempDir root, scratch, mount;
    // A whole run first: the configuration, and the area the drive covers.
    const Result whole =
        RunProgram({"--data-root", root.Path().string(), "--new-job", "--application", "on", drive.string()},
                   scratch.Path());
    ASSERT_EQ(whole.status, 0) << whole.err;
    const double wholeHa = Figure(whole.out, "area covered");
    ASSERT_GT(wholeHa, 0.5) << whole.out;
    fs::remove(JobFileOf(whole.out));

    // 130 KB free: an empty job file and its first records fit, the whole
    // run's (about 150 KB with the journal) do not.
    const Result r = RunOnASmallDrive(root.Path(), mount.Path(), 130,
                                      {"--data-root", "@ROOT@", "--new-job", "--application", "on", drive.string()},
                                      scratch.Path());
    if (r.status == 90) GTEST_SKIP() << "no tmpfs can be mounted here: " << r.err;
    ASSERT_EQ(r.status, 6) << r.out << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.err, m, std::regex("lacks ([0-9]+) records of the run"))) << r.err;
    EXPECT_GT(std::stoi(m[1]), 0);
    EXPECT_NE(r.out.find("102 JOB FILE WRITE FAILED: 1\n"), std::string::npos)
        << "the alarm while the records were being lost\n" << r.out;

    const fs::path job = root.Path() / "Jobs" / fs::path(JobFileOf(r.out)).filename();
    ASSERT_TRUE(fs::exists(job)) << r.out;
    const double header = std::stod(testsupport::QueryText(job, "SELECT AreaCovered FROM JobData"));
    CWorkCollection work;
    CJobCollection reopened;
    std::string name = job.filename().string();
    auto engine = std::make_unique<CJobPersistenceEngine>(job.parent_path(), name, &work, &reopened);
    ASSERT_TRUE(enginekit::StartAndWait(*engine)) << engine->GetErrorText();
    double rowsHa = -1.0;
    ASSERT_TRUE(ReadCoveredAreaOfRows(job, reopened, rowsHa));
    EXPECT_NEAR(header, rowsHa, 1e-8) << "the header, to the eight decimals the store writes";
    EXPECT_NEAR(reopened.GetCoveredArea(), rowsHa, 1e-8) << "the job opened again";
    engine->Close();
    EXPECT_NEAR(Figure(r.out, "area covered"), rowsHa, 5e-5) << r.out;
    EXPECT_LT(rowsHa, wholeHa - 0.1) << "the records lost are not counted";
    {
        CConfigParams config(root.Path());
        const CJobsHistory* listed = FindJobsHistoryOfFile(config, job.filename().string());
        ASSERT_NE(listed, nullptr);
        EXPECT_NEAR(listed->AreaCovered, rowsHa, 1e-6);
    }

    // With room again, the job opened and closed keeps the rows' area
    // everywhere, and nothing is missing any more.
    const Result again = RunProgram({"--data-root", root.Path().string(), "--job", job.filename().string(),
                                     drive.string()},
                                    scratch.Path());
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NEAR(Figure(again.out, "area covered"), rowsHa, 5e-5) << again.out;
    EXPECT_NEAR(std::stod(testsupport::QueryText(job, "SELECT AreaCovered FROM JobData")), rowsHa, 1e-8);
    CConfigParams config(root.Path());
    const CJobsHistory* listed = FindJobsHistoryOfFile(config, job.filename().string());
    ASSERT_NE(listed, nullptr);
    EXPECT_NEAR(listed->AreaCovered, rowsHa, 1e-6);
}

// The area a job file's coverage rows cover, as the job loaded counts them.
double RowsAreaOf(const fs::path& job) {
    CWorkCollection work;
    CJobCollection opened;
    std::string name = job.filename().string();
    auto engine = std::make_unique<CJobPersistenceEngine>(job.parent_path(), name, &work, &opened);
    EXPECT_TRUE(enginekit::StartAndWait(*engine)) << engine->GetErrorText();
    const double ha = CoveredAreaOfRecords(opened);
    engine->Close();
    return ha;
}

// A header that counts ground its rows do not hold, and the job list with
// it, as a close leaves them when the full disk refused the header: the
// next run on the job sets both from the rows, says the rows' area and
// ends whole.
TEST(HeadlessProgram, AHeaderThatCountsGroundItsRowsLackIsSetFromThemAtTheNextOpen) {
    const fs::path drive = testsupport::ProjectDataDir() / "sample_drive.nmea";
    testsupport::TempDir root, scratch;
    const fs::path job = NewJobOf(drive, root.Path(), scratch.Path());
    ASSERT_FALSE(job.empty());
    const double rowsHa = RowsAreaOf(job);
    ASSERT_GT(rowsHa, 0.1);
    const double wrong = rowsHa * 1.52;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(job.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, ("UPDATE JobData SET AreaCovered = " + std::to_string(wrong)).c_str(), nullptr, nullptr,
                               nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
        CConfigParams config(root.Path());
        CJobsHistory* listed = FindJobsHistoryOfFile(config, job.filename().string());
        ASSERT_NE(listed, nullptr);
        listed->AreaCovered = wrong;
        ASSERT_TRUE(listed->Save(config.Db));
    }

    const Result r = RunProgram({"--data-root", root.Path().string(), "--job", job.filename().string(), drive.string()},
                                scratch.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NEAR(Figure(r.out, "area covered"), rowsHa, 5e-5) << r.out;
    EXPECT_NEAR(std::stod(testsupport::QueryText(job, "SELECT AreaCovered FROM JobData")), rowsHa, 1e-8);
    CConfigParams config(root.Path());
    const CJobsHistory* listed = FindJobsHistoryOfFile(config, job.filename().string());
    ASSERT_NE(listed, nullptr);
    EXPECT_NEAR(listed->AreaCovered, rowsHa, 1e-6);
}

// A job file that takes every row but refuses its header (as a nearly full
// disk may: an update in place fits, a new page does not; here a trigger
// refuses it): the run is not called settled, its summary and the job list
// give the rows' area, and the next run with the header writable sets it.
TEST(HeadlessProgram, AHeaderTheFileRefusesIsNotCalledSettledAndTheNextRunSetsIt) {
    const fs::path drive = testsupport::ProjectDataDir() / "sample_drive.nmea";
    testsupport::TempDir root, scratch;
    const fs::path job = NewJobOf(drive, root.Path(), scratch.Path());
    ASSERT_FALSE(job.empty());
    const double before = std::stod(testsupport::QueryText(job, "SELECT AreaCovered FROM JobData"));
    {
        testsupport::JobFileWriter w(job, false, false);
        w.Exec("CREATE TRIGGER refuse_header BEFORE UPDATE ON JobData BEGIN SELECT RAISE(ABORT, 'database or disk "
               "is full'); END;");
    }
    const Result r = RunProgram({"--data-root", root.Path().string(), "--job", job.filename().string(), "--application",
                                 "on", drive.string()},
                                scratch.Path());
    EXPECT_EQ(r.status, 6) << r.err;
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("lacks 0 records of the run and holds 1 without their last change"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("its header could not be set to that"), std::string::npos) << r.err;
    EXPECT_EQ(std::stod(testsupport::QueryText(job, "SELECT AreaCovered FROM JobData")), before) << "refused";
    const double rowsHa = RowsAreaOf(job);
    ASSERT_GT(rowsHa, before + 0.1) << "the run added its coverage";
    EXPECT_NEAR(Figure(r.out, "area covered"), rowsHa, 5e-5) << r.out;
    {
        CConfigParams config(root.Path());
        const CJobsHistory* listed = FindJobsHistoryOfFile(config, job.filename().string());
        ASSERT_NE(listed, nullptr);
        EXPECT_NEAR(listed->AreaCovered, rowsHa, 1e-6);
    }

    {
        testsupport::JobFileWriter w(job, false, false);
        w.Exec("DROP TRIGGER refuse_header;");
    }
    const Result again =
        RunProgram({"--data-root", root.Path().string(), "--job", job.filename().string(), drive.string()},
                   scratch.Path());
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NEAR(Figure(again.out, "area covered"), rowsHa, 5e-5) << again.out;
    EXPECT_NEAR(std::stod(testsupport::QueryText(job, "SELECT AreaCovered FROM JobData")), rowsHa, 1e-8);
    CConfigParams config(root.Path());
    const CJobsHistory* listed = FindJobsHistoryOfFile(config, job.filename().string());
    ASSERT_NE(listed, nullptr);
    EXPECT_NEAR(listed->AreaCovered, rowsHa, 1e-6);
}

// A new job whose job list entry the full data root refuses (its job folder
// on a drive with room): no job file is left that no job list holds.
TEST(HeadlessProgram, ANewJobTheJobListCannotTakeLeavesNoFile) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    const fs::path drive = testsupport::ProjectDataDir() / "sample_drive.nmea";
    testsupport::TempDir root, scratch, mount;
    const fs::path first = NewJobOf(drive, root.Path(), scratch.Path());
    ASSERT_FALSE(first.empty());
    const Result r = RunOnASmallDrive(root.Path(), mount.Path(), 0,
                                      {"--data-root", "@ROOT@", "--new-job", "--application", "on", drive.string()},
                                      scratch.Path(), true);
    if (r.status == 90) GTEST_SKIP() << "no tmpfs can be mounted here: " << r.err;
    EXPECT_EQ(r.status, 4) << r.out << r.err;
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("was removed"), std::string::npos) << r.err;
    ExpectOnlyTheFirstJob(root.Path(), first);
}

// The program started on `args` in the background, its output in files of
// `scratch`.
class BackgroundRun {
public:
    BackgroundRun(const std::vector<std::string>& args, const fs::path& scratch)
        : out_(scratch / "out.txt"), err_(scratch / "err.txt") {
        std::vector<std::string> command = {AV_HEADLESS_PROGRAM};
        command.insert(command.end(), args.begin(), args.end());
        const testsupport::ForkedChild child = testsupport::ForkOnPipe([&](int) {
            const int outFd = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int errFd = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (outFd >= 0) dup2(outFd, 1);
            if (errFd >= 0) dup2(errFd, 2);
            std::vector<char*> argv;
            for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        });
        pid_ = child.Pid;
        if (child.Read >= 0) close(child.Read);
    }
    ~BackgroundRun() {
        if (pid_ > 0 && !Exited()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
        }
    }
    bool Started() const { return pid_ > 0; }
    bool Exited() {
        exited_ = exited_ || waitpid(pid_, &status_, WNOHANG) == pid_;
        return exited_;
    }
    // Until `done` or the program's end; the bound only guards against a hang.
    bool WaitFor(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (!done() && !Exited() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return done();
    }
    bool WaitForExit() { return WaitFor([this] { return Exited(); }); }
    void Signal(int sig) { kill(pid_, sig); }
    pid_t Pid() const { return pid_; }
    // -1 until it exited by itself.
    int Status() { return Exited() && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
    std::string Out() const { return ReadFile(out_); }
    std::string Err() const { return ReadFile(err_); }

private:
    fs::path out_, err_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool exited_ = false;
};

// A job of `root` driven at the receiver's pace until its file holds rows
// of this run, and a connection of another program on the configuration
// (its write lock) or on the job file (an exclusive transaction).
struct HeldConfigurationRun {
    fs::path drive = testsupport::ProjectDataDir() / "sample_drive.nmea";
    testsupport::TempDir root, scratch;
    fs::path job;
    std::unique_ptr<BackgroundRun> run;
    sqlite3* other = nullptr;
    bool holdJobFile = false;
    bool readLock = false;  // a backup's read transaction on the held file

    void Start() {
        job = NewJobOf(drive, root.Path(), scratch.Path());
        ASSERT_FALSE(job.empty());
        const int64_t rowsBefore = QueryInt(job, "SELECT COUNT(*) FROM CoverageData");
        run = std::make_unique<BackgroundRun>(std::vector<std::string>{"--data-root", root.Path().string(), "--job",
                                                                       job.filename().string(), "--pace", "real",
                                                                       "--application", "on", drive.string()},
                                              scratch.Path());
        ASSERT_TRUE(run->Started());
        ASSERT_TRUE(run->WaitFor([&] { return QueryInt(job, "SELECT COUNT(*) FROM CoverageData") > rowsBefore; }))
            << run->Err();
        // The open needed the configuration's write lock; the other program
        // takes it now.
        const fs::path held = holdJobFile ? job : root.Path() / ConfigDbFileName;
        ASSERT_EQ(sqlite3_open(held.c_str(), &other), SQLITE_OK);
        sqlite3_busy_timeout(other, 60000);
        const char* hold = readLock      ? "BEGIN; SELECT count(*) FROM sqlite_master;"
                           : holdJobFile ? "BEGIN EXCLUSIVE;"
                                         : "BEGIN IMMEDIATE;";
        ASSERT_EQ(sqlite3_exec(other, hold, nullptr, nullptr, nullptr), SQLITE_OK);
    }
    void LetGo() {
        if (!other) return;
        sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        other = nullptr;
    }
    bool Logged(const std::string& text) const {
        return ReadFile(root.Path() / "AVLog.Log").find(text) != std::string::npos;
    }
    ~HeldConfigurationRun() { LetGo(); }
};

// The program ended by a signal while another program holds the
// configuration's write lock: the close waits for the configuration as the
// save at the end does, and a second signal ends that wait at once; the
// program then says which figures the configuration was not given, and why.
TEST(HeadlessProgram, ASecondSignalEndsTheWaitForAHeldConfiguration) {
    HeldConfigurationRun h;
    ASSERT_NO_FATAL_FAILURE(h.Start());
    h.run->Signal(SIGTERM);
    // The first signal ends the replay; the close then waits for the configuration.
    ASSERT_TRUE(h.run->WaitFor([&] { return h.Logged("SIGTERM ends the run"); })) << h.run->Err();
    ASSERT_FALSE(h.run->Exited()) << "the close does not wait?\n" << h.run->Err();
    const auto second = std::chrono::steady_clock::now();
    h.run->Signal(SIGTERM);
    ASSERT_TRUE(h.run->WaitForExit()) << h.run->Err();
    const auto took = std::chrono::steady_clock::now() - second;
    h.LetGo();

    const std::string said = h.run->Err();
    EXPECT_EQ(h.run->Status(), 4) << said;
    EXPECT_NE(said.find("were not written to the job list of the configuration: a second signal ended the wait for "
                        "the configuration, which another program holds"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("SIGTERM before the end of the GPS file"), std::string::npos) << said;
    EXPECT_NE(h.run->Out().find("coverage rows"), std::string::npos) << "the summary still comes";
    // Its waits add up to about four times the configuration's 3 s: the second
    // signal cut them short.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 6000);
}

// The close's write of the job list outlasted by another program's hold,
// which lets go before the configuration's save at the end tries again: the
// job list then holds the run's areas (to the eight decimals it keeps) and
// nothing is reported missing.
TEST(HeadlessProgram, AJobListTheRetryWroteIsNotReportedMissing) {
    HeldConfigurationRun h;
    ASSERT_NO_FATAL_FAILURE(h.Start());
    h.run->Signal(SIGTERM);
    ASSERT_TRUE(h.run->WaitFor([&] { return h.Logged("Closing the job: the job list's record was not saved"); }))
        << h.run->Err();
    h.LetGo();
    ASSERT_TRUE(h.run->WaitForExit()) << h.run->Err();
    const std::string said = h.run->Err();
    EXPECT_EQ(h.run->Status(), 8) << said;
    EXPECT_EQ(said.find("were not written"), std::string::npos) << said;
    CConfigParams config(h.root.Path());
    const CJobsHistory* listed = FindJobsHistoryOfFile(config, h.job.filename().string());
    ASSERT_NE(listed, nullptr);
    EXPECT_NEAR(listed->AreaCovered, std::stod(testsupport::QueryText(h.job, "SELECT AreaCovered FROM JobData")), 1e-8);
}

// A new job of the sample drive made on a data root that holds one job
// already, while another program reads the configuration (a backup copying
// it: a read transaction) from before the start.
struct ReadHeldNewJob {
    fs::path drive = testsupport::ProjectDataDir() / "sample_drive.nmea";
    testsupport::TempDir root, scratch;
    fs::path first;
    sqlite3* reader = nullptr;
    std::unique_ptr<BackgroundRun> run;

    void Start() {
        first = NewJobOf(drive, root.Path(), scratch.Path());
        ASSERT_FALSE(first.empty());
        ASSERT_EQ(sqlite3_open(Config().c_str(), &reader), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM JobsHistories;", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        run = std::make_unique<BackgroundRun>(
            std::vector<std::string>{"--data-root", root.Path().string(), "--new-job", "--application", "on",
                                     drive.string()},
            scratch.Path());
        ASSERT_TRUE(run->Started());
    }
    fs::path Config() const { return root.Path() / ConfigDbFileName; }
    void LetGo() {
        if (!reader) return;
        sqlite3_exec(reader, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(reader);
        reader = nullptr;
    }
    ~ReadHeldNewJob() { LetGo(); }
};

// A read that ends 300 ms into the program's wait for it, as the new job
// enters the job list: the write waits, the run goes on and the job is
// listed with the run's area.
TEST(HeadlessProgram, ANewJobWaitsForAShortReadOfTheConfiguration) {
    ReadHeldNewJob h;
    ASSERT_NO_FATAL_FAILURE(h.Start());
    // The job list's write met the read: its journal stays while it waits.
    const fs::path journal = h.Config().string() + "-journal";
    const bool waiting = h.run->WaitFor([&] { return fs::exists(journal); });
    if (waiting) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    h.LetGo();
    ASSERT_TRUE(waiting) << "the write did not wait for the read\n" << h.run->Err();
    ASSERT_TRUE(h.run->WaitForExit()) << h.run->Err();
    EXPECT_EQ(h.run->Status(), 0) << h.run->Err();
    EXPECT_EQ(h.run->Err(), "");
    const fs::path made = JobFileOf(h.run->Out());
    ASSERT_TRUE(fs::exists(made)) << h.run->Out();
    CConfigParams config(h.root.Path());
    EXPECT_EQ(config.JobsHistoryList.Count(), 2);
    const CJobsHistory* listed = FindJobsHistoryOfFile(config, made.filename().string());
    ASSERT_NE(listed, nullptr);
    EXPECT_NEAR(listed->AreaCovered, Figure(h.run->Out(), "area covered"), 5e-5);
}

// A read that outlasts the configuration's busy bound: the run ends naming
// the cause, and no job is made (no file without its entry in the job
// list, no entry without its file).
TEST(HeadlessProgram, ANewJobFailsOnlyOnceAReadOfTheConfigurationOutlastsTheBound) {
    ReadHeldNewJob h;
    ASSERT_NO_FATAL_FAILURE(h.Start());
    // Kept until the program gave up; its save at the end then goes through.
    const auto start = std::chrono::steady_clock::now();
    h.run->WaitFor([&] {
        return ReadFile(h.root.Path() / "AVLog.Log").find("the new job was not made") != std::string::npos;
    });
    const auto held = std::chrono::steady_clock::now() - start;
    h.LetGo();
    ASSERT_TRUE(h.run->WaitForExit()) << h.run->Err();
    const std::string said = h.run->Err();
    EXPECT_EQ(h.run->Status(), 4) << said;
    EXPECT_EQ(Lines(said), 1) << said;
    EXPECT_NE(said.find("cannot be added to the job list of the configuration: database is locked"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("was removed"), std::string::npos) << said;
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(held).count(), 3000)
        << "it gave up before the configuration's bound";
    ExpectOnlyTheFirstJob(h.root.Path(), h.first);
}

// ---- recorded files as receivers and recorders leave them -------------------------

// The sentences of a generated drive, each with its CR LF.
std::vector<std::string> SentencesOf(const std::string& nmea) {
    std::vector<std::string> out;
    for (size_t at = 0; at < nmea.size();) {
        const size_t end = nmea.find('\n', at);
        out.push_back(nmea.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at));
        at = end == std::string::npos ? nmea.size() : end + 1;
    }
    return out;
}

bool IsKind(const std::string& sentence, const char* kind) { return sentence.compare(3, 3, kind) == 0; }

// `sentence` (checksummed, CR LF) under another talker.
std::string UnderTalker(const std::string& sentence, const std::string& talker) {
    const size_t star = sentence.find('*');
    return testsupport::NmeaChecksummed(talker + sentence.substr(3, star - 3));
}

struct DriveFiles {
    testsupport::TempDir dir, scratch;
    testsupport::GeneratedDrive drive;
    size_t fixes = 0;
    explicit DriveFiles(double hz = 5.0, double kmh = 0.0, int quality = 0) {
        testsupport::FieldDrivePlan plan = testsupport::ShortFieldPlan();
        plan.hz = hz;
        if (kmh > 0.0) plan.speedKmh = kmh;
        if (quality > 0) plan.quality = quality;
        drive = testsupport::GenerateShortFieldDrive(plan);
        for (const auto& s : SentencesOf(drive.nmea)) fixes += IsKind(s, "GGA");
    }
    fs::path Write(const std::string& name, const std::string& content) {
        const fs::path p = dir.Path() / name;
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    // The program's summary of `file` on a data root of its own.
    Result Run(const fs::path& file) {
        testsupport::TempDir root;
        return RunProgram({"--data-root", root.Path().string(), "--application", "on", file.string()}, scratch.Path());
    }
};

// A survey receiver's whole epoch around each GGA and VTG of a drive at
// 5 Hz (GLL, a GSA for each satellite system, eight GSVs, RMC, ZDA, GST,
// each stamped with the GGA's time where it has a time), in the orders
// receivers send: GGA first, RMC first, VTG first. Every epoch makes its
// fix with its own VTG, as the plain GGA and VTG drive does.
TEST(HeadlessProgram, ASurveyReceiversWholeEpochsMakeEveryFixInAnyOrder) {
    DriveFiles d(5.0);
    const Result plain = d.Run(d.Write("plain.nmea", d.drive.nmea));
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::vector<std::string> sentences = SentencesOf(d.drive.nmea);
    for (const std::string order : {"GGA first", "RMC first", "VTG first"}) {
        SCOPED_TRACE(order);
        std::string file;
        for (size_t i = 0; i + 1 < sentences.size(); ++i) {
            if (!IsKind(sentences[i], "GGA") || !IsKind(sentences[i + 1], "VTG")) continue;
            const std::string& gga = sentences[i];
            const std::string& vtg = sentences[i + 1];
            // The GGA's fields 1 (time) and 2 to 5 (position).
            std::vector<std::string> fields;
            std::stringstream in(gga.substr(0, gga.find('*')));
            for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
            ASSERT_GE(fields.size(), 6u) << gga;
            const std::string& time = fields[1];
            const std::string position = fields[2] + "," + fields[3] + "," + fields[4] + "," + fields[5];
            auto sentence = [](const std::string& body) { return testsupport::NmeaChecksummed(body); };
            std::string satellites;
            for (int k = 1; k <= 4; ++k)
                satellites += sentence("GNGSA,A,3,02,05,06,11,12,13,15,19,20,24,25,29,1.1,0.6,0.9," + std::to_string(k));
            for (const char* talker : {"GP", "GP", "GP", "GL", "GL", "GA", "GA", "GB"})
                satellites += sentence(std::string(talker) + "GSV,3,1,12,02,63,293,48,05,17,042,40,06,10,148,36,11,44,254,46,1");
            const std::string gll = sentence("GNGLL," + position + "," + time + ",A,D");
            const std::string rmc = sentence("GNRMC," + time + ",A," + position + ",5.4,0.0,171226,,,D");
            const std::string tail = sentence("GNZDA," + time + ",17,12,2026,00,00") +
                                     sentence("GNGST," + time + ",0.98,0.012,0.009,81.2,0.011,0.010,0.021");
            if (order == std::string("GGA first")) file += gga + gll + satellites + rmc + vtg + tail;
            else if (order == std::string("RMC first")) file += rmc + vtg + gga + satellites + gll + tail;
            else file += vtg + gga + gll + satellites + rmc + tail;
        }
        const Result r = d.Run(d.Write("survey.nmea", file));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Figure(r.out, "fixes processed"), static_cast<double>(d.fixes)) << r.out;
        EXPECT_NE(r.out.find("without a VTG 0)"), std::string::npos) << r.out;
        EXPECT_EQ(Figure(r.out, "coverage rows"), Figure(plain.out, "coverage rows")) << r.out;
        EXPECT_EQ(Figure(r.out, "area covered"), Figure(plain.out, "area covered")) << r.out;
    }
}

// A receiver sending GGA and no VTG (a 10 Hz RTK rover's high-precision
// set): the file holds no fix, and the program says why, as the screens'
// alarm does for the same receiver.
TEST(HeadlessProgram, AFileWithoutVtgSaysTheReceiverSendsNone) {
    DriveFiles d(10.0);
    std::string ggaOnly;
    for (const auto& s : SentencesOf(d.drive.nmea))
        if (!IsKind(s, "VTG")) ggaOnly += s;
    const Result r = d.Run(d.Write("rover.nmea", ggaOnly));
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("the receiver sends no VTG"), std::string::npos) << r.err;
}

// A receiver whose every GGA is refused (a quality no receiver defines):
// the file holds no fix, and the program says which field was refused.
TEST(HeadlessProgram, AFileWhoseEveryGgaIsRefusedSaysWhy) {
    DriveFiles d;
    std::string refused;
    for (const auto& s : SentencesOf(d.drive.nmea)) {
        const size_t q = s.find(",E,4,");
        if (!IsKind(s, "GGA") || q == std::string::npos) {
            refused += s;
            continue;
        }
        // Quality 4 made 12, the checksum made right again.
        refused += testsupport::NmeaChecksummed(s.substr(1, q - 1) + ",E,12," + s.substr(q + 5, s.find('*') - q - 5));
    }
    const Result r = d.Run(d.Write("quality12.nmea", refused));
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("every GGA refused (the last for QUALITY ERROR)"), std::string::npos) << r.err;
}

// `vtg` (checksummed, CR LF) with field `field` (1: the true course, 5:
// the knots) left empty, as receivers leave it.
std::string WithEmptyField(const std::string& vtg, int field) {
    const size_t star = vtg.find('*');
    std::string body = vtg.substr(1, star - 1);
    size_t from = 0;
    for (int f = 0; f < field; ++f) from = body.find(',', from) + 1;
    body.erase(from, body.find(',', from) - from);
    return testsupport::NmeaChecksummed(body);
}

// Sentences real receivers send, replayed to the fixes, rows and area of
// the same drive as the plain file gives them: quality 9 (SBAS) on every
// GGA, the knots left empty with the km/h given, and the course left empty
// while the machine creeps (receivers give no course below a speed of
// their own). Before, each of these lost every fix.
TEST(HeadlessProgram, SentencesRealReceiversSendGiveTheDrivesFixesRowsAndArea) {
    struct Case {
        const char* name;
        double kmh;
        int quality;
        int emptyField;  // of each VTG, 0: none
    } cases[] = {{"quality 9", 15.0, 9, 0},
                 {"knots empty", 15.0, 4, 5},
                 // Coverage is recorded above 0.5 km/h.
                 {"course empty creeping at 0.6 km/h", 0.6, 4, 1},
                 {"course empty creeping at 1.5 km/h", 1.5, 4, 1},
                 {"course empty creeping at 3 km/h", 3.0, 4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 1 Hz at a creep: the short field in a few hundred fixes.
        DriveFiles d(c.kmh < 5.0 ? 1.0 : 5.0, c.kmh, c.quality);
        std::string shaped;
        for (const auto& s : SentencesOf(d.drive.nmea))
            shaped += IsKind(s, "VTG") && c.emptyField > 0 ? WithEmptyField(s, c.emptyField) : s;
        if (c.emptyField > 0) {
            ASSERT_LT(shaped.size(), d.drive.nmea.size()) << "fields left empty";
        }
        // The same drive as a receiver writing quality 4 and every field.
        DriveFiles plain(c.kmh < 5.0 ? 1.0 : 5.0, c.kmh, 4);
        const Result p = plain.Run(plain.Write("plain.nmea", plain.drive.nmea));
        ASSERT_EQ(p.status, 0) << p.err;
        testsupport::TempDir root;
        const Result r = RunProgram({"--data-root", root.Path().string(), "--application", "on",
                                     d.Write("shaped.nmea", shaped).string()},
                                    d.scratch.Path());
        ASSERT_EQ(r.status, 0) << r.err;
        const double fixes = static_cast<double>(d.fixes);
        EXPECT_EQ(Figure(r.out, "fixes processed"), fixes) << r.out;
        EXPECT_NE(r.out.find("fixes rejected: 0 "), std::string::npos) << r.out;
        const fs::path job = JobFileOf(r.out);
        ASSERT_TRUE(fs::exists(job)) << r.out;
        const int64_t rows = QueryInt(job, "SELECT COUNT(*) FROM CoverageData");
        EXPECT_EQ(rows, static_cast<int64_t>(Figure(r.out, "coverage rows")));
        const double plainRows = Figure(p.out, "coverage rows");
        const double plainArea = Figure(p.out, "area covered");
        ASSERT_GT(plainArea, 0.0) << p.out;
        // The heading from the positions against the receiver's course:
        // the same strips within a few rows and a hundredth of the area.
        EXPECT_NEAR(static_cast<double>(rows), plainRows, std::max(2.0, 0.02 * plainRows)) << r.out;
        EXPECT_NEAR(std::stod(testsupport::QueryText(job, "SELECT AreaCovered FROM JobData")), plainArea,
                    0.01 * plainArea)
            << r.out;
        if (c.quality == 9) {
            EXPECT_EQ(QueryInt(job, "SELECT COUNT(*) FROM CoverageData WHERE GPSQuality <> 9"), 0);
        }
    }
}

// Files a receiver or a recorder leaves in other shapes than one GGA, VTG
// pair a line: each replays to the same fixes, coverage and area as the
// plain file. Before, two talkers counted every second GGA as rejected, a
// VTG-first file paired each GGA with the next epoch's VTG, a sentence
// after a frame on its line was dropped, and CR-only line ends read 2
// fixes.
TEST(HeadlessProgram, FilesOfOtherShapesReplayToTheSameFixes) {
    DriveFiles d;
    const std::vector<std::string> sentences = SentencesOf(d.drive.nmea);
    const Result plain = d.Run(d.Write("plain.nmea", d.drive.nmea));
    ASSERT_EQ(plain.status, 0) << plain.err;
    const double fixes = static_cast<double>(d.fixes);
    ASSERT_EQ(Figure(plain.out, "fixes processed"), fixes) << plain.out;
    // A file of GGA, VTG pairs alone cannot tell a GGA-first receiver from a
    // VTG-first one whose first GGA was lost: the order taken is said.
    EXPECT_NE(plain.out.find("GGA and VTG paired: each GGA with the VTG after it"), std::string::npos) << plain.out;

    // A navigation frame of a u-blox receiver's (no "$", no line end in it).
    std::string frame = "\xB5\x62\x01\x07\x5C";
    for (int i = 0; i < 95; ++i) frame += static_cast<char>(0x80 + (i * 7) % 0x70);
    std::string twoTalkers, vtgFirst, framed, crOnly;
    for (size_t i = 0; i < sentences.size(); ++i) {
        const std::string& s = sentences[i];
        twoTalkers += s;
        if (IsKind(s, "GGA")) twoTalkers += UnderTalker(s, "GN");
        framed += (IsKind(s, "VTG") ? frame : std::string()) + s;
        std::string cr = s;
        cr.pop_back();  // "\r\n" -> "\r"
        crOnly += cr;
        // Each epoch's VTG before its GGA.
        const bool pair = IsKind(s, "GGA") && i + 1 < sentences.size() && IsKind(sentences[i + 1], "VTG");
        vtgFirst += pair ? sentences[i + 1] + s : IsKind(s, "VTG") && i > 0 && IsKind(sentences[i - 1], "GGA") ? "" : s;
    }
    struct Case {
        const char* name;
        std::string content;
        double read;
    } cases[] = {{"two talkers", twoTalkers, 2 * fixes},
                 {"VTG first", vtgFirst, fixes},
                 {"frames glued before the VTG", framed, fixes},
                 {"CR-only line ends", crOnly, fixes}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = d.Run(d.Write("shaped.nmea", c.content));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Figure(r.out, "fixes read"), c.read) << r.out;
        EXPECT_EQ(Figure(r.out, "fixes processed"), fixes) << r.out;
        EXPECT_NE(r.out.find("fixes rejected: 0 "), std::string::npos) << r.out;
        EXPECT_EQ(Figure(r.out, "coverage rows"), Figure(plain.out, "coverage rows")) << r.out;
        EXPECT_NEAR(Figure(r.out, "area covered"), Figure(plain.out, "area covered"), 1e-4) << r.out;
        if (c.read > fixes) {
            EXPECT_EQ(Figure(r.out, "fixes read again under a second talker \\(dropped\\)"), fixes) << r.out;
        }
    }
    // The order a file alone cannot tell is said, in the summary and the log.
    testsupport::TempDir root;
    const Result r = RunProgram({"--data-root", root.Path().string(), "--application", "on",
                                 d.Write("vtgfirst.nmea", cases[1].content).string()},
                                d.scratch.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("GGA and VTG paired: each VTG with the GGA after it"), std::string::npos) << r.out;
    EXPECT_NE(ReadFile(root.Path() / "AVLog.Log").find("each VTG with the GGA after it was taken"), std::string::npos);
}

// The GGA's time field cut to whole seconds ("100000.50" -> "100000").
std::string WholeSecondStamp(const std::string& gga) {
    const size_t start = gga.find(',') + 1;
    const size_t point = gga.find('.', start);
    const size_t end = gga.find(',', start);
    return testsupport::NmeaChecksummed(gga.substr(1, point - 1) + gga.substr(end, gga.find('*') - end));
}

// An RMC of the same epoch as `gga` (its time field and position).
std::string RmcOf(const std::string& gga) {
    std::vector<std::string> f;
    for (size_t at = 1, comma; at < gga.size(); at = comma + 1) {
        comma = gga.find(',', at);
        if (comma == std::string::npos) break;
        f.push_back(gga.substr(at, comma - at));
    }
    return testsupport::NmeaChecksummed("GPRMC," + f[1] + ",A," + f[2] + "," + f[3] + "," + f[4] + "," + f[5] +
                                        ",5.4,90.0,181226,,,D");
}

// A receiver that stamps its fixes in whole seconds (two or five GGAs of a
// second alike) replays at fast pace at the file's own rate, to the drive
// the same file stamped in fractions gives. Before, the simulated clock
// moved 186 ms between GGAs stamped alike and the rest of the second at
// the next stamp: the GPS time-out ran out once a second and each strip
// broke (0.125 ha of 0.246 at 2 Hz).
TEST(HeadlessProgram, WholeSecondStampsReplayAtTheFilesOwnRate) {
    for (const double hz : {2.0, 5.0}) {
        DriveFiles d(hz);
        const Result plain = d.Run(d.Write("plain.nmea", d.drive.nmea));
        ASSERT_EQ(plain.status, 0) << plain.err;
        // Raised once, by the end of the file.
        ASSERT_EQ(Figure(plain.out, "GPS No Communications"), 1) << plain.out;
        std::string whole, withRmc;
        for (const auto& s : SentencesOf(d.drive.nmea)) {
            const std::string stamped = IsKind(s, "GGA") ? WholeSecondStamp(s) : s;
            whole += stamped;
            withRmc += (IsKind(s, "GGA") ? RmcOf(stamped) : std::string()) + stamped;
        }
        for (const auto& [name, content] : {std::pair{"GGA, VTG", whole}, std::pair{"RMC, GGA, VTG", withRmc}}) {
            if (hz != 2.0 && content == withRmc) continue;  // the pairing by RMC stamps once is enough
            SCOPED_TRACE(std::to_string(hz) + " Hz, " + name);
            const Result r = d.Run(d.Write("whole.nmea", content));
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(Figure(r.out, "fixes processed"), static_cast<double>(d.fixes)) << r.out;
            EXPECT_EQ(Figure(r.out, "GPS No Communications"), 1) << r.out;
            EXPECT_EQ(Figure(r.out, "coverage rows"), Figure(plain.out, "coverage rows")) << r.out;
            // The job file's area (the summary reads it back); the first
            // second's rate is not known until its stamp turns.
            const double area = Figure(plain.out, "area covered");
            EXPECT_NEAR(Figure(r.out, "area covered"), area, 0.01 * area) << r.out;
        }
    }
}

// One well-formed fix a degree away (a corrupt position with a right
// checksum): no strip is laid to it and back, so the area stays the
// drive's (it was 333.9 ha more).
TEST(HeadlessProgram, AFixNoMachineCanReachLaysNoStrip) {
    DriveFiles d;
    const Result plain = d.Run(d.Write("plain.nmea", d.drive.nmea));
    ASSERT_EQ(plain.status, 0) << plain.err;
    std::string jumped;
    size_t ggas = 0;
    for (const auto& s : SentencesOf(d.drive.nmea)) {
        if (IsKind(s, "GGA") && ++ggas == d.fixes / 2) {
            // Latitude ddmm.mmmm: one degree north.
            const size_t lat = s.find(',', s.find(',') + 1) + 1;
            std::string moved = s.substr(1, s.find('*') - 1);
            const int degrees = std::stoi(s.substr(lat, 2));
            moved.replace(lat - 1, 2, std::to_string(degrees + 1));
            jumped += testsupport::NmeaChecksummed(moved);
        } else {
            jumped += s;
        }
    }
    const Result r = d.Run(d.Write("jumped.nmea", jumped));
    ASSERT_EQ(r.status, 0) << r.err;
    const double area = Figure(r.out, "area covered"), plainArea = Figure(plain.out, "area covered");
    ASSERT_GT(plainArea, 0.1) << plain.out;
    // At most the two strips beside the false fix are missing.
    EXPECT_LE(area, plainArea + 1e-6) << r.out;
    EXPECT_GT(area, plainArea * 0.98) << r.out;
}

// A file that never ends (/dev/zero): the search for a fix before the
// replay ends on a signal, with the signal's status and nothing made.
TEST(HeadlessProgram, ASignalEndsTheSearchForAFixInAFileThatNeverEnds) {
    testsupport::TempDir root, scratch;
    BackgroundRun run({"--data-root", root.Path().string(), "/dev/zero"}, scratch.Path());
    ASSERT_TRUE(run.Started());
    // Its handler is set once the signal is caught rather than fatal.
    auto catchesTerm = [&] {
        std::ifstream status("/proc/" + std::to_string(run.Pid()) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
        return 0ull;
    };
    ASSERT_TRUE(run.WaitFor([&] { return catchesTerm() != 0; })) << run.Err();
    run.Signal(SIGTERM);
    ASSERT_TRUE(run.WaitForExit()) << run.Err();
    EXPECT_EQ(run.Status(), 8) << run.Err();
    EXPECT_NE(run.Err().find("SIGTERM ended the search for a GPS fix"), std::string::npos) << run.Err();
    EXPECT_FALSE(fs::exists(root.Path() / "Jobs"));
}

// Another program holds the job file for good (an exclusive transaction)
// when the run is ended by a signal: the close waits for the file a
// bounded time, which a second signal ends at once; the program then ends
// in order saying what the file lacks and that it stopped waiting, prints
// no count it could not read, and the next start, the file let go, sets
// the job list's areas from the file's rows.
TEST(HeadlessProgram, AJobFileHeldForGoodEndsTheCloseAfterABoundedWaitOrASecondSignal) {
    struct Case {
        const char* what;
        bool secondSignal;
        const char* why;
    };
    for (const Case& c : {Case{"a second signal", true, "the program was asked to end"},
                          Case{"the time runs out", false, "another program held it for 15 s"}}) {
        SCOPED_TRACE(c.what);
        HeldConfigurationRun h;
        h.holdJobFile = true;
        ASSERT_NO_FATAL_FAILURE(h.Start());
        h.run->Signal(SIGINT);
        if (c.secondSignal) {
            ASSERT_TRUE(h.run->WaitFor([&] { return h.Logged("it is waited for up to 15 s"); })) << h.run->Err();
            ASSERT_FALSE(h.run->Exited()) << h.run->Err();
            h.run->Signal(SIGINT);
        }
        ASSERT_TRUE(h.run->WaitForExit()) << h.run->Err();
        const std::string said = h.run->Err();
        EXPECT_EQ(h.run->Status(), 6) << said;
        EXPECT_NE(said.find("SIGINT before the end of the GPS file"), std::string::npos) << said;
        std::smatch lacks;
        ASSERT_TRUE(std::regex_search(said, lacks, std::regex("lacks ([0-9]+) records of the run"))) << said;
        EXPECT_GT(std::stoi(lacks[1]), 0) << said;
        EXPECT_NE(said.find(std::string("the close stopped waiting for the file: ") + c.why), std::string::npos) << said;
        EXPECT_NE(said.find("until the next start sets them from the file's rows"), std::string::npos) << said;
        const std::string out = h.run->Out();
        EXPECT_NE(out.find("coverage rows, area covered, run lines, boundaries: not known, the job file"),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find("coverage rows: 0"), std::string::npos) << "no count stands in for an unread one\n" << out;
        EXPECT_EQ(said.find("tank figures"), std::string::npos) << "the configuration took the tank\n" << said;

        h.LetGo();
        double boundaryHa = 0.0, coveredHa = 0.0;
        ASSERT_TRUE(ReadJobFileAreas(h.job, boundaryHa, coveredHa));
        CConfigParams config(h.root.Path());
        SettleRunFigures(config, h.root.Path() / "Jobs");
        const CJobsHistory* listed = FindJobsHistoryOfFile(config, h.job.filename().string());
        ASSERT_NE(listed, nullptr);
        EXPECT_NEAR(listed->AreaCovered, coveredHa, 1e-8);
        EXPECT_FALSE(fs::exists(RunFiguresNoteOf(h.job)));
    }
}

// A backup's read lock on the job file across the run's end: the file
// refuses the last writes (status 6), and what the run says of its header
// names the true cause, another program holding the file, never a header
// row the file lacks (it has it).
TEST(HeadlessProgram, AReadLockOnTheJobFileAtTheEndIsNamedAsTheCause) {
    HeldConfigurationRun h;
    h.holdJobFile = true;
    h.readLock = true;
    ASSERT_NO_FATAL_FAILURE(h.Start());
    h.run->Signal(SIGINT);
    ASSERT_TRUE(h.run->WaitFor([&] { return h.Logged("it is waited for up to 15 s"); })) << h.run->Err();
    h.run->Signal(SIGINT);
    ASSERT_TRUE(h.run->WaitForExit()) << h.run->Err();
    const std::string said = h.run->Err();
    EXPECT_EQ(h.run->Status(), 6) << said;
    EXPECT_EQ(said.find("no header row"), std::string::npos) << said;
    EXPECT_NE(said.find("its header could not be set to that (the program was asked to end while another program "
                        "held it (database is locked))"),
              std::string::npos)
        << said;
    EXPECT_EQ(ReadFile(h.root.Path() / "AVLog.Log").find("no header row"), std::string::npos);
    h.LetGo();
    EXPECT_EQ(QueryInt(h.job, "SELECT COUNT(*) FROM JobData"), 1) << "the row was there all along";
}

// A new job while another program reads the configuration (a read lock):
// its job list entry is refused and was never added, so the job is not
// made: its file is removed, the entry leaves memory, and the line says so.
TEST(HeadlessProgram, ANewJobOnAReadLockedConfigurationLeavesNoFile) {
    const fs::path drive = testsupport::ProjectDataDir() / "sample_drive.nmea";
    testsupport::TempDir root, scratch;
    const fs::path first = NewJobOf(drive, root.Path(), scratch.Path());
    ASSERT_FALSE(first.empty());
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open((root.Path() / ConfigDbFileName).c_str(), &reader), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM JobsHistories;", nullptr, nullptr, nullptr), SQLITE_OK);
    const Result r =
        RunProgram({"--data-root", root.Path().string(), "--new-job", "--application", "on", drive.string()}, scratch.Path());
    sqlite3_exec(reader, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    EXPECT_EQ(r.status, 4) << r.out << r.err;
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("was removed"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("is kept"), std::string::npos) << r.err;
    ExpectOnlyTheFirstJob(root.Path(), first);
}

}  // namespace
