// The symbol panel and the message bar: bevels, the picture box, the text
// band and the chosen font.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>

#include "GUI_2/Controls/MessageBar.h"
#include "GUI_2/Controls/SymbolPanel.h"

// The inside of the border is 141 x 85, from (10, 10) to (151, 95). The height decides: 85 x 1.4 =
// 119 wide, so the picture ends at x = 129 and stands at the left. The square 20 x 20 source shows
// that the bitmap's own proportions play no part.
TEST(SymbolPanel, StretchesThePictureToAFixedAspectInsideTheBorder) {
    TSymbolPanel panel;
    panel.resize(161, 105);
    panel.BorderWidth = 10;
    panel.BevelOuter = bvNone;
    panel.SetColor(clGreen);
    TBitmap picture(20, 20);
    picture.Canvas().Brush.Color = clRed;
    picture.Canvas().FillRect(Rect(0, 0, 20, 20));
    panel.SetBitmap(picture);
    EXPECT_EQ(panel.PictureRect(), Rect(10, 10, 129, 95));

    TRecordingCanvas rec(161, 105);
    panel.PaintTo(rec);
    const auto draws = rec.CallsOf("StretchDraw");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].Args, (std::vector<int>{10, 10, 129, 95}));
    // The picture fills 119 x 85 from (10, 10); the rest of the inside is the colour.
    EXPECT_EQ(rec.GetPixel(10, 10), clRed);
    // Right and bottom of a rectangle are exclusive: (128, 94) is the last picture pixel and x =
    // 129 already shows the panel colour.
    EXPECT_EQ(rec.GetPixel(128, 94), clRed);
    EXPECT_EQ(rec.GetPixel(129, 50), clGreen);
    EXPECT_EQ(rec.GetPixel(9, 50), clGreen);
    EXPECT_EQ(rec.GetPixel(150, 100), clGreen);
}

TEST(SymbolPanel, BevelsAndTransparency) {
    TSymbolPanel panel;
    panel.resize(100, 50);
    panel.SetColor(clYellow);
    panel.BevelOuter = bvLowered;
    TBitmap picture(10, 10);
    // A picture of one solid colour disappears completely when drawn transparently, so a single
    // pixel inside it is enough to tell.
    picture.Canvas().Brush.Color = clFuchsia;
    picture.Canvas().FillRect(Rect(0, 0, 10, 10));
    panel.SetBitmap(picture);
    panel.SetTransparent(true);
    TRecordingCanvas rec(100, 50);
    panel.PaintTo(rec);
    EXPECT_EQ(rec.GetPixel(0, 0), ColorToRGB(clBtnShadow)) << "lowered: shadow on the top left";
    EXPECT_EQ(rec.GetPixel(99, 49), ColorToRGB(clBtnHighlight));
    EXPECT_EQ(rec.GetPixel(20, 20), clYellow) << "the transparent picture lets the colour through";
}

namespace {
// Counts the paints that really happen and still lets the base class draw, so the panel behaves as
// usual under test.
struct CountingPanel : TSymbolPanel {
    int paints = 0;
    void Paint() override {
        ++paints;
        TSymbolPanel::Paint();
    }
};
}  // namespace

// Setting a bitmap only stores it; the panel keeps its old look until something else invalidates
// it. Code that swaps the picture and wants it seen at once has to trigger a repaint itself.
TEST(SymbolPanel, ANewBitmapWaitsForTheNextPaint) {
    CountingPanel panel;
    panel.resize(50, 50);
    panel.show();
    QApplication::processEvents();
    // Showing a widget may paint it more than once, so later counts are compared with this value
    // instead of a fixed number.
    const int before = panel.paints;
    ASSERT_GE(before, 1) << "the shown panel painted";
    TBitmap picture(5, 5);
    panel.SetBitmap(picture);
    QApplication::processEvents();
    EXPECT_EQ(panel.paints, before);
    panel.SetTransparent(false);  // stores and invalidates, also when equal
    QApplication::processEvents();
    EXPECT_EQ(panel.paints, before + 1);
}

// The band is 784 - 16 = 768 wide and 36 - 6 = 30 high. With auto height on, the font is chosen
// from that height, not from the height set in the font.
TEST(MessageBar, A41PixelBarHasA30PixelBand6BelowItsTop) {
    TMessageBar bar;
    bar.resize(800, 41);
    bar.BevelOuter = bvNone;
    bar.SetAutoFontHeight(true);
    bar.SetColor(clBlack);
    TFont f;
    f.Name = "Arial";
    f.Style = fsBold;
    f.Color = RGB(248, 230, 0);
    bar.SetFont(f);
    bar.SetCaption("Select the job to load");
    EXPECT_EQ(bar.TextBand(), Rect(16, 6, 784, 36));

    TRecordingCanvas rec(800, 41);
    bar.PaintTo(rec);
    const auto texts = rec.CallsOf("DrawText");
    ASSERT_EQ(texts.size(), 1u);
    // The fifth argument holds the DrawText flags, so only the four coordinates are compared.
    EXPECT_EQ((std::vector<int>(texts[0].Args.begin(), texts[0].Args.begin() + 4)), (std::vector<int>{16, 6, 784, 36}));
    EXPECT_EQ(texts[0].Font.Height, -25);
    EXPECT_EQ(texts[0].Brush.Style, bsClear);
    // -25 is the largest whose "gM" stays below 30 pixels.
    TFont chosen = texts[0].Font;
    EXPECT_LT(QFontMetrics(ToQFont(chosen)).height(), 30);
    // Negative heights grow in size as they fall, so -27 is a larger face than -25. The pair
    // brackets the limit: the first must stay under 30 pixels, the second must reach it.
    chosen.Height = -27;
    EXPECT_GE(QFontMetrics(ToQFont(chosen)).height(), 30);
}

TEST(MessageBar, FontSearchEdges) {
    TMessageBar bar;
    // The search has a floor: it returns -11 even for a target that face cannot meet, so a caller
    // with a very low bar gets text taller than it asked for.
    EXPECT_EQ(bar.FindFontHeight(5), -11) << "even -11 reaches the target";
    EXPECT_EQ(bar.FindFontHeight(13), -11);
}

// Height picks the face first, -25 for this bar; width can then only reduce it. The font is read
// from the recorded draw call because the reduction is visible there.
TEST(MessageBar, ATextWiderThanTheBandIsDrawnSmallerNotCut) {
    TMessageBar bar;
    bar.resize(800, 41);
    bar.BevelOuter = bvNone;
    bar.SetAutoFontHeight(true);
    TFont f;
    f.Name = "Arial";
    f.Style = fsBold;
    bar.SetFont(f);
    const std::string longText =
        "RUNLINES IMPORTED AS HILLVIEW_NORTH PADDOCK_WHEAT_SPRAYING_SECOND PASS_20260412.src";
    for (const std::string& caption : {std::string("SELECT THE JOB TO LOAD"), longText}) {
        SCOPED_TRACE(caption);
        bar.SetCaption(caption);
        TRecordingCanvas rec(800, 41);
        bar.PaintTo(rec);
        const auto texts = rec.CallsOf("DrawText");
        ASSERT_EQ(texts.size(), 1u);
        const TFont drawn = texts[0].Font;
        // Greater than -25 means nearer to zero, which is a smaller face.
        if (caption == longText) EXPECT_GT(drawn.Height, -25) << "smaller than the bar's own face";
        else EXPECT_EQ(drawn.Height, -25) << "a text that fits keeps the face";
        // Measured with the drawn font, the whole caption must fit the 768-pixel band, so nothing
        // relies on clipping.
        EXPECT_LE(QFontMetrics(ToQFont(drawn)).horizontalAdvance(QString::fromStdString(caption)),
                  bar.TextBand().Width());
    }
}

TEST(MessageBar, EmptyCaptionDrawsBevelsAndFillOnlyAndAlignmentIsIgnored) {
    TMessageBar bar;
    bar.resize(200, 27);
    bar.SetColor(clBlack);
    bar.SetBorderHiLiteClr(clWhite);
    bar.SetBorderShadowClr(clGray);
    TRecordingCanvas rec(200, 27);
    // No caption has been set yet, so this paint covers the empty case: the raised bevel's light
    // and dark corners and the fill, but no text call.
    bar.PaintTo(rec);
    EXPECT_TRUE(rec.CallsOf("DrawText").empty());
    EXPECT_EQ(rec.GetPixel(0, 0), clWhite);
    EXPECT_EQ(rec.GetPixel(199, 26), clGray);
    EXPECT_EQ(rec.GetPixel(100, 13), clBlack);

    bar.SetCaption("GPS OK");
    bar.Alignment = taCenter;
    TRecordingCanvas centred(200, 27);
    bar.PaintTo(centred);
    const auto texts = centred.CallsOf("DrawText");
    ASSERT_EQ(texts.size(), 1u);
    // DT_LEFT is zero and cannot be tested as a bit, so left alignment shows only as the absence
    // of the other two.
    EXPECT_EQ(texts[0].Args[4] & (DT_CENTER | DT_RIGHT), 0) << "drawn from the left";
    EXPECT_EQ(texts[0].Font.Height, -11) << "without auto height the font stays";
    // Raised bevel of 1: rectangle (1, 1, 199, 26); band from 1 + 3 = 4.
    EXPECT_EQ(texts[0].Args[0], 4);
}
