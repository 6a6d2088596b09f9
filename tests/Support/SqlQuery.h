#pragma once
// One value from a SQLite file on a read-only connection of its own (a
// busy file is waited for up to 5 s), for checking what reached a job file
// or the configuration database.
#include <cstdint>
#include <filesystem>
#include <string>

namespace testsupport {

// The first column of the first row as text; "<none>" when there is no row
// or the query fails; a NULL value gives "".
std::string QueryText(const std::filesystem::path& file, const std::string& sql);
// The same as a whole number; -1 when there is no row or the query fails.
int64_t QueryInt(const std::filesystem::path& file, const std::string& sql);

// Every row of every table, one line each ("Table: value|value|..."), tables
// by name and rows by rowid, reals in their shortest exact text: two dumps
// are equal exactly when no record was added, removed or changed.
std::string DumpTables(const std::filesystem::path& file);

}  // namespace testsupport
