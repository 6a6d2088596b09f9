// One guidance pass: in parallel mode over a set of 1,000 lines, and over a
// chain of 5,000 run lines while following it, right after a nearest-line
// search, and at the chain's end (where the look-ahead walk goes over the
// whole chain). Each pass is timed on its own; p50 and p99 are reported in
// microseconds (target: well under 1 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/GuidanceManager.h"
#include "API/Kernel/PRunLineManager.h"
#include "bench/StepTimes.h"

namespace {

constexpr double X0 = 600000.0;
constexpr double Y0 = 6000000.0;
constexpr int kChain = 5000;

struct Env {
    Env()
    {
        rig.SectionParams.NumberOfSections = 1;
        rig.SectionParams.Width[0] = 12.0;
        rig.LayoutParams.AntToSteerAxle = 0.0;
    }
    CKernelContext Context()
    {
        CKernelContext c;
        c.Work = &work;
        c.Job = &job;
        c.CurrentRig = [this] { return &rig; };
        c.Alarms = &alarms;
        return c;
    }
    void Place(double x, double y, double heading)
    {
        std::lock_guard<std::recursive_mutex> g(work.GetLock());
        auto& mp = work.MachinePosition;
        mp.Antenna.Set(x, y);
        mp.BoomCentre.Set(x, y);
        mp.MachineHeading = heading;
        mp.GpsHeading = heading;
        mp.GroundSpeed = 12.0;
    }
    // A chain running north, 10 m per line.
    void AddChain()
    {
        for (int id = 1; id <= kChain; ++id) {
            auto* r = new CRunLineData(static_cast<uint32_t>(id));
            r->LEasting = X0;
            r->LNorthing = Y0 + 10.0 * (id - 1);
            r->REasting = X0;
            r->RNorthing = Y0 + 10.0 * id;
            r->StatusField = 0;
            job.RunLineRecords.TryInsert(r->Id, 0, r);
            job.RunLineGrid.Add(static_cast<uint32_t>(X0 / 10), static_cast<uint32_t>((Y0 + 10.0 * id - 5.0) / 10),
                                r->Id);
        }
    }

    CAlarmRegistry alarms;
    CWorkCollection work{&alarms};
    CJobCollection job;
    CRigParams rig{1};
};

void BM_GuidanceParallelLines(benchmark::State& state)
{
    Env env;
    CPRunLineManager lines(env.Context());
    lines.CreateParallelLines({X0, Y0}, {X0, Y0 + 100.0});
    env.work.SetParallelMode(true);
    CGuidanceManager m(env.Context());
    double y = 0.0;
    benchsteps::TimeEachStep(state, [&] {
        y = y > 3000.0 ? 0.0 : y + 1.0;
        env.Place(X0 + 40.0, Y0 + y, 0.0);
        m.Update();
    });
}
BENCHMARK(BM_GuidanceParallelLines);

void BM_GuidanceFollowingRunLines(benchmark::State& state)
{
    Env env;
    env.AddChain();
    CGuidanceManager m(env.Context());
    double y = 10000.0;
    benchsteps::TimeEachStep(state, [&] {
        y = y > 40000.0 ? 10000.0 : y + 1.0;
        env.Place(X0 + 1.5, Y0 + y, 0.0);
        m.Update();
    });
}
BENCHMARK(BM_GuidanceFollowingRunLines);

void BM_GuidanceAfterNearestSearch(benchmark::State& state)
{
    Env env;
    env.AddChain();
    CGuidanceManager m(env.Context());
    env.Place(X0 + 1.5, Y0 + 25000.0, 0.0);
    benchsteps::TimeEachStep(state, [&] {
        m.RequestNearestSearch();
        m.Update();
    });
}
BENCHMARK(BM_GuidanceAfterNearestSearch);

void BM_GuidanceAtTheChainEnd(benchmark::State& state)
{
    Env env;
    env.AddChain();
    CGuidanceManager m(env.Context());
    env.Place(X0 + 1.5, Y0 + 10.0 * kChain - 1.0, 0.0);
    benchsteps::TimeEachStep(state, [&] { m.Update(); });
}
BENCHMARK(BM_GuidanceAtTheChainEnd);

}  // namespace
