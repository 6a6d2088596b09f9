#include "tests/Support/SqlQuery.h"

#include <sqlite3.h>

namespace testsupport {

namespace {

// Runs `take` on the first row's statement; false when there is none.
template <class Take>
bool FirstRow(const std::filesystem::path& file, const std::string& sql, Take take) {
    sqlite3* db = nullptr;
    bool found = false;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
            take(s);
            found = true;
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return found;
}

}  // namespace

std::string QueryText(const std::filesystem::path& file, const std::string& sql) {
    std::string out = "<none>";
    FirstRow(file, sql, [&](sqlite3_stmt* s) {
        const unsigned char* text = sqlite3_column_text(s, 0);
        out = text ? reinterpret_cast<const char*>(text) : "";
    });
    return out;
}

int64_t QueryInt(const std::filesystem::path& file, const std::string& sql) {
    int64_t v = -1;
    FirstRow(file, sql, [&](sqlite3_stmt* s) { v = sqlite3_column_int64(s, 0); });
    return v;
}

}  // namespace testsupport
