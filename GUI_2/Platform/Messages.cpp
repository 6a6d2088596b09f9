#include "GUI_2/Platform/Messages.h"

#include <QCoreApplication>
#include <atomic>

namespace {
// Qt's posted-event queue hands an event to the screen thread under a lock
// that ThreadSanitizer cannot see; this counter states the same hand-over in
// terms it can (release after the event is made, acquire before delivery).
std::atomic<uint64_t> postedMessages{0};
}  // namespace

void AcquirePostedAppMessages() { (void)postedMessages.load(std::memory_order_acquire); }

TAppMessage::TAppMessage(int offset, intptr_t wParam, intptr_t lParam)
    : QEvent(AppMessageType(offset)), offset_(offset), wParam_(wParam), lParam_(lParam) {}

QEvent::Type AppMessageType(int offset) { return QEvent::Type(int(QEvent::User) + offset); }

int AppMessageOffset(const QEvent* e) {
    if (!e || e->type() < QEvent::User || e->type() > QEvent::MaxUser) return -1;
    auto* m = dynamic_cast<const TAppMessage*>(e);
    return m ? m->Offset() : -1;
}

bool PostAppMessage(const QPointer<QObject>& receiver, int offset, intptr_t wParam, intptr_t lParam) {
    QObject* r = receiver.data();
    if (!r) return false;
    auto* message = new TAppMessage(offset, wParam, lParam);
    postedMessages.fetch_add(1, std::memory_order_release);
    QCoreApplication::postEvent(r, message);
    return true;
}

void TMessageTarget::Attach(QObject* receiver) {
    std::lock_guard<std::mutex> g(lock_);
    receiver_ = receiver;
}

void TMessageTarget::Detach() {
    std::lock_guard<std::mutex> g(lock_);
    receiver_.clear();
}

bool TMessageTarget::Post(int offset, intptr_t wParam, intptr_t lParam) {
    std::lock_guard<std::mutex> g(lock_);
    return PostAppMessage(receiver_, offset, wParam, lParam);
}
