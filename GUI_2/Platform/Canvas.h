#pragma once
// The drawing surface of every self-painted component, map layer and view.
// A facade over QPainter that keeps the drawing conventions the screens are
// written in:
//  - Rectangle, Ellipse, RoundRect, FillRect and the arc figures exclude their
//    right and bottom edge: Rectangle(10, 10, 20, 20) covers 10..19;
//  - text is placed by its top-left corner; its height is QFontMetrics::height();
//  - arcs, chords and pies are given by their bounding box and two radial
//    points, and run counter-clockwise from the first to the second;
//  - pens wider than 1 have round caps and joins; a zero-length line with such
//    a pen is a dot of the pen's width;
//  - dash patterns are in pixels; a clear brush means transparent text, a
//    solid one fills the text's background;
//  - polygons fill by the odd-even rule; no antialiasing anywhere.
// Pen, Brush, Font and PenPos are plain members, changed between calls.
//
//   TBitmap bmp(200, 100);
//   TCanvas& c = bmp.Canvas();
//   c.Brush.Color = clWhite; c.FillRect(Rect(0, 0, 200, 100));
//   c.Pen.Color = clRed; c.Pen.Width = 3; c.MoveTo(10, 10); c.LineTo(50, 10);
//
// Widgets paint through TPaintCanvas inside paintEvent. TRecordingCanvas logs
// every call with its pen, brush and font (and may also paint into its own
// image) so tests can check what a component drew.
#include <QImage>
#include <QPainter>
#include <memory>
#include <string>
#include <vector>

#include "GUI_2/Platform/Graphics.h"

class TBitmap;

// DrawText format flags.
enum : unsigned {
    DT_LEFT = 0x0,
    DT_TOP = 0x0,
    DT_CENTER = 0x1,
    DT_RIGHT = 0x2,
    DT_VCENTER = 0x4,
    DT_BOTTOM = 0x8,
    DT_WORDBREAK = 0x10,
    DT_SINGLELINE = 0x20,
    DT_EXPANDTABS = 0x40,
    DT_NOCLIP = 0x100,
    DT_CALCRECT = 0x400,
    DT_NOPREFIX = 0x800,
};

// One recorded canvas call: its name, its integer arguments in order, its
// text (if any) and the pen, brush and font in force.
struct TCanvasCall {
    std::string Op;
    std::vector<int> Args;
    std::string Text;
    TPen Pen;
    TBrush Brush;
    TFont Font;
};

class TCanvas {
public:
    virtual ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TPen Pen;
    TBrush Brush;
    TFont Font;
    TPoint PenPos;

    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void Polyline(const std::vector<TPoint>& points);
    void Polygon(const std::vector<TPoint>& points);
    // 1 + 3n points: start, then control, control, end for each segment.
    void PolyBezier(const std::vector<TPoint>& points);

    void Rectangle(int left, int top, int right, int bottom);
    void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
    void FillRect(const TRect& r);   // brush only
    void FrameRect(const TRect& r);  // one-pixel frame in the brush colour
    void Ellipse(int left, int top, int right, int bottom);
    void Ellipse(const TRect& r) { Ellipse(r.Left, r.Top, r.Right, r.Bottom); }
    // cornerW, cornerH: the size of the corner ellipse.
    void RoundRect(int left, int top, int right, int bottom, int cornerW, int cornerH);
    void Arc(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2);
    void Chord(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2);
    void Pie(int left, int top, int right, int bottom, int x1, int y1, int x2, int y2);

    void TextOut(int x, int y, const std::string& text);
    // Text at (x, y) clipped to r; r's background filled unless the brush is clear.
    void TextRect(const TRect& r, int x, int y, const std::string& text);
    // The text-drawing call: r is updated with DT_CALCRECT; returns the height drawn.
    int DrawText(const std::string& text, TRect& r, unsigned format);
    int TextWidth(const std::string& text) const;
    int TextHeight(const std::string& text) const;
    TSize TextExtent(const std::string& text) const;

    // Bitmaps: with their transparency when Transparent is set.
    void Draw(int x, int y, const TBitmap& bitmap);
    void StretchDraw(const TRect& r, const TBitmap& bitmap);
    void CopyRect(const TRect& dest, const TBitmap& source, const TRect& sourceRect);

    // Pixel access; clNone where there is no image behind the canvas.
    TColor GetPixel(int x, int y);
    void SetPixel(int x, int y, TColor c);

    // Width and height of the surface (0 when unknown).
    virtual int SurfaceWidth() const = 0;
    virtual int SurfaceHeight() const = 0;

protected:
    TCanvas() = default;
    // The painter to draw with, or null to draw nothing.
    virtual QPainter* Painter() = 0;
    // The image behind the canvas (pixel access), or null.
    virtual QImage* Image() { return nullptr; }
    // Called before every drawing operation.
    virtual void Note(const char* op, std::vector<int> args, const std::string& text = {}) {}

private:
    QPainter* Prepare(bool forFill);
    void Stroke(QPainter& p);
    void LineSegment(QPainter& p, int x1, int y1, int x2, int y2);
    void ArcFigure(int kind, int left, int top, int right, int bottom, int x1, int y1, int x2, int y2);
    void DrawTextAt(QPainter& p, int x, int y, const QString& text);
};

// Paints on a widget (inside its paintEvent) or any other paint device.
class TPaintCanvas : public TCanvas {
public:
    explicit TPaintCanvas(QPaintDevice* device);
    ~TPaintCanvas() override;
    int SurfaceWidth() const override;
    int SurfaceHeight() const override;

protected:
    QPainter* Painter() override;

private:
    QPaintDevice* device_;
    QPainter painter_;
};

// An off-screen bitmap: a 32-bit image with its canvas. Transparent makes
// Draw and StretchDraw leave out the pixels of TransparentColor (with
// tmAuto the bottom-left pixel's colour).
enum TTransparentMode { tmAuto, tmFixed };

class TBitmap {
public:
    TBitmap();
    TBitmap(int width, int height);
    ~TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    void SetSize(int width, int height);
    // With an alpha channel a new size starts fully transparent, and Draw and
    // StretchDraw blend the bitmap by its alpha (a shape drawn on it keeps
    // the background around it, whatever its colours).
    void SetAlphaChannel(bool on);
    bool AlphaChannel() const { return alpha_; }
    int Width() const { return image_.width(); }
    int Height() const { return image_.height(); }
    bool Empty() const { return image_.isNull(); }
    void Assign(const TBitmap& other);
    void Assign(const QImage& image);
    bool LoadFromFile(const std::string& path);

    TCanvas& Canvas();
    // The image, with every drawing so far finished.
    const QImage& Image() const;

    bool Transparent = false;
    TTransparentMode TransparentMode = tmAuto;
    TColor TransparentColor = clNone;  // used with tmFixed
    // The colour left out when Transparent (tmAuto: the bottom-left pixel).
    TColor EffectiveTransparentColor() const;
    // The image with the transparent colour's pixels made fully transparent.
    QImage TransparentImage() const;

private:
    class TBitmapCanvas;
    void EndPaint() const;

    QImage::Format Format() const;

    QImage image_;
    bool alpha_ = false;
    std::unique_ptr<TBitmapCanvas> canvas_;
};

// Records every call; with a size, it also paints into its own image (white
// at first) so tests can probe pixels and measure text.
class TRecordingCanvas : public TCanvas {
public:
    TRecordingCanvas();
    TRecordingCanvas(int width, int height);
    ~TRecordingCanvas() override;

    const std::vector<TCanvasCall>& Calls() const { return calls_; }
    // The calls named op, in order.
    std::vector<TCanvasCall> CallsOf(const std::string& op) const;
    void Clear() { calls_.clear(); }
    const QImage& Picture();
    int SurfaceWidth() const override { return image_.width(); }
    int SurfaceHeight() const override { return image_.height(); }

protected:
    QPainter* Painter() override;
    QImage* Image() override;
    void Note(const char* op, std::vector<int> args, const std::string& text) override;

private:
    std::vector<TCanvasCall> calls_;
    QImage image_;
    std::unique_ptr<QPainter> painter_;
};
