// The run-line recorder's step per fix (probe test, turn test, covered
// marking) on a generated job of about 120 ha: 50 passes of a 24 m boom,
// 50,000 coverage rows and 5,000 run lines (one 1000 m chain of 10 m
// segments per pass, on the next pass's centre). The machine works pass
// 50 beside the worked ground, recording the chain for pass 51 on fresh
// ground; the coverage behind it grows as it goes (untimed). Mid-field:
// 400 m north along the pass; headland: the last 60 m, a U-turn of 12 m
// towards the recording side and 60 m back; curves: from the last 100 m
// on, an S of 60 m and a bend of 30 m beyond the field. p50 and p99 per fix.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/RunLineManager.h"
#include "tests/Kernel/KernelDrive.h"
#include "tests/Kernel/RunLineDrive.h"
#include "bench/StepTimes.h"

namespace {

constexpr double kX0 = 500000.0, kY0 = 5800000.0;
constexpr double kBoom = 24.0, kPassLength = 1000.0;
constexpr int kPasses = 50;
constexpr double kSpeed = 15.0, kHz = 10.0;

struct Field {
    CAlarmRegistry alarms;
    CWorkCollection work{&alarms};
    CJobCollection job;
    CRigParams rig{1};
    uint32_t nextCoverageId = 1;
    double coveredTo = -1.0;  // metres north along pass 50 covered so far

    Field() {
        kerneltest::GiveSections(rig, job, {8.0, 8.0, 8.0});
        rig.LayoutParams.Direction = 1;  // record on the right, towards the fresh ground
        rig.LayoutParams.TurnRadius = 12.0;
        work.SetApplicationOn(true);
        for (int pass = 0; pass < kPasses; ++pass) {
            const double xc = kX0 + pass * kBoom + kBoom / 2;
            // A run starts with a marker (no sections), so no strip joins two passes.
            for (int row = 0; row < static_cast<int>(kPassLength); ++row)
                Cover(xc, kY0 + row + 0.5, row == 0 ? 0 : 7);
            // The chain recorded beside this pass lies on the next pass's
            // centre: driven over (status 1) except the newest one.
            for (int k = 0; k < 100; ++k) {
                auto* r = new CRunLineData(job.NextRunLineId());
                r->JobId = 1;
                r->LEasting = r->REasting = xc + kBoom;
                r->LNorthing = kY0 + k * 10.0;
                r->RNorthing = r->LNorthing + 10.0;
                r->StatusField = pass + 1 < kPasses ? 1 : 0;
                job.RunLineRecords.TryInsert(r->Id, 0, r);
                job.RunLineGrid.Add(GridCellOf(r->LEasting), GridCellOf((r->LNorthing + r->RNorthing) / 2), r->Id);
            }
        }
    }

    void Cover(double xc, double y, int mask) {
        kerneltest::AddJobRecord(job, nextCoverageId++, xc - kBoom / 2, y, xc + kBoom / 2, y, mask);
    }

    CKernelContext Context() {
        CKernelContext c;
        c.Work = &work;
        c.Job = &job;
        c.CurrentRig = [this] { return &rig; };
        c.Alarms = &alarms;
        return c;
    }
};

// range(0): 0 mid-field, 1 headland turn, 2 curves (an S of 60 m, then a
// 30 m bend) off the field's north end.
void BM_RunLineProcessFix(benchmark::State& state) {
    const bool turn = state.range(0) == 1;
    const bool curve = state.range(0) == 2;
    const double xc = kX0 + kPasses * kBoom + kBoom / 2;  // pass 50, fresh ground
    std::vector<double> us;
    size_t lines = 0;
    int rounded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto field = std::make_unique<Field>();
        CRunLineManager manager(field->Context());
        const double step = kSpeed / 3.6 / kHz;
        kerneltest::PathBuilder path(CPoint(xc, kY0 + (turn ? 840.0 : curve ? 900.0 : 300.0)), 0.0, step);
        if (turn) path.Straight(100.0).Turn(12.0, 180.0).Straight(60.0);
        else if (curve) path.Straight(100.0).Turn(60.0, 60.0).Turn(60.0, -60.0).Turn(30.0, 90.0).Straight(40.0);
        else path.Straight(500.0);
        const auto& poses = path.Poses();
        // The first 100 m fill the trail and the probes.
        const size_t warm = static_cast<size_t>(100.0 / step);
        for (size_t i = 0; i < poses.size(); ++i) {
            kerneltest::PlaceAntenna(field->work, field->rig, poses[i], kSpeed);
            // The boom's coverage behind the machine (not timed).
            const double y = poses[i].Antenna.y - 2.0 - kY0;
            if (!turn && !curve && y > field->coveredTo + 1.0) {
                field->Cover(xc, kY0 + y, field->coveredTo < 0 ? 0 : 7);
                field->coveredTo = y;
            }
            if (i < warm) {
                manager.ProcessFix();
                continue;
            }
            state.ResumeTiming();
            const auto t0 = std::chrono::steady_clock::now();
            manager.ProcessFix();
            us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
            state.PauseTiming();
        }
        lines = static_cast<size_t>(field->job.RunLineRecords.GetCount());
        rounded = manager.GetCornersRounded();
        state.ResumeTiming();
    }
    benchsteps::ReportPercentiles(state, us, true);
    state.counters["fixes"] = static_cast<double>(us.size());
    state.counters["run_lines"] = static_cast<double>(lines);
    state.counters["coverage_rows"] = kPasses * kPassLength;
    state.counters["corners_rounded"] = rounded;
}
BENCHMARK(BM_RunLineProcessFix)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
