#include "GUI_2/Main/Program.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobClosing.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/RunFigures.h"
#include "API/JobPersist/TankFigureSaver.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Platform/Files.h"
#include "API/Platform/PortMap.h"
#include "API/Platform/Version.h"
#include "API/RQ9000/TerminalProbe.h"
#include "GUI_2/Controls/AVDialog.h"
#include "GUI_2/Controls/PageFrame.h"
#include "GUI_2/Drawing/JobPreviewUpdater.h"
#include "GUI_2/Jobs/JobSelection.h"
#include "GUI_2/Main/ProgramLinks.h"
#include "GUI_2/Main/ProgramPages.h"
#include "GUI_2/MainForm/MainForm.h"
#include "GUI_2/Platform/AlarmSound.h"
#include "GUI_2/Platform/HeldFileSign.h"
#include "GUI_2/Platform/Keys.h"
#include "GUI_2/Platform/ScreenTimer.h"
#include "GUI_2/Platform/SignalRoute.h"
#include "GUI_2/Program/SplashScreen.h"
#include "GUI_2/RunScreen/HandOverQueues.h"

namespace fs = std::filesystem;

namespace {

// Every close of the run screen (the window system's, a signal's) first runs
// what OFF runs after its question: application off, the links told, the
// drawing stopped. OFF itself has set Closing before it closes. The message
// loop ends once the run screen is hidden after its own close path has run:
// that path may show a box (records the job file lacks) whose own loop runs
// while the run screen is still shown, so the end is not looked for then.
class TCloseWatch : public QObject {
public:
    // `beforeHide` runs once the close path has run, while the run screen
    // is still shown.
    TCloseWatch(TMainForm* form, QEventLoop& loop, std::function<void()> beforeHide)
        : QObject(form), form_(form), loop_(&loop), beforeHide_(std::move(beforeHide)) {
        form->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched != form_) return false;
        if (e->type() == QEvent::Hide) {
            LeaveWhenShutDown();
            return false;
        }
        if (e->type() != QEvent::Close) return false;
        try {
            if (!form_->Closing) {
                // OFF without its question, as after the keypad's exit chord;
                // nudge mode would only be left, so it goes first.
                form_->Work().SetNudgeMode(false);
                const int saved = ExitKeyPressCount;
                ExitKeyPressCount = saved == 0 ? 1 : saved;
                form_->BButton7Click();
                ExitKeyPressCount = saved;
            }
        } catch (...) {
            AV_REPORT_EXCEPTION();
        }
        try {
            // The close path now (the close event's own call then does
            // nothing), so what follows it comes before the hide.
            form_->FormClose();
            if (beforeHide_) beforeHide_();
        } catch (...) {
            AV_REPORT_EXCEPTION();
        }
        // A close of a run screen already shut down and hidden brings no
        // hide: looked at once this close has run.
        QPointer<TCloseWatch> self = this;
        QTimer::singleShot(0, this, [self] {
            if (self) self->LeaveWhenShutDown();
        });
        return false;
    }

private:
    void LeaveWhenShutDown() {
        if (loop_ && form_->ShutDownDone && !form_->isVisible()) loop_->exit(0);
    }

    TMainForm* form_;
    QPointer<QEventLoop> loop_;
    std::function<void()> beforeHide_;
};

}  // namespace

// Where the program and the configuration tell the operator something: the
// dialog, or once a signal ends the program (nobody may be there to touch
// it) the log and standard error.
class TProgramNotifier : public IUserNotifier {
public:
    explicit TProgramNotifier(TProgram& program) : program_(program) {}
    void ShowUserMessage(const TUserMessage& m) override {
        if (program_.ExitRequested()) {
            WriteToLogFile("not shown, a signal ends the program: " + m.Text);
            std::fprintf(stderr, "Agrivue2: %s\n", m.Text.c_str());
            return;
        }
        if (IUserNotifier* n = program_.options_.Notifier ? program_.options_.Notifier : program_.dialogNotifier_.get())
            n->ShowUserMessage(m);
    }

private:
    TProgram& program_;
};

fs::path ProgramDataRoot() {
    const char* root = std::getenv("AV_DATA_ROOT");
    if (root && *root) return fs::absolute(root);
    return platform::ExecutableFolder();
}

TProgram::TProgram(SProgramOptions options) : options_(std::move(options)), instance_(options_.DataRoot) {}

TProgram::~TProgram() { Finish(); }

TMainForm* TProgram::RunScreen() const { return form_; }

void TProgram::Tell(const std::string& text) {
    WriteToLogFile(text);
    std::fprintf(stderr, "Agrivue2: %s\n", text.c_str());
    // After a signal the two lines above are all.
    if (exitRequested_) return;
    TUserMessage m;
    m.Text = text;
    m.PlainBox = true;
    if (notifier_) notifier_->ShowUserMessage(m);
}

int TProgram::Run() {
    int status = 0;
    try {
        status = Steps();
    } catch (...) {
        // The platform's exception display, then the last steps as always.
        const std::string text = AV_REPORT_EXCEPTION();
        try {
            Tell(text);
        } catch (...) {
            AV_REPORT_EXCEPTION();
        }
        status = kStartFailedExitCode;
    }
    Finish();
    return status;
}

int TProgram::Steps() {
    QGuiApplication::setApplicationName(TSplashScreenForm::kProgramName);
    // The run screen's loop is ended by its close, not by the last window.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    dialogNotifier_ = std::make_unique<TDialogUserNotifier>();
    notifier_ = std::make_unique<TProgramNotifier>(*this);

    platform::SetDataRoot(options_.DataRoot);
    SetLogFolder(options_.DataRoot);
    EnableFeedback();
    WriteToLogFile(std::string(kStartedLine) + " (version " + AV_VERSION_TEXT + ", data root " +
                   options_.DataRoot.string() + ")");
    if (!platform::DefaultPortMap().LoadFile(options_.DataRoot / "ports.map"))
        WriteToLogFile("ports.map cannot be read; the ports keep their default devices");

    // From here on a signal ends the program through the last steps.
    signals_ = std::make_unique<TSignalRoute>();
    signals_->OnSignal = [this](int) {
        ++signalsTaken_;
        RequestExit();
    };
    if (!signals_->Installed()) WriteToLogFile("signals cannot reach the screen: SIGTERM ends the program unsaved");

    if (!AcquireInstance()) return kStartFailedExitCode;
    if (exitRequested_) return 0;
    if (!CreateGlobals()) return kStartFailedExitCode;
    if (exitRequested_) return 0;

    bool exitApplication = false;
    {
        TSplashScreenForm splash;
        splash_ = &splash;
        splash.OnStartup = [this](TSplashScreenForm& s) { SplashStartup(s); };
        // The run screen opens while the splash still covers the screen:
        // closed first, the splash would leave the bare screen (black) for
        // as long as the run screen takes to be made and painted.
        splash.OnClosing = [this](TSplashScreenForm& s) {
            // A signal that arrived while start-up ran is taken first.
            QCoreApplication::processEvents();
            if (!s.ExitApplication && !exitRequested_) OpenRunScreen();
        };
        splash.exec();
        exitApplication = splash.ExitApplication;
        splash_ = nullptr;
    }
    // A signal that arrived while the run screen was made is taken now; the
    // run screen then closes through its own loop.
    QCoreApplication::processEvents();
    if (!form_ && (exitApplication || exitRequested_)) return 0;
    return RunScreenLoop();
}

bool TProgram::AcquireInstance() {
    const platform::eInstanceResult r = instance_.Acquire(options_.InstanceWaits);
    if (r == platform::eInstanceResult::Acquired) return true;
    if (!instance_.Detail().empty()) WriteToLogFile("single instance: " + instance_.Detail());
    std::string text = platform::InstanceResultMessage(r);
    // The lock cannot be had at all: a data folder that refuses writes is
    // named, as the cause the driver can act on.
    if (r == platform::eInstanceResult::LockFailed &&
        ::access(options_.DataRoot.c_str(), R_OK | W_OK | X_OK) != 0) {
        const int error = errno;
        text += " The data folder " + options_.DataRoot.string() + " cannot be written: " + std::strerror(error) + ".";
    }
    Tell(text);
    return false;
}

bool TProgram::CreateGlobals() {
    InitAlarmTable();
    EnableAlarms();
    if (!options_.AlarmSound) sound_ = std::make_unique<TAlsaAlarmSound>();
    SetAlarmSoundSink(options_.AlarmSound ? options_.AlarmSound : sound_.get());
    CreateWorkCollection(AlarmRegistry());
    CreateJobCollection();
    CreateJobStoreHolder();

    TConfigOpenOptions open;
    open.Notifier = notifier_.get();
    open.EndWait = [this] { return SignalEndsWait(); };
    open.Waiting = [this](const fs::path& file) {
        if (!waitSign_) waitSign_ = std::make_unique<THeldFileSign>();
        waitSign_->Show("THE CONFIG DATABASE", file);
    };
    ConfigParams = new CConfigParams(options_.DataRoot, open);
    // Its wait at the opening, if any, is over: no sign stays up over the
    // screens that follow.
    waitSign_.reset();
    if (!ConfigParams->IsUsable()) {
        // The operator was told why by the configuration.
        WriteToLogFile("the configuration cannot be used; the program ends");
        return false;
    }
    // Before the saver starts and a job opens: figures a power cut kept
    // from the configuration are set from their job's records, and after a
    // run that never closed its job, the job list's entry from its file.
    SettleRunFigures(*ConfigParams, options_.DataRoot / "Jobs", instance_.LastRunUnclean(), instance_.LastRunJob());
    keyboard_ = std::make_unique<TKeyboard>();
    SetKeyboard(keyboard_.get());
    links_ = std::make_unique<CProgramLinks>(*ConfigParams, *WorkCollection, AlarmRegistry(), options_.DataRoot);
    tankSaver_ = std::make_unique<CTankFigureSaver>(*ConfigParams, CurrentJobPersistenceEngine,
                                                   CTankFigureSaver::kIntervalMs, WorkCollection);
    tankSaver_->Start();
    return true;
}

void TProgram::SplashStartup(TSplashScreenForm& splash) {
    if (exitRequested_) {
        splash.ExitApplication = true;
        return;
    }
    if (!RemoveTerminalLog(options_.DataRoot)) WriteToLogFile("RQ9000.Log cannot be removed");
    SelectJob(splash);
    if (exitRequested_) splash.ExitApplication = true;
    if (splash.ExitApplication) return;
    ScreenClock().Sleep(TSplashScreenForm::kFinalPauseMs);
    const bool present = options_.ProbeTerminal ? options_.ProbeTerminal() : ProbeTerminalController();
    if (present) WorkCollection->SetRQ9000Present(true);
    WriteToLogFile(present ? "terminal controller present" : "terminal controller absent");
}

bool RunStartupJobSelection() {
    const pages::SPageEnv env =
        pages::PageEnvOf(ConfigParams, WorkCollection, JobCollection, CurrentJobPersistenceEngine);
    auto page = CreateSetupPage<TJobSelectionForm>(nullptr, env, false);
    WriteToLogFile(TProgram::kJobSelectionLine);
    page->exec();
    return page->FinishSetupPage().ExitApplication;
}

void TProgram::SelectJob(TSplashScreenForm& splash) {
    if (options_.SelectJob) {
        options_.SelectJob(splash);
        return;
    }
    // Unattended when the last job is still there; the page ends only with a
    // job open, the exit request or a signal.
    if (RunStartupJobSelection()) splash.ExitApplication = true;
}

void TProgram::OpenRunScreen() {
    handOver_ = std::make_unique<CRunScreenHandOver>([this](int message) { return target_.Post(message); });
    InstallRunScreenHandOver(handOver_.get());

    SMainFormEnv env;
    env.Config = ConfigParams;
    env.Work = WorkCollection;
    env.Job = JobCollection;
    env.JobStore = CurrentJobPersistenceEngine;
    env.Alarms = AlarmRegistry();
    env.Keyboard = keyboard_.get();
    env.HandOver = handOver_.get();
    env.AppFactory = links_->AppFactory(*JobCollection, CurrentJobPersistenceEngine);
    env.Args = options_.Args;
    env.WorkingFolder = options_.DataRoot;

    form_ = new TMainForm(env);
    pages::SPageEnv pageEnv =
        pages::PageEnvOf(ConfigParams, WorkCollection, JobCollection, CurrentJobPersistenceEngine);
    pageEnv.Volumes = options_.Volumes;
    pages_ = std::make_unique<TProgramPages>(pageEnv);
    pages_->SetDrain([form = form_] {
        if (form) form->DrainMapUpdates();
    });
    form_->MenuPages = pages_.get();
    keyboard_->SetMainForm(form_);
    target_.Attach(form_);
    form_->FormCreate();
    if (exitRequested_) return;
    // FormCreate has sized it to the screen.
    form_->show();
    // The keypad's keys reach it without a window manager or a touch first.
    form_->activateWindow();
    form_->repaint();
    WriteToLogFile(kRunScreenLine);
}

int TProgram::RunScreenLoop() {
    if (!form_) OpenRunScreen();
    // Not shown: a signal came while it was being made.
    if (!form_ || !form_->isVisible()) return 0;
    // Opened under the modal splash: the keys come here once it is gone.
    form_->activateWindow();
    QEventLoop loop;
    new TCloseWatch(form_, loop, [this] { KeepWaitSign(); });
    runScreenLoop_ = true;
    if (options_.OnRunScreen) {
        QPointer<TMainForm> form = form_;
        QTimer::singleShot(0, &loop, [this, form] {
            if (form) options_.OnRunScreen(*form);
        });
    }
    // A signal that came before the loop ran.
    if (exitRequested_) QTimer::singleShot(0, &loop, [this] { CloseRunScreen(); });
    loop.exec();
    return 0;
}

bool TProgram::SignalEndsWait() {
    if (!signals_ || signals_->Arrived() <= signalsTaken_.load()) return false;
    if (!exitRequested_.exchange(true)) WriteToLogFile("exit requested: a signal ends the wait for a file another program holds");
    return true;
}

void TProgram::RequestExit() {
    try {
        // Again only for a second request: a wait the same signal ended
        // (SignalEndsWait) has set the flag already.
        WriteToLogFile(exitRequests_++ > 0 ? "exit requested again" : "exit requested");
        exitRequested_ = true;
        if (splash_) splash_->ExitApplication = true;
        // Before its loop the run screen closes through that loop.
        if (form_ && runScreenLoop_) {
            CloseRunScreen();
            return;
        }
        // Before the run screen: every page or message open now goes (job
        // selection under its load page too), and start-up stops at its next
        // step. The splash ends by itself.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != splash_ && w->isModal() && w->isVisible()) w->close();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

void TProgram::CloseRunScreen() {
    if (!form_ || closing_) return;
    // A page or dialog over the run screen closes first; the run screen
    // itself only once the code that opened it has got control back.
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    if (QApplication::activeModalWidget() || QThread::currentThread()->loopLevel() > 1) {
        QTimer::singleShot(20, form_, [this] { CloseRunScreen(); });
        return;
    }
    closing_ = true;
    form_->close();
    closing_ = false;
}

// A sign the close's wait for the configuration put over the run screen:
// the last steps wait for it again (the tank figures, the settings' save),
// so it stays in view, over the whole screen, when the run screen goes,
// rather than leave a bare screen between the waits.
void TProgram::KeepWaitSign() {
    if (waitSign_ && waitSign_->Label() && form_ && waitSign_->Label()->window() == form_.data()) waitSign_->Keep();
}

void TProgram::Finish() {
    if (finished_) return;
    finished_ = true;
    // Every step alone: one that fails must not keep the later ones (the
    // configuration, the lock) from running.
    auto step = [](const char* what, const std::function<void()>& f) {
        try {
            f();
        } catch (...) {
            WriteToLogFile(std::string("at the end, ") + what + ": " + FormatCaughtException(__FILE__, __LINE__, std::current_exception()));
        }
    };
    step("wait sign kept", [this] { KeepWaitSign(); });
    step("run screen", [this] {
        target_.Detach();
        if (form_) {
            // Not closed by the loop (an error): its close path runs now.
            if (form_->isVisible()) form_->close();
            delete form_.data();
        }
    });
    step("status callbacks", [] {
        SetFeedbackCallback(nullptr);
        SetErrorFeedbackCallback(nullptr);
    });
    step("job", [] {
        if (!CurrentJobPersistenceEngine || !CurrentJobPersistenceEngine->IsOpen()) return;
        // Still open: the run screen never took the job over. It closes as
        // the run screen closes it.
        if (WorkCollection && JobCollection) {
            SJobClose close = JobCloseOf(ConfigParams, WorkCollection, JobCollection, CurrentJobPersistenceEngine);
            // The program's own sign, kept over the waits of the steps after.
            close.ConfigWaiting = {};
            CloseJob(close);
        } else {
            CurrentJobPersistenceEngine->Stop();
        }
    });
    step("links", [this] { links_.reset(); });
    step("tank figures", [this] {
        // Its last write waits for a configuration another program holds.
        if (tankSaver_ && ConfigParams && ConfigParams->TankFiguresRefused.load() && ConfigParams->Waiting())
            ConfigParams->Waiting()(ConfigParams->DatabasePath());
        tankSaver_.reset();
    });
    step("configuration", [] {
        delete ConfigParams;  // saves everything and refreshes the backup
        ConfigParams = nullptr;
    });
    step("wait sign", [this] { waitSign_.reset(); });
    step("globals", [this] {
        FreeJobStoreHolder();
        FreeJobCollection();
        FreeWorkCollection();
        SetAlarmSoundSink(nullptr);
        FreeAlarmTable();
        sound_.reset();
        if (Keyboard() == keyboard_.get()) SetKeyboard(nullptr);
        keyboard_.reset();
    });
    step("hand-over", [this] {
        if (handOver_) handOver_->Close();
        InstallRunScreenHandOver(nullptr);
        handOver_.reset();
    });
    step("lock", [this] { instance_.Release(); });
    WriteToLogFile(kEndedLine);
    // Kept until here so that a second signal cannot end the saving above.
    step("signals", [this] { signals_.reset(); });
    DisableFeedback();
}
