#pragma once
// The touch row of every setup page: a caption band with a round action
// button at its right end, and below it a value line of description, value
// and units. A row shows a text or is bound to the page's int, double or text
// variable, which it steps in place by a step the user widens or narrows;
// while a value changes, the digit the next step changes is drawn inverted.
//
// Setters store a changed value; shape and colour setters invalidate the row,
// value and text setters repaint only the value line at once (stepping under
// auto-repeat repaints little). The hit circle of the button is the one the
// last paint computed.
#include <cstdint>
#include <string>

#include "GUI_2/Controls/CustomPanel.h"

enum eMenuSState : uint8_t { emss_NORMAL = 0, emss_SELECTED = 1, emss_TOGGLE = 2, emss_EDIT = 3 };
enum eMenuType : uint8_t { emt_STRING = 0, emt_INTEGER = 1, emt_DOUBLE = 2, emt_STRING_PTR = 3 };
enum eButtonType : uint8_t { ebt_DRILL_DOWN = 0, ebt_TOGGLE = 1 };

class CUIMenuItem : public TCustomPanel {
    Q_OBJECT
public:
    explicit CUIMenuItem(QWidget* parent = nullptr);

    TNotifyEvent OnButtonClick;
    // Called when the row is about to leave emss_NORMAL; clearing CanSelect vetoes.
    TNotifyEvent OnSelected;
    bool CanSelect = true;
    // Stored without a repaint (SetActiveButtonColor repaints).
    TColor ActiveButtonColor = clGreen;

    TColor GetMenuColor() const { return menuColor_; }
    TColor GetSelectedColor() const { return selectedColor_; }
    TColor GetToggleColor() const { return toggleColor_; }
    TColor GetEditColor() const { return editColor_; }
    TColor GetButtonColor() const { return buttonColor_; }
    TColor GetTopColor() const { return topColor_; }
    TColor GetBottomColor() const { return bottomColor_; }
    eMenuSState GetMenuState() const { return menuState_; }
    bool GetAutoFontHeight() const { return autoFontHeight_; }
    bool GetHasButton() const { return hasButton_; }
    bool GetDisplayText() const { return displayText_; }
    bool GetBottomDoubleTextHeight() const { return bottomDoubleTextHeight_; }
    const std::string& GetDescription() const { return description_; }
    const std::string& GetValue() const { return value_; }
    const std::string& GetUnits() const { return units_; }
    int GetIntMin() const { return intMin_; }
    int GetIntMax() const { return intMax_; }
    double GetDoubleMin() const { return doubleMin_; }
    double GetDoubleMax() const { return doubleMax_; }
    int GetDecimalPlaces() const { return decimalPlaces_; }
    eMenuType GetMenuType() const { return menuType_; }
    eButtonType GetButtonType() const { return buttonType_; }

    void SetMenuColor(TColor c);
    void SetSelectedColor(TColor c);
    void SetToggleColor(TColor c);
    void SetEditColor(TColor c);
    void SetButtonColor(TColor c);
    void SetActiveButtonColor(TColor c);
    void SetTopColor(TColor c);
    void SetBottomColor(TColor c);
    void SetMenuState(eMenuSState s);
    void SetAutoFontHeight(bool on);
    void SetHasButton(bool on);
    void SetDisplayText(bool on);
    void SetBottomDoubleTextHeight(bool on);
    void SetDescription(const std::string& text);
    void SetValue(const std::string& text);
    void SetUnits(const std::string& text);
    void SetMenuType(eMenuType t);
    void SetButtonType(eButtonType t);

    // Binding: the row changes the variable in place; the caller keeps it
    // alive while bound. Binding clamps it to the limits.
    void SetIntValue(int* variable);
    void SetDoubleValue(double* variable);
    // The same without the clamp: a stored value outside the limits is shown
    // as it is (the limits bound what the arrows enter, not what is shown).
    void ShowIntAsStored(int* variable);
    void ShowDoubleAsStored(double* variable);
    void SetValuePtr(std::string* variable);
    int* BoundIntPtr() const { return boundInt_; }
    double* BoundDoublePtr() const { return boundDouble_; }
    std::string* BoundTextPtr() const { return boundText_; }
    void ForceValueReDraw();

    // Each limit is ignored unless it stays on its side of the other one.
    void SetIntMin(int v);
    void SetIntMax(int v);
    void SetDoubleMin(double v);
    void SetDoubleMax(double v);
    // 0..3; anything else is ignored.
    void SetDecimalPlaces(int n);

    void Increment();
    void Decrement();
    void InitStep();
    void IncrementStep();
    void DecrementStep();
    int IntStep() const { return intStep_; }
    double DoubleStep() const { return doubleStep_; }

    // Where the page places its in-place text editor (row coordinates).
    TRect GetClientRectOffsets() const;
    // 1-based position in text of the character the current step changes;
    // 0 for an empty text. Changes nothing.
    int SetSelected(const std::string& text);
    std::string DoFormatFloat(double x) const;
    bool PointInMask(int x, int y) const;
    TPoint HitCentre() const { return hitCentre_; }
    double HitRadius() const { return hitRadius_; }

    // Layout at the present size (no side effects).
    TRect ButtonRect() const;
    TRect GetTopTextRect() const;
    TRect GetBottomTextRect() const;
    // The text the value line shows as its value.
    std::string ValueText() const;
    // The row's font as the caption is drawn in it (the auto height applied).
    TFont CaptionFont() const;

protected:
    void Paint() override;
    void paintEvent(QPaintEvent* e) override;
    void CaptionChanged() override { update(); }
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void WMLButtonUp(TShiftState shift, int x, int y) override;

    void DrawShape();
    void DrawButton();
    int FindFontHeight(const TRect& r) const;
    void DrawTextString(const TRect& r);
    void DrawDescriptionValueUnits();
    int GetOverallTextWidth(int a, const std::string& value);
    // One piece of the value line at left, on the baseline; returns its width.
    int DrawTextString(int left, int baseline, const std::string& text, int height);
    int DrawTextValue(int left, int baseline, const std::string& text, int height);
    TRect GetButtonRect();  // also computes the hit circle

private:
    // The value line at once: a synchronous paint of its rectangle only.
    void RedrawValue();
    TColor StateColor() const;
    int TextWidthAt(const std::string& text, int height);

    TColor menuColor_ = clBtnFace;
    TColor selectedColor_ = RGB(248, 230, 0);
    TColor toggleColor_ = RGB(192, 220, 192);
    TColor editColor_ = RGB(166, 202, 240);
    TColor buttonColor_ = RGB(248, 230, 0);
    TColor topColor_ = clBlack;
    TColor bottomColor_ = clWhite;
    eMenuSState menuState_ = emss_NORMAL;
    bool autoFontHeight_ = true;
    bool hasButton_ = true;
    bool displayText_ = true;
    bool bottomDoubleTextHeight_ = false;
    std::string description_;
    std::string value_;
    std::string units_;
    int intMin_ = 0;
    int intMax_ = 100;
    double doubleMin_ = 0.0;
    double doubleMax_ = 100.0;
    int decimalPlaces_ = 0;
    eMenuType menuType_ = emt_STRING;
    eButtonType buttonType_ = ebt_DRILL_DOWN;

    int* boundInt_ = nullptr;
    double* boundDouble_ = nullptr;
    std::string* boundText_ = nullptr;
    int intStep_ = 1;
    double doubleStep_ = 0.1;
    TPoint hitCentre_;
    double hitRadius_ = 10.0;
    bool valueOnly_ = false;  // the paint in progress is the value line's
};
