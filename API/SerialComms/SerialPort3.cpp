#include "API/SerialComms/SerialPort3.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

using SteadyClock = std::chrono::steady_clock;

int MsLeftRoundedUp(SteadyClock::time_point deadline) {
    // Rounded up: a wait cut to 0 ms in its last millisecond would spin.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

void Drain(int fd) {
    uint64_t v = 0;
    while (::read(fd, &v, sizeof v) > 0) {
    }
}

}  // namespace

CSerialPort3::CSerialPort3(const std::string& portName, int readTimeoutMs, platform::PortMap& portMap)
    : m_PortName(portName), m_ReadTimeoutMs(readTimeoutMs < 0 ? 0 : readTimeoutMs), m_PortMap(portMap) {
    m_WakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

CSerialPort3::~CSerialPort3() {
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Port.reset();
    }
    if (m_WakeFd >= 0) ::close(m_WakeFd);
}

void CSerialPort3::ReplacePort(int baud) {
    // The old port is closed (lines dropped) before the new one opens: an
    // exclusive device would refuse the new open otherwise.
    m_Port.reset();
    m_Port = std::make_unique<CSerialPort2>(m_PortName, baud, m_ReadTimeoutMs, m_PortMap);
    m_CurrentBaud = baud;
    ++m_OpenCount;
    // A port that is not there (yet) or held by another program is tried
    // again by the passes: a receiver plugged in after start-up must not
    // stay dead until the program restarts.
    m_Lost = !m_Port->IsOpen();
    m_RetryEachPass = false;
    m_RetryAt = SteadyClock::now() + std::chrono::milliseconds(kRetryMs);
}

void CSerialPort3::SetBaudRate(int baud) {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (baud == m_CurrentBaud) return;
    ReplacePort(baud);
}

bool CSerialPort3::Write(const uint8_t* buffer, int length) {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_Port || !m_Port->IsOpen()) return true;
    return m_Port->Write(buffer, length);
}

bool CSerialPort3::Read(uint8_t* buffer, int& count, int length) {
    // The port is replaced only by this (the owning) thread, so reading the
    // pointer needs no lock; closing it does, for the writers.
    CSerialPort2* port = m_Port.get();
    if (!port || !port->IsOpen()) return true;
    if (port->Read(buffer, count, length)) return true;
    if (port->IsHungUp()) {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Port->Close();
        m_Lost = true;
        m_RetryEachPass = true;
    }
    return false;
}

bool CSerialPort3::ReadPass(uint8_t* buffer, int& count, int length, int passMs) {
    count = 0;
    if (m_Port && m_Lost && (m_RetryEachPass || SteadyClock::now() >= m_RetryAt)) {
        // A port that hung up is retried once a pass (the device may be back
        // at once); one that could not be opened every kRetryMs.
        std::lock_guard<std::mutex> lock(m_Lock);
        const bool eachPass = m_RetryEachPass;
        ReplacePort(m_CurrentBaud);
        m_RetryEachPass = eachPass && m_Lost;
    }
    CSerialPort2* port = m_Port.get();
    if (!port || !port->IsOpen()) {
        // No busy loop, and no later than the next try is due.
        int wait = passMs;
        if (m_Port && m_Lost && !m_RetryEachPass) wait = std::min(wait, MsLeftRoundedUp(m_RetryAt) + 1);
        IdleWait(wait);
        return true;
    }
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(m_ReadTimeoutMs);
    pollfd fds[2] = {{port->GetFd(), POLLIN, 0}, {m_WakeFd, POLLIN, 0}};
    int r;
    for (;;) {
        fds[0].revents = fds[1].revents = 0;
        r = ::poll(fds, m_WakeFd >= 0 ? 2 : 1, MsLeftRoundedUp(deadline));
        if (r >= 0 || errno != EINTR) break;
    }
    // The wake is used up here, so remember it: a hang-up seen in the same
    // poll must not then wait out the whole pass.
    bool interrupted = false;
    if (r > 0 && (fds[1].revents & POLLIN)) {
        Drain(m_WakeFd);
        interrupted = true;
    }
    bool hungUp = false;
    if (r > 0 && fds[0].revents) {
        if (!port->ReadNoWait(buffer, count, length)) hungUp = true;
        else if (count == 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) hungUp = true;
    }
    if (!hungUp) return true;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Port->Close();
        m_Lost = true;
        m_RetryEachPass = true;
    }
    // A line that keeps hanging up must not make the link spin.
    if (count == 0 && !interrupted) IdleWait(passMs);
    return false;
}

void CSerialPort3::Interrupt() {
    if (m_WakeFd < 0) return;
    uint64_t one = 1;
    ssize_t n = ::write(m_WakeFd, &one, sizeof one);
    (void)n;
}

void CSerialPort3::IdleWait(int ms) {
    if (ms <= 0) return;
    if (m_WakeFd < 0) {
        ::usleep(static_cast<useconds_t>(ms) * 1000);
        return;
    }
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        pollfd p{m_WakeFd, POLLIN, 0};
        int r = ::poll(&p, 1, MsLeftRoundedUp(deadline));
        if (r > 0) {
            Drain(m_WakeFd);
            return;
        }
        if (r == 0 || errno != EINTR) return;
    }
}

bool CSerialPort3::SetDtr(bool on) {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Port && m_Port->SetDtr(on);
}

bool CSerialPort3::SetRts(bool on) {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Port && m_Port->SetRts(on);
}

bool CSerialPort3::IsOpen() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Port && m_Port->IsOpen();
}

int CSerialPort3::GetBaudRate() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_CurrentBaud;
}

int CSerialPort3::GetOpenCount() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_OpenCount;
}
