// The configuration refusing the run's tank figures: the saver says so
// (the run's alarm reads it) and keeps a note beside the job file until
// the configuration takes them again; a start that finds a note sets the
// tank from the job's records, keeps figures newer than the note, and
// tells the driver when the records cannot be read or the note is stale.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/RunFigures.h"
#include "API/JobPersist/TankFigureSaver.h"
#include "API/Platform/Numbers.h"
#include "tests/JobPersist/EngineTestKit.h"
#include "tests/Support/JobFileMaker.h"
#include "tests/Support/ProcessRun.h"
#include "tests/Support/SmallDisk.h"
#include "tests/Support/SqlQuery.h"
#include "tests/Support/TempDir.h"
#include "tests/Support/WaitUntil.h"

namespace {

namespace fs = std::filesystem;

// What a forked child wrote before it ended.
std::string ReportOf(const testsupport::ForkedChild& child) {
    if (child.Pid <= 0) return "no child";
    std::string report;
    char buf[4096];
    for (ssize_t n; (n = read(child.Read, buf, sizeof buf)) > 0;) report.append(buf, size_t(n));
    close(child.Read);
    int status = 0;
    waitpid(child.Pid, &status, 0);
    return report;
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class FiguresTold : public IUserNotifier {
public:
    void ShowUserMessage(const TUserMessage& m) override { texts.push_back(m.Text); }
    std::vector<std::string> texts;
};

class RunFigures : public ::testing::Test {
protected:
    void SetUp() override { Open(); }
    void Open() {
        TConfigOpenOptions o;
        o.Notifier = &told;
        config = std::make_unique<CConfigParams>(dir.Path(), o);
        ASSERT_TRUE(config->IsUsable());
        if (!config->GetRigByName("POD")) {
            ASSERT_TRUE(config->AddRig("POD"));
        }
        rig = config->GetRigByName("POD");
        ASSERT_NE(rig, nullptr);
        config->CurrentRig = rig;
    }
    double Stored(const std::string& column) const {
        return platform::ParseDouble(testsupport::QueryText(config->DatabasePath(),
                                                            "SELECT " + column + " FROM Mistbox6106 WHERE RigId=" +
                                                                std::to_string(rig->Id)))
            .value_or(std::nan(""));
    }
    void Spray(double litres) {
        rig->Mistbox6106Params.TankUsed = rig->Mistbox6106Params.TankUsed + litres;
        rig->Mistbox6106Params.TankLevel = rig->Mistbox6106Params.TankLevel - litres;
    }
    // A record of `litres` into the store's file, committed.
    static void Record(CJobStoreHolder& store, uint32_t id, float litres) {
        CCoverageData c = enginekit::Coverage(id);
        c.Bin1VolUsed = litres;
        ASSERT_TRUE(store.Save(&c));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return store.GetQueueLength() == 0; }));
        ASSERT_TRUE(store.Commit());
    }
    fs::path Jobs() const { return dir / "Jobs"; }
    // The note of a refused tank of 5000 L: the configuration took
    // `storedUsed`, the run had `used` over records of `recordedL`.
    SRunFiguresNote TankNote(double storedUsed, double used, double recordedL) const {
        SRunFiguresNote note;
        note.RigId = rig->Id;
        note.TankRefused = true;
        note.HasStored = true;
        note.StoredUsed = storedUsed;
        note.StoredLevel = 5000.0 - storedUsed;
        note.Used = used;
        note.Level = 5000.0 - used;
        note.RecordedL = recordedL;
        note.HasCounted = true;
        note.CountedL = recordedL;
        return note;
    }

    testsupport::TempDir dir;
    FiguresTold told;
    std::unique_ptr<CConfigParams> config;
    CRigParams* rig = nullptr;
};

// Another program holds the configuration (a read transaction) while the
// tank moves on: refused, noted beside the job file with the records the
// file then held; let go, the figures are in the file and the note goes.
TEST_F(RunFigures, WhileTheConfigurationRefusesTheTankItIsNotedBesideTheJobFile) {
    CJobStoreHolder store;
    ASSERT_TRUE(enginekit::InstallNewStore(store, dir.Path(), "held.QVJ", 600000));
    const fs::path job = store.GetFilePath();
    CTankFigureSaver saver(*config, &store, 20);
    saver.Start();
    Spray(2.0);
    Record(store, 1, 2.0f);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Stored("TankUsed") == 2.0; }));
    // The test's own read of the figures can refuse one write (the saver
    // does not wait on the configuration): the next step goes through.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !config->RunWritesRefused() && !fs::exists(RunFiguresNoteOf(job)); }));

    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(config->DatabasePath().c_str(), &reader), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM Mistbox6106;", nullptr, nullptr, nullptr), SQLITE_OK);
    Spray(3.0);
    Record(store, 2, 3.0f);
    // The note is written again every step: the first may come between the
    // spray and its record.
    SRunFiguresNote note;
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            return config->TankFiguresRefused.load() && ReadRunFiguresNote(RunFiguresNoteOf(job), note) &&
                   note.RecordedL == 5.0;
        },
        std::chrono::seconds(30)));
    EXPECT_TRUE(config->RunWritesRefused());
    EXPECT_EQ(note.RigId, rig->Id);
    EXPECT_TRUE(note.TankRefused);
    EXPECT_FALSE(note.JobListRefused);
    EXPECT_TRUE(note.HasStored);
    EXPECT_EQ(note.StoredUsed, 2.0);
    EXPECT_EQ(note.Used, 5.0);
    EXPECT_EQ(note.Level, 4995.0);
    EXPECT_EQ(note.RecordedL, 5.0) << "the records the file held";

    sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return !config->RunWritesRefused() && !fs::exists(RunFiguresNoteOf(job)); }, std::chrono::seconds(30)));
    EXPECT_EQ(Stored("TankUsed"), 5.0);
    saver.Stop();
    store.Stop();
}

// The job list's save refused is the same refusal: noted until a save of it
// goes through.
TEST_F(RunFigures, AJobListSaveRefusedIsNotedUntilOneGoesThrough) {
    CJobStoreHolder store;
    ASSERT_TRUE(enginekit::InstallNewStore(store, dir.Path(), "list.QVJ", 600000));
    const fs::path job = store.GetFilePath();
    CTankFigureSaver saver(*config, &store, 20);
    saver.Start();
    config->JobListRefused = true;
    SRunFiguresNote note;
    EXPECT_TRUE(testsupport::WaitUntil([&] { return ReadRunFiguresNote(RunFiguresNoteOf(job), note); }));
    EXPECT_TRUE(note.JobListRefused);
    EXPECT_FALSE(note.TankRefused);
    config->JobListRefused = false;
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !fs::exists(RunFiguresNoteOf(job)); }));
    saver.Stop();
    store.Stop();
}

// A job closed while another program held its file marks its note for the
// job list (the close could not read the rows back). The saver, done with
// that note (the configuration takes the tank again, or the next job's
// note supersedes it), keeps it for the job list alone: the next start
// sets the list from the rows and tells nothing stale about the tank.
TEST_F(RunFigures, ANoteTheCloseMarkedForTheJobListOutlivesTheSaversNote) {
    for (const bool nextJob : {false, true}) {
        SCOPED_TRACE(nextJob ? "the next job's note supersedes it" : "the configuration takes the tank again");
        CJobStoreHolder store;
        ASSERT_TRUE(enginekit::InstallNewStore(store, dir.Path(), nextJob ? "first.QVJ" : "closed.QVJ", 600000));
        const fs::path job = store.GetFilePath();
        // Its interval long: the note is not rewritten while the test marks it.
        CTankFigureSaver saver(*config, &store, 2000);
        saver.Start();
        sqlite3* reader = nullptr;
        ASSERT_EQ(sqlite3_open(config->DatabasePath().c_str(), &reader), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM Mistbox6106;", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        Spray(1.0);
        Record(store, 1, 1.0f);
        SRunFiguresNote note;
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] { return ReadRunFiguresNote(RunFiguresNoteOf(job), note) && note.TankRefused; },
            std::chrono::seconds(30)));
        store.Stop();
        // As the close leaves it when the job file was held past its wait.
        ASSERT_TRUE(ReadRunFiguresNote(RunFiguresNoteOf(job), note));
        note.JobListRefused = true;
        ASSERT_TRUE(WriteRunFiguresNote(job, note));
        fs::path next;
        if (nextJob) {
            ASSERT_TRUE(enginekit::InstallNewStore(store, dir.Path(), "next.QVJ", 600000));
            next = store.GetFilePath();
            EXPECT_TRUE(testsupport::WaitUntil([&] { return fs::exists(RunFiguresNoteOf(next)); },
                                               std::chrono::seconds(30)));
        }
        sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(reader);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !config->RunWritesRefused(); }, std::chrono::seconds(30)));
        saver.Stop();
        store.Stop();
        ASSERT_TRUE(ReadRunFiguresNote(RunFiguresNoteOf(job), note)) << "kept for the job list";
        EXPECT_TRUE(note.JobListRefused);
        EXPECT_FALSE(note.TankRefused) << "the configuration holds the tank";
        EXPECT_TRUE(note.Current);
        if (nextJob) {
            EXPECT_FALSE(fs::exists(RunFiguresNoteOf(next)));
        }

        told.texts.clear();
        const SRunFiguresSettled settled = SettleRunFigures(*config, Jobs());
        EXPECT_TRUE(settled.Stale.empty());
        EXPECT_TRUE(told.texts.empty());
        EXPECT_FALSE(fs::exists(RunFiguresNoteOf(job)));
    }
}

// A start after a cut: the tank is the note's moved on by what the records
// gained since it, in memory and in the file; figures the configuration
// took after the note are kept; records that cannot be read are told.
TEST_F(RunFigures, AStartSetsTheTankFromTheJobsRecordsOrTellsTheDriver) {
    struct Case {
        const char* name;
        bool newerInConfig;
        bool recordsReadable;
        double expectUsed;  // after the start
    };
    const Case cases[] = {
        {"the configuration lags the records", false, true, 5.0 + 4.5},
        {"the configuration took newer figures", true, true, 7.0},
        {"the job file cannot be read", false, false, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.newerInConfig ? "newer" : c.recordsReadable ? "lags" : "bad";
        const fs::path job = Jobs() / (name + ".QVJ");
        {
            CJobStoreHolder store;
            ASSERT_TRUE(enginekit::InstallNewStore(store, dir.Path(), job.filename().string(), 600000));
            Record(store, 1, 2.0f);
            Record(store, 2, 3.0f);
            Record(store, 3, 4.5f);  // after the note
            store.Stop();
        }
        // The configuration's file holds 2 L used (or 7 L taken later).
        rig->Mistbox6106Params.TankUsed = c.newerInConfig ? 7.0 : 2.0;
        rig->Mistbox6106Params.TankLevel = 5000.0 - rig->Mistbox6106Params.TankUsed.load();
        ASSERT_TRUE(config->SaveAllWaiting());
        ASSERT_TRUE(WriteRunFiguresNote(job, TankNote(2.0, 5.0, 5.0)));
        if (!c.recordsReadable) {
            std::ofstream(job, std::ios::binary | std::ios::trunc) << "not a job file";
        }

        // The next start.
        config.reset();
        told.texts.clear();
        Open();
        const SRunFiguresSettled s = SettleRunFigures(*config, Jobs());
        EXPECT_EQ(rig->Mistbox6106Params.TankUsed.load(), c.expectUsed);
        EXPECT_EQ(Stored("TankUsed"), c.expectUsed) << "in the file, not only in memory";
        EXPECT_EQ(Stored("TankLevel"), 5000.0 - c.expectUsed);
        EXPECT_FALSE(fs::exists(RunFiguresNoteOf(job)));
        if (c.recordsReadable) {
            EXPECT_TRUE(s.Stale.empty());
            EXPECT_TRUE(told.texts.empty());
            ASSERT_FALSE(s.Set.empty());
        } else {
            ASSERT_EQ(s.Stale.size(), 1u);
            ASSERT_EQ(told.texts.size(), 1u);
            EXPECT_NE(told.texts[0].find("MAY BE STALE"), std::string::npos) << told.texts[0];
            EXPECT_NE(told.texts[0].find("CHECK THE TANK LEVEL"), std::string::npos) << told.texts[0];
        }
        // Nothing is set twice.
        config.reset();
        told.texts.clear();
        Open();
        EXPECT_TRUE(SettleRunFigures(*config, Jobs()).Set.empty());
        EXPECT_EQ(rig->Mistbox6106Params.TankUsed.load(), c.expectUsed);
    }
}

// A start reads the records as the job's own reader does: a hot journal
// a cut during a commit left is rolled back first, and the tank set from
// the records the file then holds. A file another program holds is not
// read: the driver is told and the note waits for the next start. A
// configuration that refuses the tank gets it in memory only, and the log
// says only that.
TEST_F(RunFigures, AStartReadsTheRecordsAsTheJobsReaderAndKeepsTheNoteWhileItCannot) {
    enum class eHold { HotJournal, JobFileHeld, ConfigurationHeld };
    struct Case {
        const char* name;
        eHold hold;
        bool tankWritten;  // at this start
        bool noteKept;
    };
    const Case cases[] = {
        {"a cut during a commit", eHold::HotJournal, true, false},
        {"the job file held by another program", eHold::JobFileHeld, false, true},
        {"the configuration held by another program", eHold::ConfigurationHeld, false, true},
    };
    SetLogFolder(dir.Path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path job = Jobs() / (std::to_string(static_cast<int>(c.hold)) + ".QVJ");
        {
            CJobStoreHolder store;
            ASSERT_TRUE(enginekit::InstallNewStore(store, dir.Path(), job.filename().string(), 600000));
            Record(store, 1, 2.0f);
            store.Stop();
        }
        rig->Mistbox6106Params.TankUsed = 1.0;
        rig->Mistbox6106Params.TankLevel = 4999.0;
        ASSERT_TRUE(config->SaveAllWaiting());
        // The records gained 2 L after the note.
        ASSERT_TRUE(WriteRunFiguresNote(job, TankNote(1.0, 1.0, 0.0)));

        sqlite3* holder = nullptr;
        if (c.hold == eHold::HotJournal) {
            // A writer killed in its commit, its changed pages already in the
            // file: 100 L in the records until the journal is rolled back.
            const testsupport::ForkedChild writer = testsupport::ForkOnPipe([&](int out) {
                sqlite3* db = nullptr;
                sqlite3_open(job.c_str(), &db);
                const int rc = sqlite3_exec(db,
                                            "PRAGMA cache_size=10; BEGIN; UPDATE CoverageData SET Bin1VolUsed=100;"
                                            "CREATE TABLE pad(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT "
                                            "i+1 FROM n WHERE i<300) INSERT INTO pad SELECT randomblob(4000) FROM n;",
                                            nullptr, nullptr, nullptr);
                [[maybe_unused]] const ssize_t n = write(out, rc == SQLITE_OK ? "y" : "n", 1);
                for (;;) pause();
            });
            ASSERT_GT(writer.Pid, 0);
            char said = 0;
            ASSERT_EQ(read(writer.Read, &said, 1), 1);
            kill(writer.Pid, SIGKILL);
            waitpid(writer.Pid, nullptr, 0);
            close(writer.Read);
            ASSERT_EQ(said, 'y');
            fs::path journal = job;
            journal += "-journal";
            ASSERT_TRUE(fs::exists(journal));
            // Read-only, SQLite refuses the file while the journal waits.
            sqlite3* ro = nullptr;
            sqlite3_open_v2(job.c_str(), &ro, SQLITE_OPEN_READONLY, nullptr);
            EXPECT_NE(sqlite3_exec(ro, "SELECT count(*) FROM CoverageData;", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(ro);
        } else {
            const fs::path held = c.hold == eHold::JobFileHeld ? job : config->DatabasePath();
            ASSERT_EQ(sqlite3_open(held.c_str(), &holder), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
        }

        // The next start.
        const std::string logBefore = testsupport::ReadFileBytes(dir / "AVLog.Log");
        config.reset();
        told.texts.clear();
        TConfigOpenOptions o;
        o.Notifier = &told;
        o.BusyWaitMs = 200;
        if (c.hold == eHold::ConfigurationHeld) {
            // Opened before the other program took the file.
            sqlite3_exec(holder, "ROLLBACK;", nullptr, nullptr, nullptr);
            config = std::make_unique<CConfigParams>(dir.Path(), o);
            ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
        } else {
            config = std::make_unique<CConfigParams>(dir.Path(), o);
        }
        rig = config->GetRigByName("POD");
        ASSERT_NE(rig, nullptr);
        const SRunFiguresSettled s = SettleRunFigures(*config, Jobs());
        const std::string log = testsupport::ReadFileBytes(dir / "AVLog.Log").substr(logBefore.size());
        sqlite3_close(holder);  // lets go
        EXPECT_EQ(Stored("TankUsed"), c.tankWritten ? 3.0 : 1.0);
        EXPECT_EQ(fs::exists(RunFiguresNoteOf(job)), c.noteKept);
        EXPECT_EQ(s.Stale.empty(), c.tankWritten);
        EXPECT_EQ(s.Set.empty(), !c.tankWritten);
        EXPECT_EQ(log.find("lacked its figures: the tank of rig") != std::string::npos, c.tankWritten) << log;
        if (c.hold == eHold::ConfigurationHeld) {
            EXPECT_EQ(rig->Mistbox6106Params.TankUsed.load(), 3.0) << "in memory: the save at the end tries again";
            EXPECT_NE(log.find("is set from the job's records in memory only (3.000 L used"), std::string::npos)
                << log;
        }
        if (!c.noteKept) continue;
        // Let go: the next start sets it.
        config.reset();
        Open();
        EXPECT_FALSE(SettleRunFigures(*config, Jobs()).Set.empty());
        EXPECT_EQ(Stored("TankUsed"), 3.0);
        EXPECT_FALSE(fs::exists(RunFiguresNoteOf(job)));
    }
    SetLogFolder(fs::path());
}

// A start that can set the tank only in memory (another program holds the
// configuration) keeps the note for the next start, naming the figures the
// configuration then held: a save that goes through after it wins over the
// note; while none does, the next start takes it.
TEST_F(RunFigures, ANoteKeptAtAStartYieldsToALaterSave) {
    SetLogFolder(dir.Path());
    for (const bool runSaved : {true, false}) {
        SCOPED_TRACE(runSaved ? "the next run's save went through" : "the next run's save was refused too");
        const fs::path job = Jobs() / (runSaved ? "saved.QVJ" : "refused.QVJ");
        {
            CJobStoreHolder store;
            ASSERT_TRUE(enginekit::InstallNewStore(store, dir.Path(), job.filename().string(), 600000));
            Record(store, 1, 2.0f);
            store.Stop();
        }
        rig->Mistbox6106Params.TankUsed = 0.0;
        rig->Mistbox6106Params.TankLevel = 5000.0;
        ASSERT_TRUE(config->SaveAllWaiting());
        // The configuration never took the run's tank: 1 L used, no record.
        SRunFiguresNote note = TankNote(0.0, 1.0, 0.0);
        note.HasStored = false;
        ASSERT_TRUE(WriteRunFiguresNote(job, note));

        // Start 2, the configuration held once it is open.
        config.reset();
        TConfigOpenOptions o;
        o.Notifier = &told;
        o.BusyWaitMs = 200;
        config = std::make_unique<CConfigParams>(dir.Path(), o);
        rig = config->GetRigByName("POD");
        ASSERT_NE(rig, nullptr);
        sqlite3* holder = nullptr;
        ASSERT_EQ(sqlite3_open(config->DatabasePath().c_str(), &holder), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
        SettleRunFigures(*config, Jobs());
        EXPECT_EQ(rig->Mistbox6106Params.TankUsed.load(), 3.0) << "in memory";
        ASSERT_TRUE(fs::exists(RunFiguresNoteOf(job))) << "kept for the next start";
        // Run 2 sprays 10 L; its save at the end goes through, or not.
        rig->Mistbox6106Params.TankUsed = 13.0;
        rig->Mistbox6106Params.TankLevel = 4987.0;
        if (runSaved) {
            sqlite3_exec(holder, "ROLLBACK;", nullptr, nullptr, nullptr);
            EXPECT_TRUE(config->SaveAllWaiting());
        }
        config.reset();
        sqlite3_close(holder);

        // Start 3.
        Open();
        SettleRunFigures(*config, Jobs());
        const double expect = runSaved ? 13.0 : 3.0;
        EXPECT_EQ(rig->Mistbox6106Params.TankUsed.load(), expect);
        EXPECT_EQ(Stored("TankUsed"), expect);
        EXPECT_FALSE(fs::exists(RunFiguresNoteOf(job)));
    }
    SetLogFolder(fs::path());
}

// A note of the first format does not say which records its tank counted
// (its `used` may hold records that reached the file only after it): the
// tank is not set from it and the driver is told; the job list still is.
TEST_F(RunFigures, ANoteOfTheFirstFormatIsTakenForStale) {
    const fs::path job = Jobs() / "old.QVJ";
    {
        CJobStoreHolder store;
        ASSERT_TRUE(enginekit::InstallNewStore(store, dir.Path(), job.filename().string(), 600000));
        Record(store, 1, 2.0f);
        store.Stop();
    }
    rig->Mistbox6106Params.TankUsed = 1.0;
    rig->Mistbox6106Params.TankLevel = 4999.0;
    ASSERT_TRUE(config->SaveAllWaiting());
    std::ofstream(RunFiguresNoteOf(job), std::ios::binary)
        << "agrivue run figures 1\ncurrent=1\nrig=" << rig->Id
        << "\ntank_refused=1\njob_list_refused=0\nhas_stored=1\nstored_level=4999\nstored_used=1\nlevel=4998\n"
           "used=2\nrecorded=0\nend=1\n";
    SRunFiguresNote note;
    ASSERT_TRUE(ReadRunFiguresNote(RunFiguresNoteOf(job), note));
    EXPECT_FALSE(note.HasCounted);
    config.reset();
    told.texts.clear();
    Open();
    const SRunFiguresSettled s = SettleRunFigures(*config, Jobs());
    EXPECT_EQ(Stored("TankUsed"), 1.0) << "left as the configuration holds it";
    ASSERT_EQ(s.Stale.size(), 1u);
    ASSERT_EQ(told.texts.size(), 1u);
    EXPECT_NE(told.texts[0].find("MAY BE STALE"), std::string::npos);
    EXPECT_FALSE(fs::exists(RunFiguresNoteOf(job)));
}

// The data drive fills (small tmpfs mounts in a child's own mount
// namespace) while another program reads the configuration, so the tank is
// refused and noted beside the job file; the run goes on, then the power
// goes (SIGKILL) or the saver stops with its last write refused, and the
// next start has room again.
// - The job folder on a drive of its own with room: the note follows the
//   tank; the start sets the tank from it and the job's records.
// - The job folder full too: the note cannot follow and is marked stale;
//   the start tells the driver the figures may be stale and sets nothing
//   from the old note. Its failure is logged once however long it lasts,
//   also when the drive was full before any note could be written.
TEST(RunFiguresFullDisk, ANoteIsTakenOnlyWhileItFollowedTheTank) {
    struct Case {
        const char* name;
        bool jobsOwnDisk;  // the job folder has room all along
        int intervalMs;
        bool fullFirst;  // the drive fills before the configuration refuses
        bool cut;        // else the saver stops, its last write refused
        const char* expect;
    };
    const Case cases[] = {
        {"the job folder has room", true, 20, false, true,
         "before=2.0 after=10.5 memory=10.5 stale=0 note-failures-logged=0 tank-set-logged=1"},
        {"a cut", false, 20, false, true,
         "unnoted before=2.0 after=2.0 memory=2 stale=1 note-failures-logged=1 tank-set-logged=0"},
        {"a close", false, 600000, false, false,
         "unnoted before=2.0 after=2.0 memory=2 stale=1 note-failures-logged=1 tank-set-logged=0"},
        {"full before the first note", false, 20, true, true,
         "unnoted before=2.0 after=2.0 memory=2 stale=0 note-failures-logged=1 tank-set-logged=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir scratch;
        const fs::path disk = scratch / "disk";
        const fs::path root = disk / "root";
        const testsupport::ForkedChild child = testsupport::ForkOnPipe([&](int out) {
            auto report = [&](const std::string& text) {
                [[maybe_unused]] const ssize_t n = write(out, text.data(), text.size());
                _exit(0);
            };
            std::string why;
            if (!testsupport::MountSmallDisk(disk, 4096, why)) report("skip " + why);
            SetLogFolder(scratch.Path());  // not on the full drive
            int32_t rigId = 0;
            {
                CConfigParams config(root);
                if (!config.IsUsable() || !config.AddRig("POD")) report("no configuration");
                rigId = config.GetRigByName("POD")->Id;
            }
            if (c.jobsOwnDisk && !testsupport::MountSmallDisk(root / "Jobs", 4096, why)) report("skip " + why);
            int ready[2];
            if (pipe(ready) != 0) report("no pipe");
            const pid_t run = fork();
            if (run == 0) {
                TConfigOpenOptions o;
                o.BusyWaitMs = 100;
                CConfigParams config(root, o);
                CRigParams* rig = config.GetRigById(rigId);
                config.CurrentRig = rig;
                CWorkCollection work;
                CJobCollection job;
                CJobStoreHolder store;
                if (!enginekit::InstallNewStore(store, root, "full.QVJ", 600000, &work, &job)) _exit(3);
                const fs::path noteFile = RunFiguresNoteOf(store.GetFilePath());
                CTankFigureSaver saver(config, &store, c.intervalMs, &work);
                saver.Start();
                // As the kernel: the pod's litres into the tank and the work
                // state, then taken whole into a record.
                auto spray = [&](uint32_t id, float litres) {
                    {
                        std::lock_guard<std::recursive_mutex> g(work.GetLock());
                        work.AddAppliedVolume(0, litres);
                        rig->Mistbox6106Params.TankUsed = rig->Mistbox6106Params.TankUsed + litres;
                        rig->Mistbox6106Params.TankLevel = rig->Mistbox6106Params.TankLevel - litres;
                    }
                    CCoverageData cov = enginekit::Coverage(id);
                    cov.Bin1VolUsed = static_cast<float>(work.TakeAppliedVolume(0));
                    store.Save(&cov);
                    testsupport::WaitUntil([&] { return store.GetQueueLength() == 0; });
                    store.Commit();
                };
                spray(1, 2.0f);
                if (!testsupport::WaitUntil([&] { return saver.Writes() > 0; })) _exit(4);
                if (c.fullFirst) testsupport::FillDisk(disk / "filler", 0);
                // Another program reads the configuration: the tank is refused.
                sqlite3* reader = nullptr;
                sqlite3_open(config.DatabasePath().c_str(), &reader);
                if (sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM Mistbox6106;", nullptr, nullptr, nullptr) !=
                    SQLITE_OK)
                    _exit(5);
                spray(2, 3.0f);
                SRunFiguresNote note;
                const fs::path log = scratch / "AVLog.Log";
                const bool refused = testsupport::WaitUntil(
                    [&] {
                        return c.fullFirst ? testsupport::ReadFileBytes(log).find("cannot be written next to") !=
                                                 std::string::npos
                                           : ReadRunFiguresNote(noteFile, note) && note.Used == 5.0;
                    },
                    std::chrono::seconds(30));
                if (!refused) _exit(6);
                // The drive fills; the run goes on.
                if (!c.fullFirst) testsupport::FillDisk(disk / "filler", 0);
                spray(3, 4.0f);
                for (uint32_t id = 4; id <= 6; ++id) spray(id, 0.5f);
                if (!c.cut) saver.Stop();
                const bool followed = testsupport::WaitUntil(
                    [&] {
                        if (c.fullFirst) return config.RunFiguresUnnoted.load();
                        if (!ReadRunFiguresNote(noteFile, note)) return false;
                        return c.jobsOwnDisk ? note.Current && note.Used == 10.5
                                             : !note.Current && config.RunFiguresUnnoted.load();
                    },
                    std::chrono::seconds(30));
                if (!followed) _exit(7);
                // What the close's box would say: the next start sets them, or not.
                [[maybe_unused]] const ssize_t n = write(ready[1], config.RunFiguresUnnoted ? "u" : "n", 1);
                for (;;) pause();
            }
            close(ready[1]);
            char r = 0;
            const bool noted = read(ready[0], &r, 1) == 1;
            kill(run, SIGKILL);
            int status = 0;
            waitpid(run, &status, 0);
            if (!noted) report("the run ended with " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
            fs::remove(disk / "filler");

            const fs::path file = root / ConfigDbFileName;
            const std::string sql = "SELECT TankUsed FROM Mistbox6106 WHERE RigId=" + std::to_string(rigId);
            const std::string before = testsupport::QueryText(file, sql);
            CConfigParams config(root);
            const SRunFiguresSettled settled = SettleRunFigures(config, root / "Jobs");
            const std::string log = testsupport::ReadFileBytes(scratch / "AVLog.Log");
            report(std::string(r == 'u' ? "unnoted " : "") + "before=" + before +
                   " after=" + testsupport::QueryText(file, sql) +
                   " memory=" + platform::FormatDouble(config.GetRigById(rigId)->Mistbox6106Params.TankUsed.load()) +
                   " stale=" + std::to_string(settled.Stale.size()) +
                   " note-failures-logged=" +
                   std::to_string(Count(log, "the note of the run's figures cannot be written")) +
                   " tank-set-logged=" + std::to_string(Count(log, "is set from the job's records")));
        });
        const std::string report = ReportOf(child);
        if (report.starts_with("skip ")) GTEST_SKIP() << report;
        EXPECT_EQ(report, c.expect) << "the note kept the tank from before the drive filled";
    }
}

}  // namespace

namespace {

// A record of `litres` into the file of `store`, committed.
void RecordInto(CJobStoreHolder& store, uint32_t id, float litres) {
    CCoverageData c = enginekit::Coverage(id);
    c.Bin1VolUsed = litres;
    ASSERT_TRUE(store.Save(&c));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return store.GetQueueLength() == 0; }));
    ASSERT_TRUE(store.Commit());
}

// The configuration held by another program, so the tank goes to the note;
// the note is made while a record the tank counts is queued, not yet
// committed, and some pod litres are in no record yet; then the power goes
// (SIGKILL). What the file gained after the note is added after the cut, as
// the store would have committed it. The next start sets the tank to the
// records the file holds plus the 100 L the tank held before the job: no
// litre counted twice, none the records do not hold.
TEST(RunFiguresCut, TheStartCountsEachLitreOfTheRecordsOnce) {
    struct Case {
        const char* name;
        bool queuedReachedTheFile;
        std::vector<float> after;  // records the file took after the note
    };
    const Case cases[] = {
        {"the queued record was lost in the cut", false, {}},
        {"the queued record reached the file after the note", true, {}},
        {"more records after the note", true, {0.25f, 1.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        SetLogFolder(dir.Path());
        int32_t rigId = 0;
        {
            CConfigParams config(dir.Path());
            ASSERT_TRUE(config.IsUsable());
            ASSERT_TRUE(config.AddRig("POD"));
            CRigParams* rig = config.GetRigByName("POD");
            rigId = rig->Id;
            rig->Mistbox6106Params.TankMax = 5000.0;
            rig->Mistbox6106Params.TankUsed = 100.0;
            rig->Mistbox6106Params.TankLevel = 4900.0;
            ASSERT_TRUE(config.SaveAll());
        }
        const testsupport::ForkedChild run = testsupport::ForkOnPipe([&](int out) {
            TConfigOpenOptions o;
            o.BusyWaitMs = 100;
            CConfigParams config(dir.Path(), o);
            CRigParams* rig = config.GetRigById(rigId);
            config.CurrentRig = rig;
            CWorkCollection work;
            CJobCollection job;
            CJobStoreHolder store;
            // Nothing committed but what the test commits.
            if (!enginekit::InstallNewStore(store, dir.Path(), "cut.QVJ", 600000, &work, &job)) _exit(3);
            CTankFigureSaver saver(config, &store, 20, &work);
            saver.Start();
            CMistbox6106Params& pod = rig->Mistbox6106Params;
            auto flow = [&](double litres) {  // a pod report, as the kernel takes it
                std::lock_guard<std::recursive_mutex> g(work.GetLock());
                work.AddAppliedVolume(0, litres);
                pod.TankUsed = pod.TankUsed + litres;
                pod.TankLevel = pod.TankLevel - litres;
            };
            auto record = [&](uint32_t id) {
                CCoverageData cov = enginekit::Coverage(id);
                cov.Bin1VolUsed = static_cast<float>(work.TakeAppliedVolume(0));
                store.Save(&cov);
                testsupport::WaitUntil([&] { return store.GetQueueLength() == 0; });
            };
            flow(2.0);
            record(1);
            store.Commit();
            if (!testsupport::WaitUntil([&] { return saver.Writes() > 0; })) _exit(4);
            sqlite3* reader = nullptr;
            sqlite3_open(config.DatabasePath().c_str(), &reader);
            if (sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM Mistbox6106;", nullptr, nullptr, nullptr) !=
                SQLITE_OK)
                _exit(5);
            flow(3.0);
            record(2);   // queued
            flow(0.25);  // in no record yet
            SRunFiguresNote note;
            const bool noted = testsupport::WaitUntil(
                [&] {
                    return ReadRunFiguresNote(RunFiguresNoteOf(store.GetFilePath()), note) && note.Used == 105.25 &&
                           note.HasCounted;
                },
                std::chrono::seconds(30));
            const std::string said = !noted ? "never noted"
                                            : "counted=" + platform::FormatDouble(note.CountedL) +
                                                  " recorded=" + platform::FormatDouble(note.RecordedL);
            [[maybe_unused]] const ssize_t n = write(out, said.data(), said.size());
            for (;;) pause();
        });
        ASSERT_GT(run.Pid, 0);
        char said[64] = {};
        const ssize_t n = read(run.Read, said, sizeof said - 1);
        kill(run.Pid, SIGKILL);
        waitpid(run.Pid, nullptr, 0);
        close(run.Read);
        ASSERT_GT(n, 0);
        ASSERT_STREQ(said, "counted=5.25 recorded=2") << "the note holds the queued record and the litres after it";

        const fs::path job = dir / "Jobs" / "cut.QVJ";
        double expected = 100.0 + 2.0;
        {
            CJobStoreHolder store;
            ASSERT_TRUE(enginekit::InstallNewStore(store, dir.Path(), "cut.QVJ", 600000));
            uint32_t id = 2;
            if (c.queuedReachedTheFile) {
                RecordInto(store, id++, 3.0f);
                expected += 3.0;
            }
            for (const float litres : c.after) {
                RecordInto(store, id++, litres);
                expected += litres;
            }
            store.Stop();
        }
        CConfigParams config(dir.Path());
        const SRunFiguresSettled settled = SettleRunFigures(config, dir / "Jobs");
        EXPECT_TRUE(settled.Stale.empty());
        const CRigParams* rig = config.GetRigById(rigId);
        EXPECT_EQ(rig->Mistbox6106Params.TankUsed.load(), expected);
        EXPECT_EQ(rig->Mistbox6106Params.TankLevel.load(), 5000.0 - expected);
        EXPECT_EQ(platform::ParseDouble(testsupport::QueryText(
                      config.DatabasePath(), "SELECT TankUsed FROM Mistbox6106 WHERE RigId=" + std::to_string(rigId))),
                  expected)
            << "in the file";
        SetLogFolder(fs::path());
    }
}

}  // namespace
