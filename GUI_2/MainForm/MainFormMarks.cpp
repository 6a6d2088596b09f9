// Marks, new lines, zoom and the job buttons.
#include <algorithm>
#include <ctime>
#include <mutex>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "GUI_2/Controls/AVButton.h"
#include "GUI_2/Controls/AVDialog.h"
#include "GUI_2/Controls/DisplayPanel.h"
#include "GUI_2/Controls/FormPanel.h"
#include "GUI_2/Controls/LightBar.h"
#include "GUI_2/Controls/MainMenu.h"
#include "GUI_2/Controls/MessageBar.h"
#include "GUI_2/Controls/UIFormBase.h"
#include "GUI_2/Controls/PageFrame.h"
#include "GUI_2/MainForm/MainForm.h"
#include "GUI_2/MappingTransformationEngine.h"
#include "GUI_2/MappingTransformationEngine3D.h"
#include "GUI_2/Platform/ScreenTimer.h"

namespace {

// A touch handler: whatever it throws is reported, never passed on.
template <class F>
auto Guarded(F f) {
    return [f](auto&&...) {
        try {
            f();
        } catch (...) {
            AV_REPORT_EXCEPTION();
        }
    };
}

bool InParallelMode(const CWorkCollection& work) {
    std::lock_guard<std::recursive_mutex> g(work.GetLock());
    return work.ParallelMode != 0;
}

}  // namespace

void TMainForm::WireMarksPart() {
    WallSeconds = [] { return static_cast<int64_t>(std::time(nullptr)); };
    CoveragePaintBox->OnClick = Guarded([this] { CoveragePaintBoxClick(); });
    CoveragePaintBox->OnDblClick = Guarded([this] { CoveragePaintBoxDblClick(); });
    GuidancePaintBox->OnClick = Guarded([this] { GuidancePaintBoxClick(); });
    LightBar->OnClick = Guarded([this] { LightBarClick(); });
    Panel4->OnClick = Guarded([this] { DisplayPanelClick(); });
    for (TDisplayPanel* p : DisplayPanels) p->OnClick = Guarded([this] { DisplayPanelClick(); });
}

void TMainForm::ForcedExit() {
    for (TScreenTimer* t : {ATimer, GTimer, LBTimer, AlarmTimer, MainSwitchTimer}) t->SetEnabled(false);
    ++ExitKeyPressCount;
    BButton7Click();
}

// ---- marks ---------------------------------------------------------------------------

void TMainForm::MarkPoint() {
    CWorkCollection& work = Work();
    const CPoint antenna = work.GetMachinePosition().Antenna;
    // The time goes with the position, not with the end of the tag choice.
    const auto seconds = static_cast<int32_t>(WallSeconds ? WallSeconds() : std::time(nullptr));
    auto point = std::make_unique<CMarkedPoint>(antenna.x, antenna.y);

    // The tag-type page in pick mode chooses the tag; the exit request from
    // it leaves no mark. Without the page the first type's name is taken.
    const TTagPick pick = MenuPages ? MenuPages->PickTagType(this) : TTagPick{};
    if (pick.ExitApplication) {
        EndValueTileSelection(false);
        ForcedExit();
        return;
    }
    std::string tagName = pick.TagName;
    if (!pick.Opened) {
        const CTagName* tag = Config().GetTagNameById(1);
        tagName = tag ? tag->Name : std::string();
    }

    // The next Id above every mark of the job and of the work state: a count
    // + 1 would reuse a stored Id as soon as the Ids have a gap, and the mark
    // would be refused by both trees and by the job file.
    uint32_t id = env_.Job->NextMPointId();
    {
        std::lock_guard<std::recursive_mutex> g(work.GetLock());
        if (auto* last = work.MarkedPoints.GetLast()) id = std::max(id, last->key1 + 1);
    }
    auto record = std::make_unique<CMPointData>(id);
    record->JobId = 1;
    record->Easting = point->x;
    record->Northing = point->y;
    record->Seconds = seconds;
    record->HundredsOfSeconds = 0;
    record->TagName = tagName;

    // A mark the job file refused is still shown, but the driver is told it
    // will not be there after a restart.
    if (!env_.JobStore || !env_.JobStore->Save(record.get())) {
        WriteToLogFile("Run screen: the mark " + std::to_string(id) + " was not saved to the job file");
        if (MessageBar1) MessageBar1->SetCaption(kSaveFailedText);
    }
    {
        std::lock_guard<std::recursive_mutex> g(work.GetLock());
        if (work.MarkedPoints.TryInsert(id, 0, point.get())) point.release();
    }
    if (env_.Job->MPointRecords.TryInsert(id, 0, record.get())) record.release();
}

void TMainForm::MarkABPoint() {
    if (ABLineIdle) {
        bool confirmed = true;
        if (Work().ParallelRunLines.GetCount() > 0) {
            TAVDialogForm dialog(this, &Config());
            dialog.SetTitle("CREATE CONFIRMATION");
            dialog.SetMessage(
                "You are about to start defining a new set of parallel run lines. All old parallel run lines will "
                "be deleted. Are you sure?");
            confirmed = dialog.exec() == mrYes;
            if (dialog.ExitApplication) {
                EndValueTileSelection(false);
                ForcedExit();
                return;
            }
        }
        if (!confirmed) return;
        Work().SetParallelMode(false);
        if (App) App->SetPointA();
        ABLineIdle = false;
        return;
    }
    CRigParams* rig = Rig();
    if (Config().Globals && rig) Config().Globals->SolidFill = rig->LayoutParams.Direction.load() == 1;
    Work().SetGuiding(false);
    Work().SetActiveRunLineId(-1);
    if (App) {
        App->SetParallelMode(true);
        App->SetPointB();
    }
    ABLineIdle = true;
}

// ---- guidance mode and run lines --------------------------------------------------

void TMainForm::ToggleGuidanceMode() {
    const bool wasParallel = InParallelMode(Work());
    Work().SetActiveRunLineId(-1);
    if (!App) return;
    // Each mode keeps its own direction: ShutDownCorrectly holds run-line
    // guidance's, SolidFill parallel guidance's. The mode and its direction
    // change together between kernel passes, so no pass guides (or remakes
    // the parallel set) in one mode with the other's direction.
    CConfigGlobals* globals = Config().Globals.get();
    CRigParams* rig = Rig();
    bool parallel = wasParallel;
    const bool edited = App->RunJobEdit([&] {
        App->SetParallelMode(!wasParallel);
        parallel = InParallelMode(Work());
        // Without an A-B line parallel guidance is refused: the directions stay.
        if (parallel == wasParallel || !globals || !rig) return;
        std::atomic<uint8_t>& direction = rig->LayoutParams.Direction;
        if (wasParallel) {
            direction = globals->ShutDownCorrectly ? 1 : 0;
        } else {
            globals->ShutDownCorrectly = direction.load() == 1;
            direction = globals->SolidFill ? 1 : 0;
        }
    });
    if (!edited || parallel == wasParallel) return;
    if (!parallel && Work().GetNudgeMode()) {
        SetNudgeModeDisplay(false);
        Work().SetNudgeMode(false);
    }
}

void TMainForm::ToggleDirection() {
    if (InParallelMode(Work()) || !App) return;
    App->ToggleDirection();
}

void TMainForm::ShowAllRunLines() {
    if (InParallelMode(Work())) return;
    for (auto& [key, layer] : Layers)
        if (layer) layer->SetShowAll(true);
}

void TMainForm::FinishBoundaryOrFindLine() {
    if (InParallelMode(Work())) return;
    if (Work().GetBoundaryRecording()) {
        if (App) App->FinishBoundary();
        return;
    }
    for (auto& [key, layer] : Layers)
        if (layer) layer->SetShowAll(false);
    if (App) App->FindNearestRunLine();
}

// ---- zoom and the views ----------------------------------------------------------------

void TMainForm::ZoomIn() {
    if (!MapTransform || !Work().GetHavePosition()) return;
    MapTransform->ZoomIn();
    if (Config().Globals) Config().Globals->ViewPortWidth = MapTransform->GetViewWidth();
}

void TMainForm::ZoomOut() {
    if (!MapTransform || !Work().GetHavePosition()) return;
    MapTransform->ZoomOut();
    if (Config().Globals) Config().Globals->ViewPortWidth = MapTransform->GetViewWidth();
}

// The upper 60 % of the map zooms in, the rest out (LastMapPointerY is the
// pointer's last Y over the map, kept by the map's mouse-move handler).
void TMainForm::CoveragePaintBoxClick() {
    if (LastMapPointerY < 0.6 * CoveragePaintBox->height()) ZoomIn();
    else ZoomOut();
}

void TMainForm::CoveragePaintBoxDblClick() { CoveragePaintBoxClick(); }

void TMainForm::GuidancePaintBoxClick() {
    const int screenWidth = ScreenSize().W;
    const bool widen = !GuidanceViewWide;
    GuidanceTilt = widen ? 70.0 : 40.0;
    // The guidance panel is docked right; the map takes the room left of it.
    Panel1->resize(PercentOf(screenWidth, widen ? 65.0 : 22.0), Panel1->height());
    CoveragePaintBox->resize(PercentOf(screenWidth, widen ? 35.0 : 78.0), CoveragePaintBox->height());
    AlignParts();
    Splitter1Moved();  // both transforms take their paint boxes' sizes
    GuidanceViewWide = widen;
}

void TMainForm::LightBarClick() {
    ManualValveTimer->SetEnabled(false);
    Panel4->show();
    Panel2->hide();
}

void TMainForm::DisplayPanelClick() {
    ManualValveTimer->SetEnabled(false);
    Panel2->show();
    Panel4->hide();
}

// ---- job pages -------------------------------------------------------------------------

void TMainForm::OpenJobPages() {
    EndValueTileSelection(false);
    const std::array<TScreenTimer*, 4> paused{AlarmTimer, ATimer, GTimer, LBTimer};
    std::array<uint32_t, 4> intervals{};
    for (size_t i = 0; i < paused.size(); ++i) {
        intervals[i] = paused[i]->GetInterval();
        paused[i]->SetInterval(0);
        paused[i]->SetEnabled(false);
    }

    const SJobPagesBefore before = BeforeJobPages();
    const TPageFlags flags = MenuPages ? MenuPages->OpenJobs(nullptr, App.get()) : TPageFlags{};
    if (flags.ExitApplication) {
        EndValueTileSelection(false);
        ForcedExit();
        return;
    }

    // The job pages may have chosen another rig (or changed this one).
    CRigParams* rig = Rig();
    const int32_t type = ControllerType();
    CatchUpKernelRig(before);
    if (type != before.Type && type != ect_SCREEN && rig) {
        const int count = SectionCount();
        std::lock_guard<std::recursive_mutex> g(Work().GetLock());
        uint16_t mask = Work().SectionMask;
        for (int i = 0; i < count; ++i) mask |= static_cast<uint16_t>(1u << i);
        Work().SetSectionMask(mask);
    }

    ABLineIdle = true;
    AfterJobPages(before);
    for (size_t i = 0; i < paused.size(); ++i) {
        paused[i]->SetInterval(intervals[i]);
        paused[i]->SetEnabled(true);
    }

    const bool steering = Work().GetSteeringEnabled();
    SteerBtn->SetButtonColor(steering ? Colours()->OnColor : Colours()->OffColor);
    SteerButtonState = steering ? 1 : 0;
    SteeringEnabledShown = steering;
    SetNudgeModeDisplay(Work().GetNudgeMode());
    ShowLegendByRule();
    Splitter1Moved();
}
