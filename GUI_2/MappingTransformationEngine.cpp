/*
 * Maps field points to pixels by way of a world window in metres. Resize and SetCentreAndHeading
 * place the window through the base class, while the zoom methods end in SetWidthAboutMiddle,
 * which clamps the width and refreshes the scales. WorldToPixel reads the window, the scales and
 * the stored rotation, so a centring has to come before points are drawn.
 */
#include "GUI_2/MappingTransformationEngine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "GUI_2/PixelRange.h"

namespace {
constexpr double kMaxViewWidth = 1000000.0;
constexpr double kZoomOutCeiling = 20000.0;
}  // namespace

CMappingTransformationEngine::CMappingTransformationEngine(int widthPx, int heightPx, double implementWidth,
                                                           bool fixedView)
    : CViewWindow(widthPx, heightPx, 0.4), ImplementWidth(implementWidth), FixedView(fixedView)
{
}

CMappingTransformationEngine::~CMappingTransformationEngine() = default;

double CMappingTransformationEngine::GetDefaultWidth() const
{
    return 10.0 * (std::trunc(ImplementWidth * 0.1) + 1.0);
}

void CMappingTransformationEngine::Resize(int widthPx, int heightPx)
{
    ResizeWindow(widthPx, heightPx, GetDefaultWidth());
}

void CMappingTransformationEngine::SetCentreAndHeading(double centreX, double centreY, double headingDeg)
{
    const double a = headingDeg * (std::numbers::pi / 180.0);
    HeadingCos = std::cos(a);
    HeadingSin = std::sin(a);
    RotationX = centreX;
    RotationY = centreY;
    CentreOn(centreX, centreY, GetDefaultWidth());
}

// Half of the growth goes to each side, so the middle stays put: from 30 m to 40 m at an Aspect of
// 0.75, MinX and MaxX move by 5 and MinY and MaxY by 3.75. The rotation point leaves its anchor
// fraction until the next centring.
void CMappingTransformationEngine::SetWidthAboutMiddle(double newWidth)
{
    const double def = GetDefaultWidth();
    // Written so that a NaN ends at the default width.
    if (!(newWidth >= def)) newWidth = def;
    if (newWidth > kMaxViewWidth) newWidth = kMaxViewWidth;
    const double grow = newWidth - (MaxX - MinX);
    MinX -= grow / 2.0;
    MaxX += grow / 2.0;
    MinY -= grow * Aspect / 2.0;
    MaxY += grow * Aspect / 2.0;
    UpdateScales();
}

void CMappingTransformationEngine::ZoomOut()
{
    if (FixedView) return;
    const double w = GetViewWidth();
    double n = w;
    // Strict limits here and inclusive ones in ZoomIn let the steps retrace each other: 90 goes to
    // 100 and then 150, and back through 100 to 90. From 20,000 m up the width stays.
    if (w < 100.0) n = w + 10.0;
    else if (w < 500.0) n = w + 50.0;
    else if (w < 1000.0) n = w + 100.0;
    else if (w < kZoomOutCeiling) n = w + 200.0;
    SetWidthAboutMiddle(n);
}

void CMappingTransformationEngine::ZoomIn()
{
    if (FixedView) return;
    const double w = GetViewWidth();
    double n;
    if (w <= 100.0) n = w - 10.0;
    else if (w <= 500.0) n = w - 50.0;
    else if (w <= 1000.0) n = w - 100.0;
    else n = w - 200.0;
    SetWidthAboutMiddle(n);
}

void CMappingTransformationEngine::SetViewWidth(double widthM)
{
    double w = widthM;
    const double def = GetDefaultWidth();
    if (!(w >= def)) w = def;
    if (w > kMaxViewWidth) w = kMaxViewWidth;
    // The step follows the clamped width and the result is rounded up: 130 m has step 50,
    // ceil(2.6) is 3, so the window becomes 150 m.
    const double step = w < 100.0 ? 10.0 : w < 500.0 ? 50.0 : w < 1000.0 ? 100.0 : 200.0;
    SetWidthAboutMiddle(std::ceil(w / step) * step);
}

void CMappingTransformationEngine::WorldToPixel(double x, double y, double* px, double* py) const
{
    if (!FixedView) {
        const double dx = x - RotationX;
        const double dy = y - RotationY;
        // At heading 90 a point 10 m east of the centre has dx = 10 and ends 10 m above it,
        // straight ahead. Both lines need the unturned offsets, hence dx and dy.
        x = RotationX + dx * HeadingCos - dy * HeadingSin;
        y = RotationY + dx * HeadingSin + dy * HeadingCos;
    }
    *px = std::trunc((x - MinX) * ScaleX + ScreenLeft);
    *py = ScreenBottom - std::trunc((y - MinY) * ScaleY + ScreenTop);
}

bool CMappingTransformationEngine::WorldToScreen(double x, double y, int* px, int* py) const
{
    double fx = 0.0, fy = 0.0;
    WorldToPixel(x, y, &fx, &fy);
    int ix = 0, iy = 0;
    if (!SaturatePixel(fx, ix) || !SaturatePixel(fy, iy)) {
        *px = 0;
        *py = 0;
        return false;
    }
    *px = ix;
    *py = iy;
    return true;
}

int CMappingTransformationEngine::GetViewWidthMetres() const
{
    int w = 0;
    SaturatePixel(MaxX - MinX, w);
    return w;
}

int CMappingTransformationEngine::GetViewHeightMetres() const
{
    int h = 0;
    SaturatePixel(MaxY - MinY, h);
    return h;
}
