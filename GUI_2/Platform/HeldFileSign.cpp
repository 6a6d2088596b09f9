#include "GUI_2/Platform/HeldFileSign.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QThread>
#include <QWindow>
#include <algorithm>
#include <chrono>

namespace {

// The window the driver sees now: a modal page or box, else the active
// window, else the last visible top-level one; null when none is in view.
QWidget* TopWindow() {
    const auto seen = [](QWidget* w) { return w && w->isVisible() && !w->isMinimized(); };
    if (QWidget* modal = QApplication::activeModalWidget(); seen(modal)) return modal;
    if (QWidget* active = QApplication::activeWindow(); seen(active)) return active;
    QWidget* top = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (seen(w)) top = w;
    return top;
}

}  // namespace

THeldFileSign::~THeldFileSign() { delete label_.data(); }

QLabel* THeldFileSign::Label() const { return label_; }

std::string THeldFileSign::Text(const std::string& what, const std::filesystem::path& file) {
    return "PLEASE WAIT\n\nANOTHER PROGRAM HOLDS " + what + "\n" + file.filename().string() +
           "\n\nWHAT IT LACKS IS TOLD WHEN THE WAIT ENDS";
}

void THeldFileSign::Keep() {
    if (!label_ || label_->isWindow() || !qApp || QThread::currentThread() != qApp->thread()) return;
    Place(nullptr);
}

void THeldFileSign::Show(const std::string& what, const std::filesystem::path& file) {
    if (!qApp || QThread::currentThread() != qApp->thread()) return;
    what_ = what;
    file_ = file;
    const std::string text = Text(what, file);
    // Still in view (a child is not once its window is hidden): kept where
    // it is, under a box shown since.
    if (label_ && label_->isVisible()) {
        if (text == text_) return;
        text_ = text;
        label_->setText(QString::fromStdString(text));
        label_->repaint();
        return;
    }
    // Over the window on top now: the one it was first shown over may have
    // gone (the run screen hidden at the close). With none left, a window of
    // its own over the whole screen, never a bare (black) screen.
    text_ = text;
    Place(TopWindow());
}

void THeldFileSign::Place(QWidget* over) {
    delete label_.data();
    label_ = new QLabel(over);
    if (!over) {
        label_->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        label_->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    const QRect area = over ? over->rect()
                            : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                                : QRect(0, 0, 800, 600));
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    label_->setAutoFillBackground(true);
    QPalette p = label_->palette();
    p.setColor(QPalette::Window, Qt::black);
    p.setColor(QPalette::WindowText, QColor(255, 191, 0));
    label_->setPalette(p);
    QFont font = label_->font();
    font.setBold(true);
    font.setPixelSize(std::max(16, area.height() / 20));
    label_->setFont(font);
    // Clear of the screen's edges: a long line wraps rather than touch them.
    label_->setMargin(std::max(8, area.width() / 32));
    label_->setText(QString::fromStdString(text_));
    label_->setGeometry(area);
    label_->show();
    label_->raise();
    if (label_->isWindow()) {
        // No event loop runs while the program waits: a window of its own is
        // mapped by the window system first (bounded; user input stays queued).
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (label_ && label_->windowHandle() && !label_->windowHandle()->isExposed() &&
               std::chrono::steady_clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        if (!label_) return;
    }
    // Painted here, for the same reason.
    label_->repaint();
}
