// The status panel: its shape and gradient edges, the text layout, and the
// text setters that redraw only the text area, at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPaintEvent>
#include <QScreen>

#include "GUI_2/Controls/DisplayPanel.h"

namespace {

// Differs from the white shape and the black text, so a background pixel can be told from both.
constexpr TColor kAmber = RGB(255, 212, 0);

TFont Face(int height) {
    TFont f;
    f.Name = "Arial Black";
    f.Height = height;
    f.Style = fsBold;
    return f;
}

// Counts the paint events and keeps the last one's area.
struct CountingPanelDisplayPanel : TDisplayPanel {
    int paints = 0;
    QRect last;
    void paintEvent(QPaintEvent* e) override {
        ++paints;
        // Only the newest area is kept, so a test must read it before the next paint. The base
        // call below still has to run, as one test looks at the real window contents.
        last = e->rect();
        TDisplayPanel::paintEvent(e);
    }
};

// The FillRect calls after the shape's own fill: the top strip's 256 bands,
// then (where there is one) the left strip's.
std::vector<TCanvasCall> Bands(const TRecordingCanvas& rec, size_t skip) {
    // skip is the number of FillRect calls the shape itself made. It must not exceed the recorded
    // count, so callers check the size first.
    auto fills = rec.CallsOf("FillRect");
    return std::vector<TCanvasCall>(fills.begin() + skip, fills.end());
}

}  // namespace

TEST(DisplayPanel, WhiteColoursGiveAPlainWhiteShapeOnTheBackground) {
    TDisplayPanel panel;
    panel.resize(164, 48);
    panel.SetColor(kAmber);
    panel.SetPanelClr(clWhite);
    panel.SetStartClr(clWhite);
    panel.SetEndClr(clWhite);
    panel.SetRoundedLeft(true);
    panel.SetLeftText("SPEED");
    panel.SetCaption("12.5");
    panel.SetRightText("kph");
    TRecordingCanvas rec(164, 48);
    panel.PaintTo(rec);
    const QImage& img = rec.Picture();
    bool onlyTwo = true;
    // The result of all 164 x 48 pixels is gathered in one flag, giving one failure instead of
    // thousands. The colours are compared exactly, so a grey anti-aliased text edge would fail
    // too.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 164; ++x) {
            const TColor c = FromQColor(img.pixelColor(x, y));
            // Text is black; everything else is the shape or the background.
            onlyTwo = onlyTwo && (c == clWhite || c == kAmber || c == clBlack);
        }
    EXPECT_TRUE(onlyTwo);
    EXPECT_EQ(rec.GetPixel(0, 0), kAmber) << "outside the rounded end";
    EXPECT_EQ(rec.GetPixel(2, 24), clWhite) << "inside the rounded end";
    EXPECT_EQ(rec.GetPixel(163, 0), clWhite) << "square right end";
    EXPECT_EQ(rec.GetPixel(100, 1), clWhite) << "top strip, white on white";
}

TEST(DisplayPanel, SquareCornersGet256BandsAndAMitre) {
    TDisplayPanel panel;
    panel.resize(200, 50);  // b = 5
    panel.SetPanelClr(clGray);
    panel.SetStartClr(clWhite);
    panel.SetEndClr(clBlack);
    TRecordingCanvas rec(200, 50);
    panel.DrawShape(rec);
    auto fills = rec.CallsOf("FillRect");
    ASSERT_EQ(fills.size(), 1u + 256u + 256u) << "the fill, the top strip and the left strip";
    EXPECT_EQ(fills[0].Args, (std::vector<int>{1, 0, 200, 50}));
    const auto bands = Bands(rec, 1);
    int drawn = 0;
    for (int k = 0; k < 256; ++k) {
        const TCanvasCall& top = bands[k];
        const TCanvasCall& left = bands[256 + k];
        // Whole-number division puts 256 bands on 5 pixels. Bands 0 to 51 start at depth 0, but
        // only band 51 reaches the next pixel: 51 * 5 / 256 = 0 and 52 * 5 / 256 = 1. The others
        // are empty rectangles.
        const int depth = k * 5 / 256;
        // Each band is cut at both square corners by its depth: a 45-degree end.
        EXPECT_EQ(top.Args, (std::vector<int>{1 + depth, depth, 200 - depth, (k + 1) * 5 / 256})) << k;
        EXPECT_EQ(left.Args, (std::vector<int>{1 + depth, depth, 1 + (k + 1) * 5 / 256, 50 - depth})) << k;
        // A band shows only if its bottom lies below its top. That holds for k = 51, 102, 153, 204
        // and 255.
        if (top.Args[3] > top.Args[1]) ++drawn;
    }
    EXPECT_EQ(drawn, 5) << "one visible band per pixel of the border";
    EXPECT_EQ(bands[0].Brush.Color, clBlack) << "EndClr at the outer edge";
    EXPECT_EQ(bands[255].Brush.Color, clWhite) << "StartClr inside";
    EXPECT_TRUE(rec.CallsOf("Arc").empty());
    // The strips meet on the diagonal of the top-left corner.
    EXPECT_EQ(rec.GetPixel(1, 0), bands[51].Brush.Color) << "row 0: the last of the bands that start there";
    // The colour runs from black at band 0 to white at band 255, so band 51 has 51 in each
    // channel.
    EXPECT_EQ(bands[51].Brush.Color, RGB(51, 51, 51));
    // At depth 3 both strips begin at 1 + 3 = 4, so row 3 and column 4 share band 204 and its
    // colour. Pixel (3, 3) belongs to column 3 of the left strip, which has band 153.
    EXPECT_EQ(rec.GetPixel(4, 3), rec.GetPixel(6, 3)) << "row 3 of the top strip starts at x = 4";
    EXPECT_EQ(rec.GetPixel(4, 3), rec.GetPixel(4, 20)) << "column 4 of the left strip";
    EXPECT_NE(rec.GetPixel(3, 3), rec.GetPixel(4, 3));
    // Row 4 of the top strip ends at 200 - 4 = 196, so the pixels from 196 on keep the panel
    // colour.
    EXPECT_EQ(rec.GetPixel(199, 4), clGray) << "the top strip's right end is cut too";
    EXPECT_EQ(rec.GetPixel(100, 49), clGray) << "no bottom strip";
}

TEST(DisplayPanel, BothEndsRoundedHasArcsNoLeftStripAndTextInsetByHalfTheHeight) {
    TDisplayPanel panel;
    panel.resize(300, 60);  // S = 60, b = 6
    panel.SetRoundedLeft(true);
    panel.SetRoundedRight(true);
    TRecordingCanvas rec(300, 60);
    panel.DrawShape(rec);
    EXPECT_EQ(rec.CallsOf("RoundRect").size(), 1u);
    const auto fills = rec.CallsOf("FillRect");
    ASSERT_EQ(fills.size(), 256u) << "the top strip only";
    // The last band covers row 5 only, since 255 * 6 / 256 = 5. Its ends stay at 30 and 300 - 30 =
    // 270 whatever the depth, because rounded ends need no mitre.
    EXPECT_EQ(fills.back().Args, (std::vector<int>{30, 5, 270, 6})) << "between the rounded ends, not cut";
    const auto arcs = rec.CallsOf("Arc");
    ASSERT_EQ(arcs.size(), 2u * 5u) << "b - 1 arcs at each end";
    // The first four numbers are the circle's box, the rest the start and end points. GDI draws
    // arcs counterclockwise, so top to bottom gives the left half and bottom to top, in the next
    // call, the right half.
    EXPECT_EQ(arcs[0].Args, (std::vector<int>{0, 0, 60, 60, 30, 0, 30, 60}));
    EXPECT_EQ(arcs[1].Args, (std::vector<int>{240, 0, 300, 60, 270, 60, 270, 0}));
    // Left and right arcs alternate, so index 2 is the second arc of the left end.
    EXPECT_EQ(arcs[2].Args[0], 1) << "each arc a pixel further in";
    EXPECT_EQ(arcs[0].Pen.Width, 2);
    EXPECT_EQ(panel.TextRect(), Rect(30, 6, 270, 57));

    // One rounded end squares the other, which then gets the strip and mitre.
    panel.SetRoundedRight(false);
    TRecordingCanvas one(300, 60);
    panel.DrawShape(one);
    EXPECT_EQ(one.CallsOf("FillRect")[0].Args, (std::vector<int>{30, 0, 300, 60}));
    EXPECT_EQ(one.CallsOf("Arc").size(), 5u);
    // Only the right edge of the text moves: a square end needs the border's 6 pixels instead of
    // half the height, so 300 - 6 = 294.
    EXPECT_EQ(panel.TextRect(), Rect(30, 6, 294, 57));
}

TEST(DisplayPanel, TextLayout) {
    TDisplayPanel panel;
    panel.resize(164, 48);  // f = 4: text rectangle (4, 4, 160, 46)
    panel.SetLeftFont(Face(-12));
    panel.SetRightFont(Face(-10));
    panel.SetFont(Face(-26));
    panel.SetCaption("0.0");
    panel.SetRightText("kph");
    const TRect T = panel.TextRect();
    ASSERT_EQ(T, Rect(4, 4, 160, 46));
    EXPECT_EQ(panel.ValueLine(), T) << "without a label the value line has the full height";

    // Draws on a new canvas at each call, so the result shows the panel's current settings and no
    // calls from an earlier pass.
    auto texts = [&] {
        TRecordingCanvas rec(164, 48);
        panel.DrawTheText(rec);
        return rec.CallsOf("DrawText");
    };
    auto plain = texts();
    ASSERT_EQ(plain.size(), 2u);
    // Used only for measuring. Its font must be set to that of the text being measured, so vh and
    // vw are taken before the label's font replaces the value's.
    TRecordingCanvas m;
    m.Font = Face(-26);
    const int vh = m.TextHeight("0.0"), vw = m.TextWidth("0.0");
    EXPECT_EQ(plain[0].Text, "0.0");
    EXPECT_EQ(plain[0].Args[0], T.Left + 5);
    // The box is split at the text rectangle's bottom, 81.5 % above and 18.5 % below, and each
    // part is cut to whole pixels. A height of 40 would give 32 above and 7 below.
    EXPECT_EQ(plain[0].Args[1], T.Bottom - int(vh * 81.5 * 0.01));
    EXPECT_EQ(plain[0].Args[3], T.Bottom + int(vh * 18.5 * 0.01)) << "the value sits on the text rectangle's bottom";
    EXPECT_EQ(plain[1].Text, "kph");
    EXPECT_EQ(plain[1].Args[0], T.Left + 5 + vw + 5) << "the unit follows the value";
    EXPECT_EQ(plain[1].Font.Height, -10);

    panel.SetLeftText("SPEED");
    m.Font = Face(-12);
    // 48 * 2 / 100 is 0 in whole numbers, so at this size the label line starts right at the top
    // of the text rectangle.
    const int labelBottom = T.Top + 48 * 2 / 100 + m.TextHeight("gM");
    EXPECT_EQ(panel.ValueLine().Top, labelBottom);
    auto labelled = texts();
    ASSERT_EQ(labelled.size(), 3u);
    EXPECT_EQ(labelled[0].Text, "SPEED");
    EXPECT_EQ(labelled[0].Args[0], T.Left + 5);
    EXPECT_EQ(labelled[0].Args[3], labelBottom + int(m.TextHeight("SPEED") * 18.5 * 0.01));
    EXPECT_EQ(labelled[1].Args[0], T.Left + 10) << "the value starts 5 on from the label's edge";
    EXPECT_EQ(labelled[1].Args[3], plain[0].Args[3]) << "same baseline";

    // Without a caption the unit takes the offset the label left.
    panel.SetCaption("");
    auto noValue = texts();
    ASSERT_EQ(noValue.size(), 2u);
    EXPECT_EQ(noValue[1].Text, "kph");
    // m still has the label's font from above, which this width needs. The unit moves up to the
    // place after the label, with the same gap of 5 that otherwise follows the value.
    EXPECT_EQ(noValue[1].Args[0], T.Left + 5 + m.TextWidth("SPEED") + 5);
}

TEST(DisplayPanel, TextSettersRedrawTheTextAreaAtOnceEvenWhenUnchanged) {
    CountingPanelDisplayPanel panel;
    panel.resize(164, 48);
    panel.SetRightText("kph");
    panel.show();
    // Lets the first paints finish. Their number is up to the window system, so the later checks
    // count from a base taken afterwards.
    QApplication::processEvents();
    ASSERT_GE(panel.paints, 1);
    const int before = panel.paints;
    panel.SetRightText("kph");
    EXPECT_EQ(panel.paints, before + 1) << "synchronous, also for the same text";
    const TRect T = panel.TextRect();
    // The area goes down to the panel's bottom at 48, not to the text rectangle's at 46, because
    // the value's box hangs below that rectangle.
    EXPECT_EQ(panel.last, QRect(T.Left, T.Top, T.Width(), 48 - T.Top)) << "only the text area";
    panel.SetLeftText("SPEED");
    panel.SetCaption("1.0");
    panel.SetFont(Face(-20));
    // Three setters give three paints with no event processing in between, so none of them is
    // merged or postponed.
    EXPECT_EQ(panel.paints, before + 4);
    panel.SetCaption("1.0");  // unchanged caption: nothing
    panel.SetPanelClr(clBlack);  // unchanged colour: nothing
    // A postponed repaint would only arrive here, so the count is read after the events have run.
    QApplication::processEvents();
    EXPECT_EQ(panel.paints, before + 4);
    panel.SetPanelClr(clWhite);  // a changed colour invalidates the whole panel
    QApplication::processEvents();
    EXPECT_EQ(panel.paints, before + 5);
    EXPECT_EQ(panel.last, panel.rect());

    // A text change while a full paint is pending paints the whole panel.
    panel.SetPanelClr(clYellow);
    panel.SetRightText("mph");
    QApplication::processEvents();
    // What the window really shows (not a fresh rendering).
    const QImage shown = QGuiApplication::primaryScreen()->grabWindow(panel.winId()).toImage();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(FromQColor(shown.pixelColor(162, 30)), clYellow) << "outside the text area: the shape was redrawn";
    EXPECT_EQ(FromQColor(shown.pixelColor(80, 47)), clYellow);
}
