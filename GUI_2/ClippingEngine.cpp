/*
 * Clips by parameter: each edge of the rectangle narrows the interval [t0, t1] along the segment,
 * and ClipLine writes new end points only after all four edges have left something of it.
 */
#include "GUI_2/ClippingEngine.h"

CClippingEngine::CClippingEngine(double minX, double minY, double maxX, double maxY)
    : MinX(minX), MaxX(maxX), MinY(minY), MaxY(maxY)
{
}

// Negative p means the segment runs inward across this edge and can raise t0; positive p can lower
// t1. From x = -5 to 5 with MinX 0, p is -10 and q is -5, so t0 becomes 0.5.
bool CClippingEngine::ClipTest(double p, double q, double& t0, double& t1)
{
    if (p < 0.0) {
        const double r = q / p;
        if (r > t1) return false;
        if (r > t0) t0 = r;
    } else if (p > 0.0) {
        const double r = q / p;
        if (r < t0) return false;
        if (r < t1) t1 = r;
    } else if (q < 0.0) {
        return false;
    }
    return true;
}

int CClippingEngine::ClipLine(CLine& line) const
{
    const double x1 = line.Start.x, y1 = line.Start.y;
    const double dx = line.End.x - x1;
    const double dy = line.End.y - y1;
    double t0 = 0.0, t1 = 1.0;
    if (!ClipTest(-dx, x1 - MinX, t0, t1) || !ClipTest(dx, MaxX - x1, t0, t1) ||
        !ClipTest(-dy, y1 - MinY, t0, t1) || !ClipTest(dy, MaxY - y1, t0, t1))
        return kClipOutside;
    const CLine before = line;
    if (t1 < 1.0) line.End.Set(x1 + t1 * dx, y1 + t1 * dy);
    if (t0 > 0.0) line.Start.Set(x1 + t0 * dx, y1 + t0 * dy);
    return line != before ? kClipShortened : kClipInside;
}
