// The configuration object must never write defaults over settings it did
// not read: statements that fail during the load, keys it cannot address,
// names the table refuses, storage that cannot be written, and readers that
// hold the file at start-up. Real files throughout; failures are made with
// SQLite's own hooks, with table layouts a repair tool could leave, and with
// storage the process really cannot write.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/LogHub.h"
#include "tests/Config_Stuff/ConfigTestKit.h"
#include "tests/Support/ProcessRun.h"
#include "tests/Support/SmallDisk.h"
#include "tests/Support/TempDir.h"

namespace fs = std::filesystem;
using configkit::Bytes;
using configkit::ExecOn;
using configkit::Options;
using configkit::QueryText;
using configkit::ReadBytes;
using configkit::RecordingNotifier;

namespace {

fs::path MainOf(const testsupport::TempDir& root) { return root / ConfigDbFileName; }
fs::path BackupOf(const testsupport::TempDir& root) { return root.Path() / "Backup" / ConfigDbFileName; }

// Interrupts, through the progress handler, every statement whose text
// contains `pattern` (as an I/O error or a cancelled query would end it).
struct StatementInterrupter {
    std::string pattern;
    std::string except;  // statements holding this are left to run
    bool armed = false;
    int interrupted = 0;

    void Attach(sqlite3* db) {
        sqlite3_trace_v2(
            db, SQLITE_TRACE_STMT,
            [](unsigned, void* self, void*, void* sql) -> int {
                auto* me = static_cast<StatementInterrupter*>(self);
                const std::string_view text(static_cast<const char*>(sql));
                // Trigger lines start with "--"; only statements count.
                if (!text.starts_with("--"))
                    me->armed = text.find(me->pattern) != std::string_view::npos &&
                                (me->except.empty() || text.find(me->except) == std::string_view::npos);
                return 0;
            },
            this);
        sqlite3_progress_handler(
            db, 1,
            [](void* self) -> int {
                auto* me = static_cast<StatementInterrupter*>(self);
                if (!me->armed) return 0;
                me->armed = false;
                ++me->interrupted;
                return 1;
            },
            this);
    }
};

// Drops the superuser's permission override for the calling thread (the
// engine opens its files on the thread that builds the configuration), so
// that mode bits bind as they do for the operator's account. Restored on
// destruction.
class WithoutPermissionOverride {
public:
    WithoutPermissionOverride() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        if (syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        active_ = syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~WithoutPermissionOverride() {
        if (active_) syscall(SYS_capset, &header_, saved_);
    }
    bool Active() const { return active_; }

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
};

bool CanCreateFileIn(const fs::path& folder) {
    const fs::path probe = folder / "probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

// A stored database with one rig whose turn radius is 7.25 and a farm
// renamed "HOME"; the backup holds the same.
void MakeStored(const testsupport::TempDir& root) {
    CConfigParams config(root.Path(), Options(nullptr));
    config.GetRigById(1)->LayoutParams.TurnRadius = 7.25;
    config.Picklists.GetFarmById(1)->Name = "HOME";
    config.Globals->DataDrive = "STORED";
}

}  // namespace

// A SELECT that fails while the load reads a record (interrupted here; an
// I/O error or a lack of memory end it the same way) is a load fault: the
// record is not taken as missing, the exit save does not write its
// defaults over it and neither the file nor the backup loses the setting.
TEST(ConfigLoadFaults, FailedSelectNeverLetsDefaultsReachTheFileOrTheBackup) {
    const struct {
        const char* what;
        const char* statement;  // part of the SELECTs of the record that fail
        const char* except;     // part of the key listing, which runs
        const char* check;      // the stored value afterwards
        const char* stored;
    } cases[] = {
        {"rig device record", " FROM Layout WHERE ", "", "SELECT TurnRadius FROM Layout WHERE RigId=1", "7.25"},
        // The table's SELECT fails, and so does the keyed load it falls back to.
        {"name list record", " FROM Farms", "SELECT Id FROM Farms", "SELECT Name FROM Farms WHERE Id=1", "HOME"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir root;
        MakeStored(root);
        ASSERT_EQ(QueryText(BackupOf(root), c.check), c.stored);

        StatementInterrupter interrupter{c.statement, c.except};
        RecordingNotifier notes;
        TConfigOpenOptions options = Options(&notes);
        options.OnConnectionOpened = [&](sqlite3* db) { interrupter.Attach(db); };
        {
            CConfigParams config(root.Path(), options);
            EXPECT_GE(interrupter.interrupted, 1);
            ASSERT_TRUE(config.IsUsable());
            EXPECT_EQ(config.Globals->DataDrive, "STORED");
            EXPECT_FALSE(config.LoadedWhole());
            EXPECT_EQ(notes.Count(eUserMessageKind::LoadedInPart), 1) << "the operator is told once";
            config.Globals->DataDrive = "CHANGED";
        }  // exit save
        EXPECT_EQ(QueryText(MainOf(root), c.check), c.stored);
        EXPECT_EQ(QueryText(BackupOf(root), c.check), c.stored);
        EXPECT_EQ(QueryText(MainOf(root), "SELECT DataDrive FROM ConfigGlobals"), "CHANGED")
            << "what was loaded whole is still saved";
        EXPECT_EQ(QueryText(BackupOf(root), "SELECT DataDrive FROM ConfigGlobals"), "STORED")
            << "a file loaded in part never becomes the backup";
    }
}

// A Rigs table rebuilt with BLOB columns hands back its keys as text: the
// keyed load (an integer) cannot find them. That is a load fault, not a
// whole load with nameless default rigs that the exit save adds next to
// the real ones.
TEST(ConfigLoadFaults, KeysTheKeyedLoadCannotAddressAreLeftAloneAndReported) {
    testsupport::TempDir root;
    {
        CConfigParams config(root.Path(), Options(nullptr));
        ASSERT_TRUE(config.AddRig("SPRAYER"));
    }
    ASSERT_TRUE(ExecOn(MainOf(root),
                       "ALTER TABLE Rigs RENAME TO RigsBefore;"
                       "CREATE TABLE Rigs (Id BLOB NOT NULL PRIMARY KEY, Name BLOB NOT NULL, ControlType BLOB NOT NULL, "
                       "IsSetup BLOB NOT NULL, MinCoverageDistance BLOB NOT NULL, PRunlineAddOn BLOB NOT NULL, "
                       "MinBoundaryLine BLOB NOT NULL, MaxBoundaryLine BLOB NOT NULL, ResI1 BLOB NOT NULL, "
                       "ResI2 BLOB NOT NULL, ResF1 BLOB NOT NULL, ResF2 BLOB NOT NULL, ResF3 BLOB NOT NULL);"
                       "INSERT INTO Rigs SELECT CAST(Id AS TEXT), Name, ControlType, IsSetup, "
                       "MinCoverageDistance, PRunlineAddOn, MinBoundaryLine, MaxBoundaryLine, ResI1, ResI2, ResF1, "
                       "ResF2, ResF3 FROM RigsBefore;"
                       "DROP TABLE RigsBefore;"));
    const Bytes backupBefore = ReadBytes(BackupOf(root));
    RecordingNotifier notes;
    {
        CConfigParams config(root.Path(), Options(&notes));
        ASSERT_TRUE(config.IsUsable());
        EXPECT_FALSE(config.LoadedWhole());
        EXPECT_EQ(notes.Count(eUserMessageKind::LoadedInPart), 1);
        EXPECT_EQ(config.RigList.Count(), 0) << "no nameless stand-ins";
    }
    EXPECT_EQ(QueryText(MainOf(root), "SELECT count(*) FROM Rigs"), "2") << "no duplicate rows";
    EXPECT_EQ(QueryText(MainOf(root), "SELECT group_concat(Name) FROM (SELECT Name FROM Rigs ORDER BY Name)"), "DEFAULT,SPRAYER");
    EXPECT_EQ(ReadBytes(BackupOf(root)), backupBefore);
}

// The master-file tables keep a name unique across all fields. A name that
// the table refuses never enters the list, so it cannot fail every later
// full save and keep the backup stale for the rest of the session.
TEST(ConfigMasterNames, NameTheTableRefusesIsRefusedAtAddAndLaterSavesSucceed) {
    testsupport::TempDir root;
    CConfigParams config(root.Path(), Options(nullptr));
    ASSERT_TRUE(config.AddMasterRunLine(4, "NORTH"));
    // Used by another field in memory, and by a row only the file holds.
    ASSERT_TRUE(ExecOn(MainOf(root), "INSERT INTO MasterRunLines VALUES (50, 9, 'SOUTH', '(null)');"));
    EXPECT_FALSE(config.AddMasterRunLine(5, "NORTH"));
    EXPECT_FALSE(config.AddMasterRunLine(5, "SOUTH"));
    EXPECT_EQ(config.MasterRunLineList.Count(), 1);
    EXPECT_EQ(config.GetMasterRunLine(5, "NORTH"), nullptr);

    config.Globals->DataDrive = "AFTER";
    EXPECT_TRUE(config.SaveAll());
    EXPECT_TRUE(config.RefreshBackup());
    EXPECT_EQ(QueryText(BackupOf(root), "SELECT DataDrive FROM ConfigGlobals"), "AFTER");
    EXPECT_TRUE(config.AddMasterRunLine(5, "NORTH 2")) << "the next free name still registers";
}

// A backup tool or a sqlite3 shell in the middle of a read transaction
// must not stop start-up: loading writes nothing, so it takes no write lock.
TEST(ConfigOpenWithReader, ReaderHoldingAReadTransactionDoesNotStopStartUp) {
    testsupport::TempDir root;
    MakeStored(root);
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(MainOf(root).c_str(), &reader), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM ConfigGlobals;", nullptr, nullptr, nullptr), SQLITE_OK);
    {
        RecordingNotifier notes;
        CConfigParams config(root.Path(), Options(&notes));
        EXPECT_EQ(config.OpenResult(), eConfigOpenResult::Opened);
        EXPECT_TRUE(config.IsUsable());
        EXPECT_TRUE(config.LoadedWhole());
        EXPECT_EQ(config.Globals->DataDrive, "STORED");
        EXPECT_TRUE(notes.messages.empty());
    }
    EXPECT_EQ(sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(reader);
}

// The save at the end meets another program reading the file: it waits for
// the reader, and when the reader keeps the file past the wait the driver
// is told and the file stays as it was.
TEST(ConfigSaveAtExit, AReaderIsWaitedForAndOneThatStaysIsReported) {
    for (const bool letsGo : {true, false}) {
        SCOPED_TRACE(letsGo ? "the reader lets go" : "the reader stays");
        testsupport::TempDir root;
        MakeStored(root);
        RecordingNotifier notes;
        TConfigOpenOptions o = Options(&notes);
        o.BusyWaitMs = letsGo ? 5000 : 150;
        auto config = std::make_unique<CConfigParams>(root.Path(), o);
        ASSERT_TRUE(config->IsUsable());
        config->Globals->DataDrive = "CHANGED";

        sqlite3* reader = nullptr;
        ASSERT_EQ(sqlite3_open(MainOf(root).c_str(), &reader), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM ConfigGlobals;", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        std::thread release;
        if (letsGo)
            release = std::thread([reader] {
                // Well inside the wait; the save is the other thread's.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
            });
        config.reset();  // the save at the end
        if (release.joinable()) release.join();
        else sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(reader);

        EXPECT_EQ(QueryText(MainOf(root), "SELECT DataDrive FROM ConfigGlobals"), letsGo ? "CHANGED" : "STORED");
        if (letsGo) {
            EXPECT_TRUE(notes.messages.empty());
        } else {
            ASSERT_EQ(notes.messages.size(), 1u);
            EXPECT_EQ(notes.messages[0].Kind, eUserMessageKind::SettingsNotSaved);
            EXPECT_NE(notes.messages[0].Text.find("COULD NOT BE SAVED"), std::string::npos);
        }
    }
}

// The save at the end on a disk that fills under it (a small tmpfs, with a
// few pages left free, in a child of its own mount namespace): the engine
// rolls the save back by itself and gives the journal's space back; what
// followed must not then run statement by statement into the file. Each
// file holds the whole save or none of it, and a driver whose save failed
// is told the disk is full, not to close another program.
TEST(ConfigSaveAtExit, AFullDiskIsNamedAndNothingIsWrittenPiecemeal) {
    testsupport::TempDir scratch;
    const fs::path disk = scratch / "disk";
    const testsupport::ForkedChild child = testsupport::ForkOnPipe([&](int out) {
        std::string report;
        std::string why;
        if (!testsupport::MountSmallDisk(disk, 2048, why)) {
            report = "skip " + why + "\n";
        } else {
            for (const off_t leave : {0, 4096, 8192, 16384, 32768, 65536}) {
                const fs::path root = disk / ("leave" + std::to_string(leave));
                {
                    CConfigParams stored(root, Options(nullptr));
                    stored.GetRigById(1)->LayoutParams.TurnRadius = 7.25;
                    stored.Globals->DataDrive = "STORED";
                }
                RecordingNotifier notes;
                // A log of its own on the same disk, begun once it is full.
                const fs::path logs = disk / ("log" + std::to_string(leave));
                fs::create_directories(logs);
                {
                    CConfigParams config(root, Options(&notes));
                    config.Globals->DataDrive = "CHANGED";
                    config.GetRigById(1)->LayoutParams.TurnRadius = 9.5;
                    SetLogFolder(logs);
                    testsupport::FillDisk(disk / "filler", leave);
                }  // the save at the end
                fs::remove(disk / "filler");
                std::ifstream logFile(logs / "AVLog.Log", std::ios::binary);
                const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
                const bool logWhole = log.empty() || log.back() == '\n';
                const bool logTook = log.find("settings not fully saved") != std::string::npos;
                const fs::path file = root / ConfigDbFileName;
                report += "case " + std::to_string(leave) + "|" +
                          QueryText(file, "SELECT DataDrive FROM ConfigGlobals").value_or("?") + "|" +
                          QueryText(file, "SELECT TurnRadius FROM Layout WHERE RigId=1").value_or("?") + "|" +
                          QueryText(file, "PRAGMA integrity_check").value_or("?") + "|" +
                          std::to_string(notes.messages.size()) + "|" +
                          (notes.messages.empty() ? std::string() : notes.messages[0].Text) + "|" +
                          (logWhole ? "whole" : "cut") + "|" + (logTook ? "took" : "refused") + "\n";
                fs::remove_all(root);
            }
        }
        [[maybe_unused]] const ssize_t n = write(out, report.data(), report.size());
        _exit(0);
    });
    ASSERT_GT(child.Pid, 0);
    std::string report;
    char buf[4096];
    for (ssize_t n; (n = read(child.Read, buf, sizeof buf)) > 0;) report.append(buf, size_t(n));
    close(child.Read);
    int status = 0;
    ASSERT_EQ(waitpid(child.Pid, &status, 0), child.Pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
    if (report.starts_with("skip ")) GTEST_SKIP() << "no small disk: " << report;

    int failedSaves = 0, logRefused = 0;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        SCOPED_TRACE(line);
        std::vector<std::string> f;
        std::istringstream fields(line.substr(line.find(' ') + 1));
        for (std::string v; std::getline(fields, v, '|');) f.push_back(v);
        f.resize(8);
        EXPECT_EQ(f[3], "ok");
        // The log never ends inside a line, and the driver is sent to it
        // only when it took the details.
        EXPECT_EQ(f[6], "whole");
        const bool saved = f[1] == "CHANGED";
        // All or nothing: the rig's record comes well after the globals.
        EXPECT_EQ(f[2], saved ? "9.5" : "7.25");
        if (saved) {
            EXPECT_EQ(f[4], "0");
            continue;
        }
        ++failedSaves;
        EXPECT_EQ(f[1], "STORED");
        ASSERT_EQ(f[4], "1");
        EXPECT_NE(f[5].find("(database or disk is full)"), std::string::npos);
        EXPECT_EQ(f[5].find("CLOSE ANY OTHER PROGRAM"), std::string::npos);
        EXPECT_EQ(f[5].find("DETAILS ARE IN THE LOG") != std::string::npos, f[7] == "took");
        if (f[7] == "refused") ++logRefused;
    }
    EXPECT_GT(failedSaves, 0) << report;
    EXPECT_GT(logRefused, 0) << "a save the log could not tell of either\n" << report;
}

// Read-only storage is found at open: the operator is told once that
// settings cannot be saved, the program still runs with what is stored,
// and nothing is written. Tests run as the superuser, for whom mode bits do
// not bind; the override is dropped for this thread so they do, as for the
// operator's account.
TEST(ConfigReadOnlyStorage, OperatorIsToldOnceAndTheFileStaysAsItWas) {
    const struct {
        const char* what;
        bool fileReadOnly;
    } cases[] = {{"read-only data folder", false}, {"read-only folder and file", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir root;
        MakeStored(root);
        const Bytes before = ReadBytes(MainOf(root));
        ASSERT_EQ(::chmod(root.Path().c_str(), 0555), 0);
        if (c.fileReadOnly) {
            ASSERT_EQ(::chmod(MainOf(root).c_str(), 0444), 0);
        }
        {
            WithoutPermissionOverride asOperator;
            if (!asOperator.Active() || CanCreateFileIn(root.Path())) {
                ::chmod(root.Path().c_str(), 0755);
                GTEST_SKIP() << "this machine cannot make a folder read-only for the test process";
            }
            RecordingNotifier notes;
            {
                CConfigParams config(root.Path(), Options(&notes));
                EXPECT_EQ(config.OpenResult(), eConfigOpenResult::Opened);
                EXPECT_TRUE(config.IsUsable());
                EXPECT_TRUE(config.IsReadOnly());
                EXPECT_EQ(config.Globals->DataDrive, "STORED");
                EXPECT_EQ(config.GetRigById(1)->LayoutParams.TurnRadius, 7.25);
                ASSERT_EQ(notes.messages.size(), 1u);
                EXPECT_EQ(notes.messages[0].Kind, eUserMessageKind::SettingsCannotBeSaved);
                EXPECT_NE(notes.messages[0].Text.find("SETTINGS CANNOT BE SAVED"), std::string::npos);
                config.Globals->DataDrive = "LOST";
            }
            EXPECT_EQ(notes.messages.size(), 1u) << "told once, not again at exit";
        }
        ::chmod(root.Path().c_str(), 0755);
        ::chmod(MainOf(root).c_str(), 0644);
        EXPECT_EQ(ReadBytes(MainOf(root)), before);
    }
}
