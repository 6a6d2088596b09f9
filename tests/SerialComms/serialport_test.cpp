#include "API/SerialComms/SerialPort2.h"
#include "API/SerialComms/SerialPort3.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "tests/Support/PortHolder.h"
#include "tests/Support/PtyPair.h"
#include "tests/Support/TempDir.h"

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Everything the link side receives within the time limit.
std::string ReceiveAll(CSerialPort3& port, size_t want, std::chrono::milliseconds limit) {
    std::string got;
    auto end = Clock::now() + limit;
    while (got.size() < want && Clock::now() < end) {
        uint8_t buf[256];
        int n = 0;
        port.ReadPass(buf, n, sizeof buf, 100);
        got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
    }
    return got;
}

// Bytes a cooked line would alter: CR, LF, XON/XOFF, interrupt, DLE, 0xFF.
const std::string kBinary("\x02\x10\x10\r\n\x11\x13\x03\x1a\x7f\xff\x00$", 13);

TEST(SerialPort, BytesBothWaysAtEveryTableBaud) {
    platform::PortMap map;
    testsupport::PtyPair pty(map, "COM7");
    CSerialPort3 port("COM7", 100, map);
    for (int i = 0; i < 15; ++i) {
        const int baud = BaudRateFromIndex(i);
        port.SetBaudRate(baud);
        ASSERT_TRUE(port.IsOpen()) << baud;
        EXPECT_EQ(pty.LineBaud(), baud) << "the device side reads the speed back";
        EXPECT_TRUE(pty.LineIsRaw8N1()) << baud;

        ASSERT_TRUE(port.Write(kBinary)) << baud;
        EXPECT_EQ(pty.Read(kBinary.size(), 2s), kBinary) << baud;
        ASSERT_TRUE(pty.Write(kBinary));
        EXPECT_EQ(ReceiveAll(port, kBinary.size(), 2s), kBinary) << baud;
    }
    EXPECT_EQ(port.GetOpenCount(), 15);
    EXPECT_EQ(BaudRateFromIndex(15), 0);
}

TEST(SerialPort, ReopensOnlyForAnotherBaud) {
    platform::PortMap map;
    testsupport::PtyPair pty(map, "COM3");
    CSerialPort3 port("COM3", 50, map);
    EXPECT_EQ(port.GetBaudRate(), 0);
    EXPECT_FALSE(port.IsOpen());
    ASSERT_TRUE(pty.Write("stale bytes"));
    port.SetBaudRate(19200);
    uint8_t buf[32];
    int n = 0;
    port.ReadPass(buf, n, sizeof buf, 50);
    EXPECT_EQ(n, 0) << "the open purges what waited on the line";
    port.SetBaudRate(19200);
    EXPECT_EQ(port.GetOpenCount(), 1);
    // Another rate closes the old port before the exclusive reopen.
    port.SetBaudRate(9600);
    EXPECT_EQ(port.GetOpenCount(), 2);
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(pty.LineBaud(), 9600);
    ASSERT_TRUE(port.Write(std::string("ok")));
    EXPECT_EQ(pty.Read(2, 2s), "ok");
}

TEST(SerialPort, SecondOpenIsRefusedUntilTheFirstCloses) {
    platform::PortMap map;
    testsupport::PtyPair pty(map, "COM2");
    auto first = std::make_unique<CSerialPort2>("COM2", 4800, 10, map);
    ASSERT_TRUE(first->IsOpen());
    CSerialPort2 second("COM2", 4800, 10, map);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_TRUE(second.Write(reinterpret_cast<const uint8_t*>("x"), 1)) << "a port that failed swallows writes";
    first.reset();
    CSerialPort2 third("COM2", 4800, 10, map);
    EXPECT_TRUE(third.IsOpen());
}

TEST(SerialPort, MissingDeviceReadsNothingAtThePassPaceAndSwallowsWrites) {
    testsupport::TempDir dir;
    platform::PortMap map;
    const auto ghost = dir / "ttyGhost";
    const auto plain = dir / "plain.txt";
    { std::ofstream(plain) << "keep"; }
    map.Map("COM5", ghost.string());
    map.Map("COM6", plain.string());
    for (const char* name : {"COM5", "COM6", "NOTAPORT"}) {
        CSerialPort3 port(name, 300, map);
        port.SetBaudRate(9600);
        EXPECT_FALSE(port.IsOpen()) << name;
        EXPECT_TRUE(port.Write(std::string("lost"))) << name;
        uint8_t buf[16];
        int n = 7;
        EXPECT_TRUE(port.Read(buf, n, sizeof buf));
        EXPECT_EQ(n, 7) << "no port: the count is left alone";
        auto t0 = Clock::now();
        int passes = 0;
        while (Clock::now() - t0 < 600ms) {
            EXPECT_TRUE(port.ReadPass(buf, n, sizeof buf, 200));
            EXPECT_EQ(n, 0);
            ++passes;
        }
        EXPECT_LE(passes, 4) << name << ": no busy loop";
        EXPECT_GE(passes, 2) << name;
        port.SetBaudRate(9600);
        EXPECT_EQ(port.GetOpenCount(), 1) << name << ": a port that never opened is not retried at the same name and baud";
    }
    EXPECT_FALSE(std::filesystem::exists(ghost)) << "a port name never creates a file";
    std::ifstream in(plain);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "keep");
}

// A port that is not there when the link starts (a receiver plugged in
// later) or that another program holds is tried again every 2 s by the
// passes themselves - not on every pass, and never in a busy loop - and is
// read as soon as it opens.
TEST(SerialPort, PortThatCouldNotBeOpenedIsTriedAgainEveryTwoSeconds) {
    testsupport::TempDir dir;
    platform::PortMap map;
    map.Map("COM12", (dir / "ttyUSB3").string());
    CSerialPort3 port("COM12", 300, map);
    port.SetBaudRate(19200);
    ASSERT_FALSE(port.IsOpen());
    ASSERT_EQ(port.GetOpenCount(), 1);
    uint8_t buf[16];
    int n = 0;
    const auto t0 = Clock::now();
    int passes = 0;
    while (port.GetOpenCount() < 2 && Clock::now() - t0 < 10s) {
        EXPECT_TRUE(port.ReadPass(buf, n, sizeof buf, 600));
        EXPECT_EQ(n, 0);
        ++passes;
    }
    const auto elapsed = Clock::now() - t0;
    EXPECT_EQ(port.GetOpenCount(), 2);
    EXPECT_GE(elapsed, std::chrono::milliseconds(CSerialPort3::kRetryMs - 10)) << "not tried again on every pass";
    EXPECT_LE(passes, 6) << "no busy loop";

    // Plugged in: the next try opens it, at the rate asked for.
    testsupport::PtyPair pty(map, "COM12");
    const auto plugged = Clock::now();
    while (!port.IsOpen() && Clock::now() - plugged < 5s) port.ReadPass(buf, n, sizeof buf, 600);
    ASSERT_TRUE(port.IsOpen());
    EXPECT_LT(Clock::now() - plugged, std::chrono::milliseconds(CSerialPort3::kRetryMs + 700));
    EXPECT_EQ(pty.LineBaud(), 19200);
    ASSERT_TRUE(pty.Write("hi"));
    EXPECT_EQ(ReceiveAll(port, 2, 2s), "hi");

    // Held by another process: refused until it lets go, then opened.
    testsupport::PtyPair busy(map, "COM13");
    auto other = std::make_unique<testsupport::PortHolder>(busy.SlavePath());
    CSerialPort3 held("COM13", 300, map);
    held.SetBaudRate(9600);
    EXPECT_FALSE(held.IsOpen());
    other.reset();
    const auto released = Clock::now();
    while (!held.IsOpen() && Clock::now() - released < 5s) held.ReadPass(buf, n, sizeof buf, 600);
    ASSERT_TRUE(held.IsOpen());
    EXPECT_LT(Clock::now() - released, std::chrono::milliseconds(CSerialPort3::kRetryMs + 700));
    ASSERT_TRUE(busy.Write("ok"));
    EXPECT_EQ(ReceiveAll(held, 2, 2s), "ok");
}

TEST(SerialPort, ZeroReadTimeoutReturnsAtOnce) {
    platform::PortMap map;
    testsupport::PtyPair pty(map, "COM4");
    CSerialPort2 port("COM4", 9600, 0, map);
    ASSERT_TRUE(port.IsOpen());
    uint8_t buf[8];
    int n = 0;
    auto t0 = Clock::now();
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(port.Read(buf, n, sizeof buf));
    EXPECT_EQ(n, 0);
    EXPECT_LT(Clock::now() - t0, 1s);
}

TEST(SerialPort, VanishedDeviceIsClosedWithoutSpinningAndReopensWhenBack) {
    platform::PortMap map;
    auto pty = std::make_unique<testsupport::PtyPair>(map, "COM8");
    CSerialPort3 port("COM8", 300, map);
    port.SetBaudRate(38400);
    ASSERT_TRUE(port.IsOpen());
    pty->Vanish();
    // Pseudo-terminal numbers are reused by other processes at once: point
    // the name at nothing, as a pulled USB adapter leaves its path.
    testsupport::TempDir dir;
    map.Map("COM8", (dir / "ttyUSB0").string());

    uint8_t buf[64];
    int n = 0;
    int passes = 0;
    auto t0 = Clock::now();
    // At least two passes (the second retries the gone device), however
    // slowly a loaded machine runs them.
    while (Clock::now() - t0 < 2s || passes < 2) {
        port.ReadPass(buf, n, sizeof buf, 600);
        EXPECT_EQ(n, 0);
        ++passes;
    }
    EXPECT_FALSE(port.IsOpen());
    EXPECT_LE(passes, 5) << "a gone device costs a whole pass each time";
    EXPECT_TRUE(port.Write(std::string("gone"))) << "writes are swallowed";

    // The device comes back under the same name: a later pass reopens it.
    pty.reset();
    testsupport::PtyPair back(map, "COM8");
    port.ReadPass(buf, n, sizeof buf, 100);
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(back.LineBaud(), 38400);
    ASSERT_TRUE(back.Write("hi"));
    EXPECT_EQ(ReceiveAll(port, 2, 2s), "hi");
}

TEST(SerialPort, DeviceThatNeverReadsDoesNotHoldTheWriter) {
    platform::PortMap map;
    testsupport::PtyPair pty(map, "COM9");
    CSerialPort3 port("COM9", 50, map);
    port.SetBaudRate(115200);
    ASSERT_TRUE(port.IsOpen());
    const std::string chunk(1024, 'A');
    bool refused = false;
    auto t0 = Clock::now();
    for (int i = 0; i < 4096 && !refused; ++i) {
        auto w0 = Clock::now();
        refused = !port.Write(chunk);
        EXPECT_LT(Clock::now() - w0, 3s) << "one write is bounded";
    }
    EXPECT_TRUE(refused) << "the buffer filled and the write gave up";
    // Later writes to the stalled device give up without waiting again (a
    // little room may still appear as the line's buffers settle).
    // A write waits (kWriteBoundMs and more) only after one that got
    // through; a refusal after a refusal returns at once.
    int failed = 0, waitedAgain = 0;
    bool previousRefused = true;
    for (int i = 0; i < 20; ++i) {
        const auto w = Clock::now();
        const bool written = port.Write(chunk);
        if (!written && previousRefused && Clock::now() - w >= std::chrono::milliseconds(CSerialPort2::kWriteBoundMs))
            ++waitedAgain;
        previousRefused = !written;
        failed += written ? 0 : 1;
    }
    EXPECT_EQ(waitedAgain, 0);
    EXPECT_GE(failed, 15);
    EXPECT_LT(Clock::now() - t0, 20s);

    // Once the device drains its input, writing works again.
    (void)pty.ReadAll(100ms, 10s);
    EXPECT_TRUE(port.Write(std::string("again")));
    EXPECT_NE(pty.ReadAll(100ms, 2s).find("again"), std::string::npos);
}

TEST(SerialPort, InterruptEndsAPassEarly) {
    platform::PortMap map;
    CSerialPort3 port("COM99", 300, map);  // no such device: passes idle
    port.Interrupt();
    uint8_t buf[4];
    int n = 0;
    auto t0 = Clock::now();
    port.ReadPass(buf, n, sizeof buf, 30000);
    EXPECT_LT(Clock::now() - t0, 5s);
}

TEST(SerialPort, StopArrivingWithAHangUpEndsThePassAtOnce) {
    platform::PortMap map;
    testsupport::PtyPair pty(map, "COM10");
    CSerialPort3 port("COM10", 1100, map);
    port.SetBaudRate(9600);
    ASSERT_TRUE(port.IsOpen());
    // Both land before the wait: one poll sees the hang-up and the stop.
    pty.Vanish();
    port.Interrupt();
    uint8_t buf[8];
    int n = 0;
    auto t0 = Clock::now();
    EXPECT_FALSE(port.ReadPass(buf, n, sizeof buf, 20000));
    EXPECT_LT(Clock::now() - t0, 5s) << "the stop must not wait out the pass";
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(port.IsOpen()) << "the hung-up port is closed all the same";
}

}  // namespace
