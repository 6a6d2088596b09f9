#include "GUI_2/Platform/Graphics.h"

#include <QString>
#include <algorithm>
#include <cctype>

TColor ColorToRGB(TColor c) {
    if ((c & clSystemColor) == 0) return c & 0x00FFFFFF;
    switch (c) {
        case clWindow: return clWhite;
        case clWindowText: return clBlack;
        case clBtnFace: return RGB(240, 240, 240);
        case clBtnShadow: return RGB(160, 160, 160);
        case clBtnText: return clBlack;
        case clBtnHighlight: return clWhite;
        default: return clBlack;
    }
}

QColor ToQColor(TColor c) {
    if (c == clNone) return QColor(Qt::transparent);
    const TColor rgb = ColorToRGB(c);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

TColor FromQColor(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

namespace {
std::string Lower(const std::string& s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
    return out;
}
}  // namespace

QString MapFontFamily(const std::string& name, bool* forceBold) {
    const std::string key = Lower(name);
    if (forceBold) *forceBold = false;
    if (key == "arial" || key == "ms sans serif" || key == "microsoft sans serif") return "Liberation Sans";
    // There is no black weight; bold is the nearest (unmapped, fontconfig
    // would pick an unrelated face).
    if (key == "arial black") {
        if (forceBold) *forceBold = true;
        return "Liberation Sans";
    }
    return QString::fromStdString(name);
}

int FontPixelSize(int height) {
    if (height < 0) return -height;
    if (height == 0) return 11;
    // Cell height = ascent + descent = 2288 units on a 2048-unit em.
    return std::max(1, height * 2048 / 2288);
}

QFont ToQFont(const TFont& font) {
    bool forceBold = false;
    QFont f(MapFontFamily(font.Name, &forceBold));
    f.setPixelSize(FontPixelSize(font.Height));
    f.setBold(forceBold || font.Bold());
    f.setItalic((font.Style & fsItalic) != 0);
    f.setUnderline((font.Style & fsUnderline) != 0);
    f.setStrikeOut((font.Style & fsStrikeOut) != 0);
    f.setStyleStrategy(QFont::NoAntialias);
    return f;
}
