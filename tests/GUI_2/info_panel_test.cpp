// The information strip: its four columns on a common baseline, the picture
// and the right offset, and its auto-paint rule.
#include <gtest/gtest.h>

#include <QApplication>

#include "GUI_2/Controls/InfoPanel.h"

namespace {
// Paints the panel in two ways: on screen, where this subclass counts paints to check the
// auto-paint rule, and onto a recording canvas, whose logged calls and pixels show where texts and
// picture land. The counting test runs the event loop before it compares, because an invalidated
// widget is only painted from there. The geometry tests never show the panel and work out the
// expected pixels from its size, border, fonts and right offset.
struct CountingInfo : TInfoPanel {
    int paints = 0;
    void Paint() override {
        ++paints;
        TInfoPanel::Paint();
    }
};

std::vector<TCanvasCall> Texts(TInfoPanel& panel) {
    TRecordingCanvas rec(panel.Width(), panel.Height());
    panel.PaintTo(rec);
    return rec.CallsOf("DrawText");
}
}  // namespace

TEST(InfoPanel, WithoutAutoPaintNothingChangesUntilDoRePaint) {
    CountingInfo panel;
    panel.resize(400, 40);
    panel.show();
    QApplication::processEvents();
    // How many paints showing takes is left open, so the later counts are all relative to this
    // one.
    const int shown = panel.paints;
    ASSERT_GE(shown, 1);
    panel.SetValue1("12.5");
    panel.SetCaption("x");
    panel.SetFont(TFont{"Arial", -14});
    QApplication::processEvents();
    EXPECT_EQ(panel.paints, shown);
    panel.DoRePaint();
    EXPECT_EQ(panel.paints, shown + 1) << "at once";
    panel.SetAutoPaint(true);
    QApplication::processEvents();
    EXPECT_EQ(panel.paints, shown + 2) << "switching it on invalidates";
    panel.SetValue1("12.5");  // unchanged
    QApplication::processEvents();
    EXPECT_EQ(panel.paints, shown + 2);
    panel.SetValue1("13.0");
    QApplication::processEvents();
    EXPECT_EQ(panel.paints, shown + 3);
}

TEST(InfoPanel, ColumnsShareABaselineAndFollowEachOther) {
    TInfoPanel panel;
    panel.resize(400, 40);
    TFont small{"Arial", -11};
    TFont big{"Arial", -20, fsBold};
    panel.SetFont(small);
    panel.SetHiLiteFont(big);
    panel.SetDescription1("Speed");
    panel.SetValue1("12.5");
    panel.SetUnit1("km/h");
    panel.SetValue3("7");
    // Columns: 2-47 %, 50-66 %, 68-84 %, 86-100 % of the width; 16-85 % of the height.
    EXPECT_EQ(panel.ColumnRect(1), Rect(8, 6, 188, 34));
    EXPECT_EQ(panel.ColumnRect(3), Rect(272, 6, 336, 34));
    const auto texts = Texts(panel);
    ASSERT_EQ(texts.size(), 4u) << "empty texts and columns draw nothing";
    TRecordingCanvas m;
    m.Font = small;
    const int c1 = m.TextHeight("gM"), w1 = m.TextWidth("Speed");
    m.Font = big;
    const int c2 = m.TextHeight("gM"), w2 = m.TextWidth("12.5");
    const int H = 28;
    // Each font's line is centred in the 28 pixels, the lower bottom edge wins, and 18 % of the
    // taller line is taken off again. With line heights 12 and 22 that is 6 + max(20, 25) - 3 =
    // 28.
    const int baseline = 6 + std::max((H - c1) / 2 + c1, (H - c2) / 2 + c2) - std::max(c1, c2) * 18 / 100;
    EXPECT_EQ(texts[0].Args[0], 8);
    EXPECT_EQ(texts[1].Args[0], 8 + w1 + 5);
    EXPECT_EQ(texts[2].Args[0], 8 + w1 + 5 + w2 + 5);
    EXPECT_EQ(texts[1].Font, big);
    EXPECT_EQ(texts[2].Font, small);
    for (int i = 0; i < 4; ++i) {
        const int th = texts[i].Font == big ? c2 : c1;
        // Both parts are truncated, so the box can be a pixel shorter than the line: a height of
        // 22 gives 17 above the baseline and 4 below.
        EXPECT_EQ(texts[i].Args[1], baseline - int(th * 81.5 * 0.01)) << i;
        EXPECT_EQ(texts[i].Args[3], baseline + int(th * 18.5 * 0.01)) << i;
        EXPECT_EQ(texts[i].Brush.Style, bsClear);
    }
    EXPECT_EQ(texts[3].Args[0], 272) << "column 3 keeps its place beside an empty column 2";
}

TEST(InfoPanel, RightOffsetNarrowsThePictureAndTheColumns) {
    TInfoPanel panel;
    panel.resize(400, 40);
    panel.BorderWidth = 2;
    panel.SetColor(clNavy);
    TBitmap picture(8, 4);
    picture.Canvas().Brush.Color = clGreen;
    picture.Canvas().FillRect(Rect(0, 0, 8, 4));
    picture.Canvas().Brush.Color = clFuchsia;
    picture.Canvas().FillRect(Rect(4, 0, 8, 2));  // top right: the transparent colour
    panel.SetBitmap(picture);
    panel.SetRightOffset(20);
    EXPECT_EQ(panel.PictureRect(), Rect(2, 2, 378, 38));
    // The percentages apply to the 376 x 36 picture rectangle, not to the panel: the left edge is
    // 2 + 323 = 325, and the height runs from 7 to 32.
    EXPECT_EQ(panel.ColumnRect(4), Rect(2 + 376 * 86 / 100, 2 + 36 * 16 / 100, 378, 2 + 36 * 85 / 100));
    TRecordingCanvas rec(400, 40);
    panel.PaintTo(rec);
    const auto draws = rec.CallsOf("StretchDraw");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].Args, (std::vector<int>{2, 2, 378, 38}));
    // The 8 x 4 picture is stretched 47 times across and 9 times down, so fuchsia covers x 190 to
    // 377 and y 2 to 19, and this point lies in the green.
    EXPECT_EQ(rec.GetPixel(10, 30), clGreen);
    EXPECT_EQ(rec.GetPixel(370, 5), clNavy) << "the transparent corner shows the colour";
    EXPECT_EQ(rec.GetPixel(390, 30), clNavy) << "the offset strip is left to the colour";
}
