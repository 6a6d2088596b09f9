/*
 * Brings floating-point and wide integer pixel values into a range that fits an int. Single values
 * are clamped, while a segment is cut at the edge of the square, because clamping its ends one by
 * one would turn its direction.
 */
#include "GUI_2/PixelRange.h"

#include <algorithm>
#include <cmath>

bool SaturatePixel(double v, int64_t& out)
{
    // Clamping leaves NaN as it is, and converting it to an integer is undefined, so it has to be
    // turned away first.
    if (std::isnan(v)) return false;
    out = static_cast<int64_t>(std::trunc(std::clamp(v, -kPixelLimit, kPixelLimit)));
    return true;
}

bool SaturatePixel(double v, int& out)
{
    int64_t wide = 0;
    if (!SaturatePixel(v, wide)) return false;
    // The narrowing loses nothing, since 2^30 is below the largest 32-bit int.
    out = static_cast<int>(wide);
    return true;
}

// The argument is 64 bits wide because two values at the limit already add up to 2^31, one more
// than a 32-bit int holds.
int ClampPixel(int64_t v)
{
    const auto limit = static_cast<int64_t>(kPixelLimit);
    return static_cast<int>(std::clamp(v, -limit, limit));
}

bool SaturateSegment(double& x1, double& y1, double& x2, double& y2)
{
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return false;
    const auto inside = [](double v) { return v >= -kPixelLimit && v <= kPixelLimit; };
    if (inside(x1) && inside(y1) && inside(x2) && inside(y2)) return true;

    // Liang-Barsky against the square, in long double: the ends may be near
    // 1e18 while the square's edge is 1e9.
    const long double sx = x1, sy = y1;
    const long double dx = static_cast<long double>(x2) - sx;
    const long double dy = static_cast<long double>(y2) - sy;
    long double t0 = 0.0L, t1 = 1.0L;
    // Narrows the visible part t0..t1 of the segment by one edge: a negative p enters the square,
    // a positive p leaves it, and zero runs parallel to the edge. From (0, 0) to (2^32, 0) the
    // right edge gives r = 2^30 / 2^32 = 0.25, so t1 drops to 0.25 and x2 becomes 2^30.
    const auto test = [&](long double p, long double q) {
        if (p == 0.0L) return q >= 0.0L;
        const long double r = q / p;
        if (p < 0.0L) {
            if (r > t1) return false;
            t0 = std::max(t0, r);
        } else {
            if (r < t0) return false;
            t1 = std::min(t1, r);
        }
        return true;
    };
    const long double lim = kPixelLimit;
    if (!test(-dx, sx + lim) || !test(dx, lim - sx) || !test(-dy, sy + lim) || !test(dy, lim - sy)) return false;
    // The clamp takes off what rounding may leave beyond the edge.
    const auto put = [&](long double t, double& x, double& y) {
        x = static_cast<double>(std::clamp(sx + t * dx, -lim, lim));
        y = static_cast<double>(std::clamp(sy + t * dy, -lim, lim));
    };
    double nx1 = x1, ny1 = y1;
    // An end that needs no cut keeps its exact input value and is not recomputed.
    if (t0 > 0.0L) put(t0, nx1, ny1);
    if (t1 < 1.0L) put(t1, x2, y2);
    x1 = nx1;
    y1 = ny1;
    return true;
}
