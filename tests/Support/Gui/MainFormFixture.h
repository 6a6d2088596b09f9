#pragma once
// The run screen over real objects, for the run screen's tests:
//
//   testsupport::MainFormOptions o;                 // 800x600, a rig, a new job
//   o.ControlType = ect_AUTO_SPRAY_BOOM_6106;       // the rig is made to order
//   o.Sections = 7; o.SectionWidth = 3.0;
//   o.Args = {"-s"};                                // the command line
//   testsupport::MainFormFixture f(o);
//   TMainForm& form = f.Start();                    // Create + RunDeferredSetUp
//   f.Advance(200);                                 // screen clock: timers tick
//   f.ClickButton(form.BButton1);                   // a touch on AUTO
//   f.PressKey(VK_F1);                              // FormKeyDown + FormKeyUp
//   f.Drain();                                      // posted messages run
//   EXPECT_TRUE(f.WaitFor([&] { return f.Work.GetGpsCommsOk(); }));
//   f.Close();                                      // close event, then everything stops
//
// What it holds (all in a temporary data root, removed at the end):
// - Config: a real configuration database "Tessarow.QVD"; the rig of the
//   options is added to it, saved and made current (none with WithRig
//   false; AddRig / SelectRig for more).
// - Work, Job, JobStore: a new job file under "Jobs", opened through the job
//   store and activated as opening a job does, with a section record that
//   follows the rig, and a job-history record naming the file (options
//   OpenJob, JobHistory).
// - Alarms: a registry of the fixture's own (never the program-wide one).
// - The log hub's "AVLog.Log" is written into the data root while it lives.
// - ScreenTime / ScreenClock: a manual clock; the form's timers tick only
//   in Advance. It is also installed as the process's screen clock.
// - Keyboard: installed as the program's keyboard (Scroll Lock lives there).
// - HandOver: the hand-over object; its poster posts to the form through
//   Target once the form exists. Outlives the form.
// - The application object: the real one (CAgrivueApp, CKernel, the
//   program's link factory). Without a GPS file on the command line the
//   receiver link opens a pseudo-terminal as the rig's port ("COM1", see
//   GpsPort); ReplayArgs() gives the sample drive's path for a replay.
//   Controller links get a pseudo-terminal on the rig's controller port.
//   With RealApp false the form gets no application object.
//
// Create() constructs the form, runs FormCreate at the options' screen size
// and shows it (which posts the deferred set-up); RunDeferredSetUp() lets
// that message run. The destructor closes the form (if open), stops the
// kernel and the job store and uninstalls the globals, so no thread leaks.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Platform/Clock.h"
#include "API/Platform/PortMap.h"
#include "GUI_2/MainForm/MainForm.h"
#include "GUI_2/Platform/Keys.h"
#include "GUI_2/Platform/Messages.h"
#include "GUI_2/Platform/ScreenTimer.h"
#include "GUI_2/RunScreen/HandOverQueues.h"
#include "tests/Support/PtyPair.h"
#include "tests/Support/TempDir.h"

struct sqlite3;
class CAgrivueApp;
class CAVButton;
class IUserNotifier;
class CKernel;
class CKernelLinkFactory;
class CDispatchTimer;

namespace testsupport {

struct MainFormOptions {
    int ScreenWidth = 800;
    int ScreenHeight = 600;
    // The rig: made, saved in the configuration database and made current.
    bool WithRig = true;
    std::string RigName = "TEST RIG";
    int32_t ControlType = ect_SCREEN;
    int32_t Sections = 5;
    double SectionWidth = 4.8;  // each section
    uint8_t AutoSteerType = 0;
    // A new job file opened through the job store, and its history record.
    bool OpenJob = true;
    bool JobHistory = true;
    std::string JobName = "TEST JOB";  // the history record's
    // The command line after the program name.
    std::vector<std::string> Args;
    // The real application object; false: none (FormCreate's App stays null).
    bool RealApp = true;
    // The replay's pause after each line (real milliseconds).
    int ReplayLineMs = 2;
    // The kernel's clock; null: the system clock.
    const platform::Clock* KernelClock = nullptr;
    // The replay paced by hand: the kernel runs on a manual clock that moves
    // one line's time on after the kernel has handled each line, so what it
    // records does not depend on how busy the machine is (ReplayLineMs and
    // KernelClock are then not used).
    bool PacedReplay = false;
    // The job store's test seam (CJobPersistenceEngine::OnConnectionOpened).
    std::function<void(sqlite3*)> OnJobConnectionOpened;
    // Where the configuration tells the operator; null: only the log.
    IUserNotifier* Notifier = nullptr;
};

class MainFormFixture {
public:
    MainFormFixture();
    explicit MainFormFixture(const MainFormOptions& options);
    ~MainFormFixture();
    MainFormFixture(const MainFormFixture&) = delete;
    MainFormFixture& operator=(const MainFormFixture&) = delete;

    // The recorded drive of data/, as a command line for the replay.
    static std::filesystem::path SampleDrive();
    static std::vector<std::string> ReplayArgs() { return {SampleDrive().string()}; }

    const MainFormOptions Options;
    TempDir Dir;
    std::unique_ptr<CConfigParams> Config;
    CAlarmRegistry Alarms;
    CWorkCollection Work{&Alarms};
    CJobCollection Job;
    CJobStoreHolder JobStore;
    platform::ManualClock ScreenTime;
    TScreenClock ScreenClock{ScreenTime};
    TKeyboard Keyboard;
    TMessageTarget Target;
    CRunScreenHandOver HandOver{[this](int message) { return Target.Post(message); }};
    platform::PortMap Ports;
    std::unique_ptr<PtyPair> GpsPort;         // the rig's receiver port
    std::unique_ptr<PtyPair> ControllerPort;  // the rig's controller port, when it has one

    // Adds a rig to the configuration database (saved) and returns it; it
    // becomes current with SelectRig. Null when the database refused it.
    CRigParams* AddRig(const std::string& name, int32_t controlType, int32_t sections, double sectionWidth);
    void SelectRig(CRigParams* rig);  // null: no rig
    CRigParams* Rig() const { return Config->CurrentRig.Get(); }
    // The job file (empty without one).
    const std::filesystem::path& JobFile() const { return jobFile_; }

    // The environment Create hands the form (may be changed before Create).
    SMainFormEnv Env;

    // Constructor, FormCreate at the screen size, show (the deferred set-up
    // is posted, not yet run).
    TMainForm& Create();
    // Runs the posted deferred set-up; true when it ran.
    bool RunDeferredSetUp();
    // Create, then the deferred set-up.
    TMainForm& Start();
    TMainForm& Form() { return *form_; }
    bool HasForm() const { return form_ != nullptr; }

    // Moves the screen clock on, running the timer ticks that fall due;
    // posted messages run afterwards. Returns the ticks run.
    int Advance(int ms);
    // Moves the controller links' dispatch clock on (their periodic
    // messages); returns the ticks run.
    int AdvanceDispatch(int ms);
    // Runs every posted message (status and map-update drains, set-up).
    void Drain();
    // Drains until `done` holds or the real timeout passes (for results of
    // other threads: the kernel, the replay); true when it held.
    bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // A touch (press and release) in the middle of a button.
    void ClickButton(CAVButton* button);
    // The form's key handlers, as the keyboard hands them a key.
    void PressKey(WORD key, TShiftState shift = 0);
    // A key through the application's keyboard filter (posted, then drained).
    void PressKeyThroughKeyboard(WORD key);

    // Paced replay: the replay stops after `lines` lines of the file (from
    // its start) until a later call lets it go on; WaitReplayHeld waits until
    // it stands there with the kernel idle and the screen's messages drained,
    // so the screen shows one known moment of the drive.
    void HoldReplayAfter(int lines);
    bool WaitReplayHeld();
    // Whether the replay stands at its hold now (no drain: what the kernel
    // published meanwhile stays queued for the screen).
    bool IsReplayHeld() const { return replayHeldAt_.load() >= replayLimit_.load(); }

    // Waits until the job store has written what it queued and commits;
    // false without a store or when it failed.
    bool FlushJobStore();
    // One integer from the job file on a connection of its own (-1 on error);
    // flushes the store first while it runs.
    int64_t QueryJobInt(const std::string& sql);
    int64_t CountJobRows(const std::string& table) { return QueryJobInt("SELECT COUNT(*) FROM " + table); }

    // Closes the form (its close event: the shut-down) and frees it; the
    // hand-over and the globals are uninstalled. Safe to call twice.
    void Close();

private:
    void OpenJob();
    std::unique_ptr<CAgrivueApp> MakeApp();

    std::filesystem::path jobFile_;
    std::filesystem::path previousLogFolder_;
    CGPSParams noRigGps_{0};
    // The paced replay's wait until the kernel has handled what it was given.
    void WaitKernelIdle();

    platform::ManualClock dispatchTime_;
    platform::ManualClock replayTime_;
    std::atomic<CKernel*> kernel_{nullptr};
    std::atomic<int> replayLines_{0};
    std::atomic<int> replayLimit_{INT32_MAX};
    std::atomic<int> replayHeldAt_{-1};  // the line count where the replay waits; -1: running
    std::unique_ptr<CDispatchTimer> dispatch_;
    std::unique_ptr<CKernelLinkFactory> links_;
    std::unique_ptr<TMainForm> form_;
};

}  // namespace testsupport
