// One steering step: in run-line mode (four-step path prediction, pure
// pursuit, valve look-up in the hydraulic table) and in parallel mode (two
// pursuits), with the command check and the sentence after it. The wheel
// angle changes every step so the prediction turns; p50 and p99 are
// reported in microseconds (target: a few microseconds).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <vector>

#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/SteeringManager.h"
#include "bench/StepTimes.h"

namespace {

constexpr double X0 = 600000.0;
constexpr double Y0 = 6000000.0;

struct Env {
    Env()
    {
        rig.LayoutParams.AntToSteerAxle = -1.3;
        rig.LayoutParams.AntToDriveAxle = 1.5;
        rig.AutoSteerParams.UseDynamicADCCenter = true;
        work.SetSteeringEnabled(true);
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
    // Heading north near the line x = X0, wheel angle and offset varying.
    void Place(int i, bool parallel)
    {
        const double wheel = 6.0 * std::sin(i * 0.01);
        const double off = 0.8 * std::sin(i * 0.003);
        std::lock_guard<std::recursive_mutex> g(work.GetLock());
        auto& mp = work.MachinePosition;
        mp.Antenna.Set(X0 + off, Y0 + i * 0.3);
        mp.TrailPoint.Set(X0 + off, Y0 + i * 0.3 - 2.0);
        mp.MachineHeading = 1.0;
        mp.GpsHeading = 1.5;
        mp.GroundSpeed = 12.0;
        mp.WheelAngle = wheel;
        work.ParallelMode = parallel ? 1 : 0;
        work.Guiding = 1;
        work.CrossTrackError = off;
        work.SetHeadingError(1.0);
        work.SetGuidancePoint(CPoint(X0, Y0 + i * 0.3 + 8.0));
        work.SetSteeringPoint(CPoint(X0, Y0 + i * 0.3 + 13.0));
        work.SetGuidanceHeading(0.0);
    }

    CAlarmRegistry alarms;
    CWorkCollection work{&alarms};
    CJobCollection job;
    CRigParams rig{1};
};

void SteeringStep(benchmark::State& state, bool parallel)
{
    Env env;
    CSteeringManager m(env.Context());
    int i = 0;
    benchsteps::TimeEachStep(state, [&] {
        env.Place(i++ % 100000, parallel);
        m.Update();
        benchmark::DoNotOptimize(m.CommandSentence());
    });
}

void BM_SteeringStepRunLines(benchmark::State& state) { SteeringStep(state, false); }
BENCHMARK(BM_SteeringStepRunLines);

void BM_SteeringStepParallel(benchmark::State& state) { SteeringStep(state, true); }
BENCHMARK(BM_SteeringStepParallel);

// The formulas alone: prediction and pure pursuit, no work state.
void BM_PredictionAndPursuit(benchmark::State& state)
{
    Env env;
    env.Place(0, false);
    CSteeringManager m(env.Context());
    m.RefreshSettings();
    const CPoint target(X0, Y0 + 8.0);
    for (auto _ : state) {
        CPoint p(X0 + 0.3, Y0);
        double h = 1.0;
        m.PredictPath(p, h);
        benchmark::DoNotOptimize(WheelAngleFromCurvature(PurePursuitCurvature(p, target, h), 2.8));
    }
}
BENCHMARK(BM_PredictionAndPursuit);

}  // namespace

namespace {

// The hydraulic table's valve look-up the step makes once (it walks its
// segment in 0.1 steps).
void BM_ValveLookUp(benchmark::State& state)
{
    CHydTableParams table(1);
    double y = 0.0;
    for (auto _ : state) {
        y = y > 19.0 ? 0.05 : y + 0.37;
        benchmark::DoNotOptimize(table.GetXForY(y));
    }
}
BENCHMARK(BM_ValveLookUp);

}  // namespace
