#pragma once
// What the gauges share: the six gradient fills of a bitmap, the colour steps
// between two colours, and the filled part of a gauge for a position.
#include <cstdint>

#include "GUI_2/Controls/CustomPanel.h"
#include "GUI_2/Platform/Canvas.h"

namespace gradient {

// The six fills, numbered as every gauge's style property.
enum TStyle : uint8_t { Horizontal = 0, Vertical = 1, Elliptic = 2, Rectangle = 3, VertCenter = 4, HorizCenter = 5 };

// a * b / c, or a * b when c is 0.
int Muldv(int a, int b, int c);
// Step i of n from `from` to `to`, each of red, green and blue on its own.
TColor Step(TColor from, TColor to, int i, int n);

// Fills `area` of the canvas (W x H) from `start` to `end` in the style:
//  Horizontal  `horizontalBands` vertical bands of W/256 each (step i of 255);
//              with 255 the last 1/256 of the width is left as it was;
//  Vertical    256 horizontal bands, the start colour at the bottom;
//  Elliptic    50 shrinking ellipses from a third beyond each edge;
//  Rectangle   255 nested rectangles, the start colour outermost;
//  VertCenter  rows from the top and bottom edges in towards the middle (an
//              odd height leaves the middle row as it was);
//  HorizCenter columns from the left and right edges in to the middle.
void Fill(TCanvas& canvas, int style, const TRect& area, TColor start, TColor end, int horizontalBands = 256);

// The percent a gauge shows: position * 100 / max while min is 0, else
// position * 100 / (max - min + 1); 0 for an empty span. 64 bits: any int
// position gives a finite percent, not limited to 0..100.
int64_t Percent(int min, int max, int position);

// The filled part of r for a percent: the bottom part (vertical) or the left
// part, p % of r's size. Beyond 100 % it grows past r, but never past limit;
// below 0 % it is empty.
TRect Progress(const TRect& r, int64_t percent, bool vertical, const TRect& limit);

// Fills `area` of the canvas in the style through `scratch`, a bitmap sized to
// the area and drawn into it (a fill that leaves pixels alone shows the
// bitmap's previous content there).
void Paint(TCanvas& canvas, const TRect& area, TBitmap& scratch, int style, TColor start, TColor end,
           int horizontalBands = 256);

// A gauge: a frame (bevels in HiLite/Shadow, border in Background) around a
// Background fill, and the part of the position filled with Start or, with
// DoGradient, with the gradient from Start to End.
struct TGauge {
    TPanelFrame Frame;
    TColor HiLite = 0;
    TColor Shadow = 0;
    TColor Background = 0;
    TColor Start = 0;
    TColor End = 0;
    bool DoGradient = false;
    int Style = Horizontal;
    bool Vertical = false;
    int Min = 0;
    int Max = 0;
    int Position = 0;
};
// Paints the gauge into r; the filled part may reach past r up to limit.
void PaintGauge(TCanvas& canvas, TRect r, const TGauge& gauge, TBitmap& scratch, const TRect& limit,
                int horizontalBands = 256);

}  // namespace gradient
