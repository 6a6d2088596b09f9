/*
 * Forks a child that opens and locks the device, and steers it over two pipes. One carries the
 * child's single answer byte, which the constructor waits for. The other never carries data:
 * closing its write end is the signal to let go.
 */
#include <sys/ioctl.h>

#include "tests/Support/PortHolder.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

PortHolder::PortHolder(const std::string& devicePath) {
    int ready[2];
    int release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (::pipe2(release, O_CLOEXEC) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        throw std::runtime_error("pipe failed");
    }
    // Taken before the fork, so the child needs no allocation.
    const char* path = devicePath.c_str();
    m_Pid = ::fork();
    if (m_Pid == 0) {
        // The child: only system calls from here on.
        ::close(ready[0]);
        ::close(release[1]);
        const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
        char ok = fd >= 0 && ::ioctl(fd, TIOCEXCL) == 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
        (void)!::write(ready[1], &ok, 1);
        char c = 0;
        while (::read(release[0], &c, 1) < 0 && errno == EINTR) {
        }
        if (fd >= 0) {
            ::ioctl(fd, TIOCNXCL);
            ::close(fd);
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    if (m_Pid < 0) {
        ::close(ready[0]);
        ::close(release[1]);
        throw std::runtime_error("fork failed");
    }
    m_ReleaseFd = release[1];
    char ok = 0;
    pollfd p{ready[0], POLLIN, 0};
    // A child that dies without answering closes its end, so read returns 0 and the 10 s are not
    // waited out.
    const bool answered = ::poll(&p, 1, 10000) == 1 && ::read(ready[0], &ok, 1) == 1;
    ::close(ready[0]);
    if (!answered || ok != 1) {
        // The destructor does not run when the constructor throws, so the child is ended and
        // reaped here.
        Release();
        throw std::runtime_error("the other process could not hold " + devicePath);
    }
}

PortHolder::~PortHolder() { Release(); }

// Waits for the child's exit, not just the signal. A repeated call finds both members at -1 and
// does nothing.
void PortHolder::Release() {
    if (m_ReleaseFd >= 0) ::close(m_ReleaseFd);  // the child reads the end
    m_ReleaseFd = -1;
    if (m_Pid > 0) {
        int status = 0;
        while (::waitpid(m_Pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    m_Pid = -1;
}

}  // namespace testsupport
