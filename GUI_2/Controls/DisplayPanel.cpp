#include "GUI_2/Controls/DisplayPanel.h"

#include <QPaintEvent>

#include "GUI_2/Controls/GradientFill.h"

TDisplayPanel::TDisplayPanel(QWidget* parent) : TCustomPanel(parent) {}

void TDisplayPanel::SetLeftText(const std::string& text) {
    leftText_ = text;
    RedrawTexts();
}

void TDisplayPanel::SetRightText(const std::string& text) {
    rightText_ = text;
    RedrawTexts();
}

void TDisplayPanel::SetLeftFont(const TFont& font) {
    leftFont_ = font;
    RedrawTexts();
}

void TDisplayPanel::SetRightFont(const TFont& font) {
    rightFont_ = font;
    RedrawTexts();
}

void TDisplayPanel::SetPanelClr(TColor c) { Change(panelClr_, c); }
void TDisplayPanel::SetStartClr(TColor c) { Change(startClr_, c); }
void TDisplayPanel::SetEndClr(TColor c) { Change(endClr_, c); }
void TDisplayPanel::SetRoundedLeft(bool on) { Change(roundedLeft_, on); }
void TDisplayPanel::SetRoundedRight(bool on) { Change(roundedRight_, on); }

TRect TDisplayPanel::TextRect() const {
    const int W = Width(), H = Height();
    const int S = H < W ? H : W;
    const int f = H * 10 / 100;
    TRect T = Rect(f, f, W - f, H - f / 2);
    if (roundedLeft_) T.Left += S / 2 - f;
    if (roundedRight_) T.Right -= S / 2 - f;
    return T;
}

TRect TDisplayPanel::TextBand() const {
    TRect band = TextRect();
    band.Bottom = std::max(band.Bottom, Height());
    return band;
}

int TDisplayPanel::LabelLineBottom() const {
    TBitmap scratch(1, 1);
    scratch.Canvas().Font = leftFont_;
    return TextRect().Top + Height() * 2 / 100 + scratch.Canvas().TextHeight("gM");
}

TRect TDisplayPanel::ValueLine() const {
    TRect line = TextRect();
    if (!leftText_.empty()) line.Top = LabelLineBottom();
    return line;
}

void TDisplayPanel::RedrawTexts() {
    if (!isVisible()) return;
    const TRect band = TextBand();
    textsRequested_ = true;
    repaint(QRect(band.Left, band.Top, band.Width(), band.Height()));
    textsRequested_ = false;
}

void TDisplayPanel::paintEvent(QPaintEvent* e) {
    // A pending full update may be painted together with the text area.
    const TRect band = TextBand();
    textsOnly_ = textsRequested_ && QRect(band.Left, band.Top, band.Width(), band.Height()).contains(e->rect());
    TCustomPanel::paintEvent(e);
    textsOnly_ = false;
}

void TDisplayPanel::Paint() {
    TCanvas& c = *Canvas;
    if (!textsOnly_) {
        c.Brush.Style = bsSolid;
        c.Brush.Color = GetColor();
        c.FillRect(ClientRect());
        // Drawn off screen on a transparent image: outside the shape the
        // background stays, whatever the panel's colours.
        TBitmap shape;
        shape.SetAlphaChannel(true);
        shape.SetSize(Width(), Height());
        if (!shape.Empty()) {
            DrawShape(shape.Canvas());
            c.Draw(0, 0, shape);
        }
    }
    DrawTheText(c);
}

void TDisplayPanel::DrawShape(TCanvas& c) const {
    const int W = Width(), H = Height();
    const int S = H < W ? H : W;
    const int h = S / 2;
    const int b = H * 10 / 100;
    const bool L = roundedLeft_, R = roundedRight_;

    // 1. The fill.
    c.Pen = TPen{panelClr_, 1, psSolid};
    c.Brush = TBrush{panelClr_, bsSolid};
    if (L && R) {
        c.RoundRect(0, 0, W, H, S, S);
    } else if (L) {
        c.RoundRect(0, 0, W, H, S, S);
        c.FillRect(Rect(h, 0, W, H));
    } else if (R) {
        c.RoundRect(1, 0, W, H, S, S);
        c.FillRect(Rect(1, 0, W - h, H));
    } else {
        c.FillRect(Rect(1, 0, W, H));
    }

    // 2. The gradient edges, EndClr at the outer edge to StartClr inside; a
    // strip's end at a square corner is cut at 45 degrees (each band shorter
    // by its depth), so the top and left strips meet in a mitre.
    auto band = [&](int k) { return gradient::Step(endClr_, startClr_, k, 255); };
    const int topLeft = L ? h : 1, topRight = R ? W - h : W;
    for (int k = 0; k < 256; ++k) {
        const int y0 = k * b / 256, y1 = (k + 1) * b / 256;
        const int cutLeft = (mitre_ && !L) ? y0 : 0, cutRight = (mitre_ && !R) ? y0 : 0;
        c.Brush.Color = band(k);
        c.FillRect(Rect(topLeft + cutLeft, y0, topRight - cutRight, y1));
    }
    const bool squareLeftStrip = !L;
    const bool standingLeftStrip = L && H >= W;
    if (squareLeftStrip || standingLeftStrip) {
        const int x = squareLeftStrip ? 1 : 0;
        const int top = squareLeftStrip ? 0 : h, bottom = squareLeftStrip ? H : H - h;
        for (int k = 0; k < 256; ++k) {
            const int x0 = k * b / 256, x1 = (k + 1) * b / 256;
            const int cut = (mitre_ && squareLeftStrip) ? x0 : 0;
            c.Brush.Color = band(k);
            c.FillRect(Rect(x + x0, top + cut, x + x1, bottom - cut));
        }
    }
    // Rounded ends: one arc per pixel of the band, each a pixel further in.
    c.Pen.Width = 2;
    for (int j = 0; j < b - 1; ++j) {
        c.Pen.Color = gradient::Step(endClr_, startClr_, j, b - 1);
        if (L) c.Arc(j, j, S - j, S - j, h, 0, h, S);                      // top, round the left, to the bottom
        if (R) c.Arc(W - S + j, j, W - j, S - j, W - h, S, W - h, 0);      // bottom, round the right, to the top
    }
    c.Pen.Width = 1;
}

int TDisplayPanel::DrawTextString(TCanvas& c, const std::string& text, const TFont& font, int left, int baseline,
                                  int right) const {
    c.Font = font;
    const int th = c.TextHeight(text);
    TRect r = Rect(left, baseline - int(th * 81.5 * 0.01), right, baseline + int(th * 18.5 * 0.01));
    c.DrawText(text, r, DT_LEFT | DT_BOTTOM | DT_SINGLELINE | DT_NOPREFIX);
    return c.TextWidth(text);
}

void TDisplayPanel::DrawTheText(TCanvas& c) const {
    const TRect T = TextRect();
    c.Brush.Style = bsSolid;
    c.Brush.Color = panelClr_;
    c.FillRect(TextBand());
    c.Brush.Style = bsClear;
    // A running left edge and offset: each piece starts `offset` after the
    // edge, which then moves on by that offset; the next offset is the
    // piece's width + 5.
    int left = T.Left, offset = 5;
    auto piece = [&](const std::string& text, const TFont& font, int baseline) {
        const int w = DrawTextString(c, text, font, left + offset, baseline, T.Right);
        left += offset;
        offset = w + 5;
    };
    if (!leftText_.empty()) piece(leftText_, leftFont_, LabelLineBottom());
    if (!GetCaption().empty()) {
        offset = 5;
        // The value fits what is left beside its units ("NO DIFF/3" in a
        // narrow panel), smaller rather than cut off.
        int room = T.Right - (left + offset);
        if (!rightText_.empty()) {
            c.Font = rightFont_;
            room -= c.TextWidth(rightText_) + 5;
        }
        piece(GetCaption(), FitFontToWidth(GetFont(), GetCaption(), room), T.Bottom);
    }
    if (!rightText_.empty()) piece(rightText_, rightFont_, T.Bottom);
    c.Brush.Style = bsSolid;
}
