#pragma once
// The wide value tile of the variable-rate block: description, value and a
// units or state line in its left part (a = 128 % of the height wide), an
// optional bin-level gauge at the left edge, an optional rate button with an
// above/below mark, and to the right an area and a weight line.
#include "GUI_2/Controls/ValueTileBase.h"

enum eRateType : uint8_t { ert_DEFAULT = 0, ert_ABOVE = 1, ert_BELOW = 2 };
enum eeNumValueType : uint8_t { eenvt_INT = 0, eenvt_DOUBLE = 1 };
enum eegGradientStyle : uint8_t {
    eeggs_HORIZONTAL = 0,
    eeggs_VERTICAL = 1,
    eeggs_ELLIPTIC = 2,
    eeggs_RECTANGLE = 3,
    eeggs_VERT_CENTER = 4,
    eeggs_HORIZ_CENTER = 5,
};
enum eegOrientation : uint8_t { eego_HORIZONTAL = 0, eego_VERTICAL = 1 };

class TStraightValueControlWide : public TValueTileBase {
    Q_OBJECT
public:
    explicit TStraightValueControlWide(QWidget* parent = nullptr);

    bool GetShowAll() const { return showAll_; }
    bool GetShowRateButton() const { return showRateButton_; }
    eRateType GetRateType() const { return rateType_; }
    const std::string& GetArea() const { return area_; }
    const std::string& GetWeight() const { return weight_; }
    eeNumValueType GetValueType() const { return decimal_ ? eenvt_DOUBLE : eenvt_INT; }
    eegGradientStyle GetGradientStyle() const { return eegGradientStyle(gauge_.Style); }
    eegOrientation GetOrientation() const { return gauge_.Vertical ? eego_VERTICAL : eego_HORIZONTAL; }

    // Store a changed value, then the repaint rule.
    void SetShowAll(bool on);
    void SetShowRateButton(bool on);
    void SetRateType(eRateType type);
    void SetArea(const std::string& text);
    void SetWeight(const std::string& text);
    void SetGradientStyle(eegGradientStyle style);
    void SetOrientation(eegOrientation orientation);
    // Converts the caption to the new type (see the .cpp), then the repaint rule.
    void SetValueType(eeNumValueType type);

    TRect GetGuageRect() const;
    TRect GetButtonRect() const;
    void PaintContent(TCanvas& c) override;

private:
    void DrawButton(TCanvas& c) const;

    bool showAll_ = false;
    bool showRateButton_ = false;
    eRateType rateType_ = ert_DEFAULT;
    std::string area_;
    std::string weight_;
};
