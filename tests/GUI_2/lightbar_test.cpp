// The lightbar: segments and grid, the off-line shapes for an error, the
// corner values and status texts in both unit systems, the gradient style,
// and sizes and values that must draw without fault.
#include <gtest/gtest.h>

#include <QApplication>
#include <cmath>
#include <functional>
#include <limits>

#include "GUI_2/Controls/LightBar.h"
#include "tests/Support/Gui/Mouse.h"

namespace {

// Paints a light bar onto a recording canvas and checks the logged calls, mostly as exact
// coordinates worked out from the width and height. A test sets up the bar through its setters,
// draws it with this helper, then filters the log by operation or looks up a text. Comms, fix and
// guiding flags decide what appears: a status text, the corner values, or the shapes for the
// cross-track error. Calls are found by their position in the log, so the drawing order is part of
// what is tested. The last test reads real pixels from a bitmap instead.
std::vector<TCanvasCall> Draw(TLightBar& bar, int W = 790, int H = 103) {
    TRecordingCanvas rec(W, H);
    bar.PaintLightBar(rec, W, H);
    return rec.Calls();
}

// Returns copies in drawing order, so it can be given the temporary result of Draw, and an index
// into the result means the n-th call of that kind.
std::vector<TCanvasCall> Of(const std::vector<TCanvasCall>& calls, const std::string& op) {
    std::vector<TCanvasCall> out;
    for (const TCanvasCall& c : calls)
        if (c.Op == op) out.push_back(c);
    return out;
}

// Finds the first text that matches exactly, or null. The pointer leads into the caller's vector,
// which has to outlive it.
const TCanvasCall* Text(const std::vector<TCanvasCall>& calls, const std::string& text) {
    for (const TCanvasCall& c : calls)
        if (c.Op == "TextOut" && c.Text == text) return &c;
    return nullptr;
}

// Sets all three flags that the error display needs; with any of them missing the bar shows a
// status text instead.
void Guiding(TLightBar& bar, double error) {
    bar.SetHaveComms(true);
    bar.SetHaveFix(true);
    bar.SetAreGuiding(true);
    bar.SetCrossTrackError(error);
}

}  // namespace

TEST(LightBar, SegmentsFromTheAspectRatio) {
    struct Case {
        int W, H;
        std::vector<int> lines;  // x of the centre line and the two side lines
    };
    // The segment count is twice the rounded aspect ratio, at least 2, and the side lines stand
    // seven and a half segments from the centre. For 790 x 103, 7.67 rounds to 8, which gives 16
    // segments of 790 / 16 = 49 and a distance of 343 + 24 = 367. In the narrow case that distance
    // is 150, so the side lines fall outside the canvas.
    const Case cases[] = {
        {790, 103, {395, 28, 762}},  // aspect 7.67: 16 segments of 49, side lines 367 out
        {800, 84, {400, 100, 700}},  // 9.52: 20 of 40, 300 out
        {40, 103, {20, -130, 170}},  // narrower than half its height: still 2 segments of 20
    };
    for (const Case& k : cases) {
        TLightBar bar;
        const auto lines = Of(Draw(bar, k.W, k.H), "LineTo");
        // A new bar has no comms and so draws no cross: these are the grid lines alone, the centre
        // first, then left and right.
        ASSERT_EQ(lines.size(), 3u) << k.W;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(lines[i].Args, (std::vector<int>{k.lines[i], 0, k.lines[i], k.H})) << k.W;
            EXPECT_EQ(lines[i].Pen.Color, clSilver);
            EXPECT_EQ(lines[i].Pen.Width, 5);
        }
    }
}

TEST(LightBar, OffLineShapes) {
    // 790 x 103: s = 395, r = 49, space for the bar w = 346.
    struct Case {
        double error, swath;
        std::vector<int> triangle;  // empty: the on-line cross
        std::vector<int> bar;
        const char* what;
    };
    // The triangle has its tip at the centre, one segment wide, and the bar starts at its base.
    // The bar's length is error / swath of the 346 pixels left over: 6 / 12 gives 173 and ends at
    // 444 + 173 = 617, and 0.11 / 12 gives 3. Its height runs from 103 / 4 = 25 to three times
    // that. An error of exactly 0.1 still counts as on the line.
    const Case cases[] = {
        {0.1, 12, {}, {}, "on the line"},
        {-0.1, 12, {}, {}, "on the line, left"},
        {0.11, 12, {395, 51, 444, 103, 444, 0}, {444, 25, 447, 75}, "just right of the line"},
        {6, 12, {395, 51, 444, 103, 444, 0}, {444, 25, 617, 75}, "half the swath: half the space"},
        {-6, 12, {395, 51, 346, 103, 346, 0}, {173, 25, 346, 75}, "mirrored"},
        {0.5, 0, {395, 51, 444, 103, 444, 0}, {444, 25, 790, 75}, "no swath width: the full bar"},
        {0.5, -4, {395, 51, 444, 103, 444, 0}, {444, 25, 790, 75}, "a negative swath width too"},
        {1e9, 12, {395, 51, 444, 103, 444, 0}, {444, 25, 790, 75}, "far off: ends at the edge"},
        {-1e9, 12, {395, 51, 346, 103, 346, 0}, {0, 25, 346, 75}, "far off to the left"},
    };
    for (const Case& k : cases) {
        TLightBar bar;
        Guiding(bar, k.error);
        bar.SetSwathWidth(k.swath);
        const auto calls = Draw(bar);
        const auto polys = Of(calls, "Polygon");
        const auto rects = Of(calls, "Rectangle");
        const auto lines = Of(calls, "LineTo");
        if (k.triangle.empty()) {
            EXPECT_TRUE(polys.empty() && rects.empty()) << k.what;
            // Three grid lines come first, so the two strokes of the cross are calls 3 and 4.
            ASSERT_EQ(lines.size(), 5u) << k.what;
            EXPECT_EQ(lines[3].Args, (std::vector<int>{346, 0, 444, 103})) << k.what;
            EXPECT_EQ(lines[4].Args, (std::vector<int>{444, 0, 346, 103})) << k.what;
            EXPECT_EQ(lines[3].Pen.Color, clYellow);
            EXPECT_EQ(lines[3].Pen.Width, 103 / 4);
            continue;
        }
        ASSERT_EQ(polys.size(), 1u) << k.what;
        ASSERT_EQ(rects.size(), 1u) << k.what;
        EXPECT_EQ(polys[0].Args, k.triangle) << k.what;
        EXPECT_EQ(rects[0].Args, k.bar) << k.what;
        EXPECT_EQ(rects[0].Brush.Color, clYellow);
    }
}

TEST(LightBar, TextsAndUnits) {
    struct Case {
        std::function<void(TLightBar&)> set;
        std::string text;
        int x, y;  // -1: not checked
        const char* what;
    };
    // The error is written without its sign on the side away from the bar, at a distance counted
    // in segments of 49 pixels. Units are converted before limits apply: 120 km/h is cut to 100.0
    // in metric, but as 74.6 mi/h it is under the limit. In the same way 500 ha become 1235.5
    // acres, which has four digits and so loses its decimals and shows as 1236.
    const Case cases[] = {
        {[](TLightBar& b) { Guiding(b, 0.11); }, "0.1 m", 395 - 4 * 49, 103 / 3, "the error, right of the line"},
        {[](TLightBar& b) { Guiding(b, -2.26); }, "2.3 m", 395 + 2 * 49, 103 / 3, "its size, left of the line"},
        {[](TLightBar& b) { Guiding(b, 2); b.SetTesting(true); }, "2.000 m", 395 - 6 * 49, 103 / 3, "testing: 3 decimals"},
        {[](TLightBar& b) { Guiding(b, 0.05); b.SetTesting(true); }, "0.050 m", 395 - 6 * 49, 103 / 4, "testing on the line"},
        {[](TLightBar& b) { Guiding(b, -0.05); b.SetTesting(true); }, "0.050 m", 395 + 4 * 49, 103 / 4, "and left of it"},
        {[](TLightBar& b) { Guiding(b, 1); b.SetUSImperial(true); }, "3.3 ft", -1, -1, "feet"},
        {[](TLightBar& b) { Guiding(b, 2); b.SetDisplayRunlineIndex(true); b.SetRunLineIndex(7); }, "(7)", 395 - 4 * 49, 0, "line number"},
        {[](TLightBar& b) { Guiding(b, -2); b.SetDisplayRunlineIndex(true); b.SetRunLineIndex(7); }, "(7)", 395 + 2 * 49, 0, "line number, left"},
        {[](TLightBar& b) { Guiding(b, 0); b.SetDisplayRunlineIndex(true); b.SetRunLineIndex(3); }, "(3)", 395 + 2 * 49, 0, "line number on the line"},
        {[](TLightBar& b) { Guiding(b, 0); b.SetSpeed(120); }, "100.0km/h", 0, 0, "speed capped, metric unit"},
        {[](TLightBar& b) { Guiding(b, 0); b.SetSpeed(120); b.SetUSImperial(true); }, "74.6 mi/h", 0, 0, "miles per hour"},
        {[](TLightBar& b) { Guiding(b, 0); b.SetSats(9); }, "Sat 9", 0, 103 / 2, "satellites"},
        {[](TLightBar& b) { Guiding(b, 0); b.SetAreaCompleted(1000); }, "1000Ha", -1, 0, "no decimals from 1000"},
        {[](TLightBar& b) { Guiding(b, 0); b.SetAreaBoundary(999.94); }, "999.9Ha", -1, 103 / 2, "boundary area"},
        {[](TLightBar& b) { Guiding(b, 0); b.SetAreaCompleted(500); b.SetUSImperial(true); }, "1236Ac", -1, 0, "acres"},
        {[](TLightBar& b) { b.SetHaveComms(true); b.SetHaveFix(true); }, "NOT GUIDING", -1, 10, "not guiding"},
        {[](TLightBar& b) { b.SetHaveComms(true); b.SetHaveFix(true); }, "0.0km/h", 0, 0, "with the corner values"},
        {[](TLightBar& b) { b.SetHaveComms(true); }, "NO FIX AVAILABLE", -1, 10, "comms, no fix"},
        {[](TLightBar& b) { b.SetAreGuiding(true); }, "NO GPS COMMS", -1, 10, "nothing"},
    };
    for (const Case& k : cases) {
        // Each row gets a new bar, so no setting carries over from the row before.
        TLightBar bar;
        k.set(bar);
        const auto calls = Draw(bar);
        const TCanvasCall* t = Text(calls, k.text);
        ASSERT_NE(t, nullptr) << k.what << ": no \"" << k.text << "\"";
        if (k.x >= 0) {
            EXPECT_EQ(t->Args[0], k.x) << k.what;
        }
        if (k.y >= 0) {
            EXPECT_EQ(t->Args[1], k.y) << k.what;
        }
        EXPECT_EQ(t->Font.Name, "Arial Black");
        EXPECT_EQ(t->Brush.Style, bsClear) << k.what;
    }
    // Right-aligned areas; the status text centred; the property keeps its value.
    TLightBar bar;
    bar.SetHaveComms(true);
    bar.SetHaveFix(true);
    bar.SetSpeed(120);
    const auto calls = Draw(bar);
    EXPECT_EQ(bar.GetSpeed(), 120);
    TRecordingCanvas m;
    m.Font.Name = "Arial Black";
    // Half of 103: speed and satellites, like the two areas, are stacked in two rows.
    m.Font.Height = 51;
    // The space is part of the measured width but not of the drawn text, which leaves a gap of one
    // space at the right edge.
    EXPECT_EQ(Text(calls, "0.0Ha")->Args[0], 790 - m.TextWidth("0.0Ha "));
    // The status text has a height of its own, so it is taken from the call before the width is
    // measured.
    m.Font.Height = Text(calls, "NOT GUIDING")->Font.Height;
    EXPECT_EQ(Text(calls, "NOT GUIDING")->Args[0], 395 - m.TextWidth("NOT GUIDING") / 2);
    EXPECT_EQ(Text(calls, "NOT GUIDING")->Font.Color, clWhite);

    EXPECT_EQ(Of(calls, "FillRect")[0].Brush.Color, clBlack) << "black with comms and fix";
    TLightBar noFix;
    noFix.SetHaveComms(true);
    const auto navy = Draw(noFix);
    EXPECT_EQ(Of(navy, "FillRect")[0].Brush.Color, clNavy);
    EXPECT_EQ(Text(navy, "0.0km/h"), nullptr) << "no corner values without a fix";
    // 82 is four fifths of 103, truncated; the measuring canvas needs the same height for the
    // centring check below.
    m.Font.Height = 82;
    EXPECT_EQ(Text(navy, "NO FIX AVAILABLE")->Font.Height, 82) << "without corner values, the full height";
    EXPECT_EQ(Text(navy, "NO FIX AVAILABLE")->Args[0], 395 - m.TextWidth("NO FIX AVAILABLE") / 2);
}

// With a fix and no guidance the status text sits between the corner values
// (speed and satellites at the left, the areas at the right), never over
// them, at the run screen's lightbar sizes.
TEST(LightBar, StatusTextNeverCoversTheCornerValues) {
    const TSize sizes[] = {{790, 103}, {800, 110}, {1014, 141}, {600, 110}};
    for (const TSize size : sizes) {
        TLightBar bar;
        // A fix without guiding is the state in which the status text and the corner values appear
        // together.
        bar.SetHaveComms(true);
        bar.SetHaveFix(true);
        bar.SetSpeed(15);
        bar.SetSats(14);
        bar.SetAreaCompleted(999.9);
        const auto calls = Draw(bar, size.cx, size.cy);
        const TCanvasCall* status = Text(calls, "NOT GUIDING");
        ASSERT_NE(status, nullptr) << size.cx;
        TRecordingCanvas m;
        // Recorded calls hold only the starting point, so the right end is measured in the font
        // the call was drawn with.
        m.Font = status->Font;
        const int from = status->Args[0], to = from + m.TextWidth("NOT GUIDING");
        for (const char* corner : {"15.0km/h", "Sat 14"}) {
            const TCanvasCall* t = Text(calls, corner);
            ASSERT_NE(t, nullptr);
            m.Font = t->Font;
            EXPECT_LE(t->Args[0] + m.TextWidth(corner), from) << corner << " at " << size.cx;
        }
        for (const char* corner : {"999.9Ha", "0.0Ha"}) {
            const TCanvasCall* t = Text(calls, corner);
            ASSERT_NE(t, nullptr);
            EXPECT_GE(t->Args[0], to) << corner << " at " << size.cx;
        }
    }
}

TEST(LightBar, GradientStyle) {
    TLightBar bar;
    bar.SetLightBarType(elbt_GRADIENT);
    Guiding(bar, 0.1);
    // On the line: a yellow square across the height with a flashing cross.
    auto first = Draw(bar);
    // The flash colour is kept in the bar, so the number of paints matters: the first is teal, the
    // second black and the third teal again.
    auto second = Draw(bar);
    const auto square = Of(first, "FillRect");
    ASSERT_EQ(square.size(), 2u);
    // The first fill is the background. The square reaches half the height, 51 pixels, to each
    // side of the centre at 395.
    EXPECT_EQ(square[1].Args, (std::vector<int>{344, 0, 446, 103}));
    EXPECT_EQ(square[1].Brush.Color, clYellow);
    const auto cross1 = Of(first, "LineTo"), cross2 = Of(second, "LineTo");
    ASSERT_EQ(cross1.size(), 2u);
    EXPECT_EQ(cross1[0].Args, (std::vector<int>{344, 0, 446, 103}));
    EXPECT_EQ(cross1[1].Args, (std::vector<int>{446, 0, 344, 103}));
    EXPECT_EQ(cross1[0].Pen.Width, 10);
    EXPECT_EQ(cross1[0].Pen.Color, clTeal);
    EXPECT_EQ(cross2[0].Pen.Color, clBlack) << "the flash colour flips on every paint";
    EXPECT_EQ(Of(Draw(bar), "LineTo")[0].Pen.Color, clTeal);

    // Right of the line: an hourglass, and an arrow 40 % of the way out with a
    // gradient from the left edge up to it.
    bar.SetCrossTrackError(2);
    TRecordingCanvas rec(790, 103);
    bar.PaintLightBar(rec, 790, 103);
    auto polys = rec.CallsOf("Polygon");
    ASSERT_EQ(polys.size(), 3u);
    EXPECT_EQ(polys[0].Args, (std::vector<int>{344, 0, 446, 0, 395, 51}));
    EXPECT_EQ(polys[1].Args, (std::vector<int>{344, 103, 446, 103, 395, 51}));
    // The arrow's base lies 40 % of the 344 pixels beside the hourglass away from it: 137.6 is cut
    // to 137, and 344 - 137 = 207. The tip is 51 pixels nearer the centre. For a positive error
    // the arrow stands at the left and the text at the right, the reverse of the normal style.
    EXPECT_EQ(polys[2].Args, (std::vector<int>{258, 51, 207, 0, 207, 103}));
    EXPECT_LT(GetRValue(rec.GetPixel(0, 50)), 5) << "black at the left edge";
    EXPECT_GT(GetRValue(rec.GetPixel(206, 50)), 240) << "yellow next to the arrow";
    EXPECT_GT(GetGValue(rec.GetPixel(206, 50)), 240);
    const auto texts = rec.CallsOf("TextOut");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].Text, "2.0 m");
    EXPECT_EQ(texts[0].Args, (std::vector<int>{395 + 102, 25}));
    EXPECT_EQ(texts[0].Font.Color, clYellow);

    bar.SetCrossTrackError(-2);
    TRecordingCanvas left(790, 103);
    bar.PaintLightBar(left, 790, 103);
    polys = left.CallsOf("Polygon");
    ASSERT_EQ(polys.size(), 3u);
    // Mirrored: 446 + 137 = 583 for the base and 532 for the tip, with the gradient now running in
    // from the right edge.
    EXPECT_EQ(polys[2].Args, (std::vector<int>{532, 51, 583, 0, 583, 103}));
    EXPECT_EQ(left.GetPixel(789, 50), clBlack);
    EXPECT_GT(GetGValue(left.GetPixel(584, 50)), 240);
    EXPECT_EQ(left.CallsOf("TextOut")[0].Args, (std::vector<int>{395 - 204, 25}));

    // Not guiding: the status text, nothing else.
    bar.SetAreGuiding(false);
    // Comms and fix are still set from before, which is why the text is this one and not one of
    // the other two.
    const auto idle = Draw(bar);
    ASSERT_NE(Text(idle, "NOT GUIDING"), nullptr);
    EXPECT_TRUE(Of(idle, "Polygon").empty());
}

TEST(LightBar, DegenerateSizesAndValuesDrawWithoutFault) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const TSize sizes[] = {{0, 0}, {40, 103}, {1, 1}, {790, 1}, {5, 500}, {790, 103}};
    // These are 336 combinations with no expectation on the result; the test passes if painting
    // gets through them. Huge, infinite and NaN values matter because turning a double that does
    // not fit into an int is undefined behaviour in C++.
    for (const eLightBarType type : {elbt_NORMAL, elbt_GRADIENT})
        for (const TSize size : sizes)
            for (const double error : {0.0, 0.5, -0.5, 1e9, -1e9, inf, nan})
                for (const double swath : {12.0, 0.0, -3.0, nan}) {
                    TLightBar bar;
                    bar.SetLightBarType(type);
                    Guiding(bar, error);
                    bar.SetSwathWidth(swath);
                    bar.SetSpeed(1e300);
                    bar.SetAreaCompleted(-1e300);
                    TRecordingCanvas rec(size.cx, size.cy);
                    bar.PaintLightBar(rec, size.cx, size.cy);
                    // Paints a second time through the whole control, so the frame and the
                    // rectangle inside it also meet these sizes.
                    bar.resize(size.cx, size.cy);
                    TRecordingCanvas whole(size.cx, size.cy);
                    bar.PaintTo(whole);
                }
    TLightBar empty;
    const auto calls = Draw(empty, 0, 0);
    EXPECT_TRUE(calls.empty()) << "nothing but the background of an empty area";
}

TEST(LightBar, FrameSettersAndClick) {
    TLightBar bar;
    bar.resize(200, 40);
    bar.BevelOuter = bvLowered;
    bar.BorderWidth = 2;
    // One pixel of bevel and two of border take 3 from each side.
    EXPECT_EQ(bar.BarRect(), Rect(3, 3, 197, 37));
    TRecordingCanvas rec(200, 40);
    bar.PaintTo(rec);
    EXPECT_EQ(rec.GetPixel(0, 0), ColorToRGB(clBtnShadow)) << "lowered: shadow on the top left";
    EXPECT_EQ(rec.GetPixel(3, 3), clNavy) << "the bar starts inside the frame";

    int clicks = 0;
    bar.OnClick = [&](QWidget*) { ++clicks; };
    bar.show();
    QApplication::processEvents();
    testsupport::Press(&bar, 50, 20);
    testsupport::Release(&bar, 50, 20);
    EXPECT_EQ(clicks, 1);
}

// At the run screen's lightbar sizes (800 x 600 and 1024 x 768) the corner
// values stay inside their panels: no ink of theirs on the silver side lines
// or within a margin of them, at any speed up to the shown 100.0 and with
// four-digit areas.
TEST(LightBar, CornerValuesKeepInsideTheirPanels) {
    const TSize sizes[] = {{800, 84}, {1024, 108}};
    for (const TSize size : sizes) {
        // The values lie around the step from three to four characters, and 120 reaches the limit
        // in metric but not in miles.
        for (const double speed : {9.9, 10.0, 55.5, 120.0}) {
            for (const bool us : {false, true}) {
                SCOPED_TRACE(testing::Message() << size.cx << " at " << speed << (us ? " US" : ""));
                TLightBar bar;
                Guiding(bar, 0.0);
                bar.SetUSImperial(us);
                bar.SetSpeed(speed);
                bar.SetSats(14);
                // Below four digits in hectares, but about 2471 acres, so the US pass has four
                // digits in both rows.
                bar.SetAreaCompleted(999.9);
                bar.SetAreaBoundary(1234.5);
                // A real bitmap is needed here, because glyph ink can reach beyond or stay within
                // the measured width of a text.
                TBitmap picture(size.cx, size.cy);
                bar.PaintLightBar(picture.Canvas(), size.cx, size.cy);
                const QImage& image = picture.Image();
                const int W = size.cx, H = size.cy;
                int64_t q = int64_t(100) * W / H;
                if (q % 100 >= 50) q += 100;
                const int r = W / int(2 * (q / 100)), s = W / 2, k = 7 * r + r / 2;
                // The side lines must lie well inside the picture, or the scan below would look at
                // the wrong columns or leave the image.
                ASSERT_GT(s - k, H / 2) << "the side lines bound the corners";
                int ink = 0;
                // Eleven columns are scanned: the 5-pixel line and 3 more on each side. The lines
                // are silver, so only pure white counts as text; blended pixels at glyph edges do
                // not.
                for (const int line : {s - k, s + k})
                    for (int x = line - 5; x <= line + 5; ++x)
                        for (int y = 0; y < H; ++y) ink += FromQColor(image.pixelColor(x, y)) == clWhite;
                EXPECT_EQ(ink, 0);
            }
        }
    }
}
