#pragma once
// A one-line information strip of four columns, each a description, a
// highlighted value and a unit on a common baseline, over an optional
// picture. Without AutoPaint nothing is redrawn until DoRePaint.
#include <array>

#include "GUI_2/Controls/CustomPanel.h"

class TInfoPanel : public TCustomPanel {
    Q_OBJECT
public:
    explicit TInfoPanel(QWidget* parent = nullptr);

    // Copies the picture; repaints when auto-painting.
    void SetBitmap(const TBitmap& bitmap);
    // Switching it on invalidates.
    void SetAutoPaint(bool on);
    void SetHiLiteFont(const TFont& font);
    void SetRightOffset(int offset);
    // Column 1..4; a changed text repaints when auto-painting.
    void SetDescription(int column, const std::string& text);
    void SetValue(int column, const std::string& text);
    void SetUnit(int column, const std::string& text);

    void SetDescription1(const std::string& t) { SetDescription(1, t); }
    void SetDescription2(const std::string& t) { SetDescription(2, t); }
    void SetDescription3(const std::string& t) { SetDescription(3, t); }
    void SetDescription4(const std::string& t) { SetDescription(4, t); }
    void SetValue1(const std::string& t) { SetValue(1, t); }
    void SetValue2(const std::string& t) { SetValue(2, t); }
    void SetValue3(const std::string& t) { SetValue(3, t); }
    void SetValue4(const std::string& t) { SetValue(4, t); }
    void SetUnit1(const std::string& t) { SetUnit(1, t); }
    void SetUnit2(const std::string& t) { SetUnit(2, t); }
    void SetUnit3(const std::string& t) { SetUnit(3, t); }
    void SetUnit4(const std::string& t) { SetUnit(4, t); }

    bool GetAutoPaint() const { return autoPaint_; }
    int GetRightOffset() const { return rightOffset_; }
    const TFont& GetHiLiteFont() const { return hiLiteFont_; }
    const std::string& GetDescription(int column) const { return columns_.at(column - 1).Description; }
    const std::string& GetValue(int column) const { return columns_.at(column - 1).Value; }
    const std::string& GetUnit(int column) const { return columns_.at(column - 1).Unit; }

    int BorderWidth = 0;

    // Paints at once.
    void DoRePaint();
    // The picture's rectangle and column 1..4 at the present size.
    TRect PictureRect() const;
    TRect ColumnRect(int column) const;

protected:
    void Paint() override;
    void CaptionChanged() override { RePaintWhenAuto(); }
    void FontChanged() override { RePaintWhenAuto(); }

private:
    struct TColumn {
        std::string Description;
        std::string Value;
        std::string Unit;
    };
    void RePaintWhenAuto();
    void SetText(std::string& field, const std::string& text);
    int Baseline(int columnTop, int columnHeight) const;

    TBitmap bitmap_;
    bool autoPaint_ = false;
    TFont hiLiteFont_;
    int rightOffset_ = 0;
    std::array<TColumn, 4> columns_;
};
