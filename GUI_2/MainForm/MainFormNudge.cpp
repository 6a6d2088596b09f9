// Nudging the parallel lines, and the legend panel.
#include <mutex>
#include <optional>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/GlobalOptions.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Point.h"
#include "API/Geometry/Units.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/KernelContext.h"
#include "API/Platform/Numbers.h"
#include "GUI_2/Controls/AVButton.h"
#include "GUI_2/Controls/FormPanel.h"
#include "GUI_2/CoverageLegend.h"
#include "GUI_2/MainForm/MainForm.h"
#include "GUI_2/Platform/ScreenTimer.h"

namespace {

// What a nudge needs of the work state, read once under its lock (the
// kernel thread writes the lines, the heading and the error).
struct SNudgeView {
    bool WithLines = true;  // the machine drives with the first parallel line
    // Taken as metres: NudgeToMachine multiplies it by 1000 to get millimetres.
    double CrossTrackError = 0.0;
};

// Gives nothing when nudge mode is off, when there is no parallel line, or when the first line has
// no data; the callers then leave the lines alone. The result is a copy, so both locks are
// released before a caller moves anything.
std::optional<SNudgeView> ReadNudgeView(CWorkCollection& work) {
    std::lock_guard<std::recursive_mutex> g(work.GetLock());
    if (!work.GetNudgeMode()) return std::nullopt;
    // Taken while the work lock is held. Code that needs both locks must take them in this order,
    // or two threads can block each other.
    std::lock_guard<std::recursive_mutex> t(work.ParallelRunLines.GetLock());
    if (work.ParallelRunLines.GetCount() < 1) return std::nullopt;
    auto* first = work.ParallelRunLines.GetFirst();
    if (!first || !first->data) return std::nullopt;
    SNudgeView v;
    const double d = SignedHeadingDifference(work.MachinePosition.MachineHeading, first->data->GetHeading());
    // A difference of 10 degrees counts as driving with the line and 170 as driving against it.
    // Exactly 90 either way counts as against.
    v.WithLines = d > -90.0 && d < 90.0;
    v.CrossTrackError = work.CrossTrackError;
    return v;
}

// Millimetres truncated toward zero; nothing for a value that is not finite
// or does not fit an int (without guidance the error may be either).
std::optional<int> ToOffsetMm(double mm) {
    int out = 0;
    if (!TryTruncate(mm, out)) return std::nullopt;
    return out;
}

// The first test is a range over the enum's numbers, so a control type numbered between its two
// ends is included without being named here. Renumbering the enum changes the result.
bool ShowsAbs(int32_t type) {
    return (type >= ect_AUTO_SPRAY_BOOM_6106 && type <= ect_AUTO_SPRAY_BOOM_6109H) || type == ect_VRC_8000 ||
           type == ect_VRC_8500 || type == ect_AUTO_SPRAY_BOOM_6120;
}

}  // namespace

void TMainForm::WireNudgePart() {
    LeftButton->OnClick = [this](QWidget*) { LeftButtonClick(); };
    RightButton->OnClick = [this](QWidget*) { RightButtonClick(); };
}

// Stores the mode in the work state, then swaps the buttons. LeftButton and RightButton sit in the
// same grid places as BButton5 and BButton6, so one pair has to be hidden while the other shows.
void TMainForm::SetNudgeModeDisplay(bool on) {
    Work().SetNudgeMode(on);
    if (on) {
        BButton4->SetCaption("NUDGE-X");
        BButton5->hide();
        BButton6->hide();
        LeftButton->show();
        RightButton->show();
        BButton7->SetCaption("STOP");
        return;
    }
    BButton4->SetCaption("MENU");
    BButton5->SetButtonType(ebt_TEXT);
    BButton6->SetButtonType(ebt_TEXT);
    BButton5->show();
    CRigParams* rig = Rig();
    // Button 6 comes back just for control types that use it; with no rig it stays hidden.
    BButton6->setVisible(rig && ShowsAbs(rig->ControlType.load()));
    LeftButton->hide();
    RightButton->hide();
    BButton7->SetCaption("OFF");
}

// Passes the same signed offset to the run lines and to the application object, so the two stay in
// step. Without an application object just the lines move.
void TMainForm::NudgeLines(int offsetMm) {
    Work().NudgeParallelRunLines(offsetMm);
    if (App) App->SetLineOffset(offsetMm);
}

// The operator's left depends on the driving direction, so the sign follows it. A NudgeAmount of
// 0.25 becomes 250 mm: +250 when driving with the first line, -250 when driving against it.
void TMainForm::LeftButtonClick() {
    const auto view = ReadNudgeView(Work());
    if (!view) return;
    const auto amount = ToOffsetMm(Config().Globals->NudgeAmount * 1000.0);
    if (!amount) return;
    NudgeLines(view->WithLines ? *amount : -*amount);
}

// Mirror of the left button: 0.25 gives -250 with the line and +250 against it. The two must keep
// opposite signs, or both buttons would move the lines the same way.
void TMainForm::RightButtonClick() {
    const auto view = ReadNudgeView(Work());
    if (!view) return;
    const auto amount = ToOffsetMm(Config().Globals->NudgeAmount * 1000.0);
    if (!amount) return;
    NudgeLines(view->WithLines ? -*amount : *amount);
}

void TMainForm::NudgeToMachine() {
    // Comes before the view is read, so it happens even when no nudge follows.
    StopManualValve();
    const auto view = ReadNudgeView(Work());
    if (!view) return;
    const double mm = view->CrossTrackError * 1000.0;
    const auto offset = ToOffsetMm(view->WithLines ? mm : -mm);
    if (!offset) return;
    NudgeLines(*offset);
}

// ---- legend panel -----------------------------------------------------------------

void TMainForm::ShowLegendPanel() {
    struct SBand {
        TColor Colour;
        double Value;
    };
    std::vector<SBand> bands;
    {
        CWorkCollection& work = Work();
        // The bands are copied under the lock, and the widgets below are then handled without it.
        std::lock_guard<std::recursive_mutex> g(work.GetLock());
        // A loaded rate map brings its own legend; otherwise the fixed coverage bands are shown.
        if (work.RateMap.IsLoaded()) {
            const int count = work.RateMap.GetLegendCount(1);
            for (int i = 0; i < count; ++i) bands.push_back({work.RateMap.GetLegendColour(1, i), work.RateMap.GetLegendValue(1, i)});
        } else {
            for (int i = 0; i < CCoverageLegend::kBands; ++i)
                bands.push_back({GetCoverageLegendBandColour(i), GetCoverageLegendBandLimit(i)});
        }
    }
    // Bands beyond the available labels are dropped from the high end of the list.
    const int count = std::min(int(bands.size()), int(LPanels.size()));

    const int screenWidth = width();
    // US units get a wider panel, since their values carry a decimal: on an 800 pixel screen 48
    // instead of 40.
    const int panelWidth = int(screenWidth * (UseUSUnits ? 0.06 : 0.05));
    LegendPanel->setGeometry(MainPanel->width() - panelWidth, 0, panelWidth, MainPanel->height());
    LegendPanel->show();
    LegendPanel->raise();
    if (const CColorDefines* c = Colours()) LegendPanel->SetColor(TColor(c->CoverageBGColor));
    LegendPanel->SetCaption("");
    // With fewer than two bands the panel is hidden again, though its labels are still laid out
    // below.
    if (count < 2) LegendPanel->hide();

    const int panelHeight = LegendPanel->height();
    // The test avoids a division by zero when there are no bands. The division drops the
    // remainder: 500 pixels over 7 bands gives 71 each, with 3 left over.
    const int h = count > 0 ? panelHeight / count : panelHeight;
    // Half the band's height, capped at 20: a band of 30 gives -15, one of 71 gives -20.
    const int fontHeight = h > 50 ? -20 : -int(h * 0.5);
    // Hides every label first, so none is left from an earlier, longer legend.
    for (TFormPanel* label : LPanels) {
        label->hide();
        label->resize(label->width(), h);
        TFont font = label->GetFont();
        font.Height = fontHeight;
        label->SetFont(font);
    }
    for (int i = 0; i < count; ++i) {
        TFormPanel* label = LPanels[size_t(i)];
        label->SetColor(bands[size_t(i)].Colour);
        // The label reads on its band, dark or light.
        TFont font = label->GetFont();
        font.Color = ReadableTextOn(bands[size_t(i)].Colour, clBlack);
        label->SetFont(font);
        const double value = bands[size_t(i)].Value;
        label->SetCaption(UseUSUnits ? platform::FormatFixed(ConvertUnits(value, eut_L_PER_HA, eut_GAL_PER_ACRE), 1)
                                     : platform::FormatFixed(value, 0));
        // Band 0 lies at the bottom and later ones stack upward. With 500 pixels and 7 bands, band
        // 0 starts at 429, and the last starts at 0 with a height of 500 - 426 = 74, taking up the
        // remainder.
        int top = panelHeight - (i + 1) * h;
        int height = h;
        if (i == count - 1) {
            // The top band reaches the panel's top edge.
            top = 0;
            height = count == 1 ? panelHeight : panelHeight - i * h;
        }
        label->setGeometry(0, top, panelWidth, height);
        label->show();
    }
}

void TMainForm::HideLegendPanel() { LegendPanel->hide(); }
