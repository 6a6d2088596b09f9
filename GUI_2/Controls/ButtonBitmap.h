#pragma once
// A button drawn from pictures (up, pressed, mouse over, disabled), each
// painted over whatever lies under the button with its transparent colour
// left out, and an optional caption on top. Only the up picture's opaque
// pixels (the over picture's while there is no up picture) are clickable;
// without pictures the whole rectangle is.
#include "GUI_2/Controls/CustomPanel.h"

enum eTButtonState : uint8_t { ebs_DISABLED = 0, ebs_UNUSED = 1, ebs_UP = 2, ebs_DOWN = 3 };

class TButtonBitmap : public TCustomPanel {
    Q_OBJECT
public:
    explicit TButtonBitmap(QWidget* parent = nullptr);

    // Written directly; replaced by the up (or over) picture's transparent
    // colour whenever that picture changes.
    TColor TransparentColor = clWhite;
    bool ShowCaption = false;

    // The setters copy the picture; up and over rebuild the hit mask.
    void SetBitmapUp(const TBitmap& bitmap);
    void SetBitmapDown(const TBitmap& bitmap);
    void SetBitmapOver(const TBitmap& bitmap);
    void SetBitmapDisabled(const TBitmap& bitmap);
    const TBitmap& GetBitmapUp() const { return up_; }

    void SetEnabled(bool on);
    bool GetEnabled() const { return isEnabled(); }

    eTButtonState State() const { return state_; }
    bool MouseOver() const { return mouseOver_; }
    bool HasMask() const { return !mask_.isNull(); }
    // Inside the clickable shape: not a transparent pixel of the picture,
    // or anywhere in the rectangle without a mask.
    bool PtInMask(int x, int y) const;

protected:
    void Paint() override;
    void CaptionChanged() override { update(); }
    void FontChanged() override { update(); }
    void Resized() override { RebuildMask(); }
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void WMLButtonUp(TShiftState shift, int x, int y) override;
    void mousePressEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    // The picture for the present state.
    const TBitmap& Picture() const;
    // The mask from the up picture, or from the over picture while there is none.
    void RebuildMask();
    // Repaints at once, or only invalidates while enabled without an up picture.
    void Refresh();
    void ClickIfEnabled();

    TBitmap up_;
    TBitmap down_;
    TBitmap over_;
    TBitmap disabled_;
    eTButtonState state_ = ebs_UP;
    bool mouseOver_ = false;
    bool pressedInside_ = false;
    bool clickPending_ = false;
    QImage mask_;  // 1 = a transparent pixel of the picture stretched to the control
};
