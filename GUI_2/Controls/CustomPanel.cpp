/*
 * Turns Qt paint, resize and mouse events into virtual hooks and shared callbacks, and draws
 * bevelled frames. A paint event wraps the widget in a canvas and passes it to PaintTo, which
 * lends it to Paint through the Canvas pointer. Mouse events become a button, shift state and
 * rounded position before a hook runs. Exceptions from the hooks are caught here, as Qt does not
 * support throwing through its event loop.
 */
#include "GUI_2/Controls/CustomPanel.h"

#include <QMouseEvent>

#include "API/Geometry/LogHub.h"

namespace {
TShiftState ShiftOf(const QMouseEvent* e) {
    TShiftState s = 0;
    const Qt::KeyboardModifiers m = e->modifiers();
    if (m & Qt::ShiftModifier) s |= ssShift;
    if (m & Qt::ControlModifier) s |= ssCtrl;
    if (m & Qt::AltModifier) s |= ssAlt;
    return s;
}
bool ButtonOf(Qt::MouseButton b, TMouseButton* out) {
    switch (b) {
        case Qt::LeftButton: *out = mbLeft; return true;
        case Qt::RightButton: *out = mbRight; return true;
        case Qt::MiddleButton: *out = mbMiddle; return true;
        default: return false;
    }
}
}  // namespace

TCustomPanel::TCustomPanel(QWidget* parent) : QWidget(parent) {
    // Qt no longer clears the background before a paint, so Paint must fill every pixel itself or
    // old contents stay visible.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TCustomPanel::SetColor(TColor c) {
    if (c == color_) return;
    color_ = c;
    update();
}

void TCustomPanel::SetCaption(const std::string& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    CaptionChanged();
}

void TCustomPanel::SetFont(const TFont& font) {
    if (font == font_) return;
    font_ = font;
    FontChanged();
}

void TCustomPanel::PaintTo(TCanvas& canvas) {
    // The previous pointer is put back afterwards, not null, so a PaintTo nested inside another
    // Paint leaves the outer one its canvas.
    TCanvas* before = Canvas;
    Canvas = &canvas;
    try {
        Paint();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
    Canvas = before;
}

void TCustomPanel::paintEvent(QPaintEvent*) {
    TPaintCanvas canvas(this);
    PaintTo(canvas);
}

void TCustomPanel::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    try {
        Resized();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

void TCustomPanel::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TCustomPanel::MouseMove(TShiftState shift, int x, int y) {
    // A move has no button of its own; mbLeft only fills the parameter of the shared signature,
    // not a sign that it is held.
    if (OnMouseMove) OnMouseMove(this, mbLeft, shift, x, y);
}

void TCustomPanel::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

void TCustomPanel::WMLButtonUp(TShiftState shift, int x, int y) {
    Click();
    MouseUp(mbLeft, shift, x, y);
}

void TCustomPanel::Click() {
    if (OnClick) OnClick(this);
}

void TCustomPanel::mousePressEvent(QMouseEvent* e) {
    try {
        TMouseButton b;
        const QPoint p = e->position().toPoint();
        if (ButtonOf(e->button(), &b)) MouseDown(b, ShiftOf(e), p.x(), p.y());
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

void TCustomPanel::mouseMoveEvent(QMouseEvent* e) {
    try {
        const QPoint p = e->position().toPoint();
        MouseMove(ShiftOf(e), p.x(), p.y());
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

void TCustomPanel::mouseReleaseEvent(QMouseEvent* e) {
    try {
        TMouseButton b;
        const QPoint p = e->position().toPoint();
        // A left release takes its own route so that an override of WMLButtonUp can decide whether
        // it clicks; other buttons reach only MouseUp.
        if (e->button() == Qt::LeftButton)
            WMLButtonUp(ShiftOf(e), p.x(), p.y());
        else if (ButtonOf(e->button(), &b))
            MouseUp(b, ShiftOf(e), p.x(), p.y());
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

void Frame3D(TCanvas& canvas, TRect& rect, TColor top, TColor bottom, int width) {
    const TBrush saved = canvas.Brush;
    canvas.Brush.Style = bsSolid;
    for (int i = 0; i < width && rect.Width() > 0 && rect.Height() > 0; ++i) {
        canvas.Brush.Color = top;
        // The top and left lines stop one pixel short, so the top right and bottom left corners
        // take the bottom colour. For 0,0,10,10 the top line covers x 0 to 8, the right line fills
        // column 9, and 1,1,9,9 remains.
        canvas.FillRect(Rect(rect.Left, rect.Top, rect.Right - 1, rect.Top + 1));
        canvas.FillRect(Rect(rect.Left, rect.Top, rect.Left + 1, rect.Bottom - 1));
        canvas.Brush.Color = bottom;
        canvas.FillRect(Rect(rect.Right - 1, rect.Top, rect.Right, rect.Bottom));
        canvas.FillRect(Rect(rect.Left, rect.Bottom - 1, rect.Right, rect.Bottom));
        rect = Rect(rect.Left + 1, rect.Top + 1, rect.Right - 1, rect.Bottom - 1);
    }
    canvas.Brush = saved;
}

void DrawPanelFrame(TCanvas* canvas, TRect& rect, const TPanelFrame& frame, TColor hi, TColor shadow, TColor border) {
    // Without a canvas the loop shrinks rect under the same stop condition as Frame3D, so
    // measuring and painting agree. Two bevels of width 1 around a border of 3 take 5 pixels from
    // each side.
    auto band = [&](TColor top, TColor bottom, int width) {
        if (canvas)
            Frame3D(*canvas, rect, top, bottom, width);
        else
            for (int i = 0; i < width && rect.Width() > 0 && rect.Height() > 0; ++i)
                rect = Rect(rect.Left + 1, rect.Top + 1, rect.Right - 1, rect.Bottom - 1);
    };
    auto bevel = [&](TBevelCut cut) {
        if (cut == bvNone) return;
        if (cut == bvLowered)
            band(shadow, hi, frame.BevelWidth);
        else
            band(hi, shadow, frame.BevelWidth);
    };
    bevel(frame.BevelOuter);
    band(border, border, frame.BorderWidth);
    bevel(frame.BevelInner);
}
