// The 7300 and 73V1 links over a pseudo-terminal, with the simulator playing
// the controller.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include "tests/Interfaces/SprayLinkFixture.h"
#include "tests/Support/PortHolder.h"

namespace {

using namespace spraytest;
namespace spraysim = testsupport::spraysim;
using testsupport::SimFrame;

const Bytes kReply125 = {0x02, 0x55, 0x70, 0x00, 0x10, 0x03, 0x37, 0x61, 0x00, 0x7D, 0x21, 0x03};
const Bytes kSectionsRequest = {0x02, 0x55, 0x70, 0x71, 0x10, 0x02, 0xC6, 0x40, 0x00, 0xBF, 0x03};
const Bytes kRunStateRequest = {0x02, 0x55, 0x70, 0x71, 0x10, 0x02, 0xC6, 0x50, 0x00, 0xAF, 0x03};
const Bytes kRate125 = {0x02, 0x55, 0x70, 0x71, 0x04, 0xC4, 0x30, 0x00, 0x00, 0x7D, 0x52, 0x03};

spraysim::Status7300 Status(uint8_t status, uint16_t rate) {
    spraysim::Status7300 s;
    s.status = status;
    s.rateWhole = rate;
    return s;
}

size_t Replies(Rig7300& rig) { return rig.Sent(spraysim::Is7300Reply).size(); }

// ---------------------------------------------------------------------------
// 7300

TEST(Link7300, AnswersEveryValidFrameAtOnceWithTheExactReply) {
    Rig7300 rig;  // ControlRate set, TargetRate 12.5, rate source 0
    ASSERT_TRUE(rig.StartAndWait());
    EXPECT_EQ(rig.pty.LineBaud(), 4800);
    EXPECT_EQ(rig.link->GetId(), 4001u);
    EXPECT_EQ(rig.link->GetName(), "Interface7300");

    for (uint8_t i = 1; i <= 3; ++i) {
        rig.sim.Send(spraysim::Status7300Frame(Status(i, uint16_t(100 + i))));
        ASSERT_TRUE(WaitUntil([&] { return Replies(rig) == i && rig.rec.Count() == i; })) << "frame " << int(i);
    }
    // Two frames in one write: two answers.
    rig.sim.Send(Concat({spraysim::Status7300Frame(Status(4, 104)), spraysim::Status7300Frame(Status(5, 105))}));
    ASSERT_TRUE(WaitUntil([&] { return Replies(rig) == 5 && rig.rec.Count() == 5; }));

    for (const SimFrame& f : rig.Sent(spraysim::Is7300Reply)) EXPECT_EQ(f.raw, kReply125) << testsupport::simcodec::Hex(f.raw);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(rig.rec.Kinds()[i], emk_RATE7300);
        auto p = rig.rec.At<CRate7300Packet>(i);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->Status, i + 1);
        EXPECT_DOUBLE_EQ(p->Rate, 101.0 + double(i));
        EXPECT_DOUBLE_EQ(p->Width, 12.0);
    }
    EXPECT_EQ(rig.device->Replies(), std::vector<uint16_t>(5, 125));
}

TEST(Link7300, WithoutControlRateWritesNothingButTheKernelStillGetsEveryFrame) {
    Rig7300 rig([](FakeSprayEnv& e) { e.s7300.ControlRate = false; });
    ASSERT_TRUE(rig.StartAndWait());
    for (uint8_t i = 1; i <= 3; ++i) rig.sim.Send(spraysim::Status7300Frame(Status(i, 50)));
    ASSERT_TRUE(WaitUntil([&] { return rig.rec.Count() == 3; }));

    // The record's setting is read at the moment of the answer. Replies go
    // out in order, so once this one is in, a reply to the first three would
    // have been read before it.
    rig.env.Edit([](FakeSprayEnv& e) { e.s7300.ControlRate = true; });
    rig.sim.Send(spraysim::Status7300Frame(Status(1, 50)));
    ASSERT_TRUE(WaitUntil([&] { return Replies(rig) == 1; }));
    EXPECT_EQ(rig.sim.BytesRead(), kReply125.size());
    // The reply goes out before the observers hear of the frame.
    EXPECT_TRUE(WaitUntil([&] { return rig.rec.Count() == 4; }));
}

TEST(Link7300, BadFramesGetNoAnswerAndReachNoObserver) {
    Rig7300 rig;
    ASSERT_TRUE(rig.StartAndWait());
    const Bytes good = spraysim::Status7300Frame(Status(1, 77));
    Bytes wrongEtx = good;
    wrongEtx.back() = 0x04;
    Bytes wrongSource = good;
    wrongSource[3] = 0x71;
    rig.sim.Send(Concat({Bytes{0x55, 0x10, 0x03, 0xAA},  // noise before any STX
                         spraysim::Status7300Frame(Status(1, 77), /*corruptChecksum*/ true), wrongEtx, wrongSource}));
    // A good frame behind them: its answer is the first the device reads.
    rig.sim.Send(spraysim::Status7300Frame(Status(2, 78)));
    ASSERT_TRUE(WaitUntil([&] { return Replies(rig) == 1 && rig.rec.Count() == 1; }));
    EXPECT_EQ(rig.sim.BytesRead(), kReply125.size());
    EXPECT_DOUBLE_EQ(rig.rec.At<CRate7300Packet>(0)->Rate, 78.0);
    EXPECT_EQ(rig.link->GetBadFrames(), 3u);

    // A frame cut short swallows what follows until it fails; the link then
    // waits for the next STX and carries on.
    rig.sim.Send(Bytes(good.begin(), good.begin() + 8));
    for (int i = 0; i < 3; ++i) rig.sim.Send(good);
    // A marker frame last: once it is in, every frame before it is handled.
    rig.sim.Send(spraysim::Status7300Frame(Status(3, 79)));
    ASSERT_TRUE(WaitUntil([&] {
        const size_t n = rig.rec.Count();
        return n >= 3 && rig.rec.At<CRate7300Packet>(n - 1)->Rate == 79.0;
    }));
    // Each reply is written before its packet is passed on; the device may
    // still be reading the last one.
    EXPECT_TRUE(WaitUntil([&] { return Replies(rig) == rig.rec.Count(); }))
        << Replies(rig) << " replies for " << rig.rec.Count() << " frames";
    const size_t n = rig.rec.Count();
    EXPECT_GE(n, 4u) << "at least two of the good frames after the cut one survive";
    for (size_t i = 1; i + 1 < n; ++i) EXPECT_DOUBLE_EQ(rig.rec.At<CRate7300Packet>(i)->Rate, 77.0);
}

TEST(Link7300, TargetRateFollowsTheRateSource) {
    Rig7300 rig;
    ASSERT_TRUE(rig.StartAndWait());
    auto answerTo = [&](size_t n) {
        rig.sim.Send(spraysim::Status7300Frame(Status(1, 50)));
        EXPECT_TRUE(WaitUntil([&] { return rig.device->Replies().size() == n; }));
        return rig.device->Replies().back();
    };
    EXPECT_EQ(answerTo(1), 125);  // source 0: the record's 12.5

    rig.link->SetMapRate(33.36);
    rig.link->SetRateSource(2);
    EXPECT_EQ(rig.link->GetRateSource(), 2);
    EXPECT_EQ(answerTo(2), 333);

    // An oversized map rate saturates on the wire instead of wrapping.
    rig.link->SetMapRate(7000.0);
    EXPECT_EQ(answerTo(3), 65535);

    // Other sources leave the target alone: the kernel's value stays.
    rig.link->SetRateSource(1);
    rig.link->SetTargetRate(4.2);
    rig.env.Edit([](FakeSprayEnv& e) { e.s7300.TargetRate = 99.0; });
    EXPECT_EQ(answerTo(4), 42);
}

TEST(Link7300, TakesCom1WhileTheTerminalControllerIsPresent) {
    Rig7300 rig([](FakeSprayEnv& e) { e.rq9000 = true; });
    EXPECT_EQ(rig.link->GetPortName(), "COM1");
    rig.env.Edit([](FakeSprayEnv& e) {
        EXPECT_EQ(e.s7300.CommsPort, "COM1");
        EXPECT_EQ(e.written, std::vector<std::string>{"COM1"});
    });
}

TEST(Link7300, FollowsAChangedPortAndARestart) {
    Rig7300 rig;
    testsupport::PtyPair com3(rig.map, "COM3");
    testsupport::DeviceSimulator sim3(com3.MasterFd());
    auto device3 = std::make_shared<testsupport::Spray7300Device>();
    sim3.AddDevice(device3);
    sim3.Start();
    ASSERT_TRUE(rig.StartAndWait());
    const uint32_t opens = rig.link->GetPortOpenCount();

    rig.env.Edit([](FakeSprayEnv& e) { e.s7300.CommsPort = "COM3"; });
    rig.sim.Send(spraysim::Status7300Frame(Status(1, 50)));  // wakes a pass
    ASSERT_TRUE(WaitUntil([&] { return rig.link->GetPortName() == "COM3" && rig.link->IsPortOpen(); }));
    ASSERT_TRUE(WaitUntil([&] { return rig.link->GetPortOpenCount() > opens; }));
    sim3.Send(spraysim::Status7300Frame(Status(2, 60)));
    ASSERT_TRUE(WaitUntil([&] { return device3->Replies().size() == 1; }));

    // A restart drops the frame in progress and reopens the same port.
    const uint32_t before = rig.link->GetPortOpenCount();
    const Bytes frame = spraysim::Status7300Frame(Status(3, 70));
    // The link is held at the top of its pass while the first half
    // arrives; once it has read those bytes it has handled them too (the
    // restart is taken only between passes).
    rig.link->Pause();
    sim3.Send(Bytes(frame.begin(), frame.begin() + 9));
    ASSERT_TRUE(WaitUntil([&] { return com3.PendingToLink() == 9; }));
    rig.link->Start();
    ASSERT_TRUE(WaitUntil([&] { return com3.PendingToLink() == 0; }));
    rig.link->RestartLink();
    ASSERT_TRUE(WaitUntil([&] { return rig.link->GetPortOpenCount() == before + 1 && rig.link->IsPortOpen(); }));
    sim3.Send(frame);
    ASSERT_TRUE(WaitUntil([&] { return device3->Replies().size() == 2; }));
    EXPECT_EQ(rig.link->GetBadFrames(), 0u);
    rig.link.reset();  // before COM3 goes away under it
    sim3.Stop();
}

size_t LogLines(const std::filesystem::path& folder, const std::string& text) {
    std::ifstream in(folder / "AVLog.Log");
    size_t n = 0;
    for (std::string line; std::getline(in, line);) n += line.find(text) != std::string::npos;
    return n;
}

// A controller plugged in after start-up, or a port another program holds
// while the link starts, is opened by the link itself (tried every 2 s, one
// log line per episode) and read within 3 s of being there.
TEST(Link7300, APortMissingOrBusyAtStartIsOpenedOnceItIsThere) {
    Rig7300 rig([](FakeSprayEnv& e) { e.s7300.CommsPort = "COM5"; });
    rig.map.Map("COM5", (rig.dir / "ttyUSB1").string());  // not plugged in
    const auto started = std::chrono::steady_clock::now();
    rig.link->Start();
    ASSERT_TRUE(WaitUntil([&] { return LogLines(rig.dir.Path(), "Interface7300: port COM5 (" + (rig.dir / "ttyUSB1").string() + ") cannot be opened") == 1;
    }));
    EXPECT_FALSE(rig.link->IsPortOpen());

    std::this_thread::sleep_until(started + 3s);  // plugged in 3 s after the start
    testsupport::PtyPair com5(rig.map, "COM5");
    testsupport::DeviceSimulator sim5(com5.MasterFd());
    auto device5 = std::make_shared<testsupport::Spray7300Device>();
    sim5.AddDevice(device5);
    sim5.Start();
    const auto plugged = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitUntil([&] { return rig.link->IsPortOpen(); }, 3s));
    sim5.Send(spraysim::Status7300Frame(Status(1, 50)));
    ASSERT_TRUE(WaitUntil([&] { return rig.rec.Count() == 1 && device5->Replies().size() == 1; }, 3s));
    EXPECT_LT(std::chrono::steady_clock::now() - plugged, 3s);
    EXPECT_EQ(LogLines(rig.dir.Path(), "cannot be opened"), 1u) << "one line, not one per try";

    // Moved to a port that another program holds: opened once it lets go.
    testsupport::PtyPair com6(rig.map, "COM6");
    testsupport::DeviceSimulator sim6(com6.MasterFd());
    auto device6 = std::make_shared<testsupport::Spray7300Device>();
    sim6.AddDevice(device6);
    sim6.Start();
    auto other = std::make_unique<testsupport::PortHolder>(com6.SlavePath());
    rig.env.Edit([](FakeSprayEnv& e) { e.s7300.CommsPort = "COM6"; });
    sim5.Send(spraysim::Status7300Frame(Status(1, 50)));  // wakes a pass
    ASSERT_TRUE(WaitUntil([&] { return LogLines(rig.dir.Path(), "Interface7300: port COM6 (" + com6.SlavePath() + ") cannot be opened") == 1;
    }));
    EXPECT_FALSE(rig.link->IsPortOpen());
    other.reset();  // the other program lets go
    const auto released = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitUntil([&] { return rig.link->IsPortOpen(); }, 3s));
    sim6.Send(spraysim::Status7300Frame(Status(2, 60)));
    ASSERT_TRUE(WaitUntil([&] { return device6->Replies().size() == 1; }, 3s));
    EXPECT_LT(std::chrono::steady_clock::now() - released, 3s);
    rig.link.reset();  // before the ports go away under it
    sim5.Stop();
    sim6.Stop();
}

TEST(Link7300, AFailingPassIsReportedAndTheLinkCarriesOn) {
    Rig7300 rig;
    ASSERT_TRUE(rig.StartAndWait());
    SetLastErrorText("");
    rig.env.Edit([](FakeSprayEnv& e) { e.throwCount = 1; });
    rig.sim.Send(spraysim::Status7300Frame(Status(1, 50)));
    ASSERT_TRUE(WaitUntil([&] { return rig.link->GetFailedPassCount() >= 1; }));
    EXPECT_NE(LastErrorText().find("API/Interfaces/"), std::string::npos) << LastErrorText();
    EXPECT_NE(LastErrorText().find(" -- settings unreadable"), std::string::npos) << LastErrorText();

    ASSERT_TRUE(WaitUntil([&] { return rig.env.throwCount == 0; }));
    for (int i = 0; i < 2; ++i) rig.sim.Send(spraysim::Status7300Frame(Status(1, 50)));
    ASSERT_TRUE(WaitUntil([&] { return Replies(rig) >= 1; }));
    EXPECT_FALSE(rig.link->IsFinished());
    EXPECT_TRUE(rig.link->GetLastErrorText().empty());
}

// ---------------------------------------------------------------------------
// 73V1

std::vector<Bytes> LinkFrames(Rig73V1& rig) {
    std::vector<Bytes> out;
    for (const SimFrame& f : rig.Sent(spraysim::Is73V1Frame)) out.push_back(f.raw);
    return out;
}

TEST(Link73V1, AnswersEachRequestWithOneFrameInTheRightOrder) {
    Rig73V1 rig;  // ControlRate set, TargetRate 125
    std::array<uint16_t, 9> sections{};
    sections[1] = 0x1388;
    rig.device->SetSections(sections);
    spraysim::RunState73V1 run;
    run.sections = {0, 0, 1, 0, 0, 0, 0, 0, 0};
    run.status = 0;
    run.actualRate = 117;
    rig.device->SetRunState(run);
    ASSERT_TRUE(rig.StartAndWait());
    EXPECT_EQ(rig.pty.LineBaud(), 9600);
    EXPECT_EQ(rig.link->GetId(), 5001u);
    EXPECT_EQ(rig.link->GetName(), "Interface73V1");

    rig.device->SetAutoRequests(3);
    rig.sim.Send(spraysim::RequestToSend());
    ASSERT_TRUE(rig.device->WaitForRequests(4, 3s));
    ASSERT_TRUE(WaitUntil([&] { return rig.rec.Count() == 4; }));
    // No request is left, so nothing else is answered.
    EXPECT_EQ(LinkFrames(rig), (std::vector<Bytes>{kSectionsRequest, kRate125, kRunStateRequest, kRunStateRequest}));

    // The controller's answers reach the observers; requests to send do not.
    EXPECT_EQ(rig.rec.Kinds(), (std::vector<int32_t>{emk_SECTIONS, emk_RATE_ACK, emk_RUN_STATE, emk_RUN_STATE}));
    EXPECT_DOUBLE_EQ(rig.rec.At<CSectionsPacket>(0)->GetSection(2), 5.0);
    auto state = rig.rec.At<CRunStatePacket>(2);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->IsOnHold());
    EXPECT_EQ(state->GetSectionBits(), 0x0004);
    EXPECT_DOUBLE_EQ(state->GetActualRate(), 117.0);

    // A changed rate goes out once, at the next request.
    rig.env.Edit([](FakeSprayEnv& e) { e.s73V1.TargetRate = 130.4; });
    rig.device->SetAutoRequests(1);
    rig.sim.Send(spraysim::RequestToSend());
    ASSERT_TRUE(rig.device->WaitForRequests(6, 3s));
    auto requests = rig.device->Requests();
    EXPECT_EQ(requests[4].command, 0x30);
    EXPECT_EQ(requests[4].rate, 130);
    EXPECT_EQ(requests[5].command, 0x50);
}

TEST(Link73V1, WithoutControlRateTheChangeWaitsUntilItIsSet) {
    Rig73V1 rig([](FakeSprayEnv& e) { e.s73V1.ControlRate = false; });
    ASSERT_TRUE(rig.StartAndWait());
    rig.device->SetAnswering(false);
    rig.device->SetAutoRequests(3);
    rig.sim.Send(spraysim::RequestToSend());
    ASSERT_TRUE(rig.device->WaitForRequests(4, 3s));
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(rig.device->Requests()[i].command, 0x50);
    EXPECT_TRUE(rig.link->IsRateChanged());

    rig.env.Edit([](FakeSprayEnv& e) { e.s73V1.ControlRate = true; });
    rig.device->SetAutoRequests(1);
    rig.sim.Send(spraysim::RequestToSend());
    ASSERT_TRUE(rig.device->WaitForRequests(6, 3s));
    EXPECT_EQ(rig.device->Requests()[4].command, 0x30);
    EXPECT_EQ(rig.device->Requests()[4].rate, 125);
    EXPECT_EQ(rig.device->Requests()[5].command, 0x50);
    EXPECT_FALSE(rig.link->IsRateChanged());
}

TEST(Link73V1, TargetRateFollowsTheRateSource) {
    Rig73V1 rig;  // record TargetRate 125, ControlRate set
    rig.device->SetAnswering(false);
    ASSERT_TRUE(rig.StartAndWait());
    // One request at a time: the pass that reads it loads the settings first.
    auto answerTo = [&](size_t n) {
        rig.sim.Send(spraysim::RequestToSend());
        EXPECT_TRUE(rig.device->WaitForRequests(n, 3s));
        return rig.device->Requests().back();
    };
    EXPECT_EQ(answerTo(1).command, 0x40);
    EXPECT_EQ(answerTo(2).rate, 125);

    rig.link->SetMapRate(40.7);
    rig.link->SetRateSource(2);
    auto r = answerTo(3);
    EXPECT_EQ(r.command, 0x30);
    EXPECT_EQ(r.rate, 40);
    EXPECT_EQ(answerTo(4).command, 0x50);  // unchanged: no second rate frame

    // Other sources leave the kernel's value standing, whatever the record says.
    rig.link->SetRateSource(1);
    rig.link->SetTargetRate(60.0);
    rig.env.Edit([](FakeSprayEnv& e) { e.s73V1.TargetRate = 99.0; });
    r = answerTo(5);
    EXPECT_EQ(r.command, 0x30);
    EXPECT_EQ(r.rate, 60);
    EXPECT_EQ(answerTo(6).command, 0x50);

    // A map rate that is no number goes out once as 0; it must not starve the
    // run-state requests by counting as a change on every pass.
    rig.link->SetMapRate(std::numeric_limits<double>::quiet_NaN());
    rig.link->SetRateSource(2);
    r = answerTo(7);
    EXPECT_EQ(r.command, 0x30);
    EXPECT_EQ(r.rate, 0);
    EXPECT_EQ(answerTo(8).command, 0x50);
    EXPECT_EQ(answerTo(9).command, 0x50);
}

TEST(Link73V1, TwoRequestsInOneReadGetTwoAnswersABadRequestNone) {
    Rig73V1 rig;
    rig.device->SetAnswering(false);
    ASSERT_TRUE(rig.StartAndWait());
    Bytes wrongEtx = spraysim::RequestToSend();
    wrongEtx.back() = 0x04;
    Bytes otherCommand = testsupport::simcodec::Addressed(0x71, 0x70, {0x60, 0x00});
    Bytes otherHeader = testsupport::simcodec::Addressed(0x72, 0x70, {0x20, 0x00});
    rig.sim.Send(Concat({spraysim::RequestToSend(/*corruptChecksum*/ true), wrongEtx, otherCommand, otherHeader}));

    // Answers go out in order: an answer to a bad request would come first.
    rig.sim.Send(Concat({spraysim::RequestToSend(), spraysim::RequestToSend()}));
    ASSERT_TRUE(rig.device->WaitForRequests(2, 3s));
    ASSERT_TRUE(WaitUntil([&] { return LinkFrames(rig).size() >= 2; }, 3s));  // the second answer may still be on the line
    EXPECT_EQ(LinkFrames(rig), (std::vector<Bytes>{kSectionsRequest, kRate125}));
    // A third good request is answered with the run-state request: the two
    // before it got exactly one answer each.
    rig.sim.Send(spraysim::RequestToSend());
    ASSERT_TRUE(rig.device->WaitForRequests(3, 3s));
    ASSERT_TRUE(WaitUntil([&] { return LinkFrames(rig).size() >= 3; }, 3s));
    EXPECT_EQ(LinkFrames(rig), (std::vector<Bytes>{kSectionsRequest, kRate125, kRunStateRequest}));
    EXPECT_EQ(rig.rec.Count(), 0u);
}

TEST(Link73V1, EscapedDataAndNoiseAroundFrames) {
    Rig73V1 rig;
    spraysim::RunState73V1 run;
    run.targetRate = 0x0010;
    run.actualRate = 0x1002;
    run.groundSpeedTenths = 0x0310;
    run.sections = {0x10, 0, 0, 0, 0, 0, 0, 0, 0};
    rig.device->SetRunState(run);
    ASSERT_TRUE(rig.StartAndWait());
    rig.device->SetAutoRequests(4);
    rig.sim.SetFault(testsupport::SimFault::GarbageBefore);
    rig.sim.Send(Concat({Bytes{0x10, 0x99, 0x02, 0x55, 0x70}, spraysim::RequestToSend()}));
    // sections, rate, then run states; garbage ahead of every answer and request
    ASSERT_TRUE(rig.device->WaitForRequests(5, 3s));
    ASSERT_TRUE(WaitUntil([&] { return rig.rec.Count() == 5; }));
    auto state = rig.rec.At<CRunStatePacket>(4);
    ASSERT_TRUE(state);
    EXPECT_DOUBLE_EQ(state->GetTargetRate(), 16.0);
    EXPECT_DOUBLE_EQ(state->GetActualRate(), 4098.0);
    EXPECT_DOUBLE_EQ(state->GetGroundSpeed(), 78.4);
    EXPECT_TRUE(state->IsSectionOn(1));
}

TEST(Link73V1, ARestartKeepsTheFlags) {
    Rig73V1 rig;
    rig.device->SetAnswering(false);
    ASSERT_TRUE(rig.StartAndWait());
    rig.sim.Send(spraysim::RequestToSend());
    ASSERT_TRUE(rig.device->WaitForRequests(1, 3s));
    EXPECT_FALSE(rig.link->IsSectionsRequestPending());

    const uint32_t opens = rig.link->GetPortOpenCount();
    rig.link->RestartLink();
    ASSERT_TRUE(WaitUntil([&] { return rig.link->GetPortOpenCount() == opens + 1 && rig.link->IsPortOpen(); }));
    rig.sim.Send(spraysim::RequestToSend());
    ASSERT_TRUE(rig.device->WaitForRequests(2, 3s));
    EXPECT_EQ(rig.device->Requests()[1].command, 0x30);  // not the sections request again
}

TEST(Link73V1, NoPortNoTransmission) {
    Rig73V1 rig([](FakeSprayEnv& e) { e.s73V1.CommsPort = "COM9"; });  // names no device
    rig.link->Start();
    ASSERT_TRUE(WaitUntil([&] { return rig.link->IsInitialised() && rig.link->GetPortOpenCount() >= 1; }));
    EXPECT_FALSE(rig.link->IsPortOpen());
    rig.link.reset();  // stops promptly even while it waits out a pass
    EXPECT_EQ(rig.sim.BytesRead(), 0u);
}

}  // namespace
