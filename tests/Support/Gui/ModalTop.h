#pragma once
// Tests that answer modal pages: `then` runs once on the modal page on top
// as soon as it is one of type P. Polled, because a page may run events
// (its first paint, a start message) before its own loop does.
//
//   testsupport::WhenOnTop<TAVDialogForm>([](TAVDialogForm& d) { d.PositiveButtonClick(); });
//   page->ActivateButtonClick();
#include <QApplication>
#include <QTimer>
#include <functional>

namespace testsupport {

template <class P>
void WhenOnTop(std::function<void(P&)> then) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, then] {
        if (auto* page = dynamic_cast<P*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            then(*page);
        }
    });
    poll->start(2);
}

}  // namespace testsupport
