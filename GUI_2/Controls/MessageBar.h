#pragma once
// The one-line text strip at the bottom of the screens: a bevelled panel
// whose caption is drawn from the left of a fixed inner band, optionally in
// the largest font that fits the band.
#include "GUI_2/Controls/CustomPanel.h"

class TMessageBar : public TCustomPanel {
    Q_OBJECT
public:
    explicit TMessageBar(QWidget* parent = nullptr);

    bool GetAutoFontHeight() const { return autoFontHeight_; }
    TColor GetBorderHiLiteClr() const { return borderHiLiteClr_; }
    TColor GetBorderShadowClr() const { return borderShadowClr_; }
    void SetAutoFontHeight(bool on);
    void SetBorderHiLiteClr(TColor c);
    void SetBorderShadowClr(TColor c);

    TBevelCut BevelOuter = bvRaised;
    TBevelCut BevelInner = bvNone;
    int BevelWidth = 1;
    int BorderWidth = 0;
    TAlignment Alignment = taCenter;  // has no effect on the drawing

    // The band the caption is drawn in at the present size.
    TRect TextBand() const;
    // The largest height of -11, -13, ... whose "gM" stays below target
    // pixels in the present font (-11 when even that reaches it).
    int FindFontHeight(int target) const;

protected:
    void Paint() override;

private:
    TRect InnerRect(TCanvas* frameOn) const;

    bool autoFontHeight_ = false;
    TColor borderHiLiteClr_ = 0;
    TColor borderShadowClr_ = 0;
};
