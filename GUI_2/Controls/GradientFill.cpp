/*
 * Computes colour gradients and paints them as plain fills or as the bar of a gauge. PaintGauge
 * draws the frame and background, turns the position into a percentage and then a bar rectangle,
 * and fills that with one colour or through Paint. Paint renders the gradient into a scratch
 * bitmap and copies it to the canvas, while Fill does the actual drawing from colours that Step
 * mixes.
 */
#include "GUI_2/Controls/GradientFill.h"

#include <algorithm>
#include <cmath>

namespace gradient {

// The zero case matters for a centred gradient one pixel wide: HorizCenter then calls Step with i
// and n both 0, which yields the start colour instead of dividing by zero.
int Muldv(int a, int b, int c) { return c == 0 ? a * b : a * b / c; }

TColor Step(TColor from, TColor to, int i, int n) {
    from = ColorToRGB(from);
    to = ColorToRGB(to);
    // Step 0 gives from and step n gives to exactly; between them the division truncates. A
    // channel going from 200 to 100 at step 1 of 3 becomes 200 - 33 = 167.
    auto channel = [&](int f, int t) { return f + Muldv(i, t - f, n); };
    return RGB(channel(GetRValue(from), GetRValue(to)), channel(GetGValue(from), GetGValue(to)),
               channel(GetBValue(from), GetBValue(to)));
}

void Fill(TCanvas& c, int style, const TRect& area, TColor start, TColor end, int horizontalBands) {
    const int W = area.Width(), H = area.Height(), x = area.Left, y = area.Top;
    if (W <= 0 || H <= 0) return;
    const TPen pen = c.Pen;
    const TBrush brush = c.Brush;
    c.Brush.Style = bsSolid;
    // Coordinates below are relative to the area.
    auto fill = [&](TColor colour, int l, int t, int r, int b) {
        c.Brush.Color = colour;
        c.FillRect(Rect(x + l, y + t, x + r, y + b));
    };
    switch (style) {
        case Horizontal:
            for (int i = 0; i < horizontalBands; ++i)
                fill(Step(start, end, i, 255), i * W / 256, 0, (i + 1) * W / 256, H);
            break;
        case Vertical:
            // Runs from the start colour at the bottom to the end colour at the top. Neighbouring
            // bands share their computed edge, so rounding leaves no gaps.
            for (int i = 0; i < 256; ++i) fill(Step(start, end, i, 255), 0, H - (i + 1) * H / 256, W, H - i * H / 256);
            break;
        case Elliptic:
            c.Pen.Style = psClear;
            for (int i = 0; i < 50; ++i) {
                // The first ellipse overhangs each side by a third so that it covers the corners,
                // and later ones shrink over it. With W = 300 they go from -100..400 down to
                // 145..155.
                const int r = (W + W / 3 + W / 3) * i / 100;
                const int t = (H + H / 3 + H / 3) * i / 100;
                c.Brush.Color = Step(start, end, i, 50);
                c.Ellipse(x - (W / 3) + r, y - (H / 3) + t, x + W + W / 3 - r, y + H + H / 3 - t);
            }
            break;
        case Rectangle: {
            double x0 = 0, x1 = W + 2, y0 = 0, y1 = H + 2;
            for (int i = 0; i < 255; ++i) {
                x0 += W * 0.5 / 255;
                x1 -= W * 0.5 / 255;
                y0 += H * 0.5 / 255;
                y1 -= H * 0.5 / 255;
                fill(Step(start, end, i, 255), int(std::floor(x0)), int(std::floor(y0)), int(std::floor(x1)),
                     int(std::floor(y1)));
            }
            break;
        }
        case VertCenter: {
            const int half = H / 2;
            for (int i = 0; i < half; ++i) {
                const TColor colour = Step(start, end, i, half);
                fill(colour, 0, i, W, i + 1);
                fill(colour, 0, H - 1 - i, W, H - i);
            }
            break;
        }
        case HorizCenter: {
            const int half = W / 2;
            // The inclusive bound reaches the middle column of an odd width: for W = 5, i = 2
            // paints column 2 from both sides.
            for (int i = 0; i <= half; ++i) {
                const TColor colour = Step(start, end, i, half);
                fill(colour, i, 0, i + 1, H);
                fill(colour, W - 1 - i, 0, W - i, H);
            }
            break;
        }
        default: break;
    }
    c.Pen = pen;
    c.Brush = brush;
}

int64_t Percent(int min, int max, int position) {
    // With min 1 and max 10 the span is 10, so position 5 gives 50. The result may lie outside 0
    // to 100; Progress bounds the bar.
    const int64_t span = min == 0 ? int64_t(max) : int64_t(max) - min + 1;
    if (span == 0) return 0;
    return int64_t(position) * 100 / span;
}

TRect Progress(const TRect& r, int64_t percent, bool vertical, const TRect& limit) {
    TRect out = r;
    if (vertical) {
        const int64_t top = int64_t(r.Bottom) - int64_t(r.Height()) * percent / 100;
        // A bar may pass the end of r, but only as far as limit. The inner std::min keeps the
        // lower bound from exceeding the upper, which std::clamp requires.
        out.Top = int(std::clamp<int64_t>(top, std::min(limit.Top, r.Bottom), r.Bottom));
    } else {
        const int64_t right = int64_t(r.Left) + int64_t(r.Width()) * percent / 100;
        out.Right = int(std::clamp<int64_t>(right, r.Left, std::max(limit.Right, r.Left)));
    }
    return out;
}

void Paint(TCanvas& canvas, const TRect& area, TBitmap& scratch, int style, TColor start, TColor end,
           int horizontalBands) {
    if (area.Width() <= 0 || area.Height() <= 0) return;
    scratch.SetSize(area.Width(), area.Height());
    // Drawing at the bitmap's own origin cuts off whatever Fill paints beyond the area, such as
    // the overhanging ellipses.
    Fill(scratch.Canvas(), style, Rect(0, 0, area.Width(), area.Height()), start, end, horizontalBands);
    canvas.StretchDraw(area, scratch);
}

void PaintGauge(TCanvas& c, TRect r, const TGauge& g, TBitmap& scratch, const TRect& limit, int horizontalBands) {
    DrawPanelFrame(&c, r, g.Frame, g.HiLite, g.Shadow, g.Background);
    c.Brush.Style = bsSolid;
    c.Brush.Color = g.Background;
    c.FillRect(r);
    const TRect progress = Progress(r, Percent(g.Min, g.Max, g.Position), g.Vertical, limit);
    if (g.DoGradient) {
        Paint(c, progress, scratch, g.Style, g.Start, g.End, horizontalBands);
    } else {
        c.Brush.Color = g.Start;
        c.FillRect(progress);
    }
}

}  // namespace gradient
