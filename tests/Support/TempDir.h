#pragma once
// A fresh folder under the system temp folder, removed with its contents
// when the object goes.
#include <filesystem>
#include <string>

namespace testsupport {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Paths of the read-only sample data.
std::filesystem::path SharedDataDir();   // ../shared/data (real receiver captures, fields)
std::filesystem::path ProjectDataDir();  // data/ of this repository

}  // namespace testsupport
