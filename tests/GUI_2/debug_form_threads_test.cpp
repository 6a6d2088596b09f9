// The diagnostics page opened and closed while the links send raw text at
// full speed: closing must never hang (a link inside the page's observer
// holds its list's lock; removal waits for it).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <thread>

#include "GUI_2/Program/DebugForm.h"
#include "tests/Support/Gui/FakeComms.h"

TEST(DebugPageThreads, TwoHundredOpenCloseCyclesUnderFullSpeedText) {
    testsupport::FakeComms comms;
    std::atomic<bool> stop{false};
    auto spew = [&](bool gps) {
        const std::string gga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
        const std::string garbage(97, '\x01');
        while (!stop.load()) {
            if (gps) comms.FromGps(gga);
            else comms.FromController(garbage);
        }
    };
    std::thread gps(spew, true), controller(spew, false);
    int withText = 0;
    for (int cycle = 0; cycle < 200; ++cycle) {
        auto page = CreateSetupPage<TDebugForm>(nullptr, &comms);
        page->FormShow();
        // Wait for text to arrive (a link notification has run into the page).
        while (page->PendingSize() == 0) std::this_thread::yield();
        page->DebugUpdateTimerTimer();
        withText += !page->MemoLines().Lines().empty();
        if (cycle % 2) page->ToggleButtonClick();
        page.reset();
        EXPECT_EQ(comms.Subscribers(), 0u);
    }
    stop = true;
    gps.join();
    controller.join();
    EXPECT_EQ(withText, 200);
}
