#pragma once
// The plain panels the pages are built from: a filled rectangle with an
// optional one-pixel border or bevel and a caption (vertically centred,
// aligned left or centred), and an image box that stretches a bitmap over
// itself.
#include "GUI_2/Controls/CustomPanel.h"

class TFormPanel : public TCustomPanel {
    Q_OBJECT
public:
    explicit TFormPanel(QWidget* parent = nullptr);

    TAlignment Alignment = taCenter;
    bool SingleBorder = false;         // a one-pixel black frame
    TBevelCut BevelOuter = bvNone;     // bvLowered / bvRaised: a one-pixel bevel
    int BorderWidth = 0;               // space inside the frame, in the panel colour

    // The area inside frame, bevel and border.
    TRect InnerRect() const;

protected:
    void Paint() override;
};

class TImageBox : public TCustomPanel {
    Q_OBJECT
public:
    explicit TImageBox(QWidget* parent = nullptr);
    TBitmap& Picture() { return picture_; }

protected:
    void Paint() override;

private:
    TBitmap picture_;
};
