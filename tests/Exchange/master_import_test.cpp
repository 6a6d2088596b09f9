// Importing into master files: a real job store writes the file in
// "MasterFiles", the file moves to its kind's extension without replacing
// anything, and only a whole import is registered in the configuration.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <random>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Exchange/MasterImport.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/JobReader.h"
#include "tests/Config_Stuff/ConfigTestKit.h"
#include "tests/Exchange/ExchangeTestKit.h"
#include "tests/Support/JobFileMaker.h"
#include "tests/Support/TempDir.h"

namespace fs = std::filesystem;
using namespace exchange;
using exchangekit::WriteText;

namespace {

// Runs ImportToMaster on small source files written to one temporary folder, with a real
// configuration and job store in another. An import checks the source, lets the store write it in
// the master folder, moves the result to its kind's extension and then registers it. The tests
// therefore look at three places after a call: the result and its report, the folder listing, and
// the registration in the lists and in the database. A failed import has to leave the last two as
// they were.
class MasterImportTest : public ::testing::Test {
protected:
    void SetUp() override { config = std::make_unique<CConfigParams>(root.Path(), configkit::Options(nullptr)); }

    fs::path Masters() const { return root / kMasterFolderName; }
    // A missing folder gives an empty list, so "empty" covers both no folder and no files. The
    // entries are sorted because directory_iterator has no fixed order and tests compare the whole
    // list.
    std::vector<std::string> MasterFolderEntries() const {
        std::vector<std::string> out;
        std::error_code ec;
        if (fs::is_directory(Masters(), ec))
            for (const auto& e : fs::directory_iterator(Masters())) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Counts over the database file, while Listed counts the lists in memory; tests check both
    // because a record could reach one without the other. A query without a result counts as 0.
    int RegisteredRows() const {
        int n = 0;
        for (const char* t : {"MasterRunLines", "MasterBoundaries", "MasterObstacles", "MasterRateMaps"})
            n += std::stoi(configkit::QueryText(config->DatabasePath(), std::string("SELECT count(*) FROM ") + t)
                               .value_or("0"));
        return n;
    }
    int Listed() const {
        return config->MasterRunLineList.Count() + config->MasterBoundaryList.Count() +
               config->MasterObstacleList.Count() + config->MasterRateMapList.Count();
    }

    // Members are destroyed in reverse order, so the configuration closes its database before the
    // folders go.
    testsupport::TempDir root;
    testsupport::TempDir source;
    std::unique_ptr<CConfigParams> config;
};

std::string RunLineFile(int lines) {
    std::string s = "SPRAYMAP,UTM55,Farm\r\n";
    for (int i = 0; i < lines; ++i)
        s += "PRUNLINE," + std::to_string(500000 + i) + ".000,6000000.000," + std::to_string(500000 + i) +
             ".000,6000100.000,0.00,100.00\r\n";
    return s;
}

}  // namespace

TEST_F(MasterImportTest, RunLinesBecomeARegisteredMasterFileWithoutHeader) {
    const fs::path src = WriteText(source / "North Paddock.src", RunLineFile(3));
    const auto r = ImportToMaster(*config, root.Path(), eik_RUNLINE, 4, src);
    ASSERT_TRUE(r.Ok) << r.Reason;
    // The file has four lines, but the SPRAYMAP header is not a record.
    EXPECT_EQ(r.Records, 3u);
    EXPECT_EQ(r.MasterName, "North Paddock.src");
    EXPECT_EQ(r.MasterFile.parent_path(), Masters());
    EXPECT_EQ(r.MasterFile.extension(), ".PRL");
    EXPECT_EQ(MasterFolderEntries(), std::vector<std::string>{r.MasterFile.filename().string()})
        << "no store file is left under the job extension";

    CMasterRunLine* m = config->GetMasterRunLine(4, "North Paddock.src");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->FileName, r.MasterFile.string());
    // The row must hold the same path as the object in memory, otherwise the master would be lost
    // at the next start.
    EXPECT_EQ(configkit::QueryText(config->DatabasePath(), "SELECT FileName FROM MasterRunLines WHERE FieldId=4"),
              r.MasterFile.string());

    CJobReadEngine reader(r.MasterFile);
    ASSERT_TRUE(reader.IsOpen());
    CJobData header(1);
    EXPECT_FALSE(reader.Read(&header)) << "a master file has no job header row";
    CParRunLineData line;
    ASSERT_TRUE(reader.ReadFirst(&line));
    EXPECT_EQ(line.Id, 1u);
    EXPECT_EQ(line.StatusField, 2);
    EXPECT_EQ(line.LineSet, 1);
    // The fourth number of a PRUNLINE line lands here, so the fields were stored in the order of
    // the file.
    EXPECT_DOUBLE_EQ(line.RNorthing, 6000100.0);
    int32_t count = 0;
    ASSERT_TRUE(reader.GetCount(&line, count));
    EXPECT_EQ(count, 3);
}

TEST_F(MasterImportTest, EachKindGetsItsExtensionAndTable) {
    struct Case {
        uint8_t kind;
        const char* file;
        const char* text;
        const char* ext;
        const char* table;
        int rows;
    };
    // Rows are counted in the kind's own table: two LinePoint lines give 2 and one PolyPoint gives
    // 1, while a rate polygon with three VRTPoint lines gives 4.
    const Case cases[] = {
        {eik_BOUNDARY, "edge.skm", "Map,edge.skm,0,0,0,UTM55,0\nLine,0\nLinePoint,1,2\nLinePoint,3,4\n", ".BDR",
         "BoundaryData", 2},
        {eik_OBSTACLE, "pond.skm", "Map,pond.skm,0,0,0,UTM55,0\nPolygon,0\nPolyPoint,1,2\n", ".OBS", "ObstacleData", 1},
        {eik_RATE_MAP, "rates.vrt", "VRTPoly,1,50\nVRTPoint,0,0\nVRTPoint,1,0\nVRTPoint,1,1\n", ".RMP", "RateMapData",
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto r = ImportToMaster(*config, root.Path(), c.kind, 2, WriteText(source / c.file, c.text));
        ASSERT_TRUE(r.Ok) << r.Reason;
        EXPECT_EQ(r.MasterFile.extension(), c.ext);
        EXPECT_EQ(configkit::QueryText(r.MasterFile, std::string("SELECT count(*) FROM ") + c.table),
                  std::to_string(c.rows));
    }
    EXPECT_NE(config->GetMasterBoundary(2, "edge.skm"), nullptr);
    EXPECT_NE(config->GetMasterObstacle(2, "pond.skm"), nullptr);
    EXPECT_NE(config->GetMasterRateMap(2, "rates.vrt"), nullptr);
}

TEST_F(MasterImportTest, AFileWithoutARecordOfItsKindRegistersNothing) {
    // An empty master copied into a job would clear the job's boundary.
    struct Case {
        uint8_t kind;
        const char* file;
        const char* text;
        const char* report;
    };
    // The obstacle case holds a readable boundary but no polygon, so records of another kind do
    // not count. The other cases have no record at all, only nothing, blank lines or a map line.
    const Case cases[] = {
        {eik_BOUNDARY, "empty.skm", "", "IMPORT FAILED\nNO BOUNDARY IN THIS FILE"},
        {eik_BOUNDARY, "breaks.skm", "\r\n\r\n", "IMPORT FAILED\nNO BOUNDARY IN THIS FILE"},
        {eik_OBSTACLE, "edge.skm", "Map,edge.skm,0,0,0,UTM55,0\nLine,0\nLinePoint,1,2\n",
         "IMPORT FAILED\nNO OBSTACLES IN THIS FILE"},
        {eik_RATE_MAP, "empty.vrt", "VRTMap,x\n", "IMPORT FAILED\nNO RATE MAP IN THIS FILE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto r = ImportToMaster(*config, root.Path(), c.kind, 2, WriteText(source / c.file, c.text));
        EXPECT_FALSE(r.Ok);
        EXPECT_EQ(ImportReport(r), c.report);
        EXPECT_TRUE(MasterFolderEntries().empty());
    }
    EXPECT_EQ(Listed(), 0);
    EXPECT_EQ(RegisteredRows(), 0);
}

TEST_F(MasterImportTest, AFileWithACutLastLineRegistersNothingOfAnyKind) {
    // A boundary rectangle cut after its last corner would be stored as a
    // triangle and seed every new job of the field.
    struct Case {
        uint8_t kind;
        const char* file;
        std::string text;  // whole, every line ended by CR LF
        const char* done;
    };
    const Case cases[] = {
        {eik_RUNLINE, "runs.src", RunLineFile(3), "RUNLINES IMPORTED AS runs.src"},
        {eik_BOUNDARY, "edge.skm",
         "Map,edge.skm,0,0,0,UTM55,0\r\nLine,0\r\nLinePoint,330700.000,5752300.000\r\n"
         "LinePoint,330720.000,5752300.000\r\nLinePoint,330720.000,5752320.000\r\n"
         "LinePoint,330700.000,5752320.000\r\n",
         "BOUNDARY IMPORTED AS edge.skm"},
        {eik_OBSTACLE, "pond.skm",
         "Map,pond.skm,0,0,0,UTM55,0\r\nPolygon,0\r\nPolyPoint,330705.000,5752305.000\r\n"
         "PolyPoint,330706.000,5752305.000\r\nPolyPoint,330706.000,5752306.000\r\n",
         "OBSTACLES IMPORTED AS pond.skm"},
        {eik_RATE_MAP, "rates.vrt", "VRTPoly,1,50\r\nVRTPoint,0,0\r\nVRTPoint,100,0\r\nVRTPoint,100,100\r\n",
         "RATE MAP IMPORTED AS rates.vrt"},
    };
    // Each refusal is logged with the file and why.
    const testsupport::TempDir logs;
    // The refusals are looked up in AVLog.Log below, so logging goes to a folder of this test's
    // own.
    SetLogFolder(logs.Path());
    // Declared after logs, so it is destroyed first: the log folder is reset before the temporary
    // folder goes, even when an ASSERT leaves the test early.
    struct ResetLog {
        ~ResetLog() { SetLogFolder(fs::path()); }
    } resetLog;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Every line ends in a break, so the number of breaks is also the number of the last line:
        // 4 for RunLineFile(3).
        const std::string lines = std::to_string(std::count(c.text.begin(), c.text.end(), '\n'));
        // The text ends in CR LF, so its final '\n' is at size - 1. Searching backwards from size
        // - 3 skips it and finds the break before the last line; one further is that line's first
        // character.
        const size_t lastLine = c.text.rfind('\n', c.text.size() - 3) + 1;
        // Cutting just after this comma leaves the field behind it empty, as in "VRTPoint,100,",
        // which cannot be read as a whole record.
        const size_t secondComma = c.text.find(',', c.text.find(',', lastLine) + 1);
        // A last line that reads whole without its break says how to mend
        // the file; one that does not read is cut.
        const std::pair<std::string, const char*> cuts[] = {
            {c.text.substr(0, c.text.size() - 2), kNoFinalBreakText},
            {c.text.substr(0, c.text.size() - 3), kNoFinalBreakText},  // cut between digits reads whole
            {c.text.substr(0, secondComma + 1), kLastLineCutText},
        };
        // The second cut also takes the last digit. "5752320.000" becomes "5752320.00" with the
        // same value, but "VRTPoint,100,100" becomes "VRTPoint,100,10", another point that still
        // reads. Only the missing break gives it away, so a last line without one is refused even
        // when it parses.
        for (const auto& [cut, reason] : cuts) {
            SCOPED_TRACE(cut.substr(lastLine));
            const fs::path src = WriteText(source / c.file, cut);
            const auto r = ImportToMaster(*config, root.Path(), c.kind, 2, src);
            EXPECT_FALSE(r.Ok);
            EXPECT_EQ(ImportReport(r), "IMPORT FAILED\nLINE " + lines + ": " + reason);
            // The bar has room for less than the report and drops what follows " - " in the
            // reason. If a reason has no " - ", find gives npos and substr keeps all of it.
            EXPECT_EQ(ImportBarText(c.kind, r),
                      "IMPORT FAILED: LINE " + lines + ": " + std::string(reason).substr(0, std::string(reason).find(" - ")));
            EXPECT_TRUE(MasterFolderEntries().empty());
            EXPECT_EQ(Listed(), 0);
            EXPECT_NE(testsupport::ReadFileBytes(logs / "AVLog.Log")
                          .find("Import of " + src.string() + " failed at line " + lines + ": " + reason + "\n"),
                      std::string::npos);
        }
        EXPECT_EQ(RegisteredRows(), 0);
    }
    // The whole files, and one with a DOS end mark after its last break,
    // are imported and the bar says under which name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto r = ImportToMaster(*config, root.Path(), c.kind, 2, WriteText(source / c.file, c.text));
        ASSERT_TRUE(r.Ok) << r.Reason;
        EXPECT_EQ(ImportReport(r), "");
        // The names carry no suffix although the same files failed three times each above: a
        // refused import does not use up its name.
        EXPECT_EQ(ImportBarText(c.kind, r), c.done);
    }
    // The first case has already taken "runs.src" in this table, so the marked file gets "_1".
    const auto marked = ImportToMaster(*config, root.Path(), eik_RUNLINE, 2,
                                       WriteText(source / "runs.src", RunLineFile(3) + "\x1a"));
    ASSERT_TRUE(marked.Ok) << marked.Reason;
    EXPECT_EQ(ImportBarText(eik_RUNLINE, marked), "RUNLINES IMPORTED AS runs.src_1");
    EXPECT_EQ(ImportBarText(eik_RUNLINE, SMasterImportResult{}), "NOTHING IMPORTED") << "an import that never ran";
}

TEST_F(MasterImportTest, AFileCutWhileTheStoreWritesLeavesNothing) {
    // The check passes the whole file; the copy is cut before the store's
    // pass reads it (a stick pulled, a writer still at work).
    const fs::path src = WriteText(source / "runs.src", RunLineFile(300));
    SMasterImportOptions o;
    bool cut = false;
    // Progress reports drive the timing: total is 0 during the check, so done == 300 with no total
    // is the moment between the check and the store's own pass. The flag makes the cut happen
    // once.
    o.OnProgress = [&](uint32_t done, uint32_t total) {
        // The checking pass ends with its count and no total.
        if (cut || total != 0 || done != 300) return;
        cut = true;
        fs::resize_file(src, fs::file_size(src) - 5);
    };
    const auto r = ImportToMaster(*config, root.Path(), eik_RUNLINE, 2, src, o);
    // Without this the test could pass on some other failure, with the file not cut at all.
    ASSERT_TRUE(cut);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Reason, kNoFinalBreakText) << "the cut line still reads whole";
    EXPECT_EQ(r.Line, 301u);
    EXPECT_TRUE(MasterFolderEntries().empty()) << "the store's file went with the failure";
    EXPECT_EQ(Listed(), 0);
    EXPECT_EQ(RegisteredRows(), 0);
}

TEST_F(MasterImportTest, SameNameAgainGetsTheNextSuffixForAnyField) {
    const fs::path src = WriteText(source / "runs.src", RunLineFile(2));
    const auto a = ImportToMaster(*config, root.Path(), eik_RUNLINE, 4, src);
    const auto b = ImportToMaster(*config, root.Path(), eik_RUNLINE, 4, src);
    const auto c = ImportToMaster(*config, root.Path(), eik_RUNLINE, 7, src);
    ASSERT_TRUE(a.Ok && b.Ok && c.Ok);
    EXPECT_EQ(a.MasterName, "runs.src");
    EXPECT_EQ(b.MasterName, "runs.src_1");
    // The table keeps names unique over all fields, so another field's
    // import of the same file also takes the next free name.
    EXPECT_EQ(c.MasterName, "runs.src_2");
    // The suffix comes from names used by field 4, yet the record belongs to field 7.
    EXPECT_EQ(config->GetMasterRunLine(7, "runs.src_2")->FieldId, 7);
    EXPECT_NE(a.MasterFile, b.MasterFile);
    EXPECT_NE(b.MasterFile, c.MasterFile);
    EXPECT_EQ(MasterFolderEntries().size(), 3u);
    // A boundary of that name is another table: no suffix.
    const auto d = ImportToMaster(*config, root.Path(), eik_BOUNDARY, 4,
                                  WriteText(source / "x" / "runs.src", "LinePoint,1,2\n"));
    ASSERT_TRUE(d.Ok);
    // Only the file name counts, not its folder "x". With the three run lines this makes four rows
    // over all tables.
    EXPECT_EQ(d.MasterName, "runs.src");
    EXPECT_EQ(RegisteredRows(), 4);
}

TEST_F(MasterImportTest, MoveNeverReplacesAFileOfTheMasterName) {
    fs::create_directories(Masters());
    WriteText(Masters() / "fixed.PRL", "keep me");
    WriteText(Masters() / "fixed_1.PRL", "and me");
    SMasterImportOptions o;
    // The store's name is normally not known beforehand. Setting it here, through the reference,
    // makes the wanted target fixed.PRL, which is taken like fixed_1.PRL, so the move has to go on
    // to fixed_2.PRL.
    o.MakeStore = [](const fs::path& folder, std::string& name) {
        name = "fixed.QVJ";
        return std::make_unique<CJobPersistenceEngine>(folder, name, nullptr);
    };
    const auto r = ImportToMaster(*config, root.Path(), eik_RUNLINE, 1, WriteText(source / "a.src", RunLineFile(1)), o);
    ASSERT_TRUE(r.Ok) << r.Reason;
    EXPECT_EQ(r.MasterFile.filename(), "fixed_2.PRL");
    EXPECT_EQ(configkit::ReadBytes(Masters() / "fixed.PRL"), "keep me");
    EXPECT_EQ(configkit::ReadBytes(Masters() / "fixed_1.PRL"), "and me");
}

TEST_F(MasterImportTest, HostileFilesLeaveNothingBehind) {
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::string noise(1 << 20, '\0');
    for (char& ch : noise) ch = static_cast<char>(rng() & 0xff);
    const std::string head = "SPRAYMAP,UTM55\n";
    struct Case {
        const char* what;
        std::string text;
        uint64_t line;  // 0: any
    };
    // The expected line follows from what stands before the bad one: head is one line,
    // RunLineFile(1) two and RunLineFile(2) three, so the errors are at 2, 3 and 4. The NUL case
    // passes its length, 18, because a plain literal would end at the NUL and lose the line break.
    const Case cases[] = {
        {"100 KB line", head + "PRUNLINE," + std::string(100 * 1024, '7') + "\n", 2},
        {"5 MB on one line", std::string(5 << 20, ','), 1},
        {"PRUNLINE,1,2,3", head + "PRUNLINE,1,2,3\n", 2},
        {"PRUNLINE,a,b,c,d", head + "PRUNLINE,a,b,c,d\n", 2},
        {"nan", RunLineFile(2) + "PRUNLINE,nan,1,2,3\n", 4},
        {"inf", RunLineFile(1) + "PRUNLINE,1,inf,2,3\n", 3},
        {"1e400", RunLineFile(1) + "PRUNLINE,1,2,1e400,3\n", 3},
        {"12abc", RunLineFile(1) + "PRUNLINE,1,2,3,12abc\n", 3},
        {"NUL byte", RunLineFile(1) + std::string("PRUNLINE,1,2,3,4\0\n", 18), 3},
        {"AMG99", "SPRAYMAP,AMG99\n" + RunLineFile(1), 1},
        {"1 MB of random bytes", noise, 0},
    };
    // All cases share one configuration and one source name, so anything a failed import left
    // would show up in the checks of that round.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = ImportToMaster(*config, root.Path(), eik_RUNLINE, 1, WriteText(source / "bad.src", c.text));
        EXPECT_FALSE(r.Ok);
        EXPECT_FALSE(r.Reason.empty());
        // Where the random bytes first fail is not fixed here, but the result must still name a
        // line, and lines count from 1.
        if (c.line) EXPECT_EQ(r.Line, c.line) << r.Reason;
        else EXPECT_GE(r.Line, 1u);
        EXPECT_TRUE(MasterFolderEntries().empty());
        EXPECT_EQ(Listed(), 0);
    }
    EXPECT_EQ(RegisteredRows(), 0);
}

TEST_F(MasterImportTest, StoreThatCannotMakeItsFolderRegistersNothing) {
    // A plain file at the folder's path makes creating the folder fail inside the store, and the
    // store's own message has to reach the result.
    WriteText(Masters(), "a plain file where the folder belongs");
    const auto r = ImportToMaster(*config, root.Path(), eik_RUNLINE, 1, WriteText(source / "a.src", RunLineFile(2)));
    EXPECT_FALSE(r.Ok);
    EXPECT_NE(r.Reason.find("Could not create file directory"), std::string::npos) << r.Reason;
    EXPECT_EQ(Listed(), 0);
    EXPECT_EQ(RegisteredRows(), 0);
    // Read directly, since MasterFolderEntries gives an empty list for a plain file. Cleaning up
    // after the failure must not delete it.
    EXPECT_EQ(configkit::ReadBytes(Masters()), "a plain file where the folder belongs");
}

TEST_F(MasterImportTest, AWriteTheFileRefusesFailsTheImportAndRemovesThePartialFile) {
    SMasterImportOptions o;
    o.MakeStore = [](const fs::path& folder, std::string& name) {
        auto store = std::make_unique<CJobPersistenceEngine>(folder, name, nullptr);
        // The disk takes the first three run lines and then refuses.
        store->OnConnectionOpened = [](sqlite3* db) {
            sqlite3_exec(db,
                         "CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.ParRunLineData WHEN NEW.Id > 3 "
                         "BEGIN SELECT RAISE(ABORT, 'disk refuses'); END;",
                         nullptr, nullptr, nullptr);
        };
        return store;
    };
    const auto r = ImportToMaster(*config, root.Path(), eik_RUNLINE, 1, WriteText(source / "a.src", RunLineFile(10)), o);
    EXPECT_FALSE(r.Ok);
    EXPECT_NE(r.Reason.find("COULD NOT BE WRITTEN"), std::string::npos) << r.Reason;
    // Three rows had been accepted by then, so the file existed and had to be removed, not just
    // left unregistered.
    EXPECT_TRUE(MasterFolderEntries().empty());
    EXPECT_EQ(Listed(), 0);
    EXPECT_EQ(RegisteredRows(), 0);
}

TEST_F(MasterImportTest, RateMapWithRefusedPolygonsImportsTheRestAndSaysWhich) {
    const auto r = ImportToMaster(*config, root.Path(), eik_RATE_MAP, 3,
                                  WriteText(source / "peer.vrt",
                                            "VRTPoly,9,10\nVRTPoint,0,0\nVRTPoint,1,0\nVRTPoint,1,1\n"    // line 1
                                            "VRTPoly,1,-1\nVRTPoint,0,0\nVRTPoint,1,0\nVRTPoint,1,1\n"    // line 5
                                            "VRTPoly,2,80\nVRTPoint,5,5\nVRTPoint,6,5\nVRTPoint,6,6\n"));
    ASSERT_TRUE(r.Ok) << r.Reason;
    // One polygon of three points makes four rows, so a count of 4 leaves no room for a second
    // polygon.
    EXPECT_EQ(configkit::QueryText(r.MasterFile, "SELECT count(*) FROM RateMapData"), "4");
    EXPECT_EQ(configkit::QueryText(r.MasterFile, "SELECT min(LayerId) || ',' || max(Rate) FROM RateMapData"), "2,80.0");
    EXPECT_EQ(ImportReport(r), "2 POLYGONS SKIPPED, THE FIRST AT LINE 1");
    EXPECT_NE(config->GetMasterRateMap(3, "peer.vrt"), nullptr);

    // Text where a number belongs fails the whole import, unlike the refused rate above. Fields
    // count from the keyword: VRTPoly is 1, the layer 2 and "x" 3. A missing file has no line to
    // name.
    const auto bad = ImportToMaster(*config, root.Path(), eik_RATE_MAP, 3, WriteText(source / "bad.vrt", "VRTPoly,1,x\n"));
    EXPECT_EQ(ImportReport(bad), "IMPORT FAILED\nLINE 1: FIELD 3 \"x\" IS NOT A NUMBER");
    EXPECT_EQ(ImportReport(ImportToMaster(*config, root.Path(), eik_RATE_MAP, 3, source / "none.vrt")),
              "IMPORT FAILED\nFILE NOT FOUND");
}

// Runs an import in a child process and kills it once its store holds a
// file: what a pulled plug or a kill -9 leaves in "MasterFiles".
TEST_F(MasterImportTest, WhatKilledImportsLeftIsRemovedAtTheNextImportAndNothingElse) {
    const fs::path big = WriteText(source / "big.src", RunLineFile(20000));
    // A registered master, and files of other forms, all to be kept.
    const auto kept = ImportToMaster(*config, root.Path(), eik_BOUNDARY, 3,
                                     WriteText(source / "edge.skm", "LinePoint,1,2\nLinePoint,3,4\n"));
    ASSERT_TRUE(kept.Ok) << kept.Reason;
    // Each name misses the store's form in one way: another extension, no time digits, something
    // after the extension, 13 digits instead of 14, or a leading "~". Cleaning must leave them
    // all.
    std::vector<std::string> others = {"20260101120000.BDR", "notes.QVJ", "20260101120000.QVJ.bak",
                                             "2026010112000.QVJ", "~20260101120000.QVJ.1-1.creating"};
    for (const std::string& name : others) WriteText(Masters() / name, "not the import's");
    // A master record that names a file of the store's form keeps it.
    others.push_back("20260101120001.QVJ");
    WriteText(Masters() / others.back(), "registered");
    ASSERT_TRUE(config->AddMasterObstacle(3, "named.skm"));
    // The file name alone would make this one a leftover; only the saved record pointing to it
    // keeps it.
    CMasterObstacle* named = config->GetMasterObstacle(3, "named.skm");
    named->FileName = (Masters() / others.back()).string();
    ASSERT_TRUE(named->Save(config->Db));
    // What an earlier killed import left.
    WriteText(Masters() / "20260101115959_3.QVJ", "left");
    WriteText(Masters() / "20260101115959_3.QVJ-journal", "left");
    // Leaves out the registered file, which has the store's form but is no leftover, so the counts
    // below cover only what killed imports left.
    auto storeFiles = [&] {
        std::vector<std::string> out;
        for (const std::string& name : MasterFolderEntries())
            if (IsStoreFileName(name) && name != "20260101120001.QVJ") out.push_back(name);
        return out;
    };
    // The first round starts with the planted leftovers and later rounds with those of the kill
    // before. If an import did not clear them, the count would grow past 2.
    for (int round = 0; round < 3; ++round) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        // Output still in stdio buffers would be copied into the child and could be printed twice.
        fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            SMasterImportOptions o;
            bool told = false;
            // Stops the child inside its own import: one byte tells the parent that the store is
            // writing, then the callback does not return. The kill thus hits a store that is still
            // open.
            o.OnProgress = [&](uint32_t done, uint32_t total) {
                // total is known once the store is writing.
                if (told || total == 0 || done == 0) return;
                told = true;
                (void)!write(ready[1], "x", 1);
                for (;;) pause();
            };
            ImportToMaster(*config, root.Path(), eik_RUNLINE, 3, big, o);
            // Reached only if the import returns without having paused. _exit skips the
            // destructors and test code that belong to the parent, such as the fixture's folders
            // and configuration.
            _exit(3);
        }
        // The parent has to close its copy of the write end. Otherwise read would wait for ever if
        // the child ended without writing, instead of returning 0.
        close(ready[1]);
        char c = 0;
        const bool started = read(ready[0], &c, 1) == 1;
        close(ready[0]);
        // SIGKILL cannot be caught, so no destructor or clean-up of the import runs. Waiting for
        // the child before the folder is listed makes sure it has stopped touching files.
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(started) << "the child ended before its store wrote";
        // Each kill leaves its store file (and journal); the next import's
        // start removed the ones before.
        const std::vector<std::string> now = storeFiles();
        EXPECT_GE(now.size(), 1u);
        EXPECT_LE(now.size(), 2u) << ::testing::PrintToString(now);
        EXPECT_FALSE(fs::exists(Masters() / "20260101115959_3.QVJ"));
        EXPECT_FALSE(fs::exists(Masters() / "20260101115959_3.QVJ-journal"));
    }

    // The next import removes them, and keeps its own store while it writes.
    SMasterImportOptions o;
    // -1 means not asked yet. The callback asks once while the store is writing; 0 then says that
    // the old leftovers were already cleared and that the open store was passed over.
    int removedMidway = -1;
    o.OnProgress = [&](uint32_t done, uint32_t total) {
        if (removedMidway < 0 && total > 0 && done > 0) removedMidway = RemoveAbandonedStoreFiles(*config, root.Path());
    };
    const auto next = ImportToMaster(*config, root.Path(), eik_RUNLINE, 3, WriteText(source / "b.src", RunLineFile(200)), o);
    ASSERT_TRUE(next.Ok) << next.Reason;
    EXPECT_EQ(removedMidway, 0) << "the running import's own file is not touched";
    // Comparing the whole folder catches both a leftover that stayed and a file wrongly removed.
    // The list is sorted because MasterFolderEntries sorts too.
    std::vector<std::string> expected = others;
    expected.push_back(kept.MasterFile.filename().string());
    expected.push_back(next.MasterFile.filename().string());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(MasterFolderEntries(), expected);
    EXPECT_EQ(config->MasterBoundaryList.Count(), 1);
    EXPECT_EQ(config->MasterRunLineList.Count(), 1);
    EXPECT_EQ(configkit::ReadBytes(Masters() / "20260101120001.QVJ"), "registered");
}

TEST(MasterImportNames, StoreFileNamesAreTheImportsOwnForm) {
    std::string database;
    // The form is 14 digits, an optional "_" with digits, and ".QVJ", optionally followed by
    // "-journal". The second argument receives the name without "-journal", which ties a journal
    // to its database file.
    EXPECT_TRUE(IsStoreFileName("20261215093000.QVJ", &database));
    EXPECT_EQ(database, "20261215093000.QVJ");
    EXPECT_TRUE(IsStoreFileName("20261215093000_12.QVJ-journal", &database));
    EXPECT_EQ(database, "20261215093000_12.QVJ");
    // The form is exact: lower case, 13 digits, "_" without digits after it, a letter in front, or
    // "-wal" at the end is enough to refuse a name.
    for (const char* other : {"20261215093000.PRL", "20261215093000.qvj", "2026121509300.QVJ", "20261215093000_.QVJ",
                              "20261215093000_x.QVJ", "x20261215093000.QVJ", "20261215093000.QVJ-wal", ".QVJ"})
        EXPECT_FALSE(IsStoreFileName(other)) << other;
}
