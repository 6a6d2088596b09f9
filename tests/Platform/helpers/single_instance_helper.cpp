// A stand-in for the program in the single-instance tests:
//   single_instance_helper <data root> hold     takes the lock; on SIGTERM writes "saved", releases, exits 0
//   single_instance_helper <data root> ignore   takes the lock and ignores SIGTERM
//   single_instance_helper <data root> take <terminate ms> <kill ms>
//                                               takes the lock (ending a running copy) and exits
// Prints "ACQUIRED <pid>" once it holds the lock (" AFTER AN UNCLEAN END" added
// when the copy before left its PID), or the result's message.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "API/Platform/SingleInstance.h"

namespace {
int g_pipe[2] = {-1, -1};
void OnTerm(int) {
    const char c = 1;
    [[maybe_unused]] auto n = write(g_pipe[1], &c, 1);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 64;
    const std::filesystem::path root = argv[1];
    const std::string mode = argv[2];
    platform::CSingleInstance instance(root);
    platform::CSingleInstance::Waits waits;
    if (mode == "take" && argc >= 5) {
        waits.Terminate = std::chrono::milliseconds(std::atoi(argv[3]));
        waits.Kill = std::chrono::milliseconds(std::atoi(argv[4]));
    }
    if (mode == "hold") {
        if (pipe(g_pipe) != 0) return 70;
        struct sigaction sa {};
        sa.sa_handler = OnTerm;
        sigaction(SIGTERM, &sa, nullptr);
    } else if (mode == "ignore") {
        signal(SIGTERM, SIG_IGN);
    }
    const auto result = instance.Acquire(waits);
    if (result != platform::eInstanceResult::Acquired) {
        std::printf("%s\n", platform::InstanceResultMessage(result));
        std::fflush(stdout);
        return 1;
    }
    std::printf("ACQUIRED %d%s\n", int(getpid()), instance.LastRunUnclean() ? " AFTER AN UNCLEAN END" : "");
    std::fflush(stdout);
    if (mode == "take") return 0;
    if (mode == "hold") {
        char c;
        while (read(g_pipe[0], &c, 1) != 1) {
        }
        // The orderly end: the work is saved before the lock goes.
        std::ofstream(root / "saved") << "saved\n";
        instance.Release();
        return 0;
    }
    for (;;) pause();
}
