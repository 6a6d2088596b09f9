#pragma once
// A bevelled bar that fills the part of Position in Min..Max with a solid
// colour or one of six gradients and writes its caption over it.
#include "GUI_2/Controls/CustomPanel.h"
#include "GUI_2/Controls/GradientFill.h"

enum eGradientStyle : uint8_t {
    egs_HORIZONTAL = 0,
    egs_VERTICAL = 1,
    egs_ELLIPTIC = 2,
    egs_RECTANGLE = 3,
    egs_VERT_CENTER = 4,
    egs_HORIZ_CENTER = 5,
};
enum eOrientation : uint8_t { eo_HORIZONTAL = 0, eo_VERTICAL = 1 };

class TGradientProgressBar : public TCustomPanel {
    Q_OBJECT
public:
    explicit TGradientProgressBar(QWidget* parent = nullptr);

    // Every setter stores and invalidates, also when the value is unchanged.
    void SetDoGradient(bool on);
    void SetGradientStyle(eGradientStyle style);
    void SetMin(int v);
    void SetMax(int v);
    void SetPosition(int v);
    void SetBackGroundClr(TColor c);
    void SetStartClr(TColor c);
    void SetEndClr(TColor c);
    void SetButtonHiLiteClr(TColor c);
    void SetButtonShadowClr(TColor c);
    void SetOrientation(eOrientation o);

    bool GetDoGradient() const { return gauge_.DoGradient; }
    eGradientStyle GetGradientStyle() const { return eGradientStyle(gauge_.Style); }
    int GetMin() const { return gauge_.Min; }
    int GetMax() const { return gauge_.Max; }
    int GetPosition() const { return gauge_.Position; }
    eOrientation GetOrientation() const { return gauge_.Vertical ? eo_VERTICAL : eo_HORIZONTAL; }

    TBevelCut BevelOuter = bvRaised;
    TBevelCut BevelInner = bvNone;
    int BevelWidth = 1;
    int BorderWidth = 0;
    TAlignment Alignment = taCenter;

    // The rectangle inside the bevels and the border.
    TRect InnerRect() const;
    // The filled part of the inner rectangle (may reach past it, never past the control).
    TRect CalculateProgressRect(const TRect& r) const;

protected:
    void Paint() override;

private:
    template <typename T>
    void Put(T& field, T value) {
        field = value;
        update();
    }

    gradient::TGauge gauge_;
    TBitmap gradientBitmap_;
};
