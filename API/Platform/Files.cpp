/*
 * Writes, copies, moves and flushes files through POSIX descriptors, and keeps the program's data
 * root. The atomic writers share one path: fill a ".tmp" file beside the target, fsync it, rename
 * it over the target, then flush the folder. Both append functions end in AppendToFile, the capped
 * one under a process-wide mutex. The data root sits in a function-local static behind its own
 * mutex and is filled on first use unless SetDataRoot came earlier.
 */
#include "API/Platform/Files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>
#include <vector>

namespace platform {

namespace {

bool WriteAll(int fd, std::string_view text) {
    const char* p = text.data();
    size_t left = text.size();
    // write may take fewer bytes than asked for, so the loop goes on where it stopped: 10 bytes
    // with 4 taken leaves 6. An empty text writes nothing and succeeds.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            // EINTR means a signal came before a byte was written, so the same bytes are tried
            // again.
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

std::mutex& RotateMutex() {
    static std::mutex m;
    return m;
}

std::mutex& RootMutex() {
    static std::mutex m;
    return m;
}

std::filesystem::path& RootSlot() {
    static std::filesystem::path root;
    return root;
}

bool FsyncFolder(const std::filesystem::path& folder) {
    // A bare file name has an empty parent path, which stands for the current folder here.
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

bool AppendToFile(const std::filesystem::path& path, std::string_view text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    struct stat before {};
    // This size is the point to cut back to after a partial write; when it is unknown, the file is
    // left alone.
    const bool sized = ::fstat(fd, &before) == 0;
    bool ok = WriteAll(fd, text);
    // A write cut short (a full disk) is taken back: the file ends where
    // its last whole text did, not in the middle of this one.
    if (!ok && sized) (void)!::ftruncate(fd, before.st_size);
    // close can still report a write error, so it counts even after a full write.
    if (::close(fd) != 0) ok = false;
    return ok;
}

bool AppendToFileCapped(const std::filesystem::path& path, std::string_view text, uint64_t maxBytes) {
    std::lock_guard<std::mutex> lock(RotateMutex());
    struct stat st {};
    // With maxBytes 100, a file of 90 bytes and a text of 20 make 110 and rotate; 80 and 20 make
    // exactly 100 and do not. An empty file is not rotated, so a text larger than the cap is still
    // written whole.
    if (::stat(path.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) + text.size() > maxBytes &&
        st.st_size > 0) {
        std::filesystem::path old = path;
        old += ".1";
        ::rename(path.c_str(), old.c_str());
    }
    return AppendToFile(path, text);
}

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view data) {
    std::filesystem::path tmp = path;
    tmp += ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // The data must be on the storage before the rename, or a power cut could leave the final name
    // on incomplete contents.
    bool ok = WriteAll(fd, data) && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    // The result is not part of the answer: the new file already stands under its name.
    FsyncFolder(path.parent_path());
    return true;
}

bool CopyFileAtomically(const std::filesystem::path& from, const std::filesystem::path& to) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    std::filesystem::path tmp = to;
    tmp += ".tmp";
    int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    std::vector<char> buf(1 << 16);
    for (;;) {
        ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        if (!WriteAll(out, std::string_view(buf.data(), static_cast<size_t>(n)))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    if (ok && ::fsync(out) != 0) ok = false;
    if (::close(out) != 0) ok = false;
    if (ok) ok = ::rename(tmp.c_str(), to.c_str()) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    FsyncFolder(to.parent_path());
    return true;
}

bool SyncFile(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool SyncFolder(const std::filesystem::path& folder) { return FsyncFolder(folder); }

bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // These errors say the flag is not supported; others, such as EEXIST for a taken name, are
    // final.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    // A file system without the flag: a hard link is made only when the
    // name is free, and then the old name goes.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

bool MoveFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (!ec) return true;
    // Every rename error leads here, not just a move across file systems. A failed copy returns
    // before the original is touched.
    if (!CopyFileAtomically(from, to)) return false;
    std::filesystem::remove(from, ec);
    return true;
}

std::filesystem::path CreateStampedFolder(const std::filesystem::path& parent, const std::string& prefix) {
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::filesystem::path base = parent / (prefix + "-" + stamp);
    std::error_code ec;
    // A failure here needs no test of its own, since create_directory below then fails too and
    // sets ec.
    std::filesystem::create_directories(parent, ec);
    std::filesystem::path folder = base;
    // The first pass tries the bare name; n is the suffix for the pass after it, so the pass with
    // n = 3 tries "-2".
    for (int n = 2; n < 10000; ++n) {
        // create_directory reports false for a folder that was there already.
        if (std::filesystem::create_directory(folder, ec)) return folder;
        if (ec) return {};
        // Appended apart: GCC 12 at -O2 warns falsely (-Wrestrict) on a
        // literal put before a temporary string.
        folder = base;
        folder += "-";
        folder += std::to_string(n);
    }
    return {};
}

std::filesystem::path ExecutableFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path(ec);
    return exe.parent_path();
}

std::filesystem::path DataRoot() {
    std::lock_guard<std::mutex> lock(RootMutex());
    // An empty slot means "not set", so SetDataRoot with an empty path brings the default back.
    if (RootSlot().empty()) RootSlot() = ExecutableFolder();
    return RootSlot();
}

void SetDataRoot(const std::filesystem::path& root) {
    std::lock_guard<std::mutex> lock(RootMutex());
    RootSlot() = root;
}

}  // namespace platform
