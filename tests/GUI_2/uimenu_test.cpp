// The menu header: selection by a press, its events on release, the hit
// circle of its button and what it draws.
#include <gtest/gtest.h>

#include "GUI_2/Controls/UIMenu.h"
#include "tests/Support/Gui/Mouse.h"

using testsupport::Press;
using testsupport::Release;

namespace {
// The four handlers append to one log, so a test sees the order of the events as well as which of
// them fired.
struct MenuFixture : testing::Test {
    CUIMenu menu;
    std::vector<std::string> log;
    MenuFixture() {
        menu.resize(300, 60);
        menu.OnClick = [this](QWidget*) { log.push_back("click"); };
        menu.OnButtonClick = [this](QWidget*) { log.push_back("button"); };
        menu.OnMouseDown = [this](QWidget*, TMouseButton, TShiftState, int, int) { log.push_back("down"); };
        menu.OnMouseUp = [this](QWidget*, TMouseButton, TShiftState, int, int) { log.push_back("up"); };
    }
    // The recording is thrown away; the call is made because painting is what sets the hit circle
    // that HitCentre() and HitRadius() report.
    void Paint() {
        TRecordingCanvas rec;
        menu.PaintTo(rec);
    }
};
}  // namespace

TEST_F(MenuFixture, APressSelectsAndEveryReleaseClicks) {
    Paint();
    // Button rectangle: n = 9; top 9, bottom 51, right 291, left 291 - 42 = 249: centre (270, 30), radius 21.
    EXPECT_EQ(menu.HitCentre(), (TPoint{270, 30}));
    EXPECT_EQ(menu.HitRadius(), 21.0);
    // This point is 220 pixels left of the centre (270, 30), far outside the radius of 21, so no
    // button event may follow.
    Press(&menu, 50, 30);
    EXPECT_TRUE(menu.GetSelected());
    Release(&menu, 50, 30);
    EXPECT_EQ(log, (std::vector<std::string>{"down", "click", "up"}));
    EXPECT_TRUE(menu.GetSelected()) << "the owner clears the selection";

    log.clear();
    Press(&menu, 50, 30);
    // The release alone decides about the button: it lands 10 pixels below the centre, inside the
    // circle, though the press was far outside.
    Release(&menu, 270, 40);
    EXPECT_EQ(log, (std::vector<std::string>{"down", "click", "button", "up"}))
        << "a release in the circle also fires the button, even without HasButton";
}

TEST_F(MenuFixture, ADisabledEntryIgnoresPresses) {
    // Painting first puts the circle under the press point, so the empty log below comes from the
    // disabled state and not from a miss.
    Paint();
    menu.setEnabled(false);
    Press(&menu, 270, 30);
    Release(&menu, 270, 30);
    EXPECT_FALSE(menu.GetSelected());
    EXPECT_TRUE(log.empty());
}

TEST_F(MenuFixture, TheHitCircleMovesOnlyAtThePaintAfterAResize) {
    EXPECT_EQ(menu.HitCentre(), (TPoint{0, 0}));
    EXPECT_EQ(menu.HitRadius(), 10.0);
    EXPECT_TRUE(menu.PointInMask(5, 5)) << "before the first paint: radius 10 at (0, 0)";
    Paint();
    // The resize alone leaves the old centre (270, 30) in force; the next paint moves it.
    menu.resize(400, 80);
    EXPECT_EQ(menu.HitCentre(), (TPoint{270, 30}));
    Paint();
    // n = 12; right 388, left 388 - 56 = 332, top 12, bottom 68.
    EXPECT_EQ(menu.HitCentre(), (TPoint{360, 40}));
    EXPECT_EQ(menu.HitRadius(), 28.0);
}

TEST_F(MenuFixture, DrawsACapsuleWithOutlineArcsAndTheButton) {
    menu.SetHasButton(true);
    // The menu colour fills the capsule and the plain colour what lies around it, which the two
    // pixel checks at (150, 30) and (0, 0) tell apart.
    menu.SetMenuColor(clSilver);
    menu.SetColor(clNavy);
    TRecordingCanvas rec(300, 60);
    menu.PaintTo(rec);
    // m = (60/15)/2 = 2: capsule from (4, 4) to (296, 56) with corner 60 - 4 - 4 = 52.
    const auto rr = rec.CallsOf("RoundRect");
    ASSERT_EQ(rr.size(), 1u);
    EXPECT_EQ(rr[0].Args, (std::vector<int>{4, 4, 296, 56, 52, 52}));
    EXPECT_EQ(rr[0].Brush.Color, clSilver);
    const auto arcs = rec.CallsOf("Arc");
    ASSERT_EQ(arcs.size(), 4u);
    // Left box (4, 4, 56, 56), centre x 30; 90% down is 4 + 46 = 50.
    EXPECT_EQ(arcs[0].Args, (std::vector<int>{4, 4, 56, 56, 30, 4, 4, 50}));
    EXPECT_EQ(arcs[0].Pen.Color, clBlack);
    EXPECT_EQ(arcs[0].Pen.Width, 4);
    EXPECT_EQ(arcs[1].Pen.Color, clWhite);
    // Right box (236, 4, 296, 56), centre x 266; 10% down is 4 + 5 = 9.
    EXPECT_EQ(arcs[2].Args, (std::vector<int>{236, 4, 296, 56, 266, 56, 296, 9}));
    EXPECT_EQ(arcs[3].Pen.Color, clBlack);
    const auto rects = rec.CallsOf("Rectangle");
    ASSERT_EQ(rects.size(), 2u);
    // The button's 42 pixel square matches the hit circle's diameter; the black one inside it is
    // inset by 10 on each side, 249 + 10 = 259 and 291 - 10 = 281.
    EXPECT_EQ(rects[0].Args, (std::vector<int>{249, 9, 291, 51}));
    EXPECT_EQ(rects[0].Brush.Color, RGB(248, 230, 0));
    // Whole-number division: 60 / 18 gives a pen 3 pixels wide.
    EXPECT_EQ(rects[0].Pen.Width, 60 / 18);
    EXPECT_EQ(rects[1].Args, (std::vector<int>{259, 19, 281, 41}));
    EXPECT_EQ(rects[1].Brush.Color, clBlack);
    EXPECT_EQ(rec.GetPixel(0, 0), clNavy);
    EXPECT_EQ(rec.GetPixel(150, 30), clSilver);

    // Selection replaces the silver menu colour with the yellow that also fills the button.
    menu.SetSelected(true);
    TRecordingCanvas sel;
    menu.PaintTo(sel);
    EXPECT_EQ(sel.CallsOf("RoundRect")[0].Brush.Color, RGB(248, 230, 0));
}

TEST_F(MenuFixture, CaptionKeepsItsFontUnlessAutoHeight) {
    TFont f;
    f.Name = "Arial";
    f.Height = -26;
    f.Style = fsBold;
    menu.SetFont(f);
    menu.SetCaption("JOB SETUP");
    TRecordingCanvas rec;
    menu.PaintTo(rec);
    auto texts = rec.CallsOf("DrawText");
    ASSERT_EQ(texts.size(), 1u);
    // The font's own height stays at -26 although the text rectangle is 47 pixels high.
    EXPECT_EQ(texts[0].Font.Height, -26);
    EXPECT_EQ(texts[0].Brush.Style, bsClear);
    // a = (60/25)/2 = 1, t = 6: (9, 10) to (button left 249 - 6, 60 - 1 - 2).
    EXPECT_EQ(texts[0].Args, (std::vector<int>{9, 10, 243, 57, int(DT_LEFT | DT_TOP | DT_EXPANDTABS | DT_NOPREFIX)}));

    menu.SetAutoFontHeight(true);
    TRecordingCanvas autoRec;
    menu.PaintTo(autoRec);
    // The text rectangle runs from 10 to 57, so it is 47 high; 80 percent of that is 37 after
    // truncation, and the minus sign is kept as in the font set above.
    EXPECT_EQ(autoRec.CallsOf("DrawText")[0].Font.Height, -(47 * 80 / 100));
    // The fitted height is written back to the menu's own font, so the -26 set above is gone after
    // this paint.
    EXPECT_EQ(menu.GetFont().Height, -37);
}
