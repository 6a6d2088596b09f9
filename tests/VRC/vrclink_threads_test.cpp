// The variable-rate links with all their threads at once: the real dispatch
// clock ticking, the link thread decoding the simulator's replies, a kernel
// thread calling the setters and restarts, a screen thread reading the
// records; then stop, whose hold message must be the last frame. Also the
// comms log under two writers with its size cap.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "tests/VRC/VrcLinkFixture.h"

using namespace vrctest;
using testsupport::VrcSim;

namespace {

// Puts the link classes and their log under several threads at once and checks what must hold
// whatever the timing. Each round builds a fresh link on a real clock, lets one thread call the
// setters while another reads the record and alarms, and waits for a live packet and a switch-box
// reply. Both threads are joined before the link is destroyed, and the last frame is judged once
// the line is empty. The log test has two writers overrun a small size cap and reads both files
// back for whole, ordered entries.
template <class Link, class Record>
void RunBusyLinkThenStop(int32_t controlType, VrcSim::Model model, size_t holdOffset) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        testsupport::TempDir dir;
        platform::PortMap map;
        testsupport::PtyPair pty(map, "COM5");
        VrcSim sim(pty.MasterFd(), model);
        vs::Live live;
        live.status = {3, 3, 0, 0};
        live.binRate = {500, 60, 0, 0};
        live.area = 3;
        live.weight = {2, 1, 0, 0};
        sim.SetLive(live);
        sim.Start();
        TTimers timers;  // real clock: ticks on the timer's own thread
        CAlarmRegistry alarms;
        alarms.Enable();
        CWorkCollection work(&alarms);
        Options opts;
        opts.controlType = controlType;
        CVRCWorkEnvironment env(work, &Options::ControlType, &Options::Brightness, &Options::DisplayUnits, &opts);
        Record record(1);
        record.CommsPort = "COM5";
        record.GetBin(1)->DriveType = 1;
        record.GetBin(1)->DriveEnabled = true;
        Recorder rec;
        // The link is given references to the objects above, so it comes after them and is held by
        // pointer: it can be destroyed while they all still exist.
        auto link = std::make_unique<Link>(env, record, timers.DispatchTimer, &alarms, map, dir.Path());
        link->Subscribe(0x7FFFFF, &Recorder::OnPacket, &rec);
        link->SubscribeRaw(&Recorder::OnRaw, &rec);
        link->Start();

        std::atomic<bool> stop{false};
        std::thread kernel([&] {
            int i = 0;
            while (!stop) {
                // The remainders spread the calls over the four bins. Pass 7 sets target rate 17.0
                // and source 1 on index 3, map rate 20.0 on index 0, makes the sections active and
                // starts a prime. A pass takes at least 5 ms, so the restart in pass 20 comes no
                // sooner than 100 ms.
                link->SetTargetRate(10.0 + i % 50, i % 4);
                link->SetMapRate(20.0 + i % 7, (i + 1) % 4);
                link->SetRateSource(uint8_t(i % 3), i % 4);
                if (i % 2) link->SetSectionsActive();
                else link->SetSectionsInactive();
                if (i == 30) link->RequestBrightnessUpdate();  // a 20 ms tick
                if (i % 7 == 0) link->StartPrime();
                if (i == 5) link->RequestDriveCalibration(2);
                if (i == 6) link->SelectRunMessage();
                if (i == 10) link->Pause();  // while the clock may be mid-tick
                if (i == 12) link->Start();
                if (i == 20) link->RestartLink();
                (void)link->GetTargetRate(i % 4);
                (void)link->IsPortOpen();
                ++i;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        std::thread screen([&] {
            double sink = 0;
            while (!stop) {
                sink += record.GetBin(1)->ActualRate + record.GetBin(1)->BinLevel + record.TripArea;
                sink += record.VersionText.Get().size();
                sink += alarms.Count();
                (void)alarms.Snapshot();
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
            // Checking the sum gives the reads a use, and a NaN among the values would fail it.
            EXPECT_GE(sink, 0);
        });
        // This must not be an ASSERT: returning here would destroy two threads that are not
        // joined, which ends the whole program.
        EXPECT_TRUE(WaitUntil([&] { return rec.LiveLines() >= 1 && rec.BoxLines() >= 1; },
                              std::chrono::milliseconds(5000)));
        stop = true;
        // The kernel thread calls through link, so it has to be finished before reset empties the
        // pointer.
        kernel.join();
        screen.join();
        // Repeats the call of pass 6, in case the kernel thread stopped right after the
        // calibration request of pass 5.
        link->SelectRunMessage();
        link.reset();  // stop while the clock may be mid-tick

        EXPECT_EQ(timers.DispatchTimer.GetOwner(), nullptr);
        // The link is gone, so everything it wrote is on the line: once the
        // simulator has read the line dry, its last frame is the last one sent.
        EXPECT_TRUE(WaitUntil([&] {
            // An empty line alone is not enough, since the simulator may hold bytes it has not yet
            // made into a frame. The hold byte alone is not enough either, because a run message
            // can carry 1 there without a stop.
            const auto frames = sim.Frames();
            return pty.PendingFromLink() == 0 && !frames.empty() && VrcSim::IsRun(frames.back()) &&
                   frames.back().data[holdOffset] == 1;
        }));
        const auto frames = sim.Frames();
        ASSERT_FALSE(frames.empty());
        EXPECT_TRUE(VrcSim::IsRun(frames.back()));
        EXPECT_TRUE(frames.back().checksOk);
        EXPECT_EQ(frames.back().data[holdOffset], 1) << "the last frame holds the controller";
        sim.Stop();
    }
}

}  // namespace

TEST(VrcLinkThreads, Vrc8000BusyLinkStopsWithTheHoldMessageLast) {
    RunBusyLinkThenStop<CVRCInterface, CVRC8000Params>(9, VrcSim::Model::VRC8000, 40);
}

// The VRC8500 run message is longer but keeps its run state at the same data position, 40.
TEST(VrcLinkThreads, Vrc8500BusyLinkStopsWithTheHoldMessageLast) {
    RunBusyLinkThenStop<CVRC8500Interface, CVRC8500Params>(11, VrcSim::Model::VRC8500, 40);
}

TEST(VrcLinkThreads, CommsLogKeepsWholeEntriesUnderItsCap) {
    testsupport::TempDir dir;
    // An entry with a three-digit number takes 51 bytes, so a file holds about 80 of them. The 800
    // entries come to some 40 KB, which forces the log to rotate many times.
    constexpr uint64_t kCap = 4096;
    CVRCCommsLog log(dir / "VRC8000Comms.Log", kCap);
    auto writer = [&](char tag) {
        for (int i = 0; i < 400; ++i) log.Write(std::string("$TX-") + tag + "-" + std::to_string(i) + "-0123456789ABCDEF\n");
    };
    std::thread a(writer, 'A'), b(writer, 'B');
    a.join();
    b.join();
    const std::string current = ReadFile(dir / "VRC8000Comms.Log");
    const std::string rotated = ReadFile(dir / "VRC8000Comms.Log.1");
    EXPECT_LE(current.size(), kCap);
    EXPECT_LE(rotated.size(), kCap);
    EXPECT_FALSE(rotated.empty());
    const std::regex entry(R"(\d{8}-\d{2}:\d{2}:\d{2}\.\d{3}-->\$TX-[AB]-\d+-0123456789ABCDEF)");
    std::map<char, int> last;
    std::string final;
    // The rotated file holds the older entries and must be read first, or the order check below
    // would fail.
    for (const std::string* text : {&rotated, &current}) {
        std::istringstream lines(*text);
        std::string line;
        while (std::getline(lines, line)) {
            ASSERT_TRUE(std::regex_match(line, entry)) << line;
            // In "$TX-A-399-" the tag is the A right after the prefix, and the number starts two
            // characters further on; stoi stops at the next dash.
            const auto tagAt = line.find("$TX-") + 4;
            const int n = std::stoi(line.substr(tagAt + 2));
            const char tag = line[tagAt];
            // The first entry found for a writer has nothing to be compared with. Later ones need
            // only be greater, not next in line, so the check leaves room for gaps.
            if (last.count(tag)) {
                EXPECT_GT(n, last[tag]) << "entries of one writer stay in order";
            }
            last[tag] = n;
            final = line;
        }
    }
    // Whichever writer finishes last, its last entry is number 399, so the final line must carry
    // it.
    EXPECT_NE(final.find("-399-"), std::string::npos) << "the newest entry is kept";
}
