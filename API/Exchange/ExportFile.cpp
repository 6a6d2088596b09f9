/*
 * Collects text in a memory buffer and passes it to the descriptor in large blocks, so many small
 * writes cost few system calls. The order is Open, then Write as often as needed, then Commit. The
 * first failure is latched in errno_, and from then on Write, Flush and Commit all refuse.
 */
#include "API/Exchange/ExportFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "API/Platform/Files.h"

namespace exchange {

CExportFile::CExportFile(std::filesystem::path target) : target_(std::move(target)) {
    // Hidden, and with a suffix no export has, so a folder listing never
    // offers a half-written file.
    // (Appended: "." + name draws a false -Wrestrict from GCC 12 at -O3.)
    std::string name = ".";
    name += target_.filename().string();
    name += ".part";
    temp_ = target_.parent_path() / name;
}

CExportFile::~CExportFile() {
    if (!committed_) Abandon();
}

bool CExportFile::Open() {
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        Fail("create", errno);
        return false;
    }
    buffer_.reserve(kBufferBytes);
    return true;
}

void CExportFile::Fail(const char* step, int error) {
    // Later errors usually follow from the first, so only that one is kept. Zero means no failure,
    // hence EIO stands in for it.
    if (errno_ != 0) return;
    errno_ = error != 0 ? error : EIO;
    failedStep_ = step;
}

bool CExportFile::Flush() {
    if (Failed() || fd_ < 0) return false;
    const char* p = buffer_.data();
    size_t left = buffer_.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("write", errno);
            return false;
        }
        // A write may take fewer bytes than offered: with 70000 left and 4096 taken, the loop goes
        // on with 65904.
        p += n;
        left -= static_cast<size_t>(n);
    }
    buffer_.clear();
    return true;
}

bool CExportFile::Write(std::string_view text) {
    if (Failed() || fd_ < 0) return false;
    buffer_.append(text);
    if (buffer_.size() >= kBufferBytes) return Flush();
    return true;
}

bool CExportFile::Commit() {
    if (fd_ < 0 || Failed()) {
        Abandon();
        return false;
    }
    bool ok = Flush();
    // The data must be on disk before the rename, or a power cut could leave the target's name on
    // incomplete contents.
    if (ok && ::fsync(fd_) != 0) {
        Fail("sync", errno);
        ok = false;
    }
    if (::close(fd_) != 0 && ok) {
        Fail("close", errno);
        ok = false;
    }
    // Cleared even when close fails, so Abandon does not close the same descriptor number again.
    fd_ = -1;
    if (ok && ::rename(temp_.c_str(), target_.c_str()) != 0) {
        Fail("rename", errno);
        ok = false;
    }
    if (!ok) {
        Abandon();
        return false;
    }
    committed_ = true;
    platform::SyncFolder(target_.parent_path());
    return true;
}

void CExportFile::Abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!committed_) ::unlink(temp_.c_str());
}

std::string CExportFile::ErrorText() const {
    if (!Failed()) return {};
    return failedStep_ + ": " + std::strerror(errno_);
}

}  // namespace exchange
