#pragma once
// Another process holding a serial device the way a program does: opened
// exclusively and locked, until Release. Tests use it to show that a link
// opens a port that was busy at start once the other program lets go.
//
//   testsupport::PortHolder other(pty.SlavePath());   // returns once it holds
//   ... the link cannot open the port ...
//   other.Release();                                  // returns once it let go
#include <string>
#include <sys/types.h>

namespace testsupport {

class PortHolder {
public:
    // Throws when the device cannot be held.
    explicit PortHolder(const std::string& devicePath);
    ~PortHolder();
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    void Release();

private:
    pid_t m_Pid = -1;
    int m_ReleaseFd = -1;
};

}  // namespace testsupport
