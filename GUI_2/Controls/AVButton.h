#pragma once
// The touch button of every screen: a rounded button in three layers
// (outline, a ring in the text colour, the face) with a caption or an arrow
// glyph, drawn reversed while pressed. OnClick fires for every release of a
// press the button received; OnMouseUp only for a release inside the rounded
// shape (the screens start and stop auto-repeat with OnMouseDown/OnMouseUp).
// A disabled button that is not pressed shows its face and caption in the
// disabled colours, so a locked page does not offer what it refuses.
#include "GUI_2/Controls/CustomPanel.h"

enum eAVButtonType : uint8_t {
    ebt_TEXT = 0,
    ebt_DOWN = 1,
    ebt_UP = 2,
    ebt_LEFT = 3,
    ebt_RIGHT = 4,
    ebt_PAGEDOWN = 5,
    ebt_PAGEUP = 6,
};

class CAVButton : public TCustomPanel {
    Q_OBJECT
public:
    explicit CAVButton(QWidget* parent = nullptr);

    TColor GetTextColor() const { return textColor_; }
    TColor GetButtonColor() const { return buttonColor_; }
    TColor GetOutlineColor() const { return outlineColor_; }
    TColor GetRevTextColor() const { return revTextColor_; }
    TColor GetRevButtonColor() const { return revButtonColor_; }
    TColor GetRevOutlineColor() const { return revOutlineColor_; }
    eAVButtonType GetButtonType() const { return buttonType_; }
    bool GetAutoFontHeight() const { return autoFontHeight_; }
    bool GetIsPressed() const { return isPressed_; }
    TColor GetDisabledTextColor() const { return disabledTextColor_; }
    TColor GetDisabledButtonColor() const { return disabledButtonColor_; }

    void SetTextColor(TColor c);
    void SetButtonColor(TColor c);
    void SetOutlineColor(TColor c);
    void SetRevTextColor(TColor c);
    void SetRevButtonColor(TColor c);
    void SetRevOutlineColor(TColor c);
    void SetButtonType(eAVButtonType t);
    void SetAutoFontHeight(bool on);
    void SetIsPressed(bool pressed);
    void SetDisabledTextColor(TColor c);
    void SetDisabledButtonColor(TColor c);

    // Recomputes the hit shape; PointInMask tests a point against it.
    void UpdateMask();
    bool PointInMask(int x, int y) const;

protected:
    void Paint() override;
    void DrawShape();
    TRect GetOurTextRect() const;
    int FindFontHeight(const TRect& r) const;
    void DrawTextString(const TRect& r);
    void Resized() override { RefreshMask(); }
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void WMLButtonUp(TShiftState shift, int x, int y) override;

private:
    // The hit shape for the current size: a touch on a button that was
    // never painted (hidden until now, covered) still hits its shape.
    void RefreshMask();
    // The colours drawn now: pressed, disabled or plain.
    TColor ShownTextColor() const;
    TColor ShownButtonColor() const;

    TColor textColor_ = clWhite;
    TColor buttonColor_ = clBlack;
    TColor outlineColor_ = clBlack;
    TColor revTextColor_ = clWhite;
    TColor revButtonColor_ = clTeal;
    TColor revOutlineColor_ = clTeal;
    TColor disabledTextColor_ = RGB(96, 96, 96);
    TColor disabledButtonColor_ = RGB(192, 192, 192);
    eAVButtonType buttonType_ = ebt_TEXT;
    bool autoFontHeight_ = true;
    bool isPressed_ = false;

    TPoint centre1_;
    TPoint centre2_;
    double radius_ = 1.0;
    bool maskStale_ = true;
    QSize maskSize_;  // the size the hit shape was computed for
};
