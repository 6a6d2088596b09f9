// Tour entries of the run screen's read-outs: the ten status panels in their
// layout, the lightbar in each state and both styles, the pod value tiles,
// the wide variable-rate tiles, and the remaining components (info strip,
// gradient bars, picture buttons). Day and night side by side.
#include <QApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <algorithm>

#include "GUI_2/Controls/DayNightColours.h"
#include "GUI_2/Controls/ButtonBitmap.h"
#include "GUI_2/Controls/DisplayPanel.h"
#include "GUI_2/Controls/GradientProgressBar.h"
#include "GUI_2/Controls/InfoPanel.h"
#include "GUI_2/Controls/LightBar.h"
#include "GUI_2/Controls/StraightValueControl.h"
#include "GUI_2/Controls/StraightValueControlWide.h"
#include "GUI_2/Tour/Tour.h"

namespace {

// The value has blue in the high byte and red in the low one: red 255, green 212, blue 0. Read as
// a web colour it would be a light blue.
constexpr TColor kTileAmber = 0x00D4FF;  // the bands' day colour

// A plain coloured rectangle. A child QWidget does not paint its palette's window colour by
// itself, so without setAutoFillBackground the parent would show through. With a null parent the
// result belongs to the caller.
QWidget* Area(QWidget* parent, int x, int y, int w, int h, TColor colour) {
    auto* area = new QWidget(parent);
    area->setGeometry(x, y, w, h);
    QPalette pal = area->palette();
    pal.setColor(QPalette::Window, ToQColor(colour));
    area->setPalette(pal);
    area->setAutoFillBackground(true);
    return area;
}

// The root of each picture in this file. It has no parent, so whoever receives the page has to
// delete it, and the controls placed on it go with it.
QWidget* TilePage(TScreenSize s, TColor colour) {
    QWidget* page = Area(nullptr, 0, 0, s.W, s.H, colour);
    page->resize(s.W, s.H);
    return page;
}

// Callers pass a negative height, which in the VCL convention is the height of the characters
// without the leading above them. The font comes back by value, so a caller can change its name or
// style without touching other tiles.
TFont Black(int height, TColor colour = clBlack) {
    TFont f;
    f.Name = "Arial Black";
    f.Height = height;
    f.Style = fsBold;
    f.Color = colour;
    return f;
}

// ---------------------------------------------------------------------------
// Status panels: the run screen's status band, by day and by night.

void StatusBand(QWidget* page, int top, TScreenSize s, TColor base) {
    // On an 800 by 600 screen H is 84, cut from 84.3. StatusPanels and Bar work out the same
    // figure for themselves, so a change here has to be made there too.
    const int H = int(s.H * 14.05 / 100);
    QWidget* band = Area(page, 0, top, s.W, H, base);
    // With H at 84, row1 is 2, row2 is 42 and height is 40 - 2 = 38. The upper row then covers 2
    // to 40 and the lower 42 to 80, which leaves a thin strip of the band's colour around the
    // panels.
    const int row1 = H * 3 / 100, row2 = H * 51 / 100, height = H * 48 / 100 - H * 3 / 100;
    // Left and right are percentages of the screen width. JOB runs from 17.4 to 66.2, the span of
    // LAT and LONG above it, and just the outer ends of each row are rounded.
    const struct {
        const char* label;
        int row;
        double left, right;
        const char* value;
        const char* unit;
        int font;  // percent of H
        bool roundLeft, roundRight;
    } panels[] = {
        {"SPEED", 1, 1, 17, "12.5", "kph", 25, true, false},
        {"LAT", 1, 17.4, 41.8, "33\u00B030'00.0000\" S", "", 20, false, false},
        {"LONG", 1, 42.4, 66.2, "151\u00B012'30.1234\" E", "", 20, false, false},
        {"HDOP", 1, 66.6, 74.4, "0.9", "", 25, false, false},
        {"SATS", 1, 74.8, 82.6, "12", "", 25, false, false},
        {"GPS", 1, 83, 99, "RTK", "", 25, false, true},
        {"HEADING", 2, 1, 17, "271.4", "", 25, true, false},
        {"JOB", 2, 17.4, 66.2, "North paddock 2026", "", 15, false, false},
        {"BOUNDARY", 2, 66.6, 82.6, "45.2", "Ha", 25, false, false},
        {"DONE", 2, 83, 99, "12.8", "Ha", 25, false, true},
    };
    for (const auto& p : panels) {
        auto* panel = new TDisplayPanel(band);
        // Both edges are cut to whole pixels first and the width is their difference. Panels that
        // share a percentage in the two rows therefore line up exactly: at 800 wide LAT runs from
        // 139 to 334, and LONG and JOB both end at 529.
        const int left = int(s.W * p.left / 100), right = int(s.W * p.right / 100);
        panel->setGeometry(left, p.row == 1 ? row1 : row2, right - left, height);
        panel->SetColor(base);
        panel->SetPanelClr(clWhite);
        panel->SetStartClr(clWhite);
        panel->SetEndClr(clBlack);
        panel->SetRoundedLeft(p.roundLeft);
        panel->SetRoundedRight(p.roundRight);
        panel->SetLeftFont(Black(-(H * 12 / 100)));
        panel->SetRightFont(Black(-(H * 10 / 100)));
        // The percentage is taken in whole numbers before the sign is put on. With H at 84, the
        // speed at 25 percent gets -21 and the longer job name at 15 percent gets -12, so that it
        // fits its panel.
        panel->SetFont(Black(-(H * p.font / 100)));
        panel->SetLeftText(p.label);
        panel->SetCaption(p.value);
        panel->SetRightText(p.unit);
    }
}

QWidget* StatusPanels(TScreenSize s) {
    QWidget* page = TilePage(s, clGray);
    const int H = int(s.H * 14.05 / 100);
    StatusBand(page, 0, s, kTileAmber);
    // Starts ten pixels below the first band. With H at 84 the bands begin at 0 and 94, the second
    // ends at 178, and the row of shapes follows at 198.
    StatusBand(page, H + 10, s, clBlack);
    // Shapes and edges on their own, larger: each end, and coloured edges.
    const int y = 2 * H + 30, h = s.H / 8, w = s.W / 4;
    const struct {
        bool left, right;
        TColor panel, start, end;
    } shapes[] = {
        {false, false, clWhite, clWhite, clBlack},
        {true, false, clWhite, clWhite, clBlack},
        {false, true, RGB(200, 230, 255), clWhite, clNavy},
        {true, true, RGB(255, 240, 200), clYellow, clMaroon},
    };
    for (int i = 0; i < 4; ++i) {
        auto* panel = new TDisplayPanel(page);
        // The step is w - 5 and the width w - 15, so ten pixels stay free between neighbours. At
        // 800 wide the panels are 185 wide and the last one ends at 780.
        panel->setGeometry(10 + i * (w - 5), y, w - 15, h);
        panel->SetColor(clGray);
        panel->SetPanelClr(shapes[i].panel);
        panel->SetStartClr(shapes[i].start);
        panel->SetEndClr(shapes[i].end);
        panel->SetRoundedLeft(shapes[i].left);
        panel->SetRoundedRight(shapes[i].right);
        panel->SetLeftFont(Black(-(h * 15 / 100)));
        panel->SetRightFont(Black(-(h * 12 / 100)));
        panel->SetFont(Black(-(h * 30 / 100)));
        panel->SetLeftText("AREA");
        panel->SetCaption("104.7");
        panel->SetRightText("Ha");
    }
    // A standing panel, rounded at the top and bottom, and one without a label.
    auto* standing = new TDisplayPanel(page);
    standing->setGeometry(10, y + h + 20, h, 2 * h);
    standing->SetColor(clGray);
    standing->SetPanelClr(clWhite);
    standing->SetStartClr(clWhite);
    standing->SetEndClr(clBlack);
    standing->SetRoundedLeft(true);
    standing->SetFont(Black(-(h * 20 / 100)));
    standing->SetCaption("7");
    auto* unlabelled = new TDisplayPanel(page);
    // The standing panel is h wide and starts at 10, so h + 30 leaves twenty pixels between the
    // two.
    unlabelled->setGeometry(h + 30, y + h + 20, w, h);
    unlabelled->SetColor(clGray);
    unlabelled->SetPanelClr(clWhite);
    unlabelled->SetStartClr(clWhite);
    unlabelled->SetEndClr(clBlack);
    unlabelled->SetFont(Black(-(h * 30 / 100)));
    unlabelled->SetCaption("NO LABEL");
    return page;
}

// ---------------------------------------------------------------------------
// The lightbar, one per state, each as high as the run screen's top band.

TLightBar* Bar(QWidget* page, TScreenSize s, int index, eLightBarType type) {
    const int H = int(s.H * 14.05 / 100);
    auto* bar = new TLightBar(page);
    // One pixel is left between bars. At 600 high the step is 85 and the bar with index 6 ends at
    // 594, so seven bars fill the page and an eighth would run off it.
    bar->setGeometry(0, index * (H + 1), s.W, H);
    bar->BevelOuter = bvNone;
    bar->SetLightBarType(type);
    // Readings shared by all the bars. Comms, fix and guidance are left as the control starts out,
    // and the callers switch on what their state needs through the returned pointer. The page owns
    // the bar.
    bar->SetSpeed(11.8);
    bar->SetSats(12);
    bar->SetAreaCompleted(12.84);
    bar->SetAreaBoundary(45.2);
    return bar;
}

// Sets all three conditions along with the error, so a guiding bar is never left with comms or fix
// missing. The sign of the error picks the side.
void Guide(TLightBar* bar, double error) {
    bar->SetHaveComms(true);
    bar->SetHaveFix(true);
    bar->SetAreGuiding(true);
    bar->SetCrossTrackError(error);
}

QWidget* LightBarsNormal(TScreenSize s) {
    QWidget* page = TilePage(s, clGray);
    Bar(page, s, 0, elbt_NORMAL);  // no comms
    // Comms without a fix, the step between the bar above and the idle one below, which has both
    // but is not guiding.
    Bar(page, s, 1, elbt_NORMAL)->SetHaveComms(true);
    TLightBar* idle = Bar(page, s, 2, elbt_NORMAL);
    idle->SetHaveComms(true);
    idle->SetHaveFix(true);
    TLightBar* online = Bar(page, s, 3, elbt_NORMAL);
    Guide(online, 0.04);
    online->SetDisplayRunlineIndex(true);
    online->SetRunLineIndex(3);
    TLightBar* right = Bar(page, s, 4, elbt_NORMAL);
    Guide(right, 2.4);
    right->SetDisplayRunlineIndex(true);
    right->SetRunLineIndex(4);
    // Replaces the 11.8 and 12.84 given by Bar with longer numbers, to show how the read-outs cope
    // with more digits.
    right->SetSpeed(120);
    right->SetAreaCompleted(1234.5);
    TLightBar* left = Bar(page, s, 5, elbt_NORMAL);
    Guide(left, -9.5);
    TLightBar* us = Bar(page, s, 6, elbt_NORMAL);
    Guide(us, 0.75);
    // Set on this bar alone; the speed and areas passed in are the same numbers as for the metric
    // bars.
    us->SetUSImperial(true);
    us->SetTesting(true);
    return page;
}

QWidget* LightBarsGradient(TScreenSize s) {
    QWidget* page = TilePage(s, clGray);
    Bar(page, s, 0, elbt_GRADIENT);  // no comms
    TLightBar* idle = Bar(page, s, 1, elbt_GRADIENT);
    idle->SetHaveComms(true);
    idle->SetHaveFix(true);
    Guide(Bar(page, s, 2, elbt_GRADIENT), 0.05);
    // The same, one flash later.
    TLightBar* flashed = Bar(page, s, 3, elbt_GRADIENT);
    Guide(flashed, -0.05);
    TRecordingCanvas scratch;
    // The canvas is thrown away. The call is made for what painting does to the bar itself, which
    // moves its flash on by one, so that the next paint on the screen shows the other phase. It
    // comes after Guide so that the guiding state is the one painted.
    flashed->PaintLightBar(scratch, 10, 10);
    Guide(Bar(page, s, 4, elbt_GRADIENT), 0.8);
    Guide(Bar(page, s, 5, elbt_GRADIENT), -2.5);
    TLightBar* far = Bar(page, s, 6, elbt_GRADIENT);
    // An error far larger than those of the other bars, for the far end of the display.
    Guide(far, 30);
    far->SetTesting(true);
    return page;
}

// ---------------------------------------------------------------------------
// The pod tiles of the left band: by day and night, not selected and selected.

void PodColumn(QWidget* page, TScreenSize s, int column, bool night, bool selected) {
    const int a = int(s.H * 63.75 / 100);
    // At 600 high a is 382, h is 95 and w is 121. Columns then start 131 pixels apart, and the
    // four tiles fill 380 pixels of height. PodTiles repeats these sums to line its gauges up with
    // the columns.
    const int h = a / 4, w = h * 128 / 100;
    const TColor back = night ? clBlack : clWhite;
    const TColor text = night ? clWhite : clBlack;
    QWidget* band = Area(page, 10 + column * (w + 10), 30, w, 4 * h, back);
    // Each gauge has its own range, so 350 of 600 fills more than half and 450 of 3000 only 15
    // percent. The rows without a gauge carry 0 for both, and the last row is an empty place in
    // the column.
    const struct {
        const char* description;
        const char* value;
        const char* units;
        bool gauge;
        int max, position;
        TColor fill;
    } tiles[] = {
        {"RATE (below)", "120.0", "Litres/Hectare", false, 0, 0, clGreen},
        {"PRESSURE", "350", "kpa", true, 600, 350, clGreen},
        {"TANK LEVEL", "450", "Litres", true, 3000, 450, clRed},
        {"", "", "", false, 0, 0, clGreen},
    };
    for (int i = 0; i < 4; ++i) {
        auto* tile = new TStraightValueControl(band);
        tile->setGeometry(0, i * h, w, h);
        tile->SetColor(back);
        tile->SetSelectedColor(SelectedTileFace(night));
        tile->SetDescriptionFont(Black(-11, text));
        tile->SetUnitFont(Black(-11, text));
        tile->SetFont(Black(-11, text));
        tile->SetDescription(tiles[i].description);
        tile->SetCaption(tiles[i].value);
        tile->SetUnits(tiles[i].units);
        tile->SetShowGauge(tiles[i].gauge);
        tile->SetOrientation(ego_VERTICAL);
        // The range goes in before the position, here and for the other gauges in this file, so a
        // position is not set against a range left from before.
        tile->SetMax(tiles[i].max);
        tile->SetPosition(tiles[i].position);
        tile->SetStartClr(tiles[i].fill);
        tile->SetBackGroundClr(clSilver);
        tile->SetButtonHiLiteClr(clGray);
        tile->SetButtonShadowClr(clWhite);
        tile->BevelOuter = bvLowered;
        // The empty fourth tile is kept out of the selection and disabled below, even in the
        // columns drawn as selected.
        tile->SetSelected(selected && i < 3);
        tile->setEnabled(i < 3);
    }
}

QWidget* PodTiles(TScreenSize s) {
    QWidget* page = TilePage(s, clGray);
    PodColumn(page, s, 0, false, false);
    PodColumn(page, s, 1, false, true);
    PodColumn(page, s, 2, true, false);
    PodColumn(page, s, 3, true, true);
    // Gauges: horizontal, gradients, and a position beyond the range.
    const int a = int(s.H * 63.75 / 100), h = a / 4, w = h * 128 / 100;
    // The place of a fifth column. With w at 121 it starts at 534 and ends at 655.
    const int x = 10 + 4 * (w + 10);
    // The range is 100 for all four, so each position reads as a percentage. The row with 160 goes
    // past the end on purpose, and its caption still says "160.0" while the gauge has no more room
    // to fill.
    const struct {
        egGradientStyle style;
        egOrientation orientation;
        int position;
        bool gradient;
    } gauges[] = {
        {eggs_HORIZONTAL, ego_HORIZONTAL, 60, false},
        {eggs_VERTICAL, ego_VERTICAL, 75, true},
        {eggs_HORIZ_CENTER, ego_VERTICAL, 100, true},
        {eggs_VERTICAL, ego_VERTICAL, 160, false},
    };
    for (int i = 0; i < 4; ++i) {
        auto* tile = new TStraightValueControl(page);
        tile->setGeometry(x, 30 + i * h, w, h);
        tile->SetColor(clWhite);
        tile->SetDescriptionFont(Black(-11));
        tile->SetUnitFont(Black(-11));
        tile->SetFont(Black(-11));
        tile->SetValueType(envt_DOUBLE);
        tile->SetDescription("GAUGE");
        tile->SetCaption(std::to_string(gauges[i].position) + ".0");
        tile->SetUnits("% of 100");
        tile->SetShowGauge(true);
        tile->SetOrientation(gauges[i].orientation);
        tile->SetGradientStyle(gauges[i].style);
        tile->SetDoGradient(gauges[i].gradient);
        tile->SetMax(100);
        tile->SetPosition(gauges[i].position);
        tile->SetStartClr(clRed);
        // Given to every gauge, including the two whose gradient is off, so those rows show what
        // the fill looks like when a second colour is set but not asked for.
        tile->SetEndClr(clYellow);
        tile->SetBackGroundClr(clNavy);
        tile->BevelOuter = bvNone;
    }
    return page;
}

// ---------------------------------------------------------------------------
// The wide tiles of the variable-rate block.

TStraightValueControlWide* Wide(QWidget* parent, int x, int y, int w, int h, bool night) {
    // What all wide tiles have in common. Gauge, rate button, texts and selection are left to the
    // caller. The orientation has its own enum here, with the prefix eego_ where the pod tile uses
    // ego_. The range is fixed at 100, so callers pass levels as percentages.
    auto* tile = new TStraightValueControlWide(parent);
    tile->setGeometry(x, y, w, h);
    tile->SetColor(night ? clBlack : clWhite);
    tile->SetFont(Black(-11, night ? clWhite : clBlack));
    tile->SetSelectedColor(SelectedTileFace(night));
    tile->SetBackGroundClr(clSilver);
    tile->SetStartClr(clGreen);
    tile->SetButtonHiLiteClr(clGray);
    tile->SetButtonShadowClr(clWhite);
    tile->BevelOuter = bvLowered;
    tile->SetOrientation(eego_VERTICAL);
    tile->SetMax(100);
    return tile;
}

QWidget* WideTiles(TScreenSize s) {
    QWidget* page = TilePage(s, clGray);
    const int V = int(s.H * 63 / 100) / 4;
    // On an 800 by 600 screen V is 94, wide is 380 and narrow is 126. The day column covers 10 to
    // 390 and the night column 410 to 790.
    const int wide = s.W / 2 - 20, narrow = V * 135 / 100;
    // The state goes where the unit would stand, so a bin that is priming or off shows that word
    // in place of kg/ha. The fourth bin has no rate button.
    const struct {
        const char* product;
        const char* rate;
        const char* state;
        eRateType mark;
        bool button;
        int level;
    } bins[] = {
        {"BIN 1 UREA", "120", "kg/ha", ert_DEFAULT, true, 80},
        {"BIN 2 DAP", "85", "kg/ha", ert_ABOVE, true, 45},
        {"BIN 3 SEED", "60", "PRIMING", ert_BELOW, true, 10},
        {"BIN 4", "0", "OFF", ert_DEFAULT, false, 0},
    };
    // Night is a number because it also counts the columns: 0 is the left one by day, 1 the right
    // one by night.
    for (int night = 0; night < 2; ++night)
        for (int i = 0; i < 4; ++i) {
            // Expanded: area and weight shown; beside the map: the narrow form.
            const int x = night ? s.W / 2 + 10 : 10;
            TStraightValueControlWide* tile = Wide(page, x, 10 + i * (V + 4), wide, V, night);
            tile->SetDescription(bins[i].product);
            tile->SetCaption(bins[i].rate);
            tile->SetUnits(bins[i].state);
            tile->SetShowRateButton(bins[i].button);
            tile->SetRateType(bins[i].mark);
            tile->SetShowGauge(true);
            tile->SetPosition(bins[i].level);
            tile->SetShowAll(true);
            tile->SetArea(std::to_string(12 + i) + ".5 ha");
            // Made up from the row number, so that each tile differs: 1500, 1200, 900 and 600 kg,
            // beside 12.5 to 15.5 ha.
            tile->SetWeight(std::to_string(1500 - 300 * i) + " kg");
            tile->SetSelected(i == 1);
        }
    // Below the four rows. With V at 94 the rows are 98 apart and the last ends at 398, so this
    // one starts at 412 and ends at 506.
    const int y = 20 + 4 * (V + 4);
    for (int i = 0; i < 3; ++i) {
        // The first three bins again, by day only. SetShowAll is not called here, and that leaves
        // out the area and the weight.
        TStraightValueControlWide* tile = Wide(page, 10 + i * (narrow + 10), y, narrow, V, false);
        tile->SetDescription(bins[i].product);
        tile->SetCaption(bins[i].rate);
        tile->SetUnits(bins[i].state);
        tile->SetShowRateButton(true);
        tile->SetRateType(bins[i].mark);
        tile->SetShowGauge(true);
        tile->SetPosition(bins[i].level);
    }
    // Read-outs without gauge or button (fan speed, load area).
    TStraightValueControlWide* fan = Wide(page, 10 + 3 * (narrow + 10), y, narrow, V, false);
    fan->SetDescription("FAN");
    fan->SetCaption("4200");
    fan->SetUnits("rpm");
    return page;
}

// ---------------------------------------------------------------------------
// The remaining components: info strips, gradient bars, picture buttons.

void Picture(TBitmap& b, TColor face, TColor ring) {
    b.SetSize(60, 60);
    TCanvas& c = b.Canvas();
    // The corners outside the circle keep this fuchsia. The buttons stand on stripes, so it can be
    // seen at once whether a button lets its corners through.
    c.Brush.Color = clFuchsia;
    c.FillRect(Rect(0, 0, 60, 60));
    c.Pen.Color = ring;
    c.Pen.Width = 4;
    c.Brush.Color = face;
    // The pen is 4 wide and centred on the outline, so the ring reaches from about 2 to 58 and is
    // not cut off by the edge of the 60 pixel picture.
    c.Ellipse(4, 4, 56, 56);
}

QWidget* Components(TScreenSize s) {
    QWidget* page = TilePage(s, clBtnFace);
    int y = 10;
    // Info strips: four columns on a common baseline, over a picture.
    TBitmap stripe(200, 20);
    for (int i = 0; i < 20; ++i) {
        // Twenty rows are numbered 0 to 19, and 19 is passed as the last step, so the bottom row
        // gets the full end colour.
        stripe.Canvas().Brush.Color = gradient::Step(RGB(0, 40, 90), RGB(0, 110, 200), i, 19);
        stripe.Canvas().FillRect(Rect(0, i, 200, i + 1));
    }
    for (int i = 0; i < 2; ++i) {
        auto* info = new TInfoPanel(page);
        info->setGeometry(10, y, s.W - 20, s.H / 15);
        info->SetColor(clNavy);
        info->BorderWidth = 2;
        TFont plain = Black(-(s.H / 60), clWhite);
        // Starts from Black and takes back the name and the bold style, so this font differs from
        // the highlight font in more than size.
        plain.Name = "Arial";
        plain.Style = 0;
        info->SetFont(plain);
        info->SetHiLiteFont(Black(-(s.H / 35), clYellow));
        if (i == 1) {
            info->SetBitmap(stripe);
            info->SetRightOffset(40);
        }
        info->SetDescription1("Speed");
        info->SetValue1("11.8");
        info->SetUnit1("km/h");
        info->SetDescription2("Rate");
        info->SetValue2("120");
        info->SetUnit2("L/ha");
        // The second strip gets no third value, which shows how the columns look with one of them
        // empty.
        if (i == 0) {
            info->SetValue3("RTK");
        }
        info->SetDescription4("Sats");
        info->SetValue4("12");
        y += s.H / 15 + 8;
    }
    // Gradient bars: the six fills, horizontal then vertical.
    const char* names[] = {"HORIZONTAL", "VERTICAL", "ELLIPTIC", "RECTANGLE", "VERT_CENTER", "HORIZ_CENTER"};
    // The 70 pixels are the seven gaps of ten around six bars. At 800 wide each bar is 121 wide
    // and the last ends at 786.
    const int bw = (s.W - 70) / 6, bh = s.H / 18;
    for (int i = 0; i < 6; ++i) {
        auto* bar = new TGradientProgressBar(page);
        bar->setGeometry(10 + i * (bw + 10), y, bw, bh);
        bar->SetDoGradient(true);
        // The loop number is cast straight to the style, so the names above must stay in the order
        // of the enum or the captions will be wrong.
        bar->SetGradientStyle(eGradientStyle(i));
        bar->SetMax(100);
        bar->SetPosition(80);
        bar->SetStartClr(clBlue);
        bar->SetEndClr(clAqua);
        bar->SetBackGroundClr(clWhite);
        bar->SetButtonHiLiteClr(clWhite);
        bar->SetButtonShadowClr(clGray);
        TFont f = Black(-(bh * 35 / 100));
        f.Name = "Arial";
        bar->SetFont(f);
        bar->SetCaption(names[i]);
        auto* standing = new TGradientProgressBar(page);
        // A third of the width, moved in by a third, so it stands under the middle of its bar.
        standing->setGeometry(10 + i * (bw + 10) + bw / 3, y + bh + 8, bw / 3, s.H / 6);
        standing->SetOrientation(eo_VERTICAL);
        standing->SetDoGradient(i != 5);
        standing->SetGradientStyle(eGradientStyle(i));
        standing->SetMax(100);
        // The last bar is the odd one: no gradient, and a position of 130 on a range of 100, to
        // show a plain fill that is asked to go past its end.
        standing->SetPosition(i == 5 ? 130 : 65);
        standing->SetStartClr(clRed);
        standing->SetEndClr(clYellow);
        standing->SetBackGroundClr(clBlack);
        standing->BevelOuter = bvLowered;
        standing->BevelWidth = 2;
        standing->SetButtonHiLiteClr(clWhite);
        standing->SetButtonShadowClr(clGray);
    }
    y += bh + s.H / 6 + 20;
    // Picture buttons over a striped background: up, over, down, disabled,
    // no picture with a caption.
    QWidget* under = new QWidget(page);
    under->setGeometry(10, y, s.W - 20, s.H - y - 10);
    QPalette pal = under->palette();
    // The pattern is 24 pixels wide and repeats. The two stops at 0.5 and 0.51 are so close that
    // the colours meet at a hard edge, which gives stripes instead of a blend.
    QLinearGradient stripes(0, 0, 24, 0);
    stripes.setSpread(QGradient::RepeatSpread);
    stripes.setColorAt(0, Qt::darkGreen);
    stripes.setColorAt(0.5, Qt::darkGreen);
    stripes.setColorAt(0.51, Qt::darkCyan);
    stripes.setColorAt(1, Qt::darkCyan);
    pal.setBrush(QPalette::Window, QBrush(stripes));
    under->setPalette(pal);
    under->setAutoFillBackground(true);
    TBitmap up, down, over, disabled;
    Picture(up, clYellow, clBlack);
    Picture(down, clRed, clBlack);
    Picture(over, clLime, clBlack);
    Picture(disabled, clSilver, clGray);
    // The smaller of the height left over and an eighth of the width. At 800 by 600 y is 259 here,
    // so this is the smaller of 311 and 100. The five buttons are 120 apart and the last ends at
    // 590.
    const int side = std::min(s.H - y - 30, s.W / 8);
    for (int i = 0; i < 5; ++i) {
        auto* b = new TButtonBitmap(under);
        b->setGeometry(10 + i * (side + 20), 10, side, side);
        // The fifth button gets no pictures at all, so its caption has to stand alone.
        if (i < 4) {
            b->SetBitmapUp(up);
            b->SetBitmapDown(down);
            b->SetBitmapOver(over);
            b->SetBitmapDisabled(disabled);
        }
        b->ShowCaption = true;
        TFont f = Black(-(side / 6));
        f.Name = "Arial";
        b->SetFont(f);
        const char* captions[] = {"UP", "OVER", "DOWN", "OFF", "TEXT"};
        b->SetCaption(captions[i]);
        if (i == 1) {
            QMouseEvent move(QEvent::MouseMove, QPointF(side / 2, side / 2), QPointF(side / 2, side / 2), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            // sendEvent delivers at once and does not take ownership, so the event can live on the
            // stack. The button has handled the move before the page is returned.
            QApplication::sendEvent(b, &move);
        }
        if (i == 2) {
            // No release follows, so the button stays down for the picture.
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(side / 2, side / 2), QPointF(side / 2, side / 2),
                              Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(b, &press);
        }
        if (i == 3) b->SetEnabled(false);
    }
    return page;
}

}  // namespace

// Each function is called with the screen size when its entry is shown, and nothing is built here.
// Where day and night matter they share one page, so the names carry no suffix for the time of
// day.
void AddTilesTour(TTour& tour) {
    tour.Add("tiles_status_panels", StatusPanels);
    tour.Add("tiles_lightbar_normal", LightBarsNormal);
    tour.Add("tiles_lightbar_gradient", LightBarsGradient);
    tour.Add("tiles_pod_tiles", PodTiles);
    tour.Add("tiles_wide", WideTiles);
    tour.Add("tiles_components", Components);
}
