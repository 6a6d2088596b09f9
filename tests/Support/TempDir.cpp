/*
 * Makes a uniquely named folder per object and turns two build macros into the sample-data paths.
 */
#include "tests/Support/TempDir.h"

#include <cstdlib>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "avtest-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Collects a removal error instead of throwing it out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path SharedDataDir() { return AV_SHARED_DATA_DIR; }
std::filesystem::path ProjectDataDir() { return AV_PROJECT_DATA_DIR; }

}  // namespace testsupport
