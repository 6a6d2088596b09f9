// Only the kernel's termios2 interface is used here (arbitrary line speeds);
// the C library's <termios.h> must not be included in this file.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "API/SerialComms/SerialPort2.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "API/Platform/Numbers.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

int MsLeft(SteadyClock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// poll() on one descriptor, restarted after signals until the time is used.
int PollOne(int fd, short events, int timeoutMs, short& revents) {
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, timeoutMs);
        if (r >= 0) {
            revents = p.revents;
            return r;
        }
        if (errno != EINTR) return -1;
        timeoutMs = MsLeft(deadline);
    }
}

// The speed constant for a standard rate, or BOTHER.
speed_t SpeedCode(int baud) {
    switch (baud) {
    case 110: return B110;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return BOTHER;
    }
}

// Modem-control ioctls fail on lines that have no modem lines (pseudo
// terminals); that is not an error of the port.
bool ModemLine(int fd, bool on, int bit) {
    if (fd < 0) return false;
    int bits = bit;
    if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0) return true;
    return errno == ENOTTY || errno == EINVAL;
}

}  // namespace

CSerialPort2::CSerialPort2(const std::string& portName, int baudRate, int readTimeoutMs, platform::PortMap& portMap)
    : m_PortName(portName), m_BaudRate(baudRate), m_PortMap(portMap) {
    m_Open = Open(portName) && SetBaudRate(platform::FormatInt(baudRate)) && SetTimeouts(readTimeoutMs) && Purge();
}

CSerialPort2::~CSerialPort2() {
    SetRts(false);
    SetDtr(false);
    Close();
}

bool CSerialPort2::Open(const std::string& name) {
    Close();
    m_HungUp = false;
    m_WriteStalled = false;
    m_DevicePath = m_PortMap.Resolve(name);
    if (m_DevicePath.empty()) return false;
    // Only an existing character device: never create a file, never open
    // something that merely happens to sit at the mapped path.
    struct stat st {};
    if (::stat(m_DevicePath.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    int fd = ::open(m_DevicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !::isatty(fd)) {
        ::close(fd);
        return false;
    }
    // Exclusive: the line refuses further opens, and the advisory lock also
    // refuses a second holder that the line's own rule lets through (a
    // privileged process).
    if (::ioctl(fd, TIOCEXCL) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_Fd = fd;
    return true;
}

bool CSerialPort2::SetBaudRate(const std::string& baudText) {
    if (m_Fd < 0) return false;
    auto baud = platform::ParseInt(baudText);
    if (!baud || *baud <= 0 || *baud > 4000000) return false;
    struct termios2 t {};
    if (::ioctl(m_Fd, TCGETS2, &t) != 0) return false;
    // Raw 8N1: no parity, no flow control of any kind, no line editing.
    t.c_iflag = 0;
    t.c_oflag = 0;
    t.c_lflag = 0;
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT) | CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL);
    const speed_t code = SpeedCode(static_cast<int>(*baud));
    t.c_cflag |= CS8 | CREAD | CLOCAL | code;
    t.c_ispeed = static_cast<speed_t>(*baud);
    t.c_ospeed = static_cast<speed_t>(*baud);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::ioctl(m_Fd, TCSETS2, &t) != 0) return false;
    // A driver that cannot run the rate settles on another: refuse rather
    // than talk at the wrong speed.
    struct termios2 back {};
    if (::ioctl(m_Fd, TCGETS2, &back) != 0) return false;
    const double ratio = static_cast<double>(back.c_ospeed) / static_cast<double>(*baud);
    if (ratio < 0.98 || ratio > 1.02) return false;
    if (!SetDtr(true) || !SetRts(false)) return false;
    return true;
}

bool CSerialPort2::SetTimeouts(int ms) {
    if (m_Fd < 0) return false;
    m_ReadTimeoutMs = ms < 0 ? 0 : ms;
    return true;
}

bool CSerialPort2::Purge() {
    if (m_Fd < 0) return false;
    return ::ioctl(m_Fd, TCFLSH, TCIOFLUSH) == 0;
}

void CSerialPort2::Close() {
    if (m_Fd >= 0) {
        // Leave the line open to the next holder.
        ::ioctl(m_Fd, TIOCNXCL);
        ::close(m_Fd);
    }
    m_Fd = -1;
    m_Open = false;
}

bool CSerialPort2::SetRts(bool on) { return ModemLine(m_Fd, on, TIOCM_RTS); }

bool CSerialPort2::SetDtr(bool on) { return ModemLine(m_Fd, on, TIOCM_DTR); }

bool CSerialPort2::ReadNoWait(uint8_t* buffer, int& count, int length) {
    count = 0;
    if (!m_Open || m_Fd < 0 || length <= 0) return true;
    for (;;) {
        ssize_t n = ::read(m_Fd, buffer, static_cast<size_t>(length));
        if (n > 0) {
            count = static_cast<int>(n);
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        // End of file or EIO on a terminal: the line is gone.
        m_HungUp = true;
        return false;
    }
}

bool CSerialPort2::Read(uint8_t* buffer, int& count, int length) {
    count = 0;
    if (!m_Open || m_Fd < 0 || length <= 0) return true;
    short revents = 0;
    int r = PollOne(m_Fd, POLLIN, m_ReadTimeoutMs, revents);
    if (r < 0) return false;
    if (r == 0) return true;
    if (revents & POLLNVAL) {
        m_HungUp = true;
        return false;
    }
    // Buffered bytes are still taken after a hang-up; the read then reports it.
    if (!ReadNoWait(buffer, count, length)) return false;
    if (count == 0 && (revents & (POLLHUP | POLLERR))) {
        m_HungUp = true;
        return false;
    }
    return true;
}

bool CSerialPort2::Write(const uint8_t* buffer, int length) {
    if (!m_Open || m_Fd < 0) return true;
    if (length <= 0) return true;
    // The bytes' own time on the line (10 bits each) plus the bound.
    const int64_t lineMs = static_cast<int64_t>(length) * 10 * 1000 / (m_BaudRate > 0 ? m_BaudRate : 9600);
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(kWriteBoundMs + lineMs);
    int done = 0;
    while (done < length) {
        ssize_t n = ::write(m_Fd, buffer + done, static_cast<size_t>(length - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Once a write has run out of time, later writes do not wait
            // again until the device takes bytes.
            const int wait = m_WriteStalled ? 0 : MsLeft(deadline);
            short revents = 0;
            int r = PollOne(m_Fd, POLLOUT, wait, revents);
            if (r < 0) return false;
            if (r == 0) {
                m_WriteStalled = true;
                return false;
            }
            if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
                m_HungUp = true;
                return false;
            }
            continue;
        }
        if (n < 0 && errno == EIO) m_HungUp = true;
        return false;
    }
    // Only a whole frame taken in time shows the device reads again.
    m_WriteStalled = false;
    return true;
}
