#pragma once
// The built program (and the X server) as child processes for the process
// tests: a child with its standard error on a pipe, its log read back.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace programtest {

// Bounds that only guard against a hung program; the tests wait on
// conditions and end as soon as they hold.
constexpr auto kStartBound = std::chrono::seconds(120);

std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A child process with its standard error on a pipe.
class Process {
public:
    struct Setup {
        std::vector<std::string> Args;           // argv[0] first
        std::vector<std::string> Environment;    // "NAME=value" added or replacing
        std::vector<std::string> Unset;          // names removed
        bool BlockTerminate = false;             // SIGTERM stays pending forever
    };

    explicit Process(const Setup& s) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            bool drop = false;
            for (const auto& u : s.Unset) drop = drop || u == name;
            for (const auto& a : s.Environment) drop = drop || a.substr(0, a.find('=')) == name;
            if (!drop) env.push_back(entry);
        }
        for (const auto& a : s.Environment) env.push_back(a);
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t mask;
        sigemptyset(&mask);
        if (s.BlockTerminate) sigaddset(&mask, SIGTERM);
        posix_spawnattr_setsigmask(&attr, &mask);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
        std::vector<std::string> args = s.Args;
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const int rc = posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        close(fds[1]);
        err_ = fds[0];
        if (rc != 0) throw std::runtime_error("posix_spawn " + args[0]);
    }
    ~Process() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Wait();
        }
        close(err_);
    }
    pid_t Pid() const { return pid_; }
    void Signal(int sig) { kill(pid_, sig); }
    // The wait status.
    int Wait() {
        if (pid_ > 0 && waitpid(pid_, &status_, 0) == pid_) pid_ = -1;
        return status_;
    }
    bool Running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
            pid_ = -1;
            return false;
        }
        return true;
    }
    // Standard error until `what` appears in it or the output ends.
    std::string ErrorUntil(const std::string& what) {
        return ErrorUntil([&](const std::string& text) { return text.find(what) != std::string::npos; });
    }
    // Standard error until `done` holds for it or the output ends.
    std::string ErrorUntil(const std::function<bool(const std::string&)>& done) {
        while (!done(errText_)) {
            pollfd p{err_, POLLIN, 0};
            if (poll(&p, 1, int(std::chrono::milliseconds(kStartBound).count())) <= 0) break;
            char buf[512];
            const ssize_t n = read(err_, buf, sizeof buf);
            if (n <= 0) break;
            errText_.append(buf, size_t(n));
        }
        return errText_;
    }

private:
    pid_t pid_ = -1;
    int err_ = -1;
    int status_ = 0;
    std::string errText_;
};

bool ExitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

// The program writes its log lines itself ("AVLog.Log" in the data root);
// a child that is up has written this many of a line. Polled: another
// process's file.
inline bool WaitForLog(const std::filesystem::path& root, const std::string& line, int count, Process& p) {
    const auto until = std::chrono::steady_clock::now() + kStartBound;
    while (Count(Slurp(root / "AVLog.Log"), line) < count) {
        if (!p.Running() || std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace programtest
