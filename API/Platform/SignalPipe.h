#pragma once
// SIGTERM, SIGINT and SIGHUP (a second copy, Ctrl+C, a closed terminal or
// session) as ordinary input: the handler only writes the signal's number
// into a non-blocking pipe, and the program reads it where it can end in
// order (the screens through a socket notifier on ReadFd, the headless
// program between its steps).
//
//   platform::CSignalPipe signals;             // handlers set
//   ... if (signals.First() != 0) stop in order ...
//
// One at a time in a process; destroying it puts the previous handlers back.
#include <csignal>
#include <vector>

namespace platform {

class CSignalPipe {
public:
    explicit CSignalPipe(std::vector<int> which = {SIGTERM, SIGINT, SIGHUP});
    ~CSignalPipe();
    CSignalPipe(const CSignalPipe&) = delete;
    CSignalPipe& operator=(const CSignalPipe&) = delete;

    // False when the pipe or a handler could not be set up (or another
    // pipe exists).
    bool Installed() const { return installed_; }
    // The pipe's reading end (readable when a signal came); -1 when none.
    int ReadFd() const;
    // The signals delivered since the last call, in order; none when
    // nothing came (never blocks).
    std::vector<int> Take();
    // The first signal received since the pipe was made (reads what is
    // waiting, as Take does); 0 when none.
    int First();
    // How many signals came since the pipe was made (reads what is
    // waiting, as Take does).
    int Count();

private:
    std::vector<int> signals_;
    std::vector<struct sigaction> previous_;
    std::vector<bool> set_;
    bool owner_ = false;
    bool installed_ = false;
    int first_ = 0;
    int count_ = 0;
};

// "SIGTERM", "SIGINT", "SIGHUP" or "signal N".
const char* SignalName(int sig);

}  // namespace platform
