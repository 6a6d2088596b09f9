#pragma once
// Base of the self-painted touch components: a widget that paints itself
// completely through a canvas, with the caption, font, colour and mouse
// events the components share. Paint draws on `Canvas`, which is set only
// while painting; PaintTo paints onto any canvas (tests record the calls).
#include <QWidget>
#include <functional>
#include <string>

#include "GUI_2/Platform/Canvas.h"
#include "GUI_2/Platform/Keys.h"

enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

using TNotifyEvent = std::function<void(QWidget* sender)>;
using TMouseEvent = std::function<void(QWidget* sender, TMouseButton button, TShiftState shift, int x, int y)>;

class TCustomPanel : public QWidget {
    Q_OBJECT
public:
    explicit TCustomPanel(QWidget* parent = nullptr);

    TNotifyEvent OnClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseMove;
    TMouseEvent OnMouseUp;

    TColor GetColor() const { return color_; }
    void SetColor(TColor c);
    const std::string& GetCaption() const { return caption_; }
    void SetCaption(const std::string& caption);
    const TFont& GetFont() const { return font_; }
    void SetFont(const TFont& font);
    int Width() const { return width(); }
    int Height() const { return height(); }
    TRect ClientRect() const { return Rect(0, 0, width(), height()); }

    void PaintTo(TCanvas& canvas);

protected:
    virtual void Paint() = 0;
    // A caption or font change (default: invalidate).
    virtual void CaptionChanged() { update(); }
    virtual void FontChanged() { update(); }
    // The size changed (the can-resize notification).
    virtual void Resized() {}
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseMove(TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    // The left-button release; default: Click, then MouseUp.
    virtual void WMLButtonUp(TShiftState shift, int x, int y);
    void Click();
    // Changes the font without the change notification (used while painting).
    void SetFontQuietly(const TFont& font) { font_ = font; }

    TCanvas* Canvas = nullptr;

    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    TColor color_ = clBtnFace;
    std::string caption_;
    TFont font_;
};

// Frames rect with `width` lines of top colour on the top and left and bottom
// colour on the bottom and right, and shrinks it by the width.
void Frame3D(TCanvas& canvas, TRect& rect, TColor top, TColor bottom, int width);

// The bevels and border of a panel, from the outside in.
struct TPanelFrame {
    TBevelCut BevelOuter = bvRaised;
    TBevelCut BevelInner = bvNone;
    int BevelWidth = 1;
    int BorderWidth = 0;
};
// Draws the outer bevel (hi on the top and left, shadow on the bottom and
// right, exchanged for a lowered bevel), a border in `border`, then the inner
// bevel, shrinking rect by each; with a null canvas it only shrinks rect.
void DrawPanelFrame(TCanvas* canvas, TRect& rect, const TPanelFrame& frame, TColor hi, TColor shadow, TColor border);
