#pragma once
// A status tile of the run screen: a small label line at the top (LeftText),
// below it the value (the caption) followed by its unit (RightText), on a
// shape whose left, right or both ends may be rounded, edged along the top,
// the left and the rounded ends by a gradient from EndClr outside to StartClr
// inside. A text or font change redraws only the text area, at once.
#include "GUI_2/Controls/CustomPanel.h"

class TDisplayPanel : public TCustomPanel {
    Q_OBJECT
public:
    explicit TDisplayPanel(QWidget* parent = nullptr);

    const std::string& GetLeftText() const { return leftText_; }
    const std::string& GetRightText() const { return rightText_; }
    const TFont& GetLeftFont() const { return leftFont_; }
    const TFont& GetRightFont() const { return rightFont_; }
    TColor GetPanelClr() const { return panelClr_; }
    TColor GetStartClr() const { return startClr_; }
    TColor GetEndClr() const { return endClr_; }
    bool GetRoundedLeft() const { return roundedLeft_; }
    bool GetRoundedRight() const { return roundedRight_; }

    // Store (also an equal text or font) and redraw the texts at once.
    void SetLeftText(const std::string& text);
    void SetRightText(const std::string& text);
    void SetLeftFont(const TFont& font);
    void SetRightFont(const TFont& font);
    // Store a changed value and invalidate.
    void SetPanelClr(TColor c);
    void SetStartClr(TColor c);
    void SetEndClr(TColor c);
    void SetRoundedLeft(bool on);
    void SetRoundedRight(bool on);

    // The rectangle the texts are laid out in.
    TRect TextRect() const;
    // The part of TextRect below the label line (all of it without a label).
    TRect ValueLine() const;
    // The shape with its gradient edges, drawn onto any canvas of the panel's size.
    void DrawShape(TCanvas& c) const;
    // Fills the text area with PanelClr and draws the three texts.
    void DrawTheText(TCanvas& c) const;

protected:
    void Paint() override;
    void paintEvent(QPaintEvent* e) override;
    void CaptionChanged() override { RedrawTexts(); }
    void FontChanged() override { RedrawTexts(); }

private:
    void RedrawTexts();
    // The text area that is filled and redrawn: TextRect down to the bottom
    // edge, so the descenders below the baseline are redrawn with the texts.
    TRect TextBand() const;
    int LabelLineBottom() const;
    // Draws text on one line, its cell's bottom near the baseline; returns its width.
    int DrawTextString(TCanvas& c, const std::string& text, const TFont& font, int left, int baseline,
                       int right) const;
    template <typename T>
    void Change(T& field, T value) {
        if (field == value) return;
        field = value;
        update();
    }

    std::string leftText_;
    std::string rightText_;
    TFont leftFont_;
    TFont rightFont_;
    TColor panelClr_ = clBlack;
    TColor startClr_ = clWhite;
    TColor endClr_ = clBlack;
    bool roundedLeft_ = false;
    bool roundedRight_ = false;
    bool mitre_ = true;        // cut the straight strips at 45 degrees at square corners
    bool textsRequested_ = false;  // a text redraw is under way
    bool textsOnly_ = false;       // the paint under way covers only the text area
};
