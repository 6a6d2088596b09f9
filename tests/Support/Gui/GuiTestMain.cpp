// Main of the screen tests: a QApplication on the offscreen platform (unless
// QT_QPA_PLATFORM says otherwise), screen size 800x600 unless a test sets one.
#include "GUI_2/Platform/Application.h"
#include <cstdlib>

#include <gtest/gtest.h>

#if defined(__SANITIZE_THREAD__)
// Qt is not built for the thread checker, so the mutexes inside it are
// invisible to it. Only this one is excused: a message posted from a link or
// kernel thread appends to the screen thread's posted-event list, which Qt
// guards with such a mutex. What the messages hand over goes through our own
// (checked) queues.
extern "C" const char* __tsan_default_suppressions() {
    return "race:TMessageTarget::Post\n"
           "race:PostAppMessage\n";
}
#endif

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The offscreen screen is 800x600 unless configured otherwise.
    TApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
