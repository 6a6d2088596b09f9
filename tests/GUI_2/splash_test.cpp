// The splash: its look, and start-up running from WM_SPLASH_START once the
// splash is up.
#include <gtest/gtest.h>

#include "GUI_2/Platform/Messages.h"
#include "GUI_2/Platform/ScreenTimer.h"
#include "GUI_2/Program/SplashScreen.h"
#include "API/Platform/Version.h"

TEST(Splash, StartupRunsOnceShownThenTheSplashCloses) {
    EXPECT_EQ(AppMessageType(WM_SPLASH_START), QEvent::Type(QEvent::User + 0x6A));
    platform::ManualClock manual;
    TScreenClock clock{manual};
    // The clock is a local of this test, so the last line takes it out again before it goes out of
    // scope.
    SetScreenClock(&clock);
    // The start-up's wish to exit must not shorten the splash, so both answers go through the same
    // checks.
    for (bool exitRequest : {false, true}) {
        TSplashScreenForm splash;
        int runs = 0;
        bool shownWhenRun = false;
        splash.OnStartup = [&](TSplashScreenForm& s) {
            ++runs;
            shownWhenRun = s.isVisible();
            s.ExitApplication = exitRequest;
        };
        const int64_t before = clock.NowMs();
        splash.exec();
        EXPECT_EQ(runs, 1);
        EXPECT_TRUE(shownWhenRun);
        EXPECT_EQ(splash.ExitApplication, exitRequest);
        // The time comes from the manual clock, so the pause is compared exactly, with no
        // tolerance for a slow machine.
        EXPECT_EQ(clock.NowMs() - before, 1000) << "the final pause, also when exiting";
        EXPECT_FALSE(splash.isVisible());
    }
    // A start-up that throws still closes the splash.
    TSplashScreenForm failing;
    // The exception must stay inside exec(): if it came out, the test would fail before the check
    // below.
    failing.OnStartup = [](TSplashScreenForm&) { throw std::runtime_error("job selection failed"); };
    failing.exec();
    EXPECT_FALSE(failing.isVisible());
    SetScreenClock(nullptr);
}

TEST(Splash, ColourNameAndVersionFillTheScreen) {
    for (auto [w, h] : {std::pair{800, 600}, std::pair{1024, 768}}) {
        SetScreenSize(w, h);
        TSplashScreenForm splash;
        EXPECT_EQ(splash.geometry(), QRect(0, 0, w, h));
        EXPECT_EQ(splash.Panel1->geometry(), QRect(0, 0, w, h));
        // The colour keeps red in its low byte: 54527 is 0x00D4FF, so red FF, green D4, blue 00,
        // the amber read back from the picture below.
        EXPECT_EQ(splash.Panel1->GetColor(), 54527u);
        EXPECT_EQ(splash.NamePanel->GetCaption(), "Agrivue2");
        EXPECT_EQ(splash.VersionPanel->GetCaption(), std::string("Version ") + AV_VERSION_TEXT);
        EXPECT_NE(std::string(AV_VERSION_TEXT), "");
        // The picture: amber with dark text in the middle band.
        const QImage shot = splash.grab().toImage();
        EXPECT_EQ(shot.pixelColor(5, 5), QColor(0xFF, 0xD4, 0x00));
        bool dark = false;
        // Scans the name panel's middle row until a pixel's brightest channel is under 60. The
        // amber background has 255 there, so a hit can't be background.
        for (int x = 0; x < w && !dark; ++x) dark = shot.pixelColor(x, splash.NamePanel->geometry().center().y()).value() < 60;
        EXPECT_TRUE(dark) << "the name is drawn";
        ClearScreenSize();
    }
}
