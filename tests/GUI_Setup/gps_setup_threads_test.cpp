// The GPS setup page opened and closed while the GPS link sends raw text at
// full speed: closing must never hang (the link notifies under its observer
// lock and removal waits for a running notification) and nothing reaches a
// page that is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "GUI_2/Setup/GPSSetupForm.h"
#include "tests/GUI_Setup/SystemPagesFixture.h"

TEST(GpsSetupPageThreads, TwoHundredOpenCloseCyclesUnderFullSpeedText) {
    setuptest::PagesFixture f;
    setuptest::RawLink link(f.dir.Path());
    std::atomic<bool> stop{false};
    std::thread spew([&] {
        const std::string gga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47-GOOD\n";
        const std::string tx = "TX $PASHS,NME,GGA\n";
        for (uint64_t i = 0; !stop.load(); ++i) link.Send(i % 5 ? gga : tx);
    });
    int withText = 0;
    for (int cycle = 0; cycle < 200; ++cycle) {
        auto page = CreateSetupPage<TGPSSetupForm>(nullptr, f.Env(), &link);
        page->FormShow();
        while (page->PendingSize() == 0) std::this_thread::yield();
        if (cycle % 3 == 0) page->ToggleButtonClick();
        f.Advance(200);
        withText += !page->RawLines().Lines().empty();
        page.reset();
        EXPECT_EQ(link.Subscribers(), 0u);
    }
    stop = true;
    spew.join();
    EXPECT_EQ(withText, 200);
}
