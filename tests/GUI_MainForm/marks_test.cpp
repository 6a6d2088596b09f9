// The run screen's marks, A-B lines, guidance modes, zoom, guidance view
// width and job button, on the real application object (kernel running, the
// recorded drive replayed where a position is needed).
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"
#include "GUI_2/Controls/AVButton.h"
#include "GUI_2/Controls/AVDialog.h"
#include "GUI_2/Controls/MainMenu.h"
#include "GUI_2/Controls/MessageBar.h"
#include "GUI_2/Controls/StraightValueControl.h"
#include "GUI_2/MainForm/MainForm.h"
#include "GUI_2/MappingTransformationEngine.h"
#include "GUI_2/MappingTransformationEngine3D.h"
#include "GUI_2/Platform/ScreenTimer.h"
#include "tests/Support/Gui/MainFormFixture.h"
#include "tests/Support/Gui/Mouse.h"

namespace {

using testsupport::MainFormFixture;
using testsupport::MainFormOptions;

MainFormOptions Replaying() {
    MainFormOptions o;
    o.Args = MainFormFixture::ReplayArgs();
    return o;
}

bool Parallel(CWorkCollection& work) {
    std::lock_guard<std::recursive_mutex> g(work.GetLock());
    return work.ParallelMode != 0;
}

int ParallelLineCount(CWorkCollection& work) {
    std::lock_guard<std::recursive_mutex> g(work.GetLock());
    return work.ParallelRunLines.GetCount();
}

// One parallel line in the work state, as a loaded job would have.
void AddParallelLine(CWorkCollection& work) {
    std::lock_guard<std::recursive_mutex> g(work.GetLock());
    work.ParallelRunLines.Insert(1, 0, new CLine(400000.0, 5750000.0, 400000.0, 5750100.0));
}

// Answers the next modal dialog with YES or NO once it shows.
void AnswerDialog(bool yes, std::string* title) {
    std::function<void()> answer = [yes, title, &answer]() {
        auto* dialog = dynamic_cast<TAVDialogForm*>(QApplication::activeModalWidget());
        if (!dialog) {
            QTimer::singleShot(5, answer);
            return;
        }
        *title = dialog->TitlePanel->GetCaption();
        if (yes) dialog->PositiveButtonClick();
        else dialog->NegativeButtonClick();
    };
    QTimer::singleShot(0, answer);
}

CPoint Antenna(CWorkCollection& work) { return work.GetMachinePosition().Antenna; }

// ---- A-B lines ----------------------------------------------------------------------

TEST(ABLine, WithoutStoredLinesAMarksAtOnceAndBBuildsTheLines) {
    MainFormFixture f(Replaying());
    TMainForm& form = f.Start();
    ASSERT_TRUE(form.ABLineIdle);
    ASSERT_TRUE(f.WaitFor([&] { return f.Work.GetHavePosition(); }));
    CRigParams* rig = f.Rig();
    rig->LayoutParams.Direction = 1;
    f.Config->Globals->SolidFill = false;

    form.MarkABPoint();  // no question: nothing to lose
    EXPECT_FALSE(form.ABLineIdle);
    EXPECT_FALSE(Parallel(f.Work));
    const CPoint a = Antenna(f.Work);
    ASSERT_TRUE(f.WaitFor([&] { return PointToPointDistance(a, Antenna(f.Work)) > 40.0; }));

    form.MarkABPoint();
    EXPECT_TRUE(form.ABLineIdle);
    EXPECT_TRUE(f.Config->Globals->SolidFill) << "parallel guidance keeps the direction it started with";
    EXPECT_TRUE(f.WaitFor([&] { return ParallelLineCount(f.Work) > 0 && Parallel(f.Work); }));
}

TEST(ABLine, WithStoredLinesOnlyAYesStartsANewSet) {
    MainFormFixture f;
    TMainForm& form = f.Start();
    AddParallelLine(f.Work);
    ASSERT_TRUE(form.App);
    form.App->SetParallelMode(true);
    ASSERT_TRUE(Parallel(f.Work));

    std::string title;
    AnswerDialog(false, &title);
    form.MarkABPoint();
    EXPECT_EQ(title, "CREATE CONFIRMATION");
    EXPECT_TRUE(form.ABLineIdle);
    EXPECT_TRUE(Parallel(f.Work)) << "a cancelled question changes nothing";

    AnswerDialog(true, &title);
    form.MarkABPoint();
    EXPECT_FALSE(form.ABLineIdle);
    EXPECT_FALSE(Parallel(f.Work));
}

// ---- marked points ------------------------------------------------------------------

namespace {
// The tag-type page as the program opens it for MARK, answering from a script.
struct TagPickPages : TNoSetupPages {
    TTagPick Next;
    int Opened = 0;
    TTagPick PickTagType(QWidget*) override {
        ++Opened;
        return Next;
    }
};
}  // namespace

TEST(MarkPoint, StoresTheChosenTagInBothTreesAndTheJobFile) {
    MainFormFixture f;
    TMainForm& form = f.Start();
    form.WallSeconds = [] { return int64_t{1765000000}; };
    f.Config->GetTagNameById(1)->Name = "FIRST";
    f.Work.SetAntennaPoint(CPoint(400010.0, 5750020.0));
    TagPickPages pages;

    struct Case {
        bool withPages;
        bool opened;       // the tag page's answer
        const char* pick;  // the tag it hands back
        const char* tag;   // the tag the mark stores
    };
    // Without the page the first type's name is taken. Plain texts in the
    // table: strings inside a braced table make GCC 12 warn falsely at -O2.
    const Case cases[] = {{true, true, "ROCK", "ROCK"}, {true, true, "", ""}, {false, false, "", "FIRST"}};
    uint32_t id = 0;
    for (const Case& c : cases) {
        form.MenuPages = c.withPages ? &pages : nullptr;
        pages.Next = TTagPick{};
        pages.Next.Opened = c.opened;
        pages.Next.TagName = c.pick;
        form.MarkPoint();
        ++id;
        CMPointData* record = f.Job.MPointRecords.Find(id, 0);
        ASSERT_NE(record, nullptr) << "mark " << id;
        EXPECT_EQ(record->TagName, c.tag);
        EXPECT_EQ(record->Seconds, 1765000000);
        EXPECT_EQ(record->JobId, 1);
        EXPECT_DOUBLE_EQ(record->Easting, 400010.0);
        EXPECT_DOUBLE_EQ(record->Northing, 5750020.0);
        std::lock_guard<std::recursive_mutex> g(f.Work.GetLock());
        CMarkedPoint* point = f.Work.MarkedPoints.Find(id, 0);
        ASSERT_NE(point, nullptr);
        EXPECT_DOUBLE_EQ(point->x, 400010.0);
    }
    EXPECT_EQ(pages.Opened, 2);
    EXPECT_EQ(f.CountJobRows("MPointData"), static_cast<int64_t>(std::size(cases)));
    EXPECT_EQ(f.QueryJobInt("SELECT COUNT(*) FROM MPointData WHERE TagName = 'ROCK' AND Seconds = 1765000000"), 1);
    form.MenuPages = nullptr;
}

TEST(MarkPoint, WithoutAJobStoreTheMarkStillReachesBothTreesAndTheDriverIsTold) {
    MainFormFixture f;
    TMainForm& form = f.Start();
    ASSERT_TRUE(f.JobStore.Stop());
    form.MarkPoint();
    // It will not be there after a restart: not shown as saved.
    EXPECT_EQ(form.MessageBar1->GetCaption(), "SAVE FAILED");
    EXPECT_EQ(f.Job.MPointRecords.GetCount(), 1);
    std::lock_guard<std::recursive_mutex> g(f.Work.GetLock());
    EXPECT_EQ(f.Work.MarkedPoints.GetCount(), 1);
}

// A job whose marks have a gap in their Ids (a damaged row skipped at load)
// must not have its next mark refused: a count + 1 would reuse Id 3.
TEST(MarkPoint, TheNextIdClearsEveryStoredMark) {
    MainFormFixture f;
    TMainForm& form = f.Start();
    for (uint32_t id : {1u, 3u}) {
        f.Job.MPointRecords.Insert(id, 0, new CMPointData(id));
        std::lock_guard<std::recursive_mutex> g(f.Work.GetLock());
        f.Work.MarkedPoints.Insert(id, 0, new CMarkedPoint(0.0, 0.0));
    }
    form.MarkPoint();
    EXPECT_EQ(f.Job.MPointRecords.GetCount(), 3);
    EXPECT_NE(f.Job.MPointRecords.Find(4, 0), nullptr);
    std::lock_guard<std::recursive_mutex> g(f.Work.GetLock());
    EXPECT_NE(f.Work.MarkedPoints.Find(4, 0), nullptr);
}

// ---- guidance modes -------------------------------------------------------------------

TEST(GuidanceMode, EachModeKeepsItsOwnDirection) {
    MainFormFixture f;
    TMainForm& form = f.Start();
    CRigParams& rig = *f.Rig();
    CConfigGlobals& globals = *f.Config->Globals;
    AddParallelLine(f.Work);
    rig.LayoutParams.Direction = 0;
    globals.SolidFill = true;  // parallel guidance last ran to the right

    form.ToggleGuidanceMode();
    ASSERT_TRUE(Parallel(f.Work));
    EXPECT_EQ(rig.LayoutParams.Direction.load(), 1);
    EXPECT_FALSE(globals.ShutDownCorrectly) << "run-line guidance's direction saved";

    f.Work.SetNudgeMode(true);
    form.ToggleGuidanceMode();
    ASSERT_FALSE(Parallel(f.Work));
    EXPECT_EQ(rig.LayoutParams.Direction.load(), 0);
    EXPECT_FALSE(f.Work.GetNudgeMode()) << "nudging is for parallel lines only";
}

TEST(GuidanceMode, WithoutAnABLineTheToggleIsRefusedAndTheDirectionKept) {
    MainFormFixture f;
    TMainForm& form = f.Start();
    CRigParams& rig = *f.Rig();
    rig.LayoutParams.Direction = 1;
    f.Config->Globals->SolidFill = false;
    form.ToggleGuidanceMode();
    EXPECT_FALSE(Parallel(f.Work));
    EXPECT_EQ(rig.LayoutParams.Direction.load(), 1);
    form.ToggleGuidanceMode();
    EXPECT_EQ(rig.LayoutParams.Direction.load(), 1);
}

TEST(GuidanceMode, RunLineCommandsDoNothingInParallelGuidance) {
    MainFormFixture f;
    f.Config->Globals->CreateBoundaries = false;  // no boundary being recorded
    TMainForm& form = f.Start();
    CRigParams& rig = *f.Rig();
    ASSERT_FALSE(form.Layers.empty());
    AddParallelLine(f.Work);
    form.App->SetParallelMode(true);
    ASSERT_TRUE(Parallel(f.Work));
    const uint8_t direction = rig.LayoutParams.Direction.load();
    for (auto& [key, layer] : form.Layers) layer->SetShowAll(false);

    form.ToggleDirection();
    form.ShowAllRunLines();
    for (auto& [key, layer] : form.Layers) EXPECT_FALSE(layer->GetShowAll()) << "layer " << key;
    for (auto& [key, layer] : form.Layers) layer->SetShowAll(true);
    form.FinishBoundaryOrFindLine();
    for (auto& [key, layer] : form.Layers) EXPECT_TRUE(layer->GetShowAll()) << "layer " << key;

    // The same commands in run-line guidance; the direction toggle is posted
    // after the parallel one, so once it has run the first one has too.
    form.App->SetParallelMode(false);
    form.FinishBoundaryOrFindLine();
    for (auto& [key, layer] : form.Layers) EXPECT_FALSE(layer->GetShowAll()) << "layer " << key;
    form.ShowAllRunLines();
    for (auto& [key, layer] : form.Layers) EXPECT_TRUE(layer->GetShowAll()) << "layer " << key;
    form.ToggleDirection();
    EXPECT_TRUE(f.WaitFor([&] { return rig.LayoutParams.Direction.load() != direction; }));
    // Only one toggle ran (the one in run-line guidance).
    EXPECT_EQ(rig.LayoutParams.Direction.load(), direction == 0 ? 1 : 0);
}

// ---- zoom and views -------------------------------------------------------------------

TEST(MapTouch, TheUpperSixtyPercentZoomsInTheRestOut) {
    MainFormFixture f;
    TMainForm& form = f.Start();
    ASSERT_TRUE(form.MapTransform);
    f.Work.SetHavePosition(true);
    form.CoveragePaintBox->resize(form.CoveragePaintBox->width(), 300);  // the layout may give it another
    const int h = form.CoveragePaintBox->height();
    ASSERT_GT(h, 100);
    CConfigGlobals& globals = *f.Config->Globals;

    struct Case {
        int y;
        bool zoomsIn;
    };
    // Pixel rows: 59 %, the last one below 60 % and the first one at it.
    const int at60 = static_cast<int>(std::ceil(0.6 * h));
    const int at59 = static_cast<int>(0.59 * h);
    for (const Case& c : {Case{at59, true}, Case{at60 - 1, true}, Case{at60, false}, Case{h - 1, false}}) {
        SCOPED_TRACE(c.y);
        form.ZoomOut();  // room to zoom in
        const double before = form.MapTransform->GetViewWidth();
        form.LastMapPointerY = c.y;
        testsupport::Press(form.CoveragePaintBox, 10, form.LastMapPointerY);
        testsupport::Release(form.CoveragePaintBox, 10, form.LastMapPointerY);
        const double after = form.MapTransform->GetViewWidth();
        if (c.zoomsIn) EXPECT_LT(after, before);
        else EXPECT_GT(after, before);
        EXPECT_DOUBLE_EQ(globals.ViewPortWidth, after);
    }

    // A double touch zooms twice (its click and its double click): two
    // steps out bring the width back.
    for (int i = 0; i < 3; ++i) form.ZoomOut();
    const double wide = form.MapTransform->GetViewWidth();
    form.LastMapPointerY = 0;
    testsupport::Press(form.CoveragePaintBox, 10, 0);
    testsupport::Release(form.CoveragePaintBox, 10, 0);
    testsupport::MouseEvent(form.CoveragePaintBox, QEvent::MouseButtonDblClick, 10, 0);
    testsupport::Release(form.CoveragePaintBox, 10, 0);
    EXPECT_LT(form.MapTransform->GetViewWidth(), wide);
    form.ZoomOut();
    form.ZoomOut();
    EXPECT_DOUBLE_EQ(form.MapTransform->GetViewWidth(), wide);

    // Without a position no zoom at all.
    f.Work.SetHavePosition(false);
    const double width = form.MapTransform->GetViewWidth();
    form.ZoomIn();
    form.ZoomOut();
    EXPECT_DOUBLE_EQ(form.MapTransform->GetViewWidth(), width);
}

TEST(GuidanceTouch, WidensThenNarrowsTheGuidanceView) {
    for (auto [w, h] : {std::pair{800, 600}, std::pair{1024, 768}}) {
        SCOPED_TRACE(w);
        MainFormOptions o;
        o.ScreenWidth = w;
        o.ScreenHeight = h;
        MainFormFixture f(o);
        TMainForm& form = f.Start();
        ASSERT_FALSE(form.GuidanceViewWide);
        ASSERT_DOUBLE_EQ(form.GuidanceTilt, 40.0);

        testsupport::Press(form.GuidancePaintBox, 5, 5);
        testsupport::Release(form.GuidancePaintBox, 5, 5);
        EXPECT_TRUE(form.GuidanceViewWide);
        EXPECT_DOUBLE_EQ(form.GuidanceTilt, 70.0);
        EXPECT_EQ(form.Panel1->width(), static_cast<int>(w * 0.65));
        EXPECT_EQ(form.GuidanceTransform->ScreenRight, form.GuidancePaintBox->width());
        EXPECT_EQ(form.MapTransform->ScreenRight, form.CoveragePaintBox->width());
        const int wideMap = form.CoveragePaintBox->width();

        testsupport::Press(form.GuidancePaintBox, 5, 5);
        testsupport::Release(form.GuidancePaintBox, 5, 5);
        EXPECT_FALSE(form.GuidanceViewWide);
        EXPECT_DOUBLE_EQ(form.GuidanceTilt, 40.0);
        EXPECT_EQ(form.Panel1->width(), static_cast<int>(w * 0.22));
        EXPECT_GT(form.CoveragePaintBox->width(), wideMap) << "the map takes the room the guidance view gave up";
        EXPECT_EQ(form.GuidanceTransform->ScreenRight, form.GuidancePaintBox->width());
        EXPECT_EQ(form.MapTransform->ScreenRight, form.CoveragePaintBox->width());
    }
}

TEST(TopBand, LightbarAndStatusPanelSwapOnATouch) {
    MainFormFixture f;
    TMainForm& form = f.Start();
    form.ManualValveTimer->SetEnabled(true);
    form.LightBarClick();
    EXPECT_TRUE(form.Panel4->isVisibleTo(&form));
    EXPECT_FALSE(form.Panel2->isVisibleTo(&form));
    EXPECT_FALSE(form.ManualValveTimer->GetEnabled());
    form.DisplayPanelClick();
    EXPECT_TRUE(form.Panel2->isVisibleTo(&form));
    EXPECT_FALSE(form.Panel4->isVisibleTo(&form));
}

// ---- job pages ----------------------------------------------------------------------

// Job pages that put another rig in force, as choosing a job of another rig does.
class RigChangingPages : public TNoSetupPages {
public:
    explicit RigChangingPages(std::function<void()> change) : change_(std::move(change)) {}
    TPageFlags OpenJobs(QWidget*, CAgrivueApp*) override {
        change_();
        return {};
    }

private:
    std::function<void()> change_;
};

TEST(JobPages, ARigChangeToAControllerSetsItsSectionBits) {
    MainFormOptions o;
    o.ControlType = ect_AUTO_SPRAY_BOOM_6106;
    o.Args = {"-s"};
    MainFormFixture f(o);
    TMainForm& form = f.Start();
    CRigParams* sprayer = f.AddRig("SPRAYER 7300", ect_7300, 5, 4.0);
    ASSERT_NE(sprayer, nullptr);
    RigChangingPages pages([&] {
        f.Work.SetSectionMask(0x0100);  // section 9 on, 1-5 off
        f.SelectRig(sprayer);
    });
    form.MenuPages = &pages;
    form.ABLineIdle = false;
    const uint32_t mapInterval = form.ATimer->GetInterval();

    form.OpenJobPages();
    // The kernel has taken the new controller (its replacement clears the
    // mask) before the screen sets sections 1-5, so they stay set.
    EXPECT_EQ(f.Work.GetSectionMask(), 0x001F);
    CKernel* kernel = form.App->GetKernel();
    ASSERT_NE(kernel, nullptr);
    const uint64_t pass = kernel->GetPassCount();
    ASSERT_TRUE(f.WaitFor([&] { return kernel->GetPassCount() >= pass + 2; }));
    EXPECT_EQ(f.Work.GetSectionMask(), 0x001F) << "two passes after the pages";
    EXPECT_TRUE(form.ABLineIdle);
    for (TScreenTimer* t : {form.AlarmTimer, form.ATimer, form.GTimer, form.LBTimer}) EXPECT_TRUE(t->GetEnabled());
    EXPECT_EQ(form.ATimer->GetInterval(), mapInterval);
}

TEST(JobPages, AChangeToNoControllerLeavesTheMask) {
    MainFormOptions o;
    o.ControlType = ect_7300;
    MainFormFixture f(o);
    TMainForm& form = f.Start();
    CRigParams* screen = f.AddRig("SCREEN ONLY", ect_SCREEN, 5, 4.0);
    RigChangingPages pages([&] {
        f.Work.SetSectionMask(0);
        f.SelectRig(screen);
    });
    form.MenuPages = &pages;
    form.OpenJobPages();
    EXPECT_EQ(f.Work.GetSectionMask(), 0);

    // Without pages the command opens nothing and the screen carries on.
    form.MenuPages = nullptr;
    form.ValueControls[0]->SetSelected(true);
    form.OpenJobPages();
    EXPECT_FALSE(form.ValueControls[0]->GetSelected());
    EXPECT_TRUE(form.ATimer->GetEnabled());
}

}  // namespace
