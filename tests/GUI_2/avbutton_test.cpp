// The touch button: hit shape, events of a press and release, and what it
// draws in its layers.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "API/Config_Stuff/ColourScheme.h"
#include "GUI_2/Controls/AVButton.h"
#include "GUI_2/Controls/DayNightColours.h"
#include "GUI_2/Controls/PageFrame.h"
#include "tests/Support/Gui/Mouse.h"

using testsupport::Press;
using testsupport::Release;

namespace {

// Attach hands out handlers that capture this object's address, so an Events must stay in place,
// neither copied nor destroyed, for as long as the button can still receive mouse input. The tests
// compare the whole log, which checks the order of events and the absence of others in one go.
struct Events {
    std::vector<std::string> log;
    void Attach(CAVButton& b) {
        b.OnClick = [this](QWidget*) { log.push_back("click"); };
        b.OnMouseDown = [this](QWidget*, TMouseButton, TShiftState, int, int) { log.push_back("down"); };
        b.OnMouseUp = [this](QWidget*, TMouseButton, TShiftState, int, int) { log.push_back("up"); };
    }
};

// Paints once so the hit shape is computed, as the first paint does.
void PaintOnce(CAVButton& b) {
    TRecordingCanvas rec;
    b.PaintTo(rec);
}

}  // namespace

TEST(AVButton, HitShapeIsACircleOrACapsule) {
    struct Case {
        int w, h, x, y;
        bool inside;
    };
    // In 30 x 30 the centre is 15,15: the point 15,0 is exactly 15 away and counts as inside,
    // while 29,29 is about 19.8 away and does not. The point 40,41 in 81 x 41 lies one row below
    // the last pixel row, 40, and still counts, so the shape includes its far edge. The 41 x 81
    // cases check the same capsule upright.
    const Case cases[] = {
        {30, 30, 15, 15, true},  {30, 30, 0, 0, false},  {30, 30, 29, 29, false}, {30, 30, 15, 0, true},
        {81, 41, 2, 2, false},   {81, 41, 40, 2, true},  {81, 41, 0, 20, true},   {81, 41, 80, 20, true},
        {81, 41, 79, 3, false},  {81, 41, 40, 41, true}, {41, 81, 2, 2, false},   {41, 81, 2, 40, true},
        {41, 81, 20, 80, true},  {41, 81, 38, 78, false},
    };
    for (const Case& k : cases) {
        CAVButton b;
        b.resize(k.w, k.h);
        // Nothing has been painted here, so the shape is computed by hand before it is asked
        // about.
        b.UpdateMask();
        EXPECT_EQ(b.PointInMask(k.x, k.y), k.inside) << k.w << "x" << k.h << " at " << k.x << "," << k.y;
    }
}

TEST(AVButton, ReleaseFiresClickAlwaysAndMouseUpOnlyInsideTheShape) {
    CAVButton b;
    b.SetButtonType(ebt_LEFT);
    b.resize(30, 30);
    PaintOnce(b);
    Events ev;
    ev.Attach(b);

    Press(&b, 15, 15);
    EXPECT_TRUE(b.GetIsPressed());
    Release(&b, 1, 1);  // a corner of the square, outside the circle
    // The point 1,1 is about 19.8 from the centre of a circle of radius 15, so "up" is missing
    // although "click" has fired.
    EXPECT_EQ(ev.log, (std::vector<std::string>{"down", "click"}));
    EXPECT_FALSE(b.GetIsPressed()) << "the press ends wherever the release is";

    ev.log.clear();
    Press(&b, 15, 15);
    Release(&b, 14, 16);
    // The order matters to handlers: the click comes before the mouse-up, not after it.
    EXPECT_EQ(ev.log, (std::vector<std::string>{"down", "click", "up"}));

    ev.log.clear();
    Press(&b, 15, 15);
    // Cut to 16 unsigned bits, -3 would read as 65533, so a negative x must count as outside and
    // not wrap round into the shape.
    Release(&b, -3, 15);  // left of the button: far outside as an unsigned 16-bit x
    EXPECT_EQ(ev.log, (std::vector<std::string>{"down", "click"}));

    ev.log.clear();
    Press(&b, 15, 15, Qt::RightButton);
    EXPECT_FALSE(b.GetIsPressed()) << "only the left button presses";
    EXPECT_TRUE(ev.log.empty());
}

// A button never painted (hidden, or covered until now) still answers a
// touch inside its shape, also after a resize.
TEST(AVButton, ATouchOnAButtonNeverPaintedGetsItsMouseUp) {
    CAVButton b;
    b.resize(30, 30);
    Events ev;
    ev.Attach(b);
    Press(&b, 15, 15);
    Release(&b, 15, 15);
    EXPECT_EQ(ev.log, (std::vector<std::string>{"down", "click", "up"}));

    // The first press worked with a 30 x 30 shape. If the resize did not lead to a new one, x = 70
    // would miss it and the log would end at "click".
    b.resize(81, 41);
    ev.log.clear();
    Press(&b, 70, 20);
    Release(&b, 70, 20);  // outside the old 30 x 30 circle
    EXPECT_EQ(ev.log, (std::vector<std::string>{"down", "click", "up"}));
}

TEST(AVButton, AButtonDisabledWhilePressedStaysPressed) {
    CAVButton b;
    b.resize(81, 41);
    PaintOnce(b);
    Events ev;
    ev.Attach(b);
    Press(&b, 40, 20);
    // Qt delivers no mouse events to a disabled widget, so the release below never reaches the
    // button and the pressed state is left standing.
    b.setEnabled(false);
    Release(&b, 40, 20);
    EXPECT_TRUE(b.GetIsPressed());
    Press(&b, 40, 20);
    EXPECT_EQ(ev.log, (std::vector<std::string>{"down"})) << "a disabled button takes no press";
    // Once enabled again, a release alone ends the old press; no second press has to come first.
    b.setEnabled(true);
    Release(&b, 40, 20);
    EXPECT_FALSE(b.GetIsPressed());
    // The setter moves the state both ways without any mouse event, which is how code can clear a
    // press that was left standing.
    b.SetIsPressed(true);
    b.SetIsPressed(false);
    EXPECT_FALSE(b.GetIsPressed());
}

TEST(AVButton, DrawsThreeLayersInNormalOrReversedColours) {
    for (bool pressed : {false, true}) {
        CAVButton b;
        b.resize(81, 41);
        b.SetColor(clYellow);
        b.SetIsPressed(pressed);
        TRecordingCanvas rec(81, 41);
        b.PaintTo(rec);
        const auto rr = rec.CallsOf("RoundRect");
        ASSERT_EQ(rr.size(), 3u);
        // Lying: a = 41*5/100 = 2, corner 41*85/100 = 34, e = 2*5/2 = 5.
        EXPECT_EQ(rr[0].Args, (std::vector<int>{0, 0, 81, 41, 34, 34}));
        // The second layer is the first one moved in by a = 2 on each side: 81 - 2 = 79, 41 - 2 =
        // 39, and the corner drops by the same amount, 34 - 2 = 32. What stays visible of it is
        // the ring in the text colour.
        EXPECT_EQ(rr[1].Args, (std::vector<int>{2, 2, 79, 39, 32, 32}));
        // The face is moved in by e = 5: 81 - 5 = 76, 41 - 5 = 36, corner 34 - 5 = 29. The layers
        // must be drawn from the outside in, since each covers the middle of the one before.
        EXPECT_EQ(rr[2].Args, (std::vector<int>{5, 5, 76, 36, 29, 29}));
        // Pressing swaps the outline and the face together from black to teal; the ring between
        // them stays white with these default colours.
        const TColor outline = pressed ? clTeal : clBlack, text = clWhite, face = pressed ? clTeal : clBlack;
        EXPECT_EQ(rr[0].Brush.Color, outline);
        EXPECT_EQ(rr[1].Brush.Color, text);
        EXPECT_EQ(rr[2].Brush.Color, face);
        EXPECT_EQ(rr[2].Pen.Color, face);
        EXPECT_EQ(rec.GetPixel(0, 0), clYellow) << "the background shows at the corners";
        EXPECT_EQ(rec.GetPixel(40, 20), face);
    }
}

TEST(AVButton, OneCircleOn30x30) {
    CAVButton b;
    b.resize(30, 30);
    TRecordingCanvas rec(30, 30);
    b.PaintTo(rec);
    const auto rr = rec.CallsOf("RoundRect");
    ASSERT_EQ(rr.size(), 3u);
    // Not lying: corner = W, so each layer is a circle.
    EXPECT_EQ(rr[0].Args, (std::vector<int>{0, 0, 30, 30, 30, 30}));
    // Here a = 30*5/100 = 1 and e = 1*5/2 = 2 in whole numbers. The box loses the inset on both
    // sides but the corner only once, so a box 28 wide has corner 29 and stays fully round.
    EXPECT_EQ(rr[1].Args, (std::vector<int>{1, 1, 29, 29, 29, 29}));
    EXPECT_EQ(rr[2].Args, (std::vector<int>{2, 2, 28, 28, 28, 28}));
    b.UpdateMask();
    EXPECT_TRUE(b.PointInMask(15, 0));
    EXPECT_FALSE(b.PointInMask(1, 1));
}

TEST(AVButton, CaptionOrGlyphByType) {
    CAVButton b;
    b.resize(100, 40);
    b.SetCaption("ENTER");
    TFont f;
    f.Name = "Arial";
    f.Style = fsBold;
    f.Height = -16;
    b.SetFont(f);
    {
        TRecordingCanvas rec(100, 40);
        b.PaintTo(rec);
        const auto texts = rec.CallsOf("DrawText");
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].Text, "ENTER");
        // Caption box inset by 4; auto height -(32*50/100); the text colour.
        EXPECT_EQ(texts[0].Args[0], 4);
        // The box ends 4 above the lower edge, 40 - 4 = 36, which leaves 32 rows; half of them
        // gives the automatic height of 16.
        EXPECT_EQ(texts[0].Args[3], 36);
        EXPECT_EQ(texts[0].Font.Height, -16);
        EXPECT_EQ(texts[0].Font.Color, clWhite);
        // A solid brush would paint the text's cell over the face, so the caption has to be drawn
        // with a clear one.
        EXPECT_EQ(texts[0].Brush.Style, bsClear);
        EXPECT_TRUE(rec.CallsOf("Polygon").empty());
    }
    b.SetAutoFontHeight(false);
    b.SetIsPressed(true);
    // The button is pressed by now, so the caption takes the reversed text colour and no longer
    // the white of the block before.
    b.SetRevTextColor(clRed);
    {
        TRecordingCanvas rec;
        b.PaintTo(rec);
        EXPECT_EQ(rec.CallsOf("DrawText")[0].Font.Color, clRed);
        EXPECT_EQ(rec.CallsOf("DrawText")[0].Font.Height, -16) << "without auto height the font stays";
    }
    // The caption "ENTER" is still set; the type alone decides that a glyph is drawn in its place.
    // A single arrow is one polygon, a page arrow two.
    b.SetButtonType(ebt_UP);
    {
        TRecordingCanvas rec;
        b.PaintTo(rec);
        EXPECT_TRUE(rec.CallsOf("DrawText").empty()) << "a glyph hides the caption";
        EXPECT_EQ(rec.CallsOf("Polygon").size(), 1u);
    }
    b.SetButtonType(ebt_PAGEDOWN);
    TRecordingCanvas rec;
    b.PaintTo(rec);
    EXPECT_EQ(rec.CallsOf("Polygon").size(), 2u);
}

TEST(AVButton, ArrowGlyphsStayInTheMiddleThreeFifths) {
    for (eAVButtonType t : {ebt_LEFT, ebt_RIGHT, ebt_UP, ebt_DOWN, ebt_PAGEUP, ebt_PAGEDOWN}) {
        CAVButton b;
        b.resize(57, 57);
        b.SetButtonType(t);
        // The ring takes the text colour too, so it is red like the glyph. With a = 2 and e = 5
        // the face reaches 23.5 from the centre, and the scan's radius of 21 keeps the ring out of
        // the count.
        b.SetTextColor(clRed);
        b.SetButtonColor(clBlack);
        TRecordingCanvas rec(57, 57);
        b.PaintTo(rec);
        // Red pixels inside the face (not the ring) are the glyph's.
        int left = 57, right = -1, top = 57, bottom = -1;
        for (int y = 0; y < 57; ++y)
            for (int x = 0; x < 57; ++x)
                if (std::hypot(x - 28, y - 28) < 21 && rec.GetPixel(x, y) == clRed) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        // With no red pixel found, right is still -1 and left still 57, and some of the limits
        // below would pass without a glyph; this stops the test first.
        ASSERT_GE(right, 0) << int(t);
        // The middle three fifths of 57 run from 57/5 = 11.4 to 57*4/5 = 45.6, hence the limits 11
        // and 46.
        EXPECT_GE(left, 11) << int(t);
        EXPECT_LE(right, 46) << int(t);
        EXPECT_GE(top, 11) << int(t);
        EXPECT_LE(bottom, 46) << int(t);
        // The arguments are x and y in turn. The button is square, so one pair of limits serves
        // both.
        for (const TCanvasCall& p : rec.CallsOf("Polygon"))
            for (int v : p.Args) {
                EXPECT_GE(v, 11) << int(t);
                EXPECT_LE(v, 46) << int(t);
            }
    }
    CAVButton left;
    left.resize(57, 57);
    left.SetButtonType(ebt_LEFT);
    TRecordingCanvas rec;
    left.PaintTo(rec);
    // Read in pairs, the corners are 33,16 then 11,28 then 33,41: the tip touches the left limit
    // at mid height and the base stands to its right.
    EXPECT_EQ(rec.CallsOf("Polygon")[0].Args, (std::vector<int>{33, 16, 11, 28, 33, 41}));
}

// A disabled band button (EXIT on a locked page) is drawn in the scheme's
// disabled colours by day and by night: the grey of rows not in use with a
// dimmed caption, not the black face and white caption of one that acts.
// Pressed, it still shows pressed.
TEST(AVButton, ADisabledButtonShowsTheSchemesDisabledColours) {
    for (const bool night : {false, true}) {
        SCOPED_TRACE(night ? "night" : "day");
        CColorDefines cs;
        if (night) ApplyNightColours(cs);
        else ApplyDayColours(cs);
        CAVButton b;
        b.resize(80, 40);
        b.SetCaption("EXIT");
        b.SetFont(BoldArial(-16));
        ApplyButtonColours(&b, cs);
        const QPoint face(9, 20);  // inside the face, left of the caption
        // Each call grabs the button anew, so the result follows the enabled and pressed state at
        // that moment. The block scanned, x 20 to 59 and y 8 to 31, stays within the face, so
        // colours other than the face's come from the caption.
        auto colours = [&] {
            std::set<TColor> seen;
            const QImage image = b.grab().toImage();
            for (int y = 8; y < 32; ++y)
                for (int x = 20; x < 60; ++x) seen.insert(FromQColor(image.pixelColor(x, y)));
            return std::pair{FromQColor(image.pixelColor(face)), seen};
        };
        auto [enabledFace, enabledInk] = colours();
        EXPECT_EQ(enabledFace, TColor(cs.ButtonMajorColor));
        EXPECT_TRUE(enabledInk.count(cs.ButtonMinorColor));

        b.setEnabled(false);
        auto [disabledFace, disabledInk] = colours();
        EXPECT_EQ(disabledFace, TColor(cs.BaseControlColor));
        EXPECT_FALSE(disabledInk.count(cs.ButtonMinorColor)) << "no caption in the enabled colour";
        EXPECT_TRUE(disabledInk.count(b.GetDisabledTextColor()));
        // Still readable, but plainly less than an enabled caption.
        const double disabled = ContrastRatio(b.GetDisabledTextColor(), cs.BaseControlColor);
        EXPECT_GE(disabled, 3.0);
        // The lower bound keeps the caption legible; this upper one makes sure that disabling
        // visibly dims it in both schemes.
        EXPECT_LT(disabled, ContrastRatio(cs.ButtonMinorColor, cs.ButtonMajorColor));

        // The button is still disabled here, so this decides which of the two states sets the
        // face.
        b.SetIsPressed(true);
        EXPECT_EQ(colours().first, TColor(cs.ButtonRevMajorColor)) << "pressed wins";
    }
}

// Band captions at both screen sizes: the caption's ink keeps a margin of
// face all round, clear of the ring in the caption's colour (ACTIVATE,
// RESTART and RESUME touched it; VIEW ALL on two lines was tight).
TEST(AVButton, CaptionInkKeepsClearOfTheRing) {
    for (const auto& [W, H] : {std::pair{800, 600}, std::pair{1024, 768}}) {
        const TButtonGrid grid = TButtonGrid::For(W, PercentOf(H, 10.2));
        for (const char* caption : {"ACTIVATE", "RESTART", "RESUME", "VIEW ALL", "DELETE", "CANCEL", "EXIT"}) {
            SCOPED_TRACE(std::string(caption) + " at " + std::to_string(W));
            CColorDefines cs;
            ApplyDayColours(cs);
            CAVButton b;
            b.resize(grid.TextButtonWidth, grid.TextButtonWidth / 2);
            b.SetFont(BoldArial(-16));
            ApplyButtonColours(&b, cs);
            // This reference picture must be taken before the caption is set, with the same size
            // and colours. The ring has the caption's colour, so only the difference between the
            // two pictures tells ink from ring.
            const QImage bare = b.grab().toImage();
            b.SetCaption(caption);
            const QImage shown = b.grab().toImage();
            const int margin = 3;
            int ink = 0, close = 0;
            for (int y = 0; y < b.height(); ++y)
                for (int x = 0; x < b.width(); ++x) {
                    if (shown.pixel(x, y) == bare.pixel(x, y)) continue;
                    ++ink;
                    // Around each ink pixel a square of 7 x 7 is looked up in the bare picture,
                    // and every pixel of it must be plain face. A ring pixel three columns away
                    // from a letter is therefore already too close.
                    for (int dy = -margin; dy <= margin; ++dy)
                        for (int dx = -margin; dx <= margin; ++dx) {
                            const QPoint p(x + dx, y + dy);
                            // The bounds are tested first, because a neighbour of an ink pixel
                            // near the edge may lie outside the image, where there is no colour to
                            // read. Such a neighbour counts as too close.
                            if (!bare.rect().contains(p) || FromQColor(bare.pixelColor(p)) != TColor(cs.ButtonMajorColor))
                                ++close;
                        }
                }
            // Without any ink the loop would never look at a neighbour, and the margin check would
            // pass on an empty button.
            EXPECT_GT(ink, 0);
            EXPECT_EQ(close, 0);
        }
    }
}
