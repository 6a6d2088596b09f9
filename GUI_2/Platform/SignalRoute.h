#pragma once
// SIGTERM, SIGINT and SIGHUP (a second copy, Ctrl+C, a closed terminal or
// session) reach the screen thread as ordinary events: the handler only
// writes the signal's number into a pipe, and a socket notifier on the
// pipe's read end calls OnSignal on the thread that made the route, where
// the program runs its orderly shut-down.
//
//   TSignalRoute route;                               // screen thread, after QApplication
//   route.OnSignal = [&](int sig) { mainForm->CloseWithoutQuestion(); };
//
// One route at a time; destroying it puts the previous handlers back.
#include <QObject>
#include <csignal>
#include <functional>
#include <vector>

class QSocketNotifier;

class TSignalRoute : public QObject {
    Q_OBJECT
public:
    explicit TSignalRoute(std::vector<int> which = {SIGTERM, SIGINT, SIGHUP}, QObject* parent = nullptr);
    ~TSignalRoute() override;
    TSignalRoute(const TSignalRoute&) = delete;
    TSignalRoute& operator=(const TSignalRoute&) = delete;

    // Runs on the route's thread, once per signal delivered.
    std::function<void(int signal)> OnSignal;
    // False when the pipe or a handler could not be set up.
    bool Installed() const { return installed_; }

private:
    void Drain();

    std::vector<int> signals_;
    std::vector<struct sigaction> previous_;
    std::vector<bool> set_;
    QSocketNotifier* notifier_ = nullptr;
    bool installed_ = false;
};
