// Damaged and outdated job files: each fails clearly (or migrates as it
// should) and a file that fails is left byte for byte as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <vector>

#include "API/Geometry/Alarms.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "tests/JobPersist/EngineTestKit.h"
#include "tests/Support/JobFileMaker.h"
#include "tests/Support/TempDir.h"

using enginekit::QueryInt;
using enginekit::StartAndWait;
namespace fs = std::filesystem;

namespace {

// The old layout has no Area, Weight or LoadArea column, which the migration must fill in for
// BinData2. Every column is NOT NULL, so a case that needs a NULL has to create its own table.
const char* kOldBinTable =
    "CREATE TABLE BinData (Id INTEGER NOT NULL PRIMARY KEY, JobId INTEGER NOT NULL, TargetRate FLOAT NOT NULL, "
    "RateStep FLOAT NOT NULL, TankMax FLOAT NOT NULL, BinNum INTEGER NOT NULL, CalFactor FLOAT NOT NULL, Counts "
    "INTEGER NOT NULL, CalSpeed FLOAT NOT NULL);";

// CoverageData as an older program wrote it: two reserved columns fewer.
void OldCoverageLayout(testsupport::JobFileWriter& w) {
    w.Exec("DROP TABLE CoverageData;");
    std::string cols = JobTableColumnList(ejot_COVERAGE);
    // Cutting at ResF2 also drops the column after it, which takes the list from 37 names to the
    // 35 the error text reports. If ResF2 were not in the list, rfind would give npos and the
    // whole list would stay, so the table would not be old at all.
    cols = cols.substr(0, cols.rfind(", ResF2"));
    std::string create = "CREATE TABLE CoverageData (";
    size_t start = 0;
    bool first = true;
    // Turns the list into column definitions, with the first name as the key. "A, B" finds the
    // comma at 1, goes on at 3 and gives "A INTEGER NOT NULL PRIMARY KEY, B FLOAT NOT NULL". The
    // types are rough, as the expected error speaks only of the number of columns.
    while (start < cols.size()) {
        size_t comma = cols.find(", ", start);
        std::string name = cols.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        create += (first ? "" : ", ") + name + (first ? " INTEGER NOT NULL PRIMARY KEY" : " FLOAT NOT NULL");
        first = false;
        // The last name has no comma after it. Without this break, npos + 2 would wrap round to 1
        // and the loop would never end.
        if (comma == std::string::npos) break;
        start = comma + 2;
    }
    w.Exec(create + ");");
}

// One way to spoil a job file. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits or underscores.
struct DamageCase {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* errorText;  // expected first error; null: any non-empty text
};

// Each case gets a fresh fixture, so no file or loaded record passes from one to the next. The
// order of the members matters: folder is computed from dir, and work keeps the address of alarms,
// so alarms must be built before it and destroyed after it.
class EngineDamageTest : public ::testing::TestWithParam<DamageCase> {
protected:
    EngineDamageTest() { SetLogFolder(dir.Path()); }
    // This body runs before the members are destroyed, so logging leaves the temporary folder
    // while that folder still exists.
    ~EngineDamageTest() override { SetLogFolder(fs::path()); }
    testsupport::TempDir dir;
    fs::path folder = JobFolderOf(dir.Path());
    CJobCollection jobs;
    CAlarmRegistry alarms;
    CWorkCollection work{&alarms};
};

TEST_P(EngineDamageTest, FailsClearlyAndLeavesTheFileUntouched) {
    const DamageCase& c = GetParam();
    fs::create_directories(folder);
    const fs::path file = folder / "damaged.QVJ";
    c.make(file);
    // The bytes are taken once make has returned, when its local writer or stream is closed and
    // everything it wrote is in the file.
    const std::string before = testsupport::ReadFileBytes(file);

    std::string name = "damaged.QVJ";
    {
        // The engine lives in its own block so that the comparison below also covers whatever its
        // shutdown does to the file.
        CJobPersistenceEngine engine(folder, name, &work, &jobs);
        EXPECT_FALSE(StartAndWait(engine));
        EXPECT_TRUE(engine.HasFailed());
        EXPECT_FALSE(engine.IsInitialised());
        if (c.errorText) {
            EXPECT_EQ(engine.GetErrorText(), c.errorText);
        } else {
            EXPECT_FALSE(engine.GetErrorText().empty());
        }
        // A failed store must refuse new records, not take them into a queue that nothing will
        // write.
        CCoverageData rec(1);
        EXPECT_FALSE(engine.Save(&rec));
    }
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print two whole binary files.
    EXPECT_TRUE(testsupport::ReadFileBytes(file) == before) << "the file was changed";
    // A journal left behind could be rolled back at the next open and change the file then.
    EXPECT_FALSE(fs::exists(fs::path(file.string() + "-journal")));
    EXPECT_EQ(jobs.CoverageRecords.GetCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, EngineDamageTest,
    ::testing::Values(
        DamageCase{"CorruptPage",
                   [](const fs::path& f) {
                       testsupport::MakeFieldJob(f, 3000, 50, 20);
                       std::fstream io(f, std::ios::in | std::ios::out | std::ios::binary);
                       // Rounds the middle of the file down to a multiple of 4096: a size of
                       // 1000000 gives 500000, then 122 * 4096 = 499712. The file's start stays
                       // intact, so it still looks like a database when opened.
                       io.seekp(static_cast<std::streamoff>(fs::file_size(f) / 2 / 4096 * 4096));
                       const std::string junk(4096, '\x5a');
                       io.write(junk.data(), static_cast<std::streamsize>(junk.size()));
                   },
                   nullptr},
        DamageCase{"MissingTable",
                   [](const fs::path& f) {
                       testsupport::JobFileWriter w(f);
                       w.Exec("DROP TABLE NameTags;");
                   },
                   "Failed internal init"},
        DamageCase{"NotADatabase",
                   [](const fs::path& f) {
                       // Plain text lacks the header SQLite looks for, so the expected text is
                       // SQLite's own message.
                       std::ofstream out(f, std::ios::binary);
                       for (int i = 0; i < 200; ++i) out << "Id,Easting,Northing\n1,500000.0,5800000.0\n";
                   },
                   "file is not a database"},
        DamageCase{"OldColumnLayout",
                   [](const fs::path& f) {
                       testsupport::JobFileWriter w(f);
                       OldCoverageLayout(w);
                   },
                   "Job file table CoverageData has an older column layout (35 columns, 37 expected)"},
        // An old bin table is not migrated into a file that fails anyway.
        DamageCase{"OldBinsAndOldColumnLayout",
                   [](const fs::path& f) {
                       testsupport::JobFileWriter w(f);
                       // Without BinData2 and with a filled BinData the file asks for a migration,
                       // yet the column error must win. The byte comparison would show a BinData2
                       // that had been added first.
                       w.Exec("DROP TABLE BinData2;");
                       w.Exec(kOldBinTable);
                       w.Exec("INSERT INTO BinData VALUES (2, 1, 45.5, 2.5, 3000.0, 1, 210.0, 640, 12.7);");
                       OldCoverageLayout(w);
                   },
                   "Job file table CoverageData has an older column layout (35 columns, 37 expected)"},
        // A migration that fails takes its new BinData2 back with it;
        // otherwise every later open would skip the migration and the
        // job's bins would be gone.
        DamageCase{"OldBinsThatCannotMigrate",
                   [](const fs::path& f) {
                       testsupport::JobFileWriter w(f);
                       w.Exec("DROP TABLE BinData2;");
                       // The same columns as kOldBinTable, but all except Id accept NULL. The row
                       // below can therefore be stored here, and breaks the rule only when it is
                       // copied into BinData2.
                       w.Exec("CREATE TABLE BinData (Id INTEGER NOT NULL PRIMARY KEY, JobId INTEGER, TargetRate "
                              "FLOAT, RateStep FLOAT, TankMax FLOAT, BinNum INTEGER, CalFactor FLOAT, Counts "
                              "INTEGER, CalSpeed FLOAT);");
                       w.Exec("INSERT INTO BinData VALUES (2, 1, 45.5, 2.5, 3000.0, 1, 210.0, 640, NULL);");
                   },
                   "NOT NULL constraint failed: BinData2.CalSpeed"},
        DamageCase{"NeitherBinTable",
                   [](const fs::path& f) {
                       testsupport::JobFileWriter w(f);
                       // With no BinData either, there is nothing to migrate from, so this ends
                       // like any other missing table.
                       w.Exec("DROP TABLE BinData2;");
                   },
                   "Failed internal init"}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST(EngineMigration, OldBinFileGetsBinData2WithTheOldRowsAndKeepsBinData) {
    testsupport::TempDir dir;
    const fs::path folder = JobFolderOf(dir.Path());
    fs::create_directories(folder);
    const fs::path file = folder / "old.QVJ";
    {
        testsupport::JobFileWriter w(file);
        w.Exec("DROP TABLE BinData2;");
        w.Exec(kOldBinTable);
        w.Exec("INSERT INTO BinData VALUES (2, 1, 45.5, 2.5, 3000.0, 1, 210.0, 640, 12.7);");
    }
    std::string name = "old.QVJ";
    {
        CJobCollection jobs;
        CJobPersistenceEngine engine(folder, name, nullptr, &jobs);  // opened without loading
        ASSERT_TRUE(StartAndWait(engine)) << engine.GetErrorText();
    }
    // All values are checked in one WHERE: 640 must be carried over and the three new columns must
    // be 0.0. A result of 0 means a missing row or a wrong value, -1 that the query itself failed.
    EXPECT_EQ(QueryInt(file, "SELECT count(*) FROM BinData2 WHERE Id=2 AND Counts=640 AND Area=0.0 AND "
                             "Weight=0.0 AND LoadArea=0.0;"),
              1);
    EXPECT_EQ(QueryInt(file, "SELECT count(*) FROM BinData;"), 1);
    EXPECT_EQ(enginekit::QueryText(file, "PRAGMA integrity_check;"), "ok");
}

// A job file that was never finished: no table at all. An older program
// killed while creating it left a zero-length file, or one whose journal
// rolls back to nothing. It is moved aside (never deleted), instead of
// failing every open for ever, and the error says what is wrong with the
// file and where it is now.
TEST(EngineUnfinishedFile, FileWithoutTablesIsMovedAsideAndTheErrorSaysWhereTo) {
    const struct {
        const char* what;
        std::function<void(const fs::path&)> make;
        // Only the start of the error; the check below adds the rest, with the path the file was
        // moved to.
        const char* says;
    } cases[] = {
        {"zero length", [](const fs::path& f) { std::ofstream(f, std::ios::binary); }, "the file is empty"},
        {"database header without tables",
         [](const fs::path& f) {
             sqlite3* db = nullptr;
             ASSERT_EQ(sqlite3_open(f.c_str(), &db), SQLITE_OK);
             // Setting user_version makes SQLite write its first page, so the file is no longer
             // empty but still has no table.
             ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version=7;", nullptr, nullptr, nullptr), SQLITE_OK);
             sqlite3_close(db);
         },
         "the file holds no job tables"},
        {"creation killed after its pages reached the file",
         [](const fs::path& f) {
             // The creating process dies with tables written but not committed.
             int fds[2];
             // The pipe lets the child say when its pages are written, so the kill can't come too
             // early.
             ASSERT_EQ(pipe(fds), 0);
             const pid_t pid = fork();
             if (pid == 0) {
                 sqlite3* db = nullptr;
                 sqlite3_open(f.c_str(), &db);
                 // With a cache of two pages, 200 rows of 1000 characters each can't stay in
                 // memory, so SQLite spills pages into the file before any commit. The transaction
                 // is left open on purpose, which keeps the journal beside the file.
                 sqlite3_exec(db,
                              "PRAGMA cache_size=2; BEGIN IMMEDIATE; CREATE TABLE JobData (Id INTEGER, Blob TEXT);"
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<200) "
                              "INSERT INTO JobData SELECT i, hex(zeroblob(500)) FROM n;",
                              nullptr, nullptr, nullptr);
                 const char done = 'w';
                 if (write(fds[1], &done, 1) != 1) _exit(2);
                 for (;;) pause();
             }
             char c = 0;
             ASSERT_EQ(read(fds[0], &c, 1), 1);
             // SIGKILL can't be caught, so the child has no chance to roll back or to remove its
             // journal. Waiting for it then makes sure its locks on the file are gone before the
             // engine opens it.
             kill(pid, SIGKILL);
             waitpid(pid, nullptr, 0);
             close(fds[0]);
             close(fds[1]);
             // Both must hold for the case to mean anything: pages to undo, and a journal that
             // takes the file back to its original length of zero.
             ASSERT_GT(fs::file_size(f), 0u) << "pages should have reached the file";
             ASSERT_TRUE(fs::exists(fs::path(f.string() + "-journal")));
         },
         "the file is empty"},  // once its journal rolled it back
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so that exactly one Unfinished- folder can be expected
        // below.
        testsupport::TempDir dir;
        SetLogFolder(dir.Path());
        const fs::path folder = JobFolderOf(dir.Path());
        fs::create_directories(folder);
        c.make(folder / "unfinished.QVJ");
        CJobCollection jobs;
        CAlarmRegistry alarms;
        CWorkCollection work(&alarms);
        std::string name = "unfinished.QVJ";
        std::string error;
        {
            CJobPersistenceEngine engine(folder, name, &work, &jobs);
            EXPECT_FALSE(StartAndWait(engine));
            EXPECT_TRUE(engine.HasFailed());
            // Copied out because the engine is gone by the time the folder is examined.
            error = engine.GetErrorText();
        }
        EXPECT_FALSE(fs::exists(folder / name));
        std::vector<fs::path> aside;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.is_directory() && e.path().filename().string().starts_with("Unfinished-")) aside.push_back(e.path());
        // ASSERT rather than EXPECT, since the lines below use aside[0].
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(fs::exists(aside[0] / name)) << "moved, never deleted";
        EXPECT_EQ(error, std::string(c.says) + ", not a job file; it was moved to \"" + (aside[0] / name).string() + "\"");
        // The log must carry the same full message, so the new place can still be found after the
        // program has ended.
        EXPECT_NE(testsupport::ReadFileBytes(dir / "AVLog.Log").find(error), std::string::npos);
        SetLogFolder(fs::path());
    }
}

}  // namespace
