// The program's start-up and end in this process: the last job reopened by
// job selection, the exit request from it, a signal before the run screen
// (also while job selection waits or loads), and
// the last steps (job store stopped and written, preview, configuration
// saved, lock released) on each of these ways out.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <mutex>
#include <atomic>
#include <csignal>
#include <thread>
#include <fstream>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/RunFigures.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Platform/PortMap.h"
#include "API/Platform/SingleInstance.h"
#include "API/RQ9000/TerminalProbe.h"
#include "GUI_2/Controls/AVDialog.h"
#include "GUI_2/Jobs/JobCreateLoad.h"
#include "GUI_2/Jobs/JobSelection.h"
#include "GUI_2/Jobs/UIJob2.h"
#include "GUI_2/Main/Program.h"
#include "GUI_2/MainForm/MainForm.h"
#include "GUI_2/Pages/PageJob.h"
#include "API/Kernel/AgrivueApp.h"
#include "GUI_2/Platform/AlarmSound.h"
#include "GUI_2/Platform/ScreenTimer.h"
#include "GUI_2/Program/SplashScreen.h"
#include "tests/GUI_Main/ProgramData.h"
#include "tests/GUI_Main/ProgramProcess.h"
#include "tests/Support/Gui/ModalTop.h"
#include "tests/Support/PtyPair.h"
#include "tests/Support/SqlQuery.h"
#include "tests/Support/TempDir.h"

namespace {

using namespace programtest;
namespace fs = std::filesystem;

class RecordingNotifier : public IUserNotifier {
public:
    void ShowUserMessage(const TUserMessage& m) override { Texts.push_back(m.Text); }
    std::vector<std::string> Texts;
};

class ProgramTest : public ::testing::Test {
protected:
    ProgramTest() { SetScreenClock(&clock_); }  // the splash's pauses pass at once
    ~ProgramTest() override { SetScreenClock(nullptr); }

    // The page timers (job selection's, the load page's) run on the manual
    // clock: it moves 50 ms every 5 ms of real time while this is started.
    // A fresh single shot each time: a page opened inside a tick runs its
    // own modal loop, in which the shot that opened it cannot fire again.
    void PumpClock() {
        pumping_ = true;
        QTimer::singleShot(5, &pump_, [this] {
            if (!pumping_) return;
            PumpClock();
            clock_.Advance(std::chrono::milliseconds(50));
        });
    }

    // On the data root `dir`, the real boxes shown.
    SProgramOptions RealBoxesIn(const fs::path& dir) {
        SProgramOptions o = Options();
        o.DataRoot = dir;
        o.Notifier = nullptr;
        return o;
    }
    SProgramOptions Options() {
        if (!pumping_) PumpClock();
        SProgramOptions o;
        o.DataRoot = root.Path();
        o.Notifier = &notifier;
        o.AlarmSound = &sound;
        o.ProbeTerminal = [this] {
            ++probes;
            return true;
        };
        o.OnRunScreen = [this](TMainForm&) { ++runScreens; };
        return o;
    }
    bool LockIsFree() {
        platform::CSingleInstance other(root.Path());
        return other.Acquire({std::chrono::milliseconds(0), std::chrono::milliseconds(0)}) ==
               platform::eInstanceResult::Acquired;
    }

    testsupport::TempDir root;
    RecordingNotifier notifier;
    TNullAlarmSound sound;
    int probes = 0;
    int runScreens = 0;

private:
    platform::ManualClock manual_;
    TScreenClock clock_{manual_};
    QObject pump_;

protected:
    bool pumping_ = false;
};

using testsupport::WhenOnTop;

// Another program's exclusive hold on `file` (a sync tool, a database
// browser left open); null when it could not be taken.
sqlite3* HoldExclusively(const fs::path& file) {
    sqlite3* holder = nullptr;
    if (sqlite3_open(file.c_str(), &holder) == SQLITE_OK) {
        sqlite3_busy_timeout(holder, 60000);
        if (sqlite3_exec(holder, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr) == SQLITE_OK) return holder;
    }
    sqlite3_close(holder);
    return nullptr;
}

// `then` runs once on the dialog on top as soon as its message holds `text`.
void WhenBoxSays(const std::string& text, std::function<void(TAVDialogForm&)> then) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, text, then] {
        auto* box = dynamic_cast<TAVDialogForm*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->Label2->text().toStdString().find(text) == std::string::npos) return;
        poll->stop();
        poll->deleteLater();
        then(*box);
    });
    poll->start(2);
}

// Job selection reopens the last job, then the driver leaves with the exit
// request: no probe, no run screen; the job's queued write reaches the
// file, the preview is drawn, what start-up changed in the configuration is
// saved and the lock is free again.
TEST_F(ProgramTest, ExitRequestFromJobSelectionEndsWithTheLastSteps) {
    const SDataRoot data = MakeDataRootWithJob(root.Path());
    SProgramOptions o = Options();
    bool jobWasOpen = false;
    o.SelectJob = [&](TSplashScreenForm& splash) {
        EXPECT_FALSE(RunStartupJobSelection());
        jobWasOpen = CurrentJobPersistenceEngine->IsOpen();
        ConfigParams->Globals->ViewPortWidth = 321.0;
        splash.ExitApplication = true;
    };
    TProgram program(o);
    EXPECT_EQ(program.Run(), 0);

    EXPECT_TRUE(jobWasOpen);
    EXPECT_EQ(probes, 0);
    EXPECT_EQ(runScreens, 0);
    EXPECT_EQ(ConfigParams, nullptr);
    EXPECT_EQ(CurrentJobPersistenceEngine, nullptr);
    EXPECT_EQ(QueryNumber(ConfigFile(root.Path()), "SELECT ViewPortWidth FROM ConfigGlobals"), 321.0);
    // The rig's three sections became the job's second section record.
    EXPECT_EQ(QueryNumber(data.JobFile, "SELECT COUNT(*) FROM SectionData"), 2);
    EXPECT_EQ(QueryNumber(data.JobFile, "SELECT NumSections FROM SectionData WHERE Id = 2"), 3);
    EXPECT_TRUE(fs::exists(PreviewOf(data.JobFile)));
    EXPECT_TRUE(LockIsFree());
    EXPECT_TRUE(notifier.Texts.empty());
}

// A SIGTERM during start-up (here while job selection runs) ends the program
// before the run screen, through the same last steps.
TEST_F(ProgramTest, SignalBeforeTheRunScreenEndsInOrder) {
    const SDataRoot data = MakeDataRootWithJob(root.Path());
    SProgramOptions o = Options();
    o.SelectJob = [&](TSplashScreenForm&) {
        EXPECT_FALSE(RunStartupJobSelection());
        ASSERT_TRUE(CurrentJobPersistenceEngine->IsOpen());
        ConfigParams->Globals->ViewPortWidth = 654.0;
        std::raise(SIGTERM);
    };
    TProgram program(o);
    // The signal reaches the program through its event loop: the splash's.
    EXPECT_EQ(program.Run(), 0);
    EXPECT_TRUE(program.ExitRequested());
    EXPECT_EQ(probes, 1) << "the signal arrived after the step that was running";
    EXPECT_EQ(runScreens, 0);
    EXPECT_EQ(QueryNumber(ConfigFile(root.Path()), "SELECT ViewPortWidth FROM ConfigGlobals"), 654.0);
    EXPECT_EQ(QueryNumber(data.JobFile, "SELECT COUNT(*) FROM SectionData"), 2);
    EXPECT_TRUE(fs::exists(PreviewOf(data.JobFile)));
    EXPECT_TRUE(LockIsFree());
}

// A copy of another program holding the lock is left alone: the message,
// no configuration opened, a non-zero status.
TEST_F(ProgramTest, LockHeldByAnotherProgramIsReportedAndNothingOpens) {
    // This test process holds the lock; the program finds its own PID there
    // and refuses to end itself.
    platform::CSingleInstance holder(root.Path());
    ASSERT_EQ(holder.Acquire(), platform::eInstanceResult::Acquired);
    TProgram program(Options());
    EXPECT_EQ(program.Run(), kStartFailedExitCode);
    ASSERT_EQ(notifier.Texts.size(), 1u);
    EXPECT_EQ(notifier.Texts[0], "Could not open process requested!");
    EXPECT_FALSE(fs::exists(ConfigFile(root.Path())));
    EXPECT_TRUE(holder.Held());
}

// With the job open and the recorded drive replaying, a close from the
// window system and a SIGTERM both end through the run screen's orderly
// shut-down: status 0, the job's writes committed, its preview drawn, the
// job history and the settings saved, the lock free.
TEST_F(ProgramTest, WindowCloseOrSignalWithAJobOpenEndsInOrder) {
    for (const bool bySignal : {false, true}) {
        SCOPED_TRACE(bySignal ? "SIGTERM" : "window close");
        testsupport::TempDir dir;
        const SDataRoot data = MakeDataRootWithJob(dir.Path());
        SProgramOptions o = Options();
        o.DataRoot = dir.Path();
        o.Args = {(testsupport::ProjectDataDir() / "sample_drive.nmea").string()};
        bool zoneSeen = false;
        o.OnRunScreen = [&](TMainForm& form) {
            ++runScreens;
            // The first fix fixes the job's zone: a write to the job file.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!zoneSeen && std::chrono::steady_clock::now() < until) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                std::lock_guard<std::recursive_mutex> g(WorkCollection->GetLock());
                zoneSeen = JobCollection->JobHeader.ResI1 == 1;
            }
            if (bySignal)
                std::raise(SIGTERM);
            else
                form.windowHandle()->close();
        };
        TProgram program(o);
        EXPECT_EQ(program.Run(), 0);
        ASSERT_TRUE(zoneSeen);
        EXPECT_EQ(runScreens, bySignal ? 2 : 1);
        EXPECT_EQ(probes, bySignal ? 2 : 1);
        EXPECT_EQ(QueryNumber(data.JobFile, "SELECT ResI1 FROM JobData"), 1);
        EXPECT_EQ(QueryNumber(data.JobFile, "SELECT Zone FROM JobData"), 32);
        EXPECT_EQ(QueryNumber(data.JobFile, "SELECT COUNT(*) FROM SectionData"), 2);
        EXPECT_TRUE(fs::exists(PreviewOf(data.JobFile)));
        EXPECT_EQ(QueryNumber(ConfigFile(dir.Path()),
                              "SELECT BoundaryArea FROM JobsHistories WHERE Id = " + std::to_string(data.HistoryId)),
                  0.0);
        platform::CSingleInstance other(dir.Path());
        EXPECT_EQ(other.Acquire({std::chrono::milliseconds(0), std::chrono::milliseconds(0)}),
                  platform::eInstanceResult::Acquired);
    }
}

// A signal while a dialog is open over the run screen: the dialog goes
// first, and the run screen closes only after the code that opened the
// dialog has finished with it.
TEST_F(ProgramTest, SignalWhileADialogIsOpenClosesTheDialogFirst) {
    MakeDataRootWithJob(root.Path());
    SProgramOptions o = Options();
    bool formStillOpenAfterDialog = false;
    bool dialogEnded = false;
    o.OnRunScreen = [&](TMainForm& form) {
        ++runScreens;
        QPointer<TMainForm> alive = &form;
        TAVDialogForm dialog(&form, ConfigParams);
        dialog.SetTitle("EXIT CONFIRMATION");
        dialog.SetMessage("ARE YOU SURE ?");
        QTimer::singleShot(0, [] { std::raise(SIGTERM); });
        dialog.exec();
        dialogEnded = true;
        formStillOpenAfterDialog = alive && alive->isVisible() && !alive->ShutDownDone;
    };
    TProgram program(o);
    EXPECT_EQ(program.Run(), 0);
    EXPECT_TRUE(dialogEnded);
    EXPECT_TRUE(formStillOpenAfterDialog);
    EXPECT_TRUE(LockIsFree());
}

// Another program holds the job file (an exclusive lock) while the driver
// ends with OFF: the close waits for it 15 s, then tells him in a box what
// the file lacks and that another program held it. OK, or a
// SIGTERM while the box is open, and the program ends in order as without
// the box: its loop ends, the job closed, the configuration saved and its
// backup refreshed, the lock free.
TEST_F(ProgramTest, OffWithTheJobFileHeldEndsInOrderAfterTheLostRecordsBox) {
    for (const bool bySignal : {false, true}) {
        SCOPED_TRACE(bySignal ? "SIGTERM at the box" : "OK");
        testsupport::TempDir dir;
        const SDataRoot data = MakeDataRootWithJob(dir.Path());
        SProgramOptions o = RealBoxesIn(dir.Path());
        sqlite3* holder = nullptr;
        std::string boxText;
        o.OnRunScreen = [&](TMainForm& form) {
            holder = HoldExclusively(data.JobFile);
            ASSERT_NE(holder, nullptr);
            // A record the run writes, which the file refuses.
            CurrentJobPersistenceEngine->Update(&JobCollection->JobHeader);
            WhenOnTop<TAVDialogForm>([&](TAVDialogForm& confirm) {
                EXPECT_NE(confirm.Label2->text().toStdString().find("ARE YOU SURE"), std::string::npos);
                confirm.PositiveButtonClick();
                WhenBoxSays("THE JOB FILE LACKS", [&](TAVDialogForm& box) {
                    boxText = box.Label2->text().toStdString();
                    sqlite3_exec(holder, "ROLLBACK;", nullptr, nullptr, nullptr);
                    if (bySignal)
                        std::raise(SIGTERM);
                    else
                        box.PositiveButtonClick();
                });
            });
            form.BButton7Click();
        };
        TProgram program(o);
        EXPECT_EQ(program.Run(), 0);
        sqlite3_close(holder);
        // The 15 s wait ran out before the box.
        EXPECT_NE(boxText.find("THE JOB FILE LACKS 1 RECORDS"), std::string::npos) << boxText;
        EXPECT_NE(boxText.find("ANOTHER PROGRAM HELD THE FILE, SO IT COULD NOT BE READ BACK"), std::string::npos)
            << boxText;
        EXPECT_EQ(program.ExitRequested(), bySignal);
        const std::string log = Slurp(dir / "AVLog.Log");
        const size_t lacks = log.find("Closing the job: the job file lacks");
        const size_t ended = log.find(TProgram::kEndedLine);
        EXPECT_NE(lacks, std::string::npos) << log;
        EXPECT_NE(ended, std::string::npos) << log;
        EXPECT_LT(lacks, ended);
        EXPECT_EQ(ConfigParams, nullptr) << "the configuration saved and closed";
        EXPECT_TRUE(fs::exists(dir / "Backup" / ConfigDbFileName));
        platform::CSingleInstance other(dir.Path());
        EXPECT_EQ(other.Acquire({std::chrono::milliseconds(0), std::chrono::milliseconds(0)}),
                  platform::eInstanceResult::Acquired);
    }
}

// Another program holds the job file for good when the driver presses OFF
// and YES: the close waits for it a bounded time, and SIGTERM, SIGINT or
// SIGHUP during that wait (the screen thread held in it) ends the wait and
// the program in order: what the file lacks goes to the log and standard
// error, not a box nobody may touch, and the note has the next start set
// the job list from the file.
TEST_F(ProgramTest, ASignalWhileTheCloseWaitsForAHeldJobFileEndsTheProgramInOrder) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        testsupport::TempDir dir;
        const SDataRoot data = MakeDataRootWithJob(dir.Path());
        SProgramOptions o = RealBoxesIn(dir.Path());
        sqlite3* holder = nullptr;
        std::thread signaller;
        o.OnRunScreen = [&](TMainForm& form) {
            holder = HoldExclusively(data.JobFile);
            ASSERT_NE(holder, nullptr);
            CurrentJobPersistenceEngine->Update(&JobCollection->JobHeader);
            const fs::path log = dir / "AVLog.Log";
            signaller = std::thread([log, sig] {
                const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
                while (Slurp(log).find("it is waited for up to 15 s") == std::string::npos &&
                       std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                std::raise(sig);
            });
            WhenOnTop<TAVDialogForm>([&](TAVDialogForm& confirm) { confirm.PositiveButtonClick(); });
            form.BButton7Click();
        };
        TProgram program(o);
        EXPECT_EQ(program.Run(), 0);
        if (signaller.joinable()) signaller.join();
        EXPECT_TRUE(program.ExitRequested());
        const std::string log = Slurp(dir / "AVLog.Log");
        EXPECT_NE(log.find("exit requested: a signal ends the wait"), std::string::npos) << log;
        EXPECT_EQ(log.find("exit requested again"), std::string::npos) << "one signal: " << log;
        EXPECT_NE(log.find("not shown, a signal ends the program: THE JOB FILE LACKS"), std::string::npos) << log;
        EXPECT_NE(log.find("ANOTHER PROGRAM HELD THE FILE"), std::string::npos) << log;
        EXPECT_LT(log.find("THE JOB FILE LACKS"), log.find(TProgram::kEndedLine));
        EXPECT_EQ(ConfigParams, nullptr) << "the configuration saved and closed";
        EXPECT_TRUE(LockIsFree());
        sqlite3_exec(holder, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(holder);
        SRunFiguresNote note;
        ASSERT_TRUE(ReadRunFiguresNote(RunFiguresNoteOf(data.JobFile), note));
        EXPECT_TRUE(note.JobListRefused);
    }
}

// The job file keeps the time application was last switched off (the
// master switch, OFF, the close for an export, a signal), read back from the
// file after the program has ended.
TEST_F(ProgramTest, TheJobFileKeepsTheTimeApplicationWasLastSwitchedOff) {
    enum class Way { Off, OffAfterMasterSwitch, ExportClose, Signal };
    for (const Way way : {Way::Off, Way::OffAfterMasterSwitch, Way::ExportClose, Way::Signal}) {
        SCOPED_TRACE(static_cast<int>(way));
        testsupport::TempDir dir;
        const SDataRoot data = MakeDataRootWithJob(dir.Path());
        SProgramOptions o = Options();
        o.DataRoot = dir.Path();
        TProgram* running = nullptr;
        uint32_t endAtMasterOff = 0;
        int64_t before = 0;
        o.OnRunScreen = [&](TMainForm& form) {
            ASSERT_NE(form.App, nullptr);
            auto waitFor = [](const std::function<bool()>& done) {
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (!done() && std::chrono::steady_clock::now() < until)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                return done();
            };
            before = platform::SystemClock().CalendarSeconds();
            form.ToggleMasterSwitch();
            ASSERT_TRUE(waitFor([&] { return form.App->IsApplicationOn(); }));
            if (way == Way::OffAfterMasterSwitch) {
                form.ToggleMasterSwitch();
                ASSERT_TRUE(waitFor([&] { return !form.App->IsApplicationOn(); }));
                ASSERT_TRUE(form.App->RunJobEdit([&] { endAtMasterOff = JobCollection->JobHeader.EndTime; }));
            }
            switch (way) {
            case Way::Off:
            case Way::OffAfterMasterSwitch:
                WhenOnTop<TAVDialogForm>([](TAVDialogForm& confirm) { confirm.PositiveButtonClick(); });
                form.BButton7Click();
                break;
            case Way::ExportClose: {
                pages::SPageEnv env =
                    pages::PageEnvOf(ConfigParams, WorkCollection, JobCollection, CurrentJobPersistenceEngine);
                env.App = form.App.get();
                ASSERT_TRUE(pages::CloseOpenJob(env, nullptr));
                running->RequestExit();
                break;
            }
            case Way::Signal:
                std::raise(SIGTERM);
                break;
            }
        };
        TProgram program(o);
        running = &program;
        EXPECT_EQ(program.Run(), 0);
        const double start = QueryNumber(data.JobFile, "SELECT StartTime FROM JobData");
        const double end = QueryNumber(data.JobFile, "SELECT EndTime FROM JobData");
        EXPECT_GE(start, static_cast<double>(before));
        EXPECT_GE(end, start);
        EXPECT_LE(end, static_cast<double>(platform::SystemClock().CalendarSeconds()));
        if (way == Way::OffAfterMasterSwitch) {
            EXPECT_NE(endAtMasterOff, 0u);
            EXPECT_GE(end, static_cast<double>(endAtMasterOff)) << "OFF switches off once more";
        }
    }
}

// Start-up reads "ports.map" from the data root and probes the terminal
// controller on the "COM1" it names; a controller that answers is recorded
// in the work state before the run screen opens.
TEST_F(ProgramTest, PortsMapLeadsTheProbeToTheTerminalController) {
    MakeDataRootWithJob(root.Path());  // start-up reaches the run screen only with a job
    platform::PortMap scratch;
    testsupport::PtyPair pty(scratch, "COM1");
    std::ofstream(root / "ports.map") << "# the terminal's own controller\nCOM1=" << pty.SlavePath() << "\n";
    std::atomic<bool> stop{false};
    std::string query;
    std::thread device([&] {
        // Answers the first query at once: STX 'E' eight data bytes CS ETX.
        query = pty.Read(kTerminalQueryLength, std::chrono::seconds(30));
        uint8_t reply[kTerminalReplyLength] = {0x02, 0x45, 1, 0, 2, 0, 3, 0, 4, 0, 0, 0x03};
        reply[10] = TerminalFrameChecksum(reply + 1, 9);
        pty.Write(std::string_view(reinterpret_cast<const char*>(reply), sizeof reply));
        while (!stop) pty.ReadAll(std::chrono::milliseconds(20), std::chrono::milliseconds(50));
    });
    SProgramOptions o = Options();
    o.ProbeTerminal = nullptr;  // the real probe
    bool presentAtRunScreen = false;
    o.OnRunScreen = [&](TMainForm& form) {
        presentAtRunScreen = WorkCollection->GetRQ9000Present();
        form.windowHandle()->close();
    };
    TProgram program(o);
    EXPECT_EQ(program.Run(), 0);
    stop = true;
    device.join();
    EXPECT_EQ(platform::DefaultPortMap().Resolve("COM1"), pty.SlavePath());
    platform::DefaultPortMap().Unmap("COM1");
    EXPECT_EQ(query, std::string("\x02\x44\x0F\x1A\x00\x00\x00\x92\x03", 9));
    EXPECT_TRUE(presentAtRunScreen);
}

// The last job reloads without the driver and the run screen opens on it.
TEST_F(ProgramTest, ALastJobReachesTheRunScreenUnattended) {
    const SDataRoot data = MakeDataRootWithJob(root.Path());
    SProgramOptions o = Options();
    bool jobOpen = false;
    std::string rig;
    TProgram* running = nullptr;
    o.OnRunScreen = [&](TMainForm&) {
        ++runScreens;
        jobOpen = CurrentJobPersistenceEngine->IsOpen();
        rig = ConfigParams->CurrentRig ? ConfigParams->CurrentRig->Name.Get() : std::string();
        running->RequestExit();
    };
    TProgram program(o);
    running = &program;
    EXPECT_EQ(program.Run(), 0);
    EXPECT_EQ(runScreens, 1);
    EXPECT_TRUE(jobOpen);
    EXPECT_EQ(rig, "TEST RIG");
    EXPECT_EQ(QueryNumber(ConfigFile(root.Path()), "SELECT LastJobId FROM ConfigGlobals"), data.HistoryId);
    EXPECT_EQ(QueryNumber(data.JobFile, "SELECT COUNT(*) FROM SectionData"), 2);
}

// A first start (or a last job whose file is gone) waits in job selection;
// SIGTERM ends it in order, also while the load page is open (the load
// counts as failed and its half-loaded job is not kept).
TEST_F(ProgramTest, SignalEndsJobSelectionAndTheLoadPageUnderIt) {
    for (const bool loading : {false, true}) {
        SCOPED_TRACE(loading ? "load page open" : "waiting for the driver");
        testsupport::TempDir dir;
        const SDataRoot data = MakeDataRootWithJob(dir.Path());
        if (!loading) fs::remove(data.JobFile);
        SProgramOptions o = Options();
        o.DataRoot = dir.Path();
        runScreens = 0;
        bool pageSeen = false;
        if (loading) {
            // The clock stands still from here: the load page waits for its first tick.
            WhenOnTop<TJobCreateLoadForm>([&](TJobCreateLoadForm&) {
                pumping_ = false;
                pageSeen = true;
                std::raise(SIGTERM);
            });
        } else {
            WhenOnTop<TJobSelectionForm>([&](TJobSelectionForm& page) {
                pageSeen = !page.Unattended && page.MenuItem1->GetValue().empty();
                std::raise(SIGTERM);
            });
        }
        TProgram program(o);
        EXPECT_EQ(program.Run(), 0);
        EXPECT_TRUE(pageSeen);
        EXPECT_TRUE(program.ExitRequested());
        EXPECT_EQ(runScreens, 0);
        EXPECT_EQ(probes, 0);
        EXPECT_EQ(CurrentJobPersistenceEngine, nullptr);
        if (loading) { EXPECT_FALSE(fs::exists(PreviewOf(data.JobFile))); }
        platform::CSingleInstance other(dir.Path());
        EXPECT_EQ(other.Acquire({std::chrono::milliseconds(0), std::chrono::milliseconds(0)}),
                  platform::eInstanceResult::Acquired);
    }
}

// SIGTERM while the new job's setup page is open: the job nobody confirmed
// is not made (no file left in the job folder, nothing added to the job
// list), and the program ends in order.
TEST_F(ProgramTest, SignalOnTheNewJobSetupPageCreatesNoJob) {
    const SDataRoot data = MakeDataRootWithJob(root.Path());
    fs::remove(data.JobFile);
    const double listed = QueryNumber(ConfigFile(root.Path()), "SELECT COUNT(*) FROM JobsHistories");
    bool setupSeen = false;
    WhenOnTop<TJobSelectionForm>([&](TJobSelectionForm& page) {
        WhenOnTop<TJob2Form>([&](TJob2Form&) {
            setupSeen = true;
            std::raise(SIGTERM);
        });
        page.NewButtonClick();
    });
    TProgram program(Options());
    EXPECT_EQ(program.Run(), 0);
    EXPECT_TRUE(setupSeen);
    EXPECT_TRUE(program.ExitRequested());
    EXPECT_EQ(runScreens, 0);
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(root / "Jobs")) left.push_back(e.path());
    EXPECT_TRUE(left.empty()) << left.front();
    EXPECT_EQ(QueryNumber(ConfigFile(root.Path()), "SELECT COUNT(*) FROM JobsHistories"), listed);
    const std::string log = Slurp(root / "AVLog.Log");
    EXPECT_EQ(log.find(".QVJ created"), std::string::npos) << log;
    EXPECT_NE(log.find("not created: its setup page was closed before it was confirmed"), std::string::npos) << log;
    EXPECT_TRUE(LockIsFree());
}

// A file where the job folder belongs: job selection says so (row 1's help
// in the message bar) instead of showing an empty list without a word.
TEST_F(ProgramTest, AJobFolderThatIsAFileIsNamedInJobSelection) {
    const SDataRoot data = MakeDataRootWithJob(root.Path());
    fs::remove_all(root / "Jobs");
    std::ofstream(root / "Jobs") << "not a folder";
    std::string said;
    WhenOnTop<TJobSelectionForm>([&](TJobSelectionForm& page) {
        said = page.MessageBar1->GetCaption();
        std::raise(SIGTERM);
    });
    TProgram program(Options());
    EXPECT_EQ(program.Run(), 0);
    EXPECT_EQ(said, TJobSelectionForm::kJobFolderNotAFolderText);
    EXPECT_NE(Slurp(root / "AVLog.Log").find((root / "Jobs").string() + " is a file, not a folder"), std::string::npos);
}

// While the run screen is up, the rig's tank figures reach the configuration
// file as the kernel or the tank tile changes them, not only at the end: a
// power cut then loses at most the last moments of them.
TEST_F(ProgramTest, TheTankFiguresReachTheConfigurationDuringTheRun) {
    MakeDataRootWithJob(root.Path());
    SProgramOptions o = Options();
    bool stored = false;
    TProgram* running = nullptr;
    o.OnRunScreen = [&](TMainForm&) {
        CRigParams* rig = ConfigParams->CurrentRig;
        ASSERT_NE(rig, nullptr);
        rig->Mistbox6106Params.TankUsed = 123.5;
        rig->Mistbox6106Params.TankLevel = 876.5;
        const std::string where = " FROM Mistbox6106 WHERE RigId = " + std::to_string(rig->Id);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!stored && std::chrono::steady_clock::now() < until) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // Read as another program would, waiting while the saver writes.
            stored = testsupport::QueryText(ConfigFile(root.Path()), "SELECT TankUsed || ' ' || TankLevel" + where) ==
                     "123.5 876.5";
        }
        running->RequestExit();
    };
    TProgram program(o);
    running = &program;
    EXPECT_EQ(program.Run(), 0);
    EXPECT_TRUE(stored);
}

// A power cut while the configuration refused the tank figures left a note
// beside the job file: the next start sets the tank from the job's records
// and the job list's entry from the file's rows before the job opens.
TEST_F(ProgramTest, AStartAfterACutSetsTheRefusedTankFromTheJobsRecords) {
    const SDataRoot data = MakeDataRootWithJob(root.Path());
    SRunFiguresNote note;
    {
        CConfigParams config(root.Path());
        const CRigParams* rig = config.GetRigByName("TEST RIG");
        ASSERT_NE(rig, nullptr);
        note.RigId = rig->Id;
        note.StoredUsed = rig->Mistbox6106Params.TankUsed.load();
        note.StoredLevel = rig->Mistbox6106Params.TankLevel.load();
    }
    double recorded = 0.0;
    ASSERT_TRUE(ReadRecordedVolume(data.JobFile, recorded, 1000));
    note.TankRefused = true;
    note.HasStored = true;
    note.Used = note.StoredUsed + 1.0;
    note.Level = note.StoredLevel - 1.0;
    note.RecordedL = recorded - 4.0;  // the records gained 4 L after the note
    note.HasCounted = true;
    note.CountedL = note.RecordedL;
    ASSERT_TRUE(WriteRunFiguresNote(data.JobFile, note));

    SProgramOptions o = Options();
    TProgram* running = nullptr;
    double shownUsed = -1.0;
    o.OnRunScreen = [&](TMainForm&) {
        CRigParams* rig = ConfigParams->CurrentRig;
        if (rig) shownUsed = rig->Mistbox6106Params.TankUsed.load();
        running->RequestExit();
    };
    TProgram program(o);
    running = &program;
    EXPECT_EQ(program.Run(), 0);
    EXPECT_DOUBLE_EQ(shownUsed, note.StoredUsed + 5.0);
    EXPECT_FALSE(fs::exists(RunFiguresNoteOf(data.JobFile)));
    const std::string rigRow = " FROM Mistbox6106 WHERE RigId = " + std::to_string(note.RigId);
    EXPECT_DOUBLE_EQ(QueryNumber(ConfigFile(root.Path()), "SELECT TankUsed" + rigRow), note.StoredUsed + 5.0);
    EXPECT_DOUBLE_EQ(QueryNumber(ConfigFile(root.Path()), "SELECT TankLevel" + rigRow), note.StoredLevel - 5.0);
    EXPECT_EQ(QueryNumber(ConfigFile(root.Path()),
                          "SELECT BoundaryArea FROM JobsHistories WHERE Id = " + std::to_string(data.HistoryId)),
              0.0)
        << "the job list's stale boundary area is the file's";
    EXPECT_TRUE(notifier.Texts.empty()) << notifier.Texts.front();
}

// A run killed with nothing refused (its PID left in the lock file, as
// SIGKILL leaves it) never closed its job: the next start sets the job
// list's areas of the last job from its file before the job opens. After
// an orderly end the start leaves them to the close.
TEST_F(ProgramTest, AStartAfterAKilledRunSetsTheLastJobsListAreasFromItsFile) {
    const SDataRoot data = MakeDataRootWithJob(root.Path());
    const std::string boundary =
        "SELECT BoundaryArea FROM JobsHistories WHERE Id = " + std::to_string(data.HistoryId);
    std::ofstream(root / platform::CSingleInstance::kLockFileName) << "2147483000\n";
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "after a kill" : "after an orderly end");
        if (!killed) {
            // As the last close left it; the run before ended in order.
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(ConfigFile(root.Path()).c_str(), &db), SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(db, "UPDATE JobsHistories SET BoundaryArea = 123.0;", nullptr, nullptr, nullptr),
                      SQLITE_OK);
            sqlite3_close(db);
        }
        SProgramOptions o = Options();
        double beforeTheJobOpens = -1.0;
        o.SelectJob = [&](TSplashScreenForm& splash) {
            beforeTheJobOpens = QueryNumber(ConfigFile(root.Path()), boundary);
            splash.ExitApplication = true;
        };
        TProgram program(o);
        EXPECT_EQ(program.Run(), 0);
        EXPECT_EQ(beforeTheJobOpens, killed ? 0.0 : kStaleBoundaryArea) << Slurp(root / "AVLog.Log");
        EXPECT_EQ(Slurp(root / platform::CSingleInstance::kLockFileName), "") << "the orderly end takes its PID out";
    }
}

}  // namespace
