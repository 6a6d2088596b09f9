// The picture button: its hit shape from the picture's transparent colour,
// the press-release-click sequence, the picture per state and the Enter key.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include "GUI_2/Controls/ButtonBitmap.h"
#include "tests/Support/Gui/Mouse.h"

using testsupport::Press;
using testsupport::Release;

namespace {

// A 20 x 20 picture: a solid square of `colour` in the middle (5..14) on a
// fuchsia background, which is its transparent colour (bottom-left pixel).
void Picture(TBitmap& b, TColor colour) {
    b.SetSize(20, 20);
    b.Canvas().Brush.Color = clFuchsia;
    b.Canvas().FillRect(Rect(0, 0, 20, 20));
    b.Canvas().Brush.Color = colour;
    b.Canvas().FillRect(Rect(5, 5, 15, 15));
}

struct Fixture {
    QWidget parent;
    TButtonBitmap* button;
    int clicks = 0;
    std::vector<std::string> log;
    Fixture() {
        parent.resize(100, 100);
        button = new TButtonBitmap(&parent);
        button->setGeometry(10, 10, 40, 40);
        button->OnClick = [this](QWidget*) { ++clicks; };
        button->OnMouseDown = [this](QWidget*, TMouseButton, TShiftState, int, int) { log.push_back("down"); };
        button->OnMouseUp = [this](QWidget*, TMouseButton, TShiftState, int, int) { log.push_back("up"); };
        parent.show();
        QApplication::processEvents();
    }
    // The colour the button paints at a point of its own (the parent's white under it).
    TColor Shown(int x, int y) {
        TRecordingCanvas rec(40, 40);
        button->PaintTo(rec);
        return rec.GetPixel(x, y);
    }
};

}  // namespace

TEST(ButtonBitmap, WithoutPicturesTheWholeRectangleIsClickable) {
    Fixture f;
    EXPECT_FALSE(f.button->HasMask());
    for (auto [x, y] : {std::pair{0, 0}, {39, 39}, {20, 20}}) {
        Press(f.button, x, y);
        Release(f.button, x, y);
    }
    EXPECT_EQ(f.clicks, 3);
    Press(f.button, 20, 20);
    Release(f.button, 60, 20);  // released outside the button
    EXPECT_EQ(f.clicks, 3);
    TRecordingCanvas rec(40, 40);
    f.button->PaintTo(rec);
    EXPECT_TRUE(rec.Calls().empty()) << "nothing drawn without pictures or caption";
    f.button->ShowCaption = true;
    f.button->SetCaption("GO");
    TRecordingCanvas caption(40, 40);
    f.button->PaintTo(caption);
    ASSERT_EQ(caption.CallsOf("DrawText").size(), 1u);
    EXPECT_EQ(caption.CallsOf("DrawText")[0].Args[4] & (DT_CENTER | DT_VCENTER), unsigned(DT_CENTER | DT_VCENTER));
}

TEST(ButtonBitmap, OnlyThePicturesOpaquePixelsAreClickable) {
    Fixture f;
    TBitmap up;
    Picture(up, clBlue);
    f.button->SetBitmapUp(up);
    ASSERT_TRUE(f.button->HasMask());
    EXPECT_EQ(f.button->TransparentColor, clFuchsia);
    // Stretched to 40 x 40: the square covers 10..29.
    EXPECT_TRUE(f.button->PtInMask(10, 10));
    EXPECT_TRUE(f.button->PtInMask(29, 29));
    EXPECT_FALSE(f.button->PtInMask(9, 20));
    EXPECT_FALSE(f.button->PtInMask(30, 20));

    // A press on a transparent pixel does nothing.
    Press(f.button, 2, 2);
    EXPECT_EQ(f.button->State(), ebs_UP);
    Release(f.button, 2, 2);
    EXPECT_EQ(f.clicks, 0);
    EXPECT_TRUE(f.log.empty());

    // A press inside, released on a transparent pixel: no click.
    Press(f.button, 20, 20);
    EXPECT_EQ(f.button->State(), ebs_DOWN);
    Release(f.button, 2, 2);
    EXPECT_EQ(f.clicks, 0);
    EXPECT_EQ(f.button->State(), ebs_UP);
    EXPECT_EQ(f.log, (std::vector<std::string>{"down"}));

    // Inside and inside: the click, and the mouse-up handler.
    Press(f.button, 20, 20);
    Release(f.button, 21, 21);
    EXPECT_EQ(f.clicks, 1);
    EXPECT_EQ(f.log, (std::vector<std::string>{"down", "down", "up"}));

    // The picture drawn without its transparent pixels.
    EXPECT_EQ(f.Shown(20, 20), clBlue);
    EXPECT_EQ(f.Shown(2, 2), clWhite) << "the recording canvas's own white shows through";
}

TEST(ButtonBitmap, PicturePerState) {
    Fixture f;
    TBitmap up, down, over, disabled;
    Picture(up, clBlue);
    Picture(down, clRed);
    Picture(over, clGreen);
    Picture(disabled, clGray);
    f.button->SetBitmapUp(up);
    f.button->SetBitmapDown(down);
    f.button->SetBitmapOver(over);
    EXPECT_EQ(f.Shown(20, 20), clBlue);
    QMouseEvent move(QEvent::MouseMove, QPointF(20, 20), QPointF(20, 20), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(f.button, &move);
    EXPECT_TRUE(f.button->MouseOver());
    EXPECT_EQ(f.Shown(20, 20), clGreen);
    Press(f.button, 20, 20);
    EXPECT_EQ(f.Shown(20, 20), clRed);
    Release(f.button, 20, 20);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(f.button, &leave);
    EXPECT_FALSE(f.button->MouseOver());
    EXPECT_EQ(f.Shown(20, 20), clBlue);

    EXPECT_EQ(f.clicks, 1);

    // Disabled: the up picture without a disabled one, presses ignored.
    f.button->SetEnabled(false);
    EXPECT_EQ(f.button->State(), ebs_DISABLED);
    EXPECT_EQ(f.Shown(20, 20), clBlue);
    f.button->SetBitmapDisabled(disabled);
    EXPECT_EQ(f.Shown(20, 20), clGray);
    Press(f.button, 20, 20);
    Release(f.button, 20, 20);
    EXPECT_EQ(f.button->State(), ebs_DISABLED);
    EXPECT_EQ(f.clicks, 1);
    f.button->SetEnabled(true);
    EXPECT_EQ(f.button->State(), ebs_UP);
}

TEST(ButtonBitmap, TheOverPictureGivesTheShapeWithoutAnUpPicture) {
    Fixture f;
    TBitmap over;
    Picture(over, clGreen);
    f.button->SetBitmapOver(over);
    EXPECT_TRUE(f.button->HasMask());
    EXPECT_FALSE(f.button->PtInMask(2, 2));
    f.button->resize(20, 20);
    EXPECT_TRUE(f.button->PtInMask(5, 5)) << "the shape follows the size";
    EXPECT_FALSE(f.button->PtInMask(4, 5));
}

TEST(ButtonBitmap, EnterFiresOnClick) {
    Fixture f;
    f.button->SetCaption("&Start");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(f.button, &enter);
    EXPECT_EQ(f.clicks, 1);
    EXPECT_TRUE(enter.isAccepted());
    QKeyEvent accel(QEvent::KeyPress, Qt::Key_S, Qt::AltModifier, "s");
    QApplication::sendEvent(f.button, &accel);
    EXPECT_EQ(f.clicks, 2) << "the caption's accelerator";
    QKeyEvent other(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    QApplication::sendEvent(f.button, &other);
    EXPECT_EQ(f.clicks, 2);
    f.button->SetEnabled(false);
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(f.button, &again);
    EXPECT_EQ(f.clicks, 2) << "not while disabled";
}
