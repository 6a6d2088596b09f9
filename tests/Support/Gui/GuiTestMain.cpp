// Main of the screen tests: a QApplication on the offscreen platform (unless
// QT_QPA_PLATFORM says otherwise), screen size 800x600 unless a test sets one.
#include "GUI_2/Platform/Application.h"
#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The offscreen screen is 800x600 unless configured otherwise.
    TApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
