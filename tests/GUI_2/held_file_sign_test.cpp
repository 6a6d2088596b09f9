// The sign over a wait for a file another program holds: over the window on
// top when it is shown, and over the screen, a window of its own, once the
// window it was first shown over has gone (the run screen at the close).
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QWidget>

#include "GUI_2/Platform/HeldFileSign.h"

namespace {

// Pixels of the sign's amber text in what the label paints.
int AmberPixels(QLabel& label) {
    const QImage image = label.grab().toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == qRgb(255, 191, 0);
    return n;
}

TEST(HeldFileSign, FollowsTheWindowOnTopAndCoversTheScreenWhenNoneIsLeft) {
    THeldFileSign sign;
    auto screen = std::make_unique<QWidget>();
    screen->setGeometry(0, 0, 640, 480);
    screen->show();
    sign.Show("THE JOB FILE", "/data/Jobs/FIELD.QVJ");
    QLabel* label = sign.Label();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->parentWidget(), screen.get()) << "over the window on top";
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->geometry(), screen->rect());

    // Kept before the window it is over goes: a window of its own, saying
    // the same, over the whole screen.
    {
        THeldFileSign kept;
        kept.Show("THE CONFIG DATABASE", "/data/Agrivue.db");
        ASSERT_NE(kept.Label(), nullptr);
        EXPECT_FALSE(kept.Label()->isWindow());
        const QString said = kept.Label()->text();
        kept.Keep();
        ASSERT_NE(kept.Label(), nullptr);
        EXPECT_TRUE(kept.Label()->isWindow());
        EXPECT_TRUE(kept.Label()->isVisible());
        EXPECT_EQ(kept.Label()->text(), said);
        EXPECT_EQ(kept.Label()->geometry(), QGuiApplication::primaryScreen()->geometry());
    }

    // The run screen is hidden (the close): the next wait's sign is a window
    // of its own over the whole screen, painted, not a child of a hidden one.
    screen->hide();
    sign.Show("THE CONFIG DATABASE", "/data/Agrivue.db");
    label = sign.Label();
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isWindow());
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->geometry(), QGuiApplication::primaryScreen()->geometry());
    EXPECT_NE(label->text().toStdString().find("ANOTHER PROGRAM HOLDS THE CONFIG DATABASE"), std::string::npos);
    EXPECT_GT(AmberPixels(*label), 200) << "its text is drawn";

    // Gone with the last window too: the same wait asking again keeps it.
    screen.reset();
    sign.Show("THE CONFIG DATABASE", "/data/Agrivue.db");
    EXPECT_EQ(sign.Label(), label);
    EXPECT_TRUE(label->isVisible());

    // A box shown meanwhile stays on top of it: a later wait leaves the
    // sign where it is, under the box.
    QWidget box;
    box.setGeometry(100, 100, 300, 200);
    box.show();
    sign.Show("THE JOB FILE", "/data/Jobs/FIELD.QVJ");
    EXPECT_EQ(sign.Label(), label);
    EXPECT_TRUE(label->isVisible());
    EXPECT_NE(label->text().toStdString().find("ANOTHER PROGRAM HOLDS THE JOB FILE"), std::string::npos);
}

}  // namespace
