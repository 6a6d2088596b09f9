/*
 * Brings signals caught by a pipe to OnSignal on the event loop. Drain runs when the pipe turns
 * readable; Arrived can be asked in between and takes signals early, holding them for a later
 * Drain.
 */
#include "GUI_2/Platform/SignalRoute.h"

#include <QSocketNotifier>

#include "API/Geometry/LogHub.h"

TSignalRoute::TSignalRoute(std::vector<int> which, QObject* parent)
    : QObject(parent), pipe_(std::move(which)) {
    // Without a readable descriptor there is nothing to watch, and notifier_ stays unset.
    if (pipe_.ReadFd() < 0) return;
    notifier_ = new QSocketNotifier(pipe_.ReadFd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Drain(); });
}

TSignalRoute::~TSignalRoute() {
    // Before the pipe closes under it.
    delete notifier_;
}

int TSignalRoute::Arrived() {
    std::lock_guard<std::mutex> g(lock_);
    const std::vector<int> now = pipe_.Take();
    if (!now.empty()) {
        // Signals already held have a Drain queued, which will deliver these as well.
        const bool queued = !held_.empty();
        held_.insert(held_.end(), now.begin(), now.end());
        arrived_ += static_cast<int>(now.size());
        // The notifier no longer sees them: delivered from the loop.
        if (!queued) QMetaObject::invokeMethod(this, [this] { Drain(); }, Qt::QueuedConnection);
    }
    return arrived_;
}

void TSignalRoute::Drain() {
    try {
        std::vector<int> delivered;
        {
            std::lock_guard<std::mutex> g(lock_);
            // Held signals were taken from the pipe earlier, so they go first.
            delivered.swap(held_);
            const std::vector<int> now = pipe_.Take();
            arrived_ += static_cast<int>(now.size());
            delivered.insert(delivered.end(), now.begin(), now.end());
        }
        // Called with the lock released, so OnSignal may itself call Arrived.
        for (int sig : delivered)
            if (OnSignal) OnSignal(sig);
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}
