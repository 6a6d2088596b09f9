/*
 * Passes a key event to the keyboard's filter before normal delivery, and catches exceptions from
 * both. keyDepth_ tells a first delivery from the nested ones Qt makes while the event travels
 * through the widgets. A modal loop saves and clears that depth on entry and must hand the saved
 * value back on leaving.
 */
#include "GUI_2/Platform/Application.h"

#include <QKeyEvent>

#include "API/Geometry/LogHub.h"
#include "GUI_2/Platform/Keys.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
    try {
        if (key && keyDepth_ == 0 && (receiver->isWidgetType() || receiver->isWindowType()))
            if (TKeyboard* k = Keyboard())
                if (k->Filter(static_cast<QKeyEvent*>(event))) return true;
    } catch (...) {
        // A key whose filter threw counts as handled and is not delivered.
        AV_REPORT_EXCEPTION();
        return true;
    }
    // The same event travels on to the focus widget and its parents inside
    // this call: not handed over again.
    if (key) ++keyDepth_;
    bool result = false;
    try {
        result = QApplication::notify(receiver, event);
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
    // Reached after an exception too, since the catch above ends it. A depth left above 0 would
    // keep later keys from the filter.
    if (key) --keyDepth_;
    return result;
}

int TApplication::EnterModalLoop() {
    auto* app = qobject_cast<TApplication*>(QCoreApplication::instance());
    // With another kind of application object there is no depth to save, and LeaveModalLoop does
    // nothing either.
    if (!app) return 0;
    const int saved = app->keyDepth_;
    app->keyDepth_ = 0;
    return saved;
}

void TApplication::LeaveModalLoop(int savedDepth) {
    if (auto* app = qobject_cast<TApplication*>(QCoreApplication::instance())) app->keyDepth_ = savedDepth;
}
