// The gradient progress bar and the gauges of the value tiles: the filled
// part for a position (also far outside the range), the six gradient fills,
// and the tiles' number captions and repaint rule.
#include <gtest/gtest.h>

#include <QApplication>
#include <climits>

#include "GUI_2/Controls/GradientProgressBar.h"
#include "GUI_2/Controls/StraightValueControl.h"
#include "GUI_2/Controls/StraightValueControlWide.h"

namespace {

// keep owns the canvas and the result only refers to it, so the reference ends when keep is reset
// or destroyed. The canvas has the control's size, which makes its pixels match the control's
// coordinates.
TRecordingCanvas& Painted(TCustomPanel& w, std::unique_ptr<TRecordingCanvas>& keep) {
    keep = std::make_unique<TRecordingCanvas>(w.Width(), w.Height());
    w.PaintTo(*keep);
    return *keep;
}

// 60 x 41 without bevel, filled completely with the gradient.
void FullGradient(TGradientProgressBar& bar, eGradientStyle style, TColor start, TColor end) {
    bar.resize(60, 41);
    // Without a bevel the inner rectangle is the whole control, so the tests can sample the
    // outermost rows and columns.
    bar.BevelOuter = bvNone;
    bar.SetMax(100);
    bar.SetPosition(100);
    bar.SetDoGradient(true);
    bar.SetGradientStyle(style);
    bar.SetStartClr(start);
    bar.SetEndClr(end);
}

}  // namespace

TEST(GradientProgressBar, FilledPartForAPosition) {
    struct Case {
        int min, max, position;
        eOrientation orientation;
        TRect fill;
        const char* what;
    };
    // 100 x 20 with a raised bevel of 1: inner rectangle (1, 1, 99, 19).
    const Case cases[] = {
        {0, 0, 30, eo_HORIZONTAL, Rect(1, 1, 1, 19), "Max 0 fills nothing"},
        {0, 50, 25, eo_HORIZONTAL, Rect(1, 1, 50, 19), "25 of 50: half"},
        {0, 50, 25, eo_VERTICAL, Rect(1, 10, 99, 19), "the bottom half"},
        {0, 100, 150, eo_HORIZONTAL, Rect(1, 1, 100, 19), "beyond the inner rectangle, up to the edge"},
        {0, 100, 500, eo_VERTICAL, Rect(1, 0, 99, 19), "up to the top edge"},
        {0, 100, -20, eo_HORIZONTAL, Rect(1, 1, 1, 19), "a negative position fills nothing"},
        {10, 19, 5, eo_HORIZONTAL, Rect(1, 1, 50, 19), "Min 10: 5 * 100 / 10"},
        {5, 4, 3, eo_HORIZONTAL, Rect(1, 1, 1, 19), "an empty span"},
        {0, 1, INT_MAX, eo_HORIZONTAL, Rect(1, 1, 100, 19), "no overflow"},
        {INT_MIN, INT_MAX, INT_MAX, eo_VERTICAL, Rect(1, 11, 99, 19), "a span beyond int: 49 %"},
    };
    for (const Case& k : cases) {
        TGradientProgressBar bar;
        bar.resize(100, 20);
        bar.SetMin(k.min);
        bar.SetMax(k.max);
        // Values outside the range must get through the setters unchanged: 150 of 100 fills past
        // the inner rectangle, and the pair 5 and 4 gives an empty span instead of being
        // corrected.
        bar.SetPosition(k.position);
        bar.SetOrientation(k.orientation);
        EXPECT_EQ(bar.InnerRect(), Rect(1, 1, 99, 19));
        // The expected rectangles follow from whole percents of the inner size. 25 of 50 is 50 %,
        // and 50 % of the 98 pixels is 49, so the fill ends at 1 + 49 = 50. In the INT_MIN row 49
        // % of 18 is 8, so the top is 19 - 8 = 11. The position itself is not reduced by Min: with
        // 10 to 19, a position of 5 still counts as half.
        EXPECT_EQ(bar.CalculateProgressRect(bar.InnerRect()), k.fill) << k.what;
    }
}

TEST(GradientProgressBar, SolidFillFrameAndCaption) {
    TGradientProgressBar bar;
    bar.resize(100, 20);
    bar.SetBackGroundClr(clNavy);
    bar.SetStartClr(clLime);
    bar.SetButtonHiLiteClr(clWhite);
    bar.SetButtonShadowClr(clGray);
    bar.SetMax(50);
    bar.SetPosition(25);
    bar.SetCaption("50 %");
    std::unique_ptr<TRecordingCanvas> keep;
    TRecordingCanvas& rec = Painted(bar, keep);
    // A raised bevel has the highlight colour at the top left and the shadow colour at the bottom
    // right.
    EXPECT_EQ(rec.GetPixel(0, 0), clWhite);
    EXPECT_EQ(rec.GetPixel(99, 19), clGray);
    EXPECT_EQ(rec.GetPixel(2, 2), clLime);
    // The fill's right edge, 50, is exclusive, so x = 49 is the last filled column and x = 50 the
    // first with the background. Row 17 keeps clear of the caption in the middle.
    EXPECT_EQ(rec.GetPixel(49, 17), clLime);
    EXPECT_EQ(rec.GetPixel(50, 17), clNavy);
    const auto texts = rec.CallsOf("DrawText");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].Args[4] & DT_CENTER, unsigned(DT_CENTER));
    // A clear brush leaves the fill and the background visible behind the letters.
    EXPECT_EQ(texts[0].Brush.Style, bsClear);
    // Arguments 1 and 3 are the top and bottom of the text box, so the check works with any font
    // height.
    const int th = texts[0].Args[3] - texts[0].Args[1];
    EXPECT_EQ(texts[0].Args[1], (20 - th) / 2) << "one text line, centred vertically";
}

TEST(GradientProgressBar, TheSixFills) {
    // A full bar without bevel, 60 x 41: the fill covers the whole control.
    struct Case {
        eGradientStyle style;
        // startAt and endAt are the pixels where the fill should show its start and end colours.
        TPoint startAt, endAt;
    };
    const TColor start = RGB(255, 0, 0), end = RGB(0, 0, 255);
    // The vertical fill starts at the bottom, so its start point is row 40. The last four styles
    // run from the edges to the middle. The vertical centre style is sampled at row 19, since row
    // 20 of an odd height stays unpainted.
    const Case cases[] = {
        {egs_HORIZONTAL, {0, 20}, {59, 20}},  {egs_VERTICAL, {30, 40}, {30, 0}},
        {egs_ELLIPTIC, {0, 0}, {30, 20}},     {egs_RECTANGLE, {0, 0}, {30, 20}},
        {egs_VERT_CENTER, {30, 0}, {30, 19}}, {egs_HORIZ_CENTER, {0, 20}, {30, 20}},
    };
    for (const Case& k : cases) {
        TGradientProgressBar bar;
        FullGradient(bar, k.style, start, end);
        std::unique_ptr<TRecordingCanvas> keep;
        TRecordingCanvas& rec = Painted(bar, keep);
        const TColor near = rec.GetPixel(k.startAt.X, k.startAt.Y);
        // Limits are used instead of exact colours because a sampled pixel may lie a few gradient
        // steps away from the pure start or end colour.
        EXPECT_GT(GetRValue(near), 200) << int(k.style) << ": near the start colour";
        EXPECT_LT(GetBValue(near), 60) << int(k.style);
        const TColor far = rec.GetPixel(k.endAt.X, k.endAt.Y);
        EXPECT_GT(GetBValue(far), 200) << int(k.style) << ": near the end colour";
        EXPECT_LT(GetRValue(far), 60) << int(k.style);
    }
}

TEST(GradientProgressBar, VertCenterLeavesTheMiddleRowOfAnOddHeight) {
    TGradientProgressBar bar;
    FullGradient(bar, egs_VERT_CENTER, clRed, clBlue);
    std::unique_ptr<TRecordingCanvas> keep;
    TRecordingCanvas& rec = Painted(bar, keep);
    EXPECT_EQ(rec.GetPixel(30, 0), clRed);
    EXPECT_EQ(rec.GetPixel(30, 40), clRed);
    // 41 rows make two halves of 20, rows 0 to 19 and 21 to 40, and leave row 20 to neither.
    EXPECT_EQ(rec.GetPixel(30, 20), clWhite) << "the middle row keeps the new bitmap's white";
    EXPECT_NE(rec.GetPixel(30, 19), clWhite);
}

// ---------------------------------------------------------------------------

namespace {
// Counts the content drawings and then calls the base, so the tile still paints as usual.
struct CountingTile : TStraightValueControl {
    int paints = 0;
    void PaintContent(TCanvas& c) override {
        ++paints;
        TStraightValueControl::PaintContent(c);
    }
};
}  // namespace

TEST(ValueTile, KeepsItsAspectOnResize) {
    QWidget band;
    band.resize(300, 300);
    auto* tile = new TStraightValueControl(&band);
    // Qt delivers a resize event at once only to a visible widget. The tile is made before its
    // parent is shown, so it becomes visible along with it.
    band.show();
    tile->resize(200, 68);
    // The width follows from the height and the requested 200 is ignored: 68 * 128 / 100 = 87, and
    // below 95 * 128 / 100 = 121.
    EXPECT_EQ(tile->Width(), 87);
    EXPECT_EQ(tile->Height(), 68);
    tile->resize(10, 95);
    EXPECT_EQ(tile->Width(), 121);
}

TEST(ValueTile, ValueTypeSwitchesConvertTheCaption) {
    struct Case {
        const char* caption;
        bool toDecimal;
        const char* expect;
    };
    // On this tile a sign makes the caption unreadable, so -3 becomes 0. Fractions are cut, not
    // rounded. The long number is beyond 64-bit integers and shows the nearest double, so it must
    // not pass through an integer type.
    const Case narrow[] = {
        {"12", true, "12"},    {"-3", true, "0"},  {"abc", true, "0"},       {"12.7", false, "12"},
        {"0.5", false, "0"},   {"abc", false, "0"}, {"1.2.3", false, "0"},   {"-3.5", false, "0"},
        {"99999999999999999999.5", false, "100000000000000000000"},
    };
    for (const Case& k : narrow) {
        TStraightValueControl tile;
        // A new tile is an integer tile. To test the way back it must be made decimal before the
        // caption is set, or the caption would be converted twice.
        if (!k.toDecimal) tile.SetValueType(envt_DOUBLE);
        tile.SetCaption(k.caption);
        tile.SetValueType(k.toDecimal ? envt_DOUBLE : envt_INT);
        EXPECT_EQ(tile.GetCaption(), k.expect) << k.caption;
    }
    // The wide tile reads signed numbers and drops non-numbers to 0.
    const Case wide[] = {
        {"12", true, "12"}, {"-3", true, "-3"}, {"abc", true, "0"}, {"-3.7", false, "-3"},
        {"12.7", false, "12"}, {"nan", false, "0"}, {"x", false, "0"},
    };
    // Here -3.7 becomes -3, so the fraction is cut towards zero and not rounded down to -4. "nan"
    // may pass as a number in a parser, but still has to end as 0.
    for (const Case& k : wide) {
        TStraightValueControlWide tile;
        if (!k.toDecimal) tile.SetValueType(eenvt_DOUBLE);
        tile.SetCaption(k.caption);
        tile.SetValueType(k.toDecimal ? eenvt_DOUBLE : eenvt_INT);
        EXPECT_EQ(tile.GetCaption(), k.expect) << "wide " << k.caption;
    }
}

TEST(ValueTile, IncrementsAndDecrements) {
    TStraightValueControl tile;
    tile.SetCaption("3");
    tile.Inc(0.5);
    EXPECT_EQ(tile.GetCaption(), "3.5") << "a decimal step on an integer tile";
    tile.SetCaption("3");
    tile.Dec(5);
    // Stepping may go below zero, although a type switch on this tile would turn a negative
    // caption into 0.
    EXPECT_EQ(tile.GetCaption(), "-2");
    tile.SetCaption("x");
    tile.Inc(2);
    EXPECT_EQ(tile.GetCaption(), "2") << "an unreadable caption counts as 0";
    // The largest signed 64-bit number: one more must neither wrap to a negative value nor lose
    // digits in a double.
    tile.SetCaption("9223372036854775807");
    tile.Inc(1);
    EXPECT_EQ(tile.GetCaption(), "9223372036854775807") << "stays at the end of the range";

    tile.SetValueType(envt_DOUBLE);
    tile.SetCaption("0.2");
    tile.Inc(1);
    EXPECT_EQ(tile.GetCaption(), "0.2") << "integer steps do nothing on a decimal tile";
    // In doubles 0.2 + 0.1 is 0.30000000000000004; with 15 significant digits the caption reads
    // 0.3.
    tile.Inc(0.1);
    EXPECT_EQ(tile.GetCaption(), "0.3") << "the general form: 15 significant digits";
    tile.Dec(1.3);
    EXPECT_EQ(tile.GetCaption(), "-1");
}

TEST(ValueTile, VerticalGaugeFillsFromTheBottomAndBeyondTheBar) {
    TStraightValueControl tile;
    tile.resize(87, 68);
    tile.SetColor(clWhite);
    tile.SetShowGauge(true);
    tile.SetOrientation(ego_VERTICAL);
    tile.SetMax(600);
    tile.SetBackGroundClr(clBlack);
    tile.SetStartClr(clGreen);
    // Gauge (3, 4, 11, 63); inside the raised bevel (4, 5, 10, 62), 57 high.
    EXPECT_EQ(tile.GetGuageRect(), Rect(3, 4, 11, 63));
    struct Case {
        int position;
        int fillTop;
    };
    // The bar is 57 high with its bottom at 62. Half of it is 28 pixels, so the fill starts at 34;
    // the full range starts at 5. 150 % would be 85 pixels and is cut at the tile's top edge, 0. A
    // negative position leaves the top at the bottom, so nothing is filled.
    const Case cases[] = {{300, 62 - 28}, {600, 5}, {900, 0}, {INT_MAX, 0}, {-50, 62}};
    for (const Case& k : cases) {
        tile.SetPosition(k.position);
        std::unique_ptr<TRecordingCanvas> keep;
        TRecordingCanvas& rec = Painted(tile, keep);
        for (int y = 0; y < 68; ++y) {
            // Column 7 runs through the bar. From fillTop down to row 61 it must be green and the
            // rest of the bar black. Remaining rows are compared with themselves and always pass,
            // so the check after the loop looks at row 63 separately.
            const TColor expect = y >= k.fillTop && y < 62 ? clGreen : (y >= 5 && y < 62 ? clBlack : rec.GetPixel(7, y));
            ASSERT_EQ(rec.GetPixel(7, y), expect) << k.position << " at y " << y;
        }
        EXPECT_EQ(rec.GetPixel(7, 63) == clGreen, false) << "never below the bar";
    }
}

TEST(ValueTile, RepaintRule) {
    CountingTile tile;
    tile.resize(87, 68);
    tile.show();
    QApplication::processEvents();
    // The base for all later counts, taken once the first paints are done. No events run after
    // this, so the counts include immediate repaints only.
    const int shown = tile.paints;
    tile.SetPosition(5);
    tile.SetDescription("RATE");
    EXPECT_EQ(tile.paints, shown) << "without AutoPaint nothing repaints at once";
    tile.SetAutoPaint(true);
    EXPECT_EQ(tile.paints, shown + 1) << "switching it on repaints";
    tile.SetPosition(5);
    EXPECT_EQ(tile.paints, shown + 2) << "the same position still repaints";
    tile.SetDescription("RATE");
    tile.SetMax(0);
    tile.SetSelected(false);
    EXPECT_EQ(tile.paints, shown + 2) << "other unchanged values do not";
    tile.SetSelected(true);
    tile.Inc(1);
    // Two more since the last check: one for the changed selection and one for the step.
    EXPECT_EQ(tile.paints, shown + 4);
}

TEST(ValueTile, SelectedColourTextsAndPicture) {
    TStraightValueControl tile;
    tile.resize(87, 68);
    tile.SetColor(clWhite);
    tile.SetSelectedColor(clYellow);
    tile.SetDescription("RATE");
    tile.SetCaption("12");
    TBitmap picture(10, 10);
    // Fuchsia fills the bitmap and red its top left quarter. Stretched over the tile, the red
    // shows at (2, 2) while (80, 60) falls in the fuchsia part, which must let the tile's colour
    // through.
    picture.Canvas().Brush.Color = clFuchsia;
    picture.Canvas().FillRect(Rect(0, 0, 10, 10));
    picture.Canvas().Brush.Color = clRed;
    picture.Canvas().FillRect(Rect(0, 0, 5, 5));
    tile.SetBitmapSelected(picture);
    TRecordingCanvas plain(87, 68);
    tile.PaintContent(plain);
    EXPECT_EQ(plain.GetPixel(80, 2), clWhite);
    EXPECT_TRUE(plain.CallsOf("StretchDraw").empty()) << "no picture while not selected";
    const auto texts = plain.CallsOf("DrawText");
    ASSERT_EQ(texts.size(), 2u) << "empty units draw nothing";
    // Positions and font heights are whole percents of the tile's size: 87 * 16 / 100 = 13 for the
    // left edge and 68 * 15 / 100 = 10 for the description's height.
    EXPECT_EQ(texts[0].Args[0], 87 * 16 / 100);
    EXPECT_EQ(texts[0].Font.Height, -(68 * 15 / 100));
    EXPECT_EQ(texts[1].Args[1], 68 * 33 / 100);
    EXPECT_EQ(texts[1].Font.Height, -(68 * 32 / 100));

    tile.SetSelected(true);
    TRecordingCanvas selected(87, 68);
    tile.PaintContent(selected);
    EXPECT_EQ(selected.GetPixel(2, 2), clRed) << "the selected picture";
    EXPECT_EQ(selected.GetPixel(80, 60), clYellow) << "its transparent colour shows the selected colour";
}

TEST(WideTile, GaugeRangeCountsBothEnds) {
    TStraightValueControlWide tile;
    tile.resize(300, 100);  // a = 128: gauge (5, 6, 17, 94)
    EXPECT_EQ(tile.GetGuageRect(), Rect(5, 6, 17, 94));
    tile.SetOrientation(eego_VERTICAL);
    tile.SetMin(10);
    tile.SetMax(19);
    tile.SetPosition(5);
    EXPECT_EQ(tile.CalculateProgressRect(Rect(0, 0, 10, 100)), Rect(0, 50, 10, 100)) << "5 * 100 / (19 - 10 + 1)";
    tile.SetMin(0);
    tile.SetMax(100);
    tile.SetPosition(50);
    // With Min 0 the span is Max itself, not Max + 1: 50 * 100 / 101 would give 49 and a top of
    // 51.
    EXPECT_EQ(tile.CalculateProgressRect(Rect(0, 0, 10, 100)), Rect(0, 50, 10, 100));
    tile.SetPosition(250);
    // 250 % of the 80 pixels is 200, far above the given rectangle's top of 20, so the fill is cut
    // at 0.
    EXPECT_EQ(tile.CalculateProgressRect(Rect(0, 20, 10, 100)), Rect(0, 0, 10, 100)) << "past the top, to the tile's edge";
}

TEST(WideTile, RateButtonMarks) {
    TStraightValueControlWide tile;
    tile.resize(300, 100);
    tile.SetShowRateButton(true);
    // Square (96, 60, 136, 100), inset by 4: (100, 64, 132, 96), d = e = 32.
    EXPECT_EQ(tile.GetButtonRect(), Rect(96, 60, 136, 100));
    // Holds a copy of the calls, because the canvas they were recorded on is local to the lambda
    // below and gone when it returns.
    struct Drawn {
        std::vector<TCanvasCall> all;
        std::vector<TCanvasCall> CallsOf(const std::string& op) const {
            std::vector<TCanvasCall> out;
            for (const TCanvasCall& c : all)
                if (c.Op == op) out.push_back(c);
            return out;
        }
    };
    auto calls = [&](eRateType type) {
        // The type stays set on the shared tile, so each block must ask for its own type before
        // checking anything.
        tile.SetRateType(type);
        TRecordingCanvas rec(300, 100);
        tile.PaintContent(rec);
        return Drawn{rec.Calls()};
    };
    {
        const Drawn rec = calls(ert_DEFAULT);
        const auto rects = rec.CallsOf("Rectangle");
        ASSERT_EQ(rects.size(), 4u);
        EXPECT_EQ(rects[0].Args, (std::vector<int>{100, 64, 132, 96}));
        EXPECT_EQ(rects[0].Brush.Color, clWhite);
        EXPECT_EQ(rects[0].Pen.Color, clBlack);
        EXPECT_EQ(rects[0].Pen.Width, 40 / 14);
        // The target: each ring further in than the one before.
        EXPECT_EQ(rects[1].Args, (std::vector<int>{104, 68, 128, 92}));
        EXPECT_EQ(rects[1].Brush.Color, clRed);
        EXPECT_EQ(rects[2].Args, (std::vector<int>{107, 71, 125, 89}));
        EXPECT_EQ(rects[2].Brush.Color, clWhite);
        EXPECT_EQ(rects[3].Args, (std::vector<int>{112, 76, 120, 84}));
        EXPECT_EQ(rects[3].Brush.Color, clRed);
        EXPECT_EQ(rects[3].Pen.Width, 1);
        EXPECT_TRUE(rec.CallsOf("Polygon").empty());
    }
    {
        const Drawn rec = calls(ert_BELOW);
        ASSERT_EQ(rec.CallsOf("Rectangle").size(), 1u);
        EXPECT_EQ(rec.CallsOf("Rectangle")[0].Brush.Color, clRed);
        const auto tri = rec.CallsOf("Polygon");
        ASSERT_EQ(tri.size(), 1u);
        // The tip is at x = 116, the middle of the square from 100 to 132, with the other two
        // corners 8 pixels to either side.
        EXPECT_EQ(tri[0].Args, (std::vector<int>{108, 72, 116, 91, 124, 72})) << "pointing down";
        EXPECT_EQ(tri[0].Brush.Color, clWhite);
    }
    {
        const Drawn rec = calls(ert_ABOVE);
        EXPECT_EQ(rec.CallsOf("Rectangle")[0].Brush.Color, clRed);
        const auto tri = rec.CallsOf("Polygon");
        ASSERT_EQ(tri.size(), 1u);
        // The same triangle turned by half a circle about (116, 80): (108, 72) becomes (124, 88)
        // and the tip moves from y = 91 to y = 69.
        EXPECT_EQ(tri[0].Args, (std::vector<int>{124, 88, 116, 69, 108, 88})) << "pointing up";
    }
    // The rate type is still ert_ABOVE, so it is this switch alone that removes the button.
    tile.SetShowRateButton(false);
    TRecordingCanvas none(300, 100);
    tile.PaintContent(none);
    EXPECT_TRUE(none.CallsOf("Rectangle").empty());
}

TEST(WideTile, TextLinesAndShowAll) {
    TStraightValueControlWide tile;
    tile.resize(300, 100);
    tile.SetDescription("BIN 1");
    tile.SetCaption("120");
    tile.SetUnits("kg/ha");
    tile.SetArea("12.5 ha");
    tile.SetWeight("");
    auto texts = [&] {
        TRecordingCanvas rec(300, 100);
        tile.PaintContent(rec);
        return rec.CallsOf("DrawText");
    };
    auto lines = texts();
    ASSERT_EQ(lines.size(), 3u) << "area and weight only with ShowAll";
    // The last argument is compared with itself, which leaves the text flags open. The right edge
    // is the tile's width moved along by the left offset, 20 + 300 = 320.
    EXPECT_EQ(lines[0].Args, (std::vector<int>{20, 10, 320, 100, int(lines[0].Args[4])}));
    // The left part ends at 128, the width that a height of 100 gives the narrow tile.
    EXPECT_EQ(lines[1].Args[2], 128) << "the value stays in the left part";
    EXPECT_EQ(lines[2].Font.Height, -15);
    tile.SetShowAll(true);
    lines = texts();
    ASSERT_EQ(lines.size(), 4u) << "an empty weight draws nothing";
    EXPECT_EQ(lines[3].Text, "12.5 ha");
    // Area text belongs to the right part, which begins at 128, and is set in by 15.
    EXPECT_EQ(lines[3].Args[0], 128 + 15);
    EXPECT_EQ(lines[3].Args[1], 35);
    EXPECT_EQ(lines[3].Font.Height, -25);
}
