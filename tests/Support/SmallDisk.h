#pragma once
// A small file system that really fills: a tmpfs mounted in a mount
// namespace of the calling process's own, so nothing outside it sees the
// mount. Needs a single-threaded process (a forked child) and the rights to
// mount (tests run as root); Mount says why when it cannot.
//
//   testsupport::ForkOnPipe([&](int out) {
//       std::string why;
//       if (!testsupport::MountSmallDisk(dir, 4096, why)) { ... report why; _exit ... }
//       ... fill it with testsupport::FillDisk(dir / "filler", 8192) ...
//   });
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

inline bool MountSmallDisk(const std::filesystem::path& dir, int kiloBytes, std::string& why) {
    if (unshare(CLONE_NEWNS) != 0) {
        why = std::string("unshare: ") + std::strerror(errno);
        return false;
    }
    // Mounts made here stay here.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why = std::string("private mounts: ") + std::strerror(errno);
        return false;
    }
    std::filesystem::create_directories(dir);
    const std::string options = "size=" + std::to_string(kiloBytes) + "k";
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        why = std::string("mount tmpfs: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Writes `filler` until the file system is full, then gives back `leave`
// bytes of it. False when the file cannot be written at all.
inline bool FillDisk(const std::filesystem::path& filler, off_t leave) {
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const std::vector<char> block(4096, 'x');
    off_t size = 0;
    for (;;) {
        const ssize_t n = write(fd, block.data(), block.size());
        if (n <= 0) break;
        size += n;
    }
    const bool ok = ftruncate(fd, size > leave ? size - leave : 0) == 0;
    close(fd);
    return ok;
}

}  // namespace testsupport
