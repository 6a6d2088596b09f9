#pragma once
// The world window shared by the map's and the guidance view's transforms: a
// rectangle in field metres whose width is the zoom and whose height follows
// the picture's aspect, placed so that a centre point sits at the anchor
// fractions. All members are public; the transforms' users read them.

class CViewWindow {
public:
    // Where the centre point sits across (0 left, 1 right) and up
    // (0 bottom, 1 top) the window.
    double AnchorX = 0.5;
    double AnchorY;
    // World window, metres; all 1.0 while not yet placed.
    double MinX = 1.0, MinY = 1.0, MaxX = 1.0, MaxY = 1.0;
    // Screen rectangle: 0, picture width, 0, picture height.
    int ScreenLeft = 0, ScreenRight = 0, ScreenTop = 0, ScreenBottom = 0;
    double ScaleX = 1.0, ScaleY = 1.0;  // pixels per metre
    double PictureWidth = 0.0, PictureHeight = 0.0;
    double Aspect = 1.0;  // picture height / width; 1.0 when a side is 0

    bool IsPlaced() const { return !(MinX == 1.0 && MinY == 1.0 && MaxX == 1.0 && MaxY == 1.0); }

protected:
    CViewWindow(int widthPx, int heightPx, double anchorY);
    ~CViewWindow() = default;

    void SetScreen(int widthPx, int heightPx);
    // Places (cx, cy) at the anchor fractions, keeping the width, or giving
    // `defaultWidth` to an unplaced window.
    void CentreOn(double cx, double cy, double defaultWidth);
    // New picture size; the window keeps its width and anchor point.
    void ResizeWindow(int widthPx, int heightPx, double defaultWidth);
    void UpdateScales();
};
