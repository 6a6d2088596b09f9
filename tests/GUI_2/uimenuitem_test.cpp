// The menu row: binding and limits, stepping and its step rules, the
// inverted digit, the four state shapes, the value-line redraw, the hit
// circle and the events of a tap.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QScreen>
#include <climits>

#include "GUI_2/Controls/PageFrame.h"
#include "GUI_2/Controls/UIMenuItem.h"
#include "tests/Support/Gui/Mouse.h"

using testsupport::Press;
using testsupport::Release;

namespace {

// A row of the size the base page gives it on an 800x600 screen.
struct RowFixture : testing::Test {
    CUIMenuItem row;
    RowFixture() {
        row.resize(248, 78);
        TFont f;
        f.Name = "Arial";
        f.Height = -12;
        f.Style = fsBold;
        row.SetFont(f);
    }
    // Records one full paint on a canvas of the row's size. The recording is handed to the caller,
    // who can query it several times, and the paint also refreshes the row's hit circle.
    std::unique_ptr<TRecordingCanvas> Paint() {
        auto rec = std::make_unique<TRecordingCanvas>(row.width(), row.height());
        row.PaintTo(*rec);
        return rec;
    }
};

}  // namespace

TEST_F(RowFixture, LimitsApplyAtBindingAndOutOfOrderLimitsAreIgnored) {
    int i = 250;
    row.SetMenuType(emt_INTEGER);
    row.SetIntValue(&i);
    EXPECT_EQ(i, 100) << "clamped to IntMax at binding";

    // A limit that would meet or cross the other one is dropped and the old one stays, so a caller
    // who moves both must choose an order in which the range stays open.
    row.SetIntMin(100);  // not below IntMax 100
    EXPECT_EQ(row.GetIntMin(), 0);
    row.SetIntMax(0);  // not above IntMin 0
    EXPECT_EQ(row.GetIntMax(), 100);
    row.SetIntMax(40);
    EXPECT_EQ(i, 40) << "a lower maximum pulls the bound value down";

    double d = 2.0;
    CUIMenuItem drow;
    drow.SetMenuType(emt_DOUBLE);
    drow.SetDoubleValue(&d);
    // The bound 2.0 lies below the new minimum and is raised to it at once, the counterpart of the
    // lowered maximum above.
    drow.SetDoubleMin(5.0);
    EXPECT_EQ(d, 5.0);
    // Both counts are out of range and leave the row at 0 decimals.
    for (int bad : {4, -1}) {
        drow.SetDecimalPlaces(bad);
        EXPECT_EQ(drow.GetDecimalPlaces(), 0) << bad;
    }
    drow.SetDecimalPlaces(2);
    EXPECT_DOUBLE_EQ(drow.DoubleStep(), 0.01) << "a new decimal count resets the step";
    EXPECT_EQ(drow.DoFormatFloat(d), "5.00");

    // NaN compares false with everything, so a test for "below the minimum" would let it through;
    // the row has to ask whether the value is at or above the minimum.
    double nan = std::nan("");
    CUIMenuItem nrow;
    nrow.SetMenuType(emt_DOUBLE);
    nrow.SetDoubleValue(&nan);
    EXPECT_EQ(nan, 0.0) << "a value not at or above the minimum is set to it";
}

// The step may grow as long as it has no more characters than the value's text. For 123 it goes 1,
// 10, 100 and stays there, since 1000 would need a fourth digit; for 4567 it reaches 1000 and one
// DecrementStep brings it back to 100.
TEST_F(RowFixture, IntegerStepsWidenWithinTheValuesDigits) {
    struct Case {
        int value;
        std::vector<char> ops;  // 'I' IncrementStep, 'D' DecrementStep, '-' Decrement
        int step;
        int valueAfter;
    };
    const Case cases[] = {
        {5, {'I'}, 1, 5},
        {123, {'I', 'I'}, 100, 123},
        {123, {'I', 'I', 'I'}, 100, 123},
        {-5, {'I'}, 10, -5},  // the minus sign counts as a digit
        {100, {'I', 'I', '-'}, 1, 0},  // 100 - 100 = 0; the step narrows to 10, then to 1 for "0"
        {4567, {'I', 'I', 'I', 'D'}, 100, 4567},
    };
    for (const Case& c : cases) {
        CUIMenuItem r;
        r.SetMenuType(emt_INTEGER);
        // The limits are widened before binding, because binding clamps: with the default range of
        // 0 to 100, 4567 would become 100 and -5 would become 0.
        r.SetIntMin(-1000);
        r.SetIntMax(10000);
        int v = c.value;
        r.SetIntValue(&v);
        for (char op : c.ops) {
            if (op == 'I') r.IncrementStep();
            if (op == 'D') r.DecrementStep();
            if (op == '-') r.Decrement();
        }
        EXPECT_EQ(r.IntStep(), c.step) << "value " << c.value << ", " << c.ops.size() << " steps";
        EXPECT_EQ(v, c.valueAfter) << "value " << c.value;
    }
}

TEST_F(RowFixture, DoubleStepsWidenAndNarrowWithinTheFormat) {
    double v = 5.0;
    row.SetMenuType(emt_DOUBLE);
    row.SetDecimalPlaces(1);
    row.SetDoubleValue(&v);
    EXPECT_DOUBLE_EQ(row.DoubleStep(), 0.1);
    // "1.0" is as long as "5.0", so the step may widen once from 0.1; the next one would not fit.
    row.IncrementStep();
    EXPECT_DOUBLE_EQ(row.DoubleStep(), 1.0);
    row.IncrementStep();
    EXPECT_DOUBLE_EQ(row.DoubleStep(), 1.0) << "10.0 is longer than 5.0";
    row.DecrementStep();
    EXPECT_DOUBLE_EQ(row.DoubleStep(), 0.1);
    row.DecrementStep();
    EXPECT_DOUBLE_EQ(row.DoubleStep(), 0.1) << "not below the finest step of one decimal";

    row.Increment();
    EXPECT_DOUBLE_EQ(v, 5.1);
    row.SetDoubleMax(5.15);
    // 5.1 + 0.1 would be 5.2, so the value stops at the maximum 5.15, even though one decimal
    // can't show that number.
    row.Increment();
    EXPECT_DOUBLE_EQ(v, 5.15) << "clamped to the maximum";
    // The row is bound to v itself, so a direct write changes its value without a setter;
    // ForceValueReDraw follows to bring the row up to date.
    v = 0.15;
    row.ForceValueReDraw();
    // 0.15 - 0.1 leaves 0.05, less than the step of 0.1, but one decimal allows no finer step.
    row.Decrement();
    EXPECT_DOUBLE_EQ(v, 0.05);
    EXPECT_DOUBLE_EQ(row.DoubleStep(), 0.1) << "a step above the value narrows, to no finer than 0.1";

    // Unbound and text rows ignore stepping.
    CUIMenuItem text;
    text.SetValue("ABC");
    text.Increment();
    text.IncrementStep();
    EXPECT_EQ(text.ValueText(), "ABC");
}

TEST_F(RowFixture, TheIntLimitsNeitherOverflowNorStepPastTheBounds) {
    int v = INT_MIN;
    row.SetMenuType(emt_INTEGER);
    row.SetIntMin(INT_MIN);
    row.SetIntMax(INT_MAX);
    row.SetIntValue(&v);
    // Twelve calls are more than can take effect. The 11 characters of the minimum, minus sign
    // included, would leave room for 10^10, but that does not fit an int.
    for (int i = 0; i < 12; ++i) row.IncrementStep();
    EXPECT_EQ(row.IntStep(), 1000000000) << "the step stops at 10^9";
    // Positions count from 1 at the left and include the minus sign: the step 10^9 belongs to the
    // tenth character from the right of eleven, which is the second from the left.
    EXPECT_EQ(row.SetSelected("-2147483648"), 2);
    row.Increment();
    EXPECT_EQ(v, INT_MIN + 1000000000);
    // The first Decrement returns exactly to INT_MIN; the second would go past it and must clamp
    // rather than wrap round to a positive number.
    row.Decrement();
    row.Decrement();
    EXPECT_EQ(v, INT_MIN) << "clamped at the minimum";

    v = INT_MAX - 5;
    row.ForceValueReDraw();
    // The steps are widened again so that the next Increment, by a large step from INT_MAX - 5,
    // would overflow a plain int addition.
    for (int i = 0; i < 12; ++i) row.IncrementStep();
    row.Increment();
    EXPECT_EQ(v, INT_MAX) << "clamped at the maximum";
    // Nine narrowings lead from 10^9 to 1; the extra calls show that the step does not fall below
    // 1.
    for (int i = 0; i < 12; ++i) row.DecrementStep();
    EXPECT_EQ(row.IntStep(), 1);
}

TEST_F(RowFixture, TheChangingDigitIsDrawnInverted) {
    struct Case {
        double value;
        int decimals;
        int widen;  // IncrementStep calls from the finest step
        // Counted from 1, with the decimal point as a character: in "12.34" the step 0.01 belongs
        // to character 5, and in "123.4" the step 10 belongs to character 2.
        int position;
        std::string digit;
    };
    const Case cases[] = {
        {12.34, 2, 0, 5, "4"},
        {123.4, 1, 2, 2, "2"},  // step 10
        {123.4, 1, 1, 3, "3"},  // step 1
    };
    for (const Case& c : cases) {
        CUIMenuItem r;
        r.resize(248, 78);
        double v = c.value;
        r.SetMenuType(emt_DOUBLE);
        r.SetDoubleMax(1000);
        r.SetDecimalPlaces(c.decimals);
        r.SetDoubleValue(&v);
        for (int i = 0; i < c.widen; ++i) r.IncrementStep();
        const std::string text = r.DoFormatFloat(v);
        EXPECT_EQ(r.SetSelected(text), c.position) << text;
        // A normal row draws its value in one TextOut call. Here the changing digit gets a call of
        // its own, which the loop below picks out by its white text on solid black.
        r.SetMenuState(emss_TOGGLE);
        TRecordingCanvas rec(248, 78);
        r.PaintTo(rec);
        std::vector<std::string> inverted;
        for (const TCanvasCall& call : rec.CallsOf("TextOut"))
            if (call.Brush.Style == bsSolid && call.Brush.Color == clBlack && call.Font.Color == clWhite)
                inverted.push_back(call.Text);
        // The whole list is compared, so a second inverted piece fails the test just as a wrong
        // digit does.
        EXPECT_EQ(inverted, std::vector<std::string>{c.digit}) << text;
    }
    // Integer rows: the digit of the step counted from the right.
    int i = 4567;
    CUIMenuItem r;
    r.SetMenuType(emt_INTEGER);
    r.SetIntMax(10000);
    r.SetIntValue(&i);
    // One widening makes the step 10, the second digit from the right, which is character 3 of
    // "4567". An empty text has no such digit and gives 0.
    r.IncrementStep();
    EXPECT_EQ(r.SetSelected("4567"), 3);
    EXPECT_EQ(r.SetSelected(""), 0);
}

TEST_F(RowFixture, TheValueLineIsRightAlignedWithItsGaps) {
    int v = 42;
    row.SetMenuType(emt_INTEGER);
    row.SetIntValue(&v);
    auto rec = Paint();
    // m = 1, s = 1: the value-line rectangle is (5, 42, 224, 74).
    EXPECT_EQ(row.GetBottomTextRect(), Rect(5, 42, 224, 74));
    auto texts = rec->CallsOf("TextOut");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].Text, "42");
    // The text is measured with the recorded font, so the check on the right edge holds whichever
    // font the system supplies for Arial.
    TRecordingCanvas measure(10, 10);
    measure.Font = texts[0].Font;
    EXPECT_EQ(texts[0].Args[0] + measure.TextWidth("42"), 224 - 5)
        << "with no description or units the value ends 5 pixels from the edge";

    // The three parts are drawn from left to right: description, value, units. With units present,
    // the value no longer ends at the right edge but 5 pixels before them.
    row.SetDescription("Rate");
    row.SetUnits("L/ha");
    texts = Paint()->CallsOf("TextOut");
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].Text, "Rate");
    EXPECT_EQ(texts[1].Text, "42");
    EXPECT_EQ(texts[2].Text, "L/ha");
    // Both heights are negative, so the greater one is the smaller letter size; this check makes
    // the comparison on the next line mean that.
    EXPECT_LT(texts[0].Font.Height, 0);
    EXPECT_GT(texts[0].Font.Height, texts[1].Font.Height) << "the description is smaller than the value";
    measure.Font = texts[1].Font;
    EXPECT_EQ(texts[2].Args[0], texts[1].Args[0] + measure.TextWidth("42") + 5);
    // The units end 5 pixels from the edge too ("Gal/Ac" touched the outline).
    row.SetDescription("");
    row.SetUnits("Gal/Ac");
    texts = Paint()->CallsOf("TextOut");
    ASSERT_EQ(texts.size(), 2u);
    measure.Font = texts[1].Font;
    EXPECT_EQ(texts[1].Args[0] + measure.TextWidth("Gal/Ac"), 224 - 5);
}

TEST_F(RowFixture, EachStateHasItsFillButtonAndOutline) {
    row.SetCaption("PRODUCT");
    // Each role gets its own near-black colour, so a recorded colour tells which setter it came
    // from.
    row.SetMenuColor(RGB(1, 1, 1));
    row.SetSelectedColor(RGB(2, 2, 2));
    row.SetToggleColor(RGB(3, 3, 3));
    row.SetEditColor(RGB(4, 4, 4));
    row.SetButtonColor(RGB(5, 5, 5));
    row.ActiveButtonColor = RGB(6, 6, 6);
    row.SetTopColor(clBlack);
    row.SetBottomColor(clWhite);
    struct Case {
        eMenuSState state;
        eButtonType type;
        TColor fill;
        TColor buttonFill;
        TColor buttonPen;
        const char* glyph;  // the glyph's call, or "" for none
    };
    // The state outranks the button type: a normal or selected row shows the glyph of its type,
    // while the toggle and edit states drop the glyph and take the active fill with a white pen.
    const Case cases[] = {
        {emss_NORMAL, ebt_DRILL_DOWN, RGB(1, 1, 1), RGB(5, 5, 5), clBlack, "Rectangle"},
        {emss_SELECTED, ebt_TOGGLE, RGB(2, 2, 2), RGB(5, 5, 5), clBlack, "Polygon"},
        {emss_TOGGLE, ebt_TOGGLE, RGB(3, 3, 3), RGB(6, 6, 6), clWhite, ""},
        {emss_EDIT, ebt_DRILL_DOWN, RGB(4, 4, 4), RGB(6, 6, 6), clWhite, ""},
    };
    for (const Case& c : cases) {
        row.SetMenuState(c.state);
        row.SetButtonType(c.type);
        auto rec = Paint();
        const auto rr = rec->CallsOf("RoundRect");
        ASSERT_EQ(rr.size(), 1u);
        // Band (3, 3, 245, 40) with a corner as high as the band.
        EXPECT_EQ(rr[0].Args, (std::vector<int>{3, 3, 245, 40, 37, 37})) << c.state;
        EXPECT_EQ(rr[0].Brush.Color, c.fill) << c.state;
        const auto ellipses = rec->CallsOf("Ellipse");
        ASSERT_EQ(ellipses.size(), 1u) << c.state;
        // Button (206, 3, 245, 40) shrunk by 3.
        EXPECT_EQ(ellipses[0].Args, (std::vector<int>{209, 6, 242, 37})) << c.state;
        EXPECT_EQ(ellipses[0].Brush.Color, c.buttonFill) << c.state;
        EXPECT_EQ(ellipses[0].Pen.Color, c.buttonPen) << c.state;
        // The other type's glyph is counted too and must be absent, so a row that drew both would
        // fail.
        EXPECT_EQ(rec->CallsOf("Rectangle").size(), std::string(c.glyph) == "Rectangle" ? 1u : 0u) << c.state;
        EXPECT_EQ(rec->CallsOf("Polygon").size(), std::string(c.glyph) == "Polygon" ? 1u : 0u) << c.state;
        // Browsing rows draw their lower outline in the bottom colour first;
        // the other states start with the top colour down the band's left.
        const auto lines = rec->CallsOf("LineTo");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].Pen.Color, c.state == emss_NORMAL ? clWhite : clBlack) << c.state;
        const auto caption = rec->CallsOf("DrawText");
        ASSERT_EQ(caption.size(), 1u);
        EXPECT_EQ(caption[0].Text, "PRODUCT");
    }
    row.SetHasButton(false);
    EXPECT_TRUE(Paint()->CallsOf("Ellipse").empty());
    // This switch removes the caption and the value line together; the row still has its caption
    // set.
    row.SetDisplayText(false);
    auto bare = Paint();
    EXPECT_TRUE(bare->CallsOf("DrawText").empty());
    EXPECT_TRUE(bare->CallsOf("TextOut").empty());
}

TEST_F(RowFixture, AValueChangeRepaintsOnlyTheValueLineAtOnce) {
    // Notes the rectangle of each paint event, in order. The filter returns false so that the
    // event still reaches the row and the row is really painted.
    struct PaintSpy : QObject {
        std::vector<QRect> rects;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) rects.push_back(static_cast<QPaintEvent*>(e)->rect());
            return false;
        }
    } spy;
    row.show();
    QApplication::processEvents();
    row.installEventFilter(&spy);
    int v = 5;
    row.SetMenuType(emt_INTEGER);
    // The repaints from showing the row and setting its type are worked off and dropped here, so
    // what the spy holds afterwards comes from the setters under test.
    QApplication::processEvents();
    spy.rects.clear();

    // A QRect takes width and height where the row's own rectangle takes edges: (5, 42, 224, 74)
    // becomes 224 - 5 = 219 wide and 74 - 42 = 32 high.
    const QRect valueLine(5, 42, 219, 32);
    row.SetIntValue(&v);
    ASSERT_FALSE(spy.rects.empty()) << "painted before the setter returned";
    row.Increment();
    // The count is taken before SetUnits so that one setter can be matched with exactly one paint,
    // already made when the setter returns.
    const size_t before = spy.rects.size();
    row.SetUnits("ha");
    EXPECT_EQ(spy.rects.size(), before + 1);
    QApplication::processEvents();
    EXPECT_EQ(spy.rects.size(), before + 1) << "nothing else was invalidated";
    for (const QRect& r : spy.rects) EXPECT_EQ(r, valueLine);

    const size_t painted = spy.rects.size();
    // Unlike a value change, a state change alters the whole row, so it waits for the event loop
    // and then covers all 248 by 78 pixels.
    row.SetMenuState(emss_SELECTED);
    EXPECT_EQ(spy.rects.size(), painted) << "a state change invalidates for later";
    QApplication::processEvents();
    ASSERT_EQ(spy.rects.size(), painted + 1);
    EXPECT_EQ(spy.rects.back(), QRect(0, 0, 248, 78));
    // The row belongs to the fixture and outlives the spy, which is a local of this test.
    row.removeEventFilter(&spy);
}

// A caption and state change (the section rows' "SECTION n" as a width is
// begun) followed at once by a value redraw: the window shows the whole
// changed row, not the old caption and colour around a new value line.
TEST_F(RowFixture, ACaptionAndStateChangeReachTheScreenThoughTheValueRedrawsAtOnce) {
    row.SetMenuColor(RGB(192, 192, 192));
    row.SetSelectedColor(RGB(255, 212, 0));
    row.SetToggleColor(RGB(192, 220, 192));
    row.SetCaption("WIDTH");
    row.SetMenuType(emt_DOUBLE);
    row.SetMenuState(emss_SELECTED);
    double total = 24.0, section = 4.8;
    row.SetDoubleValue(&total);
    row.show();
    QApplication::processEvents();
    // Reads what the window shows on the screen. Grabbing the widget would draw it afresh and hide
    // a part that had been left stale.
    auto shown = [&] { return QGuiApplication::primaryScreen()->grabWindow(row.winId()).toImage(); };
    const QPoint band(40, 10);  // left in the band, away from the value line
    ASSERT_EQ(FromQColor(shown().pixelColor(band)), RGB(255, 212, 0));

    // The order matters: state and caption leave a repaint of the whole row pending, and the
    // immediate redraw of the value line must not use it up or cancel it.
    row.SetMenuState(emss_TOGGLE);
    row.SetCaption("SECTION 1");
    row.SetUnits("m");
    row.SetDoubleValue(&section);  // redraws the value line at once
    QApplication::processEvents();
    const QImage screen = shown();
    ASSERT_FALSE(screen.isNull());
    EXPECT_EQ(FromQColor(screen.pixelColor(band)), RGB(192, 220, 192)) << "the band takes the toggle colour";
    // Pixel for pixel what the row draws now: the new caption, no arrow.
    const QImage fresh = row.grab().toImage().convertToFormat(screen.format());
    // Both images have the same pixel format, so raw pixel values can be compared; remains of
    // "WIDTH" or of the selected colour would count as differences.
    int differ = 0;
    for (int y = 0; y < row.height(); ++y)
        for (int x = 0; x < row.width(); ++x) differ += screen.pixel(x, y) != fresh.pixel(x, y);
    EXPECT_EQ(differ, 0);
}

TEST_F(RowFixture, ATapFiresClickAndInsideTheCircleTheButton) {
    std::vector<std::string> log;
    row.OnClick = [&](QWidget*) { log.push_back("click"); };
    row.OnButtonClick = [&](QWidget*) { log.push_back("button"); };
    row.SetHasButton(false);
    Paint();  // the hit circle is the last paint's
    // The centre is the button rectangle (206, 3, 245, 40) halved in whole numbers: 451 / 2 = 225
    // and 43 / 2 = 21. The radius is half the height of 37, rounded down.
    EXPECT_EQ(row.HitCentre(), (TPoint{225, 21}));
    EXPECT_EQ(row.HitRadius(), 18.0);

    // The press is outside the circle and the release at its centre: as in the menu header, the
    // place of the release decides about the button.
    Press(&row, 50, 60);
    EXPECT_EQ(row.GetMenuState(), emss_SELECTED) << "a press selects";
    Release(&row, 225, 21);
    EXPECT_EQ(log, (std::vector<std::string>{"click", "button"})) << "the circle counts without HasButton";

    log.clear();
    Press(&row, 225, 21);
    Release(&row, -3, -3);  // outside the row, the press holding the mouse
    EXPECT_EQ(log, (std::vector<std::string>{"click"}));
    log.clear();
    // One pixel beyond the radius of 18, so the button stays silent. No press comes before this
    // release, and it still clicks.
    Release(&row, 225 + 19, 21);
    EXPECT_EQ(log, (std::vector<std::string>{"click"}));

    // A veto keeps the row normal; a disabled row ignores presses.
    CUIMenuItem other;
    other.resize(248, 78);
    // The handler runs during the press and withdraws permission there, so the row must look at
    // CanSelect after calling it.
    other.OnSelected = [&](QWidget*) { other.CanSelect = false; };
    Press(&other, 20, 20);
    EXPECT_EQ(other.GetMenuState(), emss_NORMAL);
    // The veto is lifted first, so that the disabled state is the one remaining reason for the row
    // to stay normal.
    other.OnSelected = nullptr;
    other.CanSelect = true;
    other.setEnabled(false);
    Press(&other, 20, 20);
    EXPECT_EQ(other.GetMenuState(), emss_NORMAL);
}

// A long text value (a job name) fits its row at both screen sizes, in the
// narrow and the double-width row: made smaller down to the row's smallest
// size, then ended with "..." on whole letters; a value that fits is whole.
TEST(RowValueFit, ALongValueShrinksThenEndsInDots) {
    const std::string longName =
        "HILLVIEW_NORTH PADDOCK_SPRAYING_20261215_SECOND PASS AFTER THE RAIN_WEST HALF ONLY";
    struct Case {
        const char* value;
        bool whole;
    };
    // The middle name is the case where shrinking must be enough: it has to appear whole, without
    // dots, even in the narrow row.
    const Case cases[] = {{"JO SMITH", true}, {"HILLVIEW_NORTH PADDOCK", true}, {longName.c_str(), false}};
    for (const auto& [W, H] : {std::pair{800, 600}, std::pair{1024, 768}}) {
        // At 800x600, 31 percent of the width and 13 percent of the height give the 248 by 78 row
        // used by the fixture.
        for (const double share : {31.0, 60.5}) {
            CUIMenuItem row;
            row.resize(PercentOf(W, share), PercentOf(H, 13));
            row.SetFont(BoldArial(-12));
            row.SetCaption("JOB NAME");
            const TRect r = row.GetBottomTextRect();
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.value) + " in " + std::to_string(row.width()) + " at " + std::to_string(W));
                row.SetValue(c.value);
                TRecordingCanvas rec(row.width(), row.height());
                row.PaintTo(rec);
                const auto texts = rec.CallsOf("TextOut");
                ASSERT_EQ(texts.size(), 1u);
                const TCanvasCall& v = texts[0];
                // The width is measured in the font that was really used, since the row may have
                // shrunk it for this value.
                const int width = QFontMetrics(ToQFont(v.Font)).horizontalAdvance(QString::fromStdString(v.Text));
                EXPECT_GE(v.Args[0], r.Left);
                EXPECT_LE(v.Args[0] + width, r.Right);
                // For the 248 by 78 row the value line is 32 high, so the letters may shrink to 32
                // * 35 / 100 = 11 pixels and no further.
                EXPECT_GE(-v.Font.Height, r.Height() * 35 / 100) << "never below the row's smallest size";
                EXPECT_EQ(v.Text == c.value, c.whole) << v.Text;
                if (!c.whole) {
                    // Three dots and at least one letter of the name must be left.
                    ASSERT_GE(v.Text.size(), 4u);
                    EXPECT_EQ(v.Text.substr(v.Text.size() - 3), "...");
                    // Searching backwards from position 0 can match only at the start, so this
                    // checks that the text before the dots is an unaltered beginning of the name.
                    EXPECT_EQ(std::string(c.value).rfind(v.Text.substr(0, v.Text.size() - 3), 0), 0u) << v.Text;
                }
            }
        }
    }
}
