/*
 * Draws a steering guidance bar from values that the setters store in metric units; conversion
 * happens only when a text is made. Paint frames the control, lets PaintLightBar draw into an
 * off-screen bitmap of the inner size and copies that to the screen in one step. Both drawing
 * styles show a status text unless comms, fix and guiding are all on, and both take an error of up
 * to 0.1 m to either side as being on the line.
 */
#include "GUI_2/Controls/LightBar.h"

#include <algorithm>
#include <cmath>

#include "API/Platform/Numbers.h"
#include "GUI_2/Controls/GradientFill.h"

namespace {
constexpr double kMilesPerKm = 0.6213712;
constexpr double kAcresPerHectare = 2.471044;
constexpr double kFeetPerMetre = 3.28084;

TFont BarFont(int height, TColor colour) {
    TFont f;
    f.Name = "Arial Black";
    f.Height = height;
    f.Color = colour;
    return f;
}
}  // namespace

TLightBar::TLightBar(QWidget* parent) : TCustomPanel(parent) {}

void TLightBar::SetLightBarType(eLightBarType type) { Change(lightBarType_, type); }
void TLightBar::SetTesting(bool on) { Change(testing_, on); }
void TLightBar::SetUSImperial(bool on) { Change(usImperial_, on); }
// Change tests autoPaint_ after storing it, so switching it on schedules a repaint and switching
// it off does not.
void TLightBar::SetAutoPaint(bool on) { Change(autoPaint_, on); }
void TLightBar::SetHaveComms(bool on) { Change(haveComms_, on); }
void TLightBar::SetHaveFix(bool on) { Change(haveFix_, on); }
void TLightBar::SetAreGuiding(bool on) { Change(areGuiding_, on); }
void TLightBar::SetCrossTrackError(double metres) { Change(crossTrackError_, metres); }
void TLightBar::SetSwathWidth(double metres) { Change(swathWidth_, metres); }
void TLightBar::SetRunLineIndex(int index) { Change(runLineIndex_, index); }
void TLightBar::SetDisplayRunlineIndex(bool on) { Change(displayRunlineIndex_, on); }
void TLightBar::SetSpeed(double kmh) { Change(speed_, kmh); }
void TLightBar::SetSats(double sats) { Change(sats_, sats); }
void TLightBar::SetAreaBoundary(double hectares) { Change(areaBoundary_, hectares); }
void TLightBar::SetAreaCompleted(double hectares) { Change(areaCompleted_, hectares); }

void TLightBar::DoRePaint() { repaint(); }

TRect TLightBar::BarRect() const {
    TRect r = ClientRect();
    DrawPanelFrame(nullptr, r, {BevelOuter, BevelInner, BevelWidth, BorderWidth}, 0, 0, 0);
    return r;
}

void TLightBar::Paint() {
    TCanvas& c = *Canvas;
    TRect r = ClientRect();
    DrawPanelFrame(&c, r, {BevelOuter, BevelInner, BevelWidth, BorderWidth}, clBtnHighlight, clBtnShadow, GetColor());
    TBitmap bar(r.Width(), r.Height());
    // The bevels and border may leave no room at all, and then the frame is the whole picture.
    if (bar.Empty()) return;
    PaintLightBar(bar.Canvas(), r.Width(), r.Height());
    c.Draw(r.Left, r.Top, bar);
}

void TLightBar::PaintLightBar(TCanvas& c, int W, int H) {
    if (W <= 0 || H <= 0) return;
    c.Brush = TBrush{haveComms_ && haveFix_ ? clBlack : clNavy, bsSolid};
    c.FillRect(Rect(0, 0, W, H));
    if (lightBarType_ == elbt_GRADIENT)
        PaintGradientLightBar(c, W, H);
    else
        PaintNormalLightBar(c, W, H);
}

int TLightBar::BarLength(double error, int w) const {
    // Written as a negated comparison so that a NaN width takes this branch too, not just zero and
    // negative ones. Callers pass the size of the error without its sign: with w 400 and a swath
    // of 12, an error of 3 gives 100 and an error of 15 gives 400.
    if (!(swathWidth_ > 0)) return w;
    return int(std::min(double(w), w * error / swathWidth_));
}

std::string TLightBar::Distance(double metres, int decimals) const {
    if (usImperial_) return platform::FormatFixed(metres * kFeetPerMetre, decimals) + " ft";
    return platform::FormatFixed(metres, decimals) + " m";
}

void TLightBar::PaintStatusText(TCanvas& c, int W, int H, int corner) const {
    // The order ranks the causes: missing comms hides a missing fix, and either hides the lack of
    // guiding.
    const char* text = !haveComms_ ? "NO GPS COMMS" : !haveFix_ ? "NO FIX AVAILABLE" : "NOT GUIDING";
    c.Font = BarFont(int(H * 0.8), clWhite);
    // Never over the corner values: a smaller font between them.
    const int room = W - 2 * corner;
    // A corner of 0 means there is nothing to avoid, so the text keeps its size. Integer division
    // lowers the height by at least 1 each time, so the loop ends at 8 at the latest.
    while (corner > 0 && c.Font.Height > 8 && c.TextWidth(text) > room)
        c.Font.Height = c.Font.Height * 9 / 10;
    c.Brush.Style = bsClear;
    c.TextOut(W / 2 - c.TextWidth(text) / 2, H / 10, text);
}

void TLightBar::PaintNormalLightBar(TCanvas& c, int W, int H) {
    const TBrush saved = c.Brush;
    // Twice the aspect ratio rounded half up, at least two segments.
    int64_t q = int64_t(100) * W / H;
    if (q % 100 >= 50) q += 100;
    const int n = int(std::max<int64_t>(2, 2 * (q / 100)));
    // For 800 x 60, q is 1333, n is 26 and the segment r is 30; the centre s is 400 and the side
    // lines stand k = 225 away from it, at 175 and 625.
    const int r = W / n, s = W / 2, k = 7 * r + r / 2;

    c.Pen = TPen{clSilver, 5, psSolid};
    for (int x : {s, s - k, s + k}) {
        c.MoveTo(x, 0);
        c.LineTo(x, H);
    }
    c.Pen.Width = 1;

    int corner = 0;
    if (haveFix_) {
        c.Brush.Style = bsClear;
        // Each corner pair in one font that keeps it inside its panel, clear
        // of the side line (the centre line where the side lines leave the
        // corners no room).
        const int edge = s - k >= H / 2 ? s - k : s;
        const int room = edge - 5;
        auto fitted = [&](const std::string& a, const std::string& b) {
            const TFont font = BarFont(int(H * 0.5), clWhite);
            c.Font = font;
            // The wider text of the pair decides the font, so both come out in the same size.
            return FitFontToWidth(font, c.TextWidth(a) >= c.TextWidth(b) ? a : b, room);
        };
        // The cap applies after the conversion, so it is 100 in whichever unit is shown.
        const double speed = std::min(usImperial_ ? speed_ * kMilesPerKm : speed_, 100.0);
        const std::string speedText = platform::FormatFixed(speed, 1) + (usImperial_ ? " mi/h" : "km/h");
        const std::string satText = "Sat " + platform::FormatFixed(sats_, 0);
        c.Font = fitted(speedText, satText);
        for (const auto& [y, text] : {std::pair{0, speedText}, std::pair{H / 2, satText}}) {
            c.TextOut(0, y, text);
            // The extra space in the measured text keeps a gap between the corner values and a
            // status text. After both loops corner holds the widest of the four, and it serves for
            // both ends because the status text is centred.
            corner = std::max(corner, c.TextWidth(text + " "));
        }
        auto area = [&](double hectares) {
            const double v = usImperial_ ? hectares * kAcresPerHectare : hectares;
            return platform::FormatFixed(v, v >= 1000 ? 0 : 1) + (usImperial_ ? "Ac" : "Ha");
        };
        const std::string completed = area(areaCompleted_) + " ", boundary = area(areaBoundary_) + " ";
        c.Font = fitted(completed, boundary);
        for (const auto& [y, text] : {std::pair{0, completed}, std::pair{H / 2, boundary}}) {
            // The trailing space counts for the position but is not drawn, which leaves a gap at
            // the right edge.
            c.TextOut(W - c.TextWidth(text), y, text.substr(0, text.size() - 1));
            corner = std::max(corner, c.TextWidth(text));
        }
    }

    // Tested only after the corners are drawn, so speed, satellites and areas stay visible with a
    // fix but no guiding. Without a fix, corner is still 0.
    if (!ShowsGuidance()) {
        PaintStatusText(c, W, H, corner);
        c.Brush = saved;
        return;
    }
    const double e = crossTrackError_;
    const TFont valueFont = BarFont(int(H * 0.75), clWhite);
    const TFont indexFont = BarFont(int(-(H * 0.35)), clYellow);
    const std::string index = "(" + platform::FormatInt(runLineIndex_) + ")";
    auto text = [&](const TFont& font, int x, int y, const std::string& t) {
        c.Brush.Style = bsClear;
        c.Font = font;
        c.TextOut(x, y, t);
    };
    c.Brush = TBrush{clYellow, bsSolid};
    c.Pen = TPen{clYellow, 1, psSolid};
    // The room on one side between the arrow's base and the edge. With W 800 and r 30 it is 370,
    // so an error of 3 on a swath of 12 draws a bar of 92 pixels.
    const int w = (W - 2 * r) / 2;
    // On the line a cross two segments wide marks the centre. A distance appears only in testing,
    // and only beyond 0.01.
    if (std::fabs(e) <= 0.1) {
        c.Pen.Width = H < 12 ? 3 : H / 4;
        c.MoveTo(s - r, 0);
        c.LineTo(s + r, H);
        c.MoveTo(s + r, 0);
        c.LineTo(s - r, H);
        c.Pen.Width = 1;
        if (testing_ && e > 0.01) text(valueFont, s - 6 * r, H / 4, Distance(e, 3));
        if (testing_ && e < -0.01) text(valueFont, s + 4 * r, H / 4, Distance(-e, 3));
        if (displayRunlineIndex_) text(indexFont, s + 2 * r, 0, index);
    } else if (e > 0) {
        const int L = BarLength(e, w);
        // The arrow's tip touches the centre line and the bar grows from its base to the right.
        // The texts go on the other side, so a long bar cannot cover them; a negative error
        // mirrors all this.
        c.Polygon({{s, H / 2}, {s + r, H}, {s + r, 0}});
        c.Rectangle(s + r, H / 4, s + r + L, 3 * (H / 4));
        if (testing_)
            text(valueFont, s - 6 * r, H / 3, Distance(e, 3));
        else
            text(valueFont, s - 4 * r, H / 3, Distance(e, 1));
        if (!testing_ && displayRunlineIndex_) text(indexFont, s - 4 * r, 0, index);
    } else if (e < 0) {
        const int L = BarLength(-e, w);
        c.Polygon({{s, H / 2}, {s - r, H}, {s - r, 0}});
        c.Rectangle(s - r - L, H / 4, s - r, 3 * (H / 4));
        text(valueFont, s + 2 * r, H / 3, Distance(-e, testing_ ? 3 : 1));
        if (!testing_ && displayRunlineIndex_) text(indexFont, s + 2 * r, 0, index);
    }
    c.Brush = saved;
}

void TLightBar::PaintGradientLightBar(TCanvas& c, int W, int H) {
    const TBrush saved = c.Brush;
    const TColor flash = flashColor_;
    // The colour swaps once per paint, also when only the status text is drawn, so the mark blinks
    // at the pace of the repaints.
    flashColor_ = flashColor_ == clTeal ? clBlack : clTeal;
    if (!ShowsGuidance()) {
        PaintStatusText(c, W, H);
        c.Brush = saved;
        return;
    }
    const double e = crossTrackError_;
    const int h = H / 2, s = W / 2, m = W / 2;
    c.Brush = TBrush{clYellow, bsSolid};
    c.Pen = TPen{clYellow, 1, psSolid};
    if (std::fabs(e) <= 0.1) {
        c.FillRect(Rect(m - h, 0, m + h, H));
        c.Pen = TPen{flash, H / 10 <= 2 ? 3 : H / 10, psSolid};
        c.MoveTo(m - h, 0);
        c.LineTo(m + h, H);
        c.MoveTo(m + h, 0);
        c.LineTo(m - h, H);
        c.Pen = TPen{clYellow, 1, psSolid};
    } else if (std::fabs(e) > 0.1) {
        // An hourglass from the square's top and bottom edges to the centre,
        // and an arrow that moves out (up to 90 % of the way) with the error.
        c.Polygon({{m - h, 0}, {m + h, 0}, {s, H / 2}});
        c.Polygon({{m - h, H}, {m + h, H}, {s, H / 2}});
        const double p = std::min(90.0, std::fabs(e) * 100 * 0.2);
        // The arrow moves 20 % of the way per metre and stops at 90 % from 4.5 m on. For 800 x 60
        // and an error of 1, h is 30 and f is 370 * 20 / 100 = 74, which puts the tip at 326 and
        // the base at 296.
        const int f = (s - h) * int(p) / 100;
        if (e > 0) {
            c.Polygon({{s - f, H / 2}, {s - h - f, 0}, {s - h - f, H}});
            gradient::Fill(c, gradient::Horizontal, Rect(0, 0, s - h - f + 1, H), clBlack, clYellow, 255);
        } else {
            c.Polygon({{s + f, H / 2}, {s + h + f, 0}, {s + h + f, H}});
            gradient::Fill(c, gradient::Horizontal, Rect(s + h + f - 1, 0, W, H), clYellow, clBlack, 255);
        }
        c.Brush.Style = bsClear;
        c.Font = BarFont(H / 2, clYellow);
        // The distance stands on the side away from the arrow and its gradient.
        c.TextOut(e > 0 ? s + 2 * h : s - 4 * h, H / 4, Distance(std::fabs(e), testing_ ? 3 : 1));
    }
    c.Brush = saved;
}
