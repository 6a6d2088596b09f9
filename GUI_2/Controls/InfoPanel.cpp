/*
 * Draws four columns of description, value and unit text over a stretched picture. The setters
 * store their value and go through RePaintWhenAuto, so with auto-painting off several changes can
 * be gathered and shown by one DoRePaint. Paint works from PictureRect to ColumnRect to Baseline,
 * each computed afresh from the control's present size and fonts.
 */
#include "GUI_2/Controls/InfoPanel.h"

#include <algorithm>

TInfoPanel::TInfoPanel(QWidget* parent) : TCustomPanel(parent) {}

void TInfoPanel::RePaintWhenAuto() {
    if (autoPaint_) update();
}

void TInfoPanel::SetBitmap(const TBitmap& bitmap) {
    bitmap_.Assign(bitmap);
    RePaintWhenAuto();
}

void TInfoPanel::SetAutoPaint(bool on) {
    if (on == autoPaint_) return;
    autoPaint_ = on;
    if (on) update();
}

void TInfoPanel::SetHiLiteFont(const TFont& font) {
    hiLiteFont_ = font;
    RePaintWhenAuto();
}

void TInfoPanel::SetRightOffset(int offset) {
    if (offset == rightOffset_) return;
    rightOffset_ = offset;
    RePaintWhenAuto();
}

void TInfoPanel::SetText(std::string& field, const std::string& text) {
    if (field == text) return;
    field = text;
    RePaintWhenAuto();
}

// Columns count from 1 and the array from 0; at() throws std::out_of_range for a column outside
// 1..4.
void TInfoPanel::SetDescription(int column, const std::string& text) { SetText(columns_.at(column - 1).Description, text); }
void TInfoPanel::SetValue(int column, const std::string& text) { SetText(columns_.at(column - 1).Value, text); }
void TInfoPanel::SetUnit(int column, const std::string& text) { SetText(columns_.at(column - 1).Unit, text); }

void TInfoPanel::DoRePaint() { repaint(); }

TRect TInfoPanel::PictureRect() const {
    TRect r = ClientRect();
    r = Rect(r.Left + BorderWidth, r.Top + BorderWidth, r.Right - BorderWidth, r.Bottom - BorderWidth);
    r.Right -= rightOffset_;
    return r;
}

TRect TInfoPanel::ColumnRect(int column) const {
    static constexpr int kFrom[] = {2, 50, 68, 86};
    static constexpr int kTo[] = {47, 66, 84, 100};
    const TRect r = PictureRect();
    const int w = r.Width(), h = r.Height();
    const int i = std::clamp(column, 1, 4) - 1;
    // A 400 x 100 picture at 0,0 puts column 2 at 200..264 across and 16..85 down.
    return Rect(r.Left + w * kFrom[i] / 100, r.Top + h * 16 / 100, r.Left + w * kTo[i] / 100, r.Top + h * 85 / 100);
}

int TInfoPanel::Baseline(int columnTop, int columnHeight) const {
    TBitmap scratch(1, 1);
    TCanvas& m = scratch.Canvas();
    m.Font = GetFont();
    const int c1 = m.TextHeight("gM");
    m.Font = hiLiteFont_;
    const int c2 = m.TextHeight("gM");
    // Takes the lower edge of whichever font reaches further down when centred in the column, less
    // 18 % for the part below the baseline. With column height 60 and text heights 20 and 30, t is
    // 45, o is 30 and the result is columnTop + 45 - 5.
    const int t = std::max({(columnHeight - c1) / 2 + c1, (columnHeight - c2) / 2 + c2, 0});
    const int o = std::max({c1, c2, 0});
    return columnTop + t - o * 18 / 100;
}

void TInfoPanel::Paint() {
    TCanvas& c = *Canvas;
    c.Brush.Style = bsSolid;
    c.Brush.Color = GetColor();
    c.FillRect(ClientRect());
    const TRect picture = PictureRect();
    if (!bitmap_.Empty()) {
        // The picture's top-right pixel is its transparent colour.
        bitmap_.TransparentColor = FromQColor(bitmap_.Image().pixelColor(bitmap_.Width() - 1, 0));
        bitmap_.TransparentMode = tmFixed;
        bitmap_.Transparent = true;
        c.StretchDraw(picture, bitmap_);
    }
    c.Brush.Style = bsClear;
    for (int col = 1; col <= 4; ++col) {
        const TRect r = ColumnRect(col);
        const int baseline = Baseline(r.Top, r.Height());
        const TColumn& texts = columns_[col - 1];
        int left = r.Left, offset = 0;
        const std::pair<const std::string*, const TFont*> pieces[] = {
            {&texts.Description, &GetFont()}, {&texts.Value, &hiLiteFont_}, {&texts.Unit, &GetFont()}};
        for (const auto& [text, font] : pieces) {
            if (text->empty()) continue;
            c.Font = *font;
            const int th = c.TextHeight(*text);
            // 81.5 % of each text's own height goes above the baseline, so pieces in different
            // fonts line up.
            TRect box = Rect(left + offset, baseline - int(th * 81.5 * 0.01), r.Right, baseline + int(th * 18.5 * 0.01));
            c.DrawText(*text, box, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
            // Here offset still holds the previous piece's width plus 5: widths 40 and 30 put the
            // three pieces at 0, 45 and 80. An empty piece leaves no gap.
            left += offset;
            offset = c.TextWidth(*text) + 5;
        }
    }
    c.Brush.Style = bsSolid;
}
