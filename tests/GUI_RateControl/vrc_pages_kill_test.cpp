// The power cut after a page of the controller chain was left: a child
// process (this test program run again for one test) leaves page 2 after
// changing the bin level flags, or page 7 after changing the drive types,
// says so and is killed with SIGKILL; the configuration reopened from its
// folder holds what the page showed as stored.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/RigParams.h"
#include "GUI_2/RateControl/VRCPodSetup7.h"
#include "GUI_2/RateControl/VRCSetupPages.h"
#include "tests/GUI_Setup/SetupFixture.h"

namespace fs = std::filesystem;

namespace {

using setuptest::ChooseNamed;

constexpr const char* kChildFd = "AV_VRC_KILL_CHILD_FD";

// In the child: the folder of its configuration, once the page was left.
void Report(const fs::path& folder) {
    const std::string line = folder.string() + "\n";
    const ssize_t n = write(std::atoi(std::getenv(kChildFd)), line.data(), line.size());
    (void)n;
    for (;;) pause();
}

// Runs this program's test `name` as a child, waits for the folder it
// reports, kills the child and returns the folder (empty when the child
// ended without one).
fs::path RunAndKill(const std::string& name) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    // Everything the child needs is made before the fork: only exec runs
    // after it.
    const std::string filter = "--gtest_filter=" + name;
    const std::string fdVar = std::string(kChildFd) + "=" + std::to_string(fds[1]);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(const_cast<char*>(fdVar.c_str()));
    env.push_back(nullptr);
    char* const argv[] = {const_cast<char*>("child"), const_cast<char*>(filter.c_str()),
                          const_cast<char*>("--gtest_also_run_disabled_tests"), nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        execve("/proc/self/exe", argv, env.data());
        _exit(127);
    }
    close(fds[1]);
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    if (pid > 0) {
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended on its own";
    }
    return line;
}

// The child's rig in the configuration reopened from `folder`, checked by
// `check`; the folder is removed afterwards.
template <class Check>
void Reopen(const fs::path& folder, Check check) {
    ASSERT_FALSE(folder.empty()) << "the child did not leave the page";
    {
        CConfigParams config(folder);
        CRigParams* rig = config.GetRigByName("TEST RIG");
        ASSERT_NE(rig, nullptr);
        check(*rig);
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// ---- the children (run only through RunAndKill) ---------------------------------------------

TEST(VrcPagesKillChild, DISABLED_LeavesPage2) {
    if (!std::getenv(kChildFd)) GTEST_SKIP();
    setuptest::SetupFixture s(setuptest::Rig(ect_VRC_8500));
    CRigParams* rig = s.f.Rig();
    auto page = CreateSetupPage<TVRCPodSetup2Form>(nullptr, s.Env(), rig);
    ChooseNamed(*page, 5, "ENABLED");
    ChooseNamed(*page, 7, "ENABLED");
    page->ExitButtonClick();
    page->FinishSetupPage();
    page.reset();
    Report(s.f.Dir.Path());
}

TEST(VrcPagesKillChild, DISABLED_LeavesPage7) {
    if (!std::getenv(kChildFd)) GTEST_SKIP();
    setuptest::SetupFixture s(setuptest::Rig(ect_VRC_8500));
    CRigParams* rig = s.f.Rig();
    for (int n = 1; n <= 4; ++n) rig->VRC8500Params.GetBin(n)->DriveEnabled = true;
    auto page = CreateSetupPage<TVRCPodSetup7Form>(nullptr, s.Env(), rig);
    ChooseNamed(*page, 5, "GEARBOX");
    ChooseNamed(*page, 6, "DC_MOTOR");
    ChooseNamed(*page, 8, "LIQUID");
    page->ExitButtonClick();
    page->FinishSetupPage();
    page.reset();
    Report(s.f.Dir.Path());
}

// ---- the tests ------------------------------------------------------------------------------

TEST(VrcPagesKill, BinLevelFlagsOfPage2SurviveAPowerCut) {
    Reopen(RunAndKill("VrcPagesKillChild.DISABLED_LeavesPage2"), [](CRigParams& rig) {
        const auto& r = rig.VRC8500Params;
        EXPECT_TRUE(r.GetBin(1)->BinLowEnabled.load());
        EXPECT_FALSE(r.GetBin(2)->BinLowEnabled.load());
        EXPECT_TRUE(r.GetBin(3)->BinLowEnabled.load());
        EXPECT_FALSE(r.GetBin(4)->BinLowEnabled.load());
    });
}

TEST(VrcPagesKill, DriveTypesOfPage7SurviveAPowerCut) {
    Reopen(RunAndKill("VrcPagesKillChild.DISABLED_LeavesPage7"), [](CRigParams& rig) {
        const auto& r = rig.VRC8500Params;
        EXPECT_EQ(r.GetBin(1)->DriveType.load(), 3);
        EXPECT_EQ(r.GetBin(2)->DriveType.load(), 1);
        EXPECT_EQ(r.GetBin(3)->DriveType.load(), 0);
        EXPECT_EQ(r.GetBin(4)->DriveType.load(), 10);
    });
}

}  // namespace
