#pragma once
// The program from its start to its end, on the screen thread, once the
// application object of the platform exists:
//
//   TProgram program(options);          // data root, command line
//   return program.Run();
//
// Run, in order: the data root and "ports.map"; the single-instance lock
// (before the configuration opens); the globals (alarm registry, work state,
// open job, job store holder, configuration with the dialog as notifier, the
// links, the tank figure saver); the splash, whose start-up work runs job selection and probes
// the terminal controller; the run screen and its message loop. Whatever
// happened, the last steps follow: the job's store stopped (its queue
// written) and its preview drawn, the configuration saved, the lock
// released, the log hub switched off.
//
// SIGTERM, SIGINT and SIGHUP close the run screen the way OFF does after its
// question; before the run screen exists they end the program through the
// same last steps. A close from the window system takes the run screen's
// own close path. Once a signal asked for the end, what the program or the
// configuration would show in a box (a save that failed) goes to the log
// and standard error instead, and a box already open closes: the end never
// waits for a touch. A signal while the close waits for a file another
// program holds (the job file, the configuration) ends that wait at once,
// even with the screen thread held in it, and asks for the end.
#include <QPointer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "API/Platform/SingleInstance.h"
#include "GUI_2/Platform/Messages.h"

class CProgramLinks;
class CTankFigureSaver;
class CRunScreenHandOver;
class IAlarmSound;
class IUserNotifier;
class IVolumeSource;
class THeldFileSign;
class TKeyboard;
class TMainForm;
class TProgramNotifier;
class TProgramPages;
class TSignalRoute;
class TSplashScreenForm;

struct SProgramOptions {
    std::filesystem::path DataRoot;
    // The command line after the program name.
    std::vector<std::string> Args;
    platform::CSingleInstance::Waits InstanceWaits;
    // Where the operator is told (the lock, the configuration); null: the
    // dialog and the plain message box.
    IUserNotifier* Notifier = nullptr;
    // Test seams. Empty: the real step.
    // The terminal probe on "COM1".
    std::function<bool()> ProbeTerminal;
    // Job selection (default: the job selection page); sets the splash's
    // ExitApplication for the exit request.
    std::function<void(TSplashScreenForm&)> SelectJob;
    // Called once the run screen is shown, inside its message loop.
    std::function<void(TMainForm&)> OnRunScreen;
    // The alarm sound; null: the sound card's.
    IAlarmSound* AlarmSound = nullptr;
    // The data drives the system menu offers; null: the machine's volumes.
    IVolumeSource* Volumes = nullptr;
};

// Exit statuses besides 0 (an orderly end, also after the exit request).
inline constexpr int kStartFailedExitCode = 1;  // another copy, or no usable configuration

// The data root: AV_DATA_ROOT when set (tests, a second installation), else
// the executable's folder.
std::filesystem::path ProgramDataRoot();

// Start-up's job selection page over the program's globals (no application
// object); true when it ended with the exit request.
bool RunStartupJobSelection();

class TProgram {
public:
    explicit TProgram(SProgramOptions options);
    ~TProgram();
    TProgram(const TProgram&) = delete;
    TProgram& operator=(const TProgram&) = delete;

    // The whole run; the exit status.
    int Run();

    // A signal's way out (also callable by tests): the run screen closes in
    // order; before it exists, start-up stops at its next step.
    void RequestExit();
    bool ExitRequested() const { return exitRequested_.load(); }
    // Asked by the waits for a file another program holds (the job file, the
    // configuration; any thread): true once a signal came that the program
    // has not yet taken as its exit request; the exit is requested then.
    bool SignalEndsWait();
    TMainForm* RunScreen() const;

    // Log lines the program writes to "AVLog.Log".
    static constexpr const char* kStartedLine = "Agrivue2 started";
    static constexpr const char* kRunScreenLine = "Agrivue2 run screen open";
    static constexpr const char* kJobSelectionLine = "Agrivue2 job selection open";
    static constexpr const char* kEndedLine = "Agrivue2 ended";

private:
    int Steps();
    bool AcquireInstance();
    bool CreateGlobals();
    void SplashStartup(TSplashScreenForm& splash);
    void SelectJob(TSplashScreenForm& splash);
    // Creates and shows the run screen; over the splash, which goes after
    // it, so the screen is never blank between the two.
    void OpenRunScreen();
    int RunScreenLoop();
    void CloseRunScreen();
    void Finish();
    void Tell(const std::string& text);

    SProgramOptions options_;
    platform::CSingleInstance instance_;
    std::unique_ptr<TSignalRoute> signals_;
    friend class TProgramNotifier;
    std::unique_ptr<IUserNotifier> dialogNotifier_;
    // The dialog, or after a signal the log and standard error.
    std::unique_ptr<IUserNotifier> notifier_;
    std::unique_ptr<IAlarmSound> sound_;
    std::unique_ptr<TKeyboard> keyboard_;
    std::unique_ptr<CProgramLinks> links_;
    std::unique_ptr<CTankFigureSaver> tankSaver_;
    TMessageTarget target_;
    std::unique_ptr<CRunScreenHandOver> handOver_;
    std::unique_ptr<TProgramPages> pages_;
    QPointer<TSplashScreenForm> splash_;
    QPointer<TMainForm> form_;
    std::atomic<bool> exitRequested_{false};
    std::atomic<int> signalsTaken_{0};
    // RequestExit's calls (signals and tests).
    int exitRequests_ = 0;
    // Shown while the close waits for a configuration another program holds.
    std::unique_ptr<THeldFileSign> waitSign_;
    void KeepWaitSign();
    bool runScreenLoop_ = false;  // the run screen's own loop has started
    bool closing_ = false;
    bool finished_ = false;
};
