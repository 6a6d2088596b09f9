#include "API/External/InterfaceBase.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <future>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "API/Geometry/LogHub.h"
#include "tests/Support/TempDir.h"

using namespace std::chrono_literals;

namespace {

// How the link's run is made to fail: not at all, by InternalInit returning false, by a standard
// exception, or by something thrown that is no std::exception.
enum class eFail { None, InitFalse, ThrowStd, ThrowOther };

// A link that counts its passes and, when told to, notifies one packet in each. The wait between
// passes can be set, so a test can choose quick passes or one very long wait.
class CDummyLink : public CInterfaceBase {
public:
    CDummyLink(const std::filesystem::path& root, eFail fail = eFail::None, int passMs = 5)
        : CInterfaceBase(8001, "DummyLink", root), m_Fail(fail), m_PassMs(passMs) {
        DeclareKind(emk_POD_DATA);
    }
    // Ends the thread while this part of the object still exists; the body uses its members and
    // its overrides.
    ~CDummyLink() override { TerminateAndWait(); }

    // Atomic because the test reads the count and sets the switch while the link's thread runs.
    std::atomic<int> Passes{0};
    std::atomic<bool> NotifyEachPass{false};

protected:
    bool InternalInit() override { return m_Fail != eFail::InitFalse; }
    bool InternalExecute() override {
        while (!IsTerminated()) {
            // Parks before the pass is counted, so Passes stands still while the link is paused.
            // False means it should end instead of going on.
            if (!ParkIfPaused()) break;
            ++Passes;
            // Thrown from the body, after InternalInit succeeded, so these links still count as
            // initialised.
            if (m_Fail == eFail::ThrowStd) throw std::runtime_error("Port gone");
            if (m_Fail == eFail::ThrowOther) throw 7;
            if (NotifyEachPass) {
                CMessagePacketBase* p = new Packet();
                NotifyObservers(emk_POD_DATA, p);
                // The packet is gone once the observers have returned; a pointer kept by one of
                // them would dangle.
                delete p;
            }
            // A wait that Pause and Terminate can cut short, which a plain sleep would not allow.
            WaitForWake(m_PassMs);
        }
        return true;
    }

private:
    struct Packet : CMessagePacketBase {
        Packet() : CMessagePacketBase(1, emk_POD_DATA) {}
        bool PutChar(uint8_t) override { return true; }
    };
    // Set in the constructor, before the thread starts, and not changed afterwards, so it needs no
    // lock.
    eFail m_Fail;
    int m_PassMs;
};

// The hub's copy of each failure goes to a scratch folder, not beside the binary.
class LogFolderEnv : public ::testing::Environment {
public:
    void SetUp() override { SetLogFolder(m_Dir.Path()); }
    testsupport::TempDir m_Dir;
};
// Registered while the program's statics are set up, so the log folder is in place before the
// first test. GoogleTest owns the object and deletes it.
const auto* const kLogEnv = ::testing::AddGlobalTestEnvironment(new LogFolderEnv);

template <class Pred>
bool WaitUntilTrue(Pred pred, std::chrono::milliseconds limit = 5s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return pred();
}

// Read as binary, so line ends are compared just as they were written. A file that is missing
// gives an empty string.
std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Takes one link through its whole life, ending it while it is parked, so Terminate has to wake it
// before WaitFor can return.
TEST(LinkThread, StartPauseResumeTerminate) {
    testsupport::TempDir dir;
    CDummyLink link(dir.Path());
    EXPECT_EQ(link.Passes.load(), 0) << "created suspended";
    link.Pause();  // not running yet: returns at once
    link.Start();
    ASSERT_TRUE(WaitUntilTrue([&] { return link.Passes.load() >= 3; }));
    EXPECT_TRUE(link.IsInitialised());

    link.Pause();
    // Read after Pause has returned. The link is parked by then, so the count can no longer move.
    const int parked = link.Passes.load();
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(link.Passes.load(), parked) << "a paused link runs no pass";

    link.Start();
    ASSERT_TRUE(WaitUntilTrue([&] { return link.Passes.load() > parked + 2; }));

    link.Pause();
    link.Terminate();  // wakes the parked link
    link.WaitFor();
    EXPECT_TRUE(link.IsFinished());
    EXPECT_FALSE(std::filesystem::exists(link.GetErrorLogPath())) << "a clean end writes nothing";
}

// The passes are a minute apart, so the second pass can come within the 5 s limit only if the wait
// was broken off.
TEST(LinkThread, TerminateAndPauseWakeALongWait) {
    testsupport::TempDir dir;
    CDummyLink link(dir.Path(), eFail::None, 60000);
    link.Start();
    ASSERT_TRUE(WaitUntilTrue([&] { return link.Passes.load() >= 1; }));
    auto t0 = std::chrono::steady_clock::now();
    link.Pause();  // the link is inside a minute-long wait
    link.Start();
    ASSERT_TRUE(WaitUntilTrue([&] { return link.Passes.load() >= 2; }));
    link.TerminateAndWait();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s) << "neither pause nor terminate waited out the pass";
}

// Each way to fail leaves a single line in the log, and the same line as the link's last error
// text. Terminating before the start counts as a failure too, a user abort that leaves the link
// uninitialised.
TEST(LinkThread, FailedBodiesWriteOneErrorLogLine) {
    struct Case {
        eFail fail;
        bool terminateFirst;
        std::string line;
        bool initialised;
    };
    const Case cases[] = {
        {eFail::InitFalse, false, R"(API\External\InterfaceBase:119 -- Failed internal init)", false},
        {eFail::None, true, R"(API\External\InterfaceBase:119 -- User Abort)", false},
        {eFail::ThrowStd, false, R"(API\External\InterfaceBase:119 -- Port gone)", true},
        {eFail::ThrowOther, false, R"(API\External\InterfaceBase:125 -- Exception Occurred)", true},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so the file can be compared whole.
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
    constexpr const char* kInitLine = R"(API\External\InterfaceBase:119 -- Failed internal init)";
    testsupport::TempDir dir;
    // Two links fail one after the other in the same folder, so the file must hold the line twice.
    for (int i = 0; i < 2; ++i) {
        CDummyLink link(dir.Path(), eFail::InitFalse);
        link.Start();
        link.WaitFor();
    }
    EXPECT_EQ(ReadFile(dir / "Error.Log"),
              std::string(kInitLine) + "\n" + kInitLine + "\n");
}

// Holds the first notification inside its callback until the test lets it go; later ones only
// count.
struct Gate {
    std::atomic<int> calls{0};
    std::promise<void> entered;
    std::shared_future<void> release;
    std::atomic<bool> first{true};
};

void BlockingObserver(void* user, int32_t, CMessagePacketBase*) {
    auto* g = static_cast<Gate*>(user);
    ++g->calls;
    // The exchange gives true to one call only, so the promise is set once.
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
    // Set before the subscription, because the callback waits on it as soon as the first packet
    // comes.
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
    // Time for the other thread to enter Unsubscribe, which must now be stuck behind the callback.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(unsubscribed.load()) << "the callback is still running";
    go.set_value();
    other.join();
    // Taken after Unsubscribe has returned. At least four more passes then follow, each sending a
    // packet, and the count must stay the same.
    const int calls = gate.calls.load();
    const int passes = link.Passes.load();
    ASSERT_TRUE(WaitUntilTrue([&] { return link.Passes.load() > passes + 3; }));
    EXPECT_EQ(gate.calls.load(), calls) << "no notification after the unsubscribe returned";
    link.TerminateAndWait();
}

void PauseFromInside(void* user, int32_t, CMessagePacketBase*) { static_cast<CInterfaceBase*>(user)->Pause(); }

// Pause called from inside a callback cannot wait for the link to park, because the link's thread
// is the one calling. It only leaves the request, and ParkIfPaused takes it up before pass 2 is
// counted, so Passes stays at 1.
TEST(LinkThread, PauseFromTheLinksOwnThreadDoesNotDeadlock) {
    testsupport::TempDir dir;
    CDummyLink link(dir.Path(), eFail::None, 1);
    ASSERT_TRUE(link.Subscribe(MessageKindBit(emk_POD_DATA), PauseFromInside, &link));
    link.NotifyEachPass = true;
    link.Start();
    // The observer pauses the link on its own thread: it parks at its next pass.
    ASSERT_TRUE(WaitUntilTrue([&] { return link.Passes.load() >= 1; }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(link.Passes.load(), 1);
    // Has to come before the restart, or the next packet would pause the link again.
    link.Unsubscribe(MessageKindBit(emk_POD_DATA), PauseFromInside, &link);
    link.Start();
    ASSERT_TRUE(WaitUntilTrue([&] { return link.Passes.load() >= 3; }));
    link.TerminateAndWait();
}

// A link that builds one packet per pass on the heap, notifies it, then
// scribbles over it and deletes it, as the real links do with theirs; and
// passes a line of text to its raw observers with a code shorter than the
// text.
class CSequenceLink : public CInterfaceBase {
public:
    struct Packet : CMessagePacketBase {
        explicit Packet(int32_t seq) : CMessagePacketBase(seq, emk_POD_DATA) {}
        bool PutChar(uint8_t) override { return true; }
        // The base copies its own fields and this adds Value. The cast relies on the other packet
        // being of this type too.
        void CopyFrom(const CMessagePacketBase& other) override {
            CMessagePacketBase::CopyFrom(other);
            Value = static_cast<const Packet&>(other).Value;
        }
        int32_t Value = 0;
    };

    explicit CSequenceLink(const std::filesystem::path& root) : CInterfaceBase(8001, "KV_D70Interface", root) {
        DeclareKind(emk_POD_DATA);
    }
    ~CSequenceLink() override { TerminateAndWait(); }

protected:
    bool InternalInit() override { return true; }
    bool InternalExecute() override {
        int32_t seq = 0;
        while (!IsTerminated()) {
            if (!ParkIfPaused()) break;
            ++seq;
            auto* p = new Packet(seq);
            // Derived from the sequence number, so a test can tell whether number and content
            // belong together: packet 7 carries 70.
            p->Value = seq * 10;
            NotifyObservers(emk_POD_DATA, p);
            p->Value = -1;  // reused by the link once Notify returned
            delete p;
            const std::string line = "$TX-" + std::to_string(seq) + "-TAIL";
            // The code leaves out the five characters of "-TAIL": for pass 7 the text "$TX-7-TAIL"
            // has 10 characters and the code is 5, which covers "$TX-7".
            NotifyRaw(static_cast<int32_t>(line.size() - 5), line.c_str());
            WaitForWake(1);
        }
        return true;
    }
};

// The kernel's side of a subscription: under its queue lock it copies the
// notified packet into a packet of its own, queues it and wakes its thread.
struct KernelStandIn {
    // Guards the queue, which the link's thread fills and the test's thread empties.
    std::mutex queueLock;
    std::condition_variable wake;
    std::deque<std::unique_ptr<CMessagePacketBase>> queue;

    static void QueuePacket(void* user, int32_t kind, CMessagePacketBase* packet) {
        auto* k = static_cast<KernelStandIn*>(user);
        std::unique_ptr<CMessagePacketBase> copy;
        // Made with sequence number 0, which CopyFrom then replaces. A kind with no packet type
        // here is dropped before the lock is taken.
        if (kind == emk_POD_DATA) copy = std::make_unique<CSequenceLink::Packet>(0);
        if (!copy) return;
        std::lock_guard<std::mutex> lock(k->queueLock);
        copy->CopyFrom(*packet);
        k->queue.push_back(std::move(copy));
        k->wake.notify_one();
    }
    // Takes the next queued packet, waiting for one at most `limit`.
    std::unique_ptr<CMessagePacketBase> Take(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(queueLock);
        // Returns at once if a packet is already queued, and gives null when the limit passes with
        // none.
        if (!wake.wait_for(lock, limit, [&] { return !queue.empty(); })) return nullptr;
        auto p = std::move(queue.front());
        queue.pop_front();
        return p;
    }
};

// A diagnostics page's raw-text observer: while its capture is on, it keeps
// the first `code` characters of each text under its own lock.
struct RawPageStandIn {
    // Guards both the switch and the buffer, as texts arrive on the link's thread while the test
    // switches and reads.
    std::mutex lock;
    bool capture = false;
    std::string buffer;

    static void OnRawText(void* form, int32_t code, const char* text) {
        auto* page = static_cast<RawPageStandIn*>(form);
        std::lock_guard<std::mutex> guard(page->lock);
        if (page->capture) page->buffer.append(text, static_cast<size_t>(code));
    }
    void SetCapture(bool on) {
        std::lock_guard<std::mutex> guard(lock);
        capture = on;
    }
    // Returns a copy, so the caller can examine it while more text comes in.
    std::string Text() {
        std::lock_guard<std::mutex> guard(lock);
        return buffer;
    }
};

TEST(LinkThread, KernelQueuesItsOwnCopiesOfTheLinksPackets) {
    testsupport::TempDir dir;
    CSequenceLink link(dir.Path());
    KernelStandIn kernel;
    // Subscribed before the start, so the first packet to arrive is number 1 and the loop below
    // can count along.
    ASSERT_TRUE(link.Subscribe(0x90, KernelStandIn::QueuePacket, &kernel));  // the kernel's pod mask
    link.Start();
    for (int32_t want = 1; want <= 20; ++want) {
        auto p = kernel.Take(5s);
        ASSERT_NE(p, nullptr) << "packet " << want;
        EXPECT_EQ(p->GetSequenceNumber(), want) << "in order, none lost";
        EXPECT_EQ(static_cast<CSequenceLink::Packet&>(*p).Value, want * 10) << "the copy outlives the link's packet";
    }
    // Unsubscribe first, then clear: the other way round a packet could still slip in between and
    // the final check would fail.
    link.Unsubscribe(0x90, KernelStandIn::QueuePacket, &kernel);
    {
        std::lock_guard<std::mutex> lock(kernel.queueLock);
        kernel.queue.clear();
    }
    // Once Unsubscribe returned, nothing more reaches the kernel.
    RawPageStandIn marker;
    marker.SetCapture(true);
    link.SubscribeRaw(RawPageStandIn::OnRawText, &marker);
    // The marker fills only while the link goes on making passes, so more than 40 characters prove
    // that several packets were sent without reaching the kernel.
    ASSERT_TRUE(WaitUntilTrue([&] { return marker.Text().size() > 40; }));
    // The kernel and the marker are destroyed before the link, so its thread must end while both
    // still exist.
    link.TerminateAndWait();
    std::lock_guard<std::mutex> lock(kernel.queueLock);
    EXPECT_TRUE(kernel.queue.empty());
}

TEST(LinkThread, RawPageKeepsTheFirstCodeCharactersWhileCapturing) {
    testsupport::TempDir dir;
    CSequenceLink link(dir.Path());
    RawPageStandIn page;
    link.SubscribeRaw(RawPageStandIn::OnRawText, &page);
    link.Start();
    // Switched on with the link already running, so the first number kept need not be 1; the test
    // checks only that the numbers follow on.
    page.SetCapture(true);
    ASSERT_TRUE(WaitUntilTrue([&] { return page.Text().size() > 30; }));
    page.SetCapture(false);
    // Final once the capture is off: the switch and the append share a lock, so no text can be
    // halfway in.
    const std::string kept = page.Text();
    // Several passes later nothing was added.
    RawPageStandIn later;
    later.SetCapture(true);
    link.SubscribeRaw(RawPageStandIn::OnRawText, &later);
    // A second page that is still capturing shows the link kept sending while the first page
    // stayed as it was.
    ASSERT_TRUE(WaitUntilTrue([&] { return later.Text().size() > 30; }));
    EXPECT_EQ(page.Text(), kept);
    link.UnsubscribeRaw(RawPageStandIn::OnRawText, &page);
    link.UnsubscribeRaw(RawPageStandIn::OnRawText, &later);
    link.TerminateAndWait();

    EXPECT_EQ(kept.find("TAIL"), std::string::npos) << "only the first code characters";
    EXPECT_NE(kept.find("$TX-"), std::string::npos);
    // Each line is "$TX-<n>" without its "-TAIL": the numbers follow on.
    std::vector<int> numbers;
    // Reads the digits between one "$TX-" and the next "$". In "$TX-7$TX-8" the first mark is at 0
    // and the next "$" at 5, so 5 - 0 - 4 = 1 digit is taken; the last number runs to the end of
    // the text.
    for (size_t at = kept.find("$TX-"); at != std::string::npos; at = kept.find("$TX-", at + 4)) {
        size_t next = kept.find('$', at + 1);
        numbers.push_back(std::stoi(kept.substr(at + 4, next == std::string::npos ? std::string::npos : next - at - 4)));
    }
    // With fewer than two numbers the loop below would compare nothing and pass.
    ASSERT_GE(numbers.size(), 3u);
    for (size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[i - 1] + 1);
}

}  // namespace
