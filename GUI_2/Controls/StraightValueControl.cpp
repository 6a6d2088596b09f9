/*
 * Stores a tile's look and paints it back to front: background, picture, three lines of text, then
 * the gauge. The caption is the value itself, so changing the value type rewrites its text. The
 * setters end in a repaint request, and painting derives positions and font sizes from the current
 * size, which Resized holds at a fixed ratio.
 */
#include "GUI_2/Controls/StraightValueControl.h"

#include "API/Platform/Numbers.h"

TStraightValueControl::TStraightValueControl(QWidget* parent) : TValueTileBase(parent, 255) {}

// The caption is converted while decimal_ still holds the old type. Going to integer, "12.7"
// becomes "12".
void TStraightValueControl::SetValueType(eNumValueType type) {
    if (type == GetValueType()) return;
    const std::string& caption = GetCaption();
    if (type == envt_INT)
        // A decimal text becomes its integer, cut toward zero; anything else 0.
        SetCaption(IsDouble() ? TruncatedText(platform::ParseDouble(caption).value_or(0.0)) : "0");
    else
        // Digits only become the same number as a decimal; anything else 0.
        SetCaption(platform::FormatGeneral(IsInt() ? double(platform::ParseInt(caption).value_or(0)) : 0.0));
    decimal_ = type == envt_DOUBLE;
    RepaintRule();
}

void TStraightValueControl::SetGradientStyle(egGradientStyle style) { Change(gauge_.Style, int(style)); }
void TStraightValueControl::SetOrientation(egOrientation orientation) {
    Change(gauge_.Vertical, orientation == ego_VERTICAL);
}

void TStraightValueControl::SetBitmap(const TBitmap& bitmap) {
    bitmap_.Assign(bitmap);
    RepaintRule();
}

void TStraightValueControl::SetBitmapSelected(const TBitmap& bitmap) {
    bitmapSelected_.Assign(bitmap);
    RepaintRule();
}

void TStraightValueControl::SetDescriptionFont(const TFont& font) {
    descriptionFont_ = font;
    RepaintRule();
}

void TStraightValueControl::SetUnitFont(const TFont& font) {
    unitFont_ = font;
    RepaintRule();
}

void TStraightValueControl::Resized() {
    const int w = Height() * 128 / 100;
    // Resizing only on a mismatch ends the chain when the resize leads back here. A height of 100
    // settles at a width of 128.
    if (Width() != w) resize(w, Height());
}

// For a tile of 128 x 100 this gives left 5, top 6, right 17 and bottom 94.
TRect TStraightValueControl::GetGuageRect() const {
    const int w = Width(), h = Height();
    const int left = int(w * 4 * 0.01);
    const int top = int(h * 6 * 0.01);
    return Rect(left, top, int(left + w * 10 * 0.01), int(top + h * 88 * 0.01));
}

void TStraightValueControl::PaintContent(TCanvas& c) {
    const int w = Width(), h = Height();
    PaintBackground(c);
    // An empty selected picture is not replaced by the normal one; the tile then shows its
    // background only.
    TBitmap& picture = GetSelected() ? bitmapSelected_ : bitmap_;
    if (!picture.Empty()) {
        picture.Transparent = true;
        c.StretchDraw(ClientRect(), picture);
    }
    const int left = w * 16 / 100;
    TFont font = descriptionFont_;
    // The stored font's height is overridden at each paint; negative means character height in
    // pixels.
    font.Height = -(h * 15 / 100);
    DrawTextString(c, GetDescription(), Rect(left, h * 10 / 100, w, h), font);
    font = GetFont();
    font.Height = -(h * 32 / 100);
    DrawTextString(c, GetCaption(), Rect(left, h * 33 / 100, w, h), font);
    font = unitFont_;
    font.Height = -(h * 10 / 100);
    DrawTextString(c, GetUnits(), Rect(left, h * 75 / 100, w, h), font);
    if (GetShowGauge()) GaugePaint(c, GetGuageRect());
}
