// Tour entries of the platform layer: the canvas conventions and the fonts.
#include <memory>

#include "GUI_2/Platform/CanvasWidget.h"
#include "GUI_2/Platform/HeldFileSign.h"
#include "GUI_2/Tour/Tour.h"

namespace {

// Pen, brush and font settings stay on the canvas until they are changed, so the order of the
// blocks matters: each one sets what it needs and inherits the rest from the block before.
void PaintConventions(TCanvas& c, TScreenSize s) {
    c.Brush.Color = clWhite;
    c.Brush.Style = bsSolid;
    c.FillRect(Rect(0, 0, s.W, s.H));
    c.Font.Name = "Arial";
    // In the GDI convention a negative height measures the characters and a positive one the whole
    // cell, internal leading included.
    c.Font.Height = -14;
    c.Font.Style = fsBold;
    c.Brush.Style = bsClear;
    c.TextOut(10, 10, "Canvas conventions (" + std::to_string(s.W) + "x" + std::to_string(s.H) + ")");

    // Rectangles 10..19 on a 1-pixel grid, magnified by drawing each pixel.
    c.Font.Style = 0;
    c.Font.Height = -12;
    c.TextOut(10, 40, "Rectangle(10,10,20,20) x8:");
    // The 30 by 30 bitmap is stretched to 240 by 240 below, so each of its pixels becomes an 8 by
    // 8 block: bitmap x 10 lands at 10 + 10 * 8 = 90, and y 10 at 60 + 80 = 140.
    TBitmap small(30, 30);
    small.Canvas().Brush.Color = clWhite;
    small.Canvas().FillRect(Rect(0, 0, 30, 30));
    small.Canvas().Pen.Color = clBlue;
    small.Canvas().Brush.Color = clYellow;
    small.Canvas().Rectangle(10, 10, 20, 20);
    small.Canvas().Pen.Width = 5;
    small.Canvas().Pen.Color = clRed;
    small.Canvas().MoveTo(25, 4);
    // Start and end are the same point, so whatever shows is the footprint of the wide pen itself,
    // around (210, 92) once magnified.
    small.Canvas().LineTo(25, 4);
    c.StretchDraw(Rect(10, 60, 250, 300), small);
    c.Brush.Style = bsClear;
    c.Pen.Width = 1;
    c.Pen.Color = clSilver;
    // 31 lines bound 30 cells, hence the inclusive limit; the last ones fall at x = 250 and y =
    // 300, the edges of the stretched picture.
    for (int i = 0; i <= 30; ++i) {
        c.MoveTo(10 + i * 8, 60);
        c.LineTo(10 + i * 8, 300);
        c.MoveTo(10, 60 + i * 8);
        c.LineTo(250, 60 + i * 8);
    }

    // Pen styles and widths.
    const TPenStyle styles[] = {psSolid, psDash, psDot, psDashDot, psDashDotDot};
    // Matched to the styles by index, so both arrays must keep the same order and length.
    const char* names[] = {"solid", "dash", "dot", "dash-dot", "dash-dot-dot"};
    for (int i = 0; i < 5; ++i) {
        c.Pen.Style = styles[i];
        c.Pen.Width = 1;
        c.Pen.Color = clBlack;
        c.TextOut(280, 60 + i * 22, names[i]);
        // The line runs 8 pixels below the top of its label, about the middle of the text.
        c.MoveTo(380, 68 + i * 22);
        c.LineTo(s.W - 20, 68 + i * 22);
    }
    // The loop leaves the dash-dot-dot style behind, which would otherwise carry over to the width
    // samples and the shapes.
    c.Pen.Style = psSolid;
    // Widths 1, 3, 5 and 7. The width also spaces the strokes, which start at x = 310, 370, 430
    // and 490.
    for (int w = 1; w <= 7; w += 2) {
        c.Pen.Width = w;
        c.Pen.Color = clNavy;
        c.MoveTo(280 + w * 30, 190);
        c.LineTo(310 + w * 30, 240);
    }

    // Shapes: ellipse, round rectangle, arcs counter-clockwise, chord, pie.
    c.Pen.Width = 1;
    c.Pen.Color = clBlack;
    c.Brush.Style = bsSolid;
    c.Brush.Color = clAqua;
    c.Ellipse(280, 260, 340, 320);
    // The corner ellipse is as high as the box, 60, so the two ends become half circles.
    c.RoundRect(350, 260, 470, 320, 60, 60);
    c.Pen.Width = 4;
    c.Pen.Color = clRed;
    c.Arc(480, 260, 540, 320, 510, 260, 480, 290);  // top to left: the upper-left quarter
    c.Pen.Width = 1;
    c.Pen.Color = clBlack;
    c.Brush.Color = clLime;
    // From the right end to the left end, over the top: the upper half, closed by a straight line.
    c.Chord(550, 260, 610, 320, 610, 290, 550, 290);
    c.Brush.Color = clFuchsia;
    // From the right to the top: the upper-right quarter, closed through the centre.
    c.Pie(620, 260, 680, 320, 680, 290, 650, 260);

    // Polygon, Bézier, text with solid and clear brushes.
    c.Brush.Color = RGB(248, 230, 0);
    c.Polygon({{20, 340}, {120, 340}, {70, 420}});
    c.Pen.Color = clGreen;
    c.Pen.Width = 2;
    c.Brush.Style = bsClear;
    // The first and last points lie on the curve; the two between them are control points that
    // only pull it.
    c.PolyBezier({{140, 420}, {180, 320}, {260, 440}, {300, 340}});
    c.Font.Height = -20;
    c.Font.Color = clBlack;
    c.Brush.Style = bsSolid;
    c.Brush.Color = clYellow;
    c.TextOut(320, 350, "Solid brush text");
    c.Brush.Style = bsClear;
    c.TextOut(320, 380, "Clear brush text");
    // The frame and the text share this box, so text that is off centre shows against the frame.
    TRect box = Rect(320, 420, s.W - 20, 470);
    c.Pen.Width = 1;
    c.Rectangle(box);
    // DT_VCENTER takes effect only together with DT_SINGLELINE.
    c.DrawText("DrawText centred", box, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
}

// Stacks one line per font, with y carrying the top of the next line, so a font whose measured
// height changes shifts all the lines below it.
void PaintFonts(TCanvas& c, TScreenSize s) {
    c.Brush.Color = clWhite;
    c.FillRect(Rect(0, 0, s.W, s.H));
    c.Brush.Style = bsClear;
    int y = 10;
    const struct {
        const char* name;
        int height;
        unsigned style;
    } fonts[] = {{"Arial", -11, 0},        {"Arial", -16, fsBold}, {"Arial", -26, fsBold}, {"MS Sans Serif", -11, 0},
                 {"Arial Black", -20, 0}, {"Arial", 16, 0},       {"Arial", -40, fsBold}};
    for (const auto& f : fonts) {
        c.Font.Name = f.name;
        c.Font.Height = f.height;
        c.Font.Style = f.style;
        // The font must be set before this point: the label includes its own measured height, and
        // the frame and the next row are measured with the same font.
        const std::string label = std::string(f.name) + " " + std::to_string(f.height) + (f.style ? " bold" : "") +
                                  "  gM 0123456789 (height " + std::to_string(c.TextHeight("gM")) + ")";
        c.Pen.Color = clSilver;
        c.Pen.Width = 1;
        c.Brush.Style = bsClear;
        // The frame has the measured size of the text, so glyphs that stick out of it or leave a
        // gap reveal wrong metrics.
        c.Rectangle(10, y, 10 + c.TextWidth(label), y + c.TextHeight(label));
        c.TextOut(10, y, label);
        y += c.TextHeight(label) + 10;
    }
}

}  // namespace

void AddPlatformTour(TTour& tour) {
    tour.Add("platform_canvas", [](TScreenSize s) {
        // The size is captured by copy because the widget can paint after this callback has
        // returned. The resize below uses the same size, so the drawing fills the widget.
        auto* w = new TCanvasWidget(nullptr, [s](TCanvas& c) { PaintConventions(c, s); });
        w->resize(s.W, s.H);
        return w;
    });
    tour.Add("platform_fonts", [](TScreenSize s) {
        auto* w = new TCanvasWidget(nullptr, [s](TCanvas& c) { PaintFonts(c, s); });
        w->resize(s.W, s.H);
        return w;
    });
    // The sign over the screen while the close waits for a held job file.
    tour.AddShot("platform_held_file_sign", [](TScreenSize s) {
        struct SScene {
            std::unique_ptr<QWidget> Screen = std::make_unique<QWidget>();
            THeldFileSign Sign;  // goes before the screen it covers
        };
        auto scene = std::make_shared<SScene>();
        scene->Screen->resize(s.W, s.H);
        // Set before show(), so that Qt treats the window as shown without putting it on the
        // display.
        scene->Screen->setAttribute(Qt::WA_DontShowOnScreen);
        scene->Screen->show();
        scene->Sign.Show("THE JOB FILE", "/data/Jobs/NORTH FIELD 2026-05-14.QVJ");
        // The raw pointer is what gets pictured; the shared pointer beside it keeps the screen and
        // its sign alive for as long as the shot is held.
        return TTourShot{scene->Screen.get(), scene};
    });
}
