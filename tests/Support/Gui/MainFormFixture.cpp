/*
 * Runs the main form inside a test with a configuration database, a job store, port pairs and
 * clocks the test moves itself. The constructor prepares everything the form will borrow, Create
 * and Start bring the form up, and the test then clicks, presses keys, advances time and waits.
 * When the real application is wanted, MakeApp wires a kernel to the fixture's members. A paced
 * replay runs on a thread of its own and meets the test only through atomics. Close takes the form
 * down first, and the destructor then releases what it used.
 */
#include "tests/Support/Gui/MainFormFixture.h"

#include <sqlite3.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <stdexcept>
#include <future>
#include <thread>

#include "API/External/DispatchTimer.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobActivation.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"
#include "API/Kernel/KernelLinks.h"
#include "GUI_2/Controls/AVButton.h"
#include "GUI_2/Platform/Screen.h"
#include "tests/Support/Gui/Mouse.h"

namespace testsupport {

MainFormFixture::MainFormFixture() : MainFormFixture(MainFormOptions{}) {}

// Order matters: the configuration must be open before a rig is added, and the rig selected before
// the job opens, because the job's first section record is taken from it.
MainFormFixture::MainFormFixture(const MainFormOptions& options) : Options(options) {
    Alarms.Enable();
    TConfigOpenOptions configOptions;
    configOptions.Notifier = Options.Notifier;
    Config = std::make_unique<CConfigParams>(Dir.Path(), configOptions);
    if (!Config->IsUsable()) throw std::runtime_error("the configuration database did not open");
    if (Options.WithRig) {
        CRigParams* rig = AddRig(Options.RigName, Options.ControlType, Options.Sections, Options.SectionWidth);
        if (!rig) throw std::runtime_error("the rig was not added");
        rig->AutoSteerParams.Type = Options.AutoSteerType;
        // AddRig has already saved the rig, so the steer type set after it needs a second save to
        // reach the database.
        rig->SaveAll(Config->Db);
        SelectRig(rig);
    }
    if (Options.OpenJob) OpenJob();

    // From here on process-wide settings change. They come after the explicit throws above because
    // the destructor, which restores them, does not run for a constructor that threw.
    previousLogFolder_ = GetLogFolder();
    SetLogFolder(Dir.Path());
    SetScreenClock(&ScreenClock);
    SetKeyboard(&Keyboard);
    EnableFeedback();
    GpsPort = std::make_unique<PtyPair>(Ports, "COM1");

    // The environment holds plain pointers to members, so the form must be gone before the fixture
    // is.
    Env.Config = Config.get();
    Env.Work = &Work;
    Env.Job = &Job;
    Env.JobStore = &JobStore;
    Env.Alarms = &Alarms;
    Env.Keyboard = &Keyboard;
    Env.Clock = &ScreenClock;
    Env.HandOver = &HandOver;
    Env.Args = Options.Args;
    Env.WorkingFolder = Dir.Path();
    if (Options.RealApp) Env.AppFactory = [this] { return MakeApp(); };
}

MainFormFixture::~MainFormFixture() {
    // An exception leaving a destructor would end the test program, so it is reported here
    // instead.
    try {
        Close();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
    JobStore.Stop();
    // The links go before the dispatch timer, since the controller setup holds a plain pointer to
    // it.
    links_.reset();
    dispatch_.reset();
    DisableFeedback();
    SetKeyboard(nullptr);
    SetScreenClock(nullptr);
    ClearScreenSize();
    SetLogFolder(previousLogFolder_);
}

std::filesystem::path MainFormFixture::SampleDrive() { return ProjectDataDir() / "sample_drive.nmea"; }

// Returns null when adding, finding or saving the rig fails. The rig is only stored, not made
// current; SelectRig does that.
CRigParams* MainFormFixture::AddRig(const std::string& name, int32_t controlType, int32_t sections,
                                    double sectionWidth) {
    if (!Config->AddRig(name)) return nullptr;
    CRigParams* rig = Config->GetRigByName(name);
    if (!rig) return nullptr;
    rig->ControlType = controlType;
    rig->SectionParams.NumberOfSections = sections;
    // Fills the whole width array: five sections of 4.8 give five entries of 4.8 and zeros after
    // them.
    for (int i = 0; i < CSectionParams::kMaxSections; ++i)
        rig->SectionParams.Width[static_cast<size_t>(i)] = i < sections ? sectionWidth : 0.0;
    rig->IsSetup = true;
    if (!rig->SaveAll(Config->Db)) return nullptr;
    return rig;
}

void MainFormFixture::SelectRig(CRigParams* rig) { Config->CurrentRig = rig; }

// Installs a started store, gives the job its section layout, activates it and, if asked, records
// it in the history. Throws when the store does not start or the history record cannot be added.
void MainFormFixture::OpenJob() {
    const auto folder = Dir.Path() / "Jobs";
    std::filesystem::create_directories(folder);
    std::string name;  // a new job
    auto engine = std::make_unique<CJobPersistenceEngine>(folder, name, &Work, &Job);
    // The hook has to be in place before Start, which may open the connection at once.
    if (Options.OnJobConnectionOpened) engine->OnConnectionOpened = Options.OnJobConnectionOpened;
    engine->Start();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The store has no start-up notification; its start is short.
    while (!engine->IsInitialised() && !engine->HasFailed() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Covers a failed start as well as the 60 s running out.
    if (!engine->IsInitialised()) throw std::runtime_error("job store did not start: " + engine->GetErrorText());
    // Read before the move below, which leaves this pointer empty.
    jobFile_ = engine->GetFilePath();
    JobStore.Install(std::move(engine));

    // A new job's first section record is the rig's layout.
    if (CRigParams* rig = Rig()) {
        auto record = std::make_unique<CSectionData>(1);
        const auto widths = rig->SectionParams.Widths();
        record->SetSections(rig->SectionParams.NumberOfSections, widths.data());
        // Job and work state each get a record of their own. The copy is made while the first is
        // still held here, and each pointer is released only once its insert succeeded, so a
        // refused record is deleted.
        auto copy = std::make_unique<CSectionData>(*record);
        if (Job.SectionRecords.TryInsert(1, 0, record.get())) JobStore.Save(record.release());
        {
            std::lock_guard<std::recursive_mutex> hold(Work.GetLock());
            if (Work.SectionRecords.TryInsert(1, 0, copy.get())) copy.release();
        }
    }
    ActivateLoadedJob(*Config, Job, Work, &JobStore);

    if (Options.JobHistory) {
        const std::string& jobName = Options.JobName;
        if (!Config->AddJobsHistory(jobName)) throw std::runtime_error("the job-history record was not added");
        CJobsHistory* history = Config->GetJobsHistoryByName(jobName);
        history->FilePathName = jobFile_.string();
        if (CRigParams* rig = Rig()) history->RigId = rig->Id;
        history->Save(Config->Db);
        Config->CurrentJobsHistory = history;
    }
}

// Builds the application around the fixture's members. The callbacks fetch the current rig or
// globals at each call, so a later change of rig is seen without building again. The links and the
// dispatch timer stay with the fixture because the application and its kernel only borrow them.
std::unique_ptr<CAgrivueApp> MainFormFixture::MakeApp() {
    CConfigParams* config = Config.get();
    CKernelContext c;
    c.Work = &Work;
    c.Job = &Job;
    c.JobStore = JobStore.IsOpen() ? &JobStore : nullptr;
    c.CurrentRig = [config] { return config->CurrentRig.Get(); };
    c.Globals = [config] { return config->Globals.get(); };
    c.Flags = KernelFlagsFrom(*config);
    c.ConfigWritesRefused = [config] { return config->RunWritesRefused(); };
    c.Alarms = &Alarms;
    // A paced replay needs its own clock, so it takes precedence over a clock from the options;
    // the system clock is the last choice.
    c.Clock = Options.PacedReplay ? &replayTime_
              : Options.KernelClock ? Options.KernelClock
                                    : &platform::SystemClock();

    auto gpsSetup = [this, config] {
        TGpsLinkSetup s;
        s.Work = &Work;
        CRigParams* rig = config->CurrentRig.Get();
        // Without a rig the link still gets valid parameters, those of the fixture.
        s.GpsParams = rig ? &rig->GPSParams : &noRigGps_;
        s.AutoSteer = [config]() -> CAutoSteerParams* {
            CRigParams* r = config->CurrentRig.Get();
            return r ? &r->AutoSteerParams : nullptr;
        };
        s.Alarms = &Alarms;
        s.PortMap = &Ports;
        s.DataRoot = Dir.Path();
        // Returns at once, so a pause the link asks for costs the test no time.
        s.ReplyPause = [](int) {};
        return s;
    };
    const int lineMs = Options.ReplayLineMs;
    auto replaySetup = [this, config, lineMs] {
        TGpsReplaySetup s;
        s.Work = &Work;
        s.ControlType = [config] {
            CRigParams* r = config->CurrentRig.Get();
            return r ? r->ControlType.load() : int32_t(ect_SCREEN);
        };
        s.Alarms = &Alarms;
        s.DataRoot = Dir.Path();
        if (Options.PacedReplay) {
            // Takes the place of real waiting on the replay's thread. The kernel first finishes
            // what it has at the old time, then the clock moves, and the kernel works off whatever
            // that caused before the replay goes on. This ties results to replay time rather than
            // to the speed of the machine.
            s.Sleep = [this](int ms) {
                WaitKernelIdle();
                replayTime_.Advance(std::chrono::milliseconds(ms));
                WaitKernelIdle();
                // fetch_add returns the count before this call, hence the 1. With a limit of 3 the
                // third call is the one that holds.
                const int done = replayLines_.fetch_add(1) + 1;
                // Held: polls, so a kernel that stops meanwhile ends the wait.
                while (done >= replayLimit_.load()) {
                    CKernel* k = kernel_.load();
                    if (!k || k->IsStopped()) break;
                    // Tells WaitReplayHeld where the replay stands; the -1 after the loop marks it
                    // as running again.
                    replayHeldAt_.store(done);
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                replayHeldAt_.store(-1);
            };
        } else {
            // Ignores the requested time and waits the configured milliseconds per call, or not at
            // all when that is zero.
            s.Sleep = [lineMs](int) {
                if (lineMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(lineMs));
            };
        }
        return s;
    };
    links_ = std::make_unique<CKernelLinkFactory>(gpsSetup, replaySetup);
    dispatch_ = std::make_unique<CDispatchTimer>(dispatchTime_);
    SControllerLinkSetup controllers;
    controllers.Work = &Work;
    controllers.CurrentRig = [config] { return config->CurrentRig.Get(); };
    controllers.SimulatePod = [config] { return config->SimulatePod.load(); };
    controllers.ScreenBrightness = [config] { return config->Globals ? config->Globals->ScreenBrightness.load() : 10; };
    controllers.DisplayUnits = [config] { return config->Globals ? config->Globals->DisplayUnits.load() : 0; };
    controllers.DispatchTimer = dispatch_.get();
    controllers.Alarms = &Alarms;
    controllers.PortMap = &Ports;
    controllers.DataRoot = Dir.Path();
    links_->SetControllerSetup(std::move(controllers));
    if (CRigParams* rig = Rig()) {
        const std::string port = rig->ControllerCommsPort();
        // Opens a controller port only when the rig names one that is not the GPS port, and keeps
        // an existing one if an application is built again.
        if (!port.empty() && port != GpsPort->PortName() && !ControllerPort)
            ControllerPort = std::make_unique<PtyPair>(Ports, port);
    }

    SKernelOptions o;
    o.PortMap = &Ports;
    CKernelLinkFactory* links = links_.get();
    // Runs when the application asks for its kernel. The context and options are captured by
    // value, as this function has returned by then. The stored pointer lets the replay's thread
    // find the kernel; it does not own it.
    return std::make_unique<CAgrivueApp>(c, [this, c, links, o] {
        auto kernel = std::make_unique<CKernel>(c, *links, o);
        kernel_.store(kernel.get());
        return kernel;
    });
}

// Raising the limit also lets a held replay run on, up to the new count.
void MainFormFixture::HoldReplayAfter(int lines) {
    replayLimit_.store(lines);
}

bool MainFormFixture::WaitReplayHeld() {
    // Comparing with the current limit keeps an old hold from counting: held at 3 with the limit
    // raised to 5, this waits for the fifth line.
    const bool held = WaitFor([this] { return replayHeldAt_.load() >= replayLimit_.load(); });
    Drain();
    return held;
}

// Asks the kernel itself: a submitted command looks at the queue from inside, and only an empty
// queue at that moment counts as idle. Otherwise it asks again, for at most 10000 rounds. It gives
// up quietly once the kernel is stopping.
void MainFormFixture::WaitKernelIdle() {
    // The replay's thread, inside the kernel's link: the kernel outlives it.
    CKernel* k = kernel_.load();
    if (!k) return;
    for (int round = 0; round < 10000 && !k->IsStopped(); ++round) {
        // Shared with the command, because this function can return while the command is still
        // queued.
        auto idle = std::make_shared<std::atomic<bool>>(false);
        std::future<void> done;
        try {
            done = k->Commands().Submit([k, idle] { idle->store(k->GetQueueLength() == 0); });
        } catch (...) {
            return;  // the queue is closed: the kernel is stopping
        }
        // Waits in short slices so that a kernel which stops without answering is noticed.
        while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
            if (k->IsStopped()) return;
        try {
            done.get();
        } catch (...) {
            return;  // dropped at the close
        }
        if (idle->load()) return;
    }
}

// Later calls return the same form. The screen size is set before the form is constructed, and the
// keyboard knows the form before FormCreate runs.
TMainForm& MainFormFixture::Create() {
    if (form_) return *form_;
    SetScreenSize(Options.ScreenWidth, Options.ScreenHeight);
    form_ = std::make_unique<TMainForm>(Env);
    Target.Attach(form_.get());
    Keyboard.SetMainForm(form_.get());
    form_->FormCreate();
    form_->show();
    return *form_;
}

// The set-up waits in the event queue, so draining is what runs it. Returns false without a form
// or when the set-up has not finished.
bool MainFormFixture::RunDeferredSetUp() {
    if (!form_) return false;
    Drain();
    return form_->DeferredSetUpDone;
}

TMainForm& MainFormFixture::Start() {
    Create();
    RunDeferredSetUp();
    return *form_;
}

// Moves only the dispatch timer, which exists once MakeApp has run; before that the result is 0.
// The screen clock has its own Advance.
int MainFormFixture::AdvanceDispatch(int ms) {
    return dispatch_ ? dispatch_->Advance(std::chrono::milliseconds(ms)) : 0;
}

int MainFormFixture::Advance(int ms) {
    const int ticks = ScreenClock.Advance(std::chrono::milliseconds(ms));
    Drain();
    return ticks;
}

void MainFormFixture::Drain() {
    // A drain may post again (a status text arriving meanwhile): a few rounds.
    for (int i = 0; i < 3; ++i) {
        // The number of rounds is fixed, so a handler that keeps posting cannot hold the test
        // here.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// Tests the condition before the deadline, so one that already holds succeeds even with a timeout
// of zero. Events are handled while waiting, which lets the condition depend on the form's own
// work.
bool MainFormFixture::WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    Drain();
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        // Wakes on every posted message, at the latest after 20 ms.
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
        Drain();
    }
    return true;
}

void MainFormFixture::ClickButton(CAVButton* button) {
    const int x = button->width() / 2, y = button->height() / 2;
    Press(button, x, y);
    Release(button, x, y);
    Drain();
}

void MainFormFixture::PressKey(WORD key, TShiftState shift) {
    if (!form_) return;
    WORD down = key;
    form_->FormKeyDown(down, shift);
    // A fresh copy, so a key changed by the key-down handler does not reach key-up.
    WORD up = key;
    form_->FormKeyUp(up, shift);
    Drain();
}

void MainFormFixture::PressKeyThroughKeyboard(WORD key) {
    Keyboard.PressKey(key);
    Drain();
}

// Waits up to 30 s for the queue to empty, then commits, since another connection sees only
// committed rows. False means the store is closed, still busy or failed.
bool MainFormFixture::FlushJobStore() {
    if (!JobStore.IsOpen()) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (JobStore.GetQueueLength() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (JobStore.GetQueueLength() != 0) return false;
    JobStore.Commit();
    return !JobStore.HasFailed();
}

// Reads the first column of the first row over a separate read-only connection, after a flush.
// Returns -1 without a job file, on an SQL error or when there is no row, so a stored -1 looks the
// same; a NULL reads as 0.
int64_t MainFormFixture::QueryJobInt(const std::string& sql) {
    if (jobFile_.empty()) return -1;
    if (JobStore.IsOpen()) FlushJobStore();
    sqlite3* db = nullptr;
    int64_t v = -1;
    if (sqlite3_open_v2(jobFile_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            v = sqlite3_column_int64(s, 0);
        // Must precede the close, which SQLite refuses while a statement is open. Both calls
        // accept null, so the failure paths need no branch.
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return v;
}

// Can run twice, by the test and again from the destructor: the form part is skipped once the form
// is gone.
void MainFormFixture::Close() {
    if (form_) {
        if (form_->isVisible()) form_->close();
        form_->FormClose();  // when it was never shown
        // Handles events left by closing while the keyboard and target still point at a live form.
        Drain();
        Keyboard.SetMainForm(nullptr);
        Target.Detach();
        form_.reset();
    }
    // Cleared so that no later call follows a pointer to a kernel that went with the form.
    kernel_.store(nullptr);
    // Whatever the form left registered goes before the hand-over does.
    if (GetRunScreenHandOver() == &HandOver) InstallRunScreenHandOver(nullptr);
    SetFeedbackCallback(nullptr);
    SetErrorFeedbackCallback(nullptr);
}

}  // namespace testsupport
