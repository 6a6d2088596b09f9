#pragma once
// Builds job files for the job store's tests and benchmarks on a raw SQLite
// connection, in the file format the job records write. Header-only so the
// benchmarks can use it without the test support library.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include "API/JobPersist/JobPersistObjects.h"

namespace testsupport {

class JobFileWriter {
public:
    // Opens (creating) the file; with `tables` creates all sixteen tables,
    // with `header` also the header row (Id 1).
    explicit JobFileWriter(const std::filesystem::path& file, bool tables = true, bool header = true) {
        if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("cannot open " + file.string());
        Exec("BEGIN;");
        if (tables) {
            for (uint8_t t = 0; t < kJobObjectTypeCount; ++t) {
                std::unique_ptr<CJobPersistObject> r(CreateJobPersistObject(t, 0));
                if (!r->CreateTable(db_)) throw std::runtime_error(std::string("create ") + r->GetTableName());
            }
        }
        if (header) {
            CJobData h(1);
            h.Name = "Generated";
            Insert(h);
        }
    }
    ~JobFileWriter() {
        Finish();
        sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    JobFileWriter(const JobFileWriter&) = delete;
    JobFileWriter& operator=(const JobFileWriter&) = delete;

    sqlite3* Db() const { return db_; }
    void Exec(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::string e = err ? err : "?";
            sqlite3_free(err);
            throw std::runtime_error(sql + ": " + e);
        }
    }
    void Insert(CJobPersistObject& r) {
        if (!r.Insert(db_)) throw std::runtime_error(std::string("insert into ") + r.GetTableName());
    }

    // Coverage rows in bulk through one prepared statement (same values the
    // record's own INSERT writes).
    void InsertCoverage(const CCoverageData& c) {
        if (!coverageStmt_) {
            std::string sql = "INSERT INTO CoverageData (" + JobTableColumnList(ejot_COVERAGE) + ") VALUES (";
            for (int i = 0; i < JobTableColumnCount(ejot_COVERAGE); ++i) sql += i ? ",?" : "?";
            sql += ");";
            sqlite3_prepare_v2(db_, sql.c_str(), -1, &coverageStmt_, nullptr);
        }
        sqlite3_stmt* s = coverageStmt_;
        int i = 1;
        auto u = [&](int64_t v) { sqlite3_bind_int64(s, i++, static_cast<int64_t>(static_cast<uint32_t>(v))); };
        auto d = [&](double v) { sqlite3_bind_double(s, i++, v); };
        u(c.Id); u(c.JobId); d(c.LEasting); d(c.LNorthing); d(c.REasting); d(c.RNorthing); u(c.Seconds); u(0);
        d(c.AntennaHeight); d(c.AntennaHeight); u(c.HDOP); u(c.GPSQuality); u(c.Satelites); u(1);
        for (int k = 0; k < 4; ++k) u(c.Bin1Id);
        for (int k = 0; k < 4; ++k) d(c.Bin1Rate);
        for (int k = 0; k < 4; ++k) d(c.Bin1VolUsed);
        u(c.SectionsStatus); u(c.SectionsId); u(c.WeatherId); u(c.SundryDataId); u(c.AutoSteering ? 1 : 0);
        u(c.StatusField); u(0); u(0); d(0); d(0); d(0);
        if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
        sqlite3_reset(s);
    }
    // Finalizes the bulk statement (the destructor does it too).
    void Finish() {
        if (coverageStmt_) sqlite3_finalize(coverageStmt_);
        coverageStmt_ = nullptr;
    }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* coverageStmt_ = nullptr;
};

struct GeneratedJob {
    int32_t CoverageRows = 0;
    int32_t RunLines = 0;
    int32_t BoundaryVertices = 0;
    int32_t Sections = 0;
    int32_t Bins = 0;
};

// A field worked with a 24 m boom: passes 24 m apart, one coverage row per
// metre of a 1000 m pass, run lines in 10 m segments (one curved line per
// pass) and a boundary of `boundaryVertices` around it. 42,000 rows make a
// 100 ha job (42 passes over 1000 x 1000 m).
inline GeneratedJob MakeFieldJob(const std::filesystem::path& file, int32_t coverageRows = 42000,
                                 int32_t runLines = 4200, int32_t boundaryVertices = 1000) {
    const double x0 = 500000.0, y0 = 5800000.0, boom = 24.0, passLength = 1000.0;
    GeneratedJob g;
    JobFileWriter w(file);
    {
        CSectionData s(1);
        const double widths[3] = {8.0, 8.0, 8.0};
        s.SetSections(3, widths);
        w.Insert(s);
        g.Sections = 1;
        for (int bin = 1; bin <= 4; ++bin) {
            CBinData b(static_cast<uint32_t>(bin + 1));
            b.BinNum = bin;
            w.Insert(b);
        }
        g.Bins = 4;
        const int32_t rowsPerPass = static_cast<int32_t>(passLength);
        for (int32_t i = 0; i < coverageRows; ++i) {
            const int32_t pass = i / rowsPerPass;
            const double y = y0 + (i % rowsPerPass) + 0.5;
            const double xc = x0 + pass * boom + boom / 2;
            CCoverageData c(static_cast<uint32_t>(i + 1));
            c.JobId = 1;
            c.LEasting = xc - boom / 2;
            c.REasting = xc + boom / 2;
            c.LNorthing = c.RNorthing = y;
            c.Seconds = 1700000000 + i / 5;
            c.AntennaHeight = 101.5f;
            c.HDOP = 1;
            c.GPSQuality = 4;
            c.Satelites = 12;
            c.Bin1Id = 2;
            c.Bin1Rate = 80.0f;
            c.Bin1VolUsed = 0.25f;
            c.SectionsStatus = 7;
            c.SectionsId = 1;
            c.StatusField = 1;
            w.InsertCoverage(c);
        }
        g.CoverageRows = coverageRows;
        const int32_t segmentsPerLine = 100;
        for (int32_t i = 0; i < runLines; ++i) {
            const int32_t line = i / segmentsPerLine;
            const double x = x0 + line * boom;
            const double y = y0 + (i % segmentsPerLine) * 10.0;
            CRunLineData r(static_cast<uint32_t>(i + 1));
            r.JobId = 1;
            r.LEasting = r.REasting = x;
            r.LNorthing = y;
            r.RNorthing = y + 10.0;
            w.Insert(r);
        }
        g.RunLines = runLines;
        const double side = passLength;
        for (int32_t i = 0; i < boundaryVertices; ++i) {
            const double t = 4.0 * side * i / boundaryVertices;  // distance along the perimeter
            double x, y;
            if (t < side) { x = t; y = 0; }
            else if (t < 2 * side) { x = side; y = t - side; }
            else if (t < 3 * side) { x = 3 * side - t; y = side; }
            else { x = 0; y = 4 * side - t; }
            CBoundaryData b(static_cast<uint32_t>(i + 1));
            b.JobId = 1;
            b.PolyId = 1;
            b.Easting = x0 + x;
            b.Northing = y0 + y;
            w.Insert(b);
        }
        g.BoundaryVertices = boundaryVertices;
    }
    return g;
}

inline std::string ReadFileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace testsupport
