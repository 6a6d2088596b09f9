/*
 * Draws a rounded button and decides which presses and releases belong to it. Paint lays down the
 * shape, then fits the caption by shrinking the font or splitting it over two lines; arrow types
 * stop after the shape. The hit test has its own geometry, two circle centres and a radius cached
 * for the current size, so RefreshMask has to run before PointInMask is asked. A press sets
 * isPressed_, which switches shape and caption to the reversed colours, and a left release on an
 * enabled button clears it.
 */
#include "GUI_2/Controls/AVButton.h"

#include <cmath>

namespace {
template <typename T>
bool Store(T& field, T value) {
    if (field == value) return false;
    field = value;
    return true;
}
double Distance(int x1, int y1, int x2, int y2) { return std::hypot(double(x1 - x2), double(y1 - y2)); }
}  // namespace

CAVButton::CAVButton(QWidget* parent) : TCustomPanel(parent) {}

void CAVButton::SetTextColor(TColor c) {
    if (Store(textColor_, c)) update();
}
void CAVButton::SetButtonColor(TColor c) {
    if (Store(buttonColor_, c)) update();
}
void CAVButton::SetOutlineColor(TColor c) {
    if (Store(outlineColor_, c)) update();
}
void CAVButton::SetRevTextColor(TColor c) {
    if (Store(revTextColor_, c)) update();
}
void CAVButton::SetRevButtonColor(TColor c) {
    if (Store(revButtonColor_, c)) update();
}
void CAVButton::SetRevOutlineColor(TColor c) {
    if (Store(revOutlineColor_, c)) update();
}
void CAVButton::SetButtonType(eAVButtonType t) {
    if (Store(buttonType_, t)) update();
}
void CAVButton::SetAutoFontHeight(bool on) {
    if (Store(autoFontHeight_, on)) update();
}
void CAVButton::SetIsPressed(bool pressed) {
    if (Store(isPressed_, pressed)) update();
}

void CAVButton::SetDisabledTextColor(TColor c) {
    if (Store(disabledTextColor_, c)) update();
}
void CAVButton::SetDisabledButtonColor(TColor c) {
    if (Store(disabledButtonColor_, c)) update();
}

// Pressed wins: a button disabled while pressed stays drawn pressed.
TColor CAVButton::ShownTextColor() const {
    return isPressed_ ? revTextColor_ : isEnabled() ? textColor_ : disabledTextColor_;
}
TColor CAVButton::ShownButtonColor() const {
    return isPressed_ ? revButtonColor_ : isEnabled() ? buttonColor_ : disabledButtonColor_;
}

// The shape is a circle for a square, otherwise a bar with a half circle at each end of its longer
// side. With a client area of 100 x 40 at the origin the radius is 20 and the centres are (20, 20)
// and (80, 20).
void CAVButton::UpdateMask() {
    const int W = Width(), H = Height();
    const TRect r = ClientRect();
    if (W == H) {
        centre1_ = {r.Left + W / 2, r.Top + H / 2};
        centre2_ = centre1_;
        radius_ = H / 2;
    } else if (H < W) {
        radius_ = H / 2;
        centre1_ = {r.Left + H / 2, r.Top + H / 2};
        centre2_ = {r.Right - H / 2, r.Top + H / 2};
    } else {
        radius_ = W / 2;
        centre1_ = {r.Left + W / 2, r.Top + W / 2};
        centre2_ = {r.Left + W / 2, r.Bottom - W / 2};
    }
}

// Between the two centres the bounds decide, beyond them the distance to the nearer centre. On a
// 100 x 40 button (50, 1) hits, while (2, 2) is about 25.5 from (20, 20), more than the radius of
// 20, and misses.
bool CAVButton::PointInMask(int x, int y) const {
    const int W = Width(), H = Height();
    const TRect r = ClientRect();
    if (W == H) return Distance(x, y, centre1_.X, centre1_.Y) <= radius_;
    if (H < W) {
        if (x >= centre1_.X && x <= centre2_.X) return y >= r.Top && y <= r.Bottom;
        if (x < centre1_.X) return Distance(x, y, centre1_.X, centre1_.Y) <= radius_;
        return Distance(x, y, centre2_.X, centre2_.Y) <= radius_;
    }
    if (y >= centre1_.Y && y <= centre2_.Y) return x >= r.Left && x <= r.Right;
    if (y < centre1_.Y) return Distance(x, y, centre1_.X, centre1_.Y) <= radius_;
    return Distance(x, y, centre2_.X, centre2_.Y) <= radius_;
}

void CAVButton::DrawShape() {
    TCanvas& c = *Canvas;
    const int W = Width(), H = Height();
    c.Brush.Style = bsSolid;
    c.Brush.Color = GetColor();
    c.FillRect(ClientRect());

    const bool p = isPressed_;
    const TColor outline = p ? revOutlineColor_ : outlineColor_;
    const TColor text = ShownTextColor();
    const TColor face = ShownButtonColor();
    c.Pen.Width = 1;
    c.Pen.Style = psSolid;

    int a, corner;
    // The shorter side sets the ring widths. A button of 200 x 60 gets a = 3, corner = 51 and e =
    // 7 in integer arithmetic, so the layers start at insets 0, 3 and 7 with corner values 51, 48
    // and 44.
    if (H < W) {
        a = H * 5 / 100;
        corner = H * 85 / 100;
    } else {
        a = W * 5 / 100;
        corner = W;
    }
    const int e = a * 5 / 2;
    auto layer = [&](TColor colour, int inset, int k) {
        c.Pen.Color = colour;
        c.Brush.Color = colour;
        c.RoundRect(inset, inset, W - inset, H - inset, k, k);
    };
    // Painted from the outside in: each later layer covers the middle of the one before and leaves
    // a ring of it.
    layer(outline, 0, corner);
    layer(text, a, corner - a);
    layer(face, e, corner - e);

    if (buttonType_ == ebt_TEXT) return;
    c.Pen.Color = text;
    c.Brush.Color = text;
    const TRect G = Rect(W / 5, H / 5, W - W / 5, H - H / 5);
    const int o = W * 10 / 100, v = H * 40 / 100, u = W * 40 / 100, q = H * 10 / 100;
    const int mx = G.Left + G.Width() / 2, my = G.Top + G.Height() / 2;
    switch (buttonType_) {
        case ebt_DOWN:
            c.Polygon({{G.Left + o, G.Bottom - v}, {mx, G.Bottom}, {G.Right - o, G.Bottom - v}});
            break;
        case ebt_UP:
            c.Polygon({{G.Left + o, G.Top + v}, {mx, G.Top}, {G.Right - o, G.Top + v}});
            break;
        case ebt_LEFT:
            c.Polygon({{G.Left + u, G.Top + q}, {G.Left, my}, {G.Left + u, G.Bottom - q}});
            break;
        case ebt_RIGHT:
            c.Polygon({{G.Right - u, G.Top + q}, {G.Right, my}, {G.Right - u, G.Bottom - q}});
            break;
        // The second arrow is the first moved up by 15 percent of the height. At 100 x 100, where
        // G runs from 20 to 80, the tips lie at 80 and 65 and the bases at 40 and 25.
        case ebt_PAGEDOWN:
            c.Polygon({{G.Left + o, G.Bottom - v}, {mx, G.Bottom}, {G.Right - o, G.Bottom - v}});
            c.Polygon({{G.Left + o, G.Bottom - H * 55 / 100}, {mx, G.Bottom - H * 15 / 100},
                       {G.Right - o, G.Bottom - H * 55 / 100}});
            break;
        case ebt_PAGEUP:
            c.Polygon({{G.Left + o, G.Top + v}, {mx, G.Top}, {G.Right - o, G.Top + v}});
            c.Polygon({{G.Left + o, G.Top + H * 55 / 100}, {mx, G.Top + H * 15 / 100},
                       {G.Right - o, G.Top + H * 55 / 100}});
            break;
        default:
            break;
    }
}

TRect CAVButton::GetOurTextRect() const {
    const int i = Height() * 10 / 100;
    return Rect(i, i, Width() - i, Height() - i);
}

// Negative in the Windows sense: the height of the characters rather than of the line cell. A
// button 60 high has a text rectangle of 48 and gets -24.
int CAVButton::FindFontHeight(const TRect& r) const { return -(r.Height() * 50 / 100); }

void CAVButton::DrawTextString(const TRect& r) {
    TCanvas& c = *Canvas;
    c.Font = GetFont();
    c.Brush.Style = bsClear;
    TRect box = r;
    c.DrawText(GetCaption(), box, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
    c.Brush.Style = bsSolid;
}

void CAVButton::Paint() {
    DrawShape();
    RefreshMask();
    if (buttonType_ != ebt_TEXT || GetCaption().empty()) return;
    const TRect r = GetOurTextRect();
    TFont f = GetFont();
    // Starting again from the button's height keeps a size that an earlier paint shrank and stored
    // from carrying over.
    if (autoFontHeight_) {
        const int h = FindFontHeight(r);
        if (f.Height != h) f.Height = h;
    }
    // A caption wider than the face (DELETE, CANCEL, NUDGE-X on a small
    // button) is made smaller, so it keeps clear of the rounded outline.
    const int room = Width() - Height() * 6 / 10;
    const TFont wanted = f;
    f = FitFontToWidth(f, GetCaption(), room);
    f.Color = ShownTextColor();
    // One that would become too small to read (VIEW ALL on an 800 x 600
    // band) takes two lines at its space instead, a little clear of the
    // ring above and below.
    const std::string& caption = GetCaption();
    const size_t space = caption.find(' ');
    const int minimum = FontPixelSize(FindFontHeight(r)) * 3 / 4;
    if (space != std::string::npos && FontPixelSize(f.Height) < minimum) {
        const std::string first = caption.substr(0, space), second = caption.substr(space + 1);
        TFont two = wanted;
        two.Color = f.Color;
        TCanvas& c = *Canvas;
        // Tries the largest size first and stops above the fitted one-line size, so two lines are
        // used only where they allow larger text. If no size fits, control falls through to the
        // single line below.
        for (int px = FontPixelSize(wanted.Height); px > FontPixelSize(f.Height); --px) {
            two.Height = -px;
            c.Font = two;
            if (2 * c.TextHeight(first) > r.Height() - 4 || c.TextWidth(first) > room || c.TextWidth(second) > room)
                continue;
            SetFontQuietly(two);
            const int line = c.TextHeight(first), mid = r.Top + r.Height() / 2;
            c.Brush.Style = bsClear;
            TRect top = Rect(r.Left, mid - line, r.Right, mid), bottom = Rect(r.Left, mid, r.Right, mid + line);
            c.DrawText(first, top, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
            c.DrawText(second, bottom, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
            c.Brush.Style = bsSolid;
            return;
        }
    }
    // DrawTextString takes its font from GetFont, so the fitted one has to be stored first.
    SetFontQuietly(f);
    DrawTextString(r);
}

void CAVButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (button != mbLeft || !isEnabled()) return;
    TCustomPanel::MouseDown(button, shift, x, y);
    // Set after the base handler, so whatever that calls still finds the button unpressed; repaint
    // draws at once instead of waiting for the event loop.
    isPressed_ = true;
    repaint();
}

// The click runs before MouseUp clears isPressed_. A release just left of the button, at x = -1,
// becomes 65535 in the cast and so falls outside the shape.
void CAVButton::WMLButtonUp(TShiftState shift, int x, int y) {
    Click();
    // The release point as the message carries it: two unsigned 16-bit values.
    MouseUp(mbLeft, shift, uint16_t(x), uint16_t(y));
}

void CAVButton::RefreshMask() {
    // A hidden widget gets its resize events only when shown: compare sizes.
    if (!maskStale_ && maskSize_ == size()) return;
    UpdateMask();
    maskStale_ = false;
    maskSize_ = size();
}

// The shape only limits what the base class is told. A left release outside it still ends the
// pressed look of an enabled button, so dragging off does not leave it reversed.
void CAVButton::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    RefreshMask();
    if (PointInMask(x, y) && isEnabled()) TCustomPanel::MouseUp(button, shift, x, y);
    if (button == mbLeft && isEnabled()) {
        isPressed_ = false;
        repaint();
    }
}
