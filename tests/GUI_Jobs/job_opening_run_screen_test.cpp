// Jobs opened and changed from the run screen through the program's job
// pages, over the real application object and a variable-rate controller
// link on a pseudo-terminal:
// - a job opened from job selection takes its own rate source on every bin
//   (its map's, else the rig's) and the guidance mode its header was left
//   in, whatever the job before it had, and each open is logged;
// - a RIG change to another variable-rate rig keeps the job's bin amounts:
//   the new rig's controller goes on from them, not from its own totals.
#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <string>
#include <vector>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/JobHistory.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/JobPersist/JobActivation.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobOpening.h"
#include "API/JobPersist/JobPersistObjects.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"
#include "GUI_2/Controls/AVDialog.h"
#include "GUI_2/Jobs/JobSelection.h"
#include "GUI_2/Jobs/UIJob1.h"
#include "GUI_2/Jobs/UIJob2.h"
#include "GUI_2/Main/ProgramPages.h"
#include "GUI_2/MainForm/MainForm.h"
#include "tests/GUI_Jobs/ClockPump.h"
#include "tests/GUI_Jobs/JobPagesFixture.h"
#include "tests/Support/Gui/MainFormFixture.h"
#include "tests/Support/JobFileMaker.h"
#include "tests/Support/VrcSim.h"

namespace jobopening {
namespace {

namespace fs = std::filesystem;

// The program's pages over the fixture's objects.
TProgramPages PagesOf(testsupport::MainFormFixture& f) {
    return TProgramPages(pages::PageEnvOf(f.Config.get(), &f.Work, &f.Job, &f.JobStore));
}

constexpr double kJobTargets[4] = {55.0, 65.0, 75.0, 85.0};

// A job file beside the fixture's, on its rig, with four bins at
// kJobTargets, listed in the job list under `name`.
struct SJobPlan {
    std::string name;
    bool rateMap = false;
    bool parallel = false;
};

void AddListedJob(testsupport::MainFormFixture& f, const SJobPlan& plan) {
    const fs::path file = f.JobFile().parent_path() / (plan.name + ".QVJ");
    {
        testsupport::JobFileWriter w(file);
        w.Exec("UPDATE JobData SET Name = '" + plan.name + "', RigName = '" + f.Options.RigName +
               "', LastModeParallel = " + (plan.parallel ? "1" : "0"));
        for (int n = 1; n <= 4; ++n) {
            CBinData b(static_cast<uint32_t>(n));
            b.JobId = 1;
            b.BinNum = n;
            b.TargetRate = kJobTargets[n - 1];
            w.Insert(b);
        }
        if (plan.rateMap) {
            uint32_t id = 0;
            for (auto [x, y] : {std::pair{0.0, 0.0}, {100.0, 0.0}, {100.0, 100.0}, {0.0, 100.0}, {0.0, 0.0}}) {
                CRateMapData r(++id);
                r.JobId = 1;
                r.PolyId = 1;
                r.Easting = 500000.0 + x;
                r.Northing = 6000000.0 + y;
                r.Rate = 140.0;
                w.Insert(r);
            }
        }
        if (plan.parallel) {
            // A-B and its neighbours (one line alone is no parallel set).
            for (uint32_t k = 0; k < 3; ++k) {
                CParRunLineData line(k + 1);
                line.JobId = 1;
                line.LEasting = line.REasting = 500000.0 + 24.0 * k;
                line.LNorthing = 6000000.0;
                line.RNorthing = 6000400.0;
                line.StatusField = 2;
                line.LineSet = 1;
                w.Insert(line);
            }
        }
    }
    CConfigParams& config = *f.Config;
    ASSERT_TRUE(config.AddJobsHistory(plan.name));
    CJobsHistory* h = config.GetJobsHistoryByName(plan.name);
    ASSERT_NE(h, nullptr);
    h->FilePathName = file.string();
    ASSERT_TRUE(h->Save(config.Db));
}

// Keypad R, then JOB NAME on the job page: the open job is closed and
// `name` is chosen in job selection; the job page is left with EXIT.
void OpenThroughTheJobPages(testsupport::MainFormFixture& f, const std::string& name) {
    jobtest::MessageAnswerer answers;  // "reselect the job?" and nothing else
    jobtest::OnTop<TJob1Form>([&](TJob1Form& job) {
        jobtest::OnTop<TJobSelectionForm>([&](TJobSelectionForm& selection) {
            selection.MenuItem1->SetValue(name);
            selection.ExitButtonClick();
        });
        job.MenuItem1Click();
        job.EnterButtonClick();
        job.ExitButtonClick();
    });
    jobtest::ClockPump pump(f.ScreenClock);
    f.PressKey('R', kKeypad);
    EXPECT_EQ(f.Job.JobHeader.Name, name);
}

TEST(JobOpeningFromTheRunScreen, EachJobOpenedFromTheJobPagesTakesItsOwnRateSourceAndGuidanceMode) {
    testsupport::MainFormOptions o;
    o.ControlType = ect_VRC_8000;
    testsupport::MainFormFixture f(o);
    AddListedJob(f, {"WITH MAP", true, false});
    AddListedJob(f, {"WITHOUT MAP", false, false});
    AddListedJob(f, {"LEFT PARALLEL", false, true});
    TProgramPages pages = PagesOf(f);
    TMainForm& form = f.Start();
    form.MenuPages = &pages;
    CAgrivueApp& app = *form.App;
    ASSERT_EQ(app.RateModeBins(), 4);

    struct Step {
        const char* job;
        uint8_t source;
        bool parallel;
    } steps[] = {{"WITH MAP", kRateSourceMap, false},
                 {"WITHOUT MAP", kRateSourceRig, false},
                 {"LEFT PARALLEL", kRateSourceRig, true},
                 {"WITH MAP", kRateSourceMap, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.job);
        OpenThroughTheJobPages(f, s.job);
        ASSERT_TRUE(f.JobStore.IsOpen());
        for (int bin = 0; bin < 4; ++bin) {
            SCOPED_TRACE(bin);
            EXPECT_EQ(app.GetRateMode(bin), s.source);
            // The link's target follows the source; on the rig's, the job's
            // own bin target (the rig took it at loading).
            if (s.source == kRateSourceRig) {
                EXPECT_TRUE(f.WaitFor([&] { return app.GetTargetRate(bin) == kJobTargets[bin]; }))
                    << app.GetTargetRate(bin);
            }
        }
        std::lock_guard<std::recursive_mutex> hold(f.Work.GetLock());
        EXPECT_EQ(f.Work.ParallelMode != 0, s.parallel);
    }
    // Each open is logged, not only the one at start.
    const std::string log = testsupport::ReadFileBytes(f.Dir / "AVLog.Log");
    for (auto [file, opens] : {std::pair{"WITH MAP.QVJ", 2}, {"WITHOUT MAP.QVJ", 1}, {"LEFT PARALLEL.QVJ", 1}}) {
        int n = 0;
        const std::string line = std::string("job opened: ") + file;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        EXPECT_EQ(n, opens) << file;
    }
}

// The job's bin records and a rig's controller record, bin 1.
struct SBinAmounts {
    double weight = 0.0, area = 0.0;
};
SBinAmounts JobBin1(testsupport::MainFormFixture& f) {
    std::lock_guard<std::recursive_mutex> hold(f.Work.GetLock());
    const CBinData* b = f.Job.FindBinData(1);
    return b ? SBinAmounts{b->Weight, b->Area} : SBinAmounts{-1.0, -1.0};
}
SBinAmounts RigBin1(CRigParams& rig) {
    const auto* b = rig.VRC8000Params.GetBin(1);
    return {b->BinWeight.load(), b->BinArea.load()};
}

TEST(JobOpeningFromTheRunScreen, ARigChangeToAnotherVariableRateRigKeepsTheJobsBinAmounts) {
    testsupport::MainFormOptions o;
    o.ControlType = ect_VRC_8000;
    o.RigName = "RIG A";
    testsupport::MainFormFixture f(o);
    CRigParams& rigA = *f.Rig();
    CRigParams* rigB = f.AddRig("RIG B", ect_VRC_8000, 5, 4.8);
    ASSERT_NE(rigB, nullptr);
    // Rig B's own lifetime totals, which are not this job's.
    rigB->VRC8000Params.GetBin(1)->BinWeight = 90800.0;
    rigB->VRC8000Params.GetBin(1)->BinArea = 5000.0;
    // The job has applied 390 from bin 1 over 2.5 so far; loading gave rig A that.
    for (int n = 1; n <= 4; ++n) {
        auto* bin = new CBinData(static_cast<uint32_t>(n));
        bin->JobId = 1;
        bin->BinNum = n;
        bin->TargetRate = kJobTargets[n - 1];
        if (n == 1) {
            bin->Weight = 390.0;
            bin->Area = 2.5;
        }
        ASSERT_TRUE(f.Job.BinRecords.TryInsert(static_cast<uint32_t>(n), 0, bin));
        ASSERT_TRUE(f.JobStore.Save(bin));
    }
    CopyJobBinsToController(rigA, f.Job, f.Config->Picklists);
    ASSERT_EQ(RigBin1(rigA).weight, 390.0);

    TProgramPages pages = PagesOf(f);
    TMainForm& form = f.Start();
    form.MenuPages = &pages;
    // Bin 1 applies 10 a packet.
    ASSERT_NE(f.ControllerPort, nullptr);
    testsupport::VrcSim sim(f.ControllerPort->MasterFd(), testsupport::VrcSim::Model::VRC8000);
    testsupport::vrcsim::Live live;
    live.binRate = {800, 0, 0, 0};
    live.status = {3, 0, 0, 0};
    live.weight = {10, 0, 0, 0};
    live.area = 1;
    sim.SetLive(live);
    sim.Start();

    // Packets until the job has taken `more` than it holds now, then the
    // controller falls silent so nothing moves while the rig changes.
    auto apply = [&](double more) {
        const double from = JobBin1(f).weight;
        sim.AnswerRun(true);
        EXPECT_TRUE(f.WaitFor([&] {
            f.AdvanceDispatch(100);
            return JobBin1(f).weight >= from + more;
        })) << "the job holds " << JobBin1(f).weight;
        sim.AnswerRun(false);
        f.AdvanceDispatch(500);
        f.Drain();
    };
    // The job's amounts grow by what the controller reports and nothing else:
    // the rig in use holds the job's amounts, packet for packet.
    auto expectJobsAmounts = [&](CRigParams& rig) {
        const SBinAmounts job = JobBin1(f);
        EXPECT_LT(job.weight, 2000.0);
        EXPECT_LT(job.area, 200.0);
        EXPECT_GE(job.area, 2.5);
        EXPECT_TRUE(f.WaitFor([&] {
            return RigBin1(rig).weight == JobBin1(f).weight && RigBin1(rig).area == JobBin1(f).area;
        })) << "rig " << RigBin1(rig).weight << ", job " << JobBin1(f).weight;
    };
    // RIG on the job setup page (keypad R, NEXT).
    auto changeRig = [&](const std::string& name) {
        jobtest::MessageAnswerer answers;
        jobtest::OnTop<TJob1Form>([&](TJob1Form& job) {
            jobtest::OnTop<TJob2Form>([&](TJob2Form& setup) {
                setup.EnterButtonClick();
                for (int i = 0; i < 10 && setup.MenuItem4->GetValue() != name; ++i) setup.DownButtonClick();
                setup.EnterButtonClick();
                setup.ExitButtonClick();
            });
            job.NextButtonClick();
            job.ExitButtonClick();
        });
        f.PressKey('R', kKeypad);
        EXPECT_EQ(f.Job.JobHeader.RigName, name);
        EXPECT_EQ(f.Rig()->Name.Get(), name);
    };

    apply(30.0);
    expectJobsAmounts(rigA);
    const double onA = JobBin1(f).weight;

    changeRig("RIG B");
    EXPECT_EQ(JobBin1(f).weight, onA);
    apply(30.0);
    expectJobsAmounts(*rigB);
    const double onB = JobBin1(f).weight;

    changeRig("RIG A");
    apply(30.0);
    expectJobsAmounts(rigA);
    EXPECT_GE(JobBin1(f).weight, onB + 30.0);

    // What the job file holds, too.
    ASSERT_TRUE(f.FlushJobStore());
    EXPECT_EQ(f.QueryJobInt("SELECT CAST(Weight AS INTEGER) FROM BinData2 WHERE BinNum = 1"),
              static_cast<int64_t>(JobBin1(f).weight));
    sim.Stop();
}

}  // namespace
}  // namespace jobopening
