#pragma once
// A program run as an operator runs it, through the shell: its exit status
// and what it printed, each stream caught in a file of `scratch`.
//
//   const auto r = testsupport::RunCommand(AV_HEADLESS_PROGRAM, {"--data-root", root}, scratch.Path());
//   EXPECT_EQ(r.status, 0) << r.err;
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessRun {
    int status = -1;  // -1: it did not exit by itself
    std::string out, err;
};

// Started in `cwd` when one is given.
ProcessRun RunCommand(const std::string& program, const std::vector<std::string>& args,
                      const std::filesystem::path& scratch, const std::filesystem::path& cwd = {});

// A child process on a pipe: `child` runs in it with the pipe's writing end
// and does not return (it ends with _exit or is killed; a return ends it
// with status 0); the parent keeps the reading end. Pid -1 when the pipe or
// the fork failed.
struct ForkedChild {
    pid_t Pid = -1;
    int Read = -1;
};
ForkedChild ForkOnPipe(const std::function<void(int write)>& child);

}  // namespace testsupport
