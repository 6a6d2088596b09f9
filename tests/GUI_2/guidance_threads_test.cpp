// The guidance view draws on the screen thread while the kernel thread moves
// the machine through the work state's setters.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Drawing/UI_Guidance.h"
#include "GUI_2/MappingTransformationEngine3D.h"
#include "GUI_2/Platform/Canvas.h"

namespace {

// Runs 500 guidance drawings on the test's own thread while a second thread rewrites the same work
// state every 100 ms. No picture is checked: the test passes if drawing survives the concurrent
// writes and at least one fix was made. The two threads share the work state, guarded by its own
// lock, and the stop flag, guarded by a separate mutex.
TEST(GuidanceViewThreads, DrawsWhileTheMachineMovesAt10Hz)
{
    CAlarmRegistry alarms;
    CWorkCollection work(&alarms);
    CRigParams rig(1);
    rig.SectionParams.NumberOfSections = 3;
    for (int i = 0; i < 3; ++i) rig.SectionParams.Width[i] = 4.0;
    CColorDefines scheme(1);
    CMappingTransformationEngine3D transform(400, 300, 12.0);
    CUI_Guidance view(0, &transform, {&work, [&] { return &rig; }, [&] { return &scheme; }});
    {
        // The run lines and fields are written directly here, not through setters, so the lock is
        // taken by hand.
        std::lock_guard<std::recursive_mutex> g(work.GetLock());
        for (int i = 0; i < 200; ++i) work.RunLines.Add(i, CLine(1000.0, 1900.0 + 10 * i, 1000.0, 1910.0 + 10 * i));
        work.Guiding = 1;
        work.ActiveRunLineId = 10;
    }

    std::mutex m;
    std::condition_variable cv;
    bool stop = false;
    std::atomic<int> moves{0};
    // The kernel's side: a fix every 100 ms, the way the per-fix pipeline
    // writes them, also switching guiding, the active line and parallel mode.
    std::thread kernel([&] {
        std::unique_lock<std::mutex> lock(m);
        for (int i = 0; !stop; ++i) {
            work.SetAntennaPoint(CPoint(1000.0 + 0.1 * (i % 7), 2000.0 + i));
            work.SetGpsHeading(i % 3);
            work.SetMachineHeading(i % 3);
            work.SetGroundSpeed(8.0 + i % 5);
            work.SetGuidancePoint(CPoint(1000.0, 2020.0 + i));
            // Cycles through 10 to 29, so the id names an existing line.
            work.SetActiveRunLineId(10 + i % 20);
            work.SetWithLineDirection(i % 4 != 0);
            work.SetGuiding(i % 9 != 0);
            work.SetParallelMode(i % 11 == 0);
            {
                std::lock_guard<std::recursive_mutex> g(work.GetLock());
                CLine l(1000.0, 1900.0 + 10 * (i % 200), 1000.0, 1910.0 + 10 * (i % 200));
                l.Flag1 = static_cast<uint8_t>(i % 2);
                // The geometry stays the same and only the flag is written; 200 is even, so
                // odd-numbered lines get 1 and even ones 0 on every pass.
                work.RunLines.Set(i % 200, l);
            }
            moves.fetch_add(1);
            // The mutex is released only during this wait, so stop can change only between fixes.
            cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return stop; });
        }
    });

    TBitmap bitmap(400, 300);
    for (int i = 0; i < 500; ++i) {
        // One copy per drawing, so position and heading come from the same read.
        const CMachinePosition p = work.GetMachinePosition();
        transform.Resize(400, 300);
        transform.SetImplementWidth(rig.SectionParams.GetTotalWidth());
        transform.SetView(p.Antenna.x, p.Antenna.y, p.GpsHeading, 40.0);
        bitmap.Canvas().Brush.Color = scheme.GuideBGColor;
        bitmap.Canvas().FillRect(Rect(0, 0, 400, 300));
        view.Draw(&bitmap);
    }
    {
        std::lock_guard<std::mutex> lock(m);
        stop = true;
    }
    cv.notify_all();
    // The thread uses this function's locals by reference, so it must end before they go.
    kernel.join();
    EXPECT_GE(moves.load(), 1);
}

}  // namespace
