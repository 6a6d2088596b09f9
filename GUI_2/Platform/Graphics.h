#pragma once
// Colours, geometry and the pen, brush and font records of the screens'
// drawing layer. Colours stay TColor (0x00BBGGRR, red in the low byte) all the
// way to the canvas; only the canvas turns them into Qt colours.
#include <QColor>
#include <QFont>
#include <cstdint>
#include <string>

#include "API/Geometry/Line.h"  // TColor

constexpr TColor RGB(int r, int g, int b) {
    return TColor(uint32_t(r & 0xFF) | (uint32_t(g & 0xFF) << 8) | (uint32_t(b & 0xFF) << 16));
}
constexpr int GetRValue(TColor c) { return int(c & 0xFF); }
constexpr int GetGValue(TColor c) { return int((c >> 8) & 0xFF); }
constexpr int GetBValue(TColor c) { return int((c >> 16) & 0xFF); }

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
// System colours carry their index with the top bit set; ColorToRGB
// resolves them to the fixed values of our desktop.
constexpr TColor clSystemColor = 0x80000000u;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor clNone = 0x1FFFFFFF;

// A plain 0x00BBGGRR colour; system colours resolved.
TColor ColorToRGB(TColor c);
QColor ToQColor(TColor c);
TColor FromQColor(const QColor& c);

struct TPoint {
    int X = 0;
    int Y = 0;
    bool operator==(const TPoint&) const = default;
};

// Right and bottom are outside the rectangle: (10, 10, 20, 20) covers 10..19.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool Contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
    bool operator==(const TRect&) const = default;
};
inline TRect Rect(int l, int t, int r, int b) { return TRect{l, t, r, b}; }

struct TSize {
    int cx = 0;
    int cy = 0;
    bool operator==(const TSize&) const = default;
};

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear };
enum TBrushStyle { bsSolid, bsClear };
enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

struct TPen {
    TColor Color = clBlack;
    int Width = 1;
    TPenStyle Style = psSolid;
    bool operator==(const TPen&) const = default;
};

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
    bool operator==(const TBrush&) const = default;
};

// Height < 0 is the pixel size; > 0 the cell height (ascent + internal
// leading), turned into a pixel size by ToQFont.
struct TFont {
    std::string Name = "MS Sans Serif";
    int Height = -11;
    unsigned Style = 0;  // TFontStyle bits
    TColor Color = clBlack;
    bool Bold() const { return (Style & fsBold) != 0; }
    // Points at 96 dots per inch, as the form designer streams them.
    void SetSize(int points) { Height = -((points * 96 + 36) / 72); }
    bool operator==(const TFont&) const = default;
};

// The Qt family a face name maps to: Arial and MS Sans Serif to Liberation
// Sans, Arial Black to Liberation Sans bold.
QString MapFontFamily(const std::string& name, bool* forceBold = nullptr);
// Pixel size of a font height (see TFont).
int FontPixelSize(int height);
// The Qt font of a TFont: mapped family, pixel size, weight, no antialiasing.
QFont ToQFont(const TFont& font);

// Readable texts. The contrast of two colours as 1..21 (relative luminance,
// as the accessibility guides measure it); a text colour that keeps less
// than 3:1 on its face gives way to black or white, whichever reads better.
double ContrastRatio(TColor a, TColor b);
TColor ReadableTextOn(TColor face, TColor wanted);
// The font, made smaller (never larger, never below `minPx` pixels) until the
// text is at most `room` pixels wide; the height comes back as a pixel size.
TFont FitFontToWidth(TFont font, const std::string& text, int room, int minPx = 6);
// The text cut at its end to whole characters and ended with "..." so that
// it is at most `room` pixels wide in the font; a text that fits comes back
// unchanged.
std::string ElideToWidth(const TFont& font, const std::string& text, int room);
