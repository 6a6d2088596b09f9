// The overlap and the sections changed on the machine setup page while the
// receiver drives the running kernel along a parallel set: the kernel makes
// the set again at the new spacing around the same A-B line and guides on
// it, as a set marked afresh at that spacing would.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>
#include <stop_token>
#include <thread>

#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/GuidanceGeometry.h"
#include "API/Kernel/Kernel.h"
#include "GUI_2/Setup/MachineSetup.h"
#include "tests/GUI_Setup/SetupFixture.h"
#include "tests/Support/DriveGenerator.h"

namespace {

using setuptest::OnNextPage;
using setuptest::Press;

constexpr double kLat0 = 52.0, kLon0 = 5.0;
// Metres east at kLat0 as degrees of longitude.
double EastDegrees(double metres) { return metres / (111320.0 * std::cos(kLat0 * std::numbers::pi / 180.0)); }

CLine LineOf(CJobCollection& job, int id) {
    std::lock_guard<std::recursive_mutex> g(job.ParRunLineRecords.GetLock());
    const CParRunLineData* r = job.ParRunLineRecords.Find(static_cast<uint32_t>(id), 0);
    return r ? CLine(r->LEasting, r->LNorthing, r->REasting, r->RNorthing) : CLine();
}

TEST(ParallelSpacingPages, TheSetFollowsTheOverlapAndTheSectionsSetOnThePages) {
    auto o = setuptest::Rig(0, 3, 4.0);
    o.RealApp = true;
    setuptest::SetupFixture s(o);
    CRigParams* rig = s.f.Rig();
    rig->LayoutParams.Overlap = 0.5;  // 11.5 m apart
    rig->LayoutParams.Direction = 0;
    rig->SectionParams.Width[3] = 4.0;  // a fourth section, not yet in use
    TMainForm& form = s.f.Start();
    ASSERT_NE(form.App, nullptr);
    s.App = form.App.get();
    CAgrivueApp& app = *form.App;
    CWorkCollection& work = s.f.Work;

    // The receiver: north along a meridian at 8 km/h, `east` metres off it.
    std::atomic<double> east{0.0};
    // Declared after the fixture: stopped and joined before it goes.
    std::jthread receiver([&](std::stop_token stop) {
        for (int i = 0; !stop.stop_requested(); ++i) {
            const double t = 36000.0 + i * 0.1;
            s.f.GpsPort->Write(testsupport::NmeaGga(t, kLat0 + i * 2e-6, kLon0 + EastDegrees(east.load()), 4, 12, 0.8) +
                               testsupport::NmeaVtg(0.0, 8.0, 4));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    auto fixes = [&] { return app.GetKernel() ? app.GetKernel()->GetProcessedFixes() : 0; };
    ASSERT_TRUE(s.f.WaitFor([&] { return fixes() > 5; }));
    app.SetPointA();
    const uint64_t atA = fixes();
    ASSERT_TRUE(s.f.WaitFor([&] { return fixes() > atA + 100; }));  // 20 m and more
    app.SetPointB();
    ASSERT_TRUE(s.f.WaitFor([&] {
        std::lock_guard<std::recursive_mutex> g(work.GetLock());
        return work.ParallelMode != 0 && s.f.Job.ParRunLineRecords.GetCount() == 1000;
    }));
    const CLine ab = LineOf(s.f.Job, 500);

    // Guidance as a set made from the same A and B at the rig's spacing now
    // gives: `metres` right of the A-B line, the nearest line and the
    // distance from it.
    auto guidesAsAFreshSet = [&](double metres) {
        east = metres;
        const double spacing = rig->SectionParams.GetTotalWidth() - rig->LayoutParams.Overlap;
        return s.f.WaitFor([&] {
            std::lock_guard<std::recursive_mutex> g(work.GetLock());
            const double right = -SignedDistanceToLine(work.MachinePosition.Antenna, ab.Start, ab.End);
            if (std::fabs(right - metres) > 0.05) return false;  // the fix with the new offset
            const int steps = static_cast<int>(std::floor(right / spacing + 0.5));
            return work.Guiding != 0 && work.ActiveRunLineId == 500 + steps &&
                   std::fabs(work.CrossTrackError - (right - steps * spacing)) < 1e-3;
        });
    };
    ASSERT_TRUE(guidesAsAFreshSet(1.0));

    struct Change {
        const char* name;
        int row;  // of the machine setup page
        int pageRow;
        bool up;
        double spacing;
    } changes[] = {
        {"overlap 10 cm less on the layout page", 5, 4, false, 11.6},
        {"a fourth section on the controller page", 6, 1, true, 15.6},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        {
            auto page = CreateSetupPage<TMachineSetupForm>(nullptr, s.Env());
            OnNextPage([&](TUIBaseForm& p) {
                Press(p, c.pageRow);
                setuptest::StepValue(p, c.up);
                p.EnterButtonClick();
            });
            Press(*page, c.row);
            page->FinishSetupPage();
        }
        ASSERT_NEAR(rig->SectionParams.GetTotalWidth() - rig->LayoutParams.Overlap, c.spacing, 1e-9);
        for (double metres : {1.0, 3.0, 7.0}) EXPECT_TRUE(guidesAsAFreshSet(metres)) << metres << " m";
        // The A-B line stays; its neighbour lies one new spacing from it.
        const CLine after = LineOf(s.f.Job, 500);
        EXPECT_EQ(after.Start.x, ab.Start.x);
        EXPECT_EQ(after.End.y, ab.End.y);
        EXPECT_NEAR(-SignedDistanceToLine(LineOf(s.f.Job, 501).Start, ab.Start, ab.End), c.spacing, 1e-6);
    }
}

}  // namespace
