/*
 * Runs the job reader against real SQLite files in a temporary folder and checks which rows it
 * hands back. The fixture writes a small file with gaps in the Ids and repeated bin numbers, and
 * each test opens its own reader on it. A walk is ReadFirst followed by ReadNext on the same
 * record, and the Id in that record is the walk's position. Other tests cover a missing file, the
 * locks a reader leaves to other connections, and a larger generated job.
 */
#include <gtest/gtest.h>

#include <vector>

#include "API/JobPersist/JobReader.h"
#include "tests/JobPersist/EngineTestKit.h"
#include "tests/Support/JobFileMaker.h"
#include "tests/Support/TempDir.h"

namespace fs = std::filesystem;

namespace {

class JobReaderTest : public ::testing::Test {
protected:
    // The writer is local, so it is destroyed when the constructor ends, before a test body opens
    // its reader on the file.
    JobReaderTest() {
        testsupport::JobFileWriter w(file);
        for (uint32_t id : {1u, 5u, 9u}) {
            CRunLineData r(id);
            r.LEasting = 100.0 * id;
            r.JobId = -1;
            w.Insert(r);
        }
        // Bins 1, 2, 1 under Ids 2, 3, 4; an unnumbered bin (-1) under 6.
        const std::pair<uint32_t, int32_t> bins[] = {{2, 1}, {3, 2}, {4, 1}, {6, -1}};
        for (auto [id, bin] : bins) {
            CBinData b(id);
            b.BinNum = bin;
            b.TargetRate = 10.0 * id;
            w.Insert(b);
        }
    }
    // Must stay above file, whose initialiser uses dir; both are ready when the constructor body
    // writes the rows.
    testsupport::TempDir dir;
    fs::path file = dir / "job.QVJ";
};

TEST_F(JobReaderTest, WalksIdsWithGapsInOrderAndStopsAtTheEnd) {
    CJobReadEngine reader(file);
    ASSERT_TRUE(reader.IsOpen());
    CRunLineData r;
    std::vector<uint32_t> walked;
    // ReadNext looks for the next higher Id after the one in r, so the gaps between 1, 5 and 9 do
    // not end the walk.
    for (bool more = reader.ReadFirst(&r); more; more = reader.ReadNext(&r)) {
        walked.push_back(r.Id);
        EXPECT_EQ(r.LEasting, 100.0 * r.Id);
        EXPECT_EQ(r.JobId, -1);
    }
    EXPECT_EQ(walked, (std::vector<uint32_t>{1, 5, 9}));
    EXPECT_EQ(r.Id, 9u);  // the failed ReadNext left the record as it was
    EXPECT_EQ(r.LEasting, 900.0);

    uint32_t min = 0, max = 0;
    int32_t count = 0;
    EXPECT_TRUE(reader.GetMinId(&r, min));
    EXPECT_TRUE(reader.GetMaxId(&r, max));
    EXPECT_TRUE(reader.GetCount(&r, count));
    EXPECT_EQ(min, 1u);
    EXPECT_EQ(max, 9u);
    EXPECT_EQ(count, 3);
    CRunLineData last;
    ASSERT_TRUE(reader.ReadLast(&last));
    EXPECT_EQ(last.Id, 9u);
    CRunLineData five(5);
    EXPECT_TRUE(reader.Read(&five));
    CRunLineData six(6);
    EXPECT_FALSE(reader.Read(&six));
}

TEST_F(JobReaderTest, EmptyTableGivesNothing) {
    CJobReadEngine reader(file);
    CWeatherData w;
    // The 77s show which outputs are written: GetMinId fails on an empty table yet sets the Id to
    // 0, while GetCount succeeds with 0.
    uint32_t id = 77;
    int32_t count = 77;
    EXPECT_FALSE(reader.ReadFirst(&w));
    EXPECT_FALSE(reader.ReadLast(&w));
    EXPECT_FALSE(reader.GetMinId(&w, id));
    EXPECT_EQ(id, 0u);
    EXPECT_TRUE(reader.GetCount(&w, count));
    EXPECT_EQ(count, 0);
}

TEST_F(JobReaderTest, LatestBinOfANumberIsTheHighestId) {
    CJobReadEngine reader(file);
    // Bin 1 is stored under Ids 2 and 4, so 4 is expected. Bin 3 has no row and must fail, and -1
    // is looked up like any other number.
    const struct {
        int32_t bin;
        bool found;
        uint32_t id;
    } cases[] = {{1, true, 4}, {2, true, 3}, {3, false, 0}, {-1, true, 6}};
    for (const auto& c : cases) {
        CBinData b(0);
        EXPECT_EQ(reader.ReadLatestBin(&b, c.bin), c.found) << c.bin;
        if (c.found) {
            EXPECT_EQ(b.Id, c.id);
            EXPECT_EQ(b.BinNum, c.bin);
            EXPECT_EQ(b.TargetRate, 10.0 * c.id);
        }
    }
}

TEST_F(JobReaderTest, MissingFileGivesAClosedReaderThatCreatesNothing) {
    const fs::path missing = dir / "gone.QVJ";
    CJobReadEngine reader(missing);
    EXPECT_FALSE(reader.IsOpen());
    CRunLineData r(1);
    // A non-zero start shows that GetCount sets its output to 0 even when it fails on a closed
    // reader.
    uint32_t id = 5;
    int32_t count = 5;
    CBinData b;
    EXPECT_FALSE(reader.Read(&r));
    EXPECT_FALSE(reader.ReadFirst(&r));
    EXPECT_FALSE(reader.ReadNext(&r));
    EXPECT_FALSE(reader.ReadLast(&r));
    EXPECT_FALSE(reader.GetMinId(&r, id));
    EXPECT_FALSE(reader.GetMaxId(&r, id));
    EXPECT_FALSE(reader.GetCount(&r, count));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(reader.ReadLatestBin(&b, 1));
    EXPECT_FALSE(reader.BeginTransaction());
    EXPECT_FALSE(reader.Commit());
    EXPECT_FALSE(fs::exists(missing));
    // The null record is tried on an open reader, so the refusal cannot come from a closed file.
    CJobReadEngine open(file);
    EXPECT_FALSE(open.Read(nullptr));
}

// The reader takes no write lock: another connection can still write while
// it is open (its commit waits for the reader).
TEST_F(JobReaderTest, ReaderDoesNotReserveTheFile) {
    CJobReadEngine reader(file);
    CRunLineData r;
    // The read comes first so that the reader has really used the file before the other connection
    // asks for its write lock.
    ASSERT_TRUE(reader.ReadFirst(&r));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
}

TEST(JobReaderLarge, HundredHectareJobWalksCountsAndFindsItsBins) {
    testsupport::TempDir dir;
    const testsupport::GeneratedJob g = testsupport::MakeFieldJob(dir / "100ha.QVJ");
    CJobReadEngine reader(dir / "100ha.QVJ");
    CCoverageData c;
    int32_t count = 0;
    uint32_t min = 0, max = 0;
    ASSERT_TRUE(reader.GetCount(&c, count));
    EXPECT_EQ(count, g.CoverageRows);
    ASSERT_TRUE(reader.GetMinId(&c, min));
    ASSERT_TRUE(reader.GetMaxId(&c, max));
    EXPECT_EQ(min, 1u);
    // Ids are unique, so a lowest Id of 1 and a highest Id equal to the row count mean that the
    // Ids run without a gap.
    EXPECT_EQ(max, static_cast<uint32_t>(g.CoverageRows));
    ASSERT_TRUE(reader.ReadLast(&c));
    EXPECT_EQ(c.Id, max);
    EXPECT_EQ(c.SectionsStatus, 7);

    CRunLineData r;
    int32_t walked = 0;
    uint32_t previous = 0;
    for (bool more = reader.ReadFirst(&r); more; more = reader.ReadNext(&r)) {
        EXPECT_GT(r.Id, previous);
        previous = r.Id;
        ++walked;
    }
    EXPECT_EQ(walked, g.RunLines);

    CBoundaryData b;
    walked = 0;
    for (bool more = reader.ReadFirst(&b); more; more = reader.ReadNext(&b)) ++walked;
    EXPECT_EQ(walked, g.BoundaryVertices);

    for (int32_t bin = 1; bin <= 4; ++bin) {
        CBinData latest;
        ASSERT_TRUE(reader.ReadLatestBin(&latest, bin));
        EXPECT_EQ(latest.BinNum, bin);
        // In the generated job bin 1 is last found under Id 2 and bin 4 under Id 5, hence bin + 1.
        EXPECT_EQ(latest.Id, static_cast<uint32_t>(bin + 1));
    }
}

}  // namespace

// A walk keeps to the Ids it is given: two records walking one table in
// turn, a record whose Id the caller moved, and a walk across a commit in
// which another connection added rows all see the file's rows in order.
TEST_F(JobReaderTest, WalksFollowTheIdTheyAreGivenAcrossCommits) {
    CJobReadEngine reader(file);
    // Two records step through one table in turn. If the reader kept a single position of its own,
    // b would get 9 after a had taken 5.
    CRunLineData a, b;
    ASSERT_TRUE(reader.ReadFirst(&a));
    ASSERT_TRUE(reader.ReadFirst(&b));
    ASSERT_TRUE(reader.ReadNext(&a));
    EXPECT_EQ(a.Id, 5u);
    ASSERT_TRUE(reader.ReadNext(&b));
    EXPECT_EQ(b.Id, 5u);
    ASSERT_TRUE(reader.ReadNext(&a));
    EXPECT_EQ(a.Id, 9u);
    EXPECT_EQ(a.LEasting, 900.0);

    b.Id = 0;  // moved back by the caller
    ASSERT_TRUE(reader.ReadNext(&b));
    EXPECT_EQ(b.Id, 1u);
    EXPECT_EQ(b.LEasting, 100.0);

    // Between transactions another connection adds Id 7: the walk from 5
    // finds it, and it holds no lock on the file after its commit.
    ASSERT_TRUE(reader.ReadNext(&b));
    EXPECT_EQ(b.Id, 5u);
    // The commit ends the reader's transaction, so the writer below can commit its row instead of
    // waiting for the reader.
    ASSERT_TRUE(reader.Commit());
    {
        testsupport::JobFileWriter w(file, false, false);
        CRunLineData seven(7);
        seven.LEasting = 700.0;
        w.Insert(seven);
    }
    ASSERT_TRUE(reader.BeginTransaction());
    // b still holds Id 5 from before the commit, so the new row 7 comes next and then 9.
    std::vector<uint32_t> rest;
    while (reader.ReadNext(&b)) rest.push_back(b.Id);
    EXPECT_EQ(rest, (std::vector<uint32_t>{7, 9}));
    ASSERT_TRUE(reader.Commit());
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    // With a rollback journal, BEGIN EXCLUSIVE fails while another connection holds even a read
    // lock, so success shows that the reader let go.
    EXPECT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE; COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK)
        << "the reader still holds the file after its commit";
    sqlite3_close(other);
}
