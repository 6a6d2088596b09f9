#include "GUI_2/Controls/MessageBar.h"

namespace {
// The least face a text is shrunk to (pixels): smaller is not read in a cab.
constexpr int kLeastFitHeight = 9;
}  // namespace

TMessageBar::TMessageBar(QWidget* parent) : TCustomPanel(parent) {}

void TMessageBar::SetAutoFontHeight(bool on) {
    if (on == autoFontHeight_) return;
    autoFontHeight_ = on;
    update();
}

void TMessageBar::SetBorderHiLiteClr(TColor c) {
    if (c == borderHiLiteClr_) return;
    borderHiLiteClr_ = c;
    update();
}

void TMessageBar::SetBorderShadowClr(TColor c) {
    if (c == borderShadowClr_) return;
    borderShadowClr_ = c;
    update();
}

TRect TMessageBar::InnerRect(TCanvas* frameOn) const {
    TRect r = ClientRect();
    DrawPanelFrame(frameOn, r, TPanelFrame{BevelOuter, BevelInner, BevelWidth, BorderWidth}, borderHiLiteClr_, borderShadowClr_, GetColor());
    return r;
}

TRect TMessageBar::TextBand() const {
    const TRect r = InnerRect(nullptr);
    const int dx = r.Width() * 2 / 100;
    TRect band;
    band.Left = r.Left + dx;
    band.Right = r.Right - dx;
    band.Top = r.Top + r.Height() * 15 / 100;
    band.Bottom = band.Top + r.Height() * 75 / 100;
    return band;
}

int TMessageBar::FindFontHeight(int target) const {
    // Measured as on a scratch bitmap: the height of "gM" in each size.
    TBitmap scratch(200, 200);
    TCanvas& c = scratch.Canvas();
    c.Font = GetFont();
    int previous = -11;
    for (int h = -11;; h -= 2) {
        c.Font.Height = h;
        if (c.TextHeight("gM") >= target || h < -2000) return h == -11 ? -11 : previous;
        previous = h;
    }
}

void TMessageBar::Paint() {
    TCanvas& c = *Canvas;
    TRect r = InnerRect(&c);
    c.Brush.Style = bsSolid;
    c.Brush.Color = GetColor();
    c.FillRect(r);
    if (GetCaption().empty()) return;
    const TRect band = TextBand();
    if (autoFontHeight_) {
        const int h = FindFontHeight(r.Height() * 75 / 100);
        if (GetFont().Height != h) {
            TFont f = GetFont();
            f.Height = h;
            SetFontQuietly(f);
        }
    }
    // A text wider than the band (a long file name in it) is drawn in a
    // smaller face rather than cut at the bar's end.
    TFont face = GetFont();
    c.Font = face;
    while (face.Height < -kLeastFitHeight && c.TextWidth(GetCaption()) > band.Width()) {
        ++face.Height;
        c.Font = face;
    }
    c.Brush.Style = bsClear;
    TRect box = band;
    c.DrawText(GetCaption(), box, DT_LEFT | DT_TOP | DT_EXPANDTABS | DT_NOPREFIX);
    c.Brush.Style = bsSolid;
}
