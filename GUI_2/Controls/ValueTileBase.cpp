/*
 * Keeps a tile's number as its caption text, so each step parses the caption, computes and writes
 * the new text back. Setters go through Change, which drops equal values and otherwise ends in
 * RepaintRule, and that paints only while autoPaint_ is on. A paint runs from Paint into the
 * derived class's PaintContent, which can call on PaintBackground, GaugePaint and DrawTextString.
 * The gauge has its own position in gauge_, and stepping the caption does not move it.
 */
#include "GUI_2/Controls/ValueTileBase.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "API/Platform/Numbers.h"

namespace {
int64_t IntOf(const std::string& text) { return platform::ParseInt(text).value_or(0); }
double NumberOf(const std::string& text) { return platform::ParseDouble(text).value_or(0.0); }
// Sums at the ends of the range stay there instead of wrapping.
int64_t SaturatingAdd(int64_t a, int64_t b) {
    int64_t sum;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    // Addition overflows only when both operands have the same sign, so the sign of b alone tells
    // which end was passed.
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}
}  // namespace

TValueTileBase::TValueTileBase(QWidget* parent, int horizontalBands)
    : TCustomPanel(parent), horizontalBands_(horizontalBands) {}

void TValueTileBase::RepaintRule() {
    if (autoPaint_) DoRePaint();
}

// Qt's repaint() draws before it returns, while update() would merge requests; with AutoPaint on,
// three changed setters therefore cost three full paints.
void TValueTileBase::DoRePaint() { repaint(); }

void TValueTileBase::SetAutoPaint(bool on) {
    if (on == autoPaint_) return;
    autoPaint_ = on;
    // Changes stored while painting was off have not been drawn by the setters, so switching on
    // shows them in one paint.
    if (on) DoRePaint();
}

void TValueTileBase::SetSelected(bool on) { Change(selected_, on); }
void TValueTileBase::SetSelectedColor(TColor c) { Change(selectedColor_, c); }
void TValueTileBase::SetDescription(const std::string& text) { Change(description_, text); }
void TValueTileBase::SetUnits(const std::string& text) { Change(units_, text); }
void TValueTileBase::SetShowGauge(bool on) { Change(showGauge_, on); }
void TValueTileBase::SetDoGradient(bool on) { Change(gauge_.DoGradient, on); }
void TValueTileBase::SetMin(int v) { Change(gauge_.Min, v); }
void TValueTileBase::SetMax(int v) { Change(gauge_.Max, v); }
void TValueTileBase::SetStartClr(TColor c) { Change(gauge_.Start, c); }
void TValueTileBase::SetEndClr(TColor c) { Change(gauge_.End, c); }
void TValueTileBase::SetButtonHiLiteClr(TColor c) { Change(gauge_.HiLite, c); }
void TValueTileBase::SetButtonShadowClr(TColor c) { Change(gauge_.Shadow, c); }
void TValueTileBase::SetBackGroundClr(TColor c) { Change(gauge_.Background, c); }

void TValueTileBase::SetPosition(int v) {
    gauge_.Position = v;
    RepaintRule();
}

void TValueTileBase::Inc(int n) {
    if (decimal_) return;
    SetCaption(platform::FormatInt(SaturatingAdd(IntOf(GetCaption()), n)));
    RepaintRule();
}

void TValueTileBase::Dec(int n) {
    if (decimal_) return;
    // Widened before the negation, because the lowest int has no positive counterpart in int.
    SetCaption(platform::FormatInt(SaturatingAdd(IntOf(GetCaption()), -int64_t(n))));
    RepaintRule();
}

// The argument type picks the overload: on a decimal tile Inc(1) does nothing, while Inc(1.0)
// steps the caption.
void TValueTileBase::Inc(double x) {
    SetCaption(platform::FormatGeneral(NumberOf(GetCaption()) + x));
    RepaintRule();
}

void TValueTileBase::Dec(double x) {
    SetCaption(platform::FormatGeneral(NumberOf(GetCaption()) - x));
    RepaintRule();
}

// A sign is not a digit, so "-5" gives false here and in IsDouble.
bool TValueTileBase::IsInt() const {
    const std::string& s = GetCaption();
    if (s.empty()) return false;
    for (char ch : s)
        if (ch < '0' || ch > '9') return false;
    return true;
}

bool TValueTileBase::IsDouble() const {
    const std::string& s = GetCaption();
    if (s.empty()) return false;
    for (char ch : s)
        if ((ch < '0' || ch > '9') && ch != '.') return false;
    return true;
}

std::string TValueTileBase::TruncatedText(double v) {
    if (!std::isfinite(v)) return "0";
    // Cuts toward zero, so 2.7 gives 2 and -2.7 gives -2, where floor would give -3.
    const double t = std::trunc(v);
    // Beyond 64 bits the whole number is written as it is, not converted.
    if (std::fabs(t) < 9.2e18) return platform::FormatInt(int64_t(t));
    return platform::FormatFixed(t, 0);
}

TRect TValueTileBase::CalculateProgressRect(const TRect& r) const {
    return gradient::Progress(r, gradient::Percent(gauge_.Min, gauge_.Max, gauge_.Position), gauge_.Vertical,
                              ClientRect());
}

void TValueTileBase::GaugePaint(TCanvas& c, const TRect& gaugeRect) {
    // The bevel fields are public and change without a setter, so they are copied into the gauge
    // at every paint.
    gauge_.Frame = {BevelOuter, BevelInner, BevelWidth, BorderWidth};
    gradient::PaintGauge(c, gaugeRect, gauge_, gradientBitmap_, ClientRect(), horizontalBands_);
}

void TValueTileBase::DrawTextString(TCanvas& c, const std::string& text, const TRect& r, const TFont& font,
                                    int room) const {
    if (text.empty()) return;
    // A clear brush lets the text go over what is already painted without a filled box; the solid
    // style is put back below for later fills.
    c.Brush.Style = bsClear;
    // A long product name or a five-digit value stays inside its room and
    // inside the tile.
    const int tileRoom = Width() - r.Left - 2;
    // The smaller limit wins: in a tile 200 wide with r.Left at 150, a room of 80 is cut to 48.
    c.Font = FitFontToWidth(font, text, std::min(room >= 0 ? room : r.Width(), tileRoom));
    TRect box = r;
    c.DrawText(text, box, DT_LEFT | DT_TOP | DT_EXPANDTABS | DT_NOPREFIX);
    c.Brush.Style = bsSolid;
}

void TValueTileBase::PaintBackground(TCanvas& c) const {
    c.Brush.Style = bsSolid;
    c.Brush.Color = selected_ ? selectedColor_ : GetColor();
    c.FillRect(ClientRect());
}

void TValueTileBase::Paint() {
    TBitmap off(Width(), Height());
    if (off.Empty()) return;
    PaintContent(off.Canvas());
    Canvas->Draw(0, 0, off);
}
