/*
 * Reads values out of a SQLite file for tests to compare. The two single-value queries share
 * FirstRow, which opens the file, hands the first row to a callback and closes again, so no
 * connection outlives a call. DumpTables keeps one connection while it lists the tables and then
 * writes out their rows. Failures come back as marker values or marker text, not as exceptions.
 */
#include "tests/Support/SqlQuery.h"

#include <sqlite3.h>

#include <vector>

#include "API/Platform/Numbers.h"

namespace testsupport {

namespace {

// Runs `take` on the first row's statement; false when there is none.
template <class Take>
bool FirstRow(const std::filesystem::path& file, const std::string& sql, Take take) {
    sqlite3* db = nullptr;
    bool found = false;
    // Read-only also means that a missing file fails to open instead of being created empty.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
            // `take` has to copy what it needs: text from a column is gone once the statement is
            // finalized.
            take(s);
            found = true;
        }
        // The statement is still null when prepare failed, and finalizing null does nothing.
        sqlite3_finalize(s);
    }
    // Needed after a failed open too, since SQLite usually hands back a handle even then.
    sqlite3_close(db);
    return found;
}

}  // namespace

std::string QueryText(const std::filesystem::path& file, const std::string& sql) {
    // Stays as it is when FirstRow never calls the lambda, which keeps "no row" apart from a NULL
    // value.
    std::string out = "<none>";
    FirstRow(file, sql, [&](sqlite3_stmt* s) {
        const unsigned char* text = sqlite3_column_text(s, 0);
        out = text ? reinterpret_cast<const char*>(text) : "";
    });
    return out;
}

int64_t QueryInt(const std::filesystem::path& file, const std::string& sql) {
    int64_t v = -1;
    // SQLite converts here: a NULL gives 0, not -1.
    FirstRow(file, sql, [&](sqlite3_stmt* s) { v = sqlite3_column_int64(s, 0); });
    return v;
}

std::string DumpTables(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    std::string out;
    auto each = [&](const std::string& sql, auto&& row) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            // A failed query leaves a line in the dump, so it shows up in a comparison instead of
            // passing for an empty table.
            out += "<query failed: " + sql + ">\n";
        } else {
            while (sqlite3_step(s) == SQLITE_ROW) row(s);
        }
        sqlite3_finalize(s);
    };
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "<unreadable>";
    }
    sqlite3_busy_timeout(db, 5000);
    // The names are collected first, so the listing statement is finished before the tables are
    // read.
    std::vector<std::string> tables;
    each("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name",
         [&](sqlite3_stmt* s) { tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))); });
    for (const std::string& t : tables)
        each("SELECT * FROM \"" + t + "\" ORDER BY rowid", [&](sqlite3_stmt* s) {
            out += t + ":";
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                // A space before the first value and a bar before the others, as in "Jobs:
                // 1|NULL|2.5".
                out += c ? "|" : " ";
                switch (sqlite3_column_type(s, c)) {
                    case SQLITE_NULL: out += "NULL"; break;
                    case SQLITE_INTEGER: out += platform::FormatInt(sqlite3_column_int64(s, c)); break;
                    case SQLITE_FLOAT: out += platform::FormatDouble(sqlite3_column_double(s, c)); break;
                    default: {
                        const unsigned char* text = sqlite3_column_text(s, c);
                        out += text ? reinterpret_cast<const char*>(text) : "";
                    }
                }
            }
            out += "\n";
        });
    sqlite3_close(db);
    return out;
}

}  // namespace testsupport
