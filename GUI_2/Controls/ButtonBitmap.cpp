/*
 * Shows a button made of pictures, which takes presses only where the picture is not transparent.
 * The setters keep up to four pictures, state_ and mouseOver_ choose among them, and a mask from
 * the up picture, or from the over picture without one, gives the hit shape. A mouse click needs a
 * left press, noted in clickPending_, a position inside the shape, noted in pressedInside_, and a
 * release inside it. Enter and the caption's accelerator skip all that and call OnClick directly.
 */
#include "GUI_2/Controls/ButtonBitmap.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include "API/Geometry/LogHub.h"

TButtonBitmap::TButtonBitmap(QWidget* parent) : TCustomPanel(parent) {
    // Not opaque: the parent shows through the picture's transparent pixels.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
    if (parent) {
        TFont f;
        if (auto* panel = qobject_cast<TCustomPanel*>(parent)) f = panel->GetFont();
        SetFont(f);
    }
}

void TButtonBitmap::SetBitmapUp(const TBitmap& bitmap) {
    up_.Assign(bitmap);
    RebuildMask();
    Refresh();
}

void TButtonBitmap::SetBitmapDown(const TBitmap& bitmap) {
    down_.Assign(bitmap);
    Refresh();
}

void TButtonBitmap::SetBitmapOver(const TBitmap& bitmap) {
    over_.Assign(bitmap);
    if (up_.Empty()) RebuildMask();
    Refresh();
}

void TButtonBitmap::SetBitmapDisabled(const TBitmap& bitmap) {
    disabled_.Assign(bitmap);
    Refresh();
}

void TButtonBitmap::SetEnabled(bool on) {
    if (on == isEnabled()) return;
    setEnabled(on);
    state_ = on ? ebs_UP : ebs_DISABLED;
    repaint();
}

void TButtonBitmap::RebuildMask() {
    const TBitmap& source = up_.Empty() ? over_ : up_;
    mask_ = QImage();
    if (source.Empty()) return;
    TransparentColor = source.EffectiveTransparentColor();
    if (Width() <= 0 || Height() <= 0) return;
    // Fast scaling copies source pixels unchanged. Smooth scaling would blend the key colour with
    // its neighbours, and blended pixels would no longer match it.
    const QImage stretched = source.Image().scaled(Width(), Height(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const TColor key = ColorToRGB(TransparentColor);
    mask_ = stretched.createMaskFromColor(qRgb(GetRValue(key), GetGValue(key), GetBValue(key)), Qt::MaskInColor);
}

bool TButtonBitmap::PtInMask(int x, int y) const {
    if (x < 0 || y < 0 || x >= Width() || y >= Height()) return false;
    // Without a mask, as when no picture is set or it was built at zero size, the whole rectangle
    // counts. In the mask, index 0 is a pixel that differs from the transparent colour.
    if (mask_.isNull()) return true;
    return mask_.valid(x, y) && mask_.pixelIndex(x, y) == 0;
}

const TBitmap& TButtonBitmap::Picture() const {
    // Missing down, over and disabled pictures fall back to the up picture, which may itself be
    // empty; Paint then draws at most the caption.
    switch (state_) {
        case ebs_DOWN: return down_.Empty() ? up_ : down_;
        case ebs_UP: return mouseOver_ && !over_.Empty() ? over_ : up_;
        default: return disabled_.Empty() ? up_ : disabled_;
    }
}

void TButtonBitmap::Refresh() {
    if (up_.Empty() && isEnabled())
        update();
    else
        repaint();
}

void TButtonBitmap::Paint() {
    TCanvas& c = *Canvas;
    const TBitmap& picture = Picture();
    if (!picture.Empty()) {
        // Stretched to the control; the picture's transparent colour is left out.
        TBitmap shown;
        shown.Assign(picture);
        shown.TransparentColor = picture.EffectiveTransparentColor();
        shown.TransparentMode = tmFixed;
        shown.Transparent = true;
        c.StretchDraw(ClientRect(), shown);
    }
    if (ShowCaption && !GetCaption().empty()) {
        c.Font = GetFont();
        c.Brush.Style = bsClear;
        TRect r = ClientRect();
        c.DrawText(GetCaption(), r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        c.Brush.Style = bsSolid;
    }
}

void TButtonBitmap::mousePressEvent(QMouseEvent* e) {
    // The platform marks a left press as a pending click for the release.
    if (e->button() == Qt::LeftButton) clickPending_ = true;
    TCustomPanel::mousePressEvent(e);
}

void TButtonBitmap::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (button != mbLeft || !isEnabled()) return;
    if (!PtInMask(x, y)) {
        // Clearing the flag means that a press beside the picture, dragged onto it before letting
        // go, does not click.
        pressedInside_ = false;
        return;
    }
    pressedInside_ = true;
    TCustomPanel::MouseDown(button, shift, x, y);
    state_ = ebs_DOWN;
    mouseOver_ = true;
    repaint();
}

void TButtonBitmap::MouseMove(TShiftState shift, int x, int y) {
    const bool over = PtInMask(x, y);
    if (over != mouseOver_) {
        mouseOver_ = over;
        Refresh();
    }
    if (isEnabled()) TCustomPanel::MouseMove(shift, x, y);
}

void TButtonBitmap::WMLButtonUp(TShiftState shift, int x, int y) {
    // The release point as the message carries it: two unsigned 16-bit values.
    const int px = uint16_t(x), py = uint16_t(y);
    const bool inside = PtInMask(px, py);
    // The click is settled before MouseUp, which sets pressedInside_ itself on an inside release
    // and would hide where the press began. A release at x = -1 has become 65535 and fails the
    // width test.
    if (clickPending_) {
        clickPending_ = false;
        if (inside) ClickIfEnabled();
    }
    MouseUp(mbLeft, shift, px, py);
}

void TButtonBitmap::ClickIfEnabled() {
    if (!isEnabled() || !pressedInside_) return;
    Click();
    pressedInside_ = false;
}

void TButtonBitmap::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    const bool inside = PtInMask(x, y);
    if (inside && isEnabled()) {
        pressedInside_ = true;
        TCustomPanel::MouseUp(button, shift, x, y);
    }
    // Ends the pressed picture wherever the release lands. If SetEnabled(false) came during the
    // press, state_ is already ebs_DISABLED and stays so.
    if (state_ == ebs_DOWN) {
        state_ = ebs_UP;
        Refresh();
    }
    if (inside) mouseOver_ = true;
}

void TButtonBitmap::enterEvent(QEnterEvent* e) {
    // Qt does not support exceptions passing from an event handler into its event loop, so they
    // are reported here.
    try {
        const QPoint p = e->position().toPoint();
        const bool over = PtInMask(p.x(), p.y());
        if (over != mouseOver_) {
            mouseOver_ = over;
            Refresh();
        }
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

void TButtonBitmap::leaveEvent(QEvent*) {
    try {
        mouseOver_ = false;
        // While pressed, the picture does not depend on mouseOver_, so there is nothing to redraw.
        if (state_ != ebs_DOWN) Refresh();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

void TButtonBitmap::keyPressEvent(QKeyEvent* e) {
    try {
        // The dialog character: Enter, or the caption's accelerator.
        bool mine = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
        const std::string& caption = GetCaption();
        const size_t amp = caption.find('&');
        // With the caption &Save, typing s or S counts; an & at the very end has no character
        // after it and gives no accelerator.
        if (!mine && amp != std::string::npos && amp + 1 < caption.size() && e->text().size() == 1)
            mine = e->text().at(0).toUpper() == QChar(caption[amp + 1]).toUpper();
        if (mine && isEnabled()) {
            if (OnClick) OnClick(this);
            e->accept();
            return;
        }
        e->ignore();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}
