/*
 * Paints one settings row, a caption band with a round button above a value line, and steps the
 * number shown there. The value is the row's own text or a variable bound by pointer, which
 * Increment and Decrement change in place within the limits. IncrementStep and DecrementStep
 * change the step by a factor of ten, and the digit it acts on is marked while the row is toggled
 * or edited. Value changes repaint just the value line at once, colour and state changes ask for a
 * normal update. Set the menu type before binding, because the starting step depends on it.
 */
#include "GUI_2/Controls/UIMenuItem.h"

#include <QPaintEvent>
#include <algorithm>
#include <cmath>
#include <limits>

#include "API/Geometry/LogHub.h"
#include "API/Platform/Numbers.h"

namespace {

template <typename T>
bool StoreChanged(T& field, T value) {
    // Tells the setter whether anything changed, so that setting the same value again causes no
    // repaint.
    if (field == value) return false;
    field = value;
    return true;
}

// Steps beyond this would not fit an int's digits anyway.
constexpr int64_t kMaxIntStep = 1000000000;

int64_t PowerOfTen(int64_t exponent) {
    // An exponent of 0 or less gives 1; the result stops at kMaxIntStep.
    int64_t p = 1;
    for (int64_t i = 0; i < exponent && p < kMaxIntStep; ++i) p *= 10;
    return p;
}

// A minus sign counts as a character: -12 has length 3.
size_t DecimalLength(int64_t v) { return platform::FormatInt(v).size(); }

// The finest step of a decimal count (1 for counts outside 1..3).
double FinestStep(int decimals) {
    switch (decimals) {
        case 1: return 0.1;
        case 2: return 0.01;
        case 3: return 0.001;
        default: return 1.0;
    }
}

// Counts outside 0..3 are treated as 0, so the formatting code needs no check of its own.
int ClampDecimals(int decimals) { return decimals >= 0 && decimals <= 3 ? decimals : 0; }

}  // namespace

CUIMenuItem::CUIMenuItem(QWidget* parent) : TCustomPanel(parent) {}

// ---- setters -------------------------------------------------------------

void CUIMenuItem::SetMenuColor(TColor c) {
    if (StoreChanged(menuColor_, c)) update();
}
void CUIMenuItem::SetSelectedColor(TColor c) {
    if (StoreChanged(selectedColor_, c)) update();
}
void CUIMenuItem::SetToggleColor(TColor c) {
    if (StoreChanged(toggleColor_, c)) update();
}
void CUIMenuItem::SetEditColor(TColor c) {
    if (StoreChanged(editColor_, c)) update();
}
void CUIMenuItem::SetButtonColor(TColor c) {
    if (StoreChanged(buttonColor_, c)) update();
}
void CUIMenuItem::SetActiveButtonColor(TColor c) {
    if (StoreChanged(ActiveButtonColor, c)) update();
}
void CUIMenuItem::SetTopColor(TColor c) {
    if (StoreChanged(topColor_, c)) update();
}
void CUIMenuItem::SetBottomColor(TColor c) {
    if (StoreChanged(bottomColor_, c)) update();
}
void CUIMenuItem::SetHasButton(bool on) {
    if (StoreChanged(hasButton_, on)) update();
}
void CUIMenuItem::SetDisplayText(bool on) {
    if (StoreChanged(displayText_, on)) update();
}
void CUIMenuItem::SetBottomDoubleTextHeight(bool on) {
    if (StoreChanged(bottomDoubleTextHeight_, on)) update();
}
void CUIMenuItem::SetMenuType(eMenuType t) {
    if (StoreChanged(menuType_, t)) update();
}
void CUIMenuItem::SetButtonType(eButtonType t) {
    if (StoreChanged(buttonType_, t)) update();
}
void CUIMenuItem::SetAutoFontHeight(bool on) {
    if (StoreChanged(autoFontHeight_, on)) RedrawValue();
}
void CUIMenuItem::SetDescription(const std::string& text) {
    if (StoreChanged(description_, text)) RedrawValue();
}
void CUIMenuItem::SetValue(const std::string& text) {
    if (StoreChanged(value_, text)) RedrawValue();
}
void CUIMenuItem::SetUnits(const std::string& text) {
    if (StoreChanged(units_, text)) RedrawValue();
}

void CUIMenuItem::SetMenuState(eMenuSState s) {
    if (s == menuState_) return;
    // Leaving the normal state asks the owner first. CanSelect is read after OnSelected has run,
    // so a handler can clear it to refuse the new state. Without a handler, or from another state,
    // the change is made directly.
    if (menuState_ == emss_NORMAL && OnSelected) {
        OnSelected(this);
        if (CanSelect) menuState_ = s;
    } else {
        menuState_ = s;
    }
    update();
}

// ---- binding and limits --------------------------------------------------

void CUIMenuItem::SetIntValue(int* variable) {
    // Binding the same variable again does nothing, so a value changed from outside needs
    // ForceValueReDraw to appear.
    if (variable == boundInt_) return;
    // Only the pointer is kept, so the variable must live as long as it is bound; null ends the
    // binding.
    boundInt_ = variable;
    if (boundInt_) {
        // The limits are applied to the caller's variable itself: with 1..10 a stored 0 becomes 1
        // on binding.
        if (*boundInt_ < intMin_) *boundInt_ = intMin_;
        if (*boundInt_ > intMax_) *boundInt_ = intMax_;
        InitStep();
    }
    RedrawValue();
}

void CUIMenuItem::SetDoubleValue(double* variable) {
    if (variable == boundDouble_) return;
    boundDouble_ = variable;
    if (boundDouble_) {
        // Written as a negation so that NaN, which fails every comparison, becomes the minimum as
        // well.
        if (!(*boundDouble_ >= doubleMin_)) *boundDouble_ = doubleMin_;
        if (*boundDouble_ > doubleMax_) *boundDouble_ = doubleMax_;
        InitStep();
    }
    RedrawValue();
}

// Shows a value outside the limits unchanged, where SetIntValue would correct it. It also accepts
// the same pointer again and then resets the step. A later Increment or Decrement still applies
// the limits.
void CUIMenuItem::ShowIntAsStored(int* variable) {
    boundInt_ = variable;
    if (boundInt_) InitStep();
    RedrawValue();
}

void CUIMenuItem::ShowDoubleAsStored(double* variable) {
    boundDouble_ = variable;
    if (boundDouble_) InitStep();
    RedrawValue();
}

void CUIMenuItem::SetValuePtr(std::string* variable) {
    if (StoreChanged(boundText_, variable)) RedrawValue();
}

void CUIMenuItem::ForceValueReDraw() { RedrawValue(); }

void CUIMenuItem::SetIntMin(int v) {
    // A minimum that is not below the maximum is refused, so the order matters when both limits
    // move. From 0..10 to 20..30 the maximum must be set first, or the new minimum is ignored.
    if (!(v < intMax_)) return;
    intMin_ = v;
    if (boundInt_ && *boundInt_ < v) *boundInt_ = v;
    InitStep();
    RedrawValue();
}

void CUIMenuItem::SetIntMax(int v) {
    // The opposite case: from 20..30 down to 0..10 the minimum has to go first.
    if (!(v > intMin_)) return;
    intMax_ = v;
    if (boundInt_ && *boundInt_ > v) *boundInt_ = v;
    InitStep();
    RedrawValue();
}

void CUIMenuItem::SetDoubleMin(double v) {
    // The negated test also refuses NaN as a limit.
    if (!(v < doubleMax_)) return;
    doubleMin_ = v;
    if (boundDouble_ && *boundDouble_ < v) *boundDouble_ = v;
    InitStep();
    RedrawValue();
}

void CUIMenuItem::SetDoubleMax(double v) {
    if (!(v > doubleMin_)) return;
    doubleMax_ = v;
    if (boundDouble_ && *boundDouble_ > v) *boundDouble_ = v;
    InitStep();
    RedrawValue();
}

void CUIMenuItem::SetDecimalPlaces(int n) {
    if (n == decimalPlaces_ || n < 0 || n > 3) return;
    decimalPlaces_ = n;
    // The old step may be finer or coarser than the new format shows, so stepping starts again at
    // the last decimal.
    InitStep();
    RedrawValue();
}

// ---- stepping ------------------------------------------------------------
// Integer steps are computed in 64 bits and clamped, so neither a step near
// the int limits nor the eleven characters of -2147483648 overflow.

void CUIMenuItem::Increment() {
    if (menuType_ == emt_INTEGER && boundInt_) {
        int64_t v = int64_t(*boundInt_) + intStep_;
        v = std::max<int64_t>(v, intMin_);
        v = std::min<int64_t>(v, intMax_);
        *boundInt_ = int(v);
    } else if (menuType_ == emt_DOUBLE && boundDouble_) {
        double v = *boundDouble_ + doubleStep_;
        if (!(v >= doubleMin_)) v = doubleMin_;  // NaN too
        if (v > doubleMax_) v = doubleMax_;
        *boundDouble_ = v;
    }
    RedrawValue();
}

void CUIMenuItem::Decrement() {
    if (menuType_ == emt_INTEGER && boundInt_) {
        int64_t v = int64_t(*boundInt_) - intStep_;
        v = std::max<int64_t>(v, intMin_);
        v = std::min<int64_t>(v, intMax_);
        *boundInt_ = int(v);
        // Once the value is smaller than the step, the step shrinks too: 15 less 10 leaves 5, and
        // the step goes from 10 to 1, so the next press gives 4 instead of running into the
        // minimum.
        if (*boundInt_ < intStep_) DecrementStep();
    } else if (menuType_ == emt_DOUBLE && boundDouble_) {
        double v = *boundDouble_ - doubleStep_;
        if (!(v >= doubleMin_)) v = doubleMin_;  // NaN too
        if (v > doubleMax_) v = doubleMax_;
        *boundDouble_ = v;
        // The same rule for fractions, so that the step follows the value down.
        if (doubleStep_ > *boundDouble_) DecrementStep();
    }
    RedrawValue();
}

void CUIMenuItem::InitStep() {
    // Starts at the last digit shown: 1 for integers, 0.01 for two decimals. Without a binding
    // that fits the menu type the step keeps its value.
    if (menuType_ == emt_INTEGER && boundInt_)
        intStep_ = 1;
    else if (menuType_ == emt_DOUBLE && boundDouble_)
        doubleStep_ = FinestStep(decimalPlaces_);
    RedrawValue();
}

void CUIMenuItem::IncrementStep() {
    if (menuType_ == emt_INTEGER && boundInt_) {
        // Widened to 64 bits because ten times a step of 1000000000 does not fit an int.
        int64_t step = std::max<int64_t>(int64_t(intStep_) * 10, 1);
        step = std::min(step, kMaxIntStep);
        const size_t valueLength = DecimalLength(*boundInt_);
        // The step may not have more digits than the value. For 250 a step of 100 would grow to
        // 1000, and is put back to 100, the leading digit.
        if (valueLength < DecimalLength(step)) step = PowerOfTen(int64_t(valueLength) - 1);
        intStep_ = int(step);
    } else if (menuType_ == emt_DOUBLE && boundDouble_) {
        const int d = ClampDecimals(decimalPlaces_);
        const size_t valueLength = platform::FormatFixed(*boundDouble_, d).size();
        double n = doubleStep_ * 10;
        // The same limit measured on the formatted texts: for 12.50 a step of 10 grows to 100.00,
        // which is longer, and returns to 10.00. The count of 64 ends the loop should the text not
        // get short enough.
        for (int i = 0; i < 64 && platform::FormatFixed(n, d).size() > valueLength; ++i) n *= 0.1;
        doubleStep_ = n;
    }
    RedrawValue();
}

void CUIMenuItem::DecrementStep() {
    if (menuType_ == emt_INTEGER && boundInt_) {
        // Integer division by ten, with 1 as the finest step.
        int64_t step = std::max<int64_t>(intStep_ / 10, 1);
        const size_t valueLength = DecimalLength(*boundInt_);
        // The value may have lost several digits at once. When 1000 drops to 0 the step of 1000
        // becomes 100 and then 1, to fit the single digit.
        if (valueLength < DecimalLength(step)) step = PowerOfTen(int64_t(valueLength) - 1);
        intStep_ = int(step);
    } else if (menuType_ == emt_DOUBLE && boundDouble_) {
        const int d = ClampDecimals(decimalPlaces_);
        const size_t valueLength = platform::FormatFixed(*boundDouble_, d).size();
        double n = doubleStep_ * 0.1;
        for (int i = 0; i < 64 && platform::FormatFixed(n, d).size() > valueLength; ++i) n *= 0.1;
        const double f = FinestStep(decimalPlaces_);
        // Keeps the step from falling below the last decimal shown. Comparing whole thousandths
        // leaves out most rounding noise from the factor 0.1: with two decimals, f counts 10 and
        // an n of about 0.001 at most 1, so f is taken.
        doubleStep_ = std::trunc(f * 1000) > std::trunc(n * 1000) ? f : n;
    }
    RedrawValue();
}

// ---- texts ---------------------------------------------------------------

std::string CUIMenuItem::DoFormatFloat(double x) const {
    return platform::FormatFixed(x, ClampDecimals(decimalPlaces_));
}

std::string CUIMenuItem::ValueText() const {
    // A bound type without a variable gives an empty text; the types not listed show the text from
    // SetValue.
    switch (menuType_) {
        case emt_INTEGER: return boundInt_ ? platform::FormatInt(*boundInt_) : std::string();
        case emt_DOUBLE: return boundDouble_ ? DoFormatFloat(*boundDouble_) : std::string();
        case emt_STRING_PTR: return boundText_ ? *boundText_ : std::string();
        default: return value_;
    }
}

// Returns the position, counted from 1, of the character in the text that the current step
// changes. DrawTextValue uses it to mark that digit. An empty text gives 0.
int CUIMenuItem::SetSelected(const std::string& text) {
    if (text.empty()) return 0;
    if (menuType_ == emt_DOUBLE) {
        const std::string s = DoFormatFloat(doubleStep_);
        auto pointPos = [](const std::string& t) {
            const size_t p = t.find('.');
            // Without a decimal point the place just after the text stands in for it, so whole
            // numbers line up at their last digit.
            return p == std::string::npos ? int(t.size()) + 1 : int(p) + 1;
        };
        const size_t one = s.find('1');
        const int onePos = one == std::string::npos ? 0 : int(one) + 1;
        // Lines up the decimal points of step and value. For the step "0.10" and the text "12.50"
        // the 1 is at 3 and the points are at 2 and 3, so the result is 4, the digit 5.
        return onePos + (pointPos(text) - pointPos(s));
    }
    if (intStep_ < 0) intStep_ = 1;
    const int L = int(platform::FormatInt(intStep_).size());
    // Counts from the right: a step of 10 in "250" gives 3 - 2 + 1 = 2, the 5. A step longer than
    // the text marks the first character.
    return L > int(text.size()) ? 1 : int(text.size()) - L + 1;
}

// ---- layout --------------------------------------------------------------

TRect CUIMenuItem::ButtonRect() const {
    const int H = Height(), W = Width();
    // Half the outline's width, as the other layout methods use it, so that the pen stays inside
    // the row.
    const int m = (H / 25) / 2;
    TRect r;
    r.Top = m + 2;
    r.Right = W - m - 2;
    if (bottomDoubleTextHeight_) {
        // Leaves about two thirds of the height to the value line. For 400 by 100 the button box
        // is 33 by 32 here and 50 by 48 in the other case.
        r.Bottom = H - H * 66 / 100 + m;
        r.Left = W - H * 33 / 100 - m - 2;
    } else {
        r.Bottom = H - H / 2 + m;
        r.Left = W - H / 2 - m - 2;
    }
    return r;
}

TRect CUIMenuItem::GetButtonRect() {
    const TRect r = ButtonRect();
    // Besides returning the box this renews the hit circle. It runs on each full paint, so
    // PointInMask follows the size last drawn.
    hitCentre_ = {r.Left + (r.Right - r.Left) / 2, r.Top + (r.Bottom - r.Top) / 2};
    hitRadius_ = (r.Bottom - r.Top) / 2;
    return r;
}

TRect CUIMenuItem::GetTopTextRect() const {
    const int H = Height();
    const int m = (H / 25) / 2, t = H / 10;
    const TRect b = ButtonRect();
    // The area reaches below the button box by a tenth of the row's height, and ends to the left
    // of the button.
    return Rect(t + m + 2, t + m + 2, b.Left - t, b.Bottom + t);
}

TRect CUIMenuItem::GetBottomTextRect() const {
    const int H = Height();
    const int m = (H / 25) / 2, s = H / 50;
    const TRect b = ButtonRect();
    const int centreX = b.Left + (b.Right - b.Left) / 2;
    // Must stay inside the outline, because a value-only repaint fills this area and does not draw
    // the outline again. At height 100 it begins at x = 8, while the outline's edge is at 4 with a
    // pen 4 wide.
    return Rect(2 * s + m + 2, b.Bottom + m + s, centreX - s, H - s - m - 2);
}

TRect CUIMenuItem::GetClientRectOffsets() const {
    const int H = Height();
    const int m = (H / 25) / 2, s = H / 50;
    const TRect b = ButtonRect();
    const int centreX = b.Left + (b.Right - b.Left) / 2;
    // The place for the in-place editor, in the row's own coordinates. It is slightly larger than
    // the value text area at the left and the top, so the box covers the old text.
    return Rect(s + m + 2, b.Bottom + m, centreX - s, H - s - m - 2);
}

bool CUIMenuItem::PointInMask(int x, int y) const {
    return std::hypot(double(x - hitCentre_.X), double(y - hitCentre_.Y)) <= hitRadius_;
}

// ---- painting ------------------------------------------------------------

TColor CUIMenuItem::StateColor() const {
    switch (menuState_) {
        case emss_SELECTED: return selectedColor_;
        case emss_TOGGLE: return toggleColor_;
        case emss_EDIT: return editColor_;
        default: return menuColor_;
    }
}

void CUIMenuItem::RedrawValue() {
    // A hidden row needs no painting now; the value is read afresh when the row is next painted.
    if (!isVisible() || !displayText_) return;
    const TRect r = GetBottomTextRect();
    if (r.Width() <= 0 || r.Height() <= 0) return;
    // The flag works only because repaint() calls paintEvent before it returns. With update() it
    // would be false again by the time the painting came.
    valueOnly_ = true;
    repaint(QRect(r.Left, r.Top, r.Width(), r.Height()));
    valueOnly_ = false;
}

void CUIMenuItem::paintEvent(QPaintEvent* e) {
    // The synchronous repaint also paints whatever was pending for the row
    // (a caption or state change): then the whole row is drawn, or that
    // change would never reach the screen.
    const TRect r = GetBottomTextRect();
    if (!valueOnly_ || !QRect(r.Left, r.Top, r.Width(), r.Height()).contains(e->rect())) {
        TCustomPanel::paintEvent(e);
        return;
    }
    TPaintCanvas canvas(this);
    TCanvas* before = Canvas;
    // The drawing methods use the Canvas member, so it points to the local canvas for this paint
    // and must be set back before that canvas goes out of scope.
    Canvas = &canvas;
    // An exception must not leave a Qt event handler. Catching it here also makes sure that Canvas
    // is restored.
    try {
        DrawDescriptionValueUnits();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
    Canvas = before;
}

TFont CUIMenuItem::CaptionFont() const {
    TFont f = GetFont();
    // Works out the fitted height without a canvas or a previous paint, so the form can use the
    // same font for its editor.
    if (autoFontHeight_) f.Height = FindFontHeight(GetTopTextRect());
    return f;
}

void CUIMenuItem::Paint() {
    GetButtonRect();
    DrawShape();
    if (!displayText_) return;
    if (!GetCaption().empty()) {
        const TRect r = GetTopTextRect();
        // Stored in the row's font, since both the caption and the value line take their font from
        // GetFont().
        if (autoFontHeight_ && GetFont().Height != FindFontHeight(r)) SetFontQuietly(CaptionFont());
        DrawTextString(r);
    }
    DrawDescriptionValueUnits();
}

void CUIMenuItem::DrawShape() {
    TCanvas& c = *Canvas;
    const int H = Height(), W = Width();
    const int m = (H / 25) / 2;
    const TRect b = GetButtonRect();
    const int centreX = hitCentre_.X;
    // The upper band carries the caption and the panel below it the value. The panel ends under
    // the middle of the button.
    const TRect band = Rect(m + 2, m + 2, W - m - 2, bottomDoubleTextHeight_ ? H - H * 66 / 100 + 1 : H - H / 2 + 1);
    const TRect panel = Rect(m + 2, band.Bottom + m, centreX, H - m - 2);

    c.Pen.Style = psSolid;
    c.Pen.Width = 1;
    c.Brush.Style = bsSolid;
    c.Brush.Color = GetColor();
    c.FillRect(ClientRect());

    const TColor fill = StateColor();
    c.Pen.Color = fill;
    c.Brush.Color = fill;
    // The corner size equals the height, which rounds both ends. The rectangle that follows
    // squares off the left one, so only the end behind the button stays round.
    c.RoundRect(band.Left, band.Top, band.Right, band.Bottom, band.Height(), band.Height());
    c.FillRect(Rect(band.Left, band.Top, band.Right - band.Height() / 2, band.Bottom));
    c.FillRect(panel);

    // Outline: the arc round the button, then the band and panel edges.
    c.Pen.Width = std::max(1, H / 25);
    // The arc round the button changes colour a tenth of the way down on its right side.
    const int arcY = b.Top + (b.Bottom - b.Top) * 10 / 100;
    c.Pen.Color = bottomColor_;
    c.Arc(b.Left, b.Top, b.Right, b.Bottom, centreX, b.Bottom, b.Right, arcY);
    c.Pen.Color = topColor_;
    c.Arc(b.Left, b.Top, b.Right, b.Bottom, b.Right, arcY, centreX, b.Top);
    auto line = [&](TColor colour, std::initializer_list<TPoint> points) {
        c.Pen.Color = colour;
        auto it = points.begin();
        c.MoveTo(it->X, it->Y);
        for (++it; it != points.end(); ++it) c.LineTo(it->X, it->Y);
    };
    // In the other states the panel's edges swap their two colours, which turns its relief round
    // and sets the row off from its neighbours.
    if (menuState_ == emss_NORMAL) {
        line(bottomColor_, {{panel.Left, b.Bottom}, {panel.Right, b.Bottom}, {panel.Right, panel.Bottom},
                            {panel.Left, panel.Bottom}});
        line(topColor_, {{panel.Left, panel.Bottom}, {band.Left, band.Top}, {centreX, band.Top}});
    } else {
        line(topColor_, {{band.Left, b.Bottom}, {band.Left, band.Top}, {centreX, band.Top}});
        line(topColor_, {{panel.Right, b.Bottom}, {panel.Right, panel.Bottom}});
        line(bottomColor_, {{panel.Left, panel.Bottom}, {panel.Left, b.Bottom}, {panel.Right, b.Bottom}});
        line(topColor_, {{panel.Right, panel.Bottom}, {panel.Left, panel.Bottom}});
        // Draws the lower arc once more, over the line ends that meet it under the button.
        c.Pen.Color = bottomColor_;
        c.Arc(b.Left, b.Top, b.Right, b.Bottom, centreX, b.Bottom, b.Right, arcY);
    }
    c.Pen.Width = 1;
    if (hasButton_) DrawButton();
}

void CUIMenuItem::DrawButton() {
    TCanvas& c = *Canvas;
    const TRect full = ButtonRect();
    // The disc is smaller than its box by a fifth of the radius: a box 48 high gives an inset of
    // 4.
    const int a = ((full.Bottom - full.Top) / 2) * 20 / 100;
    const TRect r = Rect(full.Left + a, full.Top + a, full.Right - a, full.Bottom - a);
    const bool plain = menuState_ == emss_NORMAL || menuState_ == emss_SELECTED;
    c.Brush.Style = bsSolid;
    c.Brush.Color = plain ? buttonColor_ : ActiveButtonColor;
    c.Pen.Color = plain ? clBlack : clWhite;
    c.Pen.Width = std::max(1, ((full.Bottom - full.Top) / 2) / 7);
    c.Ellipse(r);
    c.Pen.Width = 1;
    // A toggled or edited row shows the bare disc in its active colour, without a symbol.
    if (!plain) return;
    const int b = r.Height() / 4, cw = r.Width() / 4;
    c.Pen.Color = clBlack;
    c.Brush.Color = clBlack;
    // A square for a drill-down row, for the rest a triangle that points down.
    if (buttonType_ == ebt_DRILL_DOWN)
        c.Rectangle(r.Left + cw, r.Top + b, r.Right - cw, r.Bottom - b);
    else
        c.Polygon({{r.Left + cw, r.Top + b}, {r.Left + r.Width() / 2, r.Bottom - r.Height() / 5}, {r.Right - cw, r.Top + b}});
}

// At height 100 without the double value line the caption area is 48 high, which gives -21.
int CUIMenuItem::FindFontHeight(const TRect& r) const { return -(r.Height() * 45 / 100); }

void CUIMenuItem::DrawTextString(const TRect& r) {
    TCanvas& c = *Canvas;
    c.Font = GetFont();
    c.Brush.Style = bsClear;
    TRect box = r;
    c.DrawText(GetCaption(), box, DT_LEFT | DT_TOP | DT_EXPANDTABS | DT_NOPREFIX);
    c.Brush.Style = bsSolid;
}

int CUIMenuItem::TextWidthAt(const std::string& text, int height) {
    if (text.empty()) return 0;
    // Leaves this height on the canvas; GetOverallTextWidth therefore saves the font and puts it
    // back.
    Canvas->Font.Height = height;
    return Canvas->TextWidth(text);
}

int CUIMenuItem::GetOverallTextWidth(int a, const std::string& value) {
    const TFont saved = Canvas->Font;
    // The two gaps of 5 count even beside an empty text, as they do in the drawing.
    const int w = TextWidthAt(description_, -(a * 70 / 100)) + 5 + TextWidthAt(value, -a) + 5 +
                  TextWidthAt(units_, -(a * 70 / 100));
    Canvas->Font = saved;
    return w;
}

int CUIMenuItem::DrawTextString(int left, int baseline, const std::string& text, int height) {
    TCanvas& c = *Canvas;
    c.Font.Height = height;
    const int h = c.TextHeight(text);
    const int w = c.TextWidth(text);
    // Takes 81.5 % of the text height as the part above the baseline, so pieces of different size
    // stand on one line: a height of 40 starts 32 above it.
    const int top = baseline - int(std::trunc(h * 81.5 * 0.01));
    c.Brush.Style = bsClear;
    c.TextOut(left, top, text);
    return w;
}

int CUIMenuItem::DrawTextValue(int left, int baseline, const std::string& text, int height) {
    TCanvas& c = *Canvas;
    const int64_t k = SetSelected(text);
    const int64_t n = int64_t(text.size());
    // Cuts the text round the marked digit: position 2 in "250" gives "2", "5" and "0". A position
    // outside the text gives an empty digit, and the whole text is drawn unmarked.
    const size_t cut1 = size_t(std::clamp<int64_t>(k - 1, 0, n));
    const size_t cut2 = k >= 1 && k <= n ? size_t(k) : cut1;
    const std::string before = text.substr(0, cut1);
    const std::string digit = text.substr(cut1, cut2 - cut1);
    const std::string after = text.substr(cut2);
    const TColor fontColour = c.Font.Color;
    int x = left;
    if (!before.empty()) x += DrawTextString(x, baseline, before, height);
    if (!digit.empty()) {
        c.Font.Height = height;
        const int h = c.TextHeight(digit);
        c.Brush.Style = bsSolid;
        c.Brush.Color = clBlack;
        // White on black marks the digit the next step changes. The old colour is put back
        // afterwards for the remaining digits and the units.
        c.Font.Color = clWhite;
        c.TextOut(x, baseline - int(std::trunc(h * 81.5 * 0.01)), digit);
        x += c.TextWidth(digit);
        c.Font.Color = fontColour;
        c.Brush.Style = bsClear;
    }
    if (!after.empty()) x += DrawTextString(x, baseline, after, height);
    return x - left;
}

void CUIMenuItem::DrawDescriptionValueUnits() {
    if (!displayText_) return;
    TCanvas& c = *Canvas;
    c.Font = GetFont();
    const TRect r = GetBottomTextRect();
    const TColor fill = StateColor();
    c.Pen.Style = psSolid;
    c.Pen.Width = 1;
    c.Pen.Color = fill;
    c.Brush.Style = bsSolid;
    c.Brush.Color = fill;
    // Wipes the old text, which a value-only repaint would otherwise draw over.
    c.FillRect(r);

    // A text wider than the row (a long drive, job or product name) is drawn
    // smaller, down to half the height; still too wide, the value ends in
    // "..." rather than running out of the row or being cut mid-letter.
    // Units end as far from the panel's edge as a value without units does
    // (its gap of 5), clear of the outline.
    const int right = r.Right - (units_.empty() ? 0 : 5), room = right - r.Left;
    std::string value = ValueText();
    // Starts at 70 % of the area's height and may shrink to 35 %: for an area 38 high from 26 to
    // 13.
    int a = r.Height() * 70 / 100;
    int width = GetOverallTextWidth(a, value);
    while (width > room && a > r.Height() * 35 / 100) width = GetOverallTextWidth(--a, value);
    if (width > room && !value.empty()) {
        TFont font = c.Font;
        font.Height = -a;
        const int valueWidth = TextWidthAt(value, -a);
        // The value gives up the whole excess: 320 wide in a room of 300, a value of 200 has to
        // fit into 180.
        value = ElideToWidth(font, value, std::max(0, valueWidth - (width - room)));
        width = GetOverallTextWidth(a, value);
    }
    // The line is set flush right. One that is still too wide starts at the left edge instead.
    int x = right - width >= 0 ? right - width : r.Left;
    const int baseline = r.Bottom - r.Height() * 10 / 100;
    int offset = 0;

    // An empty piece is not drawn but keeps its gap of 5.
    x += offset;
    offset = (description_.empty() ? 0 : DrawTextString(x, baseline, description_, -(a * 60 / 100))) + 5;

    x += offset;
    const bool numeric = (menuType_ == emt_INTEGER && boundInt_) || (menuType_ == emt_DOUBLE && boundDouble_);
    // The digit is marked only while the number can be stepped, that is for a bound number in the
    // toggle or edit state.
    if ((menuState_ == emss_TOGGLE || menuState_ == emss_EDIT) && numeric && !value.empty()) {
        x += DrawTextValue(x, baseline, value, -a);
        offset = 5;
    } else {
        offset = (value.empty() ? 0 : DrawTextString(x, baseline, value, -a)) + 5;
    }

    x += offset;
    if (!units_.empty()) DrawTextString(x, baseline, units_, -(a * 70 / 100));
    c.Font = GetFont();
    c.Brush.Style = bsSolid;
}

// ---- mouse ---------------------------------------------------------------

void CUIMenuItem::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (button != mbLeft || !isEnabled()) return;
    TCustomPanel::MouseDown(button, shift, x, y);
    // SetMenuState may still refuse through OnSelected. A row that is already selected, toggled or
    // edited keeps its state.
    if (CanSelect && menuState_ == emss_NORMAL) {
        SetMenuState(emss_SELECTED);
        repaint();
    }
}

void CUIMenuItem::WMLButtonUp(TShiftState shift, int x, int y) {
    // The release point as the message carries it: two unsigned 16-bit
    // values, so a release left of or above the row lies far outside.
    const int ux = uint16_t(x), uy = uint16_t(y);
    // Tested before Click(), whose handler may change the row. OnClick comes first, then
    // OnButtonClick, then MouseUp.
    const bool inButton = PointInMask(ux, uy);
    Click();
    if (inButton && OnButtonClick) OnButtonClick(this);
    MouseUp(mbLeft, shift, ux, uy);
}
