#pragma once
// Application messages posted to the screen thread. A message is a QEvent of
// type QEvent::User + its offset, posted to a receiver held by a QPointer, so
// a receiver that is gone gets nothing. Other threads never call Qt: they
// queue the message on a TMessageTarget, which wakes the screen thread
// through an eventfd; the screen thread posts it there.
//
//   TMessageTarget target;            // owned by the poster's side
//   target.Attach(mainForm);          // screen thread
//   target.Post(WM_MAINFORM_STATUS);  // any thread
//   ...                               // receiver: event(e) with AppMessageOffset(e) == WM_MAINFORM_STATUS
//   target.Detach();                  // screen thread, before the receiver goes
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class QSocketNotifier;

// Offsets above the first application message.
constexpr int WM_NEWRIG_CREATE = 0x65;
constexpr int WM_EXPORT_START = 0x66;
constexpr int WM_IMPORT_START = 0x67;
constexpr int WM_MAINFORM_STATUS = 0x68;
constexpr int WM_MAINFORM_MAPUPDATE = 0x69;
constexpr int WM_SPLASH_START = 0x6A;
constexpr int WM_MAINFORM_INIT = 0x6C;

class TAppMessage : public QEvent {
public:
    TAppMessage(int offset, intptr_t wParam, intptr_t lParam);
    int Offset() const { return offset_; }
    intptr_t WParam() const { return wParam_; }
    intptr_t LParam() const { return lParam_; }

private:
    int offset_;
    intptr_t wParam_;
    intptr_t lParam_;
};

QEvent::Type AppMessageType(int offset);
// The offset of an application message; -1 for any other event.
int AppMessageOffset(const QEvent* e);

// Screen thread: posts to a live receiver; false (nothing posted) when it is
// gone.
bool PostAppMessage(const QPointer<QObject>& receiver, int offset, intptr_t wParam = 0, intptr_t lParam = 0);

// A receiver that other threads post to. Construction, Attach, Detach and
// destruction run on the screen thread; Post on any thread. Messages arrive
// in the order posted, once the screen thread's event loop has run (a
// processEvents pass, then the posted events).
class TMessageTarget {
public:
    TMessageTarget();
    ~TMessageTarget();
    TMessageTarget(const TMessageTarget&) = delete;
    TMessageTarget& operator=(const TMessageTarget&) = delete;

    void Attach(QObject* receiver);
    void Detach();
    // False (nothing queued) without a live receiver.
    bool Post(int offset, intptr_t wParam = 0, intptr_t lParam = 0);

private:
    struct SMessage {
        int offset;
        intptr_t wParam;
        intptr_t lParam;
    };
    void Deliver();
    void DetachLocked();

    std::mutex lock_;
    bool attached_ = false;           // under lock_
    std::vector<SMessage> pending_;   // under lock_
    int wake_ = -1;                   // eventfd: written by Post, read on the screen thread
    QPointer<QObject> receiver_;      // screen thread only
    QMetaObject::Connection gone_;    // receiver destroyed -> detached
    std::unique_ptr<QSocketNotifier> notifier_;
};
