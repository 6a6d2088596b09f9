/*
 * Offers drawing calls with pen, brush, font and pen position on top of QPainter. A drawing call
 * first reports its name and arguments to Note, then asks the concrete canvas for a painter and
 * draws nothing if there is none. TPaintCanvas paints on a given device, TBitmap on its own image,
 * and TRecordingCanvas keeps the calls and can paint as well. The image-backed canvases open their
 * painter when first needed and must end it before the image is read or replaced, which is why
 * their image accessors end painting.
 */
#include "GUI_2/Platform/Canvas.h"

#include <QFontMetrics>
#include <QPainterPath>
#include <QPolygon>
#include <cmath>

namespace {

QPen MakePen(const TPen& pen) {
    if (pen.Style == psClear) return QPen(Qt::NoPen);
    // Widths of 0 and below draw as one pixel, which also keeps the division of the dash lengths
    // below from dividing by zero.
    const int w = std::max(1, pen.Width);
    QPen p(ToQColor(pen.Color));
    p.setWidth(w);
    if (w > 1) {
        p.setCapStyle(Qt::RoundCap);
        p.setJoinStyle(Qt::RoundJoin);
    } else {
        p.setCapStyle(Qt::SquareCap);
        p.setJoinStyle(Qt::MiterJoin);
    }
    // Dash lengths in pixels (Qt counts them in pen widths).
    QList<qreal> dashes;
    switch (pen.Style) {
        case psDash: dashes = {18, 6}; break;
        case psDot: dashes = {3, 3}; break;
        case psDashDot: dashes = {9, 6, 3, 6}; break;
        case psDashDotDot: dashes = {9, 3, 3, 3, 3, 3}; break;
        default: break;
    }
    if (!dashes.isEmpty()) {
        // With a width of 3, the dash {18, 6} becomes {6, 2}, which Qt multiplies back to 18 and 6
        // pixels.
        for (qreal& d : dashes) d /= w;
        p.setDashPattern(dashes);
        // Replaces the cap chosen above: round or square caps would lengthen each dash and eat
        // into the gaps.
        p.setCapStyle(Qt::FlatCap);
    }
    return p;
}

// The box Qt strokes so that a one-pixel outline covers left..right-1.
QRectF FigureBox(int left, int top, int right, int bottom) {
    // Rectangle(0, 0, 10, 5) gives a box 9 wide and 4 high, whose one-pixel outline covers columns
    // 0 to 9 and rows 0 to 4.
    return QRectF(left, top, right - left - 1, bottom - top - 1);
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TCanvas::~TCanvas() = default;

// Sets the painter up from Pen and Brush for each figure, because text calls leave their own pen
// on the same painter and callers may change both between calls. Returns null when there is
// nothing to paint on.
QPainter* TCanvas::Prepare(bool forFill) {
    QPainter* p = Painter();
    if (!p) return nullptr;
    p->setRenderHint(QPainter::Antialiasing, false);
    p->setRenderHint(QPainter::TextAntialiasing, false);
    p->setRenderHint(QPainter::SmoothPixmapTransform, false);
    p->setPen(MakePen(Pen));
    // Open figures pass false, so Qt does not fill the area between their ends.
    if (forFill && Brush.Style == bsSolid)
        p->setBrush(QBrush(ToQColor(Brush.Color)));
    else
        p->setBrush(Qt::NoBrush);
    return p;
}

void TCanvas::LineSegment(QPainter& p, int x1, int y1, int x2, int y2) {
    if (x1 == x2 && y1 == y2) {
        // QPainter draws nothing for a zero-length line; a wide pen leaves a dot.
        if (Pen.Style == psClear || Pen.Width <= 1) return;
        // Filled pixel by pixel: a disc of the pen's width centred on the point.
        const int w = Pen.Width;
        const double r = w / 2.0;
        const QColor c = ToQColor(Pen.Color);
        // Each row gets one run of the pixels whose centres lie within the radius. For a width of
        // 5 the top row has half = sqrt(6.25 - 4) = 1.5 and fills 3 pixels, and the rows come out
        // 3, 5, 5, 5 and 3 wide.
        for (int dy = 0; dy < w; ++dy) {
            const double yc = dy - (w - 1) / 2.0;
            const double half = std::sqrt(std::max(0.0, r * r - yc * yc));
            int first = -1, last = -2;
            for (int dx = 0; dx < w; ++dx)
                if (std::abs(dx - (w - 1) / 2.0) <= half) {
                    if (first < 0) first = dx;
                    last = dx;
                }
            // With an even width the point cannot be the middle: a width of 4 covers x1 - 2 to x1
            // + 1.
            if (first >= 0) p.fillRect(QRect(x1 - w / 2 + first, y1 - w / 2 + dy, last - first + 1, 1), c);
        }
        return;
    }
    p.drawLine(x1, y1, x2, y2);
}

void TCanvas::MoveTo(int x, int y) {
    Note("MoveTo", {x, y});
    PenPos = {x, y};
}

void TCanvas::LineTo(int x, int y) {
    // Recorded with its start point, so the entry describes the whole line without the MoveTo
    // before it.
    Note("LineTo", {PenPos.X, PenPos.Y, x, y});
    if (QPainter* p = Prepare(false)) LineSegment(*p, PenPos.X, PenPos.Y, x, y);
    // The position moves even when nothing could be painted, so a chain of LineTo calls stays the
    // same on any canvas.
    PenPos = {x, y};
}

namespace {
// Puts the points in a row as x, y, x, y, the form in which Note takes arguments.
std::vector<int> Flatten(const std::vector<TPoint>& points) {
    std::vector<int> out;
    out.reserve(points.size() * 2);
    for (const TPoint& pt : points) {
        out.push_back(pt.X);
        out.push_back(pt.Y);
    }
    return out;
}
QPolygon ToPolygon(const std::vector<TPoint>& points) {
    QPolygon poly;
    for (const TPoint& pt : points) poly << QPoint(pt.X, pt.Y);
    return poly;
}
}  // namespace

void TCanvas::Polyline(const std::vector<TPoint>& points) {
    Note("Polyline", Flatten(points));
    QPainter* p = Prepare(false);
    if (!p || points.empty()) return;
    // A single point is treated as a line of no length: a dot with a wide pen, nothing with a thin
    // one.
    if (points.size() == 1) {
        LineSegment(*p, points[0].X, points[0].Y, points[0].X, points[0].Y);
        return;
    }
    p->drawPolyline(ToPolygon(points));
}

void TCanvas::Polygon(const std::vector<TPoint>& points) {
    Note("Polygon", Flatten(points));
    QPainter* p = Prepare(true);
    if (!p || points.size() < 2) return;
    // Where the outline crosses itself, areas enclosed an even number of times stay unfilled, such
    // as the middle of a five-pointed star.
    p->drawPolygon(ToPolygon(points), Qt::OddEvenFill);
}

void TCanvas::PolyBezier(const std::vector<TPoint>& points) {
    Note("PolyBezier", Flatten(points));
    QPainter* p = Prepare(false);
    // One curve takes a start point, two control points and an end point.
    if (!p || points.size() < 4) return;
    bool allSame = true;
    for (const TPoint& pt : points) allSame = allSame && pt == points[0];
    if (allSame) return;  // a curve of no length draws nothing
    QPainterPath path(QPointF(points[0].X, points[0].Y));
    // Each further curve starts at the end of the last and uses three more points. Seven points
    // give two curves; an eighth is left over and ignored.
    for (size_t i = 1; i + 2 < points.size(); i += 3)
        path.cubicTo(points[i].X, points[i].Y, points[i + 1].X, points[i + 1].Y, points[i + 2].X, points[i + 2].Y);
    p->drawPath(path);
}

void TCanvas::Rectangle(int left, int top, int right, int bottom) {
    Note("Rectangle", {left, top, right, bottom});
    if (QPainter* p = Prepare(true)) p->drawRect(FigureBox(left, top, right, bottom));
}

// Fills with the brush alone and draws no outline, so it takes the bare painter and leaves Pen
// out. Right and Bottom lie just outside the filled area.
void TCanvas::FillRect(const TRect& r) {
    Note("FillRect", {r.Left, r.Top, r.Right, r.Bottom});
    QPainter* p = Painter();
    if (!p || Brush.Style == bsClear || r.Width() <= 0 || r.Height() <= 0) return;
    p->fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), ToQColor(Brush.Color));
}

void TCanvas::FrameRect(const TRect& r) {
    Note("FrameRect", {r.Left, r.Top, r.Right, r.Bottom});
    QPainter* p = Painter();
    if (!p || r.Width() <= 0 || r.Height() <= 0) return;
    // The frame takes the brush's colour, not the pen's, and is one pixel wide whatever Pen.Width
    // says.
    const QColor c = ToQColor(Brush.Color);
    p->fillRect(QRect(r.Left, r.Top, r.Width(), 1), c);
    p->fillRect(QRect(r.Left, r.Bottom - 1, r.Width(), 1), c);
    p->fillRect(QRect(r.Left, r.Top, 1, r.Height()), c);
    p->fillRect(QRect(r.Right - 1, r.Top, 1, r.Height()), c);
}

void TCanvas::Ellipse(int left, int top, int right, int bottom) {
    Note("Ellipse", {left, top, right, bottom});
    if (QPainter* p = Prepare(true)) p->drawEllipse(FigureBox(left, top, right, bottom));
}

// The corner sizes are full widths and heights of the corner ellipse, while Qt takes radii: 20
// becomes 10.
void TCanvas::RoundRect(int left, int top, int right, int bottom, int cornerW, int cornerH) {
    Note("RoundRect", {left, top, right, bottom, cornerW, cornerH});
    if (QPainter* p = Prepare(true))
        p->drawRoundedRect(FigureBox(left, top, right, bottom), cornerW / 2.0, cornerH / 2.0, Qt::AbsoluteSize);
}

// Shared by Arc (0), Chord (1) and Pie (2). The curve runs counterclockwise from the direction of
// (x1, y1) to that of (x2, y2), both seen from the centre; the points need not lie on the ellipse.
void TCanvas::ArcFigure(int kind, int left, int top, int right, int bottom, int x1, int y1, int x2, int y2) {
    // An arc encloses nothing, so only the chord and the pie get the brush.
    QPainter* p = Prepare(kind != 0);
    if (!p) return;
    const QRectF box = FigureBox(left, top, right, bottom);
    const double cx = box.center().x(), cy = box.center().y();
    // The lower limit keeps a very flat or narrow box from scaling a coordinate of the angle to
    // zero.
    const double rx = std::max(box.width() / 2, 0.5), ry = std::max(box.height() / 2, 0.5);
    // Qt takes the ellipse's parametric angle (y up); the radial points give
    // the direction, so scale by the other radius.
    auto angle = [&](int x, int y) { return std::atan2(-(y - cy) * rx, (x - cx) * ry) * 180.0 / M_PI; };
    const double a1 = angle(x1, y1);
    // Brought into the range above 0 up to 360. Angles of 0 and 90 give 90, the same points
    // swapped give -90 and so 270, and two equal directions give the full ellipse.
    double span = angle(x2, y2) - a1;
    while (span <= 0) span += 360.0;
    while (span > 360.0) span -= 360.0;
    // Qt counts angles in sixteenths of a degree, so 90 degrees become 1440.
    const int start16 = int(std::lround(a1 * 16)), span16 = int(std::lround(span * 16));
    if (kind == 0)
        p->drawArc(box, start16, span16);
    else if (kind == 1)
        p->drawChord(box, start16, span16);
    else
        p->drawPie(box, start16, span16);
}

void TCanvas::Arc(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2) {
    Note("Arc", {left, top, right, bottom, x1, y1, x2, y2});
    ArcFigure(0, left, top, right, bottom, x1, y1, x2, y2);
}

void TCanvas::Chord(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2) {
    Note("Chord", {left, top, right, bottom, x1, y1, x2, y2});
    ArcFigure(1, left, top, right, bottom, x1, y1, x2, y2);
}

void TCanvas::Pie(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2) {
    Note("Pie", {left, top, right, bottom, x1, y1, x2, y2});
    ArcFigure(2, left, top, right, bottom, x1, y1, x2, y2);
}

// Here y is the top of the text, while Qt draws from the baseline, hence the added ascent. A solid
// brush first fills the box behind the text, as wide as its advance and as high as the font.
void TCanvas::DrawTextAt(QPainter& p, int x, int y, const QString& text) {
    const QFont f = ToQFont(Font);
    const QFontMetrics fm(f);
    if (Brush.Style == bsSolid)
        p.fillRect(QRect(x, y, fm.horizontalAdvance(text), fm.height()), ToQColor(Brush.Color));
    p.setFont(f);
    p.setPen(ToQColor(Font.Color));
    p.drawText(QPoint(x, y + fm.ascent()), text);
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
    Note("TextOut", {x, y}, text);
    if (QPainter* p = Painter()) DrawTextAt(*p, x, y, Q(text));
    // The position moves to the end of the text, so a following call can carry on from there.
    PenPos = {x + TextWidth(text), y};
}

void TCanvas::TextRect(const TRect& r, int x, int y, const std::string& text) {
    Note("TextRect", {r.Left, r.Top, r.Right, r.Bottom, x, y}, text);
    QPainter* p = Painter();
    if (!p) return;
    // The clip set below must not outlast this call, because the painter stays in use for later
    // ones.
    p->save();
    const QRect clip(r.Left, r.Top, r.Width(), r.Height());
    if (Brush.Style == bsSolid) p->fillRect(clip, ToQColor(Brush.Color));
    p->setClipRect(clip);
    // DrawTextAt reads the brush from the canvas itself, so the style is changed for that call and
    // put back for the caller.
    const TBrushStyle style = Brush.Style;
    Brush.Style = bsClear;  // the rectangle is filled already
    DrawTextAt(*p, x, y, Q(text));
    Brush.Style = style;
    p->restore();
}

// Draws or measures text in a rectangle and returns its height. With DT_CALCRECT it only writes
// the needed size to r and keeps the top left corner; otherwise r is left alone.
int TCanvas::DrawText(const std::string& text, TRect& r, unsigned format) {
    Note("DrawText", {r.Left, r.Top, r.Right, r.Bottom, int(format)}, text);
    const QFont f = ToQFont(Font);
    const QFontMetrics fm(f);
    int flags = 0;
    if (format & DT_CENTER)
        flags |= Qt::AlignHCenter;
    else if (format & DT_RIGHT)
        flags |= Qt::AlignRight;
    else
        flags |= Qt::AlignLeft;
    // Centring and bottom alignment count only together with DT_SINGLELINE; other text starts at
    // the top.
    if ((format & DT_SINGLELINE) && (format & DT_VCENTER))
        flags |= Qt::AlignVCenter;
    else if ((format & DT_SINGLELINE) && (format & DT_BOTTOM))
        flags |= Qt::AlignBottom;
    else
        flags |= Qt::AlignTop;
    if (format & DT_SINGLELINE) flags |= Qt::TextSingleLine;
    if (format & DT_WORDBREAK) flags |= Qt::TextWordWrap;
    if (format & DT_EXPANDTABS) flags |= Qt::TextExpandTabs;
    const QString s = Q(text);
    const QRect box(r.Left, r.Top, r.Width(), r.Height());
    // One line measures as TextWidth by TextHeight; more through Qt's layout.
    const bool oneLine = (format & DT_SINGLELINE) || (!(format & DT_WORDBREAK) && !s.contains('\n'));
    // Handled before a painter is asked for, so measuring works without a surface. Wrapped text is
    // measured within the given width, other text with room of 2^20 pixels so that it does not run
    // out of space.
    if (format & DT_CALCRECT) {
        QSize need;
        if (oneLine)
            need = QSize(fm.horizontalAdvance(s), fm.height());
        else
            need = fm.boundingRect(QRect(r.Left, r.Top, (format & DT_WORDBREAK) ? r.Width() : 1 << 20, 1 << 20),
                                   flags & ~(Qt::AlignHCenter | Qt::AlignRight | Qt::AlignVCenter | Qt::AlignBottom), s)
                       .size();
        r.Right = r.Left + need.width();
        r.Bottom = r.Top + need.height();
        return need.height();
    }
    // The place the text takes up inside the box. A solid brush fills only this part, not the
    // whole rectangle.
    QRect drawn = fm.boundingRect(box, flags, s);
    // One line counts with the font's full height, which keeps its background as high as that of
    // TextOut.
    if (oneLine) drawn.setHeight(fm.height());
    QPainter* p = Painter();
    if (!p) return drawn.height();
    p->save();
    // Text larger than the rectangle is cut at its edges unless the caller asks otherwise.
    if (!(format & DT_NOCLIP)) p->setClipRect(box);
    if (Brush.Style == bsSolid) p->fillRect(drawn, ToQColor(Brush.Color));
    p->setFont(f);
    p->setPen(ToQColor(Font.Color));
    p->drawText(box, flags, s);
    p->restore();
    return drawn.height();
}

int TCanvas::TextWidth(const std::string& text) const { return QFontMetrics(ToQFont(Font)).horizontalAdvance(Q(text)); }

// The height depends on the font alone, so an empty text has the same height as a full line.
int TCanvas::TextHeight(const std::string& text) const { return QFontMetrics(ToQFont(Font)).height(); }

TSize TCanvas::TextExtent(const std::string& text) const { return {TextWidth(text), TextHeight(text)}; }

void TCanvas::Draw(int x, int y, const TBitmap& bitmap) {
    Note("Draw", {x, y, bitmap.Width(), bitmap.Height()});
    QPainter* p = Painter();
    if (!p || bitmap.Empty()) return;
    // The transparent picture is built afresh at each call, which costs a pass over its pixels.
    if (bitmap.Transparent)
        p->drawImage(QPoint(x, y), bitmap.TransparentImage());
    else
        p->drawImage(QPoint(x, y), bitmap.Image());
}

void TCanvas::StretchDraw(const TRect& r, const TBitmap& bitmap) {
    Note("StretchDraw", {r.Left, r.Top, r.Right, r.Bottom});
    QPainter* p = Painter();
    if (!p || bitmap.Empty()) return;
    // Without smoothing the picture scales in hard pixels. The key colour is removed at the
    // original size, before scaling could change any colour.
    p->setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QRect target(r.Left, r.Top, r.Width(), r.Height());
    if (bitmap.Transparent)
        p->drawImage(target, bitmap.TransparentImage());
    else
        p->drawImage(target, bitmap.Image());
}

void TCanvas::CopyRect(const TRect& dest, const TBitmap& source, const TRect& sourceRect) {
    Note("CopyRect", {dest.Left, dest.Top, dest.Right, dest.Bottom, sourceRect.Left, sourceRect.Top, sourceRect.Right,
                      sourceRect.Bottom});
    QPainter* p = Painter();
    if (!p || source.Empty()) return;
    // Copies the pixels as they are; the source's Transparent setting plays no part here.
    p->drawImage(QRect(dest.Left, dest.Top, dest.Width(), dest.Height()), source.Image(),
                 QRect(sourceRect.Left, sourceRect.Top, sourceRect.Width(), sourceRect.Height()));
}

TColor TCanvas::GetPixel(int x, int y) {
    QImage* img = Image();
    // Gives clNone when the canvas has no image to read or the point lies outside it.
    if (!img || !img->valid(x, y)) return clNone;
    return FromQColor(img->pixelColor(x, y));
}

void TCanvas::SetPixel(int x, int y, TColor c) {
    Note("SetPixel", {x, y, int(c)});
    QPainter* p = Painter();
    if (!p) return;
    // A filled square of one pixel does not depend on the pen, and it leaves the painter open, so
    // long runs of pixels need no reopening.
    p->fillRect(QRect(x, y, 1, 1), ToQColor(c));
}

// ---------------------------------------------------------------------------

TPaintCanvas::TPaintCanvas(QPaintDevice* device) : device_(device) { painter_.begin(device); }

TPaintCanvas::~TPaintCanvas() {
    // A painter has to end before the device it paints on goes away.
    if (painter_.isActive()) painter_.end();
}

int TPaintCanvas::SurfaceWidth() const { return device_ ? device_->width() : 0; }
int TPaintCanvas::SurfaceHeight() const { return device_ ? device_->height() : 0; }

// begin() can fail, for example on a null device; the canvas then draws nothing.
QPainter* TPaintCanvas::Painter() { return painter_.isActive() ? &painter_ : nullptr; }

// ---------------------------------------------------------------------------

class TBitmap::TBitmapCanvas : public TCanvas {
public:
    explicit TBitmapCanvas(TBitmap& owner) : owner_(owner) {}
    ~TBitmapCanvas() override { End(); }
    void End() {
        if (painter_.isActive()) painter_.end();
    }
    int SurfaceWidth() const override { return owner_.Width(); }
    int SurfaceHeight() const override { return owner_.Height(); }

protected:
    // Opened at the first drawing call and left open for the following ones, until End is called.
    // An empty bitmap has no painter, so drawing on it has no effect.
    QPainter* Painter() override {
        if (owner_.image_.isNull()) return nullptr;
        if (!painter_.isActive()) painter_.begin(&owner_.image_);
        return &painter_;
    }
    QImage* Image() override {
        // Qt wants no painter at work on an image whose pixels are read directly, so painting ends
        // first and the next drawing call opens it again.
        End();
        return owner_.image_.isNull() ? nullptr : &owner_.image_;
    }

private:
    TBitmap& owner_;
    QPainter painter_;
};

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int width, int height) { SetSize(width, height); }

TBitmap::~TBitmap() { EndPaint(); }

// Must run before image_ is read, replaced or destroyed. It does nothing when no canvas was asked
// for yet.
void TBitmap::EndPaint() const {
    if (canvas_) canvas_->End();
}

void TBitmap::SetSize(int width, int height) {
    EndPaint();
    // The same size keeps the picture; a new size starts with an empty one and does not carry the
    // old pixels over.
    if (width == Width() && height == Height()) return;
    // A size without area gives a null image, on which drawing does nothing.
    if (width <= 0 || height <= 0) {
        image_ = QImage();
        return;
    }
    QImage fresh(width, height, Format());
    // A fresh QImage holds undefined pixels, so it is filled: clear with an alpha channel, white
    // without.
    fresh.fill(alpha_ ? Qt::transparent : Qt::white);
    image_ = fresh;
}

QImage::Format TBitmap::Format() const { return alpha_ ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32; }

void TBitmap::SetAlphaChannel(bool on) {
    EndPaint();
    if (on == alpha_) return;
    alpha_ = on;
    // The existing picture is converted and kept, so the image agrees with what Format() now says.
    if (!image_.isNull()) image_ = image_.convertToFormat(Format());
}

void TBitmap::Assign(const TBitmap& other) {
    if (&other == this) return;
    // Set before the image is assigned, because that step converts to the format alpha_ selects.
    alpha_ = other.alpha_;
    Assign(other.Image());
    Transparent = other.Transparent;
    TransparentMode = other.TransparentMode;
    TransparentColor = other.TransparentColor;
}

void TBitmap::Assign(const QImage& image) {
    EndPaint();
    image_ = image.isNull() ? QImage() : image.convertToFormat(Format());
}

bool TBitmap::LoadFromFile(const std::string& path) {
    QImage img;
    // A file that cannot be read leaves the present picture as it was.
    if (!img.load(QString::fromStdString(path))) return false;
    Assign(img);
    return true;
}

TCanvas& TBitmap::Canvas() {
    // Made at the first use and kept, so pen, brush and font settings last from one call to the
    // next.
    if (!canvas_) canvas_ = std::make_unique<TBitmapCanvas>(*this);
    return *canvas_;
}

// Ends painting first, so the picture holds what was drawn so far. The reference is to the
// bitmap's own image and changes with later drawing or a new size.
const QImage& TBitmap::Image() const {
    EndPaint();
    return image_;
}

TColor TBitmap::EffectiveTransparentColor() const {
    // In the fixed mode the stored colour counts; otherwise the bottom left pixel decides, and an
    // empty bitmap has none.
    if (TransparentMode == tmFixed) return ColorToRGB(TransparentColor);
    const QImage& img = Image();
    if (img.isNull()) return clNone;
    return FromQColor(img.pixelColor(0, img.height() - 1));
}

QImage TBitmap::TransparentImage() const {
    const TColor key = EffectiveTransparentColor();
    // A 32-bit format without premultiplied alpha lets the loop compare plain colour bits. A null
    // image stays null, with a height of 0, so the loop does not run.
    QImage out = Image().convertToFormat(QImage::Format_ARGB32);
    const QRgb keyRgb = qRgb(GetRValue(key), GetGValue(key), GetBValue(key));
    for (int y = 0; y < out.height(); ++y) {
        // The alpha byte is left out of the comparison. A matching pixel becomes 0, fully
        // transparent, and the others keep their value; a colour off by one does not match.
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((line[x] & 0x00FFFFFF) == (keyRgb & 0x00FFFFFF)) line[x] = 0;
    }
    return out;
}

// ---------------------------------------------------------------------------

TRecordingCanvas::TRecordingCanvas() = default;

TRecordingCanvas::TRecordingCanvas(int width, int height) : image_(width, height, QImage::Format_RGB32) {
    // A new image has undefined content, so untouched areas would otherwise differ from run to
    // run.
    image_.fill(Qt::white);
}

TRecordingCanvas::~TRecordingCanvas() {
    if (painter_ && painter_->isActive()) painter_->end();
}

QPainter* TRecordingCanvas::Painter() {
    // Built without a size, the canvas has no image and only records.
    if (image_.isNull()) return nullptr;
    if (!painter_) {
        painter_ = std::make_unique<QPainter>();
    }
    // Image() may have ended the painter in between, so it is started again on the same image.
    if (!painter_->isActive()) painter_->begin(&image_);
    return painter_.get();
}

QImage* TRecordingCanvas::Image() {
    if (painter_ && painter_->isActive()) painter_->end();
    return image_.isNull() ? nullptr : &image_;
}

const QImage& TRecordingCanvas::Picture() {
    // Stands in when there is no image, so the returned reference stays valid after the call.
    static const QImage none;
    QImage* img = Image();
    return img ? *img : none;
}

void TRecordingCanvas::Note(const char* op, std::vector<int> args, const std::string& text) {
    // The entry carries the pen, brush and font in force at the time of the call, so a test can
    // check the colours along with the coordinates.
    calls_.push_back(TCanvasCall{op, std::move(args), text, Pen, Brush, Font});
}

// Picks the entries with exactly this name, in the order they were made.
std::vector<TCanvasCall> TRecordingCanvas::CallsOf(const std::string& op) const {
    std::vector<TCanvasCall> out;
    for (const TCanvasCall& c : calls_)
        if (c.Op == op) out.push_back(c);
    return out;
}
