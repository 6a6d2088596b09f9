/*
 * Paints a filled panel with an optional frame, bevel and caption, and a box that stretches a
 * picture over itself. Both read their public settings at paint time, so writing one does not
 * itself cause a repaint.
 */
#include "GUI_2/Controls/FormPanel.h"

TFormPanel::TFormPanel(QWidget* parent) : TCustomPanel(parent) {}

TRect TFormPanel::InnerRect() const {
    TRect r = ClientRect();
    // Must count the same lines that Paint draws. A single border, a raised bevel and a
    // BorderWidth of 4 give 6, so a 100 by 40 panel keeps 6,6,94,34.
    const int frame = (SingleBorder ? 1 : 0) + (BevelOuter == bvLowered || BevelOuter == bvRaised ? 1 : 0) + BorderWidth;
    return Rect(r.Left + frame, r.Top + frame, r.Right - frame, r.Bottom - frame);
}

void TFormPanel::Paint() {
    TCanvas& c = *Canvas;
    TRect r = ClientRect();
    c.Brush.Style = bsSolid;
    c.Brush.Color = GetColor();
    c.FillRect(r);
    if (SingleBorder) Frame3D(c, r, clBlack, clBlack, 1);
    if (BevelOuter == bvLowered) Frame3D(c, r, clGray, clWhite, 1);
    if (BevelOuter == bvRaised) Frame3D(c, r, clWhite, clGray, 1);
    if (GetCaption().empty()) return;
    TRect text = InnerRect();
    c.Font = GetFont();
    c.Brush.Style = bsClear;
    const unsigned align = Alignment == taLeftJustify ? DT_LEFT : Alignment == taRightJustify ? DT_RIGHT : DT_CENTER;
    c.DrawText(GetCaption(), text, align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    c.Brush.Style = bsSolid;
}

TImageBox::TImageBox(QWidget* parent) : TCustomPanel(parent) {}

void TImageBox::Paint() {
    TCanvas& c = *Canvas;
    c.Brush.Style = bsSolid;
    c.Brush.Color = GetColor();
    c.FillRect(ClientRect());
    if (!picture_.Empty()) c.StretchDraw(ClientRect(), picture_);
}
