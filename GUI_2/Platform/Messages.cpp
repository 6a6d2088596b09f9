/*
 * Carries messages from other threads to a receiver on the screen thread as Qt events. Post
 * appends to a queue under the lock and wakes the screen thread through an eventfd; the notifier
 * on it runs Deliver, which takes the whole queue and posts it in order. Attach has to come first,
 * since a post without a receiver is refused. Detaching, or the receiver's destruction, drops what
 * is still queued.
 */
#include "GUI_2/Platform/Messages.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

TAppMessage::TAppMessage(int offset, intptr_t wParam, intptr_t lParam)
    : QEvent(AppMessageType(offset)), offset_(offset), wParam_(wParam), lParam_(lParam) {}

QEvent::Type AppMessageType(int offset) { return QEvent::Type(int(QEvent::User) + offset); }

int AppMessageOffset(const QEvent* e) {
    // The type range alone is not enough, as other user events share it; the cast picks out
    // TAppMessage.
    if (!e || e->type() < QEvent::User || e->type() > QEvent::MaxUser) return -1;
    auto* m = dynamic_cast<const TAppMessage*>(e);
    return m ? m->Offset() : -1;
}

bool PostAppMessage(const QPointer<QObject>& receiver, int offset, intptr_t wParam, intptr_t lParam) {
    QObject* r = receiver.data();
    if (!r) return false;
    QCoreApplication::postEvent(r, new TAppMessage(offset, wParam, lParam));
    return true;
}

TMessageTarget::TMessageTarget() {
    // Non-blocking, so a read with no wake pending returns at once instead of freezing the screen
    // thread.
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd for screen messages");
}

TMessageTarget::~TMessageTarget() {
    {
        std::lock_guard<std::mutex> g(lock_);
        DetachLocked();
    }
    // The notifier watches the descriptor, so it goes before the descriptor is closed.
    notifier_.reset();
    ::close(wake_);
}

void TMessageTarget::Attach(QObject* receiver) {
    if (!notifier_) {
        notifier_ = std::make_unique<QSocketNotifier>(wake_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Deliver(); });
    }
    std::lock_guard<std::mutex> g(lock_);
    // Attaching anew drops messages meant for the former receiver.
    DetachLocked();
    if (!receiver) return;
    receiver_ = receiver;
    attached_ = true;
    // Destroyed on the screen thread: later posts are refused, not queued.
    gone_ = QObject::connect(receiver, &QObject::destroyed, [this] {
        std::lock_guard<std::mutex> g(lock_);
        attached_ = false;
        pending_.clear();
    });
}

void TMessageTarget::Detach() {
    std::lock_guard<std::mutex> g(lock_);
    DetachLocked();
}

void TMessageTarget::DetachLocked() {
    // The connected lambda captures this, so it must not outlive the attachment.
    if (gone_) QObject::disconnect(gone_);
    gone_ = {};
    receiver_.clear();
    attached_ = false;
    pending_.clear();
}

bool TMessageTarget::Post(int offset, intptr_t wParam, intptr_t lParam) {
    std::lock_guard<std::mutex> g(lock_);
    if (!attached_) return false;
    // One wake serves the whole queue: three posts before a Deliver write the eventfd once.
    const bool wake = pending_.empty();
    pending_.push_back({offset, wParam, lParam});
    if (wake) {
        const uint64_t one = 1;
        // Fails only when the counter is full, and then a wake is pending anyway.
        (void)!::write(wake_, &one, sizeof one);
    }
    return true;
}

void TMessageTarget::Deliver() {
    // The counter is reset before the queue is taken. A post after the swap finds the queue empty
    // and wakes again; reading last could swallow that wake and leave its message lying.
    uint64_t count = 0;
    (void)!::read(wake_, &count, sizeof count);
    std::vector<SMessage> messages;
    {
        std::lock_guard<std::mutex> g(lock_);
        messages.swap(pending_);
    }
    // Posted, not sent: the receiver handles them from the event loop as
    // any other event, after what is already queued for it.
    for (const SMessage& m : messages)
        if (!PostAppMessage(receiver_, m.offset, m.wParam, m.lParam)) break;
}
