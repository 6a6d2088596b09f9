#pragma once
#include <cstdint>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

// The kernel's id of the calling thread (what diagnostics print).
inline uint32_t CurrentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

}  // namespace platform
