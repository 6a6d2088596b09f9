// The leak checker reaches the screen tests: a screen test program that loses
// a block ends with the checker's report, while Qt's own process-long
// allocations stay suppressed (every other screen test passes under it).
#include <gtest/gtest.h>

#include <QWidget>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

[[gnu::noinline]] void LoseABlock() {
    auto* block = new char[4096];
    block[0] = 1;
    // A widget shown and destroyed: Qt's own allocations must not be reported.
    QWidget w;
    w.resize(40, 30);
    w.show();
    block = nullptr;
}

// Run only as the child of the test below.
TEST(LeakCheck, DISABLED_ChildLosesABlock) {
    LoseABlock();
    std::array<char, 8192> scrub{};  // overwrite the stale frame's pointer
    scrub[1] = 2;
    EXPECT_EQ(scrub[1], 2);
}

#if defined(__SANITIZE_ADDRESS__)
TEST(LeakCheck, ALostBlockInAScreenTestIsReported) {
    char self[4096] = {};
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(n, 0);
    const std::string command = std::string("ASAN_OPTIONS=detect_leaks=1 '") + self +
                                "' --gtest_also_run_disabled_tests"
                                " --gtest_filter=LeakCheck.DISABLED_ChildLosesABlock 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    std::array<char, 4096> chunk{};
    while (size_t got = fread(chunk.data(), 1, chunk.size(), pipe)) out.append(chunk.data(), got);
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_NE(WEXITSTATUS(status), 0) << out;
    EXPECT_NE(out.find("detected memory leaks"), std::string::npos) << out;
    EXPECT_NE(out.find("LoseABlock"), std::string::npos) << out;
    // One block of ours: nothing of Qt's is listed.
    EXPECT_NE(out.find("SUMMARY: AddressSanitizer: 4096 byte(s) leaked in 1 allocation(s)"), std::string::npos) << out;
}
#endif

}  // namespace
