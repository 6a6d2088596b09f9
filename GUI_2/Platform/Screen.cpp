/*
 * Gives the screen size pages are laid out to, and the frame that runs a modal page over it. A
 * size that was set takes precedence over the primary screen's until it is cleared.
 */
#include "GUI_2/Platform/Screen.h"

#include "GUI_2/Platform/Application.h"

#include <QGuiApplication>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <optional>

namespace {
std::optional<TScreenSize> g_size;
}

TScreenSize ScreenSize() {
    if (g_size) return *g_size;
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect g = s->geometry();
        return {g.width(), g.height()};
    }
    return {800, 600};
}

void SetScreenSize(int width, int height) { g_size = TScreenSize{width, height}; }

void ClearScreenSize() { g_size.reset(); }

TModalPage::TModalPage(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog) {
    setModal(true);
    const TScreenSize s = ScreenSize();
    setGeometry(0, 0, s.W, s.H);
}

int TModalPage::exec() {
    const TScreenSize s = ScreenSize();
    // Set again because the size may have changed since the page was constructed.
    setGeometry(0, 0, s.W, s.H);
    // The window that had the keyboard gets it back when the page closes.
    const QPointer<QWidget> before = QApplication::activeWindow();
    // The depth returned here is handed back after the loop, so the two calls must stay paired
    // around QDialog::exec.
    const int depth = TApplication::EnterModalLoop();
    const int result = QDialog::exec();
    TApplication::LeaveModalLoop(depth);
    // The guarded pointer turns null if that window was destroyed while the page ran.
    if (before && before != this && before->isVisible()) before->activateWindow();
    return result;
}

void TModalPage::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    activateWindow();
}

void TModalPage::keyPressEvent(QKeyEvent* e) {
    // Not QDialog's: no reject on Esc, no default button on Enter.
    QWidget::keyPressEvent(e);
}
