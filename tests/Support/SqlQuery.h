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

}  // namespace testsupport
