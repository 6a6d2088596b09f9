// The configuration object while other threads use the current rig: the GPS
// link saves the rig's GPS record through the shared connection and the
// kernel reads the rig every pass, while the screen thread saves everything
// and refreshes the backup copy.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/SerialPortLister.h"
#include "API/Geometry/LogHub.h"
#include "tests/Support/SqlQuery.h"
#include "tests/Support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using testsupport::QueryText;

TEST(ConfigParamsThreads, LinkSavesAndKernelReadsWhileTheScreenSavesAndBacksUp) {
    testsupport::TempDir root;
    testsupport::TempDir sys;
    SetLogFolder(root.Path());
    CCommPortLister ports(sys.Path());
    TConfigOpenOptions options;
    options.PortLister = &ports;
    CConfigParams config(root.Path(), options);
    ASSERT_EQ(config.OpenResult(), eConfigOpenResult::CreatedDefault);
    ASSERT_TRUE(config.AddRig("SPRAYER"));
    config.CurrentRig = config.GetRigByName("SPRAYER");
    ASSERT_NE(config.CurrentRig.Get(), nullptr);

    constexpr int kLinkSaves = 40;
    std::atomic<bool> stop{false};
    std::atomic<int> linkFailures{0};
    std::thread gpsLink([&] {
        for (int i = 1; i <= kLinkSaves; ++i) {
            CRigParams* rig = config.CurrentRig;
            rig->GPSParams.CommsPort = "COM" + std::to_string(i);
            if (!rig->GPSParams.Save(config.Db)) ++linkFailures;
        }
    });
    std::atomic<long> kernelPasses{0};
    std::thread kernel([&] {
        while (!stop) {
            CRigParams* rig = config.CurrentRig;
            if (rig->Name.Get().empty() || rig->MinCoverageDistance.load() <= 0.0 || rig->ControlType.load() < 0)
                ADD_FAILURE() << "a torn read of the current rig";
            (void)rig->GPSParams.CommsPort.Get();
            ++kernelPasses;
        }
    });

    int screenFailures = 0;
    for (int i = 0; i < 8; ++i) {
        config.CurrentRig->ControlType = i % 2 ? ect_VRC_8000 : ect_SCREEN;
        config.CurrentRig->MinCoverageDistance = 1.0 + i;
        if (!config.SaveAll()) ++screenFailures;
        if (!config.RefreshBackup()) ++screenFailures;
    }
    gpsLink.join();
    stop = true;
    kernel.join();

    EXPECT_EQ(linkFailures.load(), 0);
    EXPECT_EQ(screenFailures, 0);
    EXPECT_GT(kernelPasses.load(), 0);
    const int32_t id = config.CurrentRig->Id;
    // The link's last save is what the database holds: no screen save put
    // an older value back, none was swept away by a rollback.
    EXPECT_EQ(QueryText(config.DatabasePath(), "SELECT CommsPort FROM GPS_Config WHERE RigId=" + std::to_string(id)),
              "COM" + std::to_string(kLinkSaves));
    ASSERT_TRUE(config.SaveAll());
    ASSERT_TRUE(config.RefreshBackup());
    EXPECT_EQ(QueryText(config.BackupPath(), "PRAGMA quick_check;"), "ok");
    EXPECT_EQ(QueryText(config.BackupPath(), "SELECT CommsPort FROM GPS_Config WHERE RigId=" + std::to_string(id)),
              "COM" + std::to_string(kLinkSaves));
}

}  // namespace
