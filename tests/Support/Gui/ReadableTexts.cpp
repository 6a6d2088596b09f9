/*
 * Finds the texts that self-painted parts draw and measures how they stand out in a picture of the
 * screen. ShownTexts paints a part again onto a recording canvas for its strings, fonts and
 * positions, but takes the colour behind the letters from the picture. TextBox turns a recorded
 * call into a rectangle, FaceAround searches it for ink pixels and their neighbours, and
 * UnreadableTexts keeps what fails Reads. Widget coordinates index the picture directly, so it
 * must show root from its top left corner, unscaled.
 */
#include "tests/Support/Gui/ReadableTexts.h"

#include <QFontMetrics>
#include <QRect>
#include <cstdio>
#include <map>
#include <typeinfo>

#include "GUI_2/Controls/CustomPanel.h"
#include "GUI_2/Platform/Canvas.h"

namespace testsupport {

namespace {

// The box a recorded text call draws in, in the part's coordinates.
QRect TextBox(const TCanvasCall& c) {
    const QFontMetrics fm(ToQFont(c.Font));
    const QString text = QString::fromStdString(c.Text);
    if (c.Op == "TextOut") return QRect(c.Args[0], c.Args[1], fm.horizontalAdvance(text), fm.height());
    // The clip's right and bottom edges are exclusive but QRect's corner points are inclusive,
    // hence the minus 1: a clip from 10 to 50 covers pixels 10 to 49.
    if (c.Op == "TextRect")
        return QRect(c.Args[4], c.Args[5], fm.horizontalAdvance(text), fm.height())
            .intersected(QRect(QPoint(c.Args[0], c.Args[1]), QPoint(c.Args[2] - 1, c.Args[3] - 1)));
    // Calls other than the three text operations are given DT_CALCRECT, so they leave with an
    // empty box, as a DrawText that only measures does; ShownTexts skips empty boxes.
    const unsigned format = c.Op == "DrawText" ? unsigned(c.Args[4]) : DT_CALCRECT;
    if (format & DT_CALCRECT) return {};
    // Where the canvas puts it in its rectangle (the canvas's own alignment).
    const QRect box(QPoint(c.Args[0], c.Args[1]), QPoint(c.Args[2] - 1, c.Args[3] - 1));
    int flags = (format & DT_CENTER) ? Qt::AlignHCenter : (format & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    const bool single = format & DT_SINGLELINE;
    flags |= single && (format & DT_VCENTER) ? Qt::AlignVCenter : single && (format & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
    if (single) flags |= Qt::TextSingleLine;
    if (format & DT_WORDBREAK) flags |= Qt::TextWordWrap;
    return fm.boundingRect(box, flags, text).intersected(box);
}

// Drops the alpha byte, so opaque red 0xFFFF0000 becomes 0xFF0000 and matches the picture's
// pixels, which are masked alike.
QRgb Rgb(TColor c) { return ToQColor(c).rgb() & 0xFFFFFF; }

// The colour most often beside a pixel of `ink` in `box`; `ink` itself when
// the letters touch nothing else; false when no pixel of `ink` shows.
// Pixels under `covers` (the part's children, painted over it) are not the part's.
bool FaceAround(const QImage& picture, const QRect& box, const std::vector<QRect>& covers, QRgb ink, QRgb& face) {
    std::map<QRgb, int> beside;
    bool shown = false;
    auto at = [&](int x, int y) { return picture.pixel(x, y) & 0xFFFFFF; };
    auto own = [&](const QPoint& p) {
        if (!box.contains(p)) return false;
        for (const QRect& r : covers)
            if (r.contains(p)) return false;
        return true;
    };
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            if (at(x, y) != ink || !own(QPoint(x, y))) continue;
            shown = true;
            for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                const QPoint n(x + d.x(), y + d.y());
                // Tested before the pixel is read: the box is already cut to the picture, so no
                // neighbour outside the image is fetched.
                if (!own(n)) continue;
                if (at(n.x(), n.y()) != ink) ++beside[at(n.x(), n.y())];
            }
        }
    if (!shown) return false;
    // Letters with no other colour beside them keep a face equal to their ink, a contrast of 1:1,
    // and so get reported. On equal counts the lower colour value wins, since the map runs upwards
    // and only a larger count replaces.
    face = ink;
    int most = 0;
    for (const auto& [colour, count] : beside)
        if (count > most) face = colour, most = count;
    return true;
}

TColor FromRgb(QRgb c) { return RGB(qRed(c), qGreen(c), qBlue(c)); }

}  // namespace

std::vector<TShownText> ShownTexts(QWidget& root, const QImage& picture) {
    std::vector<TShownText> shown;
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    for (TCustomPanel* part : root.findChildren<TCustomPanel*>()) {
        if (!part->isVisibleTo(&root) || part->width() <= 0 || part->height() <= 0) continue;
        TRecordingCanvas rec(part->width(), part->height());
        part->PaintTo(rec);
        const QPoint origin = part->mapTo(&root, QPoint(0, 0));
        const QRect onScreen = QRect(origin, part->size()).intersected(image.rect());
        // Direct children are enough, because a deeper widget is clipped to its parent's
        // rectangle. The rectangles are in root's coordinates, like the text boxes.
        std::vector<QRect> covers;
        for (QWidget* child : part->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisibleTo(&root)) covers.push_back(QRect(child->mapTo(&root, QPoint(0, 0)), child->size()));
        for (const TCanvasCall& c : rec.Calls()) {
            if (c.Text.find_first_not_of(' ') == std::string::npos) continue;
            const QRect box = TextBox(c).translated(origin).intersected(onScreen);
            if (box.isEmpty()) continue;
            QRgb face = 0;
            if (!FaceAround(image, box, covers, Rgb(c.Font.Color), face)) continue;
            shown.push_back({c.Text, typeid(*part).name(), FromRgb(Rgb(c.Font.Color)), FromRgb(face)});
        }
    }
    return shown;
}

std::string UnreadableTexts(QWidget& root, const QImage& picture) {
    std::string lines;
    for (const TShownText& t : ShownTexts(root, picture)) {
        if (Reads(t.Face, t.Ink)) continue;
        char colours[64];
        // Only the fixed-length part goes through the buffer; the text and class name can be long
        // and are appended as strings.
        std::snprintf(colours, sizeof colours, ": ink %06X on %06X, %.2f:1\n", unsigned(t.Ink), unsigned(t.Face),
                      ContrastRatio(t.Face, t.Ink));
        lines += "\"" + t.Text + "\" (" + t.Part + ")" + colours;
    }
    return lines;
}

}  // namespace testsupport
