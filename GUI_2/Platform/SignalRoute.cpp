#include "GUI_2/Platform/SignalRoute.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "API/Geometry/LogHub.h"

namespace {
// Written by the handler: plain ints, read only through write().
volatile sig_atomic_t g_writeFd = -1;
int g_readFd = -1;
std::atomic<bool> g_routeExists{false};

void Handler(int sig) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    if (g_writeFd >= 0) [[maybe_unused]] ssize_t n = write(g_writeFd, &byte, 1);
    errno = saved;
}
}  // namespace

TSignalRoute::TSignalRoute(std::vector<int> which, QObject* parent) : QObject(parent), signals_(std::move(which)) {
    if (g_routeExists.exchange(true)) return;  // one route per process
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_routeExists = false;
        return;
    }
    g_readFd = fds[0];
    g_writeFd = fds[1];
    notifier_ = new QSocketNotifier(g_readFd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Drain(); });
    installed_ = true;
    for (int sig : signals_) {
        struct sigaction sa {};
        sa.sa_handler = Handler;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        struct sigaction old {};
        const bool set = sigaction(sig, &sa, &old) == 0;
        installed_ = installed_ && set;
        previous_.push_back(old);
        set_.push_back(set);
    }
}

TSignalRoute::~TSignalRoute() {
    if (g_readFd < 0 || !notifier_) return;
    for (size_t i = 0; i < signals_.size(); ++i) {
        if (set_[i]) sigaction(signals_[i], &previous_[i], nullptr);
    }
    delete notifier_;
    const int w = g_writeFd;
    g_writeFd = -1;
    close(w);
    close(g_readFd);
    g_readFd = -1;
    g_routeExists = false;
}

void TSignalRoute::Drain() {
    try {
        unsigned char buf[64];
        for (;;) {
            const ssize_t n = read(g_readFd, buf, sizeof buf);
            if (n <= 0) break;
            for (ssize_t i = 0; i < n; ++i)
                if (OnSignal) OnSignal(buf[i]);
        }
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}
