#include "GUI_2/Platform/HeldFileSign.h"

#include <QApplication>
#include <QLabel>
#include <QThread>
#include <algorithm>

namespace {

// The window the driver sees now: a modal page or box, else the active
// window, else the last visible top-level one.
QWidget* TopWindow() {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    if (QWidget* active = QApplication::activeWindow()) return active;
    QWidget* top = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->isMinimized()) top = w;
    return top;
}

}  // namespace

THeldFileSign::~THeldFileSign() { delete label_.data(); }

QLabel* THeldFileSign::Label() const { return label_; }

std::string THeldFileSign::Text(const std::string& what, const std::filesystem::path& file) {
    return "PLEASE WAIT\n\nANOTHER PROGRAM HOLDS " + what + "\n" + file.filename().string() +
           "\n\nWHAT IT LACKS IS TOLD WHEN THE WAIT ENDS";
}

void THeldFileSign::Show(const std::string& what, const std::filesystem::path& file) {
    if (!qApp || QThread::currentThread() != qApp->thread()) return;
    const std::string text = Text(what, file);
    if (label_ && text == text_ && label_->isVisible()) return;
    QWidget* over = label_ ? label_->parentWidget() : TopWindow();
    if (!over) return;
    if (!label_) {
        label_ = new QLabel(over);
        label_->setAlignment(Qt::AlignCenter);
        label_->setWordWrap(true);
        label_->setAutoFillBackground(true);
        QPalette p = label_->palette();
        p.setColor(QPalette::Window, Qt::black);
        p.setColor(QPalette::WindowText, QColor(255, 191, 0));
        label_->setPalette(p);
        QFont font = label_->font();
        font.setBold(true);
        font.setPixelSize(std::max(16, over->height() / 20));
        label_->setFont(font);
        // Clear of the screen's edges: a long line wraps rather than touch them.
        label_->setMargin(std::max(8, over->width() / 32));
    }
    text_ = text;
    label_->setText(QString::fromStdString(text));
    label_->setGeometry(over->rect());
    label_->show();
    label_->raise();
    // No event loop runs while the program waits: painted here.
    label_->repaint();
}
