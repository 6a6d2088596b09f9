#pragma once
// Pixel values come out of the view transforms as doubles that may be huge
// (a point kilometres away seen through a narrow window, a point on the eye
// plane of the perspective view) or NaN (a NaN heading). Converting such a
// double to an integer is undefined, and the painter already draws wrong
// pixels for line ends far beyond 1e12. So every pixel value is saturated to
// +-kPixelLimit before it becomes an integer, and a NaN means "not drawn".
// Inside the range nothing changes: truncation toward zero as always.
#include <cstdint>

inline constexpr double kPixelLimit = 1073741824.0;  // 2^30

// trunc(v) saturated to +-kPixelLimit; false (out untouched) for NaN.
bool SaturatePixel(double v, int64_t& out);
bool SaturatePixel(double v, int& out);

// Clamps an integer pixel value (for sums of saturated values) into the range.
int ClampPixel(int64_t v);

// Cuts the segment (x1, y1)-(x2, y2) to the square +-kPixelLimit so that its
// direction stays: a far line then crosses the picture on the same pixels as
// it would unclipped. False when a value is not finite or nothing of the
// segment lies in the square (it cannot reach the picture then).
bool SaturateSegment(double& x1, double& y1, double& x2, double& y2);
