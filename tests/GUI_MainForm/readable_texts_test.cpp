// Texts the driver must be able to read on the run screen and its pickers:
// every text inside its room (the font made smaller where it does not fit),
// text colours that stand out from their faces, a selected tile that looks
// selected by day and by night.
#include <gtest/gtest.h>

#include <QFontMetrics>

#include "GUI_2/Controls/AVButton.h"
#include "GUI_2/Controls/DayNightColours.h"
#include "GUI_2/Controls/DisplayPanel.h"
#include "GUI_2/Controls/FormPanel.h"
#include "GUI_2/Controls/ListSelection.h"
#include "GUI_2/Controls/StraightValueControl.h"
#include "GUI_2/Controls/StraightValueControlWide.h"
#include "tests/Support/Gui/MainFormFixture.h"

namespace {

using testsupport::MainFormFixture;
using testsupport::MainFormOptions;

int TextWidth(const TCanvasCall& call) {
    return QFontMetrics(ToQFont(call.Font)).horizontalAdvance(QString::fromStdString(call.Text));
}

// The recorded text call that draws `text`, or null.
const TCanvasCall* TextCall(const std::vector<TCanvasCall>& calls, const std::string& text) {
    for (const TCanvasCall& c : calls)
        if ((c.Op == "DrawText" || c.Op == "TextOut") && c.Text == text) return &c;
    return nullptr;
}

TEST(ReadableColours, ATextColourThatReadsBadlyGivesWayToBlackOrWhite) {
    const TColor amber = RGB(255, 212, 0), grey = RGB(239, 239, 239);
    struct Case {
        const char* name;
        TColor face, wanted, expected;
    };
    const Case cases[] = {
        {"white on amber", amber, clWhite, clBlack},
        {"amber on light grey", grey, amber, clBlack},
        {"black on navy", clNavy, clBlack, clWhite},
        {"black on dark green", RGB(0, 100, 0), clBlack, clWhite},
        {"white on black stays", clBlack, clWhite, clWhite},
        {"black on amber stays", amber, clBlack, clBlack},
        {"yellow on black stays", clBlack, RGB(248, 230, 0), RGB(248, 230, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadableTextOn(c.face, c.wanted), c.expected) << c.name;
        EXPECT_GE(ContrastRatio(c.face, ReadableTextOn(c.face, c.wanted)), 3.0) << c.name;
    }
    EXPECT_NEAR(ContrastRatio(clBlack, clWhite), 21.0, 1e-9);
}

TEST(ReadableTexts, AFontShrinksToTheLargestSizeThatFitsAndStopsAtItsFloor) {
    auto width = [](int px, const std::string& text) {
        TFont f;
        f.Height = -px;
        return QFontMetrics(ToQFont(f)).horizontalAdvance(QString::fromStdString(text));
    };
    const std::string name = "  SPRAYER WITH A VERY LONG RIG NAME";
    struct Case {
        const char* what;
        int startPx, room, minPx, expectedPx;  // expectedPx 0: the largest that fits
    };
    const Case cases[] = {
        {"fits already: unchanged", 20, width(20, name), 6, 20},
        {"shrinks to the largest that fits", 30, width(30, name) / 2, 6, 0},
        {"no room: the default floor", 30, 10, 6, 6},
        {"no room: the floor given", 30, 10, 8, 8},
        {"starts below the floor: unchanged", 5, 10, 8, 5},
    };
    for (const Case& c : cases) {
        TFont font;
        font.Height = -c.startPx;
        const int px = -FitFontToWidth(font, name, c.room, c.minPx).Height;
        if (c.expectedPx != 0) {
            EXPECT_EQ(px, c.expectedPx) << c.what;
            continue;
        }
        EXPECT_LE(width(px, name), c.room) << c.what;
        EXPECT_GT(width(px + 1, name), c.room) << c.what;
        EXPECT_GT(px, c.minPx) << c.what;
    }
}

// Band buttons' captions keep clear of the rounded outline (the picker's
// DELETE and CANCEL, NUDGE-X) at both screen sizes without going below three
// quarters of the face's caption height: a two-word caption (VIEW ALL) that
// would have to go smaller takes two lines instead.
TEST(ReadableTexts, ButtonCaptionsFitInsideTheirFace) {
    for (const auto& [W, H] : {std::pair{800, 600}, std::pair{1024, 768}}) {
        const TButtonGrid grid = TButtonGrid::For(W, PercentOf(H, 10.2));
        for (const char* caption : {"DELETE", "CANCEL", "NUDGE-X", "OK", "VIEW ALL"}) {
            SCOPED_TRACE(std::string(caption) + " at " + std::to_string(W));
            CAVButton b;
            b.SetCaption(caption);
            b.SetFont(BoldArial(-16));
            b.resize(grid.TextButtonWidth, grid.TextButtonWidth / 2);
            TRecordingCanvas rec;
            b.PaintTo(rec);
            const auto texts = rec.CallsOf("DrawText");
            ASSERT_FALSE(texts.empty());
            const int minimum = (b.height() - 2 * (b.height() / 10)) / 2 * 3 / 4;
            std::string shown;
            int bottom = 0;
            for (const TCanvasCall& t : texts) {
                const int height = QFontMetrics(ToQFont(t.Font)).height();
                EXPECT_LE(TextWidth(t), b.width() - b.height() * 6 / 10) << t.Text;
                EXPECT_GE(FontPixelSize(t.Font.Height), minimum) << t.Text;
                EXPECT_GE(t.Args[1], bottom) << "lines do not overlap";
                bottom = t.Args[1] + height;
                EXPECT_LE(bottom, b.height()) << t.Text;
                shown += (shown.empty() ? "" : " ") + t.Text;
            }
            EXPECT_EQ(shown, caption);
        }
    }
}

// The picker's buttons and title: dark text on the amber and light grey.
TEST(ReadableTexts, ThePickersButtonsAndTitleReadOnTheirFaces) {
    SetScreenSize(800, 600);
    CStringList products;
    products.Add("ONE=1");
    TListSelectionForm picker(nullptr, "PRODUCTS", &products, 0, false, true);
    for (CAVButton* b : {picker.CAVButton1, picker.CancelButton, picker.ExitButton}) {
        TRecordingCanvas rec;
        b->PaintTo(rec);
        const TCanvasCall* text = TextCall(rec.Calls(), b->GetCaption());
        ASSERT_NE(text, nullptr) << b->GetCaption();
        EXPECT_GE(ContrastRatio(text->Font.Color, RGB(255, 212, 0)), 3.0) << b->GetCaption();
    }
    EXPECT_GE(ContrastRatio(picker.TitlePanel->GetFont().Color, picker.TitlePanel->GetColor()), 3.0);
    ClearScreenSize();
}

// The status panels at 800 x 600: the longest GPS states show whole.
TEST(ReadableTexts, TheGpsPanelShowsItsLongestStatesWhole) {
    MainFormOptions o;
    o.RealApp = false;
    MainFormFixture f(o);
    TMainForm& form = f.Start();
    TDisplayPanel* gps = nullptr;
    for (TDisplayPanel* p : form.DisplayPanels)
        if (p->GetLeftText() == "GPS") gps = p;
    ASSERT_NE(gps, nullptr);
    for (const char* state : {"NO DIFF/3", "HP/TSTR", "RTK"}) {
        gps->SetCaption(state);
        TRecordingCanvas rec;
        gps->PaintTo(rec);
        const TCanvasCall* text = TextCall(rec.Calls(), state);
        ASSERT_NE(text, nullptr) << state;
        EXPECT_LE(text->Args[0] + TextWidth(*text), gps->TextRect().Right) << state;
    }
}

// A value tile selected for the arrows looks selected by day and by night,
// and its texts still read; a long product name and a five-digit rate stay
// clear of the wide tile's rate button.
TEST(ReadableTexts, ASelectedTileStandsOutAndTileTextsStayInTheirRoom) {
    for (const bool night : {false, true}) {
        SCOPED_TRACE(night ? "night" : "day");
        MainFormOptions o;
        o.RealApp = false;
        o.ControlType = ect_AUTO_SPRAY_BOOM_6106;
        MainFormFixture f(o);
        f.Config->Globals->UseNightColors = night;
        if (night) ApplyNightColours(*f.Config->ColorScheme);
        TMainForm& form = f.Start();
        TStraightValueControl* rate = form.ValueControls[0];
        // Amber on white by day (a hue apart), grey on black by night.
        EXPECT_NE(rate->GetColor(), rate->GetSelectedColor());
        EXPECT_GE(ContrastRatio(rate->GetColor(), rate->GetSelectedColor()), 1.4);
        EXPECT_GE(ContrastRatio(rate->GetSelectedColor(), rate->GetFont().Color), 3.0);
        EXPECT_GE(ContrastRatio(rate->GetSelectedColor(), rate->GetDescriptionFont().Color), 3.0);
    }
    TStraightValueControlWide tile;
    tile.resize(150, 95);
    tile.SetDescription("BIN 1 GLYPHOSATE 450 PLUS");
    tile.SetCaption("12500");
    tile.SetUnits("kg/ha");
    tile.SetShowRateButton(true);
    TRecordingCanvas rec(tile.width(), tile.height());
    tile.PaintContent(rec);  // what the tile draws into its picture
    for (const char* text : {"BIN 1 GLYPHOSATE 450 PLUS", "12500", "kg/ha"}) {
        const TCanvasCall* call = TextCall(rec.Calls(), text);
        ASSERT_NE(call, nullptr) << text;
        const int right = call->Args[0] + TextWidth(*call);
        if (std::string(text) == "BIN 1 GLYPHOSATE 450 PLUS") EXPECT_LE(right, tile.width()) << text;
        else EXPECT_LE(right, tile.GetButtonRect().Left) << text;
    }
}

// The coverage legend's labels read on their bands, dark or light.
TEST(ReadableTexts, LegendLabelsReadOnTheirBands) {
    MainFormOptions o;
    o.RealApp = false;
    o.ControlType = ect_AUTO_SPRAY_BOOM_6106;
    MainFormFixture f(o);
    TMainForm& form = f.Start();
    form.ShowLegendPanel();
    int shown = 0;
    for (TFormPanel* label : form.LPanels) {
        if (label->isHidden()) continue;
        ++shown;
        EXPECT_GE(ContrastRatio(label->GetColor(), label->GetFont().Color), 3.0) << label->GetCaption();
    }
    EXPECT_GT(shown, 1);
}

}  // namespace

namespace {

// The map's scale text beside the value tiles keeps a text height clear of
// them, so it does not read on from a tile's caption on the same line.
TEST(ReadableTexts, TheMapsScaleTextKeepsClearOfTheTileBand) {
    for (const auto& [W, H] : {std::pair{800, 600}, std::pair{1024, 768}}) {
        SCOPED_TRACE(W);
        MainFormOptions o;
        o.RealApp = false;
        o.ControlType = ect_AUTO_SPRAY_BOOM_6106;
        o.ScreenWidth = W;
        o.ScreenHeight = H;
        MainFormFixture f(o);
        TMainForm& form = f.Start();
        ASSERT_FALSE(form.LBand->isHidden());
        const int w = form.CoveragePaintBox->width(), h = form.CoveragePaintBox->height();
        TRecordingCanvas canvas(w, h);
        form.DrawMapPicture(canvas, w, h, form.CopyMapTick());
        const std::vector<TCanvasCall> texts = canvas.CallsOf("TextOut");
        const TCanvasCall* scale = nullptr;
        for (const TCanvasCall& c : texts)
            if (c.Text.find("m * ") != std::string::npos) scale = &c;
        ASSERT_NE(scale, nullptr);
        const int mapLeft = form.CoveragePaintBox->mapTo(&form, QPoint(0, 0)).x();
        const int bandRight = form.LBand->mapTo(&form, QPoint(form.LBand->width(), 0)).x();
        EXPECT_GE(mapLeft + scale->Args[0] - bandRight, FontPixelSize(scale->Font.Height));
        EXPECT_LE(scale->Args[0] + TextWidth(*scale), w);
    }
}

}  // namespace
