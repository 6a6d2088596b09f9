#pragma once
// SIGTERM, SIGINT and SIGHUP (a second copy, Ctrl+C, a closed terminal or
// session) reach the screen thread as ordinary events: a socket notifier on
// the platform's signal pipe (API/Platform/SignalPipe.h) calls OnSignal on
// the thread that made the route, where the program runs its orderly
// shut-down.
//
//   TSignalRoute route;                               // screen thread, after QApplication
//   route.OnSignal = [&](int sig) { mainForm->CloseWithoutQuestion(); };
//
// One route at a time; destroying it puts the previous handlers back.
#include <QObject>
#include <csignal>
#include <functional>
#include <mutex>
#include <vector>

#include "API/Platform/SignalPipe.h"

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
    bool Installed() const { return pipe_.Installed() && notifier_ != nullptr; }
    // How many signals came since the route was made, those OnSignal has
    // not had yet included: asked from any thread, also while the screen
    // thread is held in a wait (the ones found here reach OnSignal once
    // its loop runs again).
    int Arrived();

private:
    void Drain();

    platform::CSignalPipe pipe_;
    QSocketNotifier* notifier_ = nullptr;
    std::mutex lock_;
    std::vector<int> held_;  // taken from the pipe by Arrived, not yet delivered
    int arrived_ = 0;
};
