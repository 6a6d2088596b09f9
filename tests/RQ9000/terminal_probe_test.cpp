// The start-up probe of the terminal controller, over a pseudo-terminal
// standing in for COM1.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "API/RQ9000/TerminalProbe.h"
#include "tests/Support/DeviceSimulator.h"
#include "tests/Support/PtyPair.h"
#include "tests/Support/TempDir.h"

using namespace std::chrono_literals;
using testsupport::Bytes;

namespace {
// A reply as the probe always took it: STX 'E' data CS ETX, the plain sum,
// nothing escaped.
Bytes Reply(const Bytes& data = {1, 0, 2, 0, 3, 0, 4, 0}) {
    const Bytes body = testsupport::Joined({0x45}, data);
    Bytes out = testsupport::Joined({0x02}, body);
    out.push_back(TerminalFrameChecksum(body.data(), body.size()));
    out.push_back(0x03);
    return out;
}

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

template <class F>
bool WaitUntil(F cond, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Plays the controller: the probe's pause is where the device reads the
// query and answers, and the pause ends once the answer has reached the line.
struct ScriptedTerminal {
    platform::PortMap map;
    testsupport::PtyPair pty{map, "COM1"};
    std::vector<Bytes> answers;  // one per query; missing: silence
    std::vector<std::string> queries;

    bool Probe() {
        return ProbeTerminalController(map, [this](std::chrono::milliseconds pause) {
            EXPECT_EQ(pause, 100ms);
            queries.push_back(pty.Read(kTerminalQueryLength, 5s));
            const size_t n = queries.size() - 1;
            if (n < answers.size() && !answers[n].empty()) {
                const Bytes& a = answers[n];
                ASSERT_TRUE(pty.Write(std::string_view(reinterpret_cast<const char*>(a.data()), a.size())));
                ASSERT_TRUE(WaitUntil([&] { return pty.PendingToLink() >= int(std::min<size_t>(a.size(), 30)); }));
            }
        });
    }
};
}  // namespace

TEST(TerminalProbe, QueryFrameAndChecksum) {
    uint8_t frame[kTerminalQueryLength];
    BuildTerminalQueryFrame(frame);
    EXPECT_EQ(testsupport::simcodec::Hex(Bytes(frame, frame + 9)), testsupport::simcodec::Hex({0x02, 0x44, 0x0F, 0x1A, 0x00, 0x00, 0x00, 0x92, 0x03}));
    // A plain sum: the carry is dropped, not folded back.
    const uint8_t big[] = {0xFF, 0x02};
    EXPECT_EQ(TerminalFrameChecksum(big, 2), 0xFE);
    EXPECT_EQ(TerminalFrameChecksum(nullptr, 0), 0xFF);
}

TEST(TerminalProbe, ReplyScan) {
    const Bytes good = Reply();
    Bytes badSum = good;
    badSum[10] ^= 0x01;
    Bytes badEnd = good;
    badEnd[11] = 0x04;
    Bytes badCode = good;
    badCode[1] = 0x46;
    badCode[10] = TerminalFrameChecksum(badCode.data() + 1, 9);
    const Bytes noise = {0x02, 0x45, 0x03, 0xFF, 0x00};
    struct Case {
        const char* name;
        Bytes bytes;
        bool found;
    };
    const Case cases[] = {
        {"alone", good, true},
        {"after garbage", Cat(noise, good), true},
        {"before garbage", Cat(good, noise), true},
        {"12th byte missing", Bytes(good.begin(), good.end() - 1), false},
        {"garbage, then a cut reply", Cat(noise, Bytes(good.begin(), good.end() - 1)), false},
        {"bad checksum", badSum, false},
        {"bad end byte", badEnd, false},
        {"other code", badCode, false},
        {"bad one, then a good one", Cat(badSum, good), true},
        {"nothing", {}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(FindTerminalReply(c.bytes.data(), c.bytes.size()), c.found) << c.name;
}

// The controller's own encoding (the simulator's): the end-around sum, and
// DLE before 02, 03 and 10 in the data and checksum. Accepted beside the
// plain-sum reply above.
TEST(TerminalProbe, RepliesAsTheControllerEncodesThem) {
    using testsupport::simcodec::Terminal;
    struct Case {
        const char* name;
        Bytes data;
    };
    const Case cases[] = {
        {"small values", {1, 0, 2, 0, 4, 0, 5, 0}},
        {"sum past 255", {0xFF, 0xFF, 0x80, 0x7F, 0xFE, 0x01, 0x90, 0x33}},
        {"escaped bytes", {0x02, 0x03, 0x10, 0x00, 0x10, 0x10, 0x03, 0x02}},
        {"escaped bytes past 255", {0xFF, 0x02, 0xF0, 0x10, 0xEE, 0x03, 0x77, 0x10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes frame = Terminal(0x45, c.data);
        EXPECT_TRUE(FindTerminalReply(frame.data(), frame.size())) << testsupport::simcodec::Hex(frame);
        const Bytes noisy = Cat(Bytes{0x55, 0x02, 0x45}, frame);
        EXPECT_TRUE(FindTerminalReply(noisy.data(), noisy.size()));
        const Bytes corrupt = Terminal(0x45, c.data, true);
        EXPECT_FALSE(FindTerminalReply(corrupt.data(), corrupt.size())) << testsupport::simcodec::Hex(corrupt);
        const Bytes cut(frame.begin(), frame.end() - 1);
        EXPECT_FALSE(FindTerminalReply(cut.data(), cut.size()));
    }
    // Over the line, the escaped reply with a carry is found.
    ScriptedTerminal t;
    t.answers = {Terminal(0x45, cases[3].data)};
    EXPECT_TRUE(t.Probe());
    EXPECT_EQ(t.queries.size(), 1u);
}

TEST(TerminalProbe, OverTheLine) {
    {  // The query on the wire; a reply after garbage is found at once.
        ScriptedTerminal t;
        t.answers = {Cat(Bytes(10, 0x55), Reply())};
        EXPECT_TRUE(t.Probe());
        ASSERT_EQ(t.queries.size(), 1u);
        EXPECT_EQ(t.queries[0], std::string("\x02\x44\x0F\x1A\x00\x00\x00\x92\x03", 9));
        EXPECT_EQ(t.pty.LineBaud(), 19200);
    }
    {  // Silence first, then a reply: the second try finds it.
        ScriptedTerminal t;
        t.answers = {{}, Reply()};
        EXPECT_TRUE(t.Probe());
        EXPECT_EQ(t.queries.size(), 2u);
    }
    {  // 20 bytes of garbage and a reply: only 30 are read, its end lies past them.
        ScriptedTerminal t;
        t.answers = {Cat(Bytes(20, 0x55), Reply())};
        EXPECT_FALSE(t.Probe());
        EXPECT_EQ(t.queries.size(), 2u);
    }
    {  // Bad checksum, bad end byte: absent after two tries.
        ScriptedTerminal t;
        Bytes badSum = Reply(), badEnd = Reply();
        badSum[10] ^= 0x80;
        badEnd[11] = 0x00;
        t.answers = {badSum, badEnd};
        EXPECT_FALSE(t.Probe());
        EXPECT_EQ(t.queries.size(), 2u);
    }
}

TEST(TerminalProbe, NoPortIsAbsentAndSendsNothing) {
    platform::PortMap map;
    map.Map("COM1", "/dev/no-such-terminal");
    bool paused = false;
    EXPECT_FALSE(ProbeTerminalController(map, [&](std::chrono::milliseconds) { paused = true; }));
    EXPECT_FALSE(paused);
}

TEST(TerminalProbe, LastRunsLogIsRemoved) {
    testsupport::TempDir root;
    std::ofstream(root / "RQ9000.Log") << "old\n";
    std::ofstream(root / "AVLog.Log") << "kept\n";
    EXPECT_TRUE(RemoveTerminalLog(root.Path()));
    EXPECT_FALSE(std::filesystem::exists(root / "RQ9000.Log"));
    EXPECT_TRUE(std::filesystem::exists(root / "AVLog.Log"));
    EXPECT_TRUE(RemoveTerminalLog(root.Path()));  // none there: fine
}
