// Section presses on a rig without controller while another thread stores
// section masks, as the kernel does: neither side's change is ever lost.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/MainForm/MainForm.h"
#include "GUI_2/RunScreen/HandOverQueues.h"
#include "tests/Support/TempDir.h"

namespace {

// Presses of section 3 while a "kernel" thread flips section 15 in one hold
// of the lock every `periodMs` (0: back to back): at least 1,000 presses, and
// at least `minStores` stores during them; `pacedMs` between presses. Checks
// every press and every store.
void PressWhileStoring(int periodMs, int pacedMs, int minStores) {
    testsupport::TempDir dir;
    CConfigParams config(dir.Path());
    CRigParams rig(7);
    rig.ControlType = ect_SCREEN;
    config.CurrentRig = &rig;
    CWorkCollection work;
    CJobCollection job;
    CRunScreenHandOver handOver([](int) { return true; });
    SMainFormEnv env;
    env.Config = &config;
    env.Work = &work;
    env.Job = &job;
    env.HandOver = &handOver;
    TMainForm form(env);
    work.SetSectionMask(0);

    constexpr uint16_t kKernelBit = 1u << 14;
    std::mutex m;
    std::condition_variable cv;
    bool stop = false;
    std::atomic<int> stores{0};
    std::thread kernel([&] {
        for (;;) {
            {
                std::lock_guard<std::recursive_mutex> hold(work.GetLock());
                work.SetSectionMask(static_cast<uint16_t>(work.GetSectionMask() ^ kKernelBit));
            }
            stores.fetch_add(1);
            std::unique_lock<std::mutex> g(m);
            if (periodMs > 0) cv.wait_for(g, std::chrono::milliseconds(periodMs), [&] { return stop; });
            if (stop) return;
        }
    });

    constexpr uint16_t kSection3 = 1u << 2;
    int lost = 0;
    int presses = 0;
    const int storesBefore = stores.load();
    // In pairs, so section 3 ends off; bounded in case the storer starves.
    while ((presses < 1000 || stores.load() - storesBefore < minStores) && presses < 1000000) {
        for (int k = 0; k < 2; ++k) {
            form.PressSection(3);
            ++presses;
            const bool on = (work.GetSectionMask() & kSection3) != 0;
            if (on != (presses % 2 == 1)) ++lost;
            if (pacedMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pacedMs));
        }
    }
    {
        std::lock_guard<std::mutex> g(m);
        stop = true;
    }
    cv.notify_all();
    kernel.join();

    EXPECT_EQ(lost, 0) << "every press takes effect";
    EXPECT_GE(stores.load() - storesBefore, minStores);
    EXPECT_EQ((work.GetSectionMask() & kKernelBit) != 0, stores.load() % 2 == 1) << "every stored mask kept";
    EXPECT_EQ(work.GetSectionMask() & kSection3, 0) << "an even number of presses: off again";
}

}  // namespace

TEST(RunScreenSectionsThreads, PressesBetweenMasksStoredAt10Hz) {
    // About a second of presses: the stores fall between them.
    PressWhileStoring(100, 1, 2);
}

TEST(RunScreenSectionsThreads, PressesAgainstMasksStoredBackToBack) {
    PressWhileStoring(0, 0, 1000);
}
