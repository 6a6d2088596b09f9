/*
 * Paints a bevelled frame, fills the rest with the panel colour and stretches an owned picture
 * into the left end. Paint and PictureRect both start from InnerRect, so the reported box matches
 * the drawn one. The stored transparency settings reach the bitmap only at painting.
 */
#include "GUI_2/Controls/SymbolPanel.h"

TSymbolPanel::TSymbolPanel(QWidget* parent) : TCustomPanel(parent) {}

void TSymbolPanel::SetBitmap(const TBitmap& bitmap) { bitmap_.Assign(bitmap); }

void TSymbolPanel::SetTransparentMode(TTransparentMode mode) {
    transparentMode_ = mode;
    update();
}

void TSymbolPanel::SetTransparent(bool on) {
    transparent_ = on;
    update();
}

TRect TSymbolPanel::InnerRect(TCanvas* frameOn) const {
    TRect r = ClientRect();
    DrawPanelFrame(frameOn, r, TPanelFrame{BevelOuter, BevelInner, BevelWidth, BorderWidth}, clBtnHighlight, clBtnShadow, GetColor());
    return r;
}

TRect TSymbolPanel::PictureRect() const {
    TRect r = InnerRect(nullptr);
    // An inner height of 60 gives a box 84 wide.
    r.Right = r.Left + r.Height() * 141 / 100;
    return r;
}

void TSymbolPanel::Paint() {
    TCanvas& c = *Canvas;
    TRect r = InnerRect(&c);
    c.Brush.Style = bsSolid;
    c.Brush.Color = GetColor();
    c.FillRect(r);
    if (bitmap_.Empty()) return;
    bitmap_.Transparent = transparent_;
    bitmap_.TransparentMode = transparentMode_;
    r.Right = r.Left + r.Height() * 141 / 100;
    c.StretchDraw(r, bitmap_);
}
