// The ignition turned off in the middle of a job: the headless program,
// spraying with the simulated pod at the receiver's own pace, is killed with
// SIGKILL at several moments. On the restart the configuration's tank holds
// what the job's records hold, to within about two seconds of flow (the job
// store's commit bound); a run that ends in order stores exactly what it
// left in memory. Ctrl+C, SIGTERM or a closed terminal end such a run in
// order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/JobHistory.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobOpening.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/RunFigures.h"
#include "API/Platform/SignalPipe.h"
#include "Headless/HeadlessRun.h"
#include "tests/Headless/PodRig.h"
#include "tests/Support/DriveGenerator.h"
#include "tests/Support/JobFileMaker.h"
#include "tests/Support/ProcessRun.h"
#include "tests/Support/TempDir.h"
#include "tests/Support/WaitUntil.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kTankRig = "TANK RIG";

void SeedTankRig(const fs::path& root) {
    headlesstest::SeedPodRig(root, kTankRig, 3, 4.0, 2.0,
                             [](CRigParams& r) { r.Mistbox6106Params.TargetRate = 120.0; });
}

// One number of a file; NaN when there is none. After a kill the
// connection may write (the killed program's hot journal is rolled back
// first); a running program's file is only read.
double FileNumber(const fs::path& file, const std::string& sql, bool running = false) {
    sqlite3* db = nullptr;
    double v = std::nan("");
    if (sqlite3_open_v2(file.c_str(), &db, running ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE, nullptr) ==
        SQLITE_OK) {
        sqlite3_busy_timeout(db, running ? 200 : 5000);
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW &&
            sqlite3_column_type(s, 0) != SQLITE_NULL)
            v = sqlite3_column_double(s, 0);
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return v;
}

// The job file a new job got in the data root; empty while there is none.
fs::path JobFileIn(const fs::path& root) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root / "Jobs", ec))
        if (e.path().extension() == ".QVJ") return e.path();
    return {};
}

int64_t CoverageRows(const fs::path& job) {
    sqlite3* db = nullptr;
    int64_t n = 0;
    if (sqlite3_open_v2(job.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 200);
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM CoverageData", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            n = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return n;
}

// The program spraying `drive` with the simulated pod at the receiver's
// pace on a new job of the tank rig, its output in `out` and `err` (one
// file when they are the same); its process id, -1 when it cannot start.
pid_t StartSprayingRun(const fs::path& root, const fs::path& drive, const fs::path& out, const fs::path& err) {
    const std::vector<std::string> args = {AV_HEADLESS_PROGRAM, "--data-root", root.string(), "--new-job", "--rig",
                                           kTankRig, "--pace", "real", "--application", "on", "-s", drive.string()};
    const testsupport::ForkedChild child = testsupport::ForkOnPipe([&](int) {
        const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFd = err == out ? outFd : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (outFd >= 0) dup2(outFd, 1);
        if (errFd >= 0) dup2(errFd, 2);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    });
    if (child.Pid >= 0) close(child.Read);
    return child.Pid;
}

// One of several spraying runs side by side, and the signal it is sent.
struct SprayingRun {
    int sig = SIGKILL;
    int64_t atRows = 0;
    double recordedBefore = 0.0;  // litres the job file held when it was signalled
    testsupport::TempDir root;
    pid_t pid = -1;
    bool signalled = false;
};
using SprayingRuns = std::vector<std::unique_ptr<SprayingRun>>;

// Sends each run its signal once its job file holds its rows and `ready`
// agrees; the bound only guards against a run that never gets there.
void SignalEachWhenItHasItsRows(SprayingRuns& runs, const std::function<bool(SprayingRun&, const fs::path& job)>& ready) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    for (bool waiting = true; waiting && std::chrono::steady_clock::now() < until;) {
        waiting = false;
        for (auto& r : runs) {
            if (r->signalled) continue;
            const fs::path job = JobFileIn(r->root.Path());
            if (!job.empty() && CoverageRows(job) >= r->atRows && ready(*r, job)) {
                kill(r->pid, r->sig);
                r->signalled = true;
                continue;
            }
            waiting = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TEST(TankKill, KilledWhileSprayingTheRestartHasTheTankOfTheRecords) {
    testsupport::FieldDrivePlan plan = headlesstest::PodLapPlan();
    testsupport::TempDir scratch;
    const fs::path drive = scratch / "lap.nmea";
    std::ofstream(drive, std::ios::binary) << testsupport::GenerateFieldDrive(plan).nmea;

    // Side by side: early in the run, a few batches in, and later.
    SprayingRuns runs;
    for (int64_t rows : {12, 24, 40}) {
        auto r = std::make_unique<SprayingRun>();
        r->atRows = rows;
        SeedTankRig(r->root.Path());
        const fs::path log = scratch / ("child" + std::to_string(rows) + ".txt");
        r->pid = StartSprayingRun(r->root.Path(), drive, log, log);
        ASSERT_GE(r->pid, 0);
        runs.push_back(std::move(r));
    }

    // The power goes once the job file holds the rows and the configuration
    // holds a tank use of at least what those records applied (written during
    // the run, not at its end).
    SignalEachWhenItHasItsRows(runs, [](SprayingRun& r, const fs::path& job) {
        const double recorded = FileNumber(job, "SELECT total(Bin1VolUsed) FROM CoverageData", true);
        const double tank =
            FileNumber(r.root.Path() / ConfigDbFileName, "SELECT MAX(TankUsed) FROM Mistbox6106", true);
        r.recordedBefore = recorded;
        return recorded > 0.0 && tank >= recorded;
    });
    for (auto& r : runs) {
        if (!r->signalled) kill(r->pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(r->pid, &status, 0), r->pid);
        const std::string log = testsupport::ReadFileBytes(scratch / ("child" + std::to_string(r->atRows) + ".txt"));
        ASSERT_TRUE(r->signalled) << "never reached " << r->atRows << " rows: " << log;
        ASSERT_TRUE(WIFSIGNALED(status)) << "ended by itself: " << log;
    }

    for (auto& r : runs) {
        SCOPED_TRACE("killed at " + std::to_string(r->atRows) + " rows");
        const fs::path job = JobFileIn(r->root.Path());
        const double recorded = FileNumber(job, "SELECT total(Bin1VolUsed) FROM CoverageData");
        ASSERT_GE(recorded, r->recordedBefore);

        // The restart: the configuration as the next start opens it.
        CConfigParams config(r->root.Path());
        ASSERT_TRUE(config.IsUsable());
        const CRigParams* rig = config.GetRigByName(kTankRig);
        ASSERT_NE(rig, nullptr);
        const double used = rig->Mistbox6106Params.TankUsed.load();
        const double level = rig->Mistbox6106Params.TankLevel.load();
        // What the file held before the power went is what the next start
        // shows: never less than the records it had caught up with.
        EXPECT_GE(used, r->recordedBefore) << "records " << recorded << " l";
        EXPECT_NEAR(level, 5000.0 - used, 1e-6) << "the level is stored with the use";
    }
}

// A straight pass with the pod on, standing at both ends.
std::string SprayedPass() {
    constexpr double kLat0 = 51.8970, kLon0 = 6.5410, kMetresPerDegree = 111250.0;
    std::string nmea;
    double t = 11 * 3600.0;
    for (double north = 0.0; north < 150.0; north += 2.0, t += 0.2) {
        nmea += testsupport::NmeaGga(t, kLat0 + north / kMetresPerDegree, kLon0, 4, 14, 0.7);
        nmea += testsupport::NmeaVtg(0.0, 36.0, 4);
    }
    return nmea;
}

// A run of that pass, sprayed with the simulated pod on the tank rig of
// `root` (seeded here, the drive's file written into it).
headless::SRunOptions SprayedPassOn(const fs::path& root) {
    SeedTankRig(root);
    headless::SRunOptions o;
    o.DataRoot = root;
    o.GpsFile = root / "pass.nmea";
    std::ofstream(o.GpsFile, std::ios::binary) << SprayedPass();
    o.RigName = kTankRig;
    o.ApplicationOn = true;
    o.SimulatePod = true;
    return o;
}

TEST(TankKill, AnOrderlyEndStoresTheTankExactly) {
    testsupport::TempDir root;
    double used = 0.0, level = 0.0;
    {
        headless::CHeadlessRun run(SprayedPassOn(root.Path()));
        run.Open();
        run.Run();
        const headless::SRunSummary s = run.Finish();
        ASSERT_TRUE(s.StoreFailure.empty()) << s.StoreFailure;
        const CRigParams* rig = run.Config().GetRigByName(kTankRig);
        ASSERT_NE(rig, nullptr);
        used = rig->Mistbox6106Params.TankUsed.load();
        level = rig->Mistbox6106Params.TankLevel.load();
        ASSERT_GT(used, 0.0);
    }
    CConfigParams config(root.Path());
    const CRigParams* rig = config.GetRigByName(kTankRig);
    ASSERT_NE(rig, nullptr);
    EXPECT_NEAR(rig->Mistbox6106Params.TankUsed.load(), used, 1e-8);
    EXPECT_NEAR(rig->Mistbox6106Params.TankLevel.load(), level, 1e-8);
}


// Ctrl+C, SIGTERM and SIGHUP to a run spraying at the receiver's pace: the
// run ends at once and in order. The summary is printed with the rows the
// file holds, one line names the signal, the status says the run was
// interrupted, and the job list and the tank take what the file holds.
TEST(TankKill, ASignalEndsARealPaceRunInOrder) {
    testsupport::TempDir scratch;
    const fs::path drive = scratch / "lap.nmea";
    std::ofstream(drive, std::ios::binary) << testsupport::GenerateFieldDrive(headlesstest::PodLapPlan()).nmea;

    SprayingRuns runs;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        auto r = std::make_unique<SprayingRun>();
        r->sig = sig;
        r->atRows = 12;
        SeedTankRig(r->root.Path());
        const std::string name = std::to_string(sig);
        r->pid = StartSprayingRun(r->root.Path(), drive, scratch / ("out" + name), scratch / ("err" + name));
        ASSERT_GE(r->pid, 0);
        runs.push_back(std::move(r));
    }
    SignalEachWhenItHasItsRows(runs, [](SprayingRun&, const fs::path&) { return true; });
    for (auto& r : runs) {
        SCOPED_TRACE(strsignal(r->sig));
        // One signal ends it; the bound only guards against a hang.
        int status = 0;
        const auto bound = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (waitpid(r->pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > bound) {
                kill(r->pid, SIGKILL);
                waitpid(r->pid, &status, 0);
                ADD_FAILURE() << "still running after the signal";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const std::string name = std::to_string(r->sig);
        const std::string out = testsupport::ReadFileBytes(scratch / ("out" + name));
        const std::string err = testsupport::ReadFileBytes(scratch / ("err" + name));
        ASSERT_TRUE(r->signalled) << "the run never recorded rows: " << err;
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == headless::kExitInterrupted)
            << status << "\n" << out << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(std::string("ended by ") + platform::SignalName(r->sig)), std::string::npos) << err;
        EXPECT_NE(out.find("end of the GPS file: not reached"), std::string::npos) << out;

        const fs::path job = JobFileIn(r->root.Path());
        std::smatch m;
        ASSERT_TRUE(std::regex_search(out, m, std::regex("coverage rows: ([0-9]+)"))) << out;
        EXPECT_EQ(std::stoll(m[1]), CoverageRows(job));
        const double fileArea = FileNumber(job, "SELECT AreaCovered FROM JobData ORDER BY Id LIMIT 1");
        const double recorded = FileNumber(job, "SELECT total(Bin1VolUsed) FROM CoverageData");
        EXPECT_GT(fileArea, 0.0);
        CConfigParams config(r->root.Path());
        const CJobsHistory* listed = FindJobsHistoryOfFile(config, job.filename().string());
        ASSERT_NE(listed, nullptr);
        EXPECT_NEAR(listed->AreaCovered, fileArea, 1e-9);
        const CRigParams* rig = config.GetRigByName(kTankRig);
        ASSERT_NE(rig, nullptr);
        EXPECT_GE(rig->Mistbox6106Params.TankUsed.load(), recorded);
    }
}


// Another program reads the configuration (a read transaction held) from
// the run's first fix on. While it holds the file the tank figures wait;
// when it lets go while the run closes, the tank and the job list's areas
// are in the file right at the end and nothing says otherwise. When it
// stays past the configuration's wait, the run says what the file lacks,
// and only that.
TEST(ConfigurationHeld, TheTankAndTheJobListReachTheFileOrAreReportedMissing) {
    for (const bool letsGo : {true, false}) {
        SCOPED_TRACE(letsGo ? "the reader lets go as the run closes" : "the reader stays");
        testsupport::TempDir root;
        headless::SRunOptions o = SprayedPassOn(root.Path());
        const fs::path configFile = root / ConfigDbFileName;

        sqlite3* reader = nullptr;
        ASSERT_EQ(sqlite3_open(configFile.c_str(), &reader), SQLITE_OK);
        bool holding = false;
        o.OnEpoch = [&] {
            if (holding) return;
            holding = sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM Mistbox6106;", nullptr, nullptr, nullptr) ==
                      SQLITE_OK;
        };
        headless::CHeadlessRun run(o);
        run.Open();
        run.Run();
        ASSERT_TRUE(holding);
        std::thread release;
        if (letsGo)
            release = std::thread([reader] {
                // Within the configuration's wait, while the run closes.
                std::this_thread::sleep_for(std::chrono::seconds(1));
                sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
            });
        const headless::SRunSummary s = run.Finish();
        if (release.joinable()) release.join();
        else sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(reader);

        // The file as the run left it, before the configuration's own end.
        const CRigParams* rig = run.Config().GetRigByName(kTankRig);
        ASSERT_NE(rig, nullptr);
        const double used = rig->Mistbox6106Params.TankUsed.load();
        ASSERT_GT(used, 0.0);
        const double storedUsed = FileNumber(configFile, "SELECT TankUsed FROM Mistbox6106 WHERE RigId=" +
                                                             std::to_string(rig->Id));
        const CJobsHistory* listed = FindJobsHistoryOfFile(run.Config(), run.JobFile().filename().string());
        ASSERT_NE(listed, nullptr);
        const double fileArea = FileNumber(run.JobFile(), "SELECT AreaCovered FROM JobData ORDER BY Id LIMIT 1");
        ASSERT_GT(fileArea, 0.0);
        const double listedArea = FileNumber(configFile, "SELECT AreaCovered FROM JobsHistories WHERE Id=" +
                                                             std::to_string(listed->Id));
        if (letsGo) {
            EXPECT_EQ(s.JobListFailure, "");
            EXPECT_EQ(s.TankFailure, "");
            EXPECT_NEAR(storedUsed, used, 1e-8);
            EXPECT_NEAR(listedArea, fileArea, 1e-9);
        } else {
            EXPECT_NE(s.JobListFailure.find("were not written to the job list"), std::string::npos) << s.JobListFailure;
            EXPECT_NE(s.JobListFailure.find("locked"), std::string::npos) << s.JobListFailure;
            EXPECT_NE(s.TankFailure.find("were not written to the configuration"), std::string::npos) << s.TankFailure;
            EXPECT_GT(std::fabs(storedUsed - used), 1e-6);
            EXPECT_GT(std::fabs(listedArea - fileArea), 1e-9);
        }
    }
}


// Another program holds the configuration from a few batches into a run
// spraying at the receiver's pace, so the tank figures wait (the alarm, a
// note beside the job file), and the power goes while it holds. The next
// start sets the tank from the job's records and the job list's entry of
// the job from its file's rows, in the file, and says so in the summary.
TEST(TankKill, KilledWhileTheConfigurationRefusedTheTankTheNextStartTakesTheJobsRecords) {
    testsupport::TempDir scratch;
    const fs::path drive = scratch / "lap.nmea";
    std::ofstream(drive, std::ios::binary) << testsupport::GenerateFieldDrive(headlesstest::PodLapPlan()).nmea;
    SprayingRuns runs;
    runs.push_back(std::make_unique<SprayingRun>());
    SprayingRun& r = *runs.front();
    r.atRows = 12;
    SeedTankRig(r.root.Path());
    const fs::path configFile = r.root.Path() / ConfigDbFileName;
    const fs::path log = scratch / "child.txt";
    r.pid = StartSprayingRun(r.root.Path(), drive, log, log);
    ASSERT_GE(r.pid, 0);

    // Held once the configuration has caught up with some records.
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(configFile.c_str(), &reader), SQLITE_OK);
    sqlite3_busy_timeout(reader, 5000);
    double storedUsed = 0.0;
    fs::path job;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    bool holding = false, noted = false, ended = false;
    int status = 0;
    while (!noted && !ended && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ended = waitpid(r.pid, &status, WNOHANG) == r.pid;
        job = JobFileIn(r.root.Path());
        // The configuration is read only once the run is well under way:
        // a reader while the job enters the job list would refuse it.
        if (job.empty() || CoverageRows(job) < r.atRows) continue;
        const double recorded = FileNumber(job, "SELECT total(Bin1VolUsed) FROM CoverageData", true);
        if (!holding) {
            const double tank = FileNumber(configFile, "SELECT MAX(TankUsed) FROM Mistbox6106", true);
            if (!(recorded > 0.0 && tank >= recorded)) continue;
            holding = sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM Mistbox6106;", nullptr, nullptr, nullptr) ==
                      SQLITE_OK;
            sqlite3_stmt* st = nullptr;
            if (holding && sqlite3_prepare_v2(reader, "SELECT MAX(TankUsed) FROM Mistbox6106", -1, &st, nullptr) ==
                               SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
                storedUsed = sqlite3_column_double(st, 0);
            sqlite3_finalize(st);
            continue;
        }
        // The note, and records well past what the configuration holds.
        noted = fs::exists(RunFiguresNoteOf(job)) && recorded > storedUsed + 1.0;
    }
    if (!ended) {
        kill(r.pid, SIGKILL);
        ASSERT_EQ(waitpid(r.pid, &status, 0), r.pid);
    }
    sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    ASSERT_TRUE(noted) << (ended ? "the run ended first (held: " : "never noted (held: ") << holding << ", "
                       << storedUsed << " L stored)\n"
                       << testsupport::ReadFileBytes(log)
                       << testsupport::ReadFileBytes(r.root.Path() / "AVLog.Log");
    ASSERT_TRUE(WIFSIGNALED(status)) << testsupport::ReadFileBytes(log);
    const std::string avlog = testsupport::ReadFileBytes(r.root.Path() / "AVLog.Log");
    EXPECT_NE(avlog.find("could not be written to the configuration"), std::string::npos);

    const double recorded = FileNumber(job, "SELECT total(Bin1VolUsed) FROM CoverageData");
    EXPECT_LT(FileNumber(configFile, "SELECT MAX(TankUsed) FROM Mistbox6106"), recorded - 0.5)
        << "the configuration lags the records after the cut";
    double boundaryHa = 0.0, coveredHa = 0.0;
    ASSERT_TRUE(ReadJobFileAreas(job, boundaryHa, coveredHa));
    ASSERT_GT(coveredHa, 0.0);

    // The next start, with a pass of its own.
    headless::SRunOptions o;
    o.DataRoot = r.root.Path();
    o.GpsFile = scratch / "pass.nmea";
    std::ofstream(o.GpsFile, std::ios::binary) << SprayedPass();
    o.RigName = kTankRig;
    headless::CHeadlessRun next(o);
    next.Open();
    const CRigParams* rig = next.Config().GetRigByName(kTankRig);
    ASSERT_NE(rig, nullptr);
    const double used = rig->Mistbox6106Params.TankUsed.load();
    EXPECT_NEAR(used, recorded, 1e-4) << "the records' litres, each once";
    EXPECT_NEAR(rig->Mistbox6106Params.TankLevel.load(), 5000.0 - used, 1e-6);
    EXPECT_NEAR(FileNumber(configFile, "SELECT TankUsed FROM Mistbox6106 WHERE RigId=" + std::to_string(rig->Id), true),
                used, 1e-9)
        << "in the configuration's file";
    const CJobsHistory* listed = FindJobsHistoryOfFile(next.Config(), job.filename().string());
    ASSERT_NE(listed, nullptr);
    EXPECT_NEAR(listed->AreaCovered, coveredHa, 1e-9);
    EXPECT_NEAR(listed->BoundaryArea, boundaryHa, 1e-9);
    EXPECT_FALSE(fs::exists(RunFiguresNoteOf(job)));
    next.Run();
    const headless::SRunSummary s = next.Finish();
    EXPECT_TRUE(s.FiguresStale.empty());
    ASSERT_EQ(s.FiguresSet.size(), 2u);
    const std::string printed = headless::FormatSummary(s);
    EXPECT_NE(printed.find("set at the start: the tank of rig \"TANK RIG\" is set from the job's records"),
              std::string::npos)
        << printed;
}

// The job file a run made in `root` that is not `other`; empty while none.
fs::path OtherJobFileIn(const fs::path& root, const fs::path& other) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root / "Jobs", ec))
        if (e.path().extension() == ".QVJ" && e.path() != other) return e.path();
    return {};
}

// Power cuts at several moments while another program holds the
// configuration (the tank goes to the note): runs side by side, held once
// the configuration has caught up with their first rows, cut a different
// number of rows later, each at whatever moment of the store's batch and
// the note's refresh that falls on. Each next start sets the tank to the
// litres the job file's records hold, each once: the note says which of
// the tank's litres the records held, committed or not.
TEST(TankKill, CutsWhileTheConfigurationIsHeldLeaveTheTankOfTheRecords) {
    testsupport::TempDir scratch;
    const fs::path drive = scratch / "lap.nmea";
    std::ofstream(drive, std::ios::binary) << testsupport::GenerateFieldDrive(headlesstest::PodLapPlan()).nmea;
    struct Cut {
        int64_t heldAt = 0, cutAt = 0;
        testsupport::TempDir root;
        pid_t pid = -1;
        sqlite3* reader = nullptr;
        bool held = false, cut = false;
        fs::path job;
    };
    std::vector<std::unique_ptr<Cut>> cuts;
    for (const auto& [heldAt, cutAt] : std::vector<std::pair<int64_t, int64_t>>{{8, 12}, {10, 19}, {12, 27}}) {
        auto c = std::make_unique<Cut>();
        c->heldAt = heldAt;
        c->cutAt = cutAt;
        SeedTankRig(c->root.Path());
        const fs::path log = scratch / ("cut" + std::to_string(cutAt) + ".txt");
        c->pid = StartSprayingRun(c->root.Path(), drive, log, log);
        ASSERT_GE(c->pid, 0);
        ASSERT_EQ(sqlite3_open((c->root.Path() / ConfigDbFileName).c_str(), &c->reader), SQLITE_OK);
        sqlite3_busy_timeout(c->reader, 5000);
        cuts.push_back(std::move(c));
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    for (bool waiting = true; waiting && std::chrono::steady_clock::now() < until;) {
        waiting = false;
        for (auto& c : cuts) {
            if (c->cut) continue;
            waiting = true;
            c->job = JobFileIn(c->root.Path());
            if (c->job.empty()) continue;
            const int64_t rows = CoverageRows(c->job);
            if (!c->held) {
                // The configuration is read only once the run is well under
                // way: a read while it adds its job to the job list could
                // refuse that write.
                if (rows < c->heldAt) continue;
                const double recorded = FileNumber(c->job, "SELECT total(Bin1VolUsed) FROM CoverageData", true);
                const double tank = FileNumber(c->root.Path() / ConfigDbFileName,
                                               "SELECT MAX(TankUsed) FROM Mistbox6106", true);
                if (!(recorded > 0.0 && tank >= recorded)) continue;
                c->held = sqlite3_exec(c->reader, "BEGIN; SELECT count(*) FROM Mistbox6106;", nullptr, nullptr,
                                       nullptr) == SQLITE_OK;
                continue;
            }
            if (rows >= c->cutAt && fs::exists(RunFiguresNoteOf(c->job))) {
                kill(c->pid, SIGKILL);
                c->cut = true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (auto& c : cuts) {
        if (!c->cut) kill(c->pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(c->pid, &status, 0), c->pid);
        sqlite3_exec(c->reader, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(c->reader);
        ASSERT_TRUE(c->cut) << "never cut at " << c->cutAt << " rows: "
                            << testsupport::ReadFileBytes(scratch / ("cut" + std::to_string(c->cutAt) + ".txt"));
        ASSERT_TRUE(WIFSIGNALED(status));
    }
    for (auto& c : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(c->cutAt) + " rows");
        const double recorded = FileNumber(c->job, "SELECT total(Bin1VolUsed) FROM CoverageData");
        const double oneRecord = FileNumber(c->job, "SELECT MAX(Bin1VolUsed) FROM CoverageData");
        ASSERT_GT(recorded, 0.0);
        CConfigParams config(c->root.Path());
        ASSERT_TRUE(config.IsUsable());
        const SRunFiguresSettled settled = SettleRunFigures(config, c->root.Path() / "Jobs", true);
        EXPECT_TRUE(settled.Stale.empty());
        const CRigParams* rig = config.GetRigByName(kTankRig);
        ASSERT_NE(rig, nullptr);
        const double used = rig->Mistbox6106Params.TankUsed.load();
        EXPECT_NEAR(used, recorded, 1e-4) << "the records' litres, each once (one record: " << oneRecord << " L)";
        EXPECT_NEAR(rig->Mistbox6106Params.TankLevel.load(), 5000.0 - used, 1e-6);
        EXPECT_NEAR(FileNumber(c->root.Path() / ConfigDbFileName,
                               "SELECT TankUsed FROM Mistbox6106 WHERE RigId=" + std::to_string(rig->Id)),
                    used, 1e-6)
            << "in the configuration's file";
    }
}

// The headless program killed while spraying a new job, after job
// selection last loaded another job that closed in order: the next start
// settles the killed run's job (its list entry from its file's rows) and
// names it, not the one loaded last.
TEST(TankKill, AStartAfterAKilledRunSettlesTheJobThatRunHadOpen) {
    testsupport::TempDir root;
    fs::path first;
    {
        headless::CHeadlessRun run(SprayedPassOn(root.Path()));
        run.Open();
        run.Run();
        run.Finish();
        first = run.JobFile();
    }
    {
        CConfigParams config(root.Path());
        const CJobsHistory* history = FindJobsHistoryOfFile(config, first.filename().string());
        ASSERT_NE(history, nullptr);
        config.Globals->LastJobId = history->Id;
        ASSERT_TRUE(config.Globals->Save(config.Db));
    }
    testsupport::TempDir scratch;
    const fs::path drive = scratch / "lap.nmea";
    std::ofstream(drive, std::ios::binary) << testsupport::GenerateFieldDrive(headlesstest::PodLapPlan()).nmea;
    const fs::path log = scratch / "run.txt";
    const pid_t pid = StartSprayingRun(root.Path(), drive, log, log);
    ASSERT_GE(pid, 0);
    fs::path killed;
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            killed = OtherJobFileIn(root.Path(), first);
            return !killed.empty() && CoverageRows(killed) >= 20;
        },
        std::chrono::minutes(2)))
        << testsupport::ReadFileBytes(log);
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    double boundaryHa = 0.0, coveredHa = 0.0;
    ASSERT_TRUE(ReadJobFileAreas(killed, boundaryHa, coveredHa));
    ASSERT_GT(coveredHa, 0.0);
    EXPECT_NE(testsupport::ReadFileBytes(root / "Agrivue2.lock").find("\njob=" + killed.filename().string() + "\n"),
              std::string::npos)
        << "the killed run noted its job beside its PID";

    SetLogFolder(scratch.Path());
    headless::SRunOptions o = SprayedPassOn(root.Path());
    headless::CHeadlessRun next(o);
    next.Open();
    const CJobsHistory* listed = FindJobsHistoryOfFile(next.Config(), killed.filename().string());
    ASSERT_NE(listed, nullptr);
    EXPECT_NEAR(listed->AreaCovered, coveredHa, 1e-9);
    const std::string startLog = testsupport::ReadFileBytes(scratch / "AVLog.Log");
    SetLogFolder(fs::path());
    EXPECT_NE(startLog.find("The last run of " + killed.filename().string() + " did not end in order"),
              std::string::npos)
        << startLog;
    EXPECT_EQ(startLog.find(first.filename().string() + " did not end in order"), std::string::npos) << startLog;
    next.Run();
    const headless::SRunSummary s = next.Finish();
    ASSERT_EQ(s.FiguresSet.size(), 1u);
    EXPECT_NE(s.FiguresSet[0].find("the job list's entry of " + killed.filename().string()), std::string::npos)
        << s.FiguresSet[0];
}

// Another program holds the configuration from the run's first fix: the
// run's alarm 103 is up once the tank figures have waited as long as the
// job file's writes are waited for (not while a shorter refusal lasts),
// goes once the holder lets go and the figures are in, and the summary
// counts it like any alarm. Each epoch is a pass of the kernel at 0.2 s
// of the drive's time.
TEST(ConfigurationHeld, WhileItRefusesTheTankTheAlarmIsUpUntilItTakesThemAgain) {
    testsupport::TempDir root;
    headless::SRunOptions o = SprayedPassOn(root.Path());
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open((root / ConfigDbFileName).c_str(), &reader), SQLITE_OK);
    headless::CHeadlessRun* run = nullptr;
    int epoch = 0;
    int refusedAt = -1;
    bool early = false, raised = false, cleared = false;
    const int bound = static_cast<int>(CJobPersistenceEngine::kBusyTimeoutMs / 200);
    o.OnEpoch = [&] {
        ++epoch;
        if (epoch == 1) {
            EXPECT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM Mistbox6106;", nullptr, nullptr, nullptr),
                      SQLITE_OK);
        }
        if (refusedAt < 0) {
            // The saver's first refused try: the kernel's pass of this epoch
            // or of the next sees it first.
            const auto refused = [&] { return run->Config().TankFiguresRefused.load(); };
            if (epoch < 10 ? refused() : testsupport::WaitUntil(refused, std::chrono::seconds(60))) refusedAt = epoch;
            else return;
        }
        if (epoch < refusedAt + bound - 1) early = early || run->Alarms().IsActive(eai_CONFIG_WRITE_FAILED);
        if (epoch != refusedAt + bound + 3) return;
        raised = run->Alarms().IsActive(eai_CONFIG_WRITE_FAILED);
        const bool refused = run->Config().TankFiguresRefused.load();
        sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
        cleared = refused && testsupport::WaitUntil(
                                 [&] { return !run->Alarms().IsActive(eai_CONFIG_WRITE_FAILED); },
                                 std::chrono::seconds(60));
    };
    headless::CHeadlessRun r(o);
    run = &r;
    r.Open();
    r.Run();
    const headless::SRunSummary s = r.Finish();
    sqlite3_close(reader);
    EXPECT_FALSE(early) << "no alarm before the refusal lasted the bound";
    EXPECT_TRUE(raised);
    EXPECT_TRUE(cleared) << "the figures were taken again";
    EXPECT_EQ(s.TankFailure, "");
    const std::string printed = headless::FormatSummary(s);
    EXPECT_NE(printed.find("103 CONFIG DATABASE WRITE FAILED: 1\n"), std::string::npos) << printed;
    EXPECT_FALSE(fs::exists(RunFiguresNoteOf(r.JobFile()))) << "no note once the configuration holds them";
}

// The run asked to stop part-way at fast pace closes as at the file's end:
// the summary names the signal, and the job list and the tank take what
// the file holds.
TEST(HeadlessInterrupt, ARunStoppedPartWayClosesAsAtTheEnd) {
    testsupport::TempDir root;
    headless::SRunOptions o = SprayedPassOn(root.Path());
    // The replay waits at its 20th fix until the run has seen the signal.
    std::atomic<int> epochs{0};
    std::atomic<bool> seen{false};
    o.OnEpoch = [&] {
        if (++epochs != 20) return;
        const auto bound = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!seen.load() && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    o.Interrupt = [&] {
        if (epochs.load() < 20) return 0;
        seen.store(true);
        return SIGTERM;
    };
    headless::CHeadlessRun run(o);
    run.Open();
    run.Run();
    const headless::SRunSummary s = run.Finish();
    EXPECT_EQ(s.InterruptedBy, SIGTERM);
    EXPECT_EQ(s.StoreFailure, "");
    EXPECT_EQ(s.JobListFailure, "");
    EXPECT_EQ(s.CoverageRows, CoverageRows(run.JobFile()));
    const CJobsHistory* listed = FindJobsHistoryOfFile(run.Config(), run.JobFile().filename().string());
    ASSERT_NE(listed, nullptr);
    const fs::path configFile = root / ConfigDbFileName;
    EXPECT_NEAR(FileNumber(configFile, "SELECT AreaCovered FROM JobsHistories WHERE Id=" + std::to_string(listed->Id)),
                FileNumber(run.JobFile(), "SELECT AreaCovered FROM JobData ORDER BY Id LIMIT 1"), 1e-9);
    const CRigParams* rig = run.Config().GetRigByName(kTankRig);
    ASSERT_NE(rig, nullptr);
    EXPECT_NEAR(FileNumber(configFile, "SELECT TankUsed FROM Mistbox6106 WHERE RigId=" + std::to_string(rig->Id)),
                rig->Mistbox6106Params.TankUsed.load(), 1e-8);
}

}  // namespace
