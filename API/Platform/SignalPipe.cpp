/*
 * Turns signals into bytes in a pipe that ordinary code reads. The handler is given no object, so
 * the descriptors live at file scope and one instance owns them. The constructor opens the pipe
 * before it sets the handlers, and the destructor restores the handlers before it closes the pipe.
 * Take empties the pipe and updates the totals, which Count and First refresh by calling it.
 */
#include "API/Platform/SignalPipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace platform {

namespace {
// Written by the handler: plain ints, read only through write().
volatile sig_atomic_t g_writeFd = -1;
int g_readFd = -1;
std::atomic<bool> g_pipeExists{false};

void Handler(int sig) {
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    if (g_writeFd >= 0) [[maybe_unused]] ssize_t n = write(g_writeFd, &byte, 1);
    errno = saved;
}
}  // namespace

CSignalPipe::CSignalPipe(std::vector<int> which) : signals_(std::move(which)) {
    if (g_pipeExists.exchange(true)) return;  // one per process
    owner_ = true;
    int fds[2];
    // Non-blocking serves both ends: a full pipe cannot stall the handler, and Take stops when the
    // pipe is empty.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_readFd = fds[0];
    g_writeFd = fds[1];
    installed_ = true;
    for (int sig : signals_) {
        struct sigaction sa {};
        sa.sa_handler = Handler;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        struct sigaction old {};
        const bool set = sigaction(sig, &sa, &old) == 0;
        installed_ = installed_ && set;
        // Both lists get an entry even when sigaction failed, so their indexes keep matching
        // signals_.
        previous_.push_back(old);
        set_.push_back(set);
    }
}

CSignalPipe::~CSignalPipe() {
    if (!owner_) return;
    for (size_t i = 0; i < set_.size(); ++i)
        if (set_[i]) sigaction(signals_[i], &previous_[i], nullptr);
    if (g_readFd >= 0) {
        const int w = g_writeFd;
        // The handler must see -1 before the close, or it could write into a descriptor number
        // that has been reused.
        g_writeFd = -1;
        close(w);
        close(g_readFd);
        g_readFd = -1;
    }
    g_pipeExists = false;
}

int CSignalPipe::ReadFd() const { return owner_ ? g_readFd : -1; }

std::vector<int> CSignalPipe::Take() {
    std::vector<int> out;
    if (!owner_ || g_readFd < 0) return out;
    unsigned char buf[64];
    for (;;) {
        const ssize_t n = read(g_readFd, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) out.push_back(buf[i]);
    }
    if (first_ == 0 && !out.empty()) first_ = out.front();
    count_ += static_cast<int>(out.size());
    return out;
}

int CSignalPipe::Count() {
    Take();
    return count_;
}

int CSignalPipe::First() {
    Take();
    return first_;
}

const char* SignalName(int sig) {
    switch (sig) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: {
        // The text holds until this thread's next call for an unnamed signal.
        static thread_local char text[24];
        std::snprintf(text, sizeof text, "signal %d", sig);
        return text;
    }
    }
}

}  // namespace platform
