// A 2 Hz receiver on "COM1" through the whole program that loses a few VTGs
// in a row: what the driver sees on the run screen's message bar while the
// fixes are missing, and what the job file records.
#include <gtest/gtest.h>

#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Platform/PortMap.h"
#include "API/SerialComms/SerialPort2.h"
#include "GUI_2/Controls/MessageBar.h"
#include "GUI_2/Main/Program.h"
#include "GUI_2/MainForm/MainForm.h"
#include "GUI_2/Platform/AlarmSound.h"
#include "tests/GPS_Interface/NmeaTestSentences.h"
#include "tests/GUI_Main/ProgramData.h"
#include "tests/Support/JobFileMaker.h"
#include "tests/Support/PtyPair.h"
#include "tests/Support/SqlQuery.h"
#include "tests/Support/TempDir.h"

namespace lostepochs {

using Clock = std::chrono::steady_clock;

class QuietNotifier : public IUserNotifier {
public:
    void ShowUserMessage(const TUserMessage&) override {}
};

constexpr double kKmh = 12.0;
constexpr int kIntervalMs = 500;
constexpr int kEpochs = 20;
constexpr int kFirstLost = 10;

// Epoch e's GGA or VTG, north at kKmh; the GGA stamped 10:00:00 + e
// intervals.
std::string SentenceOf(bool gga, int e) {
    const int64_t ms = 36000000 + int64_t(e) * kIntervalMs;
    char text[160];
    if (gga) {
        const double minutes = 7.038 + e * (kKmh / 3.6 * kIntervalMs / 1000.0) / 1852.0;
        std::snprintf(text, sizeof text, "$GPGGA,%02d%02d%02d.%02d,48%08.5f,N,01131.00000,E,4,11,0.9,100.0,M,0.0,M,,",
                      int(ms / 3600000), int(ms / 60000 % 60), int(ms / 1000 % 60), int(ms % 1000 / 10), minutes);
    } else {
        std::snprintf(text, sizeof text, "$GPVTG,000.0,T,,M,%05.2f,N,%06.2f,K,D", kKmh / 1.852, kKmh);
    }
    return nmeatest::Sentence(text);
}

struct SSeen {
    bool NoticeWhileOut = false;  // the message bar said the strip ended while the VTGs were missing
    bool NoticeEver = false;
    int64_t Markers = -1;         // start markers: one a strip
    int64_t Rows = -1;
    std::string Log, Strips;  // for a failure's message
};

// The program over a 2 Hz receiver that loses `lost` VTGs from epoch
// kFirstLost on, application on from its first fixes.
SSeen DriveLosing(int lost) {
    SSeen seen;
    testsupport::TempDir root;
    const programtest::SDataRoot data = programtest::MakeDataRootWithJob(root.Path());
    {
        CConfigParams config(root.Path());
        CRigParams* rig = config.GetRigByName("TEST RIG");
        EXPECT_NE(rig, nullptr);
        if (rig == nullptr) return seen;
        rig->GPSParams.CommsPort = "COM1";
        rig->GPSParams.BaudRateEnum = 5;
        EXPECT_TRUE(config.SaveAll());
    }
    platform::PortMap scratch;
    testsupport::PtyPair receiver(scratch, "COM1");
    std::ofstream(root / "ports.map") << "COM1=" << receiver.SlavePath() << "\n";

    std::atomic<int> epoch{-1};
    std::atomic<bool> played{false};
    std::thread player;
    auto play = [&] {
        Clock::time_point due = Clock::now() + std::chrono::milliseconds(300);
        for (int e = 0; e < kEpochs; ++e) {
            std::this_thread::sleep_until(due);
            epoch = e;
            std::string bytes = SentenceOf(true, e);
            if (e < kFirstLost || e >= kFirstLost + lost) bytes += SentenceOf(false, e);
            if (!receiver.Write(bytes)) return;
            (void)receiver.Read(4096, std::chrono::milliseconds(0));
            due += std::chrono::milliseconds(kIntervalMs);
        }
        std::this_thread::sleep_until(due);
    };

    QuietNotifier notifier;
    TNullAlarmSound sound;
    SProgramOptions o;
    o.DataRoot = root.Path();
    o.Notifier = &notifier;
    o.AlarmSound = &sound;
    o.ProbeTerminal = [] { return false; };
    TProgram* running = nullptr;
    bool started = false;
    o.OnRunScreen = [&](TMainForm& form) {
        if (started) return;
        started = true;
        player = std::thread([&] {
            play();
            played = true;
        });
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            // The driver's master (Scroll Lock without a switch box) on from
            // the first fixes: application stays on.
            if (epoch >= 2 && !form.IsScrollLockOn()) form.SetScrollLock(true);
            const bool said = form.MessageBar1->GetCaption().find("Coverage strip ended") != std::string::npos;
            seen.NoticeEver = seen.NoticeEver || said;
            const int e = epoch.load();
            if (said && e >= kFirstLost && e < kFirstLost + lost) seen.NoticeWhileOut = true;
            if (!played) return;
            poll->stop();
            poll->deleteLater();
            player.join();
            running->RequestExit();
        });
        poll->start(20);
    };
    TProgram program(o);
    running = &program;
    EXPECT_EQ(program.Run(), 0);
    if (player.joinable()) player.join();
    platform::DefaultPortMap().Unmap("COM1");
    EXPECT_TRUE(started);
    seen.Markers = static_cast<int64_t>(
        programtest::QueryNumber(data.JobFile, "SELECT count(*) FROM CoverageData WHERE SectionsStatus = 0"));
    seen.Rows = static_cast<int64_t>(programtest::QueryNumber(data.JobFile, "SELECT count(*) FROM CoverageData"));
    seen.Log = testsupport::ReadFileBytes(root.Path() / "AVLog.Log");
    seen.Strips = testsupport::DumpTables(data.JobFile);
    return seen;
}

class LostEpochsProgramTest : public ::testing::TestWithParam<int> {};

// Two and three VTGs lost (1.5 and 2 s without a fix, past the 1.25 s
// time-out) leave one strip, as one lost VTG does, and nothing to tell;
// before, two ended the strip with no word on the screen. Eight lost (4.5 s, past the 3.1 s a strip is held)
// end it, and the message bar says so while the receiver is still out.
TEST_P(LostEpochsProgramTest, AFewLostVtgsKeepTheStripAndALongerLossIsToldWhileItLasts) {
    const int lost = GetParam();
    const SSeen s = DriveLosing(lost);
    EXPECT_GT(s.Rows, 4) << "coverage rows recorded";
    if (lost <= 3) {
        EXPECT_EQ(s.Markers, 1) << "one strip across the gap\n" << s.Log << s.Strips;
        EXPECT_FALSE(s.NoticeEver);
    } else {
        EXPECT_EQ(s.Markers, 2) << "the strip ended at the gap\n" << s.Log << s.Strips;
        EXPECT_TRUE(s.NoticeWhileOut) << "the driver told while the fixes are missing";
    }
}

INSTANTIATE_TEST_SUITE_P(Program, LostEpochsProgramTest, ::testing::Values(2, 3, 8),
                         [](const auto& info) { return std::to_string(info.param) + "VtgsLost"; });

}  // namespace lostepochs
