/*
 * Checks the sixteen job record kinds against real SQLite files: the SQL they produce, the rows
 * they read back, and how they copy and compare. Fill gives a record non-default values, and two
 * records of a kind are mostly compared through their insert texts, which name the written
 * columns. Hand-written rows check the column order independently of the records' own writing
 * code. A record's Id is its key: it is set first, and Read, Update and Delete then act on that
 * row. Further tests cover odd input such as non-finite numbers, wrong column counts and a locked
 * database.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobPersistObjects.h"
#include "tests/Support/Locale.h"
#include "tests/Support/TempDir.h"

namespace {

// The SQL texts that the records return are released with sqlite3_free, so a plain delete or free
// must not be used on them.
struct SqlFree {
    void operator()(char* p) const { sqlite3_free(p); }
};
using SqlText = std::unique_ptr<char, SqlFree>;

// Takes ownership of p and frees it once the text has been copied, so pass a freshly returned
// pointer and do not use it afterwards. A null pointer gives an empty string.
std::string Text(char* p) {
    SqlText owned(p);
    return owned ? std::string(owned.get()) : std::string();
}

// Records made by the factory go back through DestroyJobPersistObject, also when a failed ASSERT
// leaves the test early.
struct RecordFree {
    void operator()(CJobPersistObject* p) const { DestroyJobPersistObject(p); }
};
using RecordPtr = std::unique_ptr<CJobPersistObject, RecordFree>;

// Owns one connection and closes it on destruction. Copying is deleted because two owners would
// close the same handle twice. Several Db objects on one file act as separate connections, which
// the busy test relies on.
class Db {
public:
    explicit Db(const std::filesystem::path& file) {
        if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("open failed");
    }
    ~Db() { sqlite3_close(db_); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    sqlite3* get() const { return db_; }
    // Runs one or more statements and throws on failure, so a broken setup stops the test at once.
    // The message is copied and SQLite's buffer freed before the throw, because nothing after the
    // throw would run.
    void Exec(const std::string& sql) const {
        char* err = nullptr;
        int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
        std::string msg = err ? err : "";
        sqlite3_free(err);
        if (rc != SQLITE_OK) throw std::runtime_error(sql + ": " + msg);
    }
    // One column of one row, as SQLite gives it as text.
    std::string Value(const std::string& sql) const {
        sqlite3_stmt* st = nullptr;
        std::string out = "<none>";
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(st, 0);
            out = t ? reinterpret_cast<const char*>(t) : "<null>";
        }
        sqlite3_finalize(st);
        return out;
    }

private:
    sqlite3* db_ = nullptr;
};

// Gives every kept member of a record a value other than its default, so
// that a column the reader skips or takes from the wrong position shows.
void Fill(CJobPersistObject& r) {
    // The casts below rely on GetObjectType naming the real class of the record. A kind without a
    // case would keep its defaults, and the round-trip and copy tests would then pass without
    // showing a dropped member. A new member therefore needs a line here too.
    switch (r.GetObjectType()) {
        case ejot_JOB: {
            auto& j = static_cast<CJobData&>(r);
            // The apostrophes have to be escaped in the SQL text, or the insert and update of this
            // record would fail.
            j.Name = "Job 'A'";
            j.RigName = "Rig";
            j.FarmName = "Farm";
            j.FieldName = "Field";
            j.ActivityName = "Spray";
            j.Datum = "GDA94";
            j.Zone = 55;
            j.TankNum = 3;
            j.AreaCovered = 12.345;
            j.Bin1Level = 1.5;
            j.Bin2Level = 2.5;
            j.Bin3Level = 3.5;
            j.Bin4Level = 4.5;
            j.Bin1VolumeUsed = 10.25;
            j.Bin2VolumeUsed = 20.25;
            j.Bin3VolumeUsed = 30.25;
            j.Bin4VolumeUsed = 40.25;
            // Eight decimals, as many as the SQL texts carry, so a shorter number format would
            // show as a difference after the round trip.
            j.MinEasting = 332644.00712345;
            j.MinNorthing = 4692162.47812345;
            j.MaxEasting = 332999.5;
            j.MaxNorthing = 4692999.5;
            j.MaxLegendValue = 150.0;
            j.StartTime = 1700000000u;
            // Above 2147483647, the largest signed 32-bit value, so the time has to be written and
            // read as unsigned.
            j.EndTime = 4000000000u;
            j.LastModeParallel = 1;
            j.LastParallelSet = 7;
            j.ImportedRunlines = 1;
            j.ImportedBoundaries = 1;
            j.ImportedObstacles = 1;
            j.ResI1 = 1;
            break;
        }
        case ejot_COVERAGE: {
            auto& c = static_cast<CCoverageData&>(r);
            c.JobId = 1;
            c.LEasting = 500001.125;
            c.LNorthing = 6000001.25;
            c.REasting = 500021.125;
            c.RNorthing = 6000002.5;
            c.Seconds = 1700000123;
            c.AntennaHeight = 123.5f;
            c.HDOP = 200;
            // A negative value in an INTEGER column: it is stored as 4294967295 and must come back
            // as -1.
            c.GPSQuality = -1;
            c.Satelites = 12;
            c.Bin1Id = 4;
            c.Bin1Rate = 55.25f;
            // Bins 2 to 4 go through setters because the record stores them apart from bin 1, and
            // only where they differ. Bin 4 gets 0 while bin 1 has 55.25, so zero counts as a
            // value of its own and not as "not set".
            c.SetBinRate(2, 80.0f);
            c.SetBinRate(3, 45.5f);
            c.SetBinRate(4, 0.0f);
            c.Bin1VolUsed = 0.75f;
            c.SetBinVolUsed(2, 2.5f);
            c.SetBinVolUsed(3, 1.25f);
            c.SetBinVolUsed(4, 0.0f);
            c.SectionsStatus = 0x5a5a;
            c.SectionsId = 3;
            c.WeatherId = 2;
            c.SundryDataId = 9;
            c.AutoSteering = 1;
            c.StatusField = 3;
            break;
        }
        case ejot_RUNLINE: {
            auto& l = static_cast<CRunLineData&>(r);
            l.JobId = -1;
            l.LEasting = 1.5;
            l.LNorthing = 2.5;
            l.REasting = 3.5;
            l.RNorthing = 4.5;
            l.StatusField = 2;
            break;
        }
        case ejot_PARRUNLINE: {
            auto& l = static_cast<CParRunLineData&>(r);
            l.JobId = 1;
            l.LEasting = 11.5;
            l.LNorthing = 12.5;
            l.REasting = 13.5;
            l.RNorthing = 14.5;
            l.StatusField = 1;
            l.LineSet = 4;
            break;
        }
        case ejot_RATEMAP: {
            auto& m = static_cast<CRateMapData&>(r);
            m.JobId = 1;
            m.LayerId = 3;
            m.PolyId = 8;
            m.Easting = 7.25;
            m.Northing = 8.25;
            m.Rate = 120.5;
            break;
        }
        case ejot_BOUNDARY: {
            auto& b = static_cast<CBoundaryData&>(r);
            b.JobId = 1;
            b.PolyId = 2;
            b.Easting = 100.125;
            b.Northing = 200.125;
            break;
        }
        case ejot_MPOINT: {
            auto& m = static_cast<CMPointData&>(r);
            m.JobId = 1;
            m.Easting = 5.5;
            m.Northing = 6.5;
            m.Seconds = 99;
            m.TagName = "Rock";
            break;
        }
        case ejot_OBSTACLE: {
            auto& o = static_cast<CObstacleData&>(r);
            o.JobId = 1;
            o.PolyId = 6;
            o.Easting = 9.75;
            o.Northing = 10.75;
            o.TagId = 3;
            break;
        }
        case ejot_SUMMARY: {
            auto& s = static_cast<CSummaryData&>(r);
            s.JobId = 1;
            s.Msg = "done";
            s.Seconds = 77;
            break;
        }
        case ejot_SUNDRY: {
            auto& s = static_cast<CSundryData&>(r);
            s.JobId = 1;
            s.Operator = "Sam";
            s.Comments = "windy";
            s.SoilConditions = "dry";
            break;
        }
        case ejot_SECTION: {
            auto& s = static_cast<CSectionData&>(r);
            s.JobId = 1;
            double widths[15];
            // Widths run from 1.0 in steps of 0.5, so index 14 gets 8.0. They are all different,
            // which makes a swapped section column visible.
            for (int i = 0; i < 15; ++i) widths[i] = 1.0 + i * 0.5;
            s.SetSections(12, widths);
            s.SetSectionWidth(14, 9.0);  // a width past the count is kept too
            break;
        }
        case ejot_WEATHER: {
            auto& w = static_cast<CWeatherData&>(r);
            w.JobId = 1;
            w.Temperature = 21.5;
            w.Humidity = 40.0;
            w.WindSpeed = 12.25;
            w.WindDirection = "NW";
            break;
        }
        case ejot_BIN: {
            auto& b = static_cast<CBinData&>(r);
            b.JobId = 1;
            b.BinNum = 3;
            b.TargetRate = 31.0;
            b.RateStep = 6.0;
            b.TankMax = 4000.0;
            b.CalFactor = 210.5;
            b.Counts = 650;
            // CalSpeed is a whole number in memory but its column is FLOAT; a stored fraction
            // would be cut off on reading.
            b.CalSpeed = 12;
            b.Area = 1.25;
            b.Weight = 2.25;
            b.LoadArea = 3.25;
            break;
        }
        case ejot_BINPROD: {
            auto& b = static_cast<CBinProdData&>(r);
            b.BinDataId = 5;
            b.BinNum = 2;
            b.ProdNum = 3;
            b.JobId = 4;
            b.Name = "Urea";
            b.DefaultRate = 80.5;
            b.Units = 7;
            break;
        }
        case ejot_NAMETAG: {
            auto& n = static_cast<CNameTag&>(r);
            n.JobId = 1;
            n.Name = "Gate";
            break;
        }
        case ejot_BATCH: {
            auto& b = static_cast<CBatchData&>(r);
            b.BinNum = 2;
            b.ProdNum = 3;
            b.JobId = 4;
            b.BatchId = 5;
            b.BatchName = "B-5";
            break;
        }
    }
}

class JobRecordsTest : public ::testing::Test {
protected:
    // dir comes first for two reasons: db's initialiser needs its path, and members are destroyed
    // in reverse order, so the connection is closed before the folder object goes.
    testsupport::TempDir dir;
    Db db{dir / "job.QVJ"};
};

TEST_F(JobRecordsTest, EveryKindRoundTripsThroughAJobFile) {
    // Both arrays are indexed by the type code, so their order must follow the codes 0 to 15. The
    // counts include Id: SectionData has 18 columns, made up of Id, JobId, NumSections and 15
    // widths.
    const int columns[16] = {35, 37, 7, 8, 7, 5, 7, 6, 5, 5, 18, 11, 12, 8, 3, 6};
    const char* tables[16] = {"JobData",     "CoverageData", "RunLineData", "ParRunLineData",
                              "RateMapData", "BoundaryData", "MPointData",  "ObstacleData",
                              "SummaryData", "SundryData",   "SectionData", "WeatherData",
                              "BinData2",    "BinProdData",  "NameTags",    "BatchData"};
    for (uint8_t type = 0; type < 16; ++type) {
        SCOPED_TRACE(tables[type]);
        RecordPtr rec(CreateJobPersistObject(type, 42));
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->GetObjectType(), type);
        EXPECT_STREQ(rec->GetTableName(), tables[type]);
        EXPECT_EQ(rec->GetColumnCount(), columns[type]);

        // The kinds share one file, so this also shows that the tables created in earlier passes
        // are not mistaken for this one. Exists is asked after CreateTable, where false can only
        // mean that the row is absent.
        EXPECT_FALSE(rec->TableExists(db.get()));
        ASSERT_TRUE(rec->CreateTable(db.get()));
        EXPECT_TRUE(rec->TableExists(db.get()));
        EXPECT_FALSE(rec->Exists(db.get()));

        // Defaults first, then an update with every member changed: the
        // update must set every kept column.
        ASSERT_TRUE(rec->Insert(db.get()));
        EXPECT_TRUE(rec->Exists(db.get()));
        EXPECT_FALSE(rec->Insert(db.get())) << "a second insert of one Id must fail";
        // Id 42 stays as it is while the other members change, so Update finds the row that was
        // inserted with defaults. A column missing from the update text would keep its default in
        // the file and show up when the row is read back.
        Fill(*rec);
        ASSERT_TRUE(rec->Update(db.get()));

        // The insert text covers every written column: equal texts mean
        // every kept member came back.
        RecordPtr back(CreateJobPersistObject(type, 42));
        // back starts from defaults and knows only the Id, so whatever differs from a default in
        // its insert text must have come from the file.
        ASSERT_TRUE(back->Read(db.get()));
        EXPECT_TRUE(back->WasRowRead());
        EXPECT_EQ(Text(back->GetInsertSql()), Text(rec->GetInsertSql()));

        // A filled record inserted directly reads back the same way.
        RecordPtr other(CreateJobPersistObject(type, 43));
        // Row 42 is still in the table, so this record uses Id 43; the same Id would break the
        // primary key.
        Fill(*other);
        ASSERT_TRUE(other->InsertDirect(db.get()));
        RecordPtr otherBack(CreateJobPersistObject(type, 43));
        ASSERT_TRUE(otherBack->Read(db.get()));
        EXPECT_EQ(Text(otherBack->GetInsertSql()), Text(other->GetInsertSql()));

        ASSERT_TRUE(rec->Delete(db.get()));
        EXPECT_FALSE(rec->Exists(db.get()));
        // The table is still there and still holds row 43, so this Read fails because row 42 is
        // missing and not because the table is.
        RecordPtr gone(CreateJobPersistObject(type, 42));
        EXPECT_FALSE(gone->Read(db.get()));
    }
}


// A job file written by hand from the documented layout, in its column
// order, with literal values: every member must come from its own column.
TEST_F(JobRecordsTest, HandWrittenFileLoadsFieldByField) {
    // The table is created from literal text and not with CreateTable, so a wrong column order in
    // the record's own SQL cannot hide behind an equally wrong reader.
    db.Exec(
        "CREATE TABLE JobData (Id INTEGER NOT NULL PRIMARY KEY, Name VARCHAR NOT NULL, RigName VARCHAR NOT NULL, "
        "FarmName VARCHAR NOT NULL, FieldName VARCHAR NOT NULL, ActivityName VARCHAR NOT NULL, Datum VARCHAR NOT "
        "NULL, Zone INTEGER NOT NULL, TankNum INTEGER NOT NULL, AreaCovered FLOAT NOT NULL, Bin1Level FLOAT NOT "
        "NULL, Bin2Level FLOAT NOT NULL, Bin3Level FLOAT NOT NULL, Bin4Level FLOAT NOT NULL, Bin1VolumeUsed FLOAT "
        "NOT NULL, Bin2VolumeUsed FLOAT NOT NULL, Bin3VolumeUsed FLOAT NOT NULL, Bin4VolumeUsed FLOAT NOT NULL, "
        "MinEasting FLOAT NOT NULL, MinNorthing FLOAT NOT NULL, MaxEasting FLOAT NOT NULL, MaxNorthing FLOAT NOT "
        "NULL, MaxLegendValue FLOAT NOT NULL, StartTime INTEGER NOT NULL, EndTime INTEGER NOT NULL, "
        "LastModeParallel INTEGER NOT NULL, LastParallelSet INTEGER NOT NULL, ImportedRunlines INTEGER NOT NULL, "
        "ImportedBoundaries INTEGER NOT NULL, ImportedObstacles INTEGER NOT NULL, ResI1 INTEGER NOT NULL, ResI2 "
        "INTEGER NOT NULL, ResF1 FLOAT NOT NULL, ResF2 FLOAT NOT NULL, ResF3 FLOAT NOT NULL);");
    // Neighbouring columns hold different values where they could be mixed up: levels 11 to 14,
    // volumes 21 to 24. ImportedBoundaries is 0 between two 1s. The 9 and the 9.5s sit in the last
    // reserved columns, which have no check below.
    db.Exec(
        "INSERT INTO JobData VALUES (1, 'North paddock', 'Boomer', 'Hillside', 'North', 'Spraying', 'WGS84', 19, 2, "
        "3.25, 11.0, 12.0, 13.0, 14.0, 21.0, 22.0, 23.0, 24.0, 332644.5, 4692162.25, 332900.75, 4692400.125, 250.0, "
        "1700000000, 1700003600, 1, 6, 1, 0, 1, 1, 9, 9.5, 9.5, 9.5);");
    CJobData job(1);
    ASSERT_TRUE(job.Read(db.get()));
    EXPECT_EQ(job.Name, "North paddock");
    EXPECT_EQ(job.RigName, "Boomer");
    EXPECT_EQ(job.FarmName, "Hillside");
    EXPECT_EQ(job.FieldName, "North");
    EXPECT_EQ(job.ActivityName, "Spraying");
    EXPECT_EQ(job.Datum, "WGS84");
    EXPECT_EQ(job.Zone, 19);
    EXPECT_EQ(job.TankNum, 2);
    EXPECT_DOUBLE_EQ(job.AreaCovered, 3.25);
    EXPECT_DOUBLE_EQ(job.Bin1Level, 11.0);
    EXPECT_DOUBLE_EQ(job.Bin4Level, 14.0);
    EXPECT_DOUBLE_EQ(job.Bin1VolumeUsed, 21.0);
    EXPECT_DOUBLE_EQ(job.Bin4VolumeUsed, 24.0);
    EXPECT_DOUBLE_EQ(job.MinEasting, 332644.5);
    EXPECT_DOUBLE_EQ(job.MinNorthing, 4692162.25);
    EXPECT_DOUBLE_EQ(job.MaxEasting, 332900.75);
    EXPECT_DOUBLE_EQ(job.MaxNorthing, 4692400.125);
    EXPECT_DOUBLE_EQ(job.MaxLegendValue, 250.0);
    EXPECT_EQ(job.StartTime, 1700000000u);
    EXPECT_EQ(job.EndTime, 1700003600u);
    EXPECT_EQ(job.LastModeParallel, 1);
    EXPECT_EQ(job.LastParallelSet, 6);
    EXPECT_EQ(job.ImportedRunlines, 1);
    EXPECT_EQ(job.ImportedBoundaries, 0);
    EXPECT_EQ(job.ImportedObstacles, 1);
    EXPECT_EQ(job.ResI1, 1);

    db.Exec(
        "CREATE TABLE CoverageData (Id INTEGER NOT NULL PRIMARY KEY, JobId INTEGER NOT NULL, LEasting FLOAT NOT "
        "NULL, LNorthing FLOAT NOT NULL, REasting FLOAT NOT NULL, RNorthing FLOAT NOT NULL, Seconds INTEGER NOT NULL, "
        "HundredsOfSeconds INTEGER NOT NULL, AntennaHeight FLOAT NOT NULL, GeoidalHeight FLOAT NOT NULL, HDOP "
        "INTEGER NOT NULL, GPSQuality INTEGER NOT NULL, Satelites INTEGER NOT NULL, NumOfBins INTEGER NOT NULL, "
        "Bin1Id INTEGER NOT NULL, Bin2Id INTEGER NOT NULL, Bin3Id INTEGER NOT NULL, Bin4Id INTEGER NOT NULL, "
        "Bin1Rate FLOAT NOT NULL, Bin2Rate FLOAT NOT NULL, Bin3Rate FLOAT NOT NULL, Bin4Rate FLOAT NOT NULL, "
        "Bin1VolUsed FLOAT NOT NULL, Bin2VolUsed FLOAT NOT NULL, Bin3VolUsed FLOAT NOT NULL, Bin4VolUsed FLOAT NOT "
        "NULL, SectionsStatus INTEGER NOT NULL, SectionsId INTEGER NOT NULL, WeatherId INTEGER NOT NULL, "
        "SundryDataId INTEGER NOT NULL, AutoSteering INTEGER NOT NULL, StatusField INTEGER NOT NULL, ResI1 INTEGER "
        "NOT NULL, ResI2 INTEGER NOT NULL, ResF1 FLOAT NOT NULL, ResF2 FLOAT NOT NULL, ResF3 FLOAT NOT NULL);");
    // Columns that the record does not keep hold other values here: the
    // reader must ignore them, not shift by them.
    db.Exec(
        "INSERT INTO CoverageData VALUES (7, 1, 100.5, 200.5, 120.5, 201.5, 1700000001, 55, 42.5, 99.0, 3, 2, 11, "
        "4, 8, 81, 82, 83, 60.5, 61.0, 62.0, 63.0, 1.5, 1.6, 1.7, 1.8, 13, 4, 5, 6, 1, 2, 91, 92, 93.0, 94.0, "
        "95.0);");
    // The columns to ignore lie between the kept ones. HundredsOfSeconds holds 55 right before
    // AntennaHeight's 42.5, and 81 to 83 follow Bin1Id's 8, so a reader that is off by one would
    // put 55 in AntennaHeight or 81 in Bin1Rate.
    CCoverageData cov(7);
    ASSERT_TRUE(cov.Read(db.get()));
    EXPECT_EQ(cov.JobId, 1);
    EXPECT_DOUBLE_EQ(cov.LEasting, 100.5);
    EXPECT_DOUBLE_EQ(cov.LNorthing, 200.5);
    EXPECT_DOUBLE_EQ(cov.REasting, 120.5);
    EXPECT_DOUBLE_EQ(cov.RNorthing, 201.5);
    EXPECT_EQ(cov.Seconds, 1700000001);
    EXPECT_FLOAT_EQ(cov.AntennaHeight, 42.5f);
    EXPECT_EQ(cov.HDOP, 3);
    EXPECT_EQ(cov.GPSQuality, 2);
    EXPECT_EQ(cov.Satelites, 11);
    EXPECT_EQ(cov.Bin1Id, 8);
    EXPECT_FLOAT_EQ(cov.Bin1Rate, 60.5f);
    EXPECT_FLOAT_EQ(cov.GetBinRate(2), 61.0f);
    EXPECT_FLOAT_EQ(cov.GetBinRate(3), 62.0f);
    EXPECT_FLOAT_EQ(cov.GetBinRate(4), 63.0f);
    EXPECT_FLOAT_EQ(cov.Bin1VolUsed, 1.5f);
    // Rates and volumes are kept as float, and 1.6 has no exact float value. The comparison
    // therefore uses the float form with its small tolerance.
    EXPECT_FLOAT_EQ(cov.GetBinVolUsed(2), 1.6f);
    EXPECT_FLOAT_EQ(cov.GetBinVolUsed(3), 1.7f);
    EXPECT_FLOAT_EQ(cov.GetBinVolUsed(4), 1.8f);
    EXPECT_EQ(cov.SectionsStatus, 13);
    EXPECT_EQ(cov.SectionsId, 4);
    EXPECT_EQ(cov.WeatherId, 5);
    EXPECT_EQ(cov.SundryDataId, 6);
    EXPECT_EQ(cov.AutoSteering, 1);
    EXPECT_EQ(cov.StatusField, 2);

    db.Exec(
        "CREATE TABLE SectionData (Id INTEGER NOT NULL PRIMARY KEY, JobId INTEGER NOT NULL, NumSections INTEGER NOT "
        "NULL, Section1 FLOAT NOT NULL, Section2 FLOAT NOT NULL, Section3 FLOAT NOT NULL, Section4 FLOAT NOT NULL, "
        "Section5 FLOAT NOT NULL, Section6 FLOAT NOT NULL, Section7 FLOAT NOT NULL, Section8 FLOAT NOT NULL, "
        "Section9 FLOAT NOT NULL, Section10 FLOAT NOT NULL, Section11 FLOAT NOT NULL, Section12 FLOAT NOT NULL, "
        "Section13 FLOAT NOT NULL, Section14 FLOAT NOT NULL, Section15 FLOAT NOT NULL);");
    // Three sections are in use, and Section15 holds 15.0 although it lies past the count. The
    // width must be loaded but must not enter the fractions.
    db.Exec("INSERT INTO SectionData VALUES (2, 1, 3, 2.0, 2.0, 4.0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 15.0);");
    CSectionData sec(2);
    ASSERT_TRUE(sec.Read(db.get()));
    EXPECT_EQ(sec.JobId, 1);
    EXPECT_EQ(sec.GetNumSections(), 3);
    EXPECT_DOUBLE_EQ(sec.GetSectionWidth(0), 2.0);
    EXPECT_DOUBLE_EQ(sec.GetSectionWidth(2), 4.0);
    EXPECT_DOUBLE_EQ(sec.GetSectionWidth(14), 15.0);
    EXPECT_TRUE(sec.FractionsValid());
    // A fraction is the running sum of widths up to and including that section, divided by the sum
    // of the sections in use. Here the sum is 2 + 2 + 4 = 8, which gives 2/8, 4/8 and 8/8. With
    // the unused 15.0 included, the last would not reach 1.
    EXPECT_DOUBLE_EQ(sec.GetSectionFraction(0), 0.25);
    EXPECT_DOUBLE_EQ(sec.GetSectionFraction(1), 0.5);
    EXPECT_DOUBLE_EQ(sec.GetSectionFraction(2), 1.0);

    // The in-memory member order differs from the column order here.
    db.Exec(
        "CREATE TABLE BinData2 (Id INTEGER NOT NULL PRIMARY KEY, JobId INTEGER NOT NULL, TargetRate FLOAT NOT NULL, "
        "RateStep FLOAT NOT NULL, TankMax FLOAT NOT NULL, BinNum INTEGER NOT NULL, CalFactor FLOAT NOT NULL, Counts "
        "INTEGER NOT NULL, CalSpeed FLOAT NOT NULL, Area FLOAT NOT NULL, Weight FLOAT NOT NULL, LoadArea FLOAT NOT "
        "NULL);");
    // BinNum is the sixth column, between TankMax and CalFactor. Reading in member order would
    // take the 4 for another field.
    db.Exec("INSERT INTO BinData2 VALUES (5, 1, 33.5, 2.5, 1200.0, 4, 199.5, 640, 12.7, 1.1, 2.2, 3.3);");
    CBinData bin(5);
    ASSERT_TRUE(bin.Read(db.get()));
    EXPECT_EQ(bin.JobId, 1);
    EXPECT_DOUBLE_EQ(bin.TargetRate, 33.5);
    EXPECT_DOUBLE_EQ(bin.RateStep, 2.5);
    EXPECT_DOUBLE_EQ(bin.TankMax, 1200.0);
    EXPECT_EQ(bin.BinNum, 4);
    EXPECT_DOUBLE_EQ(bin.CalFactor, 199.5);
    EXPECT_EQ(bin.Counts, 640);
    EXPECT_EQ(bin.CalSpeed, 12) << "a stored 12.7 reads back truncated";
    EXPECT_DOUBLE_EQ(bin.Area, 1.1);
    EXPECT_DOUBLE_EQ(bin.Weight, 2.2);
    EXPECT_DOUBLE_EQ(bin.LoadArea, 3.3);

    db.Exec(
        "CREATE TABLE BinProdData (Id INTEGER NOT NULL PRIMARY KEY, BinDataId INTEGER NOT NULL, BinNum INTEGER NOT "
        "NULL, ProdNum INTEGER NOT NULL, JobId INTEGER NOT NULL, Name VARCHAR NOT NULL, DefaultRate FLOAT NOT NULL, "
        "Units INTEGER NOT NULL);");
    // The values 5, 2, 4 and 1 differ, so a mix-up among the four leading integer columns after Id
    // cannot pass unseen.
    db.Exec("INSERT INTO BinProdData VALUES (3, 5, 2, 4, 1, 'Urea', 75.5, 9);");
    CBinProdData prod(3);
    ASSERT_TRUE(prod.Read(db.get()));
    EXPECT_EQ(prod.BinDataId, 5);
    EXPECT_EQ(prod.BinNum, 2);
    EXPECT_EQ(prod.ProdNum, 4);
    EXPECT_EQ(prod.JobId, 1);
    EXPECT_EQ(prod.Name, "Urea");
    EXPECT_DOUBLE_EQ(prod.DefaultRate, 75.5);
    EXPECT_EQ(prod.Units, 9);

    db.Exec(
        "CREATE TABLE MPointData (Id INTEGER NOT NULL PRIMARY KEY, JobId INTEGER NOT NULL, Easting FLOAT NOT NULL, "
        "Northing FLOAT NOT NULL, Seconds INTEGER NOT NULL, HundredsOfSeconds INTEGER NOT NULL, TagName VARCHAR NOT "
        "NULL);");
    // HundredsOfSeconds holds 77 and has no check below, but it stands right before TagName. A
    // reader that forgot the column would load "77" as the name.
    db.Exec("INSERT INTO MPointData VALUES (4, 1, 10.5, 20.5, 300, 77, 'Wet spot');");
    CMPointData mp(4);
    ASSERT_TRUE(mp.Read(db.get()));
    EXPECT_EQ(mp.JobId, 1);
    EXPECT_DOUBLE_EQ(mp.Easting, 10.5);
    EXPECT_DOUBLE_EQ(mp.Northing, 20.5);
    EXPECT_EQ(mp.Seconds, 300);
    EXPECT_EQ(mp.TagName, "Wet spot");

    db.Exec(
        "CREATE TABLE BatchData (Id INTEGER NOT NULL PRIMARY KEY, BinNum INTEGER NOT NULL, ProdNum INTEGER NOT NULL, "
        "JobId INTEGER NOT NULL, BatchId INTEGER NOT NULL, BatchName VARCHAR NOT NULL)");
    // The integers are 6, 2, 3, 4 and 5, so each of the five columns, Id included, can be told
    // from its neighbours.
    db.Exec("INSERT INTO BatchData VALUES (6, 2, 3, 4, 5, 'Lot 9');");
    CBatchData batch(6);
    ASSERT_TRUE(batch.Read(db.get()));
    EXPECT_EQ(batch.BinNum, 2);
    EXPECT_EQ(batch.ProdNum, 3);
    EXPECT_EQ(batch.JobId, 4);
    EXPECT_EQ(batch.BatchId, 5);
    EXPECT_EQ(batch.BatchName, "Lot 9");
}

// Compares SQL character by character, including spaces, number format and the closing semicolon.
// A harmless-looking change to the text builders fails here even if SQLite would accept the new
// text.
TEST_F(JobRecordsTest, SqlTextsFollowTheFileLayout) {
    CNameTag tag(5);
    EXPECT_EQ(Text(tag.GetCreateSql()),
              "CREATE TABLE NameTags (Id INTEGER NOT NULL PRIMARY KEY, JobId INTEGER NOT NULL, Name VARCHAR NOT "
              "NULL);");
    CBatchData batch(1);
    const std::string create = Text(batch.GetCreateSql());
    EXPECT_EQ(create.back(), ')') << "the BatchData statement has no semicolon";
    CJobData job(1);
    EXPECT_EQ(Text(job.GetDeleteSql()), "DELETE FROM JobData WHERE Id=1;");
    // Only LEasting is set, so the texts also fix the defaults. JobId is -1 and is written as
    // 4294967295, which is 2^32 - 1. The other three coordinates are -1 and StatusField is 0.
    CRunLineData line(9);
    line.LEasting = 1.5;
    EXPECT_EQ(Text(line.GetInsertSql()),
              "INSERT INTO RunLineData (Id, JobId, LEasting, LNorthing, REasting, RNorthing, StatusField) VALUES (9, "
              "4294967295, 1.50000000, -1.00000000, -1.00000000, -1.00000000, 0);");
    // Id appears in the WHERE clause and not in the SET list, so an update never moves a row to
    // another key.
    EXPECT_EQ(Text(line.GetUpdateSql()),
              "UPDATE RunLineData SET JobId=4294967295, LEasting=1.50000000, LNorthing=-1.00000000, "
              "REasting=-1.00000000, RNorthing=-1.00000000, StatusField=0 WHERE Id=9;");
    CBinData bin(2);
    bin.CalSpeed = 12;
    // 600 is the default of Counts, the column just before CalSpeed. The whole number 12 must be
    // written with eight decimals because its column is FLOAT.
    EXPECT_NE(Text(bin.GetInsertSql()).find(" 600, 12.00000000, "), std::string::npos);
}

TEST_F(JobRecordsTest, CoverageWritesEachBinsOwnColumnsAndKeepsReservedColumnsOnUpdate) {
    CCoverageData cov(1);
    ASSERT_TRUE(cov.CreateTable(db.get()));
    Fill(cov);
    ASSERT_TRUE(cov.Insert(db.get()));
    const char* row = " FROM CoverageData WHERE Id=1;";
    // These columns have no value of their own in the record and are filled from fixed values or
    // from other members: HundredsOfSeconds is 0, GeoidalHeight repeats the antenna height of
    // 123.5, and NumOfBins is 1.
    EXPECT_EQ(db.Value(std::string("SELECT HundredsOfSeconds") + row), "0");
    EXPECT_EQ(db.Value(std::string("SELECT GeoidalHeight") + row), "123.5");
    EXPECT_EQ(db.Value(std::string("SELECT NumOfBins") + row), "1");
    // Bin1Id is 4 in Fill, and the Id columns of the other three bins repeat it; only rates and
    // volumes differ from bin to bin.
    for (const char* col : {"Bin2Id", "Bin3Id", "Bin4Id"}) EXPECT_EQ(db.Value(std::string("SELECT ") + col + row), "4");
    const std::pair<const char*, const char*> bins[] = {
        {"Bin1Rate", "55.25"},   {"Bin2Rate", "80.0"},     {"Bin3Rate", "45.5"},     {"Bin4Rate", "0.0"},
        {"Bin1VolUsed", "0.75"}, {"Bin2VolUsed", "2.5"},   {"Bin3VolUsed", "1.25"},  {"Bin4VolUsed", "0.0"}};
    for (const auto& [col, value] : bins) EXPECT_EQ(db.Value(std::string("SELECT ") + col + row), value) << col;
    // GPSQuality is -1 in the record. The file holds its unsigned form, and the read at the end of
    // the test turns it back into -1.
    EXPECT_EQ(db.Value(std::string("SELECT GPSQuality") + row), "4294967295");

    // The reserved columns are changed behind the record's back. The coverage update must leave
    // them out of its SET list, otherwise it would overwrite the 7 and the 2.5. The job header
    // behaves differently and writes its reserves.
    db.Exec("UPDATE CoverageData SET ResI1=7, ResF3=2.5 WHERE Id=1;");
    cov.SetBinRate(4, 10.0f);
    ASSERT_TRUE(cov.Update(db.get()));
    EXPECT_EQ(db.Value(std::string("SELECT ResI1") + row), "7");
    EXPECT_EQ(db.Value(std::string("SELECT ResF3") + row), "2.5");
    EXPECT_EQ(db.Value(std::string("SELECT Bin4Rate") + row), "10.0");

    CCoverageData back(1);
    ASSERT_TRUE(back.Read(db.get()));
    EXPECT_FLOAT_EQ(back.GetBinRate(2), 80.0f);
    EXPECT_FLOAT_EQ(back.GetBinVolUsed(3), 1.25f);
    EXPECT_FLOAT_EQ(back.GetBinRate(4), 10.0f);
    EXPECT_EQ(back.GPSQuality, -1);
    EXPECT_EQ(back.HDOP, 200);
    EXPECT_FLOAT_EQ(back.AntennaHeight, 123.5f);
}

// Bins 2 to 4 take memory only where they differ from bin 1: a single-bin
// record (every file written before bins had columns of their own) writes
// and reads back bin 1 in their columns; a variable-rate record keeps its
// own values through the file, a copy and a re-read.
TEST_F(JobRecordsTest, CoverageKeepsBinsTwoToFourOnlyWhereTheyDiffer) {
    CCoverageData single(1);
    ASSERT_TRUE(single.CreateTable(db.get()));
    // Only bin 1 is set. The getters and the insert text then use its 30.0 and 0.5 for bins 2 to 4
    // as well.
    single.Bin1Rate = 30.0f;
    single.Bin1VolUsed = 0.5f;
    EXPECT_FALSE(single.HasOwnBins());
    single.SetBinRate(3, 30.0f);  // the same as bin 1: nothing of its own
    EXPECT_FALSE(single.HasOwnBins());
    ASSERT_TRUE(single.Insert(db.get()));
    for (const char* col : {"Bin2Rate", "Bin3Rate", "Bin4Rate"})
        EXPECT_EQ(db.Value(std::string("SELECT ") + col + " FROM CoverageData WHERE Id=1;"), "30.0") << col;
    for (const char* col : {"Bin2VolUsed", "Bin3VolUsed", "Bin4VolUsed"})
        EXPECT_EQ(db.Value(std::string("SELECT ") + col + " FROM CoverageData WHERE Id=1;"), "0.5") << col;

    CCoverageData vrc(2);
    // Bin 1 is 0 here, so the 80.0 of bin 2 and the 1.5 of bin 4 are the two values that differ
    // and have to be kept.
    vrc.Bin1Rate = 0.0f;
    vrc.SetBinRate(2, 80.0f);
    vrc.SetBinVolUsed(4, 1.5f);
    EXPECT_TRUE(vrc.HasOwnBins());
    // Bin 3 was never set, so it still gives bin 1's rate although the record now holds values for
    // other bins.
    EXPECT_EQ(vrc.GetBinRate(3), 0.0f);
    ASSERT_TRUE(vrc.Insert(db.get()));
    {
        // The copy lives in its own block. It is changed and then destroyed, and vrc must still
        // hold 80.0 here and give the same insert text near the end of the test.
        CCoverageData copy = vrc;
        copy.SetBinRate(2, 1.0f);
        EXPECT_EQ(vrc.GetBinRate(2), 80.0f) << "a copy has bins of its own";
    }

    CCoverageData back(2);
    ASSERT_TRUE(back.Read(db.get()));
    EXPECT_TRUE(back.HasOwnBins());
    // Expected values by bin, with bin 1 at index 0. The zeros at bins 2 to 4 equal bin 1's value
    // and the 80.0 and 1.5 do not.
    const float rates[] = {0.0f, 80.0f, 0.0f, 0.0f}, volumes[] = {0.0f, 0.0f, 0.0f, 1.5f};
    for (int bin = 1; bin <= 4; ++bin) {
        EXPECT_EQ(back.GetBinRate(bin), rates[bin - 1]) << "bin " << bin;
        EXPECT_EQ(back.GetBinVolUsed(bin), volumes[bin - 1]) << "bin " << bin;
    }
    EXPECT_EQ(Text(back.GetInsertSql()), Text(vrc.GetInsertSql()));

    // The same object re-read from the single-bin row drops what it kept.
    back.Id = 1;
    // Row 1 has the same rate in all four bin columns. If the read left the earlier values in
    // place, bin 2 would still give 80.0 instead of 30.0.
    ASSERT_TRUE(back.Read(db.get()));
    EXPECT_FALSE(back.HasOwnBins());
    for (int bin = 1; bin <= 4; ++bin) {
        EXPECT_EQ(back.GetBinRate(bin), 30.0f) << "bin " << bin;
        EXPECT_EQ(back.GetBinVolUsed(bin), 0.5f) << "bin " << bin;
    }
    EXPECT_EQ(Text(back.GetInsertSql()), Text(single.GetInsertSql()));
}

TEST_F(JobRecordsTest, HeaderUpdateWritesTheZoneSetFlagAndZeroesTheReserves) {
    CJobData job(1);
    ASSERT_TRUE(job.CreateTable(db.get()));
    ASSERT_TRUE(job.Insert(db.get()));
    // Puts values in two reserved columns from outside. The header update names these columns and
    // writes zeros, so neither the 5 nor the 1.5 remains, while ResI1 carries the record's own
    // flag.
    db.Exec("UPDATE JobData SET ResI2=5, ResF1=1.5 WHERE Id=1;");
    job.ResI1 = 1;
    ASSERT_TRUE(job.Update(db.get()));
    EXPECT_EQ(db.Value("SELECT ResI1 FROM JobData WHERE Id=1;"), "1");
    EXPECT_EQ(db.Value("SELECT ResI2 FROM JobData WHERE Id=1;"), "0");
    EXPECT_EQ(db.Value("SELECT ResF1 FROM JobData WHERE Id=1;"), "0.0");

    // Resetting the header also clears the zone-set flag: a new job must
    // take its zone from its own first fix.
    job.Name = "old";
    job.Zone = 55;
    // Puts the members back to their defaults: empty name, zone 1, datum WGS84, legend maximum
    // 320. Id is 1 afterwards, so the same object can still address the header row.
    job.ResetHeader();
    EXPECT_EQ(job.Id, 1u);
    EXPECT_EQ(job.Name, "");
    EXPECT_EQ(job.Zone, 1);
    EXPECT_EQ(job.ResI1, 0);
    EXPECT_EQ(job.Datum, "WGS84");
    EXPECT_DOUBLE_EQ(job.MaxLegendValue, 320.0);
}

TEST_F(JobRecordsTest, MinusOneIsStoredUnsignedAndReadBack) {
    CRunLineData line(3);
    ASSERT_TRUE(line.CreateTable(db.get()));
    ASSERT_TRUE(line.Insert(db.get()));
    EXPECT_EQ(db.Value("SELECT JobId FROM RunLineData WHERE Id=3;"), "4294967295");
    CRunLineData back(3);
    // JobId starts at -1, so it is set to 0 first; otherwise a Read that left the member alone
    // would pass as well.
    back.JobId = 0;
    ASSERT_TRUE(back.Read(db.get()));
    EXPECT_EQ(back.JobId, -1);

    // Integers read modulo 2^32 up to the first other character.
    struct Case {
        // The text is spliced into the UPDATE with its quotes. SQLite's INTEGER columns turn
        // number-like texts into integers but keep '  +12abc' and 'x' as text, so the record's own
        // parser sees both forms. 4294967297 is 2^32 + 1 and wraps to 1.
        const char* stored;
        int32_t expected;
    } cases[] = {{"'4294967295'", -1}, {"'-1'", -1}, {"'  +12abc'", 12}, {"'x'", 0}, {"'4294967297'", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        db.Exec(std::string("UPDATE RunLineData SET StatusField=") + c.stored + " WHERE Id=3;");
        // The same object is read again for each case. 'x' follows 12, so the 0 must be written
        // and is not just a leftover default.
        ASSERT_TRUE(back.Read(db.get()));
        EXPECT_EQ(back.StatusField, c.expected);
    }
}

TEST_F(JobRecordsTest, TextsKeepQuotesAndNullTextRules) {
    CSundryData sundry(1);
    ASSERT_TRUE(sundry.CreateTable(db.get()));
    sundry.Operator = "O'Brien's 'crew'";
    // Without doubled quotes, the quote after x would end the string, and the rest would run as
    // SQL and drop the table. The text must come back unchanged, and the TableExists check further
    // down must still find the table.
    sundry.Comments = "x'); DROP TABLE SundryData; --";
    sundry.SoilConditions = "(null)";
    ASSERT_TRUE(sundry.Insert(db.get()));
    CSundryData back(1);
    ASSERT_TRUE(back.Read(db.get()));
    EXPECT_EQ(back.Operator, "O'Brien's 'crew'");
    EXPECT_EQ(back.Comments, "x'); DROP TABLE SundryData; --");
    EXPECT_EQ(back.SoilConditions, "") << "a stored (null) reads back empty";
    EXPECT_TRUE(back.TableExists(db.get()));

    CNameTag tag(5);
    ASSERT_TRUE(tag.CreateTable(db.get()));
    db.Exec("INSERT INTO NameTags VALUES (5, 1, '(null)');");
    db.Exec("INSERT INTO NameTags VALUES (6, 1, 'Gate');");
    // A name stored as the literal text (null) becomes "Tag" plus the Id, here "Tag5". Sundry
    // texts turn the same stored value into an empty string. An ordinary name such as "Gate" is
    // left alone.
    ASSERT_TRUE(tag.Read(db.get()));
    EXPECT_EQ(tag.Name, "Tag5");
    CNameTag gate(6);
    ASSERT_TRUE(gate.Read(db.get()));
    EXPECT_EQ(gate.Name, "Gate");
}

TEST_F(JobRecordsTest, RowWithAnotherColumnCountIsNotTaken) {
    db.Exec(
        "CREATE TABLE BoundaryData (Id INTEGER NOT NULL PRIMARY KEY, JobId INTEGER NOT NULL, PolyId INTEGER NOT "
        "NULL, Easting FLOAT NOT NULL, Northing FLOAT NOT NULL, Extra INTEGER NOT NULL);");
    // Six values, while the record expects five columns. The row exists under the right Id, so the
    // failed Read is due to the column count.
    db.Exec("INSERT INTO BoundaryData VALUES (1, 1, 2, 3.0, 4.0, 5);");
    CBoundaryData wide(1);
    EXPECT_FALSE(wide.Read(db.get()));
    EXPECT_FALSE(wide.WasRowRead());
    // PolyId 0 and Easting -1 are the defaults. Nothing may be loaded from a refused row, not even
    // the columns that would fit.
    EXPECT_EQ(wide.PolyId, 0);
    EXPECT_DOUBLE_EQ(wide.Easting, -1.0);

    db.Exec(
        "CREATE TABLE ObstacleData (Id INTEGER NOT NULL PRIMARY KEY, JobId INTEGER NOT NULL, PolyId INTEGER NOT "
        "NULL, Easting FLOAT NOT NULL, Northing FLOAT NOT NULL);");
    // One column short: TagId is missing, so the record keeps its default of 1 and the other
    // members stay untouched too.
    db.Exec("INSERT INTO ObstacleData VALUES (1, 1, 2, 3.0, 4.0);");
    CObstacleData narrow(1);
    EXPECT_FALSE(narrow.Read(db.get()));
    EXPECT_EQ(narrow.PolyId, 0);
    EXPECT_EQ(narrow.TagId, 1);

    // The row callback itself refuses a wrong count.
    CBoundaryData direct(1);
    // ParseRow takes the values as an array of char pointers, in the form sqlite3_exec hands them
    // to a callback. The arrays are writable because a string literal cannot be passed as char*.
    char a[] = "1", b[] = "1", c[] = "2", d[] = "3.0";
    char* values[] = {a, b, c, d};
    // Four values where five are expected. The return value is still 0, since any other value
    // would make sqlite3_exec stop with an error. Whether a row was taken has to be asked through
    // WasRowRead.
    EXPECT_EQ(direct.ParseRow(4, values, nullptr), 0);
    EXPECT_FALSE(direct.WasRowRead());
    EXPECT_EQ(direct.PolyId, 0);
}

TEST_F(JobRecordsTest, NumbersAreWrittenAndReadWithoutTheLocale) {
    // Switches to a locale with a decimal comma until the end of the test. Writing and reading
    // both happen while it is active.
    testsupport::DecimalCommaLocale comma;
    // Under a decimal-point locale the test would show nothing, so it fails here if the switch did
    // not work.
    ASSERT_TRUE(comma.Active());
    CWeatherData w(1);
    ASSERT_TRUE(w.CreateTable(db.get()));
    w.Temperature = 12.5;
    w.Humidity = -0.125;
    w.WindSpeed = 1234567.875;
    const std::string sql = Text(w.GetInsertSql());
    EXPECT_NE(sql.find("12.50000000"), std::string::npos) << sql;
    EXPECT_NE(sql.find("-0.12500000"), std::string::npos) << sql;
    // With a decimal comma, 12.5 would come out as 12,5. SQL reads that as two values, and the row
    // would have one value too many.
    EXPECT_EQ(sql.find("12,5"), std::string::npos) << sql;
    ASSERT_TRUE(w.Insert(db.get()));
    CWeatherData back(1);
    ASSERT_TRUE(back.Read(db.get()));
    EXPECT_DOUBLE_EQ(back.Temperature, 12.5);
    EXPECT_DOUBLE_EQ(back.Humidity, -0.125);
    EXPECT_DOUBLE_EQ(back.WindSpeed, 1234567.875);
}

TEST_F(JobRecordsTest, NonFiniteValuesAreWrittenAsZeroSoTheRowIsKept) {
    // Must come before the first non-finite value is written, because the message may appear once
    // per process. The check at the end looks for it in AVLog.Log inside this folder.
    SetLogFolder(dir.Path());
    CJobData job(1);
    ASSERT_TRUE(job.CreateTable(db.get()));
    // NaN and both infinities have no number form in SQL. Printed as nan or inf they would read as
    // column names and the whole insert would fail, so each is written as 0 and the rest of the
    // row survives.
    job.AreaCovered = std::numeric_limits<double>::quiet_NaN();
    job.MaxEasting = std::numeric_limits<double>::infinity();
    job.MinEasting = -std::numeric_limits<double>::infinity();
    job.Name = "kept";
    ASSERT_TRUE(job.Insert(db.get()));
    CJobData back(1);
    ASSERT_TRUE(back.Read(db.get()));
    EXPECT_EQ(back.Name, "kept");
    EXPECT_EQ(back.AreaCovered, 0.0);
    EXPECT_EQ(back.MaxEasting, 0.0);
    EXPECT_EQ(back.MinEasting, 0.0);
    // Sends a NaN through the update text as well, which has to replace it just as the insert
    // does.
    job.AreaCovered = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(job.Update(db.get()));

    CCoverageData cov(1);
    ASSERT_TRUE(cov.CreateTable(db.get()));
    // The float members of a coverage record go through the same replacement as the doubles of the
    // header.
    cov.Bin1Rate = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(cov.Insert(db.get()));

    // Said once in the log, not once per value. Once a run: another test
    // may have said it already in this process, so a fresh one (the test
    // run again up to here) counts.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child's exit code carries the result: 0 for exactly one matching line and 1 for none or
    // several. By this point the record has written several non-finite values, so a message per
    // value would give more than one line.
    EXPECT_EXIT(
        {
            std::ifstream log(dir / "AVLog.Log");
            int lines = 0;
            for (std::string l; std::getline(log, l);)
                if (l.find("Non-finite value written as 0") != std::string::npos) ++lines;
            std::_Exit(lines == 1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// NumSections comes from a file and later serves as a section index limit, so a loaded count must
// lie between 0 and 15, the number of width columns.
TEST_F(JobRecordsTest, SectionCountFromAFileIsClampedAndZeroWidthHasNoSpan) {
    CSectionData sec(1);
    ASSERT_TRUE(sec.CreateTable(db.get()));
    ASSERT_TRUE(sec.Insert(db.get()));
    struct Case {
        // 40 and 16 are cut to 15. 4294967293 is 2^32 - 3, which reads back as -3 and becomes 0,
        // just as a plain -3 does.
        const char* count;
        int32_t expected;
    } cases[] = {{"40", 15}, {"16", 15}, {"4294967293", 0}, {"-3", 0}, {"15", 15}, {"7", 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        // Section1 gets a width of 1.0 so that the sections in use have a total to divide by. The
        // last fraction is then 1.0 for each count above 0.
        db.Exec(std::string("UPDATE SectionData SET NumSections=") + c.count + ", Section1=1.0 WHERE Id=1;");
        CSectionData back(1);
        ASSERT_TRUE(back.Read(db.get()));
        EXPECT_EQ(back.GetNumSections(), c.expected);
        EXPECT_EQ(back.GetLayout().Count, c.expected);
        EXPECT_TRUE(back.FractionsValid());
        // With a count of 0 there is no last section, and the index would be -1.
        if (c.expected > 0) {
            EXPECT_DOUBLE_EQ(back.GetSectionFraction(c.expected - 1), 1.0);
        }
    }

    // Sections in use but all widths zero: fractions 0 and no span, no NaN.
    db.Exec("UPDATE SectionData SET NumSections=3, Section1=0, Section2=0, Section3=0 WHERE Id=1;");
    // The three widths add up to 0, so dividing by the total would give NaN. The fractions must be
    // 0, and HasSpan tells callers that there is no width to work with.
    CSectionData zero(1);
    ASSERT_TRUE(zero.Read(db.get()));
    EXPECT_FALSE(zero.GetLayout().HasSpan());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(zero.GetSectionFraction(i), 0.0);

    // No sections: valid, without fractions.
    CSectionData none(9);
    // This record is never read from the file, so the fractions are worked out by a direct call.
    // Valid here means worked out; it does not promise a section or a span.
    none.ComputeSectionFractions();
    EXPECT_TRUE(none.FractionsValid());
    EXPECT_EQ(none.GetLayout().Count, 0);
    EXPECT_FALSE(none.GetLayout().HasSpan());
}

// TableExists returns false both for a missing table and for a database that stays locked. The
// test holds a lock, checks that the call gives up after some retries, then releases the lock and
// asks again.
TEST_F(JobRecordsTest, TableExistsGivesUpOnABusyDatabase) {
    CJobData job(1);
    ASSERT_TRUE(job.CreateTable(db.get()));
    const auto file = dir / "job.QVJ";
    Db other(file);
    // The exclusive lock keeps the other connections from reading the file until the COMMIT below.
    other.Exec("BEGIN EXCLUSIVE;");
    other.Exec("INSERT INTO JobData (Id, Name, RigName, FarmName, FieldName, ActivityName, Datum, Zone, TankNum, "
               "AreaCovered, Bin1Level, Bin2Level, Bin3Level, Bin4Level, Bin1VolumeUsed, Bin2VolumeUsed, "
               "Bin3VolumeUsed, Bin4VolumeUsed, MinEasting, MinNorthing, MaxEasting, MaxNorthing, MaxLegendValue, "
               "StartTime, EndTime, LastModeParallel, LastParallelSet, ImportedRunlines, ImportedBoundaries, "
               "ImportedObstacles, ResI1, ResI2, ResF1, ResF2, ResF3) VALUES (1,'','','','','','',1,1,0,0,0,0,0,0,0,"
               "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0);");
    Db fresh(file);  // no schema cached: the pragma must read the file
    // A steady clock cannot jump when the system time is changed, so the measured wait is
    // reliable.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(job.TableExists(fresh.get()));
    // The limit of 90 ms is reached by nine full pauses of 10 ms. A version that returned at the
    // first busy answer would be far quicker and fail.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90))
        << "gives up only after ten retries 10 ms apart";
    other.Exec("COMMIT;");
    // Same connection, same table: once the lock is gone the answer turns to true, so the earlier
    // false came from the lock.
    EXPECT_TRUE(job.TableExists(fresh.get()));
}

TEST(JobRecordFactory, CreatesEveryKindAndRefusesUnknownCodes) {
    // Valid codes run from 0 to 15. 16 is the first one past the end and 255 the largest a uint8_t
    // can hold; both must give a null pointer.
    EXPECT_EQ(CreateJobPersistObject(16, 1), nullptr);
    EXPECT_EQ(CreateJobPersistObject(255, 1), nullptr);
    // Destroying a null pointer must do nothing, so the result of a refused creation can be passed
    // on without a check.
    DestroyJobPersistObject(nullptr);
    for (uint8_t t = 0; t < 16; ++t) {
        CJobPersistObject* r = CreateJobPersistObject(t, 77);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->Id, 77u);
        EXPECT_EQ(r->GetObjectType(), t);
        // A null database handle must make each operation return false and not crash, for every
        // kind.
        EXPECT_FALSE(r->Insert(nullptr));
        EXPECT_FALSE(r->InsertDirect(nullptr));
        EXPECT_FALSE(r->Update(nullptr));
        EXPECT_FALSE(r->Delete(nullptr));
        EXPECT_FALSE(r->Read(nullptr));
        DestroyJobPersistObject(r);
    }
}

// The pages copy a record with Assign and queue the copy: a member that
// Assign drops would be written with its default. Equal insert texts mean
// every written member came across.
TEST(JobRecordCopy, AssignCopiesEveryKeptMemberOfEveryKind) {
    for (uint8_t type = 0; type < 16; ++type) {
        SCOPED_TRACE(static_cast<int>(type));
        RecordPtr source(CreateJobPersistObject(type, 12));
        Fill(*source);
        // The copy starts with Id 99, so finding 12 afterwards shows that Assign carries the Id
        // over as well. The later update then addresses the source's row.
        RecordPtr copy(CreateJobPersistObject(type, 99));
        copy->Assign(*source);
        EXPECT_EQ(copy->Id, 12u);
        EXPECT_EQ(copy->GetObjectType(), type);
        EXPECT_EQ(Text(copy->GetInsertSql()), Text(source->GetInsertSql()));
        // Checked in addition to the insert text because the two do not cover the same columns: a
        // coverage update leaves the reserved ones out.
        EXPECT_EQ(Text(copy->GetUpdateSql()), Text(source->GetUpdateSql()));
    }
}

TEST(JobRecordCopy, AssignCopiesTheSameClassOnly) {
    CBinData a(4);
    Fill(a);
    CBinData b(9);
    b.Assign(a);
    EXPECT_TRUE(b == a);
    EXPECT_EQ(b.Id, 4u);

    CBinProdData p(4);
    // Assign accepts any record through the base class, so it has to compare the kinds itself. On
    // a mismatch the target stays as it was, and BinDataId still has its default of 1.
    p.Assign(a);  // another class: ignored
    EXPECT_EQ(p.Id, 4u);
    EXPECT_EQ(p.BinDataId, 1);

    // Widths copy; the fractions are worked out for the copy.
    CSectionData s1(2);
    // The total is 8, so the running fractions are 2/8 = 0.25, 4/8 = 0.5 and 8/8 = 1. The copies
    // below must give the same values.
    const double widths[] = {2.0, 2.0, 4.0};
    s1.SetSections(3, widths);
    CSectionData s2(8);
    s2.Assign(s1);
    EXPECT_EQ(s2.Id, 2u);
    EXPECT_DOUBLE_EQ(s2.GetSectionFraction(0), 0.25);
    CSectionData s3 = s1;
    EXPECT_DOUBLE_EQ(s3.GetSectionFraction(1), 0.5);
    // Assigning an empty section record over a filled one must clear the count and the old
    // fractions; otherwise index 1 would still give 0.5.
    s3 = CSectionData(5);
    EXPECT_EQ(s3.GetNumSections(), 0);
    EXPECT_EQ(s3.GetSectionFraction(1), 0.0);
}

// Each step changes one member and expects the records to differ. Earlier changes are put back
// first, so SoilConditions returns to its empty default before Comments is tried, and an unequal
// result can only come from the member under test.
TEST(JobRecordCopy, EqualityComparesWhatThePagesCompare) {
    CSundryData s1(1), s2(1);
    EXPECT_TRUE(s1 == s2);
    s2.SoilConditions = "Wet";
    EXPECT_TRUE(s1 != s2);
    s2.SoilConditions = "";
    s2.Comments = "comments";
    EXPECT_TRUE(s1 != s2);

    CWeatherData w1(1), w2(1);
    w2.WindDirection = "n";
    EXPECT_TRUE(w1 != w2);
    w2 = w1;
    EXPECT_TRUE(w1 == w2);
    // Id takes part in the comparison: after w2 = w1 the two records differ in nothing else.
    w2.Id = 2;
    EXPECT_TRUE(w1 != w2);

    CBinData b1(1), b2(1);
    b2.LoadArea = 0.5;
    EXPECT_TRUE(b1 != b2);
    CBinProdData p1(1), p2(1);
    p2.Name = "urea";
    EXPECT_TRUE(p1 != p2);
    p2.Name = "";
    p2.Units = 2;
    EXPECT_TRUE(p1 != p2);
}

}  // namespace

namespace {

// The column order is the file format: every table's CREATE statement,
// spelled out from the documented layout.
TEST(JobRecordLayout, CreateStatementsMatchTheFileLayout) {
    // Builds a column list from short specs, each a name, a space and one type letter. "Zone I"
    // gives ", Zone INTEGER NOT NULL", since cutting two characters leaves the name. F stands for
    // FLOAT, and any other letter gives VARCHAR, so a mistyped letter shows as a mismatch. Id is
    // put in front for each table.
    auto cols = [](std::initializer_list<const char*> columns) {
        std::string s = "Id INTEGER NOT NULL PRIMARY KEY";
        for (const char* c : columns) {
            const std::string col(c);
            const char t = col.back();
            s += ", " + col.substr(0, col.size() - 2) +
                 (t == 'I' ? " INTEGER NOT NULL" : t == 'F' ? " FLOAT NOT NULL" : " VARCHAR NOT NULL");
        }
        return s;
    };
    // One entry per record kind with its full statement. A new or moved column has to be changed
    // here as well, which makes a change of the file format a deliberate step. BatchData alone
    // ends without a semicolon.
    struct Case {
        uint8_t type;
        std::string expected;
    } cases[] = {
        {ejot_JOB,
         "CREATE TABLE JobData (" +
             cols({"Name V", "RigName V", "FarmName V", "FieldName V", "ActivityName V", "Datum V", "Zone I",
                   "TankNum I", "AreaCovered F", "Bin1Level F", "Bin2Level F", "Bin3Level F", "Bin4Level F",
                   "Bin1VolumeUsed F", "Bin2VolumeUsed F", "Bin3VolumeUsed F", "Bin4VolumeUsed F", "MinEasting F",
                   "MinNorthing F", "MaxEasting F", "MaxNorthing F", "MaxLegendValue F", "StartTime I",
                   "EndTime I", "LastModeParallel I", "LastParallelSet I", "ImportedRunlines I",
                   "ImportedBoundaries I", "ImportedObstacles I", "ResI1 I", "ResI2 I", "ResF1 F", "ResF2 F",
                   "ResF3 F"}) +
             ");"},
        {ejot_COVERAGE,
         "CREATE TABLE CoverageData (" +
             cols({"JobId I",         "LEasting F",       "LNorthing F",     "REasting F",    "RNorthing F",
                   "Seconds I",       "HundredsOfSeconds I", "AntennaHeight F", "GeoidalHeight F", "HDOP I",
                   "GPSQuality I",    "Satelites I",      "NumOfBins I",     "Bin1Id I",      "Bin2Id I",
                   "Bin3Id I",        "Bin4Id I",         "Bin1Rate F",      "Bin2Rate F",    "Bin3Rate F",
                   "Bin4Rate F",      "Bin1VolUsed F",    "Bin2VolUsed F",   "Bin3VolUsed F", "Bin4VolUsed F",
                   "SectionsStatus I", "SectionsId I",    "WeatherId I",     "SundryDataId I", "AutoSteering I",
                   "StatusField I",   "ResI1 I",          "ResI2 I",         "ResF1 F",       "ResF2 F",
                   "ResF3 F"}) +
             ");"},
        {ejot_RUNLINE, "CREATE TABLE RunLineData (" +
                           cols({"JobId I", "LEasting F", "LNorthing F", "REasting F", "RNorthing F",
                                 "StatusField I"}) +
                           ");"},
        {ejot_PARRUNLINE, "CREATE TABLE ParRunLineData (" +
                              cols({"JobId I", "LEasting F", "LNorthing F", "REasting F", "RNorthing F",
                                    "StatusField I", "LineSet I"}) +
                              ");"},
        {ejot_RATEMAP, "CREATE TABLE RateMapData (" +
                           cols({"JobId I", "LayerId I", "PolyId I", "Easting F", "Northing F", "Rate F"}) + ");"},
        {ejot_BOUNDARY,
         "CREATE TABLE BoundaryData (" + cols({"JobId I", "PolyId I", "Easting F", "Northing F"}) + ");"},
        {ejot_MPOINT, "CREATE TABLE MPointData (" +
                          cols({"JobId I", "Easting F", "Northing F", "Seconds I", "HundredsOfSeconds I",
                                "TagName V"}) +
                          ");"},
        {ejot_OBSTACLE, "CREATE TABLE ObstacleData (" +
                            cols({"JobId I", "PolyId I", "Easting F", "Northing F", "TagId I"}) + ");"},
        {ejot_SUMMARY, "CREATE TABLE SummaryData (" +
                           cols({"JobId I", "Msg V", "Seconds I", "HundredsOfSeconds I"}) + ");"},
        {ejot_SUNDRY, "CREATE TABLE SundryData (" +
                          cols({"JobId I", "Operator V", "Comments V", "SoilConditions V"}) + ");"},
        {ejot_SECTION,
         "CREATE TABLE SectionData (" +
             cols({"JobId I", "NumSections I", "Section1 F", "Section2 F", "Section3 F", "Section4 F", "Section5 F",
                   "Section6 F", "Section7 F", "Section8 F", "Section9 F", "Section10 F", "Section11 F",
                   "Section12 F", "Section13 F", "Section14 F", "Section15 F"}) +
             ");"},
        {ejot_WEATHER, "CREATE TABLE WeatherData (" +
                           cols({"JobId I", "Temperature F", "Humidity F", "WindSpeed F", "WindDirection V",
                                 "ResI1 I", "ResI2 I", "ResF1 F", "ResF2 F", "ResF3 F"}) +
                           ");"},
        {ejot_BIN, "CREATE TABLE BinData2 (" +
                       cols({"JobId I", "TargetRate F", "RateStep F", "TankMax F", "BinNum I", "CalFactor F",
                             "Counts I", "CalSpeed F", "Area F", "Weight F", "LoadArea F"}) +
                       ");"},
        {ejot_BINPROD, "CREATE TABLE BinProdData (" +
                           cols({"BinDataId I", "BinNum I", "ProdNum I", "JobId I", "Name V", "DefaultRate F",
                                 "Units I"}) +
                           ");"},
        {ejot_NAMETAG, "CREATE TABLE NameTags (" + cols({"JobId I", "Name V"}) + ");"},
        {ejot_BATCH, "CREATE TABLE BatchData (" +
                         cols({"BinNum I", "ProdNum I", "JobId I", "BatchId I", "BatchName V"}) + ")"},
    };
    for (const auto& c : cases) {
        RecordPtr r(CreateJobPersistObject(c.type, 1));
        SCOPED_TRACE(r->GetTableName());
        EXPECT_EQ(Text(r->GetCreateSql()), c.expected);
        // The count and the column list that can be had from the type code alone must agree with
        // what a record object reports.
        EXPECT_EQ(JobTableColumnCount(c.type), r->GetColumnCount());
        const std::string list = JobTableColumnList(c.type);
        EXPECT_EQ(list.rfind("Id, ", 0), 0u);
        // Columns are counted by their separators: "Id, JobId, Name" has two commas and so three
        // columns.
        EXPECT_EQ(static_cast<int>(std::count(list.begin(), list.end(), ',')) + 1, r->GetColumnCount());
    }
    // A code past the last kind gives a count of 0 and an empty list, so callers can ask without
    // checking the code first.
    EXPECT_EQ(JobTableColumnCount(16), 0);
    EXPECT_EQ(JobTableColumnList(16), "");
}

}  // namespace

namespace {

// The remaining kinds, each row written by hand with a distinct value in
// every column; what the record then writes back names each member.
TEST(JobRecordLayout, HandWrittenRowsOfTheOtherKindsLoadColumnByColumn) {
    testsupport::TempDir dir;
    Db db(dir / "master.PRL");
    // expected holds the insert text from the column list onwards; the loop puts the statement's
    // start and the table name in front. It differs from row where the record does not keep a
    // column: the 12 in HundredsOfSeconds comes back as 0, and so do the reserved weather columns
    // 7, 8 and 9.0.
    struct Case {
        uint8_t type;
        const char* row;
        const char* expected;
    } cases[] = {
        {ejot_RUNLINE, "INSERT INTO RunLineData VALUES (3, 1, 1.5, 2.5, 3.5, 4.5, 2);",
         "(Id, JobId, LEasting, LNorthing, REasting, RNorthing, StatusField) VALUES (3, 1, 1.50000000, 2.50000000, "
         "3.50000000, 4.50000000, 2);"},
        {ejot_PARRUNLINE, "INSERT INTO ParRunLineData VALUES (3, 1, 1.5, 2.5, 3.5, 4.5, 2, 6);",
         "(Id, JobId, LEasting, LNorthing, REasting, RNorthing, StatusField, LineSet) VALUES (3, 1, 1.50000000, "
         "2.50000000, 3.50000000, 4.50000000, 2, 6);"},
        {ejot_RATEMAP, "INSERT INTO RateMapData VALUES (3, 1, 2, 4, 5.5, 6.5, 7.5);",
         "(Id, JobId, LayerId, PolyId, Easting, Northing, Rate) VALUES (3, 1, 2, 4, 5.50000000, 6.50000000, "
         "7.50000000);"},
        {ejot_BOUNDARY, "INSERT INTO BoundaryData VALUES (3, 1, 2, 5.5, 6.5);",
         "(Id, JobId, PolyId, Easting, Northing) VALUES (3, 1, 2, 5.50000000, 6.50000000);"},
        {ejot_OBSTACLE, "INSERT INTO ObstacleData VALUES (3, 1, 2, 5.5, 6.5, 4);",
         "(Id, JobId, PolyId, Easting, Northing, TagId) VALUES (3, 1, 2, 5.50000000, 6.50000000, 4);"},
        {ejot_SUMMARY, "INSERT INTO SummaryData VALUES (3, 1, 'msg', 99, 12);",
         "(Id, JobId, Msg, Seconds, HundredsOfSeconds) VALUES (3, 1, 'msg', 99, 0);"},
        {ejot_SUNDRY, "INSERT INTO SundryData VALUES (3, 1, 'op', 'comm', 'soil');",
         "(Id, JobId, Operator, Comments, SoilConditions) VALUES (3, 1, 'op', 'comm', 'soil');"},
        {ejot_WEATHER, "INSERT INTO WeatherData VALUES (3, 1, 1.5, 2.5, 3.5, 'SE', 7, 8, 9.0, 9.0, 9.0);",
         "(Id, JobId, Temperature, Humidity, WindSpeed, WindDirection, ResI1, ResI2, ResF1, ResF2, ResF3) VALUES "
         "(3, 1, 1.50000000, 2.50000000, 3.50000000, 'SE', 0, 0, 0.00000000, 0.00000000, 0.00000000);"},
        {ejot_NAMETAG, "INSERT INTO NameTags VALUES (3, 1, 'Gate');",
         "(Id, JobId, Name) VALUES (3, 1, 'Gate');"},
    };
    for (const auto& c : cases) {
        RecordPtr r(CreateJobPersistObject(c.type, 3));
        SCOPED_TRACE(r->GetTableName());
        // The hand-written inserts name no columns, so SQLite assigns their values in the order of
        // this CREATE statement. That order is checked against literal text in the layout test
        // above, which lets this test rely on it.
        ASSERT_TRUE(r->CreateTable(db.get()));
        db.Exec(c.row);
        ASSERT_TRUE(r->Read(db.get()));
        // Column names and values stand side by side in the text, so a value loaded into the wrong
        // member turns up under the wrong name.
        EXPECT_EQ(Text(r->GetInsertSql()), std::string("INSERT INTO ") + r->GetTableName() + " " + c.expected);
    }
}

}  // namespace
