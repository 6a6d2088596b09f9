/*
 * Stress tests that run several threads against one shared work state or job and then check that
 * no update was lost. The main thread fills in what the readers depend on, starts the threads, and
 * releases them together through an atomic flag so that their loops overlap. Single setters and
 * getters are called without a lock here, while walks over the work state's public containers hold
 * its lock. Totals are compared only after the joins, when one thread is left.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "API/Geometry/Alarms.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"

namespace {

constexpr int kRounds = 1500;

// The corners go round in order and the first is not repeated at the end. The polygon comes back
// as a raw pointer which the tests hand to a collection and never delete themselves.
CPolygon* Square(int32_t id, double x0, double y0, double size) {
    auto* p = new CPolygon(id);
    p->AppendVertex(CPoint(x0, y0));
    p->AppendVertex(CPoint(x0 + size, y0));
    p->AppendVertex(CPoint(x0 + size, y0 + size));
    p->AppendVertex(CPoint(x0, y0 + size));
    return p;
}

// The kernel writes, a link thread writes, the screen reads and walks, a
// setup page rebuilds the look-ahead queues and edits obstacles: all at
// once on one work state, each with the locking its real user has.
TEST(WorkCollectionThreads, SettersGettersAndWalkersShareTheWorkState) {
    CAlarmRegistry alarms;
    alarms.Enable();
    CWorkCollection work(&alarms);
    work.Reset();
    {
        // Has to be in place before the threads start: each coverage line below names key 1 as its
        // section layout.
        auto* s = new CSectionData(1);
        const double w[] = {2, 2, 4};
        s->SetSections(3, w);
        work.SectionRecords.TryInsert(1, 0, s);
    }
    work.AddBoundaryPolygon(0, Square(1, 0, 0, 1000));
    for (uint32_t i = 1; i <= 20; ++i) work.ParallelRunLines.TryInsert(i, 0, new CLine(i * 10.0, 0, i * 10.0, 500));

    std::atomic<bool> go{false};
    std::promise<void> kernelDone;
    std::shared_future<void> kernelThrough = kernelDone.get_future().share();
    std::atomic<int> spansSeen{0};

    auto kernel = [&] {
        while (!go) std::this_thread::yield();
        for (int i = 1; i <= kRounds; ++i) {
            const CPoint a(100 + i, 200), b(120 + i, 200);
            work.SetAntennaPoint(a);
            work.SetGpsHeading(i % 360);
            work.SetGroundSpeed(8.5);
            work.SetBoomLeftPoint(a);
            work.SetBoomRightPoint(b);
            work.SetSectionMask(static_cast<uint16_t>(i & 0x7));
            work.SetCrossTrackError(i * 0.01);
            {
                // One lock spans the whole group, so the screen, which takes the same lock, never
                // walks a container halfway through an insert.
                std::lock_guard<std::recursive_mutex> g(work.GetLock());
                auto* line = new CCoverageLine(a, b);
                line->SectionDataId = 1;
                line->SectionMask = 0x5;
                work.CoverageLines.TryInsert(static_cast<uint32_t>(i), 0, line);
                // Eastings run from 101 to 1600, so the column runs from 10 to 160 and about ten
                // successive lines share a cell.
                work.CoverageGrid.Add(static_cast<uint32_t>(a.x / 10), 20, static_cast<uint32_t>(i));
                work.RunLines.Add(i, CLine(a, b));
                work.MachinePosition.PreviousAntenna = a;
                work.MachinePosition.TrailPoint = b;
            }
            work.ExtendExtents(a);
        }
        // Comes after the last insert, so the screen's final pass finds all the lines. Without it
        // that pass would wait forever.
        kernelDone.set_value();
    };
    auto link = [&] {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
            work.SetHdop(1.0 + (i % 5));
            work.SetSatellites(i % 12);
            work.SetGpsCommsOk(i % 2 == 0);
            work.SetLatitudeText("42 21 " + std::to_string(i));
            // A read and a write in two calls, not one atomic step. The total comes out exact only
            // because no other thread changes it.
            work.SetPodWheelPulseTotal(work.GetPodWheelPulseTotal() + 1);
            work.SetSteerSensorHistory(i % 6, i);
            work.SetSteerAngle(i * 0.1);
        }
    };
    // The screen's last pass waits for the kernel to be through: however the
    // threads are scheduled, it walks the coverage lines at least once.
    auto screen = [&] {
        while (!go) std::this_thread::yield();
        // Runs kRounds + 1 passes; the only way out is the break at the end of the last one.
        for (int i = 0;; ++i) {
            const bool last = i == kRounds;
            // Waits before taking the lock below. The kernel needs that lock to finish, so waiting
            // with it held would deadlock.
            if (last) kernelThrough.wait();
            std::string lat = work.GetLatitudeText();
            CMachinePosition m = work.GetMachinePosition();
            (void)m;
            (void)work.GetHdop();
            (void)work.GetSteerAngle();
            std::lock_guard<std::recursive_mutex> g(work.GetLock());
            int32_t n = 0;
            CLine l;
            for (bool ok = work.RunLines.GetFirst(n, l); ok; ok = work.RunLines.GetNext(n, l)) {
            }
            for (auto* node = work.CoverageLines.GetFirst(); node != nullptr; node = work.CoverageLines.GetNext(node)) {
                CLine span;
                // Relaxed order is enough, as the count is read only after the join.
                if (node->data->GetSectionSpan(0, 0, span, work)) spansSeen.fetch_add(1, std::memory_order_relaxed);
                SSectionRuns runs;
                node->data->GetSectionRuns(runs, work);
                if (node->key1 > 30) break;  // enough per pass
            }
            for (auto* node = work.ParallelRunLines.GetFirst(); node != nullptr;
                 node = work.ParallelRunLines.GetNext(node))
                (void)node->data->GetLength();
            (void)work.MinEasting;
            if (last) break;
        }
    };
    auto setup = [&] {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < kRounds / 3; ++i) {
            work.SetSectionLookAhead(1.0 + (i % 3) * 0.2, 0.4);
            work.NudgeParallelRunLines(i % 2 ? 100 : -100);
            // Keys repeat every four rounds but the obstacles are cleared every tenth, so adds
            // also meet keys already in use.
            work.AddObstaclePolygon(static_cast<uint32_t>(i % 4), Square(i, 10, 10, 5));
            (void)work.IsPointInBoundary(CPoint(12, 12));
            (void)work.IsPointInBoundaryExceptLast(CPoint(12, 12));
            int count = 0;
            work.ForEachObstaclePolygon([&](uint32_t, const CPolygon&) { ++count; });
            if (i % 10 == 0) work.ClearObstacles();
        }
    };

    std::vector<std::thread> threads;
    threads.emplace_back(kernel);
    threads.emplace_back(link);
    threads.emplace_back(screen);
    threads.emplace_back(setup);
    go = true;
    for (auto& t : threads) t.join();

    EXPECT_EQ(work.CoverageLines.GetCount(), kRounds);
    EXPECT_EQ(work.RunLines.GetCount(), kRounds);
    EXPECT_EQ(work.GetPodWheelPulseTotal(), kRounds);
    EXPECT_GT(spansSeen.load(), 0);
    // Whichever look-ahead was set last, each queue's length must agree with the setting it was
    // built from.
    EXPECT_EQ(work.SectionOnQueue.GetCount(), work.SectionOnLookAhead);
    EXPECT_EQ(work.SectionOffQueue.GetCount(), work.SectionOffLookAhead);
    EXPECT_EQ(work.GetBoundaryCount(), 1);
    // Only the left point `a` extends the extents, so the peak is 100 + 1500 = 1600, not the right
    // point's 1620.
    EXPECT_EQ(work.MaxEasting, 100.0 + kRounds);
    work.Clear();
    EXPECT_EQ(work.CoverageLines.GetCount(), 0);
}

// The kernel adds records to the open job while the screen reads the
// latest records and the coverage lines look their layout up.
TEST(JobCollectionThreads, RecordsAddedWhileOthersRead) {
    CJobCollection job;
    auto* s = new CSectionData(1);
    const double w[] = {1, 1};
    s->SetSections(2, w);
    job.SectionRecords.TryInsert(1, 0, s);

    std::atomic<bool> go{false};
    auto kernel = [&] {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
            const uint32_t id = job.NextCoverageId();
            auto* c = new CCoverageData(id);
            c->SectionsId = 1;
            // A failed ASSERT returns from this lambda only; the other thread and the checks after
            // the joins still run.
            ASSERT_TRUE(job.CoverageRecords.TryInsert(id, 0, c));
            job.CoverageGrid.Add(id % 7, 3, id);
        }
    };
    auto screen = [&] {
        while (!go) std::this_thread::yield();
        // The line belongs to this thread alone; what it shares with the kernel is the job it
        // looks its layout up in.
        CCoverageLine line(0, 0, 10, 0);
        line.SectionDataId = 1;
        for (int i = 0; i < kRounds; ++i) {
            CLine out;
            EXPECT_TRUE(line.GetSectionSpan(1, 1, out, job));
            (void)job.GetLatestSectionData();
            (void)job.FindBinData(1);
        }
    };
    std::thread a(kernel), b(screen);
    go = true;
    a.join();
    b.join();
    EXPECT_EQ(job.CoverageRecords.GetCount(), kRounds);
    // 1500 records leave 1501 as the next id, so the numbering starts at 1 and skips nothing.
    EXPECT_EQ(job.NextCoverageId(), static_cast<uint32_t>(kRounds + 1));
}

}  // namespace
