/*
 * Paints a tile whose left part is measured from the height alone, so extra width goes to the area
 * and weight lines at the right. The setters record a change and request a repaint; PaintContent
 * then reads all the state at once. The gauge and the rate button are drawn after the texts and so
 * lie over them. GetButtonRect serves both the drawing and the room left for the value, which
 * keeps the two in step.
 */
#include "GUI_2/Controls/StraightValueControlWide.h"

#include "API/Platform/Numbers.h"

TStraightValueControlWide::TStraightValueControlWide(QWidget* parent) : TValueTileBase(parent, 256) {}

void TStraightValueControlWide::SetShowAll(bool on) { Change(showAll_, on); }
void TStraightValueControlWide::SetShowRateButton(bool on) { Change(showRateButton_, on); }
void TStraightValueControlWide::SetRateType(eRateType type) { Change(rateType_, type); }
void TStraightValueControlWide::SetArea(const std::string& text) { Change(area_, text); }
void TStraightValueControlWide::SetWeight(const std::string& text) { Change(weight_, text); }
void TStraightValueControlWide::SetGradientStyle(eegGradientStyle style) { Change(gauge_.Style, int(style)); }
void TStraightValueControlWide::SetOrientation(eegOrientation orientation) {
    Change(gauge_.Vertical, orientation == eego_VERTICAL);
}

void TStraightValueControlWide::SetValueType(eeNumValueType type) {
    if (type == GetValueType()) return;
    const std::string& caption = GetCaption();
    if (type == eenvt_INT) {
        // The number cut toward zero; 0 for a text that is not a number.
        const auto v = platform::ParseDouble(caption);
        SetCaption(v ? TruncatedText(*v) : "0");
    } else {
        // The integer as a decimal; 0 for a text that is not an integer.
        SetCaption(platform::FormatGeneral(double(platform::ParseInt(caption).value_or(0))));
    }
    decimal_ = type == eenvt_DOUBLE;
    RepaintRule();
}

TRect TStraightValueControlWide::GetGuageRect() const {
    // Measured from the height, not the real width, so the gauge stays put when the tile is
    // widened. H = 100 gives a = 128 and a gauge from (5, 6) to (17, 94).
    const int H = Height(), a = H * 128 / 100;
    const int left = a * 4 / 100, top = H * 6 / 100;
    return Rect(left, top, left + a * 10 / 100, top + H * 88 / 100);
}

// A square on the tile's bottom edge. H = 100 gives left 96, top 60 and side 40, so it ends at
// 136, slightly past the left part's 128.
TRect TStraightValueControlWide::GetButtonRect() const {
    const int H = Height(), a = H * 128 / 100;
    const int left = a * 75 / 100, top = H * 60 / 100, bottom = H;
    return Rect(left, top, left + (bottom - top), bottom);
}

void TStraightValueControlWide::PaintContent(TCanvas& c) {
    const int W = Width(), H = Height(), a = H * 128 / 100;
    PaintBackground(c);
    const int left = a * 16 / 100;
    TFont font = GetFont();
    font.Height = -(H * 20 / 100);
    DrawTextString(c, GetDescription(), Rect(left, H * 10 / 100, left + W, H), font);
    // Value and units end short of the rate button beside them.
    const int valueRoom = (showRateButton_ ? GetButtonRect().Left - 2 : a) - left;
    font.Height = -(H * 32 / 100);
    DrawTextString(c, GetCaption(), Rect(left, H * 33 / 100, a, H), font, valueRoom);
    font.Height = -(H * 15 / 100);
    DrawTextString(c, GetUnits(), Rect(left, H * 75 / 100, a, H), font, valueRoom);
    if (showAll_) {
        font.Height = -(H * 25 / 100);
        // The right-hand lines start past the left part: at H = 100 and W = 300 this is 128 + 15 =
        // 143, clear of the button's edge at 136.
        const int right = a + W * 5 / 100;
        DrawTextString(c, area_, Rect(right, H * 35 / 100, W, H), font);
        DrawTextString(c, weight_, Rect(right, H * 70 / 100, W, H), font);
    }
    if (GetShowGauge()) GaugePaint(c, GetGuageRect());
    if (showRateButton_) DrawButton(c);
}

void TStraightValueControlWide::DrawButton(TCanvas& c) const {
    TRect r = GetButtonRect();
    const int side = r.Height();
    // A side of 40 gives an inset of 4 and a drawn square of 32.
    const int inset = (side / 2) * 20 / 100;
    r = Rect(r.Left + inset, r.Top + inset, r.Right - inset, r.Bottom - inset);
    // The canvas belongs to the caller, so its pen and brush are saved here and put back at the
    // end.
    const TPen pen = c.Pen;
    const TBrush brush = c.Brush;
    c.Brush = TBrush{rateType_ == ert_DEFAULT ? clWhite : clRed, bsSolid};
    c.Pen = TPen{clBlack, side / 14, psSolid};
    c.Rectangle(r);
    c.Pen.Width = 1;
    const int d = r.Width(), e = r.Height();
    auto paint = [&](TColor colour) {
        c.Brush.Color = colour;
        c.Pen.Color = colour;
    };
    switch (rateType_) {
        case ert_DEFAULT: {
            // A target: red, white and red rectangles, each further in.
            const struct {
                int dy, dx;
                TColor colour;
            } rings[] = {{e / 8, d / 8, clRed}, {e / 10, d / 10, clWhite}, {e / 6, d / 6, clRed}};
            // Each inset applies to the rectangle left by the one before. Starting from 32, insets
            // of 4, 3 and 5 leave squares of 24, 18 and 8.
            for (const auto& ring : rings) {
                r = Rect(r.Left + ring.dx, r.Top + ring.dy, r.Right - ring.dx, r.Bottom - ring.dy);
                paint(ring.colour);
                c.Rectangle(r);
            }
            break;
        }
        case ert_BELOW: {
            paint(clWhite);
            // The triangle points down, with its tip at the bottom centre. In a square of 32 it
            // starts 8 below the top and ends 5 above the bottom.
            const int top = r.Top + e / 4, bottom = r.Bottom - e / 6, left = r.Left + d / 4, right = r.Right - d / 4;
            c.Polygon({{left, top}, {(left + right) / 2, bottom}, {right, top}});
            break;
        }
        case ert_ABOVE: {
            paint(clWhite);
            // The margins are swapped against the case above, so the upward mark is its mirror
            // image.
            const int top = r.Top + e / 6, bottom = r.Bottom - e / 4, left = r.Left + d / 4, right = r.Right - d / 4;
            c.Polygon({{right, bottom}, {(left + right) / 2, top}, {left, bottom}});
            break;
        }
    }
    c.Pen = pen;
    c.Brush = brush;
}
