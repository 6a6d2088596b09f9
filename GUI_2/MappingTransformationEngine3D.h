#pragma once
// The guidance view's perspective: the ground ahead of the machine seen from
// behind and above. A world window placed at anchor fractions around a
// centre point (as the 2D transform's), tilted about its near edge and
// divided by depth, so that run lines run towards a horizon.
//
//   CMappingTransformationEngine3D t(w, h, rigWidth);
//   // before every drawing:
//   t.Resize(w, h);
//   t.SetImplementWidth(rigWidth);       // unplaces: width 1.5 x implement
//   t.SetView(antenna.x, antenna.y, gpsHeading, 40.0);
//   CVector3D a(x1, y1, 0), b(x2, y2, 0);
//   if (t.ProjectLine(&a, &b, true)) ... draw a-b (pixels) ...
//
// Pixel values are saturated (PixelRange.h); a NaN leaves a point or line
// undrawn. All members are public. Screen thread only.
#include <cstdint>

#include "GUI_2/Vector3D.h"
#include "GUI_2/ViewWindow.h"

class CMappingTransformationEngine3D : public CViewWindow {
public:
    CMappingTransformationEngine3D(int widthPx, int heightPx, double implementWidth);
    virtual ~CMappingTransformationEngine3D();

    // The window and the anchor fractions (0.5 across, 0.2 up): CViewWindow.
    int EyeDistance = 25;  // metres in front of the picture plane
    double NearDepth = 0.0;  // depth range kept by ProjectLine, metres
    double FarDepth = 1000.0;
    double CentreX = 0.0, CentreY = 0.0, CentreDepth = 0.0;
    double HeadingSin = 0.0, HeadingCos = 1.0;
    double TiltSin = 0.0, TiltCos = 1.0;
    double ImplementWidth;
    double ThreeQuarterWidth;  // the default window width is twice this

    // Also unplaces the window, so the next centring uses 1.5 x w.
    void SetImplementWidth(double w);
    // New picture size; the window keeps its width and anchor point.
    void Resize(int widthPx, int heightPx);
    void SetView(double centreX, double centreY, double headingDeg, double tiltDeg);
    // Window width x 0.82 and x 1.2 (25 m .. 1,000,000 m), anchor point still.
    void ZoomIn();
    void ZoomOut();

    // Pixel of a ground point, no depth clipping (for points near the
    // centre); saturated, false and 0 in both when it has no pixel.
    bool WorldToScreen(double x, double y, int64_t* px, int64_t* py) const;
    // The same pixel as an unsaturated double (already truncated).
    void WorldToPixel(double x, double y, double* px, double* py) const;
    // On-screen width of an implement-wide crossbar at that ground point;
    // 0 when it has none.
    int64_t GetImplementPixelWidth(double x, double y) const;
    // Projects the ground segment a-b (z ignored) with depth clipping, and
    // with clipToScreen also cut to the picture. On success a and b hold
    // pixel coordinates (within +-2^30, direction kept); false when nothing
    // of it is to be drawn.
    bool ProjectLine(CVector3D* a, CVector3D* b, bool clipToScreen) const;

    double GetDefaultWidth() const { return 2.0 * ThreeQuarterWidth; }

private:
    struct TViewPoint {
        double x, y, z;  // turned x, tilted y, depth
    };
    void Zoom(double factor);
    double TurnX(double x, double y) const;
    double TurnY(double x, double y) const;
    TViewPoint Tilt(double x1, double y1) const;
    // Perspective divide and pixels, unsaturated.
    void ToPixel(const TViewPoint& v, double* px, double* py) const;
};
