#pragma once
// An export file written as a stream without ever cutting the old one: the
// text goes to a temporary file beside the target, and only Commit (flush,
// fsync, rename over the target, fsync of the folder) makes it the file.
// A failure at any step, or the object going without Commit, removes the
// temporary file and leaves the old target as it was.
#include <filesystem>
#include <string>
#include <string_view>

namespace exchange {

class CExportFile {
public:
    static constexpr size_t kBufferBytes = 64 * 1024;

    explicit CExportFile(std::filesystem::path target);
    ~CExportFile();
    CExportFile(const CExportFile&) = delete;
    CExportFile& operator=(const CExportFile&) = delete;

    // Creates the temporary file (replacing one left by a crash).
    bool Open();
    // Buffered; false once any write failed (later writes are dropped).
    bool Write(std::string_view text);
    bool Commit();
    // Removes the temporary file.
    void Abandon();

    bool Failed() const { return errno_ != 0; }
    // The step and the system's text of the first failure ("write: File too large").
    std::string ErrorText() const;
    const std::filesystem::path& Target() const { return target_; }
    const std::filesystem::path& TemporaryPath() const { return temp_; }

private:
    bool Flush();
    void Fail(const char* step, int error);

    std::filesystem::path target_;
    std::filesystem::path temp_;
    std::string buffer_;
    int fd_ = -1;
    int errno_ = 0;
    std::string failedStep_;
    bool committed_ = false;
};

}  // namespace exchange
