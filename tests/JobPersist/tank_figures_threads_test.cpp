// The tank figure saver's thread against the others that touch the same
// figures and file: the kernel changing them with every pod reading, the job
// store committing records (and nudging the saver from its own thread), the
// screen saving the whole configuration and the pod record, and changing
// the current rig. At the end the file holds what memory holds.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/TankFigureSaver.h"
#include "API/Platform/Numbers.h"
#include "tests/JobPersist/EngineTestKit.h"
#include "tests/Support/SqlQuery.h"
#include "tests/Support/TempDir.h"

namespace {

TEST(TankFigureThreads, KernelStoreAndScreenAroundTheSaver) {
    testsupport::TempDir dir;
    CConfigParams config(dir.Path());
    ASSERT_TRUE(config.IsUsable());
    ASSERT_TRUE(config.AddRig("POD A"));
    ASSERT_TRUE(config.AddRig("POD B"));
    CRigParams* rigs[2] = {config.GetRigByName("POD A"), config.GetRigByName("POD B")};
    ASSERT_NE(rigs[0], nullptr);
    ASSERT_NE(rigs[1], nullptr);
    config.CurrentRig = rigs[0];

    CJobStoreHolder store;
    ASSERT_TRUE(enginekit::InstallNewStore(store, dir.Path(), "threads.QVJ", 5));

    CTankFigureSaver saver(config, &store, 3);
    saver.Start();

    std::atomic<bool> stop{false};
    std::atomic<int> readings{0}, records{0};
    std::thread kernel([&] {
        while (!stop) {
            CRigParams* rig = config.CurrentRig.Get();
            CMistbox6106Params& pod = rig->Mistbox6106Params;
            pod.TankUsed = pod.TankUsed + 0.25;
            pod.TankLevel = pod.TankLevel - 0.25;
            ++readings;
            std::this_thread::yield();
        }
    });
    std::thread recorder([&] {
        for (uint32_t id = 1; !stop; ++id) {
            const CCoverageData record = enginekit::Coverage(id);
            store.Save(&record);
            if (id % 3 == 0) store.Commit();
            ++records;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    // The screen thread: whole saves, the tank page's save, another job's rig.
    for (int i = 0; i < 30 || saver.Writes() < 10 || records < 30; ++i) {
        if (i % 10 == 0) {
            EXPECT_TRUE(config.SaveAll());
        }
        EXPECT_TRUE(config.CurrentRig.Get()->Mistbox6106Params.Save(config.Db));
        if (i % 7 == 0) config.CurrentRig = rigs[(i / 7) % 2];
        ASSERT_LT(i, 100000) << "the saver wrote " << saver.Writes() << " times";
    }
    stop = true;
    kernel.join();
    recorder.join();
    saver.Stop();
    store.Stop();

    const CRigParams* rig = config.CurrentRig.Get();
    const auto stored = [&](const char* column) {
        return platform::ParseDouble(testsupport::QueryText(
                   config.DatabasePath(),
                   std::string("SELECT ") + column + " FROM Mistbox6106 WHERE RigId=" + std::to_string(rig->Id)))
            .value_or(-1.0);
    };
    EXPECT_EQ(stored("TankUsed"), rig->Mistbox6106Params.TankUsed.load());
    EXPECT_EQ(stored("TankLevel"), rig->Mistbox6106Params.TankLevel.load());
    EXPECT_GT(readings.load(), 0);
}

}  // namespace
