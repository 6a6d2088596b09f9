// A boundary whose recording parallel guidance stops, on the run screen with
// the real application object replaying a generated drive: it is finished
// there and then, as the job reopens with it: its area on the panel, drawn
// closed in the job's picture, the same area in the job list and reopened.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "API/Geometry/Polygon.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Platform/Numbers.h"
#include "GUI_2/Controls/DisplayPanel.h"
#include "GUI_2/Drawing/JobPreviewUpdater.h"
#include "GUI_2/MappingTransformationEngine.h"
#include "tests/Support/DriveGenerator.h"
#include "tests/Support/Gui/MainFormFixture.h"
#include "tests/Support/KernelFixture.h"
#include "tests/Support/TempDir.h"

namespace {

using testsupport::DriveEpoch;
using testsupport::DrivePhase;

bool ParallelGuidanceOn(CWorkCollection& work) {
    std::lock_guard<std::recursive_mutex> g(work.GetLock());
    return work.ParallelMode != 0;
}

// A copy of the open job's one boundary polygon (none: empty).
CPolygon JobBoundary(CJobCollection& job) {
    auto& tree = job.Boundaries.Boundaries;
    std::lock_guard<std::recursive_mutex> g(tree.GetLock());
    auto* n = tree.GetFirst();
    return n && n->data ? *n->data : CPolygon();
}

// The fixes replayed up to and including the first of the first pass at
// least `metres` north of the field's south edge (the replay's hold counts
// a GGA with its VTG as one).
int LinesTo(const testsupport::GeneratedDrive& d, double metres) {
    for (size_t i = 0; i < d.epochs.size(); ++i) {
        const DriveEpoch& e = d.epochs[i];
        if (e.phase == DrivePhase::Pass && e.pass == 0 && e.n - d.n0 >= metres) return static_cast<int>(i + 1);
    }
    return -1;
}

// Green picture pixels within 2 px of where the picture puts a world point
// (north up, the work state's extent centred, as the picture is drawn).
int GreenAround(const QImage& image, CWorkCollection& work, const CPoint& p) {
    double minE, maxE, minN, maxN;
    {
        std::lock_guard<std::recursive_mutex> g(work.GetLock());
        minE = work.MinEasting, maxE = work.MaxEasting, minN = work.MinNorthing, maxN = work.MaxNorthing;
    }
    const int w = CJobPreviewUpdater::kWidth, h = CJobPreviewUpdater::kHeight;
    CMappingTransformationEngine t(w, h, std::max(maxE - minE, (maxN - minN) * w / h), false);
    t.AnchorY = 0.5;
    t.SetCentreAndHeading((maxE + minE) * 0.5, (maxN + minN) * 0.5, 0.0);
    int x = 0, y = 0;
    if (!t.WorldToScreen(p.x, p.y, &x, &y)) return 0;
    int green = 0;
    for (int j = y - 2; j <= y + 2; ++j)
        for (int i = x - 2; i <= x + 2; ++i)
            if (image.valid(i, j) && image.pixelColor(i, j) == QColor(0, 128, 0)) ++green;
    return green;
}

// The short field west along its south edge and north up the first pass,
// replayed fix by fix, the master switch on with a new boundary: the
// boundary follows the left boom end round the outside, an L.
class BoundaryStop : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(file, std::ios::binary) << drive.nmea;
        testsupport::MainFormOptions o;
        o.Args = {file.string()};
        o.PacedReplay = true;
        f = std::make_unique<testsupport::MainFormFixture>(o);
        f->Rig()->LayoutParams.Direction = 1;  // run lines right: the boundary takes the left end
        f->Config->Globals->CreateBoundaries = true;
        f->HoldReplayAfter(12);
        form = &f->Start();
        ASSERT_NE(form->App, nullptr);
        ASSERT_TRUE(f->WaitReplayHeld());
        form->App->SetApplicationOn(true, true);
    }
    // Replays up to the first fix `metres` up the first pass.
    void DriveUpThePass(double metres) {
        const int fixes = LinesTo(drive, metres);
        ASSERT_GT(fixes, 0);
        f->HoldReplayAfter(fixes);
        ASSERT_TRUE(f->WaitReplayHeld());
    }
    // After OFF: the job's picture shows `boundary` closed, from its last
    // vertex back to the first across the unworked corner of the L; the job
    // list and the job reopened hold its area.
    void ExpectFinishedAfterTheClose(const CPolygon& boundary) {
        const double hectares = boundary.GetArea() * 0.0001;
        std::filesystem::path preview = f->JobFile();
        preview.replace_extension(".BMP");
        const QImage image(QString::fromStdString(preview.string()));
        ASSERT_FALSE(image.isNull());
        CPoint first, last;
        ASSERT_TRUE(boundary.GetVertex(boundary.GetFirstKey(), first));
        ASSERT_TRUE(boundary.GetVertex(boundary.GetLastKey(), last));
        for (const double along : {0.5, 0.55, 0.6}) {
            const CPoint p(first.x + (last.x - first.x) * along, first.y + (last.y - first.y) * along);
            EXPECT_GT(GreenAround(image, f->Work, p), 0) << "the closing edge at " << along;
        }

        EXPECT_NEAR(testsupport::JobListBoundaryArea(f->Dir.Path(), f->JobFile()), hectares, 1e-6);
        EXPECT_NEAR(testsupport::ReopenedBoundaryArea(f->JobFile()), hectares, 1e-9);
    }

    testsupport::TempDir drives;
    const testsupport::GeneratedDrive drive = testsupport::GenerateShortFieldDrive(testsupport::ShortFieldPlan());
    const std::filesystem::path file = drives / "short.nmea";
    std::unique_ptr<testsupport::MainFormFixture> f;
    TMainForm* form = nullptr;
};

// A and B marked on the pass start parallel guidance there: the boundary is
// finished at once, its area on the panel while driving on.
TEST_F(BoundaryStop, ParallelGuidanceFinishesItAsTheReopenedJobHoldsIt) {
    DriveUpThePass(30.0);
    ASSERT_TRUE(f->Work.GetBoundaryRecording());
    form->MarkABPoint();
    DriveUpThePass(55.0);
    form->MarkABPoint();
    ASSERT_TRUE(f->WaitFor([&] { return ParallelGuidanceOn(f->Work); }));
    EXPECT_TRUE(f->WaitFor([&] { return !f->Work.GetBoundaryRecording(); }, std::chrono::seconds(5)))
        << "parallel guidance ends the recording";

    // Driving on in parallel guidance records nothing more of it.
    const CPolygon atParallel = JobBoundary(f->Job);
    ASSERT_GT(atParallel.GetCount(), 3);
    f->HoldReplayAfter(LinesTo(drive, 55.0) + 20);
    ASSERT_TRUE(f->WaitReplayHeld());
    const CPolygon boundary = JobBoundary(f->Job);
    EXPECT_EQ(boundary.GetCount(), atParallel.GetCount());
    EXPECT_FALSE(f->Work.GetBoundaryRecording());
    const double hectares = boundary.GetArea() * 0.0001;
    ASSERT_GT(hectares, 0.1);

    EXPECT_NEAR(f->Job.GetBoundaryArea(), hectares, 1e-9);
    form->UpdateStatusPanels();
    EXPECT_EQ(form->DisplayPanels[8]->GetCaption(), platform::FormatFixed(hectares, 1));

    f->Close();
    ExpectFinishedAfterTheClose(boundary);
}

// OFF while the boundary is still being recorded: finished by the close.
TEST_F(BoundaryStop, OffMidBoundaryFinishesItAsTheReopenedJobHoldsIt) {
    DriveUpThePass(50.0);
    ASSERT_TRUE(f->Work.GetBoundaryRecording());
    f->Close();
    const CPolygon boundary = JobBoundary(f->Job);
    ASSERT_GT(boundary.GetCount(), 3);
    EXPECT_GT(boundary.GetArea() * 0.0001, 0.1);
    EXPECT_FALSE(f->Work.GetBoundaryRecording());
    ExpectFinishedAfterTheClose(boundary);
}

}  // namespace
