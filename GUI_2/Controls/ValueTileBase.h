#pragma once
// What the value tiles share: a panel whose caption is a number (integer or
// decimal), with a description, a unit text, a selected state and a gauge
// along its left edge, painted completely off screen. The repaint rule: with
// AutoPaint a setter repaints the whole tile at once; without it nothing is
// redrawn until the owner asks.
#include <string>

#include "GUI_2/Controls/CustomPanel.h"
#include "GUI_2/Controls/GradientFill.h"

class TValueTileBase : public TCustomPanel {
    Q_OBJECT
public:
    bool GetAutoPaint() const { return autoPaint_; }
    bool GetSelected() const { return selected_; }
    TColor GetSelectedColor() const { return selectedColor_; }
    const std::string& GetDescription() const { return description_; }
    const std::string& GetUnits() const { return units_; }
    bool GetShowGauge() const { return showGauge_; }
    bool GetDoGradient() const { return gauge_.DoGradient; }
    int GetMin() const { return gauge_.Min; }
    int GetMax() const { return gauge_.Max; }
    int GetPosition() const { return gauge_.Position; }
    TColor GetBackGroundClr() const { return gauge_.Background; }
    TColor GetStartClr() const { return gauge_.Start; }
    TColor GetEndClr() const { return gauge_.End; }
    TColor GetButtonHiLiteClr() const { return gauge_.HiLite; }
    TColor GetButtonShadowClr() const { return gauge_.Shadow; }

    // Stores a changed value and repaints when switched on.
    void SetAutoPaint(bool on);
    // Store a changed value, then the repaint rule.
    void SetSelected(bool on);
    void SetSelectedColor(TColor c);
    void SetDescription(const std::string& text);
    void SetUnits(const std::string& text);
    void SetShowGauge(bool on);
    void SetDoGradient(bool on);
    void SetMin(int v);
    void SetMax(int v);
    void SetStartClr(TColor c);
    void SetEndClr(TColor c);
    void SetButtonHiLiteClr(TColor c);
    void SetButtonShadowClr(TColor c);
    void SetBackGroundClr(TColor c);
    // Stores and applies the repaint rule also when unchanged.
    void SetPosition(int v);

    // Integer steps, only while the caption holds an integer type: the
    // caption's integer (0 when unreadable) plus or minus n.
    void Inc(int n);
    void Dec(int n);
    // Decimal steps whatever the type: the caption's number (0 when
    // unreadable) plus or minus x, in the general form.
    void Inc(double x);
    void Dec(double x);
    // Not empty and all digits; not empty and all digits or points.
    bool IsInt() const;
    bool IsDouble() const;

    // Paints at once.
    void DoRePaint();
    // The filled part of the gauge rectangle r: may reach past r, never
    // past the tile.
    TRect CalculateProgressRect(const TRect& r) const;
    // The drawing the tile's off-screen bitmap receives.
    virtual void PaintContent(TCanvas& c) = 0;

    TBevelCut BevelOuter = bvRaised;
    TBevelCut BevelInner = bvNone;
    int BevelWidth = 1;
    int BorderWidth = 0;

protected:
    // horizontalBands: the bands of the horizontal gradient (255 or 256).
    TValueTileBase(QWidget* parent, int horizontalBands);

    void Paint() override;
    void RepaintRule();
    template <typename T>
    void Change(T& field, T value) {
        if (field == value) return;
        field = value;
        RepaintRule();
    }
    // SelectedColor while selected, else Color.
    void PaintBackground(TCanvas& c) const;
    void GaugePaint(TCanvas& c, const TRect& gaugeRect);
    // The text top-left in r, clipped to it; nothing for an empty text.
    // The font is made smaller where the text is wider than its room (the
    // rectangle's width unless given) or than the tile.
    void DrawTextString(TCanvas& c, const std::string& text, const TRect& r, const TFont& font, int room = -1) const;

    // Integer text of a number cut toward zero ("0" for a value that is not finite).
    static std::string TruncatedText(double v);

    bool decimal_ = false;  // the caption holds a decimal number
    gradient::TGauge gauge_;

private:
    bool autoPaint_ = false;
    bool selected_ = false;
    TColor selectedColor_ = clYellow;
    std::string description_;
    std::string units_;
    bool showGauge_ = false;
    int horizontalBands_;
    TBitmap gradientBitmap_;
};
