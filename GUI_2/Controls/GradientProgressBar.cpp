/*
 * A gauge control whose range, colours and style live in one gradient::TGauge record that the
 * shared gauge painter draws. The setters write into that record and schedule a repaint; Paint
 * adds the panel's bevel settings to it just before drawing and then writes the caption on top.
 */
#include "GUI_2/Controls/GradientProgressBar.h"

TGradientProgressBar::TGradientProgressBar(QWidget* parent) : TCustomPanel(parent) {}

void TGradientProgressBar::SetDoGradient(bool on) { Put(gauge_.DoGradient, on); }
void TGradientProgressBar::SetGradientStyle(eGradientStyle style) { Put(gauge_.Style, int(style)); }
void TGradientProgressBar::SetMin(int v) { Put(gauge_.Min, v); }
void TGradientProgressBar::SetMax(int v) { Put(gauge_.Max, v); }
void TGradientProgressBar::SetPosition(int v) { Put(gauge_.Position, v); }
void TGradientProgressBar::SetBackGroundClr(TColor c) { Put(gauge_.Background, c); }
void TGradientProgressBar::SetStartClr(TColor c) { Put(gauge_.Start, c); }
void TGradientProgressBar::SetEndClr(TColor c) { Put(gauge_.End, c); }
void TGradientProgressBar::SetButtonHiLiteClr(TColor c) { Put(gauge_.HiLite, c); }
void TGradientProgressBar::SetButtonShadowClr(TColor c) { Put(gauge_.Shadow, c); }
void TGradientProgressBar::SetOrientation(eOrientation o) { Put(gauge_.Vertical, o == eo_VERTICAL); }

TRect TGradientProgressBar::InnerRect() const {
    TRect r = ClientRect();
    // With a null canvas the call serves only to narrow r, so the zero colours have no effect.
    DrawPanelFrame(nullptr, r, {BevelOuter, BevelInner, BevelWidth, BorderWidth}, 0, 0, 0);
    return r;
}

TRect TGradientProgressBar::CalculateProgressRect(const TRect& r) const {
    return gradient::Progress(r, gradient::Percent(gauge_.Min, gauge_.Max, gauge_.Position), gauge_.Vertical,
                              ClientRect());
}

void TGradientProgressBar::Paint() {
    TCanvas& c = *Canvas;
    // The bevel fields are public and have no setters, so copying them on each paint picks up
    // direct assignments.
    gauge_.Frame = {BevelOuter, BevelInner, BevelWidth, BorderWidth};
    gradient::PaintGauge(c, ClientRect(), gauge_, gradientBitmap_, ClientRect());
    if (GetCaption().empty()) return;
    c.Font = GetFont();
    const int th = c.TextHeight("W");
    // The height of a W centres the line whatever the caption says: height 40 and text height 16
    // give 12 to 28.
    const int top = (Height() - th) / 2;
    TRect box = Rect(0, top, Width(), top + th);
    const unsigned align = Alignment == taCenter ? DT_CENTER : Alignment == taRightJustify ? DT_RIGHT : DT_LEFT;
    c.Brush.Style = bsClear;
    c.DrawText(GetCaption(), box, align | DT_SINGLELINE | DT_NOPREFIX);
    c.Brush.Style = bsSolid;
}
