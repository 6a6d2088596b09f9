#pragma once
// Mouse presses and releases sent straight to a widget, as the window system
// delivers them (a release goes to the widget that got the press).
#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace testsupport {

inline void MouseEvent(QWidget* w, QEvent::Type type, int x, int y, Qt::MouseButton button = Qt::LeftButton) {
    const QPointF local(x, y);
    const QPointF global = w->mapToGlobal(local);
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent e(type, local, local, global, button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
inline void Press(QWidget* w, int x, int y, Qt::MouseButton b = Qt::LeftButton) {
    MouseEvent(w, QEvent::MouseButtonPress, x, y, b);
}
inline void Release(QWidget* w, int x, int y, Qt::MouseButton b = Qt::LeftButton) {
    MouseEvent(w, QEvent::MouseButtonRelease, x, y, b);
}

}  // namespace testsupport
