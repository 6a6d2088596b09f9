/*
 * Paints a capsule-shaped entry and turns mouse presses and releases into a selection and click
 * events. The setters store a value and ask for a repaint only if it changed. Paint draws the
 * shape, renews the hit circle when the size has changed and then writes the caption. The release
 * handler tests its point against that circle, so it works with the layout last painted.
 */
#include "GUI_2/Controls/UIMenu.h"

#include <cmath>

namespace {
template <typename T>
bool StoreMenuField(T& field, T value) {
    if (field == value) return false;
    field = value;
    return true;
}
}  // namespace

CUIMenu::CUIMenu(QWidget* parent) : TCustomPanel(parent) {}

void CUIMenu::SetSelected(bool on) {
    if (StoreMenuField(selected_, on)) update();
}
void CUIMenu::SetAutoFontHeight(bool on) {
    if (StoreMenuField(autoFontHeight_, on)) update();
}
void CUIMenu::SetHasButton(bool on) {
    if (StoreMenuField(hasButton_, on)) update();
}
void CUIMenu::SetMenuColor(TColor c) {
    if (StoreMenuField(menuColor_, c)) update();
}
void CUIMenu::SetSelectedColor(TColor c) {
    if (StoreMenuField(selectedColor_, c)) update();
}
void CUIMenu::SetButtonColor(TColor c) {
    if (StoreMenuField(buttonColor_, c)) update();
}
void CUIMenu::SetTopColor(TColor c) {
    if (StoreMenuField(topColor_, c)) update();
}
void CUIMenu::SetBottomColor(TColor c) {
    if (StoreMenuField(bottomColor_, c)) update();
}

// Both insets and width come from the height. For 400 by 100 the inset is 15 and the result is
// 315..385 by 15..85, a square of 70.
TRect CUIMenu::ButtonRect() const {
    const int H = Height(), W = Width();
    const int n = H * 15 / 100;
    TRect r;
    r.Top = n;
    r.Bottom = H - n;
    r.Right = W - n;
    r.Left = r.Right - H * 70 / 100;
    return r;
}

void CUIMenu::MakeMask() {
    const TRect r = ButtonRect();
    // The circle inscribed in the button square, for the example above centre (350, 50) and radius
    // 35. The corners of the square do not count as a hit.
    hitCentre_ = {r.Left + r.Width() / 2, r.Top + r.Height() / 2};
    hitRadius_ = (r.Bottom - r.Top) / 2;
}

bool CUIMenu::PointInMask(int x, int y) const {
    return std::hypot(double(x - hitCentre_.X), double(y - hitCentre_.Y)) <= hitRadius_;
}

void CUIMenu::DrawShape() {
    TCanvas& c = *Canvas;
    const int H = Height(), W = Width();
    // Half the outline's width, so that the thick pen stays inside the control: at height 100 the
    // pen is 6 wide and m is 3.
    const int m = (H / 15) / 2;
    c.Brush.Style = bsSolid;
    c.Brush.Color = GetColor();
    c.FillRect(ClientRect());

    const TColor fill = selected_ ? selectedColor_ : menuColor_;
    c.Pen.Style = psSolid;
    c.Pen.Width = 1;
    c.Pen.Color = fill;
    c.Brush.Color = fill;
    // Equal to the height of the shape, which turns its ends into half circles.
    const int k = H - 2 * m - 4;
    c.RoundRect(m + 2, m + 2, W - m - 2, H - m - 2, k, k);

    c.Pen.Width = H / 15;
    const TRect left = Rect(m + 2, m + 2, H - m - 2, H - m - 2);
    const TRect right = Rect(W - H - m - 2, m + 2, W - m - 2, H - m - 2);
    auto centreX = [](const TRect& b) { return b.Left + (b.Right - b.Left) / 2; };
    auto arc = [&](const TRect& b, TColor colour, int x1, int y1, int x2, int y2) {
        c.Pen.Color = colour;
        c.Arc(b.Left, b.Top, b.Right, b.Bottom, x1, y1, x2, y2);
    };
    // The two colours meet low on the left cap and high on the right one, so topColor_ edges the
    // upper left and bottomColor_ the lower right, which gives a look of relief.
    const int l90 = left.Top + left.Height() * 90 / 100;
    const int r10 = right.Top + right.Height() * 10 / 100;
    arc(left, topColor_, centreX(left), left.Top, left.Left, l90);
    arc(left, bottomColor_, left.Left, l90, centreX(left), left.Bottom);
    arc(right, bottomColor_, centreX(right), right.Bottom, right.Right, r10);
    arc(right, topColor_, right.Right, r10, centreX(right), right.Top);
    c.Pen.Color = topColor_;
    c.MoveTo(centreX(left), left.Top);
    c.LineTo(centreX(right), right.Top);
    c.Pen.Color = bottomColor_;
    c.MoveTo(centreX(left), left.Bottom);
    c.LineTo(centreX(right), right.Bottom);

    if (hasButton_) DrawButton();
}

void CUIMenu::DrawButton() {
    TCanvas& c = *Canvas;
    const TRect r = ButtonRect();
    c.Brush.Style = bsSolid;
    c.Brush.Color = buttonColor_;
    c.Pen.Color = clBlack;
    c.Pen.Width = Height() / 18;
    c.Rectangle(r);
    const int dx = r.Width() / 4, dy = r.Height() / 4;
    c.Brush.Color = clBlack;
    c.Pen.Width = 1;
    c.Rectangle(r.Left + dx, r.Top + dy, r.Right - dx, r.Bottom - dy);
}

TRect CUIMenu::GetOurTextRect() const {
    const int H = Height();
    // The right edge keeps clear of the button's place even when no button is drawn.
    const int a = (H / 25) / 2, t = H / 10;
    return Rect(a + t + 2, 2 * a + t + 2, ButtonRect().Left - t, H - a - 2);
}

// Negative, as Windows fonts give the height of the characters rather than of the line. At height
// 100 the text area is 80 high, which gives -64.
int CUIMenu::FindFontHeight(const TRect& r) const { return -(r.Height() * 80 / 100); }

void CUIMenu::DrawTextString(const TRect& r) {
    TCanvas& c = *Canvas;
    c.Font = GetFont();
    c.Brush.Style = bsClear;
    TRect box = r;
    c.DrawText(GetCaption(), box, DT_LEFT | DT_TOP | DT_EXPANDTABS | DT_NOPREFIX);
    c.Brush.Style = bsSolid;
}

void CUIMenu::Paint() {
    DrawShape();
    // A hidden widget gets its resize events only when shown: compare sizes.
    if (maskStale_ || maskSize_ != size()) {
        MakeMask();
        maskStale_ = false;
        maskSize_ = size();
    }
    // Leaves only after the hit circle is up to date, since an entry without a caption can still
    // be clicked.
    if (GetCaption().empty()) return;
    const TRect r = GetOurTextRect();
    if (autoFontHeight_) {
        const int h = FindFontHeight(r);
        if (GetFont().Height != h) {
            // The fitted height goes into the control's own font because DrawTextString takes its
            // font from there.
            TFont f = GetFont();
            f.Height = h;
            SetFontQuietly(f);
        }
    }
    DrawTextString(r);
}

void CUIMenu::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (button != mbLeft || !isEnabled()) return;
    TCustomPanel::MouseDown(button, shift, x, y);
    SetSelected(true);
    // repaint() draws at once instead of waiting for the event loop, so the press shows before the
    // release is handled.
    repaint();
}

void CUIMenu::WMLButtonUp(TShiftState shift, int x, int y) {
    // The release point as the message carries it: two unsigned 16-bit values.
    const bool inButton = PointInMask(uint16_t(x), uint16_t(y));
    Click();
    if (inButton && OnButtonClick) OnButtonClick(this);
    MouseUp(mbLeft, shift, uint16_t(x), uint16_t(y));
}
