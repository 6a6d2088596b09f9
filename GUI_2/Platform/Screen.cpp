#include "GUI_2/Platform/Screen.h"

#include "GUI_2/Platform/Application.h"

#include <QGuiApplication>
#include <QKeyEvent>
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
    setGeometry(0, 0, s.W, s.H);
    const int depth = TApplication::EnterModalLoop();
    const int result = QDialog::exec();
    TApplication::LeaveModalLoop(depth);
    return result;
}

void TModalPage::keyPressEvent(QKeyEvent* e) {
    // Not QDialog's: no reject on Esc, no default button on Enter.
    QWidget::keyPressEvent(e);
}
