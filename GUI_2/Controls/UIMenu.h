#pragma once
// A capsule-shaped touch entry with a caption and an optional square button
// at its right end: the main menu's entries and the setup pages' title. A
// press selects it (the owner clears Selected); every release fires OnClick,
// a release inside the button circle also OnButtonClick.
#include "GUI_2/Controls/CustomPanel.h"

class CUIMenu : public TCustomPanel {
    Q_OBJECT
public:
    explicit CUIMenu(QWidget* parent = nullptr);

    TNotifyEvent OnButtonClick;

    bool GetSelected() const { return selected_; }
    bool GetAutoFontHeight() const { return autoFontHeight_; }
    bool GetHasButton() const { return hasButton_; }
    TColor GetMenuColor() const { return menuColor_; }
    TColor GetSelectedColor() const { return selectedColor_; }
    TColor GetButtonColor() const { return buttonColor_; }
    TColor GetTopColor() const { return topColor_; }
    TColor GetBottomColor() const { return bottomColor_; }

    void SetSelected(bool on);
    void SetAutoFontHeight(bool on);
    void SetHasButton(bool on);
    void SetMenuColor(TColor c);
    void SetSelectedColor(TColor c);
    void SetButtonColor(TColor c);
    void SetTopColor(TColor c);
    void SetBottomColor(TColor c);

    bool PointInMask(int x, int y) const;
    TPoint HitCentre() const { return hitCentre_; }
    double HitRadius() const { return hitRadius_; }

protected:
    void Paint() override;
    void DrawShape();
    void DrawButton();
    void MakeMask();
    TRect ButtonRect() const;
    TRect GetOurTextRect() const;
    int FindFontHeight(const TRect& r) const;
    void DrawTextString(const TRect& r);
    void Resized() override { maskStale_ = true; }
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void WMLButtonUp(TShiftState shift, int x, int y) override;

private:
    bool selected_ = false;
    bool autoFontHeight_ = false;
    bool hasButton_ = false;
    TColor menuColor_ = clBtnFace;
    TColor selectedColor_ = RGB(248, 230, 0);
    TColor buttonColor_ = RGB(248, 230, 0);
    TColor topColor_ = clBlack;
    TColor bottomColor_ = clWhite;

    TPoint hitCentre_;
    double hitRadius_ = 10.0;
    bool maskStale_ = true;
    QSize maskSize_;  // the size the hit shape was computed for
};
