// The receiver on "COM1" through the whole program: start-up reopens the
// last job, the run screen's kernel takes the receiver's sentences from the
// link the program's own port map opens at the rig's baud, and the device
// writes each byte at the line's pace (or, as a loaded machine does, what
// is due every few milliseconds, or each sentence whole when its last byte
// is due, as a bridge or a steering controller forwards them). Each epoch's
// GGA carries its epoch in its height and its VTG a speed of its own, so
// the fix the kernel runs and the coverage row it records name their epoch.
#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Platform/PortMap.h"
#include "API/SerialComms/SerialPort2.h"
#include "GUI_2/Main/Program.h"
#include "GUI_2/MainForm/MainForm.h"
#include "GUI_2/Platform/AlarmSound.h"
#include "tests/GPS_Interface/NmeaTestSentences.h"
#include "tests/GUI_Main/ProgramData.h"
#include "tests/Support/PtyPair.h"
#include "tests/Support/TempDir.h"
#include "tests/Support/WaitUntil.h"

namespace {

using Clock = std::chrono::steady_clock;

class SilentNotifier : public IUserNotifier {
public:
    void ShowUserMessage(const TUserMessage&) override {}
};

struct SLineCase {
    const char* name;
    std::vector<std::string> cycle;  // the receiver's sentences of one epoch, in order
    int intervalMs;
    int baudIndex;
    uint8_t autosteer = 0;
    // The device writes what is due every this many milliseconds (0: each
    // byte at its time).
    int chunkMs = 0;
    int epochs = 20;
    // The receiver silent this long after the run screen is up (it starts
    // late), each sentence written whole when its last byte is due, and the
    // steering controller's sentence ending this long before each epoch's
    // first byte (-1: none on the line).
    int silentMs = 0;
    bool whole = false;
    int controllerLeadMs = -1;
};

void PrintTo(const SLineCase& c, std::ostream* os) { *os << c.name; }

constexpr double kKmh = 10.0;

// The speed epoch e's VTG says: the travel's, give or take a few hundredths.
double VtgKmh(int e) { return kKmh + 0.01 * (e % 7); }

// Latitude minutes of epoch e (north at kKmh).
double MinutesOf(int e, int intervalMs) { return 7.038 + e * (kKmh / 3.6 * intervalMs / 1000.0) / 1852.0; }

// Epoch e: stamped 10:00:00 + e intervals, its GGA at height 100 + e.
std::string SentenceOf(const std::string& kind, int e, int intervalMs) {
    const int64_t ms = 36000000 + int64_t(e) * intervalMs;
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d.%02d", int(ms / 3600000), int(ms / 60000 % 60),
                  int(ms / 1000 % 60), int(ms % 1000 / 10));
    char lat[24];
    std::snprintf(lat, sizeof lat, "48%08.5f", MinutesOf(e, intervalMs));
    char text[160];
    if (kind == "GGA") {
        std::snprintf(text, sizeof text, "$GPGGA,%s,%s,N,01131.00000,E,4,11,0.9,%.1f,M,0.0,M,,", stamp, lat,
                      100.0 + e);
    } else if (kind == "VTG") {
        std::snprintf(text, sizeof text, "$GPVTG,000.0,T,,M,%05.2f,N,%06.2f,K,D", VtgKmh(e) / 1.852, VtgKmh(e));
    } else {
        std::snprintf(text, sizeof text, "$GPRMC,%s,A,%s,N,01131.00000,E,%05.2f,000.0,171226,003.1,W,D", stamp, lat,
                      kKmh / 1.852);
    }
    return nmeatest::Sentence(text);
}

// The epoch of the newest fix the kernel ran (-1: none yet).
int NewestFixEpoch() {
    if (WorkCollection == nullptr) return -1;
    std::lock_guard<std::recursive_mutex> g(WorkCollection->GetLock());
    const double h = WorkCollection->AntennaHeight;
    return h >= 100.0 ? static_cast<int>(std::lround(h - 100.0)) : -1;
}

// The newest fix is epoch e's GGA with the speed of epoch e's own VTG.
bool FixOfOwnEpoch(int e) {
    if (NewestFixEpoch() != e) return false;
    std::lock_guard<std::recursive_mutex> g(WorkCollection->GetLock());
    return std::abs(WorkCollection->GetGroundSpeed() - VtgKmh(e)) < 0.004;
}

constexpr const char* kController = "$PMJW1,0000,1,F,1.5,90.0,512,3,500,498,510,505,520*4D\r\n";

class ReceiverLineProgramTest : public ::testing::TestWithParam<SLineCase> {};

// Each epoch is played after the fix of the one before has run, so a fix
// that waits for anything after its own epoch's sentences stops the play;
// the coverage rows lie where their own epoch's fix put the machine.
TEST_P(ReceiverLineProgramTest, EachFixRunsAsItsEpochEndsAndItsRowLiesAtItsEpoch) {
    const SLineCase& c = GetParam();
    testsupport::TempDir root;
    const programtest::SDataRoot data = programtest::MakeDataRootWithJob(root.Path());
    {
        CConfigParams config(root.Path());
        CRigParams* rig = config.GetRigByName("TEST RIG");
        ASSERT_NE(rig, nullptr);
        rig->GPSParams.CommsPort = "COM1";
        rig->GPSParams.BaudRateEnum = c.baudIndex;
        rig->AutoSteerParams.Type = c.autosteer;
        ASSERT_TRUE(config.SaveAll());
    }
    platform::PortMap scratch;
    testsupport::PtyPair receiver(scratch, "COM1");
    std::ofstream(root / "ports.map") << "COM1=" << receiver.SlavePath() << "\n";

    const int kEpochs = c.epochs;
    const int64_t byteUs = 10'000'000 / BaudRateFromIndex(c.baudIndex);
    std::atomic<bool> played{false};
    std::atomic<int> lineBaud{0}, waitedFor{-1};
    std::thread player;
    // Each sentence of `bytes` whole when the line has carried its last byte.
    auto writeWhole = [&](const std::string& bytes, Clock::time_point from) {
        for (size_t i = 0; i < bytes.size();) {
            size_t end = bytes.find('$', i + 1);
            if (end == std::string::npos) end = bytes.size();
            std::this_thread::sleep_until(from + std::chrono::microseconds(int64_t(end) * byteUs));
            if (!receiver.Write(std::string_view(bytes).substr(i, end - i))) return false;
            i = end;
        }
        return true;
    };
    const std::string controller = kController;
    const auto controllerTime = std::chrono::microseconds(int64_t(controller.size()) * byteUs);
    const auto lead = std::chrono::milliseconds(std::max(0, c.controllerLeadMs));
    auto play = [&] {
        Clock::time_point due = Clock::now() + std::chrono::milliseconds(200 + c.silentMs);
        for (int e = 0; e < kEpochs; ++e) {
            std::string bytes;
            for (const auto& kind : c.cycle) bytes += SentenceOf(kind, e, c.intervalMs);
            // A late player moves the epochs on, never closer together.
            due = std::max(due, Clock::now() + controllerTime + lead + std::chrono::milliseconds(1));
            if (c.controllerLeadMs >= 0 && !writeWhole(controller, due - lead - controllerTime)) return;
            if (c.whole && !writeWhole(bytes, due)) return;
            for (size_t i = c.whole ? bytes.size() : 0; i < bytes.size();) {
                std::this_thread::sleep_until(due + std::chrono::microseconds(int64_t(i + 1) * byteUs));
                if (c.chunkMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(c.chunkMs));
                const int64_t sent = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - due).count();
                const size_t n = std::clamp<size_t>(size_t(std::max<int64_t>(0, sent / byteUs)), i + 1, bytes.size()) - i;
                if (!receiver.Write(std::string_view(bytes).substr(i, n))) return;
                i += n;
            }
            // After the first epochs, which may go while the order is
            // learned: the fix of this epoch's GGA and VTG.
            if (e >= 2 && !testsupport::WaitUntil([&] { return FixOfOwnEpoch(e); })) {
                waitedFor = e;
                return;
            }
            if (e == 2) lineBaud = receiver.LineBaud();
            (void)receiver.Read(4096, std::chrono::milliseconds(0));
            due += std::chrono::milliseconds(c.intervalMs);
        }
    };

    SilentNotifier notifier;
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
        // Application on (the driver's master) once the fixes come; the
        // end once the play is over.
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            if (lineBaud != 0 && form.App && !form.App->IsApplicationOn()) form.App->SetApplicationOn(true, false);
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
    ASSERT_TRUE(started);
    EXPECT_EQ(lineBaud.load(), BaudRateFromIndex(c.baudIndex)) << "the line at the rig's baud";
    ASSERT_EQ(waitedFor.load(), -1) << "the fix of epoch " << waitedFor.load()
                                   << " waits for what comes after its epoch, or has another epoch's VTG";

    // Each row's machine position moved on from the first row's by as far as
    // its own epoch's fix from the first one's (a fix run an epoch late puts
    // its row one epoch's travel, 1.4 m, behind).
    auto rowNorthing = [&](int e) {
        char sql[200];
        std::snprintf(sql, sizeof sql,
                      "SELECT COALESCE(MAX((LNorthing + RNorthing) / 2), 0) FROM CoverageData "
                      "WHERE abs(AntennaHeight - %d) < 0.25 AND SectionsStatus <> 0",
                      100 + e);
        return programtest::QueryNumber(data.JobFile, sql);
    };
    int first = -1;
    int rows = 0;
    for (int e = 3; e < kEpochs; ++e) {
        const double n = rowNorthing(e);
        if (n == 0.0) continue;
        ++rows;
        if (first < 0) {
            first = e;
            continue;
        }
        const double expected = (MinutesOf(e, c.intervalMs) - MinutesOf(first, c.intervalMs)) * 1852.0;
        EXPECT_NEAR(n - rowNorthing(first), expected, 0.25) << "the coverage row of epoch " << e;
    }
    EXPECT_GT(rows, 1) << "coverage rows recorded";
}

INSTANTIATE_TEST_SUITE_P(
    Program, ReceiverLineProgramTest,
    ::testing::Values(
        // A busy line: RMC, VTG, GGA at 2 Hz fill 4800 baud to four fifths;
        // on an autosteer rig too, and from a device that writes what is
        // due every 50 ms; the GGA-first order as a control.
        SLineCase{"RmcVtgGgaTwoHz4800", {"RMC", "VTG", "GGA"}, 500, 5},
        SLineCase{"RmcVtgGgaTwoHz4800Autosteer", {"RMC", "VTG", "GGA"}, 500, 5, 1},
        SLineCase{"RmcVtgGgaTwoHz4800InBursts", {"RMC", "VTG", "GGA"}, 500, 5, 0, 50},
        SLineCase{"RmcGgaVtgTwoHz4800", {"RMC", "GGA", "VTG"}, 500, 5},
        // A receiver that starts after the program, each sentence handed
        // over whole: its first sentence comes after more than two reads
        // found nothing (as after 8 s: each such read only moves on the
        // start of the line's known quiet); on an autosteer rig the
        // controller's sentence just before each epoch.
        SLineCase{"LateStartWholeRmcVtgGgaTwoHz4800", {"RMC", "VTG", "GGA"}, 500, 5, 0, 0, 8, 700, true},
        SLineCase{"LateStartWholeVtgGgaFiveHz9600ControllerJustBefore", {"VTG", "GGA"}, 200, 6, 1, 0, 14, 700, true,
                  0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
