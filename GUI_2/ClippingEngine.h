#pragma once
// Liang-Barsky clipping of a segment to an axis-parallel rectangle.
#include "API/Geometry/Line.h"

class CClippingEngine {
public:
    double MinX, MaxX, MinY, MaxY;

    CClippingEngine(double minX, double minY, double maxX, double maxY);

    enum : int {
        kClipOutside = 0,  // nothing in the rectangle; the line is left as it was
        kClipInside = 1,   // wholly inside
        kClipShortened = 2,
    };
    // One of the codes above; the line is shortened to the rectangle.
    int ClipLine(CLine& line) const;

private:
    static bool ClipTest(double p, double q, double& t0, double& t1);
};
