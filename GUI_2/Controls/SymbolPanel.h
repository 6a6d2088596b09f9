#pragma once
// A bevelled panel with a picture at its left, stretched to a 1.41 : 1 box:
// the symbol at the left end of the pages' title band.
#include "GUI_2/Controls/CustomPanel.h"

class TSymbolPanel : public TCustomPanel {
    Q_OBJECT
public:
    explicit TSymbolPanel(QWidget* parent = nullptr);

    // Copies the picture into the owned bitmap; does not repaint by itself.
    void SetBitmap(const TBitmap& bitmap);
    const TBitmap& GetBitmap() const { return bitmap_; }
    void SetTransparentMode(TTransparentMode mode);
    void SetTransparent(bool on);
    TTransparentMode GetTransparentMode() const { return transparentMode_; }
    bool GetTransparent() const { return transparent_; }

    TBevelCut BevelOuter = bvRaised;
    TBevelCut BevelInner = bvNone;
    int BevelWidth = 1;
    int BorderWidth = 0;

    // The rectangle the picture is stretched into at the present size.
    TRect PictureRect() const;

protected:
    void Paint() override;

private:
    TRect InnerRect(TCanvas* frameOn) const;

    TBitmap bitmap_;
    TTransparentMode transparentMode_ = tmAuto;
    bool transparent_ = false;
};
