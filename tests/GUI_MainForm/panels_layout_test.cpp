// The run screen's bands by percentages of the screen, at both screen sizes:
// status panels, bottom buttons per controller type, the section band, the
// value tiles and the variable-rate panels, and the docking of the parts.
#include <gtest/gtest.h>

#include "GUI_2/Controls/AVButton.h"
#include "GUI_2/Controls/DisplayPanel.h"
#include "GUI_2/Controls/MessageBar.h"
#include "GUI_2/Controls/StraightValueControl.h"
#include "GUI_2/Controls/StraightValueControlWide.h"
#include "tests/GUI_MainForm/panels_form.h"

using testsupport::TPanelsForm;

namespace {

// Expected pixel figures for one screen size. Left, top, width and height are in the parent's
// coordinates. The Right values are exclusive edges, so a panel's width is Right minus Left: 174 -
// 10 = 164 for the first panel at 1024.
struct TBandFigures {
    TScreenSize Size;
    int Band1, Row1, Row2, PanelHeight;
    int Panel1Left, Panel1Right, Panel10Left, Panel10Right;
    int Band6, Band4, SectionSide, SectionTop, Section1Left;
    int AutoLeft, AutoTop, AutoWidth, TileHeight, LBandWidth;
};

// Written out as numbers rather than computed with PercentOf, so a change in its rounding shows
// here too. Fractions are cut: the section side at 1024 is 4.8 % = 49.15, so 49, and the section
// top at 768 is 0.5 % = 3.84, so 3.
const TBandFigures kFigures[] = {
    {{1024, 768}, 107, 3, 54, 48, 10, 174, 849, 1013, 78, 53, 49, 3, 37, 30, 14, 102, 122, 156},
    {{800, 600}, 84, 2, 42, 38, 8, 136, 664, 792, 61, 42, 38, 3, 29, 24, 10, 80, 95, 121},
};

// Geometry is relative to the direct parent. The map and the guidance box are mapped to the form
// so that their edges can be compared with each other and with the bands.
QRect InForm(QWidget* w, QWidget* form) { return QRect(w->mapTo(form, QPoint(0, 0)), w->size()); }

}  // namespace

// Uses controller type 2 because it shows the left band with the value tiles; types 0 and 9 hide
// that band.
TEST(PanelsLayout, BandsFollowTheScreenSize) {
    for (const TBandFigures& f : kFigures) {
        SCOPED_TRACE(f.Size.W);
        TPanelsForm rig(f.Size, 2);
        TMainForm& form = *rig.Form;
        // The message bar gets its height by hand, 38 pixels at 768, and the bands above it are
        // docked on that height. The form is not shown, so no resize event realigns them and
        // AlignParts has to be called.
        form.MessageBar1->resize(f.Size.W, PercentOf(f.Size.H, 5));
        form.AlignParts();
        EXPECT_EQ(form.Band1->geometry(), QRect(0, 0, f.Size.W, f.Band1));
        const QRect p1 = form.DisplayPanels[0]->geometry();
        EXPECT_EQ(p1, QRect(f.Panel1Left, f.Row1, f.Panel1Right - f.Panel1Left, f.PanelHeight));
        const QRect p10 = form.DisplayPanels[9]->geometry();
        EXPECT_EQ(p10, QRect(f.Panel10Left, f.Row2, f.Panel10Right - f.Panel10Left, f.PanelHeight));
        // Heights are cut to whole pixels before the sign is applied: 107 * 20 / 100 gives -21 and
        // 107 * 15 / 100 gives -16.
        EXPECT_EQ(form.DisplayPanels[1]->GetFont().Height, -(f.Band1 * 20 / 100));
        EXPECT_EQ(form.DisplayPanels[7]->GetFont().Height, -(f.Band1 * 15 / 100));
        EXPECT_EQ(form.DisplayPanels[6]->GetLeftText(), "HEADING");

        // Bottom up: buttons, sections, message bar; the map area between.
        EXPECT_EQ(form.Band6->geometry(), QRect(0, f.Size.H - f.Band6, f.Size.W, f.Band6));
        EXPECT_EQ(form.Band4->geometry(), QRect(0, f.Size.H - f.Band6 - f.Band4, f.Size.W, f.Band4));
        // At 1024x768 the stack from the bottom is 768 - 78 - 53 = 637 for the section band, then
        // 637 - 38 = 599 for the bar. The left band therefore runs from 107 to 599.
        const int barTop = form.Band4->y() - form.MessageBar1->height();
        EXPECT_EQ(form.MessageBar1->geometry(), QRect(0, barTop, f.Size.W, PercentOf(f.Size.H, 5)));
        EXPECT_EQ(form.LBand->geometry(), QRect(0, f.Band1, f.LBandWidth, barTop - f.Band1));
        EXPECT_EQ(form.MainPanel->geometry(), QRect(f.LBandWidth, f.Band1, f.Size.W - f.LBandWidth, barTop - f.Band1));
        EXPECT_EQ(form.BButton1->geometry(), QRect(f.AutoLeft, f.AutoTop, f.AutoWidth, f.AutoWidth / 2));
        // The integer steps matter: 102 / 2 = 51, then 51 * 40 / 100 = 20. This height is
        // positive, unlike those of the status panels.
        EXPECT_EQ(form.BButton1->GetFont().Height, f.AutoWidth / 2 * 40 / 100);
        EXPECT_EQ(form.SprayBtns[0]->geometry(), QRect(f.Section1Left, f.SectionTop, f.SectionSide, f.SectionSide));

        // Value tiles stacked in the left band.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(form.ValueControls[i]->geometry(),
                      QRect(0, i * f.TileHeight, f.TileHeight * 128 / 100, f.TileHeight));
        EXPECT_TRUE(form.ValueControls[2]->isEnabled());
        EXPECT_FALSE(form.ValueControls[3]->isEnabled());

        // The guidance panel on the right, the map filling the rest.
        const QRect map = InForm(form.CoveragePaintBox, &form);
        const QRect guide = InForm(form.GuidancePaintBox, &form);
        EXPECT_EQ(guide.width(), PercentOf(f.Size.W, 22));
        // QRect's right() and bottom() name the last pixel inside, so 1 is added to get the edge
        // where the next part begins.
        EXPECT_EQ(guide.right() + 1, f.Size.W);
        EXPECT_EQ(map.left(), f.LBandWidth);
        EXPECT_EQ(map.right() + 1 + 3, guide.left());  // the splitter between
        EXPECT_EQ(map.top(), f.Band1);
        EXPECT_EQ(map.bottom() + 1, barTop);
    }
}

TEST(PanelsLayout, AutoAndAbsByControllerType) {
    struct Case {
        int type;
        const char* autoCaption;
        bool absVisible;
        const char* absCaption;
    };
    // Every type from 0 to 13, so a changed case in the button layout shows up under its own
    // number.
    const Case cases[] = {
        {0, "AUTO", false, "ABS"},  {1, "AUTO", false, "ABS"}, {2, "AUTO", true, "ABS"},  {3, "OFF", true, "ABS"},
        {4, "OFF", true, "ABS"},    {5, "OFF", true, "ABS"},   {6, "OFF", true, "ABS"},   {7, "OFF", false, "ABS"},
        {8, "OFF", false, "ABS"},   {9, "OFF", true, "PAGE"},  {10, "AUTO", true, "ABS"}, {11, "OFF", true, "PAGE"},
        {12, "AUTO", true, "ABS"},  {13, "AUTO", true, "ABS"},
    };
    for (const TScreenSize size : {TScreenSize{800, 600}, TScreenSize{1024, 768}}) {
        TPanelsForm rig(size);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << " at " << size.W);
            rig.Rig->ControlType = c.type;
            // The constructor laid the form out for type 0. A new form is built for each type,
            // which destroys the old one, so references into the form are taken only after this
            // call.
            rig.MakeForm();
            TMainForm& form = *rig.Form;
            const CColorDefines& cs = *form.Colours();
            EXPECT_EQ(form.BButton1->GetCaption(), c.autoCaption);
            // The form itself is never shown, so isVisible would be false for every part.
            // isVisibleTo tells whether a part would show once the form does.
            EXPECT_TRUE(form.BButton1->isVisibleTo(&form));
            EXPECT_EQ(form.BButton1->GetButtonColor(), cs.OffColor);
            EXPECT_EQ(form.BButton6->isVisibleTo(&form), c.absVisible);
            EXPECT_EQ(form.BButton6->GetCaption(), c.absCaption);
            // ABS shows automatic section control, except as PAGE.
            const TColor abs = c.type == 9 || c.type == 11 ? cs.ButtonMajorColor : cs.OnColor;
            EXPECT_EQ(form.BButton6->GetButtonColor(), abs);
        }
    }
    TPanelsForm rig({800, 600}, 2);
    // The table above relies on automatic section control being on in a new work state. Here it is
    // switched off, and the band is laid out again to pick up the colour.
    rig.Work.SetAutoSectionControl(false);
    rig.Form->LayOutButtonBand();
    EXPECT_EQ(rig.Form->BButton6->GetButtonColor(), rig.Form->Colours()->OffColor);
}

TEST(PanelsLayout, SectionBandWithAndWithoutSecondLine) {
    for (const TScreenSize size : {TScreenSize{800, 600}, TScreenSize{1024, 768}}) {
        SCOPED_TRACE(size.W);
        // The side of a square section button, 38 at 800 and 49 at 1024. Buttons are centred on
        // their percentage, hence the s / 2 taken off each x.
        const int s = PercentOf(size.W, 4.8);
        {
            TPanelsForm rig(size, 0, 5);
            TMainForm& form = *rig.Form;
            // All 15 buttons exist whatever the rig has; those beyond its number of sections are
            // only hidden.
            for (int n = 1; n <= 15; ++n) EXPECT_EQ(form.SprayBtns[n - 1]->isVisibleTo(&form), n <= 5) << n;
            // Section n is centred at 1 + 5n percent, so the fifth is at 26 %: 208 - 19 = 189 at
            // 800.
            EXPECT_EQ(form.SprayBtns[4]->x(), PercentOf(size.W, 26) - s / 2);
            EXPECT_EQ(form.SprayBtns[4]->GetCaption(), "5");
            EXPECT_FALSE(form.Line1Btn->isVisibleTo(&form));
            EXPECT_FALSE(form.Line2Btn->isVisibleTo(&form));
            EXPECT_FALSE(form.SteerBtn->isVisibleTo(&form));
            // A hidden line button still has its place, the same 81 % that L2 uses below.
            EXPECT_EQ(form.Line1Btn->x(), PercentOf(size.W, 81) - s / 2);
            for (int n = 0; n < 5; ++n) EXPECT_EQ(form.ButtonStates[n], 0);
        }
        {
            TPanelsForm rig(size, 2, 15);
            // Type 2 has a second line only when this parameter is set. It changes after the form
            // was built, so the section band must be laid out again.
            rig.Rig->Mistbox6106Params.SecondLine = 1;
            rig.Form->LayOutSectionBand();
            TMainForm& form = *rig.Form;
            for (int n = 1; n <= 15; ++n) {
                ASSERT_TRUE(form.SprayBtns[n - 1]->isVisibleTo(&form)) << n;
                EXPECT_EQ(form.SprayBtns[n - 1]->geometry(),
                          QRect(PercentOf(size.W, 1 + 5 * n) - s / 2, PercentOf(size.H, 0.5), s, s));
                EXPECT_EQ(form.SprayBtns[n - 1]->GetButtonColor(), form.Colours()->OffColor);
            }
            EXPECT_TRUE(form.Line2Btn->isVisibleTo(&form));
            EXPECT_EQ(form.Line2Btn->geometry(), QRect(PercentOf(size.W, 81) - s / 2, PercentOf(size.H, 0.5), s, s));
            EXPECT_FALSE(form.Line1Btn->isVisibleTo(&form));
            EXPECT_EQ(form.Line2State, 0);
            // The last section and L2 do not overlap, and L2 stays on the screen.
            EXPECT_LE(form.SprayBtns[14]->geometry().right(), form.Line2Btn->x());
            // At 800 the last section ends at pixel 626, L2 begins at 629 and ends at 666.
            EXPECT_LE(form.Line2Btn->geometry().right(), size.W);
        }
        {
            TPanelsForm rig(size, 7, 8);  // the 7300 always has a second line
            EXPECT_TRUE(rig.Form->Line2Btn->isVisibleTo(rig.Form.get()));
        }
    }
}

TEST(PanelsLayout, VariableRatePanelsNarrowAndExpanded) {
    for (const TScreenSize size : {TScreenSize{800, 600}, TScreenSize{1024, 768}}) {
        SCOPED_TRACE(size.W);
        // The height of one tile, a quarter of 63 % of the screen height: 378 / 4 = 94 at 600. The
        // narrow column is then 94 * 135 / 100 = 126 wide and the expanded side columns 120.
        const int V = PercentOf(size.H, 63) / 4;
        TPanelsForm rig(size, 9);
        TMainForm& form = *rig.Form;
        EXPECT_FALSE(form.LBand->isVisibleTo(&form));
        ASSERT_TRUE(form.VRCMainPanel->isVisibleTo(&form));
        EXPECT_EQ(form.VRCMainPanel->width(), V * 135 / 100);
        EXPECT_EQ(form.VRCControls[3]->geometry(), QRect(0, 3 * V, V * 135 / 100, V));
        EXPECT_TRUE(form.Panel3->isVisibleTo(&form));
        EXPECT_EQ(form.CoveragePaintBox->mapTo(&form, QPoint(0, 0)).x(), V * 135 / 100);
        EXPECT_FALSE(form.VRCMPanel->isVisibleTo(&form));

        // The flag alone moves nothing; LayOutVrcPanels applies it. Expanding hides Panel3 and
        // shows the two further columns.
        form.VrcTilesExpanded = true;
        form.LayOutVrcPanels();
        EXPECT_FALSE(form.Panel3->isVisibleTo(&form));
        EXPECT_EQ(form.VRCMainPanel->geometry().left(), 0);
        for (TFormPanel* column : {form.VRCMPanel, form.VRCRPanel}) {
            EXPECT_TRUE(column->isVisibleTo(&form));
            EXPECT_EQ(column->width(), V * 128 / 100);
        }
        EXPECT_EQ(form.VRCRPanel->geometry().right() + 1, form.VRCMainPanel->width());
        // The tile's position is relative to its own column, so x is 0 and the twelfth tile sits
        // in the fourth row, as tile 3 does.
        EXPECT_EQ(form.VRCControls[11]->geometry(), QRect(0, 3 * V, V * 128 / 100, V));

        form.VrcTilesExpanded = false;
        form.LayOutVrcPanels();
        EXPECT_TRUE(form.Panel3->isVisibleTo(&form));
        EXPECT_FALSE(form.VRCRPanel->isVisibleTo(&form));
    }
    // A type with neither variable-rate panels nor value tiles leaves both left-hand panels
    // hidden.
    TPanelsForm plain({800, 600}, 0);
    EXPECT_FALSE(plain.Form->VRCMainPanel->isVisibleTo(plain.Form.get()));
    EXPECT_FALSE(plain.Form->LBand->isVisibleTo(plain.Form.get()));
}

// Parts that others show, hide or size take their place at once: the
// legend on the right narrows the map, the status panels replace the lightbar.
TEST(PanelsLayout, DockedPartsMakeRoomForEachOther) {
    TPanelsForm rig({1024, 768}, 0);
    TMainForm& form = *rig.Form;
    const int mapWidth = form.CoveragePaintBox->width();
    // Only the width of 51 survives: docking stretches the height of 10 to that of the main panel.
    form.LegendPanel->resize(51, 10);
    form.LegendPanel->show();
    // AlignParts is not called here, so showing and hiding the legend must realign the parts by
    // themselves.
    EXPECT_EQ(form.CoveragePaintBox->width(), mapWidth - 51);
    EXPECT_EQ(form.LegendPanel->geometry().right() + 1, form.MainPanel->width());
    EXPECT_EQ(form.LegendPanel->height(), form.MainPanel->height());
    form.LegendPanel->hide();
    EXPECT_EQ(form.CoveragePaintBox->width(), mapWidth);

    form.Panel2->hide();
    form.Panel4->show();
    EXPECT_EQ(form.Panel4->geometry(), QRect(0, 0, 1024, 107));
    // The second row ends inside the 107 pixel band: 54 + 48 - 1 = 101.
    EXPECT_EQ(form.DisplayPanels[9]->geometry().bottom() < 107, true);
}
