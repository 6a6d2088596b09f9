// termios2 for the line speed; the C library's <termios.h> is not included.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "tests/Support/PtyPair.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace testsupport {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Whole milliseconds until the deadline, never below 0: poll takes a negative timeout as "wait for
// ever", so a passed deadline must come out as 0.
int MsLeft(SteadyClock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

// The port name is mapped last, once the line is set up, so a constructor that throws leaves no
// mapping behind.
PtyPair::PtyPair(platform::PortMap& map, const std::string& portName) : m_Map(map), m_PortName(portName) {
    m_Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_Master < 0) throw std::runtime_error("posix_openpt failed");
    char name[128] = {};
    if (::grantpt(m_Master) != 0 || ::unlockpt(m_Master) != 0 || ::ptsname_r(m_Master, name, sizeof name) != 0) {
        ::close(m_Master);
        // The destructor does not run for a constructor that throws, so the master is closed by
        // hand before this.
        throw std::runtime_error("pseudo-terminal set-up failed");
    }
    m_SlavePath = name;
    // A serial line echoes nothing: without this the fresh terminal would
    // echo what the device sends before the link sets the line up.
    struct termios2 t {};
    // On Linux these calls on the master act on the terminal settings of the slave, the same ones
    // the link changes later.
    if (::ioctl(m_Master, TCGETS2, &t) == 0) {
        // Zeroing the three flag words also stops newline translation, line editing and signal
        // characters; the control flags, speed included, stay as they were.
        t.c_iflag = 0;
        t.c_oflag = 0;
        t.c_lflag = 0;
        ::ioctl(m_Master, TCSETS2, &t);
    }
    m_SlaveHold = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // Write relies on the master not blocking: a full buffer must give EAGAIN, so that its
    // deadline can apply.
    int flags = ::fcntl(m_Master, F_GETFL);
    ::fcntl(m_Master, F_SETFL, flags | O_NONBLOCK);
    m_Map.Map(portName, m_SlavePath);
}

// The name goes first, so that it no longer leads to a device that is about to close. Vanish may
// already have run; it skips closed descriptors.
PtyPair::~PtyPair() {
    m_Map.Unmap(m_PortName);
    Vanish();
}

// Setting both descriptors to -1 makes a second call harmless, and it is the state the other
// methods test before they touch the line.
void PtyPair::Vanish() {
    if (m_SlaveHold >= 0) ::close(m_SlaveHold);
    m_SlaveHold = -1;
    if (m_Master >= 0) ::close(m_Master);
    m_Master = -1;
}

// Continues after partial writes and waits for room when the buffer is full, within 2 s for the
// call. On false, a first part of the bytes may already have gone out.
bool PtyPair::Write(std::string_view bytes) {
    if (m_Master < 0) return false;
    size_t done = 0;
    const auto deadline = SteadyClock::now() + std::chrono::seconds(2);
    while (done < bytes.size()) {
        ssize_t n = ::write(m_Master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{m_Master, POLLOUT, 0};
            if (::poll(&p, 1, MsLeft(deadline)) <= 0) return false;
            continue;
        }
        return false;
    }
    return true;
}

// Returns what has come by the deadline, which may be fewer than `want` bytes or none. A hang-up
// or read error also ends it, with the bytes so far.
std::string PtyPair::Read(size_t want, std::chrono::milliseconds timeout) {
    std::string out;
    if (m_Master < 0) return out;
    const auto deadline = SteadyClock::now() + timeout;
    while (out.size() < want) {
        pollfd p{m_Master, POLLIN, 0};
        int r = ::poll(&p, 1, MsLeft(deadline));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        char buf[4096];
        size_t room = want - out.size();
        // Never takes more than is still wanted, so later bytes stay for the next call: for want =
        // 5000 the reads ask for at most 4096 and, after a full first one, 904.
        ssize_t n = ::read(m_Master, buf, room < sizeof buf ? room : sizeof buf);
        if (n > 0) out.append(buf, static_cast<size_t>(n));
        else if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        else break;
    }
    return out;
}

std::string PtyPair::ReadAll(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
    std::string out;
    if (m_Master < 0) return out;
    const auto deadline = SteadyClock::now() + timeout;
    for (;;) {
        int wait = MsLeft(deadline);
        // Each wait is the shorter of the quiet time and the time left: with quiet 50 ms and 20 ms
        // left it waits 20 ms.
        if (wait > quiet.count()) wait = static_cast<int>(quiet.count());
        pollfd p{m_Master, POLLIN, 0};
        int r = ::poll(&p, 1, wait);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        char buf[4096];
        ssize_t n = ::read(m_Master, buf, sizeof buf);
        if (n > 0) out.append(buf, static_cast<size_t>(n));
        else if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        else break;
    }
    return out;
}

int PtyPair::PendingFromLink() const {
    int n = 0;
    if (m_Master < 0 || ::ioctl(m_Master, FIONREAD, &n) != 0) return 0;
    return n;
}

int PtyPair::PendingToLink() const {
    int n = 0;
    // Asked on the held slave descriptor, because the input queue belongs to the terminal and is
    // shared by all who have the slave open.
    if (m_SlaveHold < 0 || ::ioctl(m_SlaveHold, FIONREAD, &n) != 0) return 0;
    return n;
}

int PtyPair::LineBaud() const {
    if (m_Master < 0) return 0;
    struct termios2 t {};
    if (::ioctl(m_Master, TCGETS2, &t) != 0) return 0;
    // termios2 carries the speed as a plain number, so 19200 reads back as 19200 without a table
    // of speed codes.
    return static_cast<int>(t.c_ospeed);
}

bool PtyPair::LineIsRaw8N1() const {
    if (m_Master < 0) return false;
    struct termios2 t {};
    if (::ioctl(m_Master, TCGETS2, &t) != 0) return false;
    // CSIZE is a mask of several bits, so it is compared with CS8; parity, a second stop bit and
    // hardware flow control must all be off.
    const bool eightN1 = (t.c_cflag & CSIZE) == CS8 && !(t.c_cflag & (PARENB | CSTOPB | CRTSCTS));
    const bool noSoftFlow = !(t.c_iflag & (IXON | IXOFF | IXANY));
    const bool noEditing = !(t.c_lflag & (ICANON | ECHO | ISIG)) && !(t.c_oflag & OPOST) && !(t.c_iflag & ICRNL);
    return eightN1 && noSoftFlow && noEditing;
}

}  // namespace testsupport
