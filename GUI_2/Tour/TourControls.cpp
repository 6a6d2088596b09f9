// Tour entries of the touch components: each button type released and
// pressed, menu headers, symbol panel and message bars, at screen proportions.
#include <QLabel>

#include "GUI_2/Controls/AVButton.h"
#include "GUI_2/Controls/MessageBar.h"
#include "GUI_2/Controls/SymbolPanel.h"
#include "GUI_2/Controls/UIMenu.h"
#include "GUI_2/Tour/Tour.h"

namespace {

// The low byte is red: FF is 255, D4 is 212 and the blue byte is 0.
constexpr TColor kAmber = 0x00D4FF;  // RGB(255, 212, 0): the bands' colour

// Returns a widget without a parent, which the caller must pass on or put under another widget.
// The automatic fill makes the palette colour show even when the page becomes a child, as the
// title band in Panels does.
QWidget* Page(TScreenSize s, TColor background) {
    auto* page = new QWidget;
    page->resize(s.W, s.H);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, ToQColor(background));
    page->setPalette(pal);
    page->setAutoFillBackground(true);
    return page;
}

TFont Arial(int height, bool bold = true) {
    TFont f;
    f.Name = "Arial";
    f.Height = height;
    f.Style = bold ? unsigned(fsBold) : 0u;
    return f;
}

// Rows are laid out downwards from sizes in whole pixels. The products are formed before the
// division, since 12 / 100 alone would be 0. On an 800 by 600 screen bw is 96, bh is 48 and gap is
// 8, and the numbers below use that screen.
QWidget* Buttons(TScreenSize s) {
    QWidget* page = Page(s, kAmber);
    // Bottom-band sized buttons: 12% of the width by 8% of the height.
    const int bw = s.W * 12 / 100, bh = s.H * 8 / 100, gap = s.W / 100;
    const struct {
        eAVButtonType type;
        const char* caption;
    } types[] = {{ebt_TEXT, "ENTER"}, {ebt_DOWN, ""},  {ebt_UP, ""},       {ebt_LEFT, ""},
                 {ebt_RIGHT, ""},     {ebt_PAGEDOWN, ""}, {ebt_PAGEUP, ""}};
    // The first pass draws the released row at y = 8, the second the pressed row at 8 + 48 + 16 =
    // 72.
    for (int pressed = 0; pressed < 2; ++pressed) {
        // The bound must match the number of entries in types; the seventh button ends at 8 + 6 *
        // 104 + 96 = 728, inside the 800 pixels.
        for (int i = 0; i < 7; ++i) {
            auto* b = new CAVButton(page);
            b->setGeometry(gap + i * (bw + gap), gap + pressed * (bh + 2 * gap), bw, bh);
            b->SetColor(kAmber);
            b->SetButtonType(types[i].type);
            b->SetCaption(types[i].caption);
            b->SetFont(Arial(-16));
            b->SetIsPressed(pressed == 1);
        }
    }
    // Square section buttons (red face, -12 numbers), standing arrows, a wide caption.
    const int sq = s.H * 5 / 100;
    // Starts below both rows: 8 + 2 * 64 + 8 = 144.
    int y = gap + 2 * (bh + 2 * gap) + gap;
    // The squares are 30 pixels wide at a pitch of 34, so fifteen of them end at 514. Their size
    // comes from the screen height, so a narrow, tall screen leaves them less room.
    for (int i = 0; i < 15; ++i) {
        auto* b = new CAVButton(page);
        b->setGeometry(gap + i * (sq + gap / 2), y, sq, sq);
        b->SetColor(kAmber);
        b->SetButtonColor(clRed);
        b->SetAutoFontHeight(false);
        b->SetFont(Arial(-12));
        b->SetCaption(std::to_string(i + 1));
        // Number 5 is the pressed one, between released neighbours for comparison.
        b->SetIsPressed(i == 4);
    }
    y += sq + 2 * gap;
    const char* words[] = {"AUTO", "MENU", "RESET", "ABS", "OFF", "STEER"};
    for (int i = 0; i < 6; ++i) {
        auto* b = new CAVButton(page);
        b->setGeometry(gap + i * (bw + gap), y, bw, bh);
        b->SetColor(kAmber);
        b->SetFont(Arial(-16));
        b->SetCaption(words[i]);
        // STEER alone gets the red face in this row, and RESET alone is pressed.
        if (i == 5) b->SetButtonColor(clRed);
        b->SetIsPressed(i == 2);
    }
    y += bh + 2 * gap;
    for (int i = 0; i < 4; ++i) {
        auto* b = new CAVButton(page);
        // Standing arrows are 28 wide and 96 high here. The pitch uses bh rather than the button's
        // own width, which leaves wide spaces between them.
        b->setGeometry(gap + i * (bh + gap), y, bh * 6 / 10, bh * 2);
        b->SetColor(kAmber);
        // Down and up alternate while the last two are pressed, so both directions appear in both
        // states.
        b->SetButtonType(i % 2 ? ebt_UP : ebt_DOWN);
        b->SetIsPressed(i >= 2);
    }
    return page;
}

// Six headers fill the left half, and two with automatic font height stand in the right half. At
// 800 by 600 a header is 360 by 54 and the rows are 64 apart.
QWidget* Menus(TScreenSize s) {
    QWidget* page = Page(s, clBtnFace);
    const int w = s.W * 45 / 100, h = s.H * 9 / 100, gap = s.H / 60;
    const char* captions[] = {"JOB SETUP", "MACHINE SETUP", "SYSTEM SETUP", "TANK / PRODUCT", "EXPORT JOB", "A long caption that runs into the button"};
    for (int i = 0; i < 6; ++i) {
        auto* m = new CUIMenu(page);
        m->setGeometry(s.W / 40, gap + i * (h + gap), w, h);
        m->SetFont(Arial(-26));
        m->SetCaption(captions[i]);
        // TANK / PRODUCT is the one without a button, and MACHINE SETUP is the selected one.
        m->SetHasButton(i != 3);
        m->SetSelected(i == 1);
    }
    // The setup pages' title: disabled, auto font height, no button.
    auto* title = new CUIMenu(page);
    title->setGeometry(s.W / 2 + s.W / 40, gap, s.W * 45 / 100, h);
    title->SetAutoFontHeight(true);
    title->SetFont(Arial(-20));
    title->SetCaption("GPS SETUP");
    title->setEnabled(false);
    auto* big = new CUIMenu(page);
    // The top, 2 * 10 + 54 = 74, lines up with the second header on the left; the height is one
    // and a half headers, 81.
    big->setGeometry(s.W / 2 + s.W / 40, 2 * gap + h, s.W * 45 / 100, h * 3 / 2);
    big->SetAutoFontHeight(true);
    big->SetHasButton(true);
    big->SetSelected(true);
    big->SetCaption("Auto height");
    return page;
}

QWidget* Panels(TScreenSize s) {
    QWidget* page = Page(s, clBlack);
    // A title band with its symbol panel.
    const int band = s.H * 105 / 600;
    // The band is a page of its own size first and then moves under the main page, which owns it
    // from there on.
    auto* bandWidget = Page({s.W, band}, kAmber);
    bandWidget->setParent(page);
    bandWidget->setGeometry(0, 0, s.W, band);
    auto* symbol = new TSymbolPanel(bandWidget);
    symbol->setGeometry(0, 0, 161, band);
    // Two borders of 10 taken from the width of 161 leave 141, the width of the picture.
    symbol->BorderWidth = 10;
    symbol->BevelOuter = bvNone;
    symbol->SetColor(kAmber);
    TBitmap picture(141, 100);
    TCanvas& c = picture.Canvas();
    // Fuchsia covers the whole picture first and stays in the corners outside the ellipse, which
    // gives the transparent setting a background to act on.
    c.Brush.Color = clFuchsia;
    c.FillRect(Rect(0, 0, 141, 100));
    c.Pen.Color = clBlack;
    c.Pen.Width = 3;
    c.Brush.Color = clGreen;
    c.Ellipse(20, 10, 120, 90);
    c.Brush.Color = clWhite;
    c.Polygon({{70, 20}, {100, 70}, {40, 70}});
    // The drawing is complete before this point, because the same picture goes to both panels.
    symbol->SetBitmap(picture);
    symbol->SetTransparent(true);
    auto* plain = new TSymbolPanel(bandWidget);
    plain->setGeometry(170, 0, 161, band);
    plain->BorderWidth = 6;
    plain->BevelOuter = bvLowered;
    plain->BevelWidth = 2;
    plain->SetColor(kAmber);
    plain->SetBitmap(picture);
    plain->SetTransparent(true);

    // Page message bar: 41 pixels, bold amber text on black, auto height.
    auto* bar = new TMessageBar(page);
    bar->setGeometry(0, s.H - 41, s.W, 41);
    bar->BevelOuter = bvNone;
    bar->SetAutoFontHeight(true);
    bar->SetColor(clBlack);
    TFont f = Arial(-11);
    f.Color = RGB(248, 230, 0);
    bar->SetFont(f);
    bar->SetCaption("Press ENTER to select the highlighted job");
    // Run-screen status bar: 27 pixels, no bevel, small white text.
    auto* status = new TMessageBar(page);
    // Ends 13 pixels above the page message bar: on a height of 600 it runs from 519 to 546, and
    // the other bar starts at 559.
    status->setGeometry(0, s.H - 41 - 40, s.W, 27);
    status->BevelOuter = bvNone;
    status->SetColor(clBlack);
    TFont small = Arial(-11);
    small.Color = clWhite;
    status->SetFont(small);
    status->SetCaption("GPS: RTK fixed\t12 satellites\tHDOP 0.8");
    // A bevelled bar.
    auto* bevelled = new TMessageBar(page);
    bevelled->setGeometry(s.W / 10, s.H / 2, s.W * 8 / 10, 41);
    bevelled->SetBorderHiLiteClr(clWhite);
    bevelled->SetBorderShadowClr(clGray);
    bevelled->BevelWidth = 2;
    bevelled->SetColor(clNavy);
    bevelled->SetAutoFontHeight(true);
    TFont w = Arial(-11);
    w.Color = clWhite;
    bevelled->SetFont(w);
    bevelled->SetCaption("Bevelled bar, auto font height");
    return page;
}

}  // namespace

void AddControlsTour(TTour& tour) {
    tour.Add("controls_buttons", Buttons);
    tour.Add("controls_menu_headers", Menus);
    tour.Add("controls_panels_bars", Panels);
}
