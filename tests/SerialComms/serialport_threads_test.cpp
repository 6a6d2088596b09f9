/*
 * Runs CSerialPort3 and a CInterfaceBase link over a pseudo-terminal while several threads use
 * them at once. In the first test one thread writes whole frames and another drains the device
 * side, while the test thread keeps changing the baud rate and reading; the device side may see
 * only frame bytes. The second test runs a small link whose worker opens the port and blocks in
 * ReadPass. It checks that bytes reach a raw observer, and that Pause and TerminateAndWait return
 * well before the read would time out.
 */
#include "API/External/InterfaceBase.h"
#include "API/SerialComms/SerialPort3.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tests/Support/PtyPair.h"
#include "tests/Support/TempDir.h"

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

TEST(SerialPortThreads, WritersNeverMeetAHalfReplacedPort) {
    platform::PortMap map;
    testsupport::PtyPair pty(map, "COM1");
    CSerialPort3 port("COM1", 20, map);
    port.SetBaudRate(9600);

    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::atomic<long long> slowestUs{0};
    std::thread writer([&] {
        const std::string frame = "[0123456789]";
        while (!stop) {
            auto t0 = Clock::now();
            port.Write(frame);
            long long us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
            // A separate load and store are enough, as only this thread writes the maximum and the
            // test reads it after the join.
            if (us > slowestUs) slowestUs = us;
            ++written;
        }
    });
    // Has no lock: only the device thread touches it until both joins are done.
    std::string received;
    std::thread device([&] {
        while (!stop) received += pty.Read(4096, 20ms);
    });
    // The owning thread replaces the port again and again and reads.
    uint8_t buf[64];
    for (int i = 0; i < 60; ++i) {
        port.SetBaudRate(i % 2 ? 19200 : 9600);
        int n = 0;
        port.ReadPass(buf, n, sizeof buf, 20);
    }
    stop = true;
    writer.join();
    device.join();
    EXPECT_GT(written.load(), 0);
    EXPECT_LT(slowestUs.load(), 3'000'000);
    EXPECT_NE(received.find("[0123456789]"), std::string::npos);
    // Treats the literal as a set of characters, so it catches stray bytes but not a frame cut
    // short.
    EXPECT_EQ(received.find_first_not_of("[0123456789]"), std::string::npos) << "only frame bytes on the line";
}

// A minimal serial link on the base: reads its port a byte at a time and
// passes each byte to its raw observers.
class CEchoLink : public CInterfaceBase {
public:
    CEchoLink(platform::PortMap& map, const std::filesystem::path& root) : CInterfaceBase(4001, "EchoLink", root), m_Map(map) {}
    // The worker reads m_Port without the lock, so it has to be finished before the port is
    // destroyed.
    ~CEchoLink() override {
        TerminateAndWait();
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Port.reset();
    }
    std::atomic<int> Passes{0};

protected:
    bool InternalInit() override { return true; }
    bool InternalExecute() override {
        while (!IsTerminated()) {
            if (!ParkIfPaused()) break;
            ++Passes;
            if (!m_Port) {
                // Only the worker assigns m_Port, so its own test above needs no lock; this one
                // keeps Interrupt from seeing a half-made port.
                std::lock_guard<std::mutex> lock(m_Lock);
                m_Port = std::make_unique<CSerialPort3>("COM4", 5000, m_Map);
                m_Port->SetBaudRate(4800);
            }
            uint8_t buf[32];
            int n = 0;
            // Called without m_Lock, since Interrupt needs that lock to break the read off.
            m_Port->ReadPass(buf, n, sizeof buf, 10000);
            for (int i = 0; i < n; ++i) {
                char one[2] = {static_cast<char>(buf[i]), 0};
                NotifyRaw(1, one);
            }
        }
        return true;
    }
    void OnTerminate() override { Interrupt(); }
    void OnPauseRequested() override { Interrupt(); }
    void Interrupt() {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_Port) m_Port->Interrupt();
    }

private:
    platform::PortMap& m_Map;
    std::mutex m_Lock;
    std::unique_ptr<CSerialPort3> m_Port;
};

struct Sink {
    std::mutex m;
    std::string text;
    std::string Get() {
        std::lock_guard<std::mutex> lock(m);
        return text;
    }
};

void Collect(void* form, int32_t code, const char* text) {
    auto* sink = static_cast<Sink*>(form);
    std::lock_guard<std::mutex> lock(sink->m);
    // The code is used as a byte count, matching NotifyRaw(1, one), so a zero byte is kept too.
    sink->text.append(text, static_cast<size_t>(code));
}

TEST(SerialPortThreads, LinkReadsItsPortAndTerminatesPromptly) {
    testsupport::TempDir dir;
    platform::PortMap map;
    testsupport::PtyPair pty(map, "COM4");
    // Declared before the link and so destroyed after it, when the worker can no longer call
    // Collect.
    Sink seen;
    CEchoLink link(map, dir.Path());
    link.SubscribeRaw(Collect, &seen);
    link.Start();
    // Bytes written before the port opens are purged by the open: repeat.
    auto until = Clock::now() + 5s;
    while (seen.Get().empty() && Clock::now() < until) {
        ASSERT_TRUE(pty.Write("$"));
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(seen.Get().empty());
    std::string before = seen.Get();
    ASSERT_TRUE(pty.Write("GP"));
    while (seen.Get().size() < before.size() + 2 && Clock::now() < until) std::this_thread::sleep_for(2ms);
    EXPECT_EQ(seen.Get(), before + "GP");
    auto t0 = Clock::now();
    link.Pause();  // the link sits in a 5 s read
    // The limit lies below the 5 s read time, so a pause that merely waited out a fresh read would
    // fail.
    EXPECT_LT(Clock::now() - t0, 3s);
    link.Start();
    t0 = Clock::now();
    link.TerminateAndWait();
    EXPECT_LT(Clock::now() - t0, 3s);
    EXPECT_TRUE(link.GetLastErrorText().empty());
}

}  // namespace
