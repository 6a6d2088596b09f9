// The configuration object on real files: the open / restore / create table
// (what is loaded, what the operator is told, what "Backup" holds and that
// the operator's bytes survive), saving everything, the add operations and
// processes killed in the middle of a save or a backup refresh.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/ListHelper.h"
#include "API/Config_Stuff/SerialPortLister.h"
#include "tests/Config_Stuff/ConfigTestKit.h"
#include "tests/Support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using configkit::Bytes;
using configkit::ExecOn;
using configkit::Options;
using configkit::QueryText;
using configkit::ReadBytes;
using configkit::RecordingNotifier;
using configkit::WriteBytes;

// The same seed gives the same bytes on each run, so a failure with a garbage file can be
// repeated.
Bytes Garbage(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    Bytes b(n, '\0');
    for (auto& c : b) c = static_cast<char>(gen());
    return b;
}

// Tells which database a file came from: "MAIN", "BACKUP" or a value set by a test. A missing or
// unreadable file gives nullopt, which equals none of these.
std::optional<std::string> Marker(const fs::path& file) {
    return QueryText(file, "SELECT DataDrive FROM ConfigGlobals WHERE Id=1");
}

// A configuration database whose global option DataDrive reads `marker`,
// with `histories` extra job-history rows.
Bytes MakeDatabase(const std::string& marker, int histories = 0) {
    // Built in a folder of its own and returned as bytes, so one database can be written into many
    // test folders without sharing a file.
    testsupport::TempDir root;
    {
        CConfigParams config(root.Path(), Options(nullptr));
        config.Globals->DataDrive = marker;
        config.AddRig(marker + " RIG");
        // The rows go straight into the list, so the single SaveAll below writes them together;
        // AddJobsHistory would store each one separately.
        for (int i = 1; i <= histories; ++i)
            config.JobsHistoryList.AddObject("JOB=" + std::to_string(i), std::make_unique<CJobsHistory>(i));
        for (const auto& e : config.JobsHistoryList) e.Object->Name = "JOB " + std::to_string(e.Object->Id);
        EXPECT_TRUE(config.SaveAll());
    }
    // Read after the inner scope has ended, because the destructor saves once more and closes the
    // connection.
    return ReadBytes(root / ConfigDbFileName);
}

// A child process that runs `body` and never returns into the test.
template <class F>
pid_t Fork(F body) {
    pid_t pid = fork();
    if (pid == 0) {
        // An exception must not travel up into the child's copy of the test, which would then
        // carry on as a second test run.
        try {
            body();
        } catch (...) {
        }
        // _exit skips destructors and exit handlers, so the child does not remove the temporary
        // folders that the parent is still using.
        _exit(0);
    }
    return pid;
}

// SIGKILL cannot be caught, so the child gets no chance to roll back or tidy up. Waiting for it
// guarantees that it is gone and its file locks are released before the caller looks at the files.
void KillAndReap(pid_t pid) {
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

// Reads one line written by a child through a pipe; empty at the end.
std::string ReadLine(int fd) {
    // Reads byte by byte so that nothing after the newline is consumed; a second line already in
    // the pipe stays there for the next call.
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1) {
        if (c == '\n') return line;
        line += c;
    }
    return line;
}

void WriteLine(int fd, const std::string& text) {
    // The newline goes out in the same write as the text, so the reader never waits on half a
    // message.
    std::string line = text + "\n";
    ssize_t n = write(fd, line.data(), line.size());
    (void)n;
}

// A child holding a write transaction on `file` until killed.
pid_t HoldWriteTransaction(const fs::path& file) {
    int fds[2];
    // With no pipe there is no child, and -1 tells the caller that nothing holds the file.
    if (pipe(fds) != 0) return -1;
    pid_t pid = Fork([&] {
        close(fds[0]);
        sqlite3* db = nullptr;
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        // BEGIN IMMEDIATE takes the write lock at once instead of at the first change. The update
        // is never committed, so "CHILD" must not turn up in any later read.
        sqlite3_exec(db, "BEGIN IMMEDIATE; UPDATE ConfigGlobals SET DataDrive='CHILD';", nullptr, nullptr, nullptr);
        WriteLine(fds[1], "held");
        for (;;) pause();
    });
    // The parent gives up its write end, so if the child dies early ReadLine meets the end of the
    // pipe and returns instead of blocking for good.
    close(fds[1]);
    // Returning before this line arrives would let the test open the file before the lock is held.
    EXPECT_EQ(ReadLine(fds[0]), "held");
    close(fds[0]);
    return pid;
}

// The state of the main file before the open. Busy has the same bytes as Good but is locked by
// another process; HotJournal is a half-written file together with the journal that can undo it.
enum class MainKind { Absent, Good, Empty, Garbage, Truncated, MissingCoreRows, Busy, HotJournal };
enum class BackupKind { Absent, Good, Garbage };

// Labels for SCOPED_TRACE, so that a failure inside the nested loops names its combination. The
// switch has no default, which lets a compiler warn when a new kind is missing here.
const char* Name(MainKind k) {
    switch (k) {
        case MainKind::Absent: return "main absent";
        case MainKind::Good: return "main good";
        case MainKind::Empty: return "main empty";
        case MainKind::Garbage: return "main garbage";
        case MainKind::Truncated: return "main truncated";
        case MainKind::MissingCoreRows: return "main missing core rows";
        case MainKind::Busy: return "main held by another process";
        case MainKind::HotJournal: return "main with hot journal";
    }
    return "?";
}
const char* Name(BackupKind k) {
    switch (k) {
        case BackupKind::Absent: return "backup absent";
        case BackupKind::Good: return "backup good";
        case BackupKind::Garbage: return "backup garbage";
    }
    return "?";
}

// The sample databases are built once for the suite and kept as bytes. Tests write them into
// folders of their own and leave the shared copies unchanged.
class ConfigOpenTable : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The marker and the rig name ("MAIN RIG" or "BACKUP RIG") show later which file was
        // loaded. The 300 histories give MakeHotJournal enough rows to overflow a tiny page cache.
        goodMain = new Bytes(MakeDatabase("MAIN", 300));
        goodBackup = new Bytes(MakeDatabase("BACKUP"));
        // Same file with its core ConfigGlobals row gone.
        testsupport::TempDir t;
        WriteBytes(t / "m.db", *goodMain);
        // The result is still a sound SQLite file, so the fault shows up when the configuration is
        // loaded and not when the file is opened.
        EXPECT_TRUE(ExecOn(t / "m.db", "DELETE FROM ConfigGlobals;"));
        missingRows = new Bytes(ReadBytes(t / "m.db"));
        // Has to come after goodMain is set, since it starts from those bytes.
        MakeHotJournal();
    }
    static void TearDownTestSuite() {
        // Deleting a null pointer does nothing, so this also works when a failed assertion in
        // MakeHotJournal left its two results unset.
        delete goodMain;
        delete goodBackup;
        delete missingRows;
        delete hotMain;
        delete hotJournal;
    }

    // A writer killed after part of its transaction reached the file: the
    // file is torn and only its journal can put it back.
    static void MakeHotJournal() {
        testsupport::TempDir t;
        const fs::path file = t / "h.db";
        WriteBytes(file, *goodMain);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = Fork([&] {
            close(fds[0]);
            sqlite3* db = nullptr;
            sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
            // With a cache of two pages, SQLite must write changed pages to the file before the
            // commit, and it saves the old pages in the journal first. Lengthening all 300 names
            // by 30 characters touches far more than two pages.
            sqlite3_exec(db,
                         "PRAGMA cache_size=2; BEGIN IMMEDIATE; UPDATE ConfigGlobals SET DataDrive='TORN';"
                         "UPDATE JobsHistories SET Name=Name||' TORN TORN TORN TORN TORN TORN';",
                         nullptr, nullptr, nullptr);
            WriteLine(fds[1], "written");
            for (;;) pause();
        });
        close(fds[1]);
        ASSERT_EQ(ReadLine(fds[0]), "written");
        close(fds[0]);
        // Killed without a commit or rollback, the writer leaves both the changed pages and the
        // journal on disk.
        KillAndReap(pid);
        // Copied as plain bytes. Opening the file through SQLite here would play the journal back
        // and destroy the state being captured.
        hotMain = new Bytes(ReadBytes(file));
        hotJournal = new Bytes(ReadBytes(t / "h.db-journal"));
        // A journal of 512 bytes or less has no room for a saved page after its header, so it
        // could not restore anything.
        ASSERT_GT(hotJournal->size(), 512u);
        ASSERT_NE(*hotMain, *goodMain) << "the writer's pages should have reached the file";
    }

    // Null until SetUpTestSuite has run; the suite owns the objects and frees them in
    // TearDownTestSuite.
    static Bytes* goodMain;
    static Bytes* goodBackup;
    static Bytes* missingRows;
    static Bytes* hotMain;
    static Bytes* hotJournal;
};
Bytes* ConfigOpenTable::goodMain = nullptr;
Bytes* ConfigOpenTable::goodBackup = nullptr;
Bytes* ConfigOpenTable::missingRows = nullptr;
Bytes* ConfigOpenTable::hotMain = nullptr;
Bytes* ConfigOpenTable::hotJournal = nullptr;

// Runs all 24 combinations of eight main states and three backup states, each in a fresh folder.
// The expected outcome is worked out from the two kinds, so a new kind also needs a place in the
// flags and branches below.
TEST_F(ConfigOpenTable, EveryMainAndBackupCase) {
    const MainKind mains[] = {MainKind::Absent,          MainKind::Good, MainKind::Empty,     MainKind::Garbage,
                              MainKind::Truncated, MainKind::MissingCoreRows, MainKind::Busy, MainKind::HotJournal};
    const BackupKind backups[] = {BackupKind::Absent, BackupKind::Good, BackupKind::Garbage};

    for (MainKind mk : mains) {
        for (BackupKind bk : backups) {
            SCOPED_TRACE(std::string(Name(mk)) + ", " + Name(bk));
            testsupport::TempDir root;
            const fs::path main = root / ConfigDbFileName;
            const fs::path backup = root.Path() / "Backup" / ConfigDbFileName;

            switch (mk) {
                case MainKind::Absent: break;
                case MainKind::Good:
                case MainKind::Busy: WriteBytes(main, *goodMain); break;
                case MainKind::Empty: WriteBytes(main, ""); break;
                case MainKind::Garbage: WriteBytes(main, Garbage(20000, 1)); break;
                // Keeps the first six tenths, for example 60000 of 100000 bytes: the SQLite header
                // survives but later pages are missing. Multiplying before dividing avoids losing
                // the fraction in integer arithmetic.
                case MainKind::Truncated: WriteBytes(main, goodMain->substr(0, goodMain->size() * 6 / 10)); break;
                case MainKind::MissingCoreRows: WriteBytes(main, *missingRows); break;
                case MainKind::HotJournal:
                    WriteBytes(main, *hotMain);
                    // SQLite looks for the journal under the database's own name plus "-journal".
                    // Under another name it would be ignored and the torn pages would be read as
                    // they stand.
                    WriteBytes(root / (std::string(ConfigDbFileName) + "-journal"), *hotJournal);
                    break;
            }
            if (bk == BackupKind::Good) WriteBytes(backup, *goodBackup);
            if (bk == BackupKind::Garbage) WriteBytes(backup, Garbage(9000, 2));
            // Both snapshots are taken before the lock holder starts and before the configuration
            // opens, so later comparisons show any change made by either.
            const Bytes mainBefore = fs::exists(main) ? ReadBytes(main) : Bytes();
            const Bytes backupBefore = fs::exists(backup) ? ReadBytes(backup) : Bytes();
            pid_t holder = mk == MainKind::Busy ? HoldWriteTransaction(main) : -1;

            // Declared before the configuration so that it outlives it: the destructor's save can
            // also send a message.
            RecordingNotifier notes;
            auto config = std::make_unique<CConfigParams>(root.Path(), Options(&notes));
            // The lock stays in place for the whole open, including its 150 ms busy wait. The test
            // for a positive pid matters, as kill with -1 would signal every process the user may
            // signal.
            if (holder > 0) KillAndReap(holder);

            // Absent and Busy belong to neither flag. Once the Busy case has left the loop body,
            // "not usable" means absent or one of these four.
            const bool mainDamaged = mk == MainKind::Empty || mk == MainKind::Garbage ||
                                     mk == MainKind::Truncated || mk == MainKind::MissingCoreRows;
            const bool mainUsable = mk == MainKind::Good || mk == MainKind::HotJournal;

            if (mk == MainKind::Busy) {
                // A passing failure: nothing loaded, nothing deleted, moved or refreshed.
                EXPECT_EQ(config->OpenResult(), eConfigOpenResult::Unavailable);
                EXPECT_FALSE(config->IsUsable());
                EXPECT_EQ(config->RigList.Count(), 0);
                ASSERT_EQ(notes.messages.size(), 1u);
                EXPECT_EQ(notes.messages[0].Kind, eUserMessageKind::DatabaseUnavailable);
                EXPECT_EQ(ReadBytes(main), mainBefore);
                // The backup is neither created where there was none nor removed where there was
                // one.
                EXPECT_EQ(fs::exists(backup), bk != BackupKind::Absent);
                if (bk != BackupKind::Absent) {
                    EXPECT_EQ(ReadBytes(backup), backupBefore);
                }
                EXPECT_TRUE(config->DamagedFolder().empty());
                // The lock holder is already dead here, so the refusal comes from the failed open:
                // an object that loaded nothing must not write its empty lists over the operator's
                // data.
                EXPECT_FALSE(config->SaveAll());
                config.reset();
                EXPECT_EQ(ReadBytes(main), mainBefore) << "nothing may be written at exit either";
                continue;
            }

            ASSERT_TRUE(config->IsUsable());
            if (mainUsable) {
                EXPECT_EQ(config->OpenResult(), eConfigOpenResult::Opened);
                EXPECT_EQ(config->Globals->DataDrive, "MAIN") << "the committed state is what loads";
                EXPECT_TRUE(notes.messages.empty());
                // Holds for all three backup kinds: a missing backup is created, and a good or
                // garbage one is replaced by the main file's content.
                EXPECT_EQ(Marker(backup), "MAIN") << "a good load refreshes the backup";
                // Nothing is set aside here even when the backup was garbage, because the main
                // file is whole.
                EXPECT_TRUE(config->DamagedFolder().empty());
                EXPECT_NE(config->GetRigByName("MAIN RIG"), nullptr);
                // The hot-journal file is left out because SQLite rewrites its torn pages from the
                // journal during the open, so its bytes are bound to change.
                if (mk == MainKind::Good) {
                    EXPECT_EQ(ReadBytes(main), mainBefore) << "opening and loading write nothing";
                }
            } else if (bk == BackupKind::Good) {
                // Covers an absent main file as well as the four damaged ones; either way the
                // operator is told once that the backup was used.
                EXPECT_EQ(config->OpenResult(), eConfigOpenResult::Restored);
                EXPECT_EQ(config->Globals->DataDrive, "BACKUP");
                ASSERT_EQ(notes.messages.size(), 1u);
                EXPECT_EQ(notes.messages[0].Kind, eUserMessageKind::RestoredFromBackup);
                EXPECT_EQ(ReadBytes(backup), backupBefore) << "not rewritten at start-up";
                // The rig of the rejected main file must be gone and the backup's rig present, so
                // the two databases were not merged.
                EXPECT_EQ(config->GetRigByName("MAIN RIG"), nullptr);
                EXPECT_NE(config->GetRigByName("BACKUP RIG"), nullptr);
            } else {
                EXPECT_EQ(config->OpenResult(), eConfigOpenResult::CreatedDefault);
                EXPECT_EQ(config->Globals->DataDrive, "");
                ASSERT_EQ(config->RigList.Count(), 1);
                EXPECT_EQ(config->RigList.Strings(0), "DEFAULT=1");
                // False in one case alone, when neither file existed. A good backup was handled
                // above, so a backup that is present here is garbage.
                const bool replaced = mk != MainKind::Absent || bk != BackupKind::Absent;
                if (replaced) {
                    ASSERT_EQ(notes.messages.size(), 1u);
                    EXPECT_EQ(notes.messages[0].Kind, eUserMessageKind::DefaultsReplacedData);
                } else {
                    EXPECT_TRUE(notes.messages.empty()) << "a first start is silent";
                }
                // QueryText gives an empty string for an SQL NULL, so "(null)" is text that the
                // default database really stores. The loaded object shows it as an empty
                // DataDrive, as checked above.
                EXPECT_EQ(Marker(backup), "(null)") << "the new default database became the backup";
            }

            // The operator's original bytes survive somewhere.
            if (mainDamaged) {
                ASSERT_FALSE(config->DamagedFolder().empty());
                // Files set aside go into a folder below "Backup", and the main file keeps its own
                // name there.
                EXPECT_EQ(config->DamagedFolder().parent_path(), root.Path() / "Backup");
                EXPECT_EQ(ReadBytes(config->DamagedFolder() / ConfigDbFileName), mainBefore);
            }
            // The unusable backup gets the prefix "Backup-", so it can lie in the same folder as a
            // damaged main file without either overwriting the other.
            if (!mainUsable && bk == BackupKind::Garbage) {
                ASSERT_FALSE(config->DamagedFolder().empty());
                EXPECT_EQ(ReadBytes(config->DamagedFolder() / (std::string("Backup-") + ConfigDbFileName)),
                          backupBefore);
            }
            // With no main file and no garbage backup there was nothing to set aside, so no folder
            // may be reported.
            if (mk == MainKind::Absent && bk != BackupKind::Garbage) {
                EXPECT_TRUE(config->DamagedFolder().empty());
            }
        }
    }
}

TEST_F(ConfigOpenTable, RestoreMessageAndDialogColours) {
    testsupport::TempDir root;
    WriteBytes(root / ConfigDbFileName, Garbage(5000, 3));
    WriteBytes(root.Path() / "Backup" / ConfigDbFileName, *goodBackup);
    RecordingNotifier notes;
    CConfigParams config(root.Path(), Options(&notes));
    ASSERT_EQ(notes.messages.size(), 1u);
    const TUserMessage& m = notes.messages[0];
    EXPECT_EQ(m.Title, "ERROR MESSAGE");
    // The whole text is compared, so a change of wording or spacing in the message must be
    // repeated here.
    EXPECT_EQ(m.Text,
              "THE CONFIG DATABASE WAS NOT ABLE TO BE OPENED OR LOADED SO A BACKUP VERSION HAS BEEN USED."
              "CONFIGURATION DATA CHANGED THE LAST TIME THE PROGRAM WAS RUN MAY HAVE BEEN LOST.\n\n"
              "PROBABLE CAUSE WAS THE APPLICATION BEING INCORRECTLY SHUT DOWN");
    EXPECT_FALSE(m.PlainBox);
    // The dialog takes the colours of the restored file.
    EXPECT_EQ(m.Colors, config.ColorScheme);
    // These are pointer comparisons: the message has to refer to the very colour object that the
    // finished configuration uses, not to one with equal values.
    EXPECT_EQ(config.ColorScheme, config.DayColors.get());
}

// Storage that refuses writes while the load must make a missing device
// table (a full disk, a file-size limit): a passing failure. The operator's
// file stays where it is, untouched, and the backup is not used.
TEST_F(ConfigOpenTable, StorageThatRefusesWritesDuringTheLoadMovesNothing) {
    testsupport::TempDir root;
    const fs::path main = root / ConfigDbFileName;
    const fs::path backup = root.Path() / "Backup" / ConfigDbFileName;
    WriteBytes(main, *goodMain);
    // Without this table the load has to create it, and that gives an otherwise good file a reason
    // to be written during the open.
    ASSERT_TRUE(ExecOn(main, "DROP TABLE HydTable;"));
    WriteBytes(backup, *goodBackup);
    const Bytes mainBefore = ReadBytes(main);
    const Bytes backupBefore = ReadBytes(backup);

    const pid_t pid = Fork([&] {
        // Exceeding the size limit raises SIGXFSZ, which ends the process by default. Ignored, it
        // lets the write fail with an error that the configuration can handle.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1024, 1024};  // below any page the journal needs
        // The limit is lowered in a child because it applies to the whole process, and an ordinary
        // process cannot raise its hard limit again. Exit code 100 marks a failed set-up.
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(100);
        CConfigParams config(root.Path(), Options(nullptr));
        // One exit code carries two answers: the open result, plus 10 if something was moved
        // aside. Leaving through _exit also skips the destructor, so no save at exit is attempted.
        _exit(static_cast<int>(config.OpenResult()) + (config.DamagedFolder().empty() ? 0 : 10));
    });
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(eConfigOpenResult::Unavailable));
    EXPECT_EQ(ReadBytes(main), mainBefore);
    EXPECT_EQ(ReadBytes(backup), backupBefore);
    // Counts the entries of the folder; the one allowed is the backup itself, so a folder for
    // damaged files or a leftover copy would fail here.
    EXPECT_EQ(std::distance(fs::directory_iterator(root.Path() / "Backup"), fs::directory_iterator()), 1)
        << "nothing moved aside";

    // Once the storage takes writes again the same file opens as it was.
    CConfigParams config(root.Path(), Options(nullptr));
    EXPECT_EQ(config.OpenResult(), eConfigOpenResult::Opened);
    EXPECT_EQ(config.Globals->DataDrive, "MAIN");
}

TEST_F(ConfigOpenTable, ObjectsOfAFailedFirstAttemptNeverReachTheRestoredDatabase) {
    // The main file loads its rigs and then fails on a missing core row.
    testsupport::TempDir root;
    WriteBytes(root / ConfigDbFileName, *missingRows);
    // Id 50 lies well away from the ids of the sample rigs, so finding it later can only mean that
    // the rejected file's objects were kept.
    ASSERT_TRUE(ExecOn(root / ConfigDbFileName, "INSERT INTO Rigs (Id, Name, ControlType, IsSetup, "
                                                "MinCoverageDistance, PRunlineAddOn, MinBoundaryLine, "
                                                "MaxBoundaryLine, ResI1, ResI2, ResF1, ResF2, ResF3) "
                                                "VALUES (50, 'GHOST', 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0);"));
    WriteBytes(root.Path() / "Backup" / ConfigDbFileName, *goodBackup);
    {
        CConfigParams config(root.Path(), Options(nullptr));
        EXPECT_EQ(config.OpenResult(), eConfigOpenResult::Restored);
        EXPECT_EQ(config.GetRigByName("GHOST"), nullptr);
        EXPECT_EQ(config.GetRigById(50), nullptr);
        // The main file held 300 histories and the backup none, so a count above zero would come
        // from the failed first load.
        EXPECT_EQ(config.JobsHistoryList.Count(), 0) << "the first file's job histories are gone too";
    }  // saves everything
    // Asked after the destructor has saved, since a stale object left in a list would reach the
    // file at that moment.
    EXPECT_EQ(QueryText(root / ConfigDbFileName, "SELECT count(*) FROM Rigs WHERE Name='GHOST'"), "0");
    EXPECT_EQ(QueryText(root / ConfigDbFileName, "SELECT count(*) FROM JobsHistories"), "0");
}

TEST_F(ConfigOpenTable, FileLoadedOnlyInPartIsUsedButNeverCopiedToTheBackup) {
    // One unreadable row, in a rig's device record and in a name list.
    struct {
        // The trace label, the SQL that spoils one row, and the query that later shows whether the
        // spoiled value is still there.
        const char* where;
        const char* damage;
        const char* check;
    } cases[] = {
        {"rig device row", "UPDATE Layout SET TurnRadius='bad' WHERE RigId=1;",
         "SELECT TurnRadius FROM Layout WHERE RigId=1"},
        {"name list row", "UPDATE Products SET DefaultRate='bad' WHERE Id=(SELECT min(Id) FROM Products);",
         "SELECT DefaultRate FROM Products WHERE Id=(SELECT min(Id) FROM Products)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        testsupport::TempDir root;
        WriteBytes(root / ConfigDbFileName, *goodMain);
        // SQLite stores text in a numeric column when it cannot convert it, so "bad" is accepted
        // by the database and is first refused when the row is loaded.
        ASSERT_TRUE(ExecOn(root / ConfigDbFileName, c.damage));
        WriteBytes(root.Path() / "Backup" / ConfigDbFileName, *goodBackup);
        {
            CConfigParams config(root.Path(), Options(nullptr));
            EXPECT_EQ(config.OpenResult(), eConfigOpenResult::Opened);
            // The open result alone does not reveal the loss: it is Opened, and LoadedWhole is
            // what keeps this file from replacing the good backup.
            EXPECT_FALSE(config.LoadedWhole());
            EXPECT_EQ(Marker(root.Path() / "Backup" / ConfigDbFileName), "BACKUP");
            // A change to a sound row, used below to show that a false result from SaveAll can
            // still leave the other rows written.
            config.Globals->NudgeAmount = 0.5;
            // The unreadable row is not overwritten, so the save is not whole.
            EXPECT_FALSE(config.SaveAll());
            EXPECT_FALSE(config.RefreshBackup()) << "a file loaded in part never becomes the backup";
        }
        EXPECT_EQ(Marker(root.Path() / "Backup" / ConfigDbFileName), "BACKUP") << "not refreshed at exit either";
        EXPECT_EQ(QueryText(root / ConfigDbFileName, "SELECT NudgeAmount FROM ConfigGlobals"), "0.5")
            << "what did save is kept";
        // The spoiled value is still in place, so the program did not replace what it could not
        // read with a default.
        EXPECT_EQ(QueryText(root / ConfigDbFileName, c.check), "bad");
    }
}

// ---------------------------------------------------------------- saving and the add operations

class ConfigTest : public ::testing::Test {
protected:
    // The folder is empty at this point, so each test starts on a newly created default database
    // with one rig, DEFAULT, with id 1.
    void SetUp() override { config = std::make_unique<CConfigParams>(root.Path(), Options(&notes)); }
    fs::path Main() const { return root / ConfigDbFileName; }
    fs::path Backup() const { return root.Path() / "Backup" / ConfigDbFileName; }

    // Members are destroyed in reverse order, so the configuration saves at exit while its folder
    // and its notifier still exist.
    testsupport::TempDir root;
    RecordingNotifier notes;
    std::unique_ptr<CConfigParams> config;
};

TEST_F(ConfigTest, FirstStartCreatesLoadsAndBacksUpTheDefaultDatabase) {
    EXPECT_EQ(config->OpenResult(), eConfigOpenResult::CreatedDefault);
    EXPECT_TRUE(notes.messages.empty());
    EXPECT_TRUE(config->LoadedWhole());
    EXPECT_TRUE(fs::exists(Backup()));
    EXPECT_EQ(config->DBVersionList.Count(), 1);
    // These counts are the contents of the default database and have to change together with it.
    EXPECT_EQ(config->TagNameList.Count(), 12);
    EXPECT_EQ(config->Picklists.ProductList.Count(), 124);
    EXPECT_EQ(config->JobsHistoryList.Count(), 0);
    EXPECT_EQ(config->GetTagNameById(12)->Name, "TAG 12");
    // Loading the default rig does not select it; a caller has to expect a null current rig after
    // a first start.
    EXPECT_EQ(config->CurrentRig.Get(), nullptr);
    EXPECT_NE(ControlTypePicklist, nullptr);
    EXPECT_GT(ControlTypePicklist->Count(), 0) << "the pick lists are filled on every path";
}

TEST_F(ConfigTest, SavedChangesComeBackAndRefreshTheBackupAtExit) {
    // The value holds a backslash and "--", which starts a comment in SQL, so it comes back whole
    // only if it is stored as data and not read as part of a statement.
    config->Globals->DataDrive = "D:\\ -- FIXED DISK";
    config->GetRigById(1)->LayoutParams.TurnRadius = 8.5;
    config->DayColors->BaseColor = 0x123456;
    // Destroying the object is the save at exit. No SaveAll is called, so the marker in the backup
    // proves that both the save and the refresh ran.
    config.reset();
    EXPECT_EQ(Marker(Backup()), "D:\\ -- FIXED DISK");

    RecordingNotifier again;
    CConfigParams reopened(root.Path(), Options(&again));
    EXPECT_EQ(reopened.OpenResult(), eConfigOpenResult::Opened);
    EXPECT_EQ(reopened.Globals->DataDrive, "D:\\ -- FIXED DISK");
    EXPECT_EQ(reopened.GetRigById(1)->LayoutParams.TurnRadius, 8.5);
    // Set through DayColors and read through ColorScheme, which points to the day colours after an
    // open.
    EXPECT_EQ(reopened.ColorScheme->BaseColor, 0x123456u);
}

TEST_F(ConfigTest, SaveAllReportsEveryFailureAndLeavesTheBackupAlone) {
    const Bytes backupBefore = ReadBytes(Backup());
    // BEGIN fails: another connection holds a write transaction.
    {
        DBConnection other;
        ASSERT_TRUE(other.Open(Main()));
        // This second connection keeps the write lock through the SaveAll below, so the
        // configuration cannot begin its own transaction.
        ASSERT_TRUE(other.BeginTransaction());
        config->Globals->NudgeAmount = 0.7;
        EXPECT_FALSE(config->SaveAll());
        other.RollbackTransaction();
    }
    // A counted step fails (the global options' row could not be read, so
    // it must not be overwritten): the whole save is rolled back.
    ASSERT_TRUE(config->AddJobsHistory("KEEP"));
    // Changed in memory only. If the failing save were not rolled back, "CHANGED" could remain in
    // the file in place of the stored "KEEP".
    config->JobsHistoryList.Objects(0)->Name = "CHANGED";
    // Sets by hand the mark of a row that could not be read, which forbids overwriting it and
    // makes the save fail.
    config->Globals->RowUnreadable = 1;
    EXPECT_FALSE(config->SaveAll());
    EXPECT_EQ(QueryText(Main(), "SELECT Name FROM JobsHistories"), "KEEP") << "rolled back whole";
    // Lifts the mark again, as otherwise the final SaveAll of this test would also fail.
    config->Globals->AllowOverwrite();

    // No connection at all.
    CConfigParams* raw = config.get();
    // The pointer is kept and put back afterwards, so the configuration can go on using its
    // connection and close it.
    DBConnection* db = raw->Db;
    raw->Db = nullptr;
    EXPECT_FALSE(raw->SaveAll());
    raw->Db = db;
    EXPECT_EQ(ReadBytes(Backup()), backupBefore);
    // After three different failures the same object still saves, so none of them left a
    // transaction open.
    EXPECT_TRUE(config->SaveAll());
}

// Another program holds the configuration (a read transaction) at the save
// at exit: the wait is shown with the file waited for, and the box says
// which of the run's figures the configuration also refused, the next
// start setting them from the job's records.
TEST(ConfigHeldAtExit, TheWaitIsShownAndTheBoxSaysWhichRunFiguresWereNotWritten) {
    struct Case {
        // Each flag tells the configuration that these figures were already refused during the
        // run; the test sets them directly.
        bool tank, jobList;
        const char* says;  // empty: no word of the run's figures
        bool unnoted = false;  // no note beside the job holds them (its drive full)
    };
    const Case cases[] = {
        {true, true, "THE TANK FIGURES AND THE JOB LIST'S AREAS OF THE JOB WERE NOT WRITTEN EITHER: THE NEXT START "
                     "SETS THEM FROM THE JOB'S RECORDS."},
        {true, false, "THE TANK FIGURES WERE NOT WRITTEN EITHER: THE NEXT START SETS THEM FROM THE JOB'S RECORDS."},
        {false, true, "THE JOB LIST'S AREAS OF THE JOB WERE NOT WRITTEN EITHER: THE NEXT START SETS THEM FROM THE "
                      "JOB FILE."},
        {false, false, ""},
        {true, false,
         "THE TANK FIGURES WERE NOT WRITTEN EITHER, NOR A NOTE OF THEM FOR THE NEXT START: THEY MAY BE STALE. CHECK "
         "THE TANK LEVEL BEFORE SPRAYING.",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("tank ") + (c.tank ? "refused" : "taken") + ", job list " +
                     (c.jobList ? "refused" : "taken"));
        testsupport::TempDir root;
        RecordingNotifier notes;
        std::vector<fs::path> shown;
        TConfigOpenOptions o = Options(&notes);
        // The callback may run repeatedly during one wait, so a path equal to the last one is not
        // added again.
        o.Waiting = [&](const fs::path& file) {
            if (shown.empty() || shown.back() != file) shown.push_back(file);
        };
        auto config = std::make_unique<CConfigParams>(root.Path(), o);
        ASSERT_TRUE(config->IsUsable());
        config->Globals->NudgeAmount = 0.7;
        config->TankFiguresRefused = c.tank;
        config->JobListRefused = c.jobList;
        config->RunFiguresUnnoted = c.unnoted;
        sqlite3* reader = nullptr;
        ASSERT_EQ(sqlite3_open((root / ConfigDbFileName).c_str(), &reader), SQLITE_OK);
        // BEGIN alone takes no lock; the SELECT takes the shared lock, and the open transaction
        // keeps it after the query ends. That is enough to stop another connection from
        // committing.
        ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM ConfigGlobals;", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        // The save in the destructor waits for the reader, gives up and sends the message. The
        // reader must not be released before this returns.
        config.reset();
        sqlite3_exec(reader, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(reader);
        ASSERT_FALSE(shown.empty()) << "the wait is shown";
        // Both paths are brought to canonical form because the temporary folder may be reached
        // through a symbolic link.
        EXPECT_EQ(fs::weakly_canonical(shown.front()), fs::weakly_canonical(root / ConfigDbFileName));
        ASSERT_EQ(notes.Count(eUserMessageKind::SettingsNotSaved), 1);
        const std::string& text = notes.messages.back().Text;
        EXPECT_NE(text.find("THE SETTINGS COULD NOT BE SAVED"), std::string::npos) << text;
        EXPECT_NE(text.find("CLOSE ANY OTHER PROGRAM USING THE CONFIG DATABASE"), std::string::npos) << text;
        if (*c.says) {
            EXPECT_NE(text.find(c.says), std::string::npos) << text;
            // The promise that the next start will set the figures has to be missing exactly when
            // no note of them exists. In the last case the text is not found and unnoted is true,
            // so both sides agree.
            EXPECT_EQ(text.find("THE NEXT START SETS") == std::string::npos, c.unnoted) << text;
        } else {
            EXPECT_EQ(text.find("NOT WRITTEN EITHER"), std::string::npos) << text;
        }
    }
}

TEST_F(ConfigTest, AddRigGivesTheNextIdAndKeepsTheListSorted) {
    EXPECT_EQ(config->GetMaxId("Rigs", "Id"), 1);
    // Adding a name that already exists counts as success and changes nothing, so true does not
    // mean that a rig was created.
    EXPECT_TRUE(config->AddRig("DEFAULT"));
    EXPECT_EQ(config->RigList.Count(), 1);
    EXPECT_TRUE(config->AddRig("zeta"));
    EXPECT_TRUE(config->AddRig("Alpha"));
    ASSERT_EQ(config->RigList.Count(), 3);
    // Entries read as name=id. The ids follow the order of adding (zeta 2, Alpha 3) while the
    // positions follow the names, so an index must not be taken for an id.
    EXPECT_EQ(config->RigList.Strings(0), "Alpha=3");
    EXPECT_EQ(config->RigList.Strings(1), "DEFAULT=1");
    EXPECT_EQ(config->RigList.Strings(2), "zeta=2");
    EXPECT_EQ(config->GetRigByName("zeta")->Id, 2);
    EXPECT_EQ(config->GetRowCount("Rigs"), 3);
    EXPECT_EQ(config->GetRowCount("GPS_Config"), 3) << "a new rig is saved whole";

    // IndexOfName ignores case and finds DEFAULT, whereas GetRigByName wants the exact spelling.
    // An empty name or a null list gives -1.
    EXPECT_EQ(CConfigParams::IndexOfName(&config->RigList, "default"), 1);
    EXPECT_EQ(config->GetRigByName("default"), nullptr);
    EXPECT_EQ(CConfigParams::IndexOfName(&config->RigList, ""), -1);
    EXPECT_EQ(CConfigParams::IndexOfName<TObjectList<CRigParams>>(nullptr, "DEFAULT"), -1);
    EXPECT_EQ(config->GetMaxId("JobsHistories", "Id"), 0) << "empty table";
    EXPECT_EQ(config->GetRowCount("Rigs; DROP TABLE Rigs"), 0) << "only plain table names reach SQL";
    // The table still has its three rows, so the text after the semicolon was not run.
    EXPECT_EQ(config->GetRowCount("Rigs"), 3);

    // An empty rig table (and list) starts again at 1.
    ASSERT_TRUE(ExecOn(Main(), "DELETE FROM Rigs;"));
    // The list has to be emptied as well as the table, because a new id also avoids the ids of
    // rigs held in memory.
    config->RigList.Clear();
    EXPECT_EQ(config->GetMaxId("Rigs", "Id"), 0);
    EXPECT_TRUE(config->AddRig("FIRST"));
    EXPECT_EQ(config->GetRigByName("FIRST")->Id, 1);
}

TEST_F(ConfigTest, AddRigThatCannotBeSavedRollsBackAndIsWrittenLater) {
    // Make the rig row's insert fail once, as a full disk would.
    ASSERT_TRUE(ExecOn(Main(), "CREATE TRIGGER nope BEFORE INSERT ON Rigs BEGIN SELECT RAISE(ABORT, 'no'); END;"));
    EXPECT_FALSE(config->AddRig("LATE"));
    ASSERT_NE(config->GetRigByName("LATE"), nullptr) << "kept in the list";
    EXPECT_EQ(config->GetRowCount("Rigs"), 1);
    // The single row left belongs to DEFAULT. A device row for LATE would be an orphan, as its rig
    // row was refused.
    EXPECT_EQ(config->GetRowCount("GPS_Config"), 1) << "the device rows were rolled back with it";
    // A second new rig does not reuse the key of the one held in memory.
    ASSERT_TRUE(ExecOn(Main(), "DROP TRIGGER nope;"));
    EXPECT_TRUE(config->AddRig("NEXT"));
    // LATE exists in memory but not in the table, so an id taken from the table's highest value
    // alone would be given out twice.
    EXPECT_NE(config->GetRigByName("NEXT")->Id, config->GetRigByName("LATE")->Id);
    // LATE was never stored, and this save has to insert it along with the ordinary updates.
    EXPECT_TRUE(config->SaveAll());
    EXPECT_EQ(QueryText(Main(), "SELECT count(*) FROM Rigs WHERE Name='LATE'"), "1");
}

TEST_F(ConfigTest, JobHistoriesAndMasterFiles) {
    EXPECT_TRUE(config->AddJobsHistory("JOB A"));
    EXPECT_TRUE(config->AddJobsHistory("JOB B"));
    EXPECT_TRUE(config->AddJobsHistory("JOB A"));
    // Three calls leave two entries: repeating "JOB A" succeeds without adding anything.
    ASSERT_EQ(config->JobsHistoryList.Count(), 2);
    EXPECT_EQ(config->GetJobsHistoryByName("JOB B")->Id, 2);
    EXPECT_EQ(config->GetJobsHistoryById(1)->Name, "JOB A");
    EXPECT_EQ(config->GetJobsHistoryByName("job a"), nullptr);

    EXPECT_TRUE(config->AddMasterRunLine(4, "NORTH"));
    EXPECT_TRUE(config->AddMasterRunLine(4, "NORTH"));
    // The same name in the same field is accepted again without a second entry; the same name in
    // another field is refused further down.
    EXPECT_EQ(config->MasterRunLineList.Count(), 1);
    EXPECT_NE(config->GetMasterRunLine(4, "NORTH"), nullptr);
    EXPECT_EQ(config->GetMasterRunLine(5, "NORTH"), nullptr);
    // The name is unique across fields: another field cannot use it.
    EXPECT_FALSE(config->AddMasterRunLine(5, "NORTH"));
    EXPECT_EQ(config->MasterRunLineList.Count(), 1) << "a refused name never enters the list";
    EXPECT_TRUE(config->AddMasterBoundary(4, "EDGE"));
    EXPECT_TRUE(config->AddMasterObstacle(4, "POND"));
    EXPECT_TRUE(config->AddMasterRateMap(4, "RATES"));
    EXPECT_EQ(config->GetMasterBoundary(4, "EDGE")->FieldId, 4);
    EXPECT_NE(config->GetMasterObstacle(4, "POND"), nullptr);
    EXPECT_NE(config->GetMasterRateMap(4, "RATES"), nullptr);
    EXPECT_TRUE(config->AddFarm("HOME FARM"));
    EXPECT_NE(config->Picklists.GetFarmByName("HOME FARM"), nullptr);
    // Closes the first object before the file is opened again, so the checks that follow read from
    // disk and not from its lists.
    config.reset();

    CConfigParams reopened(root.Path(), Options(nullptr));
    EXPECT_EQ(reopened.JobsHistoryList.Count(), 2);
    EXPECT_EQ(reopened.JobsHistoryList.Strings(1), "JOB B=2");
    EXPECT_EQ(reopened.MasterRunLineList.Count(), 1);
    EXPECT_EQ(reopened.MasterRunLineList.Strings(0), "NORTH=1");
    EXPECT_NE(reopened.GetMasterBoundary(4, "EDGE"), nullptr);
    EXPECT_NE(reopened.Picklists.GetFarmByName("HOME FARM"), nullptr);
}

// ---------------------------------------------------------------- killed processes

// Every generation marker the save writes, read back from the file.
std::vector<std::string> GenerationsIn(const fs::path& file) {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    // Opened for writing so that SQLite may roll back a journal left by a killed process. A failed
    // open returns an empty list, which fails the callers' check for exactly one generation.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return out;
    // UNION drops duplicates, so a consistent file gives one row. "G5" and "G5-12" both yield
    // "G5", as the text is cut before the hyphen; a file holding two saves would yield two tags.
    const char* sql =
        "SELECT DataDrive FROM ConfigGlobals UNION "
        "SELECT substr(Name, 1, instr(Name, '-') - 1) FROM JobsHistories UNION "
        "SELECT substr(Name, 1, instr(Name, '-') - 1) FROM Rigs";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW) out.push_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// Writes the tag into the three tables that GenerationsIn reads. The id after the hyphen keeps the
// names distinct within each list.
void StampGeneration(CConfigParams& c, int g) {
    const std::string tag = "G" + std::to_string(g);
    c.Globals->DataDrive = tag;
    for (const auto& e : c.JobsHistoryList) e.Object->Name = tag + "-" + std::to_string(e.Object->Id);
    for (const auto& e : c.RigList) e.Object->Name = tag + "-" + std::to_string(e.Object->Id);
}

class KilledTest : public ::testing::Test {
protected:
    void SetUp() override {
        CConfigParams c(root.Path(), Options(nullptr));
        for (int i = 0; i < 5; ++i) c.AddRig("RIG " + std::to_string(i));
        // Several hundred rows make a save last long enough for a kill to land in the middle of
        // it.
        for (int i = 1; i <= 600; ++i)
            c.JobsHistoryList.AddObject("J=" + std::to_string(i), std::make_unique<CJobsHistory>(i));
        // Generation 0 goes into both the file and its backup, so any later tag must come from a
        // child process.
        StampGeneration(c, 0);
        ASSERT_TRUE(c.SaveAll());
        ASSERT_TRUE(c.RefreshBackup());
    }
    testsupport::TempDir root;
};

TEST_F(KilledTest, SaveAllKilledLeavesAllOldOrAllNew) {
    std::mt19937 gen(7);
    int cutShort = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = Fork([&] {
            close(fds[0]);
            CConfigParams c(root.Path(), Options(nullptr));
            for (int g = 1;; ++g) {
                // The round is part of the number, so round 1 starts at G101 and its tags differ
                // from those of round 0 as long as a round stays below 100 saves.
                StampGeneration(c, 100 * round + g);
                // Sent before the save, so the parent can aim the kill at work that is just
                // beginning.
                WriteLine(fds[1], "saving");
                c.SaveAll();
            }
        });
        close(fds[1]);
        // The second line is sent after the first SaveAll has returned, so at least one save has
        // been attempted and another is about to start.
        for (int i = 0; i < 2; ++i) ASSERT_EQ(ReadLine(fds[0]), "saving");
        // A delay of 0 to 9999 microseconds moves the kill to a different point of the save in
        // each round.
        std::this_thread::sleep_for(std::chrono::microseconds(gen() % 10000));
        KillAndReap(pid);
        close(fds[0]);
        // A journal left behind means the kill hit an open transaction. This has to be checked
        // before GenerationsIn, whose open rolls the journal back and removes it.
        if (fs::exists(root / (std::string(ConfigDbFileName) + "-journal"))) ++cutShort;

        auto generations = GenerationsIn(root / ConfigDbFileName);
        ASSERT_EQ(generations.size(), 1u) << "a save cut short must leave one whole generation";
        CConfigParams reopened(root.Path(), Options(nullptr));
        EXPECT_EQ(reopened.OpenResult(), eConfigOpenResult::Opened);
        EXPECT_EQ(reopened.Globals->DataDrive, generations[0]);
    }
    // Without this the test could pass with each kill falling between two saves, having proved
    // nothing.
    EXPECT_GT(cutShort, 0) << "at least one kill should land inside a save";
}

TEST_F(KilledTest, BackupRefreshKilledLeavesTheOldBackupWhole) {
    const fs::path backup = root.Path() / "Backup" / ConfigDbFileName;
    // The copy is built under this name beside the backup, so its presence shows that a refresh is
    // under way.
    const fs::path partial = root.Path() / "Backup" / (std::string(ConfigDbFileName) + ".tmp");
    std::mt19937 gen(11);
    int cutShort = 0;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = Fork([&] {
            close(fds[0]);
            CConfigParams c(root.Path(), Options(nullptr));
            for (int g = 1;; ++g) {
                StampGeneration(c, 100 * round + g);
                c.SaveAll();
                WriteLine(fds[1], "refreshing");
                // Ten refreshes per save keep the child copying for most of its time, which makes
                // it likelier that a copy is caught.
                for (int i = 0; i < 10; ++i) c.RefreshBackup();
            }
        });
        close(fds[1]);
        // The second line follows the ten refreshes of the first generation, so by now the backup
        // should no longer be G0.
        for (int i = 0; i < 2; ++i) ASSERT_EQ(ReadLine(fds[0]), "refreshing");
        // Kill the moment a copy is under way, at a varying depth into it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Spins without sleeping because the partial file may exist only briefly; the five-second
        // limit keeps the test from hanging if it never appears.
        while (!fs::exists(partial) && std::chrono::steady_clock::now() < until) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(gen() % 300));
        KillAndReap(pid);
        close(fds[0]);
        // Looked at after the child is dead: a partial file still present proves that the copy was
        // cut short and not just completed.
        if (fs::exists(partial)) ++cutShort;
        std::error_code ec;
        // Removed so that the wait in the next round reacts to a new copy and not to this
        // leftover. The error code is ignored, since the file may well be absent.
        fs::remove(partial, ec);

        // Checks the structure of the file, and the generation count after it checks the content;
        // a backup has to pass both to be usable for a restore.
        EXPECT_EQ(QueryText(backup, "PRAGMA quick_check;"), "ok");
        auto generations = GenerationsIn(backup);
        ASSERT_EQ(generations.size(), 1u) << "the backup is one whole generation";
        EXPECT_NE(generations[0], "G0") << "earlier refreshes of this round did land";
    }
    EXPECT_GT(cutShort, 0) << "at least one kill should land inside a copy";
}

}  // namespace
