// The overlap and the sections changed on the machine setup page while the
// receiver drives the running kernel along a parallel set: the kernel makes
// the set again at the new spacing around the same A-B line and guides on
// it, as a set marked afresh at that spacing would.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cmath>
#include <mutex>
#include <numbers>
#include <stop_token>
#include <thread>
#include <vector>

#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/GuidanceGeometry.h"
#include "API/Kernel/Kernel.h"
#include "API/Kernel/PRunLineManager.h"
#include "GUI_2/Controls/MessageBar.h"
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

testsupport::MainFormOptions SpacingRig() {
    auto o = setuptest::Rig(0, 3, 4.0);
    o.RealApp = true;
    return o;
}

// The run screen with the real application object on a rig of three 4 m
// sections 11.5 m apart (a fourth section set, not in use), side 0.
class ParallelSpacingPages : public ::testing::Test {
protected:
    ParallelSpacingPages() : s(SpacingRig()) {}

    void SetUp() override {
        rig = s.f.Rig();
        rig->LayoutParams.Overlap = 0.5;
        rig->LayoutParams.Direction = 0;
        rig->SectionParams.Width[3] = 4.0;
        TMainForm& f = s.f.Start();
        ASSERT_NE(f.App, nullptr);
        form = &f;
        s.App = f.App.get();
        app = f.App.get();
    }

    uint64_t Fixes() const { return app->GetKernel() ? app->GetKernel()->GetProcessedFixes() : 0; }
    // Fix i of the receiver: north along a meridian at 8 km/h, `east` metres off it.
    void SendFix(int i, double east) {
        const double t = 36000.0 + i * 0.1;
        s.f.GpsPort->Write(testsupport::NmeaGga(t, kLat0 + i * 2e-6, kLon0 + EastDegrees(east), 4, 12, 0.8) +
                           testsupport::NmeaVtg(0.0, 8.0, 4));
    }
    // A, 20 m and more on B, and the set in the job with parallel mode on.
    testing::AssertionResult MarkAB() {
        if (!s.f.WaitFor([&] { return Fixes() > 5; })) return testing::AssertionFailure() << "no fixes";
        app->SetPointA();
        const uint64_t atA = Fixes();
        if (!s.f.WaitFor([&] { return Fixes() > atA + 100; })) return testing::AssertionFailure() << "stopped at A";
        app->SetPointB();
        if (!s.f.WaitFor([&] {
                std::lock_guard<std::recursive_mutex> g(s.f.Work.GetLock());
                return s.f.Work.ParallelMode != 0 && s.f.Job.ParRunLineRecords.GetCount() == 1000;
            }))
            return testing::AssertionFailure() << "no parallel set";
        return testing::AssertionSuccess();
    }
    // Machine setup's row `row` opened and `act` done on the page it opens.
    void OnSetupPage(int row, std::function<void(TUIBaseForm&)> act) {
        auto page = CreateSetupPage<TMachineSetupForm>(nullptr, s.Env());
        OnNextPage(std::move(act));
        Press(*page, row);
        page->FinishSetupPage();
    }

    setuptest::SetupFixture s;
    CRigParams* rig = nullptr;
    TMainForm* form = nullptr;
    CAgrivueApp* app = nullptr;
};

TEST_F(ParallelSpacingPages, TheSetFollowsTheOverlapAndTheSectionsSetOnThePages) {
    CWorkCollection& work = s.f.Work;
    std::atomic<double> east{0.0};
    // Declared after the fixture: stopped and joined before it goes.
    std::jthread receiver([&](std::stop_token stop) {
        for (int i = 0; !stop.stop_requested(); ++i) {
            SendFix(i, east.load());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    ASSERT_TRUE(MarkAB());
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
        OnSetupPage(c.row, [&](TUIBaseForm& p) {
            Press(p, c.pageRow);
            setuptest::StepValue(p, c.up);
            p.EnterButtonClick();
        });
        ASSERT_NEAR(rig->SectionParams.GetTotalWidth() - rig->LayoutParams.Overlap, c.spacing, 1e-9);
        for (double metres : {1.0, 3.0, 7.0}) EXPECT_TRUE(guidesAsAFreshSet(metres)) << metres << " m";
        // The A-B line stays; its neighbour lies one new spacing from it.
        const CLine after = LineOf(s.f.Job, 500);
        EXPECT_EQ(after.Start.x, ab.Start.x);
        EXPECT_EQ(after.End.y, ab.End.y);
        EXPECT_NEAR(-SignedDistanceToLine(LineOf(s.f.Job, 501).Start, ab.Start, ab.End), c.spacing, 1e-6);
    }
}

// The side flipped on the layout page while the receiver drives: the
// kernel takes it between passes, the set is made again on the other side
// and the driver told so on the message bar, and every pass guides, on the
// line the set it guided on gives.
TEST_F(ParallelSpacingPages, TheSideFlippedOnTheLayoutPageLeavesNoPassWithoutGuidance) {
    CWorkCollection& work = s.f.Work;
    CJobCollection& job = s.f.Job;

    // What each pass left, read on the kernel thread before the next fix.
    struct SPass {
        bool guiding;
        int active;
        bool numbersGrowEast;  // line 501 lies east of line 500
    };
    std::mutex passLock;
    std::vector<SPass> passes;
    std::atomic<bool> watching{false};
    std::atomic<double> east{0.0};
    // The receiver: north along a meridian at 8 km/h, `east` metres off it,
    // one fix at a time.
    std::jthread receiver([&](std::stop_token stop) {
        for (int i = 0; !stop.stop_requested(); ++i) {
            const uint64_t before = Fixes();
            SendFix(i, east.load());
            // Each fix is run before the next is sent, but a receiver talks
            // on: a fix the kernel holds (on a loaded machine its GGA and
            // VTG may arrive further apart than the epochs, and the VTG be
            // taken for the next epoch's first) is run by the next epoch.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            while (!stop.stop_requested() && Fixes() <= before && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!watching.load()) continue;
            // A job edit runs between passes: the fix's pass is over, the next not begun.
            app->RunJobEdit([&] {
                SPass p{};
                {
                    std::lock_guard<std::recursive_mutex> g(work.GetLock());
                    p.guiding = work.Guiding != 0;
                    p.active = work.ActiveRunLineId;
                }
                std::lock_guard<std::recursive_mutex> g(job.ParRunLineRecords.GetLock());
                const CParRunLineData* l500 = job.ParRunLineRecords.Find(500, 0);
                const CParRunLineData* l501 = job.ParRunLineRecords.Find(501, 0);
                p.numbersGrowEast = l500 && l501 && l501->LEasting > l500->LEasting;
                std::lock_guard<std::mutex> pg(passLock);
                passes.push_back(p);
            });
        }
    });
    ASSERT_TRUE(MarkAB());
    // 12 m east: line 501 while numbers grow eastwards, 499 on the other side.
    east = 12.0;
    auto guidesOn = [&](int line) {
        return s.f.WaitFor([&] {
            std::lock_guard<std::recursive_mutex> g(work.GetLock());
            return work.Guiding != 0 && work.ActiveRunLineId == line;
        });
    };
    ASSERT_TRUE(guidesOn(501));
    watching = true;

    for (int flip = 1; flip <= 4; ++flip) {
        SCOPED_TRACE(flip);
        const bool right = flip % 2 == 1;
        OnSetupPage(5, [&](TUIBaseForm& p) {  // LAYOUT
            Press(p, 3);                      // NEXT RUNLINE
            p.DownButtonClick();
            p.EnterButtonClick();
        });
        ASSERT_EQ(rig->LayoutParams.Direction.load(), right ? 1 : 0);
        EXPECT_TRUE(guidesOn(right ? 499 : 501));
        const std::string told = CPRunLineManager::RemadeText(11.5, right ? 1 : 0, false);
        EXPECT_TRUE(s.f.WaitFor([&] { return form->MessageBar1->GetCaption() == told; })) << told;
        // A few passes on the new side before the next flip.
        size_t seen = 0;
        {
            std::lock_guard<std::mutex> g(passLock);
            seen = passes.size();
        }
        ASSERT_TRUE(s.f.WaitFor([&] {
            std::lock_guard<std::mutex> g(passLock);
            return passes.size() >= seen + 5;
        }));
    }
    watching = false;
    receiver.request_stop();
    receiver.join();

    std::lock_guard<std::mutex> g(passLock);
    int sides[2] = {0, 0};
    for (size_t i = 0; i < passes.size(); ++i) {
        const SPass& p = passes[i];
        EXPECT_TRUE(p.guiding) << "pass " << i;
        EXPECT_EQ(p.active, p.numbersGrowEast ? 501 : 499) << "pass " << i;
        ++sides[p.numbersGrowEast ? 0 : 1];
    }
    EXPECT_GE(sides[0], 5);
    EXPECT_GE(sides[1], 5);
}

}  // namespace
