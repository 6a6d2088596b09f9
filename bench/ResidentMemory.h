#pragma once
// The resident size of this process for the memory benchmarks.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace benchmem {

// A size line of /proc/self/status ("VmRSS:", "VmHWM:") in MB; 0 when absent.
inline double StatusMb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::string(key).size();
    while (std::getline(status, line))
        if (line.compare(0, n, key) == 0) return std::stod(line.substr(n)) / 1024.0;
    return 0.0;
}

// Gives freed heap back and resets the kernel's high-water mark (VmHWM).
inline void ResetPeak() {
    malloc_trim(0);
    const int fd = open("/proc/self/clear_refs", O_WRONLY);
    if (fd >= 0) {
        if (write(fd, "5", 1) != 1) {}
        close(fd);
    }
}

}  // namespace benchmem
