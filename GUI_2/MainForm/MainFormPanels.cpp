// The run screen's bands, status panels, tiles, alarm texts and status texts.
#include <QEvent>
#include <algorithm>
#include <cmath>
#include <mutex>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/Geometry/LogHub.h"
#include "API/Geometry/Units.h"
#include "API/JobPersist/JobClosing.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/KernelContext.h"
#include "API/Platform/Numbers.h"
#include "GUI_2/Controls/AVButton.h"
#include "GUI_2/Controls/DayNightColours.h"
#include "GUI_2/Controls/DisplayPanel.h"
#include "GUI_2/Controls/FormPanel.h"
#include "GUI_2/Controls/LightBar.h"
#include "GUI_2/Controls/MessageBar.h"
#include "GUI_2/Controls/PageFrame.h"
#include "GUI_2/Controls/StraightValueControl.h"
#include "GUI_2/Controls/StraightValueControlWide.h"
#include "GUI_2/Controls/UIHelper.h"
#include "GUI_2/MainForm/MainForm.h"
#include "GUI_2/Platform/Screen.h"
#include "GUI_2/Platform/ScreenTimer.h"
#include "GUI_2/RunScreen/HandOverQueues.h"

using platform::FormatFixed;
using platform::FormatGeneral;
using platform::FormatInt;

namespace {

constexpr TColor kDayBand = 54527;  // amber

// None keeps a part registered but leaves it where it is. Client fills what is left without using
// it up, so two client parts of one host get the same rectangle.
enum class TDock { None, Top, Bottom, Left, Right, Client };

// Builds the font from nothing. A caller that just wants new colours must pass in the current
// height to keep it.
TFont BlackFont(int height, TColor colour = clBlack) {
    TFont f;
    f.Name = "Arial Black";
    f.Height = height;
    f.Style = fsBold;
    f.Color = colour;
    return f;
}

// Decides whether the value tile band is laid out and whether its rate, pressure and tank tiles
// are refreshed.
bool HasPodTiles(int type) { return type == ect_AUTO_SPRAY_BOOM_6106 || type == ect_AUTO_SPRAY_BOOM_6120; }
bool HasVrcTiles(int type) { return type == ect_VRC_8000 || type == ect_VRC_8500; }

// Whole part of a non-negative value, at least two digits.
std::string TwoDigits(double v) {
    std::string s = FormatInt(static_cast<int64_t>(std::trunc(v)));
    // 7.9 gives "07" and 123.4 gives "123"; longer numbers are not cut.
    return s.size() < 2 ? std::string(2 - s.size(), '0') + s : s;
}

}  // namespace

// Keeps the form's parts docked to the sides of their parents as the form
// definition aligns them: in list order each visible part takes its side of
// what is left (top, bottom, left, right) or all of it (client). It arranges
// again when a host is resized or a part is shown, hidden or resized, so
// parts that others show, hide or size (legend, guidance panel, message bar)
// find their place without anyone calling the layout.
class TMainForm::TPartDocking : public QObject {
public:
    // Registers a part under its host, creating the host's entry on first use. The order of the
    // calls matters: parts take their side in that order, and the first host added is the root
    // from which ArrangeAll starts.
    void Add(QWidget* host, QWidget* part, TDock dock) {
        auto it = std::find_if(hosts_.begin(), hosts_.end(), [&](const Host& h) { return h.widget == host; });
        if (it == hosts_.end()) {
            hosts_.push_back({host, {}});
            host->installEventFilter(this);
            it = hosts_.end() - 1;
        }
        it->parts.push_back({part, dock});
        // A widget may be a part of one host and a host itself. Installing the same filter twice
        // is harmless, as Qt keeps a single entry for it.
        part->installEventFilter(this);
    }
    // Changes the record without moving anything. The new side shows at the next arrangement, so
    // callers finish with AlignParts.
    void SetDock(QWidget* part, TDock dock) {
        for (Host& h : hosts_)
            for (Part& p : h.parts)
                if (p.widget == part) p.dock = dock;
    }
    // An unregistered widget gives None, the same answer as a registered part that is not docked.
    TDock DockOf(QWidget* part) const {
        for (const Host& h : hosts_)
            for (const Part& p : h.parts)
                if (p.widget == part) return p.dock;
        return TDock::None;
    }
    // Arranges from the first host down; Arrange itself goes on into parts that are hosts. At
    // least one part must have been added before.
    void ArrangeAll() {
        if (busy_) return;
        busy_ = true;
        Arrange(hosts_.front().widget);
        busy_ = false;
    }

protected:
    // Watches the registered widgets and returns false on every path, so each event still reaches
    // its widget. The ToParent events also arrive when a part is shown or hidden inside a parent
    // that is not on screen yet.
    bool eventFilter(QObject* o, QEvent* e) override {
        const QEvent::Type t = e->type();
        // Arranging resizes widgets, which sends more resize events through here. The busy flag
        // drops them; without it the arrangement would call itself again and again.
        if (busy_ || (t != QEvent::Resize && t != QEvent::ShowToParent && t != QEvent::HideToParent)) return false;
        auto* w = qobject_cast<QWidget*>(o);
        if (!w) return false;
        busy_ = true;
        try {
            // A part that changed arranges its host, which arranges the part
            // in turn when it is a host itself: a part resized from outside
            // (the guidance panel's width) moves its neighbours too.
            if (w->parentWidget() && IsHost(w->parentWidget()) && IsPart(w))
                Arrange(w->parentWidget());
            else if (IsHost(w) && t == QEvent::Resize)
                Arrange(w);
        } catch (...) {
            // The exception is reported and ends here, because Qt does not support exceptions
            // passing through its event handling.
            AV_REPORT_EXCEPTION();
        }
        // Reset after the catch, so a failed arrangement does not switch off all later ones.
        busy_ = false;
        return false;
    }

private:
    struct Part {
        QWidget* widget;
        TDock dock;
    };
    struct Host {
        QWidget* widget;
        std::vector<Part> parts;
    };

    bool IsHost(QWidget* w) const {
        return std::any_of(hosts_.begin(), hosts_.end(), [&](const Host& h) { return h.widget == w; });
    }
    bool IsPart(QWidget* w) const {
        return std::any_of(hosts_.begin(), hosts_.end(), [&](const Host& h) {
            return std::any_of(h.parts.begin(), h.parts.end(), [&](const Part& p) { return p.widget == w; });
        });
    }

    // Places the host's parts, then each part that is a host itself (its
    // own resize event arrives while this arrangement runs and is skipped).
    void Arrange(QWidget* host) {
        // A widget that was never registered as a host is left alone.
        auto it = std::find_if(hosts_.begin(), hosts_.end(), [&](const Host& h) { return h.widget == host; });
        if (it == hosts_.end()) return;
        QRect r = host->rect();
        // In a form panel the parts go inside its inner rectangle, not over the whole widget.
        if (auto* panel = qobject_cast<TFormPanel*>(host)) {
            const TRect in = panel->InnerRect();
            r = QRect(in.Left, in.Top, in.Right - in.Left, in.Bottom - in.Top);
        }
        for (const Part& p : it->parts) {
            // Visibility is asked relative to the host, so the layout also comes out right while
            // the form itself is not shown. A hidden part takes no room and its neighbours close
            // up.
            if (p.dock == TDock::None || !p.widget->isVisibleTo(host)) continue;
            // A part keeps its own width (height) even where it does not fit,
            // so it comes back whole when there is room again.
            const int w = p.widget->width(), h = p.widget->height();
            switch (p.dock) {
                case TDock::Top:
                    p.widget->setGeometry(r.left(), r.top(), r.width(), h);
                    r.setTop(r.top() + h);
                    break;
                case TDock::Bottom:
                    // QRect's bottom is the last row inside, hence the + 1. In a host 600 high,
                    // bottom is 599, so a part of 60 starts at 540 and the rest ends at 539.
                    p.widget->setGeometry(r.left(), r.bottom() + 1 - h, r.width(), h);
                    r.setBottom(r.bottom() - h);
                    break;
                case TDock::Left:
                    p.widget->setGeometry(r.left(), r.top(), w, r.height());
                    r.setLeft(r.left() + w);
                    break;
                case TDock::Right:
                    // Same rule sideways: with a width of 800, right is 799, a part of 40 starts
                    // at 760 and the rest ends at 759.
                    p.widget->setGeometry(r.right() + 1 - w, r.top(), w, r.height());
                    r.setRight(r.right() - w);
                    break;
                case TDock::Client:
                    // The remaining rectangle can turn negative when the docked sides need more
                    // room than there is, so the size is held at zero or more.
                    p.widget->setGeometry(r.left(), r.top(), std::max(0, r.width()), std::max(0, r.height()));
                    break;
                case TDock::None:
                    break;
            }
        }
        for (const Part& p : it->parts)
            if (IsHost(p.widget)) Arrange(p.widget);
    }

    std::vector<Host> hosts_;
    // True while an arrangement runs; both ArrangeAll and the event filter then do nothing.
    bool busy_ = false;
};

// ---- layout -------------------------------------------------------------------

bool TMainForm::NightColours() const {
    // Falls back to day colours while the configuration or its globals are not there.
    return env_.Config && env_.Config->Globals && env_.Config->Globals->UseNightColors;
}

TColor TMainForm::BandBackground() const { return NightColours() ? clBlack : kDayBand; }

// Does nothing until WirePanelsPart has created the docking, so layouts may call it before that.
void TMainForm::AlignParts() {
    if (Docking) Docking->ArrangeAll();
}

// Sizes the top band from the screen height and spreads the ten value panels over two rows.
// Horizontal positions are percentages of the screen width, vertical ones of the band's height H.
void TMainForm::LayOutStatusBand() {
    const TScreenSize screen = ScreenSize();
    const CColorDefines& cs = *Colours();
    const int H = PercentOf(screen.H, 14.05);
    Band1->resize(Band1->width(), H);
    Panel4->SetColor(cs.BaseColor);
    // In percent of H, row 1 runs from 3 to 48 and row 2 from 51 to 96, which leaves a gap of 3
    // between them.
    const int row1 = PercentOf(H, 3), row2 = PercentOf(H, 51);
    const int height = PercentOf(H, 48) - PercentOf(H, 3);
    struct Column {
        const char* label;
        int row;
        double left, right;
        int valuePercent;
    };
    // The order is the index order of DisplayPanels, which UpdateStatusPanels relies on when it
    // writes SPEED to 0, HEADING to 6 and DONE to 9. Moving an entry here means moving its index
    // there. JOB spans the width of LAT and LONG together, from 17.4 to 66.2.
    static const Column columns[10] = {
        {"SPEED", 1, 1, 17, 25},      {"LAT", 1, 17.4, 41.8, 20},  {"LONG", 1, 42.4, 66.2, 20},
        {"HDOP", 1, 66.6, 74.4, 25},  {"SATS", 1, 74.8, 82.6, 25}, {"GPS", 1, 83, 99, 25},
        {"HEADING", 2, 1, 17, 25},    {"JOB", 2, 17.4, 66.2, 15},  {"BOUNDARY", 2, 66.6, 82.6, 25},
        {"DONE", 2, 83, 99, 25},
    };
    // Runs over the panels, not the table, so there must be no more panels than the ten entries.
    for (size_t i = 0; i < DisplayPanels.size(); ++i) {
        TDisplayPanel* p = DisplayPanels[i];
        const Column& c = columns[i];
        const int left = PercentOf(screen.W, c.left);
        // The width is the difference between two computed edges, so each panel ends where its
        // right percentage falls, whatever the rounding of the left one.
        p->setGeometry(left, c.row == 1 ? row1 : row2, PercentOf(screen.W, c.right) - left, height);
        p->SetStartClr(clWhite);
        p->SetEndClr(clBlack);
        p->SetColor(cs.BaseColor);
        p->SetPanelClr(clWhite);
        // The band's outer ends are rounded.
        p->SetRoundedLeft(c.left == 1);
        p->SetRoundedRight(c.right == 99);
        p->SetLeftFont(BlackFont(-PercentOf(H, 12)));
        p->SetRightFont(BlackFont(-PercentOf(H, 10)));
        p->SetFont(BlackFont(-PercentOf(H, c.valuePercent)));
        p->SetLeftText(c.label);
    }
    AlignParts();
}

void TMainForm::StyleButton(CAVButton* button) {
    if (!button) return;
    ApplyButtonColours(button, *Colours());
    button->SetColor(BandBackground());
}

// Places and colours the bottom buttons, then sets captions and visibility by control type. Run it
// again when the control type or the day and night colours change.
void TMainForm::LayOutButtonBand() {
    const TScreenSize screen = ScreenSize();
    const CColorDefines& cs = *Colours();
    const int bandHeight = PercentOf(screen.H, 10.2);
    Band6->resize(Band6->width(), bandHeight);
    Band6->SetColor(BandBackground());
    const TButtonGrid grid = TButtonGrid::For(screen.W, bandHeight);
    CAVButton* const buttons[7] = {BButton1, BButton2, BButton3, BButton4, BButton5, BButton6, BButton7};
    for (int i = 0; i < 7; ++i) {
        grid.Place(buttons[i], i + 1);
        StyleButton(buttons[i]);
    }
    // The nudge buttons share places 5 and 6 with BButton5 and BButton6; SetNudgeModeDisplay shows
    // one pair at a time.
    grid.Place(LeftButton, 5);
    grid.Place(RightButton, 6);
    StyleButton(LeftButton);
    StyleButton(RightButton);
    // Comes after StyleButton, which applies the general button colours.
    BButton1->SetButtonColor(cs.OffColor);

    const int type = Rig() ? Rig()->ControlType.load() : ect_SCREEN;
    // On the VRC types button 6 turns the page, so it does not carry the on or off colour of
    // automatic section control.
    if (type != ect_VRC_8000 && type != ect_VRC_8500)
        BButton6->SetButtonColor(Work().GetAutoSectionControl() ? cs.OnColor : cs.OffColor);
    for (CAVButton* b : buttons) {
        TFont f = b->GetFont();
        f.Height = PercentOf(b->height(), 40);
        b->SetFont(f);
        b->SetAutoFontHeight(false);
    }
    // Types not listed keep the captions and visibility the buttons already have. Several cases
    // set a caption for button 1 without showing it, so its visibility is left as it was.
    switch (type) {
        case ect_SCREEN:
        case ect_ROWLINK_NG_6300:
            BButton1->show();
            BButton6->hide();
            break;
        case ect_AUTO_SPRAY_BOOM_6106:
        case ect_AUTO_SPRAY_BOOM_6120:
            BButton1->show();
            BButton6->SetCaption("ABS");
            BButton6->show();
            break;
        case ect_AUTO_SPRAY_BOOM_6107:
        case ect_AUTO_SPRAY_BOOM_6110:
        case ect_AUTO_SPRAY_BOOM_6107H:
        case ect_AUTO_SPRAY_BOOM_6109H:
            BButton1->SetCaption("OFF");
            BButton6->SetCaption("ABS");
            BButton6->show();
            break;
        case ect_7300:
        case ect_73V1:
            BButton1->SetCaption("OFF");
            BButton6->hide();
            break;
        case ect_VRC_8000:
        case ect_VRC_8500:
            BButton1->SetCaption("OFF");
            BButton6->SetCaption("PAGE");
            BButton6->show();
            break;
        default:
            break;
    }
    AlignParts();
}

// Lays out the left band of value tiles for the pod types. For the others it hides the band and
// disables its tiles, and the docking gives the room to the main panel.
void TMainForm::LayOutValueTiles() {
    const TScreenSize screen = ScreenSize();
    const bool night = NightColours();
    LBand->SetColor(night ? clBlack : clWhite);
    const int type = Rig() ? Rig()->ControlType.load() : ect_SCREEN;
    if (!HasPodTiles(type)) {
        LBand->hide();
        for (auto* t : ValueControls) t->setEnabled(false);
        AlignParts();
        return;
    }
    const TColor ground = night ? clBlack : clWhite;
    const TColor text = night ? clWhite : clBlack;
    const int a = PercentOf(screen.H, 63.75);
    // Four tiles share the height. If a is 400, each is 100 high and 128 wide, with tops at 0,
    // 100, 200 and 300.
    const int h = a / 4;
    for (size_t i = 0; i < ValueControls.size(); ++i) {
        TStraightValueControl* t = ValueControls[i];
        t->SetColor(ground);
        t->SetSelectedColor(SelectedTileFace(night));
        // The three fonts are rebuilt to change their colour, each with its own present height so
        // the text size stays.
        t->SetDescriptionFont(BlackFont(t->GetDescriptionFont().Height, text));
        t->SetFont(BlackFont(t->GetFont().Height, text));
        t->SetUnitFont(BlackFont(t->GetUnitFont().Height, text));
        t->setGeometry(0, int(i) * h, h * 128 / 100, h);
        // Just the first three tiles have values, for rate, pressure and tank; the fourth is
        // disabled and its caption blanked.
        t->setEnabled(i < 3);
    }
    ValueControls[3]->SetCaption("");
    // Sets the band to the width of one tile. Its height is left to the docking, which stretches a
    // left part over the free height.
    LBand->resize(h * 128 / 100, LBand->height());
    LBand->show();
    AlignParts();
}

// Has three outcomes. Without VRC tiles, Panel3 fills the main panel. With them, one column of
// four tiles stands left of Panel3, or, when expanded, three columns take Panel3's place.
void TMainForm::LayOutVrcPanels() {
    const TScreenSize screen = ScreenSize();
    const CColorDefines& cs = *Colours();
    for (TFormPanel* p : {VRCMainPanel, VRCLPanel, VRCMPanel, VRCRPanel}) p->SetColor(cs.BaseMainControlColor);
    const int type = Rig() ? Rig()->ControlType.load() : ect_SCREEN;
    if (!HasVrcTiles(type)) {
        VRCMainPanel->hide();
        Panel3->show();
        // Docking is used directly here, so WirePanelsPart must have run before this method.
        Docking->SetDock(Panel3, TDock::Client);
        AlignParts();
        return;
    }
    VRCMainPanel->show();
    const int V = PercentOf(screen.H, 63) / 4;
    for (int i = 0; i < 4; ++i) VRCControls[i]->resize(VRCControls[i]->width(), V);
    if (VrcTilesExpanded) {
        Panel3->hide();
        Docking->SetDock(VRCMainPanel, TDock::Client);
        // Both columns dock right. WirePanelsPart added VRCRPanel first, so it takes the outer
        // edge with VRCMPanel beside it, and VRCLPanel fills the rest as client.
        for (TFormPanel* p : {VRCRPanel, VRCMPanel}) {
            p->resize(V * 128 / 100, p->height());
            Docking->SetDock(p, TDock::Right);
            p->show();
        }
        for (int i = 4; i < 12; ++i) VRCControls[i]->resize(VRCControls[i]->width(), V);
    } else {
        Docking->SetDock(VRCMainPanel, TDock::Left);
        // The single column is a little wider than an expanded one: for V = 100 it gets 135
        // pixels, against 128.
        VRCMainPanel->resize(V * 135 / 100, VRCMainPanel->height());
        Panel3->show();
        for (TFormPanel* p : {VRCRPanel, VRCMPanel}) {
            // Undocked as well as hidden, so the two columns take no room from VRCLPanel.
            Docking->SetDock(p, TDock::None);
            p->hide();
        }
    }
    AlignParts();
}

// Lays out the section, line and steer buttons and also resets them to off. The stored button
// states go back to 0 along with the colours, so calling this during a run changes what the form
// believes is switched on.
void TMainForm::LayOutSectionBand() {
    const TScreenSize screen = ScreenSize();
    const CColorDefines& cs = *Colours();
    const TColor ground = BandBackground();
    Band4->resize(Band4->width(), PercentOf(screen.H, 7));
    Band4->SetColor(ground);
    Band4->SetCaption("");
    TFont bandFont = Band4->GetFont();
    bandFont.Height = -PercentOf(screen.H, 2);
    Band4->SetFont(bandFont);

    CRigParams* rig = Rig();
    const int type = rig ? rig->ControlType.load() : ect_SCREEN;
    // Whether the rig has a second line: a setting for the pod types and for XXXX, fixed to yes
    // for the 7300 and 73V1 types, and no for the rest or without a rig.
    bool secondLine = false;
    if (rig) {
        if (HasPodTiles(type)) secondLine = rig->Mistbox6106Params.SecondLine != 0;
        else if (type == ect_7300 || type == ect_73V1) secondLine = true;
        else if (type == ect_AUTO_SPRAY_BOOM_XXXX) secondLine = rig->MistboxXXXXParams.SecondLine != 0;
    }
    // Held to 0 to 15 because there are 15 section buttons; a larger number in the settings shows
    // 15.
    const int sections = rig ? std::clamp(int(rig->SectionParams.NumberOfSections), 0, 15) : 0;
    const int s = PercentOf(screen.W, 4.8);
    const int top = PercentOf(screen.H, 0.5);
    // Places a square button by its centre, so a change of size does not shift it sideways.
    auto place = [&](CAVButton* b, double centrePercent, int size) {
        b->setGeometry(PercentOf(screen.W, centrePercent) - size / 2, top, size, size);
    };
    auto fontOf = [](CAVButton* b, int height) {
        TFont f = b->GetFont();
        f.Height = height;
        b->SetFont(f);
        b->SetAutoFontHeight(false);
    };
    for (int n = 1; n <= 15; ++n) {
        CAVButton* b = SprayBtns[n - 1];
        if (n > sections) {
            b->hide();
            continue;
        }
        b->SetColor(ground);
        b->SetButtonColor(cs.OffColor);
        // The state must match the off colour set above.
        ButtonStates[n - 1] = 0;
        // Centres run from 6 percent for section 1 to 76 for section 15 in steps of 5. A button is
        // 4.8 percent wide, so a narrow gap stays between neighbours.
        place(b, 1 + 5 * n, s);
        fontOf(b, -PercentOf(s, 60));
        b->show();
    }
    for (CAVButton* b : {Line1Btn, Line2Btn}) {
        b->SetColor(ground);
        b->SetButtonColor(cs.OffColor);
        fontOf(b, -PercentOf(s, 50));
    }
    place(Line1Btn, secondLine ? 76 : 81, s);
    Line1State = 0;
    Line1Btn->hide();
    Line2Btn->hide();
    if (secondLine) {
        place(Line2Btn, 81, s);
        Line2State = 0;
        Line2Btn->show();
    }
    const int steerWidth = PercentOf(screen.W, 10);
    SteerBtn->SetColor(ground);
    SteerBtn->SetButtonColor(cs.OffColor);
    SteerButtonState = 0;
    // Centred at 92 percent with a width of 10, so it covers 87 to 97, and half as high as it is
    // wide.
    SteerBtn->setGeometry(PercentOf(screen.W, 92) - steerWidth / 2, PercentOf(screen.H, 0.4), steerWidth,
                          steerWidth / 2);
    fontOf(SteerBtn, -PercentOf(s, 30));
    SteerBtn->hide();
    AlignParts();
}

// ---- refresh --------------------------------------------------------------------

std::string TMainForm::GpsQualityText(int quality) {
    // The quality number is the index: 4 reads "RTK". Numbers outside 0 to 9 give an empty text.
    static const char* const texts[] = {"NO FIX", "NO DIFF/3D", "DGPS", "PPS", "RTK",
                                        "HP/TSTR", "EST", "MAN", "SIM", "SBAS"};
    return quality >= 0 && quality <= 9 ? texts[quality] : "";
}

// Splits decimal degrees into degrees, minutes and seconds and shows the sign as a letter. For
// latitude -33.53125, the fraction 0.53125 * 60 is 31.875 minutes and 0.875 * 60 is 52.5 seconds,
// which reads 33°31'52.5000" S. Zero reads as N or E.
std::string TMainForm::FormatDegrees(double value, bool latitude) {
    const double v = std::fabs(value);
    const double minutes = (v - std::trunc(v)) * 60.0;
    const double seconds = (minutes - std::trunc(minutes)) * 60.0;
    std::string secs = FormatFixed(seconds, 4);
    // Pads the whole seconds to two digits: in "5.2500" the point is at position 1, so one zero
    // goes in front.
    if (secs.find('.') < 2) secs.insert(0, 2 - secs.find('.'), '0');
    std::string text = TwoDigits(v) + "\u00B0" + TwoDigits(minutes) + "'" + secs + "\"";
    if (latitude) text += value < 0 ? " S" : " N";
    else text += value < 0 ? " W" : " E";
    return text;
}

// Refreshes the ten status panels by the index order set in LayOutStatusBand, and now and then
// saves the job's areas. The number of calls drives the saving, so a different refresh rate also
// changes how often it saves.
void TMainForm::UpdateStatusPanels() {
    CWorkCollection& work = Work();
    const bool us = UseUSUnits;
    // 1, 2: quality, speed and areas.
    const double qualityValue = work.GetGpsQuality();
    // Tested before the cast, since converting a double that is not finite or does not fit an int
    // is undefined.
    const std::string quality =
        std::isfinite(qualityValue) && std::fabs(qualityValue) < 1e9 ? GpsQualityText(int(qualityValue)) : "";
    double speed = App ? App->GetGroundSpeed() : 0.0;
    double boundary = env_.Job ? env_.Job->GetBoundaryArea() : 0.0;
    // This member stays in hectares, because the lightbar takes it from here along with its own US
    // units flag. The conversion to acres below works on the local copy.
    CoveredAreaForLightbar = env_.Job ? env_.Job->GetCoveredArea() : 0.0;
    double covered = CoveredAreaForLightbar;
    if (us) {
        boundary = ConvertUnits(boundary, eut_HECTARE, eut_ACRE);
        covered = ConvertUnits(covered, eut_HECTARE, eut_ACRE);
        speed = ConvertUnits(speed, eut_KMH, eut_MPH);
    }
    const char* areaUnit = us ? "Ac" : "Ha";
    DisplayPanels[0]->SetCaption(FormatFixed(speed, 1));
    DisplayPanels[0]->SetRightText(us ? "mph" : "kph");
    DisplayPanels[8]->SetCaption(FormatFixed(boundary, 1));
    DisplayPanels[8]->SetRightText(areaUnit);
    DisplayPanels[9]->SetCaption(FormatFixed(covered, 1));
    DisplayPanels[9]->SetRightText(areaUnit);

    // 3, 4, 6: what the receiver reports.
    const bool comms = work.GetGpsCommsOk();
    std::string heading, latitude, longitude;
    if (comms) {
        DisplayPanels[3]->SetCaption(FormatGeneral(work.GetHdop()));
        DisplayPanels[4]->SetCaption(FormatGeneral(work.GetSatellites()));
        DisplayPanels[5]->SetCaption(quality);
        heading = FormatFixed(work.GetGpsHeading(), 1);
        // The comparison is made on the formatted text, so a value that rounds to 100000.0 also
        // leaves the panel blank.
        if (heading == "100000.0") heading.clear();
        std::unique_ptr<CCoordinate> newest;
        {
            // The newest fix is copied under the lock, because its node may change once the lock
            // is released; the formatting then works on the copy.
            std::lock_guard<std::recursive_mutex> g(work.GetLock());
            if (auto* n = work.FixHistory.GetLast(); n && n->data) newest = std::make_unique<CCoordinate>(*n->data);
        }
        if (newest) {
            latitude = FormatDegrees(newest->GetLatitude(), true);
            longitude = FormatDegrees(newest->GetLongitude(), false);
        }
    } else {
        DisplayPanels[3]->SetCaption("");
        DisplayPanels[4]->SetCaption("");
        DisplayPanels[5]->SetCaption("NO");
    }
    // Written after both branches, so losing the receiver blanks heading and position instead of
    // leaving old values on screen.
    DisplayPanels[6]->SetCaption(heading);
    DisplayPanels[1]->SetCaption(latitude);
    DisplayPanels[2]->SetCaption(longitude);

    // 5, 7: the job's history record; a job without one shows no name and
    // saves nothing.
    CJobsHistory* history = env_.Config ? env_.Config->CurrentJobsHistory : nullptr;
    DisplayPanels[7]->SetCaption(history ? history->Name : "");
    // Only while a job is open: after a close or a failed load the record
    // is the last job's, and the cleared state is not its areas.
    const bool jobOpen = env_.JobStore && env_.JobStore->IsOpen() && env_.JobStore->IsInitialised();
    // Due when the counter is at 0, 150, 300 and so on up to 900. The conditions are tested at
    // that moment alone, so a save that is skipped waits for the next multiple.
    if (PanelUpdateCount % 150 == 0 && history && env_.Job && jobOpen) {
        // The areas as the job's close writes them.
        if (!RecordJobAreas(*env_.Config, *env_.Job).Saved) WriteToLogFile("Run screen: the job history record was not saved");
    }
    // The counter runs from 0 to 1000 and starts over, so after 900 the next save is due 101 calls
    // later instead of 150.
    if (++PanelUpdateCount > 1000) PanelUpdateCount = 0;
}

void TMainForm::UpdatePodTiles() {
    const int type = Rig() ? Rig()->ControlType.load() : ect_SCREEN;
    if (!HasPodTiles(type)) return;
    UpdateRateTile();
    UpdatePressureTile();
    UpdateTankTile();
}

// In manual mode the tile shows the flow. Otherwise it shows the actual rate, or the target rate
// while the tile is selected, so an operator sees the value being adjusted.
void TMainForm::UpdateRateTile() {
    CRigParams* rig = Rig();
    if (!rig) return;
    TStraightValueControl* tile = ValueControls[0];
    const bool us = UseUSUnits;
    const bool manual = App && App->IsPodManual();
    double value;
    if (manual) {
        tile->SetDescription("FLOW");
        value = Work().GetFlowRate();  // a flow shows as it comes
        if (us) value = ConvertUnits(value, eut_LITRE, eut_GALLON);
        tile->SetUnits(us ? "Gallons/Minute" : "Litres/Minute");
    } else {
        const double target = App ? App->GetTargetRate(0) : 0.0;
        // Negative rates show as zero.
        value = std::max(0.0, tile->GetSelected() ? target : Work().GetActualRate(0));
        if (us) value = ConvertUnits(value, eut_L_PER_HA, eut_GAL_PER_ACRE);
        const double stored = rig->Mistbox6106Params.TargetRate;
        // Compares the running target with the stored one, both before any unit conversion: a
        // stored 100 with a target of 90 reads "RATE (below)".
        tile->SetDescription(target < stored ? "RATE (below)" : target > stored ? "RATE (above)" : "RATE");
        tile->SetUnits(us ? "Gallons/Acre" : "Litres/Hectare");
    }
    tile->SetCaption(FormatFloatAutoDecimals(value, 1));
}

// Shows the pressure with its gauge in manual mode or while ShowFlow is off; otherwise the flow,
// without a gauge.
void TMainForm::UpdatePressureTile() {
    CRigParams* rig = Rig();
    if (!rig) return;
    TStraightValueControl* tile = ValueControls[1];
    const bool us = UseUSUnits;
    const bool manual = App && App->IsPodManual();
    if (manual || !ShowFlow) {
        tile->SetShowGauge(true);
        const double p = std::max(0, Work().GetPressure());
        if (us) {
            const double psi = ConvertUnits(p, eut_KPA, eut_PSI);
            // 87 psi is about 600 kPa, so the gauge covers the same span in both unit systems.
            tile->SetMax(87);
            tile->SetPosition(int(std::trunc(psi)));
            tile->SetCaption(FormatFloatAutoDecimals(psi, 1));
            tile->SetUnits("Psi");
        } else {
            tile->SetMax(600);
            tile->SetPosition(int(p));
            tile->SetCaption(FormatInt(int64_t(p)));
            tile->SetUnits("kpa");
        }
        tile->SetDescription("PRESSURE");
        const CMistbox6106Params& pod = rig->Mistbox6106Params;
        // The limits are compared with p, which is still in kPa even when the tile shows psi.
        tile->SetStartClr(p < pod.PressureLow || p > pod.PressureHigh ? clRed : clGreen);
    } else {
        tile->SetShowGauge(false);
        tile->SetDescription("FLOW");
        double flow = Work().GetFlowRate();
        flow = us ? ConvertUnits(flow, eut_LITRE, eut_GALLON) : std::max(0.0, flow);
        tile->SetCaption(FormatFloatAutoDecimals(flow, 1));
        tile->SetUnits(us ? "Gallons/Minute" : "Litres/Minute");
    }
}

void TMainForm::UpdateTankTile() {
    CRigParams* rig = Rig();
    if (!rig) return;
    TStraightValueControl* tile = ValueControls[2];
    const bool us = UseUSUnits;
    const CMistbox6106Params& pod = rig->Mistbox6106Params;
    const double tankMax = pod.TankMax;
    // The inner max keeps the upper bound from falling below 0 when TankMax is negative, as
    // std::clamp needs ordered bounds.
    const double level = std::clamp(pod.TankLevel.load(), 0.0, std::max(0.0, tankMax));
    const double used = std::max(0.0, pod.TankUsed.load());
    auto gallons = [](double litres) { return ConvertUnits(litres, eut_LITRE, eut_GALLON); };
    tile->SetShowGauge(true);
    if (App && App->IsPodManual()) {
        tile->SetDescription("USED");
        if (us) {
            const int max = int(std::trunc(gallons(tankMax)));
            tile->SetMax(max);
            tile->SetPosition(int(std::trunc(std::clamp(gallons(std::max(0.0, pod.FlushVolume.load())), 0.0,
                                                        double(std::max(0, max))))));
            tile->SetCaption(FormatFloatAutoDecimals(gallons(used), 1));
            tile->SetUnits("Gallons");
        } else {
            const int max = int(std::trunc(tankMax));
            const double flushed = std::clamp(pod.FlushVolume.load(), 0.0, double(std::max(0, max)));
            tile->SetMax(max);
            tile->SetPosition(int(std::trunc(flushed)));
            tile->SetCaption(FormatFloatAutoDecimals(flushed, 1));
            tile->SetUnits("Litres");
        }
    } else {
        tile->SetDescription(ShowTankUsed ? "USED" : "TANK LEVEL");
        // The caption switches between used and remaining, while the gauge below follows the level
        // in both cases.
        const double shown = ShowTankUsed ? used : level;
        if (us) {
            tile->SetMax(int(std::trunc(gallons(tankMax))));
            tile->SetPosition(int(std::trunc(gallons(level))));
            tile->SetCaption(FormatFloatAutoDecimals(gallons(shown), 1));
            tile->SetUnits("Gallons");
        } else {
            tile->SetMax(int(std::trunc(tankMax)));
            tile->SetPosition(int(std::trunc(level)));
            tile->SetCaption(FormatFloatAutoDecimals(shown, 0));
            tile->SetUnits("Litres");
        }
        // TankAlarm is a percentage of the tank: with 1000 litres and 20 percent the gauge turns
        // red below 200, and at exactly 200 it is still green. Both sides are in litres, whatever
        // units are shown.
        tile->SetStartClr(tankMax * pod.TankAlarm / 100.0 > level ? clRed : clGreen);
    }
    const bool night = NightColours();
    tile->SetColor(night ? clBlack : clWhite);
    tile->SetDescriptionFont(BlackFont(tile->GetDescriptionFont().Height, night ? clWhite : clBlack));
}

// Feeds the lightbar from the work state. The timer is stopped for the length of the tick and
// started again at the end, so ticks cannot pile up when one takes long.
void TMainForm::LBTimerTimer() {
    LBTimer->SetEnabled(false);
    try {
        CWorkCollection& work = Work();
        bool guiding, parallel;
        double error, speed;
        int32_t activeId;
        {
            // These values are copied under one lock, so they belong to the same moment; the
            // widget calls follow after it is released.
            std::lock_guard<std::recursive_mutex> g(work.GetLock());
            guiding = work.Guiding != 0;
            parallel = work.ParallelMode != 0;
            error = work.CrossTrackError;
            speed = work.MachinePosition.GroundSpeed;
            activeId = work.ActiveRunLineId;
        }
        const double width = Rig() ? Rig()->SectionParams.GetTotalWidth() : 0.0;
        LightBar->SetAreGuiding(guiding);
        LightBar->SetHaveComms(work.GetGpsCommsOk());
        LightBar->SetHaveFix(work.GetGpsHaveFix());
        LightBar->SetCrossTrackError(error);
        LightBar->SetUSImperial(UseUSUnits);
        LightBar->SetSpeed(speed);
        LightBar->SetSats(work.GetSatellites());
        LightBar->SetAreaBoundary(env_.Job ? env_.Job->GetBoundaryArea() : 0.0);
        LightBar->SetAreaCompleted(CoveredAreaForLightbar);
        if (parallel) {
            LightBar->SetSwathWidth(width);
            LightBar->SetDisplayRunlineIndex(true);
            // An active id of 503 is shown as 3.
            LightBar->SetRunLineIndex(activeId - 500);
        } else {
            // Outside parallel mode the lightbar gets twice the width: a total of 12 is passed on
            // as 24.
            LightBar->SetSwathWidth(2.0 * width);
            LightBar->SetDisplayRunlineIndex(false);
        }
        LightBar->update();
    } catch (...) {
        // A failed tick must not leave a stale lightbar showing as live.
        const std::string text = FormatCaughtException(__FILE__, __LINE__, std::current_exception());
        static CRateLimitedLog log(5000);
        log.Write(text);
    }
    // Placed after the catch, so a failed tick is followed by another try instead of a stopped
    // lightbar.
    LBTimer->SetInterval(200);
    LBTimer->SetEnabled(true);
}

// Shows the text at once and replaces any notice still running. Marking it as shown last gives the
// next turn to a waiting alarm.
void TMainForm::ShowNotice(const std::string& text) {
    NoticeText = text;
    NoticeTicksLeft = kNoticeTicks;
    NoticeShownLast = true;
    MessageBar1->SetCaption(text);
}

// Called once per alarm tick to choose the message bar's text: a running notice, the next alarm,
// or nothing.
void TMainForm::ShowNextAlarm() {
    CAlarmRegistry* registry = env_.Alarms ? env_.Alarms : AlarmRegistry();
    if (NoticeTicksLeft > 0) {
        // Counts down on each tick, including those that show an alarm. With alarms waiting, a
        // notice is therefore visible for about half of its ticks.
        --NoticeTicksLeft;
        // Alone it stays; with alarms it takes every other turn.
        NoticeShownLast = !NoticeShownLast || !registry || registry->Count() <= 0;
        if (NoticeShownLast) {
            MessageBar1->SetCaption(NoticeText);
            return;
        }
    }
    std::string text;
    uint8_t id = 0, priority = 0;
    const int n = registry ? registry->GetNextText(text, id, priority) : -1;
    const int count = registry ? registry->Count() : 0;
    // Covers a missing registry as well, for which n is -1; the bar is then cleared, which also
    // removes an expired notice.
    if (n < 0 || count <= 0) {
        MessageBar1->SetCaption("");
        return;
    }
    // n counts from 0, so n = 1 out of 3 shows "2/3" before the text.
    MessageBar1->SetCaption("  " + std::to_string(n + 1) + "/" + std::to_string(count) + "  --> " + text);
}

// Switches the timer and tells the registry, so that its record agrees with the timer. Use this
// rather than the timer alone for a lasting change.
void TMainForm::SetAlarmTimerRunning(bool on) {
    AlarmTimer->SetEnabled(on);
    if (CAlarmRegistry* registry = env_.Alarms ? env_.Alarms : AlarmRegistry())
        registry->SetAlarmTimerEnabled(on);
}

void TMainForm::AlarmTimerTimer() {
    // Stops the timer alone: the registry is not told, since the pause lasts just for this tick.
    AlarmTimer->SetEnabled(false);
    AlarmTimer->SetInterval(1500);
    try {
        ShowNextAlarm();
    } catch (...) {
        const std::string text = FormatCaughtException(__FILE__, __LINE__, std::current_exception());
        static CRateLimitedLog log(5000);
        log.Write(text);
    }
    // Reached after a failure too, so the alarms keep cycling. It turns the timer on whatever its
    // state was before the tick.
    SetAlarmTimerRunning(true);
}

// Takes over what was queued for the screen. A slot without a new text keeps its previous one, and
// an empty notice does not disturb the one showing.
void TMainForm::DrainStatusQueue() {
    if (!env_.HandOver) return;
    auto texts = env_.HandOver->TakeStatus();
    for (size_t i = 0; i < texts.size(); ++i)
        if (texts[i]) StatusTexts[i] = std::move(*texts[i]);
    if (auto notice = env_.HandOver->TakeNotice(); notice && !notice->empty()) ShowNotice(*notice);
}

// Builds the docking tree and must run before the layouts that set docks. The form is added first
// because ArrangeAll starts from the first host.
void TMainForm::WirePanelsPart() {
    // Buttons that already have a caption keep it; the others get their number.
    for (int n = 1; n <= 15; ++n)
        if (SprayBtns[n - 1]->GetCaption().empty()) SprayBtns[n - 1]->SetCaption(std::to_string(n));
    Splitter1->resize(3, Splitter1->height());
    Docking = std::make_shared<TPartDocking>();
    TPartDocking& d = *Docking;
    // The order decides who gets the corners. Band1 takes the top, Band6 the lowest strip with
    // Band4 and then MessageBar1 above it, LBand the left side between them, and MainPanel
    // whatever remains.
    d.Add(this, Band1, TDock::Top);
    d.Add(this, Band6, TDock::Bottom);
    d.Add(this, Band4, TDock::Bottom);
    d.Add(this, MessageBar1, TDock::Bottom);
    d.Add(this, LBand, TDock::Left);
    d.Add(this, MainPanel, TDock::Client);
    // Both parts of Band1 are clients, so they cover the same area.
    d.Add(Band1, Panel2, TDock::Client);
    d.Add(Band1, Panel4, TDock::Client);
    d.Add(Panel2, LightBar, TDock::Client);
    // From the right edge inward: the legend, then the guidance panel, then the splitter. Hiding
    // the legend lets the other two move out to the edge.
    d.Add(MainPanel, LegendPanel, TDock::Right);
    d.Add(MainPanel, Panel1, TDock::Right);
    d.Add(MainPanel, Splitter1, TDock::Right);
    d.Add(MainPanel, VRCMainPanel, TDock::Left);
    d.Add(MainPanel, Panel3, TDock::Client);
    d.Add(Panel1, GuidancePaintBox, TDock::Client);
    d.Add(Panel3, CoveragePaintBox, TDock::Client);
    // Undocked at first; LayOutVrcPanels docks them when the tiles are expanded. VRCRPanel must be
    // added before VRCMPanel to end up outermost.
    d.Add(VRCMainPanel, VRCRPanel, TDock::None);
    d.Add(VRCMainPanel, VRCMPanel, TDock::None);
    d.Add(VRCMainPanel, VRCLPanel, TDock::Client);
    for (size_t i = 0; i < VRCControls.size(); ++i) {
        // Tiles 0 to 3 go to VRCLPanel, 4 to 7 to VRCMPanel and the rest to VRCRPanel, each
        // stacked from the top in index order.
        QWidget* column = i < 4 ? VRCLPanel : (i < 8 ? VRCMPanel : VRCRPanel);
        d.Add(column, VRCControls[i], TDock::Top);
    }
    // Gives the registry the timer's present state, so the two agree before SetAlarmTimerRunning
    // is first called.
    if (CAlarmRegistry* registry = env_.Alarms ? env_.Alarms : AlarmRegistry())
        registry->SetAlarmTimerEnabled(AlarmTimer->GetEnabled());
}
