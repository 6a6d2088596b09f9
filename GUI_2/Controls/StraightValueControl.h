#pragma once
// The value tile of the run screen's left band: a description at the top,
// the value (the caption) in the middle, a unit below it, an optional picture
// behind them and an optional gauge at the left edge. It keeps its width at
// 128 % of its height.
#include "GUI_2/Controls/ValueTileBase.h"

enum eNumValueType : uint8_t { envt_INT = 0, envt_DOUBLE = 1 };
enum egGradientStyle : uint8_t {
    eggs_HORIZONTAL = 0,
    eggs_VERTICAL = 1,
    eggs_ELLIPTIC = 2,
    eggs_RECTANGLE = 3,
    eggs_VERT_CENTER = 4,
    eggs_HORIZ_CENTER = 5,
};
enum egOrientation : uint8_t { ego_HORIZONTAL = 0, ego_VERTICAL = 1 };

class TStraightValueControl : public TValueTileBase {
    Q_OBJECT
public:
    explicit TStraightValueControl(QWidget* parent = nullptr);

    eNumValueType GetValueType() const { return decimal_ ? envt_DOUBLE : envt_INT; }
    egGradientStyle GetGradientStyle() const { return egGradientStyle(gauge_.Style); }
    egOrientation GetOrientation() const { return gauge_.Vertical ? ego_VERTICAL : ego_HORIZONTAL; }
    const TFont& GetDescriptionFont() const { return descriptionFont_; }
    const TFont& GetUnitFont() const { return unitFont_; }

    // Converts the caption to the new type (see the .cpp), then the repaint rule.
    void SetValueType(eNumValueType type);
    void SetGradientStyle(egGradientStyle style);
    void SetOrientation(egOrientation orientation);
    // Copy the picture or font, then the repaint rule.
    void SetBitmap(const TBitmap& bitmap);
    void SetBitmapSelected(const TBitmap& bitmap);
    void SetDescriptionFont(const TFont& font);
    void SetUnitFont(const TFont& font);

    TRect GetGuageRect() const;
    void PaintContent(TCanvas& c) override;

protected:
    // Width = height x 128 / 100.
    void Resized() override;

private:
    TBitmap bitmap_;
    TBitmap bitmapSelected_;
    TFont descriptionFont_;
    TFont unitFont_;
};
