// The main menu reads the parallel-mode flag while the kernel's thread
// switches it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Controls/MainMenu.h"
#include "tests/Support/TempDir.h"

TEST(MainMenuThreads, TheParallelFlagIsReadUnderTheWorkStatesLock) {
    testsupport::TempDir dir;
    CConfigParams config{dir.Path()};
    CWorkCollection work;
    TNoSetupPages pages;
    std::atomic<bool> stop{false};
    std::thread kernel([&] {
        for (bool on = false; !stop.load(); on = !on) work.SetParallelMode(on);
    });
    for (int i = 0; i < 10; ++i) {
        TMainMenuForm menu(nullptr, nullptr, &work, &config, &pages);
        // The fifth header (parallel lines) and ENTER on it read the flag.
        menu.MenuClick(5);
        menu.EnterButtonClick();
    }
    stop = true;
    kernel.join();
}
