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

void TSymbolPanel::AdjustColors(TBevelCut bevel, TColor& top, TColor& bottom) const {
    top = clBtnHighlight;
    bottom = clBtnShadow;
    if (bevel == bvLowered) std::swap(top, bottom);
}

TRect TSymbolPanel::InnerRect(TCanvas* frameOn) const {
    TRect r = ClientRect();
    auto frame = [&](TColor top, TColor bottom, int width) {
        if (frameOn)
            Frame3D(*frameOn, r, top, bottom, width);
        else
            r = Rect(r.Left + width, r.Top + width, r.Right - width, r.Bottom - width);
    };
    TColor top, bottom;
    if (BevelOuter != bvNone) {
        AdjustColors(BevelOuter, top, bottom);
        frame(top, bottom, BevelWidth);
    }
    frame(GetColor(), GetColor(), BorderWidth);
    if (BevelInner != bvNone) {
        AdjustColors(BevelInner, top, bottom);
        frame(top, bottom, BevelWidth);
    }
    return r;
}

TRect TSymbolPanel::PictureRect() const {
    TRect r = InnerRect(nullptr);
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
