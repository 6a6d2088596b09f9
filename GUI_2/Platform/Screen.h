#pragma once
// Screen size and the modal page frame.
//
// Pages are frameless QDialogs at the screen geometry, run with exec() and
// deleted by their opener:
//   auto* page = new TSomePage(this); page->exec(); ... delete page;
// QDialog's own Esc (reject) and Enter (default button) are switched off:
// every key goes to the page's own handlers.
#include <QDialog>

struct TScreenSize {
    int W = 0;
    int H = 0;
};

// The primary screen's size, unless a test or the tour has set one.
TScreenSize ScreenSize();
void SetScreenSize(int width, int height);
void ClearScreenSize();

class TModalPage : public QDialog {
    Q_OBJECT
public:
    explicit TModalPage(QWidget* parent = nullptr);

    // Shows the page at the screen geometry and runs it modally.
    int exec() override;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    // Takes the keyboard when it appears: without a window manager nobody
    // else gives it the focus.
    void showEvent(QShowEvent* e) override;
};
