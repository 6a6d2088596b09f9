// The program's start-up and end in this process: the current job reopened,
// the exit request from job selection, a signal before the run screen, and
// the last steps (job store stopped and written, preview, configuration
// saved, lock released) on each of these ways out.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <csignal>
#include <fstream>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Platform/SingleInstance.h"
#include "GUI_2/Main/CurrentJob.h"
#include "GUI_2/Main/Program.h"
#include "GUI_2/Platform/AlarmSound.h"
#include "GUI_2/Platform/ScreenTimer.h"
#include "GUI_2/Program/SplashScreen.h"
#include "tests/GUI_Main/ProgramData.h"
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

    SProgramOptions Options() {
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
};

// Job selection reopens the current job, then the driver leaves with the
// exit request: no probe, no run screen; the job's queued write reaches the
// file, the preview is drawn, what start-up changed in the configuration is
// saved and the lock is free again.
TEST_F(ProgramTest, ExitRequestFromJobSelectionEndsWithTheLastSteps) {
    const SDataRoot data = MakeDataRootWithJob(root.Path());
    SProgramOptions o = Options();
    bool jobWasOpen = false;
    o.SelectJob = [&](TSplashScreenForm& splash) {
        std::string why;
        jobWasOpen = ReopenCurrentJob(*ConfigParams, *WorkCollection, *JobCollection, *CurrentJobPersistenceEngine, why);
        EXPECT_EQ(why, "");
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
        std::string why;
        ASSERT_TRUE(ReopenCurrentJob(*ConfigParams, *WorkCollection, *JobCollection, *CurrentJobPersistenceEngine, why));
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

// The current job cannot always be opened; the program then runs with no
// job, and nothing of a half-opened job stays behind.
TEST_F(ProgramTest, CurrentJobThatCannotBeOpenedLeavesNoJob) {
    struct Case {
        const char* name;
        std::function<void(CConfigParams&, const SDataRoot&)> spoil;
        const char* why;  // part of the reason; "" for no job at all
    };
    const Case cases[] = {
        {"no last job", [](CConfigParams& c, const SDataRoot&) { c.Globals->LastJobId = -1; }, ""},
        {"not in the history", [](CConfigParams& c, const SDataRoot&) { c.Globals->LastJobId = 999; }, "not in the job history"},
        {"rig gone", [](CConfigParams& c, const SDataRoot&) { c.GetJobsHistoryByName("Field")->RigId = 999; }, "no longer exists"},
        {"file gone", [](CConfigParams&, const SDataRoot& d) { fs::remove(d.JobFile); }, "is missing"},
        {"not a job file",
         [](CConfigParams&, const SDataRoot& d) { std::ofstream(d.JobFile, std::ios::trunc) << std::string(4096, 'x'); },
         "could not be loaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const SDataRoot data = MakeDataRootWithJob(dir.Path());
        CConfigParams config(dir.Path());
        c.spoil(config, data);
        CWorkCollection work;
        CJobCollection job;
        CJobStoreHolder store;
        std::string why;
        EXPECT_FALSE(ReopenCurrentJob(config, work, job, store, why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        if (!*c.why) EXPECT_EQ(why, "");
        EXPECT_FALSE(store.IsOpen());
        EXPECT_EQ(config.CurrentRig.Get(), nullptr);
        EXPECT_EQ(config.CurrentJobsHistory, nullptr);
    }
}

}  // namespace
