#pragma once
// The screens' application: hands every key event to the keyboard's filter
// once, at its first delivery (to the window for real input, to the widget
// for posted or sent events), and catches whatever a handler throws so that
// nothing ends the program.
#include <QApplication>

class TKeyboard;

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
    // A modal loop started inside a key delivery takes its own keys as new
    // ones: it runs with the depth at 0 and puts it back afterwards.
    static int EnterModalLoop();
    static void LeaveModalLoop(int savedDepth);

private:
    int keyDepth_ = 0;  // key deliveries in progress
};
