/*
 * Gives tests a second process, either a program run to its end through the shell with its output
 * collected from files, or a fork of the test itself that reports over a pipe.
 */
#include "tests/Support/ProcessRun.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace testsupport {

namespace {

// A quote inside closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string WholeFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

ProcessRun RunCommand(const std::string& program, const std::vector<std::string>& args,
                      const std::filesystem::path& scratch, const std::filesystem::path& cwd) {
    // Appended piece by piece: GCC 12 at -O2 warns falsely (-Wrestrict) on
    // a literal put before a temporary string.
    std::string cmd;
    if (!cwd.empty()) cmd.append("cd ").append(ShellQuoted(cwd.string())).append(" && ");
    cmd += ShellQuoted(program);
    for (const auto& a : args) cmd.append(" ").append(ShellQuoted(a));
    // The redirections take effect after the cd, so scratch has to be absolute when cwd is given.
    const std::filesystem::path out = scratch / "stdout.txt", err = scratch / "stderr.txt";
    cmd.append(" >").append(ShellQuoted(out.string())).append(" 2>").append(ShellQuoted(err.string()));
    ProcessRun r;
    const int raw = std::system(cmd.c_str());
    // An exit code of 3 gives 3; -1 means the shell could not be started or did not exit normally.
    r.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = WholeFile(out);
    r.err = WholeFile(err);
    return r;
}

ForkedChild ForkOnPipe(const std::function<void(int write)>& child) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return {};
    }
    if (pid == 0) {
        close(fds[0]);
        child(fds[1]);
        // Skips exit handlers and stdio flushing, which would otherwise run on state copied from
        // the parent.
        _exit(0);
    }
    // While the parent held a write end itself, its reads would never reach end-of-file.
    close(fds[1]);
    return {pid, fds[0]};
}

}  // namespace testsupport
