/*
 * Converts the drawing layer's colours and fonts to Qt's and adjusts text to stay readable and fit
 * its space. System colours are resolved before any channel is read, for painting and contrast
 * alike. Measuring goes through the same font conversion that callers get, so widths are those of
 * the mapped family and pixel size, not of the requested face. The functions keep no state between
 * calls.
 */
#include "GUI_2/Platform/Graphics.h"

#include <QFontMetrics>
#include <QString>
#include <algorithm>
#include <cctype>
#include <cmath>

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
    // Must come first: clNone lacks the system bit, so ColorToRGB would mask 0x1FFFFFFF down to
    // plain white.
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

namespace {
double Luminance(TColor c) {
    const TColor rgb = ColorToRGB(c);
    auto channel = [](unsigned v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(rgb & 0xFF) + 0.7152 * channel((rgb >> 8) & 0xFF) + 0.0722 * channel((rgb >> 16) & 0xFF);
}
}  // namespace

double ContrastRatio(TColor a, TColor b) {
    const double la = Luminance(a), lb = Luminance(b);
    // Black against white gives 1.05 / 0.05 = 21, equal colours 1; the order of the arguments
    // doesn't matter.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TColor ReadableTextOn(TColor face, TColor wanted) {
    if (ContrastRatio(face, wanted) >= 3.0) return wanted;
    // Yellow on white has a ratio of about 1.07, so it becomes black. A tie also goes to black.
    return ContrastRatio(face, clBlack) >= ContrastRatio(face, clWhite) ? clBlack : clWhite;
}

TFont FitFontToWidth(TFont font, const std::string& text, int room, int minPx) {
    int px = FontPixelSize(font.Height);
    const QString q = QString::fromStdString(text);
    for (; px > minPx; --px) {
        // Negative, so ToQFont takes px as it is instead of converting it again as a cell height.
        font.Height = -px;
        if (QFontMetrics(ToQFont(font)).horizontalAdvance(q) <= room) return font;
    }
    // Reached at minPx, or at once if the font starts that small; this size is not measured, so
    // the text may still exceed room.
    font.Height = -std::max(px, 1);
    return font;
}

std::string ElideToWidth(const TFont& font, const std::string& text, int room) {
    const QFontMetrics metrics(ToQFont(font));
    QString q = QString::fromStdString(text);
    if (metrics.horizontalAdvance(q) <= room) return text;
    const QString dots = QStringLiteral("...");
    // The dots count towards the width. If room can't hold even them, q runs empty and "..." alone
    // comes back, wider than room.
    while (!q.isEmpty() && metrics.horizontalAdvance(q + dots) > room) {
        q.chop(1);
        // Never leave half of a surrogate pair behind.
        if (!q.isEmpty() && q.back().isHighSurrogate()) q.chop(1);
    }
    while (!q.isEmpty() && q.back().isSpace()) q.chop(1);
    return (q + dots).toStdString();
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
