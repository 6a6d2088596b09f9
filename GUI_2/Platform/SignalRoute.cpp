#include "GUI_2/Platform/SignalRoute.h"

#include <QSocketNotifier>

#include "API/Geometry/LogHub.h"

TSignalRoute::TSignalRoute(std::vector<int> which, QObject* parent)
    : QObject(parent), pipe_(std::move(which)) {
    if (pipe_.ReadFd() < 0) return;
    notifier_ = new QSocketNotifier(pipe_.ReadFd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Drain(); });
}

TSignalRoute::~TSignalRoute() {
    // Before the pipe closes under it.
    delete notifier_;
}

void TSignalRoute::Drain() {
    try {
        for (int sig : pipe_.Take())
            if (OnSignal) OnSignal(sig);
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}
