#pragma once
// Field coordinates (UTM easting/northing, metres) to pixels of a top-down
// map picture, turned so that the machine's heading points up. The world
// window's width is the zoom; its height follows the picture's aspect, so a
// metre is as long across the picture as up it.
//
//   CMappingTransformationEngine t(400, 300, rigWidth, false);
//   t.SetViewWidth(storedWidth);
//   t.SetCentreAndHeading(antenna.x, antenna.y, heading);   // before drawing
//   int px, py;
//   if (t.WorldToScreen(x, y, &px, &py)) ...
//
// All members are public: the map layers read the window, callers may set
// the anchor fractions. Screen thread only.
#include "GUI_2/ViewWindow.h"

class CMappingTransformationEngine : public CViewWindow {
public:
    // The window stays unplaced (all bounds 1.0) until the first centring.
    CMappingTransformationEngine(int widthPx, int heightPx, double implementWidth, bool fixedView);
    virtual ~CMappingTransformationEngine();

    // The window and the anchor fractions (0.5 across, 0.4 up): CViewWindow.
    double ImplementWidth;  // metres: sets the default and smallest window width
    double RotationX = 0.0, RotationY = 0.0;
    double HeadingCos = 1.0, HeadingSin = 0.0;
    bool FixedView;  // no rotation and no zoom steps

    // New picture size; the window keeps its width and anchor point.
    void Resize(int widthPx, int heightPx);
    // Turns the map about (centreX, centreY) so the heading points up and
    // places that point at the anchor fractions, keeping the window width
    // (the default width when unplaced).
    void SetCentreAndHeading(double centreX, double centreY, double headingDeg);
    // One zoom step about the window's middle; nothing in fixed view.
    void ZoomIn();
    void ZoomOut();
    // Clamped to [default width, 1,000,000] and raised onto the zoom grid.
    void SetViewWidth(double widthM);

    // Pixel of a field point, saturated (PixelRange.h); false, and 0 in
    // both, when the point has no pixel (a NaN somewhere).
    bool WorldToScreen(double x, double y, int* px, int* py) const;
    // The same pixel as an unsaturated double (already truncated), for
    // callers that cut lines themselves (SaturateSegment).
    void WorldToPixel(double x, double y, double* px, double* py) const;

    double GetViewWidth() const { return MaxX - MinX; }
    int GetViewWidthMetres() const;
    int GetViewHeightMetres() const;

    // 10 x (trunc(implement width x 0.1) + 1): 24 m gives 30, 20 m gives 30.
    double GetDefaultWidth() const;

private:
    // Width clamped to [default, 1e6]; the window grows about its middle.
    void SetWidthAboutMiddle(double newWidth);
};
