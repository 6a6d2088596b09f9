// The progress page as the window shows it: the percent reaches the screen
// together with the bar, and a count of nothing leaves the bar standing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProgressBar>
#include <QScreen>

#include "GUI_2/Pages/ProgressPage.h"
#include "GUI_2/Platform/Screen.h"

namespace {

TEST(ProgressPage, ThePercentReachesTheScreenWithTheBar) {
    SetScreenSize(800, 600);
    TProgressPage page;
    page.show();
    QApplication::processEvents();
    // A load that ends within one tick: the progress is shown and the page
    // closes before the event loop runs again.
    page.ShowProgress(400, 254);
    const QImage shown = QGuiApplication::primaryScreen()->grabWindow(page.winId()).toImage();
    ASSERT_FALSE(shown.isNull());
    const QPoint at = page.PercentPanel->mapTo(&page, QPoint(0, 0));
    const QImage percent = page.PercentPanel->grab().toImage().convertToFormat(shown.format());
    int differ = 0;
    for (int y = 0; y < percent.height(); ++y)
        for (int x = 0; x < percent.width(); ++x) differ += shown.pixel(at.x() + x, at.y() + y) != percent.pixel(x, y);
    EXPECT_EQ(differ, 0) << "the window shows \"63.50%\" with the bar";

    // Nothing counted yet: an empty bar with a range, not the busy bar
    // (minimum and maximum 0) that runs on beside "0.00%".
    page.ShowProgress(0, 0);
    EXPECT_EQ(page.PercentPanel->GetCaption(), "0.00%");
    EXPECT_LT(page.ProgressBar1->minimum(), page.ProgressBar1->maximum());
    EXPECT_EQ(page.ProgressBar1->value(), 0);
    ClearScreenSize();
}

}  // namespace
