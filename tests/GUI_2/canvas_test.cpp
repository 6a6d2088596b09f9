// The canvas keeps the drawing conventions the screens are written in; the
// recording canvas logs calls with their pen, brush and font.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>

#include "GUI_2/Platform/Canvas.h"

namespace {

// Bounding box of the pixels that differ from white.
TRect Inked(const QImage& img) {
    // The box starts inside out, so the first inked pixel sets all four sides. A blank image
    // returns it unchanged, and Right == -1 means that nothing was drawn. Right and Bottom are one
    // past the last inked pixel, like the rectangles passed to the canvas.
    TRect r{img.width(), img.height(), -1, -1};
    // The mask drops the alpha byte, so only red, green and blue decide whether a pixel is white.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) {
                r.Left = std::min(r.Left, x);
                r.Top = std::min(r.Top, y);
                r.Right = std::max(r.Right, x + 1);
                r.Bottom = std::max(r.Bottom, y + 1);
            }
    return r;
}

// A new bitmap starts out white, which Inked relies on. Anything drawn in white is therefore not
// seen: a figure with a white inside is measured by its outline.
TRect InkedBy(std::function<void(TCanvas&)> draw, int w = 60, int h = 60) {
    TBitmap bmp(w, h);
    draw(bmp.Canvas());
    return Inked(bmp.Image());
}

}  // namespace

TEST(Canvas, FiguresExcludeTheirRightAndBottomEdge) {
    // (name, drawing, expected inked box)
    struct Case {
        const char* name;
        std::function<void(TCanvas&)> draw;
        TRect expected;
    };
    // For the rectangle 10 to 20 the last inked pixel is 19, and Inked reports 19 + 1 = 20, so the
    // expected box equals the coordinates passed in. A figure that also painted its far edge would
    // give 21.
    const Case cases[] = {
        {"Rectangle", [](TCanvas& c) { c.Rectangle(10, 10, 20, 20); }, {10, 10, 20, 20}},
        {"FillRect",
         [](TCanvas& c) {
             c.Brush.Color = clRed;
             c.FillRect(Rect(10, 10, 20, 20));
         },
         {10, 10, 20, 20}},
        {"Ellipse", [](TCanvas& c) { c.Ellipse(10, 10, 30, 30); }, {10, 10, 30, 30}},
        {"RoundRect", [](TCanvas& c) { c.RoundRect(5, 8, 45, 28, 10, 10); }, {5, 8, 45, 28}},
        {"FrameRect",
         [](TCanvas& c) {
             // FrameRect draws its border with the brush and not with the pen, so the brush needs
             // a colour for the frame to show on white.
             c.Brush.Color = clBlue;
             c.FrameRect(Rect(3, 4, 13, 14));
         },
         {3, 4, 13, 14}},
    };
    for (const Case& k : cases) EXPECT_EQ(InkedBy(k.draw), k.expected) << k.name;
}

TEST(Canvas, RectangleFillsInsideWithTheBrushAndOutlinesWithThePen) {
    TBitmap bmp(30, 30);
    TCanvas& c = bmp.Canvas();
    c.Pen.Color = clBlue;
    c.Brush.Color = clYellow;
    c.Rectangle(10, 10, 20, 20);
    EXPECT_EQ(c.GetPixel(10, 10), clBlue);
    // The far corner of the outline is pixel 19,19; column 20 already belongs to the background,
    // as the last of these checks shows.
    EXPECT_EQ(c.GetPixel(19, 19), clBlue);
    EXPECT_EQ(c.GetPixel(15, 15), clYellow);
    EXPECT_EQ(c.GetPixel(20, 15), clWhite);
    c.Brush.Style = bsClear;
    c.Pen.Color = clRed;
    // This second rectangle encloses the first, so a brush that still filled would wipe out the
    // yellow at 15,15.
    c.Rectangle(0, 0, 30, 30);
    EXPECT_EQ(c.GetPixel(15, 15), clYellow) << "a clear brush leaves the inside alone";
}

TEST(Canvas, ZeroLengthLineWithAWidePenIsADotOfThePenWidth) {
    TBitmap bmp(40, 40);
    TCanvas& c = bmp.Canvas();
    c.Pen.Width = 5;
    c.Pen.Color = clBlack;
    c.MoveTo(20, 20);
    c.LineTo(20, 20);
    // Five pixels centred on 20 are 18 to 22, and the box's open end makes that 23.
    EXPECT_EQ(Inked(bmp.Image()), (TRect{18, 18, 23, 23}));
    EXPECT_EQ(c.PenPos, (TPoint{20, 20}));

    TBitmap thin(40, 40);
    thin.Canvas().MoveTo(20, 20);
    thin.Canvas().LineTo(20, 20);
    // Right keeps the -1 it starts with in Inked, the sign of a blank image.
    EXPECT_EQ(Inked(thin.Image()).Right, -1) << "a one-pixel pen leaves nothing";
}

TEST(Canvas, WideLinesHaveRoundCaps) {
    TBitmap bmp(60, 40);
    TCanvas& c = bmp.Canvas();
    c.Pen.Width = 9;
    c.MoveTo(20, 20);
    c.LineTo(40, 20);
    // A round cap reaches half the width beyond the end on the axis, not at the corner.
    EXPECT_NE(c.GetPixel(43, 20), clWhite);
    EXPECT_EQ(c.GetPixel(44, 16), clWhite);
    // Directly above the end point, 4 rows up, the line still has its full width.
    EXPECT_EQ(c.GetPixel(40, 16), clBlack);
}

TEST(Canvas, TextIsPlacedByItsTopLeftCorner) {
    TBitmap bmp(200, 60);
    TCanvas& c = bmp.Canvas();
    c.Font.Name = "Arial";
    c.Font.Height = -20;
    c.Brush.Color = clYellow;  // a solid brush paints the text cell
    c.TextOut(3, 10, "Hg");
    // The yellow cell counts as ink, so this box measures the whole text cell and not the letters.
    const TRect ink = Inked(bmp.Image());
    EXPECT_EQ(ink.Left, 3);
    EXPECT_EQ(ink.Top, 10);
    EXPECT_EQ(ink.Bottom, 10 + c.TextHeight("Hg"));
    // The height is that of the font, ascent and descent together, and does not depend on which
    // letters are in the text.
    EXPECT_EQ(c.TextHeight("Hg"), QFontMetrics(ToQFont(c.Font)).height());

    TBitmap clear(200, 60);
    TCanvas& k = clear.Canvas();
    k.Font = c.Font;
    k.Brush.Style = bsClear;
    k.TextOut(3, 10, "Hg");
    const TRect glyphs = Inked(clear.Image());
    // Qt's own text drawing takes y as the baseline, the canvas takes it as the top of the cell.
    // Passing 10 straight through would put the H above row 10; the next check places its top
    // above the baseline, 10 plus the ascent.
    EXPECT_GE(glyphs.Top, 10);
    EXPECT_LT(glyphs.Top, 10 + QFontMetrics(ToQFont(k.Font)).ascent());
    EXPECT_EQ(k.GetPixel(4, 11), clWhite) << "a clear brush leaves the background";
}

TEST(Canvas, ArcsRunCounterClockwiseBetweenTwoRadialPoints) {
    // From the top to the left: the upper-left quarter only.
    TBitmap bmp(60, 60);
    TCanvas& c = bmp.Canvas();
    c.Pen.Width = 3;
    // The box has its centre at 30,30. The arc starts at 30,10, straight above it, and ends at
    // 10,30, straight to the left, so counter-clockwise it covers 90 degrees.
    c.Arc(10, 10, 50, 50, 30, 10, 10, 30);
    const TRect ink = Inked(bmp.Image());
    // The arc itself ends at 30; the limit of 32 leaves room for half of the 3-pixel pen and the
    // open end of the box.
    EXPECT_LE(ink.Right, 32);
    EXPECT_LE(ink.Bottom, 32);
    EXPECT_LE(ink.Left, 11);
    EXPECT_LE(ink.Top, 11);

    // The same points the other way round: three quarters, reaching right and bottom.
    TBitmap other(60, 60);
    other.Canvas().Pen.Width = 3;
    // Start and end have changed places: from the left the arc runs through the bottom and the
    // right up to the top, 270 degrees.
    other.Canvas().Arc(10, 10, 50, 50, 10, 30, 30, 10);
    const TRect big = Inked(other.Image());
    EXPECT_GE(big.Right, 48);
    EXPECT_GE(big.Bottom, 48);
}

TEST(Canvas, DashPatternsAreInPixels) {
    // A dashed line 2 pixels wide has 18-pixel dashes, as a 1-pixel one has.
    for (int width : {1, 2}) {
        TBitmap bmp(100, 20);
        TCanvas& c = bmp.Canvas();
        c.Pen.Style = psDash;
        // Qt measures dash patterns in pen widths, so the canvas has to divide by the width. For 2
        // pixels a dash of 18 is 9 widths; an undivided pattern would give 36.
        c.Pen.Width = width;
        c.MoveTo(0, 10);
        c.LineTo(99, 10);
        int run = 0;
        while (run < 100 && c.GetPixel(run, 10) != clWhite) ++run;
        EXPECT_EQ(run, 18) << "width " << width;
        // Pixel 20 falls in the gap after the 18-pixel dash, and by pixel 24 the next dash has
        // begun.
        EXPECT_EQ(c.GetPixel(20, 10), clWhite) << "width " << width;
        EXPECT_NE(c.GetPixel(24, 10), clWhite) << "width " << width;
    }
}

TEST(Canvas, TransparentBitmapLeavesItsKeyColourOut) {
    TBitmap sprite(10, 10);
    sprite.Canvas().Brush.Color = clFuchsia;
    sprite.Canvas().FillRect(Rect(0, 0, 10, 10));
    sprite.Canvas().Brush.Color = clRed;
    sprite.Canvas().FillRect(Rect(2, 2, 8, 8));
    sprite.Transparent = true;  // tmAuto: the bottom-left pixel's colour

    TBitmap target(20, 20);
    target.Canvas().Brush.Color = clGreen;
    target.Canvas().FillRect(Rect(0, 0, 20, 20));
    // Drawn at 5,5, the sprite's corner falls on target pixel 5,5 and is left out, so the green
    // stays. Target pixel 8,8 shows the sprite's 3,3, inside its red square.
    target.Canvas().Draw(5, 5, sprite);
    EXPECT_EQ(target.Canvas().GetPixel(5, 5), clGreen);
    EXPECT_EQ(target.Canvas().GetPixel(8, 8), clRed);

    sprite.Transparent = false;
    // With transparency off the key colour is copied like any other. The sprite is doubled in
    // size, so target pixel 10,10 comes from its 5,5, which is red.
    target.Canvas().StretchDraw(Rect(0, 0, 20, 20), sprite);
    EXPECT_EQ(target.Canvas().GetPixel(0, 0), clFuchsia);
    EXPECT_EQ(target.Canvas().GetPixel(10, 10), clRed);
}

TEST(Canvas, DrawTextAlignsWithinTheRectangleAndMeasures) {
    TBitmap bmp(200, 50);
    TCanvas& c = bmp.Canvas();
    c.Font.Name = "Arial";
    c.Font.Height = -16;
    c.Brush.Style = bsClear;
    TRect r = Rect(0, 0, 200, 50);
    c.DrawText("Centre", r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    const TRect ink = Inked(bmp.Image());
    const int w = c.TextWidth("Centre");
    EXPECT_NEAR((ink.Left + ink.Right) / 2, 100, 3);
    // The text cell is centred, not the ink. "Centre" has no letter below the baseline, so its ink
    // sits a little off the middle, and the tolerance allows for that.
    EXPECT_NEAR((ink.Top + ink.Bottom) / 2, 25, 4);
    EXPECT_LE(ink.Width(), w);

    // The rectangle starts at 1 x 1, so the size found afterwards can only come from the text.
    // With DT_CALCRECT the call measures and adjusts the rectangle it is given, and returns the
    // height.
    TRect calc = Rect(10, 10, 11, 11);
    const int h = c.DrawText("Centre", calc, DT_SINGLELINE | DT_CALCRECT);
    EXPECT_EQ(calc.Width(), w);
    EXPECT_EQ(h, c.TextHeight("Centre"));
    EXPECT_EQ(calc.Height(), h);
}

TEST(RecordingCanvas, LogsEveryCallWithPenBrushAndFont) {
    TRecordingCanvas rec(50, 50);
    rec.Pen.Color = clRed;
    rec.Pen.Width = 3;
    rec.Brush.Color = clYellow;
    rec.Font.Name = "Arial";
    rec.Font.Height = -12;
    rec.RoundRect(1, 2, 30, 40, 10, 12);
    rec.MoveTo(5, 6);
    rec.LineTo(7, 8);
    // The brush changes after RoundRect was logged. That entry must still show solid yellow below,
    // so each call keeps its own copy of the tools and not a reference to the current ones.
    rec.Brush.Style = bsClear;
    rec.TextOut(4, 5, "abc");

    // Only the four drawing and moving calls are logged; setting a pen, brush or font adds no
    // entry.
    ASSERT_EQ(rec.Calls().size(), 4u);
    const TCanvasCall& rr = rec.Calls()[0];
    EXPECT_EQ(rr.Op, "RoundRect");
    EXPECT_EQ(rr.Args, (std::vector<int>{1, 2, 30, 40, 10, 12}));
    EXPECT_EQ(rr.Pen, (TPen{clRed, 3, psSolid}));
    EXPECT_EQ(rr.Brush, (TBrush{clYellow, bsSolid}));
    EXPECT_EQ(rec.Calls()[2].Args, (std::vector<int>{5, 6, 7, 8})) << "LineTo logs where it starts";
    const auto texts = rec.CallsOf("TextOut");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].Text, "abc");
    EXPECT_EQ(texts[0].Brush.Style, bsClear);
    EXPECT_EQ(texts[0].Font.Height, -12);
    // It paints as well.
    EXPECT_EQ(rec.GetPixel(15, 20), clYellow);
}

TEST(Fonts, FacesAndHeightsMapToLiberationPixelSizes) {
    struct Case {
        const char* name;
        int height;
        unsigned style;
        const char* family;
        int pixels;
        bool bold;
    };
    // A negative height is the letter size in pixels and is used as it is. A positive one is the
    // whole cell, so 16 becomes 16 * 2048 / 2288 = 14.3, cut to 14. "Arial Black" comes out bold
    // without fsBold, since the face name carries the weight.
    const Case cases[] = {
        {"Arial", -16, 0, "Liberation Sans", 16, false},
        {"MS Sans Serif", -11, 0, "Liberation Sans", 11, false},
        {"Arial Black", -20, 0, "Liberation Sans", 20, true},
        {"Arial", -26, fsBold, "Liberation Sans", 26, true},
        {"Arial", 16, 0, "Liberation Sans", 14, false},  // cell height: 16 * 2048 / 2288
        {"Arial", 2288, 0, "Liberation Sans", 2048, false},
    };
    for (const Case& k : cases) {
        TFont f;
        f.Name = k.name;
        f.Height = k.height;
        f.Style = k.style;
        const QFont q = ToQFont(f);
        EXPECT_EQ(q.pixelSize(), k.pixels) << k.name << " " << k.height;
        EXPECT_EQ(q.bold(), k.bold) << k.name;
        // QFontInfo reports the font that was really found, not the one asked for, so this fails
        // on a machine without Liberation Sans.
        EXPECT_EQ(QFontInfo(q).family().toStdString(), k.family) << k.name << ": the font is installed and matched";
    }
}

TEST(Colors, TColorIsRedInTheLowByte) {
    EXPECT_EQ(ToQColor(RGB(248, 230, 0)), QColor(248, 230, 0));
    EXPECT_EQ(ToQColor(clTeal), QColor(0, 128, 128));
    // Red 1 sits in the lowest byte and blue 3 in the third, the reverse of Qt's own 0xRRGGBB
    // order. Colours must therefore go through these conversions and never be passed on as bare
    // numbers.
    EXPECT_EQ(FromQColor(QColor(1, 2, 3)), 0x030201u);
    EXPECT_EQ(ColorToRGB(clBtnFace) & 0xFF000000u, 0u) << "system colours resolve to plain ones";
    // No colour becomes a fully transparent one, so painting with it leaves the ground as it was.
    EXPECT_EQ(ToQColor(clNone).alpha(), 0);
}
