#include "API/External/InterfaceBase.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "API/Geometry/LogHub.h"
#include "tests/Support/TempDir.h"

using namespace std::chrono_literals;

namespace {

enum class eFail { None, InitFalse, ThrowStd, ThrowOther };

class CDummyLink : public CInterfaceBase {
public:
    CDummyLink(const std::filesystem::path& root, eFail fail = eFail::None, int passMs = 5)
        : CInterfaceBase(8001, "DummyLink", root), m_Fail(fail), m_PassMs(passMs) {
        DeclareKind(emk_POD_DATA);
    }
    ~CDummyLink() override { TerminateAndWait(); }

    std::atomic<int> Passes{0};
    std::atomic<bool> NotifyEachPass{false};

protected:
    bool InternalInit() override { return m_Fail != eFail::InitFalse; }
    bool InternalExecute() override {
        while (!IsTerminated()) {
            if (!ParkIfPaused()) break;
            ++Passes;
            if (m_Fail == eFail::ThrowStd) throw std::runtime_error("Port gone");
            if (m_Fail == eFail::ThrowOther) throw 7;
            if (NotifyEachPass) {
                CMessagePacketBase* p = new Packet();
                NotifyObservers(emk_POD_DATA, p);
                delete p;
            }
            WaitForWake(m_PassMs);
        }
        return true;
    }

private:
    struct Packet : CMessagePacketBase {
        Packet() : CMessagePacketBase(1, emk_POD_DATA) {}
        bool PutChar(uint8_t) override { return true; }
    };
    eFail m_Fail;
    int m_PassMs;
};

// The hub's copy of each failure goes to a scratch folder, not beside the binary.
class LogFolderEnv : public ::testing::Environment {
public:
    void SetUp() override { SetLogFolder(m_Dir.Path()); }
    testsupport::TempDir m_Dir;
};
const auto* const kLogEnv = ::testing::AddGlobalTestEnvironment(new LogFolderEnv);

template <class Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds limit = 5s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return pred();
}

std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(LinkThread, StartPauseResumeTerminate) {
    testsupport::TempDir dir;
    CDummyLink link(dir.Path());
    EXPECT_EQ(link.Passes.load(), 0) << "created suspended";
    link.Pause();  // not running yet: returns at once
    link.Start();
    ASSERT_TRUE(WaitUntil([&] { return link.Passes.load() >= 3; }));
    EXPECT_TRUE(link.IsInitialised());

    link.Pause();
    const int parked = link.Passes.load();
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(link.Passes.load(), parked) << "a paused link runs no pass";

    link.Start();
    ASSERT_TRUE(WaitUntil([&] { return link.Passes.load() > parked + 2; }));

    link.Pause();
    link.Terminate();  // wakes the parked link
    link.WaitFor();
    EXPECT_TRUE(link.IsFinished());
    EXPECT_FALSE(std::filesystem::exists(link.GetErrorLogPath())) << "a clean end writes nothing";
}

TEST(LinkThread, TerminateAndPauseWakeALongWait) {
    testsupport::TempDir dir;
    CDummyLink link(dir.Path(), eFail::None, 60000);
    link.Start();
    ASSERT_TRUE(WaitUntil([&] { return link.Passes.load() >= 1; }));
    auto t0 = std::chrono::steady_clock::now();
    link.Pause();  // the link is inside a minute-long wait
    link.Start();
    ASSERT_TRUE(WaitUntil([&] { return link.Passes.load() >= 2; }));
    link.TerminateAndWait();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s) << "neither pause nor terminate waited out the pass";
}

TEST(LinkThread, FailedBodiesWriteOneErrorLogLine) {
    struct Case {
        eFail fail;
        bool terminateFirst;
        std::string line;
        bool initialised;
    };
    const Case cases[] = {
        {eFail::InitFalse, false, "API/External/InterfaceBase:119 -- Failed internal init", false},
        {eFail::None, true, "API/External/InterfaceBase:119 -- User Abort", false},
        {eFail::ThrowStd, false, "API/External/InterfaceBase:119 -- Port gone", true},
        {eFail::ThrowOther, false, "API/External/InterfaceBase:125 -- Exception Occurred", true},
    };
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        CDummyLink link(dir.Path(), c.fail);
        if (c.terminateFirst) link.Terminate();
        link.Start();
        link.WaitFor();
        EXPECT_EQ(ReadFile(dir / "Error.Log"), c.line + "\n");
        EXPECT_EQ(link.GetLastErrorText(), c.line);
        EXPECT_EQ(link.IsInitialised(), c.initialised) << c.line;
    }
    // Appended, never replaced.
    testsupport::TempDir dir;
    for (int i = 0; i < 2; ++i) {
        CDummyLink link(dir.Path(), eFail::InitFalse);
        link.Start();
        link.WaitFor();
    }
    EXPECT_EQ(ReadFile(dir / "Error.Log"),
              "API/External/InterfaceBase:119 -- Failed internal init\nAPI/External/InterfaceBase:119 -- Failed internal init\n");
}

struct Gate {
    std::atomic<int> calls{0};
    std::promise<void> entered;
    std::shared_future<void> release;
    std::atomic<bool> first{true};
};

void BlockingObserver(void* user, int32_t, CMessagePacketBase*) {
    auto* g = static_cast<Gate*>(user);
    ++g->calls;
    if (g->first.exchange(false)) {
        g->entered.set_value();
        g->release.wait();
    }
}

TEST(LinkThread, UnsubscribeWaitsForARunningNotification) {
    testsupport::TempDir dir;
    CDummyLink link(dir.Path(), eFail::None, 1);
    Gate gate;
    std::promise<void> go;
    gate.release = go.get_future().share();
    ASSERT_TRUE(link.Subscribe(MessageKindBit(emk_POD_DATA), BlockingObserver, &gate));
    link.NotifyEachPass = true;
    link.Start();
    gate.entered.get_future().wait();

    std::atomic<bool> unsubscribed{false};
    std::thread other([&] {
        link.Unsubscribe(MessageKindBit(emk_POD_DATA), BlockingObserver, &gate);
        unsubscribed = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(unsubscribed.load()) << "the callback is still running";
    go.set_value();
    other.join();
    const int calls = gate.calls.load();
    const int passes = link.Passes.load();
    ASSERT_TRUE(WaitUntil([&] { return link.Passes.load() > passes + 3; }));
    EXPECT_EQ(gate.calls.load(), calls) << "no notification after the unsubscribe returned";
    link.TerminateAndWait();
}

void PauseFromInside(void* user, int32_t, CMessagePacketBase*) { static_cast<CInterfaceBase*>(user)->Pause(); }

TEST(LinkThread, PauseFromTheLinksOwnThreadDoesNotDeadlock) {
    testsupport::TempDir dir;
    CDummyLink link(dir.Path(), eFail::None, 1);
    ASSERT_TRUE(link.Subscribe(MessageKindBit(emk_POD_DATA), PauseFromInside, &link));
    link.NotifyEachPass = true;
    link.Start();
    // The observer pauses the link on its own thread: it parks at its next pass.
    ASSERT_TRUE(WaitUntil([&] { return link.Passes.load() >= 1; }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(link.Passes.load(), 1);
    link.Unsubscribe(MessageKindBit(emk_POD_DATA), PauseFromInside, &link);
    link.Start();
    ASSERT_TRUE(WaitUntil([&] { return link.Passes.load() >= 3; }));
    link.TerminateAndWait();
}

}  // namespace
