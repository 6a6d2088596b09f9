/*
 * Projects ground points and lines into a tilted perspective picture. Each point is turned about
 * the centre by TurnX and TurnY, laid back by Tilt, which also gives its depth, and divided by
 * that depth in ToPixel. SetView supplies the centre and angles these steps share, so it has to
 * run before them, and after SetImplementWidth, which discards the window. ProjectLine adds
 * clipping by depth and, on request, by the picture's edges.
 */
#include "GUI_2/MappingTransformationEngine3D.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "API/Geometry/Line.h"
#include "GUI_2/ClippingEngine.h"
#include "GUI_2/PixelRange.h"

namespace {
constexpr double kMinZoomWidth = 25.0;
constexpr double kMaxZoomWidth = 1000000.0;
constexpr double kDegToRad = std::numbers::pi / 180.0;
}  // namespace

CMappingTransformationEngine3D::CMappingTransformationEngine3D(int widthPx, int heightPx, double implementWidth)
    : CViewWindow(widthPx, heightPx, 0.2), ImplementWidth(implementWidth), ThreeQuarterWidth(0.75 * implementWidth)
{
}

CMappingTransformationEngine3D::~CMappingTransformationEngine3D() = default;

void CMappingTransformationEngine3D::SetImplementWidth(double w)
{
    ImplementWidth = w;
    ThreeQuarterWidth = 0.75 * w;
    // Equal bounds of 1.0 mark the window as unplaced, so any zoom is lost here and SetView has to
    // follow before anything is projected. An implement of 24 m then gives a window of 36 m.
    MinX = MinY = MaxX = MaxY = 1.0;
}

void CMappingTransformationEngine3D::Resize(int widthPx, int heightPx)
{
    ResizeWindow(widthPx, heightPx, GetDefaultWidth());
}

void CMappingTransformationEngine3D::SetView(double centreX, double centreY, double headingDeg, double tiltDeg)
{
    CentreX = centreX;
    CentreY = centreY;
    CentreDepth = 0.0;
    HeadingSin = std::sin(headingDeg * kDegToRad);
    HeadingCos = std::cos(headingDeg * kDegToRad);
    TiltSin = std::sin(tiltDeg * kDegToRad);
    TiltCos = std::cos(tiltDeg * kDegToRad);
    CentreOn(centreX, centreY, GetDefaultWidth());
}

void CMappingTransformationEngine3D::Zoom(double factor)
{
    const double w = MaxX - MinX;
    const double h = MaxY - MinY;
    // The anchor point is taken before the bounds move, so that CentreOn can put the same ground
    // point back at the same fractions.
    const double ax = MinX + w * AnchorX;
    const double ay = MinY + h * AnchorY;
    double n = w * factor;
    // Written so that a NaN ends at the minimum width.
    if (!(n >= kMinZoomWidth)) n = kMinZoomWidth;
    if (n > kMaxZoomWidth) n = kMaxZoomWidth;
    MinX -= (n - w) / 2.0;
    MaxX += (n - w) / 2.0;
    CentreOn(ax, ay, GetDefaultWidth());
}

void CMappingTransformationEngine3D::ZoomIn() { Zoom(0.82); }
// The two factors are not inverses: 100 m zoomed in and out again gives 82 m and then 98.4 m.
void CMappingTransformationEngine3D::ZoomOut() { Zoom(1.2); }

double CMappingTransformationEngine3D::TurnX(double x, double y) const
{
    return CentreX + (x - CentreX) * HeadingCos - (y - CentreY) * HeadingSin;
}

double CMappingTransformationEngine3D::TurnY(double x, double y) const
{
    return CentreY + (x - CentreX) * HeadingSin + (y - CentreY) * HeadingCos;
}

CMappingTransformationEngine3D::TViewPoint CMappingTransformationEngine3D::Tilt(double x1, double y1) const
{
    // About the window's near edge; ground points have z = 0.
    const double Y = y1 - MinY;
    const double Z = 0.0 - CentreDepth;
    // With CentreDepth 0, a point 100 m beyond the near edge at a tilt of 40 degrees lands about
    // 76.6 m up with a depth of about 64.3 m. Points on the near edge keep depth 0, and those
    // behind it get a negative depth.
    return {x1, MinY + (Y * TiltCos - Z * TiltSin), CentreDepth + (Y * TiltSin + Z * TiltCos)};
}

void CMappingTransformationEngine3D::ToPixel(const TViewPoint& v, double* px, double* py) const
{
    // Depth 0 keeps true scale and depth 25 halves the distance from the centre at the default
    // EyeDistance. A point more than EyeDistance behind the picture plane makes d negative and
    // comes out mirrored, which is why ProjectLine clips by depth first.
    double d = EyeDistance + v.z;
    if (d == 0.0) d = 1e-17;
    const double xp = CentreX + EyeDistance * (v.x - CentreX) / d;
    const double yp = CentreY + EyeDistance * (v.y - CentreY) / d;
    *px = std::trunc((xp - MinX) * ScaleX + ScreenLeft);
    *py = ScreenBottom - std::trunc((yp - MinY) * ScaleY + ScreenTop);
}

void CMappingTransformationEngine3D::WorldToPixel(double x, double y, double* px, double* py) const
{
    ToPixel(Tilt(TurnX(x, y), TurnY(x, y)), px, py);
}

bool CMappingTransformationEngine3D::WorldToScreen(double x, double y, int64_t* px, int64_t* py) const
{
    double fx = 0.0, fy = 0.0;
    WorldToPixel(x, y, &fx, &fy);
    // The first call may already have written *px when the second one fails, so both are reset.
    if (!SaturatePixel(fx, *px) || !SaturatePixel(fy, *py)) {
        *px = 0;
        *py = 0;
        return false;
    }
    return true;
}

int64_t CMappingTransformationEngine3D::GetImplementPixelWidth(double x, double y) const
{
    // The crossbar uses the point's own easting and its turned northing.
    const double y1 = TurnY(x, y);
    double lx = 0.0, ly = 0.0, rx = 0.0, ry = 0.0;
    // Both ends share y1 and therefore the same depth, so the bar stays level and only the x
    // pixels matter.
    ToPixel(Tilt(x - ImplementWidth / 2.0, y1), &lx, &ly);
    ToPixel(Tilt(x + ImplementWidth / 2.0, y1), &rx, &ry);
    int64_t l = 0, r = 0;
    if (!SaturatePixel(lx, l) || !SaturatePixel(rx, r)) return 0;
    return r - l;
}

// The caller's a and b are written only at the very end, so they still hold ground coordinates
// whenever this returns false.
bool CMappingTransformationEngine3D::ProjectLine(CVector3D* a, CVector3D* b, bool clipToScreen) const
{
    TViewPoint A = Tilt(TurnX(a->x, a->y), TurnY(a->x, a->y));
    TViewPoint B = Tilt(TurnX(b->x, b->y), TurnY(b->x, b->y));

    // Depth clipping.
    if ((A.z < NearDepth && B.z < NearDepth) || (A.z > FarDepth && B.z > FarDepth)) return false;
    const auto along = [&](double t) {
        return TViewPoint{A.x + (B.x - A.x) * t, A.y + (B.y - A.y) * t, 0.0};
    };
    // Exactly one end lies before the near limit, so the depths differ and the division cannot be
    // by zero. Depths -10 and 30 with a limit of 0 give t = 0.25. The new end's z is set to the
    // limit itself, free of rounding.
    if ((A.z < NearDepth) != (B.z < NearDepth)) {
        TViewPoint p = along((NearDepth - A.z) / (B.z - A.z));
        p.z = NearDepth;
        (A.z < NearDepth ? A : B) = p;
    }
    if ((A.z > FarDepth) != (B.z > FarDepth)) {
        TViewPoint p = along((FarDepth - A.z) / (B.z - A.z));
        p.z = FarDepth;
        (A.z > FarDepth ? A : B) = p;
    }

    double ax = 0.0, ay = 0.0, bx = 0.0, by = 0.0;
    ToPixel(A, &ax, &ay);
    ToPixel(B, &bx, &by);
    // A NaN depth fails the comparisons above or spreads into the cut point, so it is caught here,
    // ahead of the clipper.
    if (std::isnan(ax) || std::isnan(ay) || std::isnan(bx) || std::isnan(by)) return false;

    if (clipToScreen) {
        CLine line(ax, ay, bx, by);
        if (CClippingEngine(0.0, 0.0, ScreenRight, ScreenBottom).ClipLine(line) == CClippingEngine::kClipOutside)
            return false;
        ax = line.Start.x;
        ay = line.Start.y;
        bx = line.End.x;
        by = line.End.y;
    }
    if (!SaturateSegment(ax, ay, bx, by)) return false;
    a->x = ax;
    a->y = ay;
    b->x = bx;
    b->y = by;
    return true;
}
