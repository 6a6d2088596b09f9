// Job files written through the job store's bound statements hold exactly
// the rows the records' SQL texts write, and files written that way open,
// load and read back unchanged.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "API/Geometry/Alarms.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/JobReader.h"
#include "API/JobPersist/WorkCollection.h"
#include "tests/JobPersist/EngineTestKit.h"
#include "tests/Support/JobFileMaker.h"
#include "tests/Support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Values where writing through text and through bound values could part:
// rounding at the eighth decimal, 16 and more significant digits, whole
// numbers beyond 2^53, signed zero, non-finite values, the int32 limits.
std::vector<double> AwkwardReals() {
    // 0.123456785 and 0.123456775 sit at a decimal half step of the eighth place, and
    // -4.9999999e-9 rounds to zero there while its sign may stay. 4503599627370497 is 2^52 + 1,
    // where neighbouring doubles are exactly 1 apart.
    std::vector<double> v = {0.0,
                             -0.0,
                             1.0,
                             -1.0,
                             0.5,
                             0.1,
                             0.125,
                             0.123456785,
                             0.123456775,
                             1e-9,
                             -4.9999999e-9,
                             101.5,
                             80.0,
                             500012.731,
                             5800000.12345678,
                             9999999.99999999,
                             -9999999.99999999,
                             12345678.123456789,
                             4503599627370497.0,
                             9007199254740993.0,
                             1e20,
                             -3.5e17,
                             1.7976931348623157e308,
                             std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    // The fixed seed makes every call return the same list. The update test calls Records() twice
    // and counts on both results agreeing, and a failure can be repeated. With the 26 values
    // above, the 300 turns of the loop bring the list to 926.
    std::mt19937_64 rng(37);
    std::uniform_real_distribution<double> east(166000.0, 834000.0), north(0.0, 10000000.0), small(-1000.0, 1000.0);
    for (int i = 0; i < 300; ++i) {
        v.push_back(east(rng));
        v.push_back(north(rng));
        v.push_back(small(rng));
    }
    return v;
}

const int32_t kInts[] = {0, 1, -1, 255, 65535, INT32_MAX, INT32_MIN, 1700000000, -123456};
// Quotes need escaping inside an SQL text but not in a bound value, so a slip in either way of
// writing shows up as a failed statement or a different row.
const char* const kTexts[] = {"", "plain", "O'Brien's 'crew'", "x'); DROP TABLE SundryData; --", "Ümlaut €",
                              "(null)"};

// One record of every kind per round, the members filled from the value tables.
std::vector<std::unique_ptr<CJobPersistObject>> Records() {
    const std::vector<double> reals = AwkwardReals();
    std::vector<std::unique_ptr<CJobPersistObject>> out;
    // The three counters run on across record kinds and rounds and wrap at the end of their
    // tables. What a member receives depends on the calls made before it, so adding or moving one
    // call shifts the later values of that kind.
    size_t r = 0;
    auto real = [&] { return reals[r++ % reals.size()]; };
    size_t n = 0;
    auto integer = [&] { return kInts[n++ % std::size(kInts)]; };
    size_t t = 0;
    auto text = [&] { return std::string(kTexts[t++ % std::size(kTexts)]); };
    // 926 reals give 231 rounds. A round takes 22 reals and the job header 3 more, so the table is
    // gone through about five and a half times and its values land in different members.
    const uint32_t rounds = static_cast<uint32_t>(reals.size() / 4);
    for (uint32_t id = 1; id <= rounds; ++id) {
        // The job header exists once per file, so only the first round adds it. The list then
        // holds 1 + 231 * 15 = 3466 records, with the header at index 0.
        if (id == 1) {
            auto j = std::make_unique<CJobData>(1);
            j->Name = text();
            j->FarmName = text();
            j->Zone = integer();
            j->AreaCovered = real();
            j->MinEasting = real();
            j->MaxNorthing = real();
            j->StartTime = static_cast<uint32_t>(integer());
            j->LastModeParallel = 1;
            j->ResI1 = 1;
            out.push_back(std::move(j));
        }
        auto c = std::make_unique<CCoverageData>(id);
        c->JobId = integer();
        c->LEasting = real();
        c->LNorthing = real();
        c->REasting = real();
        c->RNorthing = real();
        c->Seconds = integer();
        c->AntennaHeight = static_cast<float>(real());
        // The casts to eight bits drop the upper bits: 65535 would become 255 here and -1 in the
        // signed field below.
        c->HDOP = static_cast<uint8_t>(integer());
        c->GPSQuality = static_cast<int8_t>(integer());
        c->Bin1Id = integer();
        c->Bin1Rate = static_cast<float>(real());
        c->Bin1VolUsed = static_cast<float>(real());
        c->SectionsStatus = integer();
        c->AutoSteering = 1;
        c->StatusField = integer();
        out.push_back(std::move(c));
        auto l = std::make_unique<CRunLineData>(id);
        l->JobId = integer();
        l->LEasting = real();
        l->RNorthing = real();
        out.push_back(std::move(l));
        auto p = std::make_unique<CParRunLineData>(id);
        p->LNorthing = real();
        p->LineSet = integer();
        out.push_back(std::move(p));
        auto m = std::make_unique<CRateMapData>(id);
        m->LayerId = integer();
        m->Easting = real();
        m->Rate = real();
        out.push_back(std::move(m));
        auto b = std::make_unique<CBoundaryData>(id);
        // Integer division groups the vertices: Ids 1 to 9 belong to polygon 1, 10 to 19 to
        // polygon 2, and so on.
        b->PolyId = 1 + static_cast<int32_t>(id / 10);
        b->Easting = real();
        b->Northing = real();
        out.push_back(std::move(b));
        auto mp = std::make_unique<CMPointData>(id);
        mp->Easting = real();
        mp->TagName = text();
        out.push_back(std::move(mp));
        auto o = std::make_unique<CObstacleData>(id);
        o->Northing = real();
        o->TagId = integer();
        out.push_back(std::move(o));
        auto s = std::make_unique<CSummaryData>(id);
        s->Msg = text();
        s->Seconds = integer();
        out.push_back(std::move(s));
        auto su = std::make_unique<CSundryData>(id);
        su->Operator = text();
        su->Comments = text();
        out.push_back(std::move(su));
        auto sec = std::make_unique<CSectionData>(id);
        // Values in a braced list are evaluated from left to right, so the two calls take their
        // reals in a fixed order.
        const double widths[3] = {real(), real(), 8.0};
        sec->SetSections(3, widths);
        out.push_back(std::move(sec));
        auto w = std::make_unique<CWeatherData>(id);
        w->Temperature = real();
        w->WindDirection = text();
        out.push_back(std::move(w));
        auto bin = std::make_unique<CBinData>(id);
        bin->BinNum = integer();
        bin->TargetRate = real();
        bin->CalSpeed = integer();
        bin->LoadArea = real();
        out.push_back(std::move(bin));
        auto bp = std::make_unique<CBinProdData>(id);
        bp->Name = text();
        bp->DefaultRate = real();
        out.push_back(std::move(bp));
        auto tag = std::make_unique<CNameTag>(id);
        tag->Name = text();
        out.push_back(std::move(tag));
        auto batch = std::make_unique<CBatchData>(id);
        batch->BatchName = text();
        batch->BatchId = integer();
        out.push_back(std::move(batch));
    }
    return out;
}

using Records_t = std::vector<std::unique_ptr<CJobPersistObject>>;

// What the earlier program ran: the records' own SQL texts, the inserts
// and then the updates.
void WriteThroughTexts(const fs::path& file, const Records_t& inserts, const Records_t& updates = {}) {
    testsupport::JobFileWriter w(file, true, false);
    // The whole insert list runs before the first update, so every UPDATE finds its row. With the
    // default empty list the second turn does nothing.
    for (const auto* set : {&inserts, &updates})
        for (const auto& r : *set) {
            char* sql = set == &inserts ? r->GetInsertSql() : r->GetUpdateSql();
            char* err = nullptr;
            const int rc = sqlite3_exec(w.Db(), sql, nullptr, nullptr, &err);
            // EXPECT and not ASSERT, so that the two frees below still run after a failed
            // statement.
            EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "") << " " << sql;
            sqlite3_free(err);
            // The SQL text belongs to the caller and goes back through SQLite's own allocator, so
            // the records must build it with SQLite's functions. The error text is freed the same
            // way, and freeing a null one does nothing.
            sqlite3_free(sql);
        }
}

// Every row of every table, column by column: storage class and value
// (floating values bit for bit).
void ExpectSameRows(const fs::path& a, const fs::path& b) {
    sqlite3* da = nullptr;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(a.c_str(), &da, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_open_v2(b.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    for (uint8_t type = 0; type < kJobObjectTypeCount; ++type) {
        // Sorting by Id pairs the rows whatever order they were written in, which matters for the
        // read-back test, where the records are saved grouped by kind.
        const std::string sql = std::string("SELECT * FROM ") + JobTableName(type) + " ORDER BY Id;";
        sqlite3_stmt* sa = nullptr;
        sqlite3_stmt* sb = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(da, sql.c_str(), -1, &sa, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &sb, nullptr), SQLITE_OK);
        int rows = 0;
        for (;;) {
            const int ra = sqlite3_step(sa);
            const int rb = sqlite3_step(sb);
            // If one file has fewer rows, its statement reports the end while the other still
            // reports a row, and the comparison stops here. An equal result other than a row ends
            // the loop.
            ASSERT_EQ(ra, rb) << JobTableName(type) << " row " << rows;
            if (ra != SQLITE_ROW) break;
            ++rows;
            for (int c = 0; c < sqlite3_column_count(sa); ++c) {
                SCOPED_TRACE(std::string(JobTableName(type)) + "." + sqlite3_column_name(sa, c) + " of Id " +
                             std::to_string(sqlite3_column_int64(sa, 0)));
                const int ta = sqlite3_column_type(sa, c);
                // The branches below choose how to read both columns from the first file's storage
                // class alone, so the two classes must be equal before that.
                ASSERT_EQ(ta, sqlite3_column_type(sb, c));
                if (ta == SQLITE_FLOAT) {
                    const double x = sqlite3_column_double(sa, c), y = sqlite3_column_double(sb, c);
                    // Comparing with == would accept 0.0 for -0.0; the bytes differ in the sign
                    // bit.
                    EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << x << " vs " << y;
                } else if (ta == SQLITE_INTEGER) {
                    EXPECT_EQ(sqlite3_column_int64(sa, c), sqlite3_column_int64(sb, c));
                } else {
                    // SQLite returns a null pointer for a NULL column, and a std::string must not
                    // be built from one, hence the stand-by text.
                    const unsigned char* x = sqlite3_column_text(sa, c);
                    const unsigned char* y = sqlite3_column_text(sb, c);
                    EXPECT_EQ(std::string(x ? reinterpret_cast<const char*>(x) : "<null>"),
                              std::string(y ? reinterpret_cast<const char*>(y) : "<null>"));
                }
            }
        }
        // Two empty tables would agree without proving anything, so the caller has to supply at
        // least one record of every kind.
        EXPECT_GT(rows, 0) << JobTableName(type);
        sqlite3_finalize(sa);
        sqlite3_finalize(sb);
    }
    sqlite3_close(da);
    sqlite3_close(db);
}

class JobFileRoundTripTest : public ::testing::Test {
protected:
    // The temporary folder is a member, so it exists before this body runs and is removed only
    // after the destructor's body has set the log folder back.
    JobFileRoundTripTest() { SetLogFolder(dir.Path()); }
    ~JobFileRoundTripTest() override { SetLogFolder(fs::path()); }

    // Saves (then, with `updates`, updates) the records through a new job's engine.
    fs::path WriteThroughEngine(const std::vector<std::unique_ptr<CJobPersistObject>>& saves,
                                const std::vector<std::unique_ptr<CJobPersistObject>>* updates) {
        // The name goes in empty and is used after the run to build the returned path, so the
        // engine has to fill it in when it makes the job file.
        std::string name;
        CJobCollection jobs;
        CJobPersistenceEngine engine(JobFolderOf(dir.Path()), name, nullptr, &jobs);
        engine.WriteJobHeader = 0;
        EXPECT_TRUE(enginekit::StartAndWait(engine));
        // Save() gets a plain pointer and the list keeps ownership; the list belongs to the caller
        // and outlives the engine.
        for (const auto& r : saves) EXPECT_TRUE(engine.Save(r.get()));
        if (updates) {
            for (const auto& r : *updates) EXPECT_TRUE(engine.Update(r.get()));
        }
        // Save() and Update() only hand the records over, and a true result does not mean that a
        // row is in the file. The queue has to run empty before the engine stops, and the file is
        // compared only after that.
        EXPECT_TRUE(enginekit::WaitForEmptyQueue(engine));
        engine.Stop();
        // Asked for after the stop, so that a write that failed late is counted too.
        const SJobStoreHealth h = engine.GetHealth();
        EXPECT_EQ(h.WriteFailures, 0u) << h.LastFailure;
        return JobFolderOf(dir.Path()) / name;
    }

    testsupport::TempDir dir;
};

TEST_F(JobFileRoundTripTest, BoundWritesStoreTheRowsTheSqlTextsStore) {
    const auto records = Records();
    const fs::path texts = dir / "texts.QVJ";
    WriteThroughTexts(texts, records);
    const fs::path bound = WriteThroughEngine(records, nullptr);
    ExpectSameRows(texts, bound);

    // Updates: the same rows changed through the UPDATE texts and through
    // the engine, over files holding the first round's rows.
    auto changed = Records();
    std::rotate(changed.begin(), changed.begin() + 17, changed.end());
    std::vector<std::unique_ptr<CJobPersistObject>> moved;
    for (size_t i = 0; i < records.size(); ++i) {
        // Starts with the constructor's values. The job header is the only record of its kind, so
        // the search finds no other one and its update writes these values.
        std::unique_ptr<CJobPersistObject> r(CreateJobPersistObject(records[i]->GetObjectType(), records[i]->Id));
        // The values of another record of the same kind, under this Id.
        for (const auto& c : changed)
            if (c->GetObjectType() == r->GetObjectType() && c->Id != r->Id) {
                r->Assign(*c);
                break;
            }
        // Puts the row's own Id back whatever Assign() did to it, since the update must change
        // this row and not the one the values came from.
        r->Id = records[i]->Id;
        moved.push_back(std::move(r));
    }
    const fs::path textsUpdated = dir / "texts-updated.QVJ";
    WriteThroughTexts(textsUpdated, records, moved);
    const fs::path boundUpdated = WriteThroughEngine(records, &moved);
    // Rows the updates failed to reach would still hold the first round's values and differ here.
    ExpectSameRows(textsUpdated, boundUpdated);
}

// A file as the earlier program wrote it opens and loads without a byte of
// it changing, and every row read back and saved again gives the same row.
TEST_F(JobFileRoundTripTest, FilesWrittenThroughTheTextsOpenAndReadBackUnchanged) {
    std::vector<std::unique_ptr<CJobPersistObject>> records;
    for (auto& r : Records()) {
        // Read rules that change a value on purpose: a stored "(null)" text
        // reads as empty (a tag as "Tag<Id>"), so it cannot come back as it was.
        if (auto* tag = dynamic_cast<CNameTag*>(r.get()); tag && tag->Name == "(null)") tag->Name = "t";
        records.push_back(std::move(r));
    }
    // Covers the text members that Records() fills, apart from the tag's name, which is replaced
    // above. A further text member filled there needs its line here too, or its "(null)" would
    // come back empty and fail the comparison.
    for (auto& r : records) {
        auto fix = [](std::string& s) {
            if (s == "(null)") s = "n";
        };
        if (auto* j = dynamic_cast<CJobData*>(r.get())) fix(j->Name), fix(j->FarmName);
        if (auto* m = dynamic_cast<CMPointData*>(r.get())) fix(m->TagName);
        if (auto* s = dynamic_cast<CSummaryData*>(r.get())) fix(s->Msg);
        if (auto* s = dynamic_cast<CSundryData*>(r.get())) fix(s->Operator), fix(s->Comments);
        if (auto* w = dynamic_cast<CWeatherData*>(r.get())) fix(w->WindDirection);
        if (auto* b = dynamic_cast<CBinProdData*>(r.get())) fix(b->Name);
        if (auto* b = dynamic_cast<CBatchData*>(r.get())) fix(b->BatchName);
    }
    const fs::path old = JobFolderOf(dir.Path()) / "old.QVJ";
    fs::create_directories(old.parent_path());
    WriteThroughTexts(old, records);
    // Taken once the writer inside WriteThroughTexts() has gone out of scope, so the snapshot is
    // of the finished file.
    const std::string bytes = testsupport::ReadFileBytes(old);

    {
        // Declared before the engine and therefore destroyed after it, because the engine holds
        // pointers to both collections.
        CAlarmRegistry alarms;
        CWorkCollection work(&alarms);
        CJobCollection jobs;
        std::string name = "old.QVJ";
        CJobPersistenceEngine engine(JobFolderOf(dir.Path()), name, &work, &jobs);
        ASSERT_TRUE(enginekit::StartAndWait(engine)) << engine.GetErrorText();
        // Every round adds one coverage record, so their number is the number of rounds, 231, and
        // serves for the run lines and bins as well.
        const auto rounds = static_cast<size_t>(std::count_if(
            records.begin(), records.end(), [](const auto& r) { return r->GetObjectType() == ejot_COVERAGE; }));
        EXPECT_EQ(jobs.CoverageRecords.GetCount(), rounds);
        EXPECT_EQ(jobs.RunLineRecords.GetCount(), rounds);
        EXPECT_EQ(jobs.BinRecords.GetCount(), rounds);
        // The engine must have let go of the file before its bytes are compared.
        engine.Stop();
    }
    EXPECT_TRUE(testsupport::ReadFileBytes(old) == bytes) << "opening and loading changed the file";
    // SQLite keeps its rollback journal under this name while a write is under way, so one left
    // behind would point to an unfinished change.
    EXPECT_FALSE(fs::exists(fs::path(old.string() + "-journal")));

    // Each record read back by the reader and saved again through the
    // engine: the new file holds the old file's rows.
    std::vector<std::unique_ptr<CJobPersistObject>> readBack;
    {
        CJobReadEngine reader(old);
        ASSERT_TRUE(reader.IsOpen());
        for (uint8_t type = 0; type < kJobObjectTypeCount; ++type) {
            // One object is reused for all rows of a table, and each read overwrites it; hence the
            // copy per row. For an empty table ReadFirst() returns false and the loop body never
            // runs.
            std::unique_ptr<CJobPersistObject> r(CreateJobPersistObject(type, 0));
            for (bool more = reader.ReadFirst(r.get()); more; more = reader.ReadNext(r.get())) {
                std::unique_ptr<CJobPersistObject> copy(CreateJobPersistObject(type, r->Id));
                copy->Assign(*r);
                readBack.push_back(std::move(copy));
            }
        }
    }
    // Catches rows that were skipped or read twice before the tables are compared; both sides
    // should have 3466 entries. The order differs, by kind here and by round there, which the
    // sorting by Id evens out.
    ASSERT_EQ(readBack.size(), records.size());
    ExpectSameRows(old, WriteThroughEngine(readBack, nullptr));
}

}  // namespace
