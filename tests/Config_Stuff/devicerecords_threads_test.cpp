// A link thread writing the records' run-time members while the screen
// thread saves, loads, copies and compares the same records.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "API/Config_Stuff/AutoSteerParams.h"
#include "API/Config_Stuff/DBConnection.h"
#include "API/Config_Stuff/GPSParams.h"
#include "API/Config_Stuff/HydTableParams.h"
#include "API/Config_Stuff/LayoutParams.h"
#include "API/Config_Stuff/MistboxParams.h"
#include "API/Config_Stuff/SprayControllerParams.h"
#include "API/Config_Stuff/VRC8000Params.h"
#include "API/Config_Stuff/VRC8500Params.h"
#include "tests/Support/TempDir.h"

namespace {

TEST(DeviceRecordThreads, LinkWritesWhileTheScreenSavesCopiesAndCompares) {
    testsupport::TempDir dir;
    DBConnection db;
    ASSERT_TRUE(db.Open(dir / "Tessarow.QVD"));

    CAutoSteerParams steer(1);
    CGPSParams gps(1);
    CMistbox6106Params pod(1);
    CVRC8000Params vrc8000(1);
    CVRC8500Params vrc8500(1);
    CHydTableParams hyd(1);
    CLayoutParams layout(1);
    CSprayController7300Params spray(1);

    std::atomic<bool> stop{false};
    std::atomic<int> passes{0};
    std::thread link([&] {
        for (int i = 0; !stop || passes < 20; ++i) {
            // GPS link: the reply fields, the gyros, the port.
            steer.AdcValue = 500 + i % 7;
            steer.SentenceCount++;
            steer.Gyro1.AddReading(0.0, 500 + i % 3);
            steer.Gyro3.AddReading(0.1, 1024 - (520 + i % 5));
            gps.CommsPort = (i % 2) ? "COM2" : "COM1";
            // Kernel: steer command, tank readings, valve tuning.
            steer.SteerWheelTarget = 480 + i % 40;
            pod.TankLevel = pod.TankLevel - 0.5;
            pod.TankUsed += 0.5;
            pod.FlushVolume += 0.5;
            hyd.SetSteeringMax(10.0 + i % 20);
            (void)hyd.GetXForY(3.0);
            (void)(layout.Direction == 0 ? 270.0 : 90.0);
            // Spray-controller link: the rate it sends, and whether it may.
            if (spray.ControlRate) (void)(spray.TargetRate * 10.0);
            // Variable-rate links: live values and bin contents.
            vrc8000.VersionText = std::string("V").append(std::to_string(i % 10));
            vrc8000.WorkRate = i * 0.5;
            vrc8000.Bin2->BinLevel = 1000.0 - i;
            vrc8000.Bin2->DriveState = i % 7;
            vrc8500.tPodState = static_cast<uint8_t>(i % 2);
            vrc8500.LiquidPressure[1] = i * 0.25;
            vrc8500.Bin4->ActualRate = i * 0.125;
            vrc8500.VersionText = "8500/" + std::to_string(i % 3);
        }
    });

    CAutoSteerParams steerCopy(1);
    CMistbox6106Params podCopy(1);
    CVRC8000Params vrcCopy(1);
    CVRC8500Params vrc8500Copy(1);
    CHydTableParams hydCopy(1);
    CLayoutParams layoutCopy(1);
    for (int i = 0; i < 40; ++i) {
        EXPECT_TRUE(steer.Save(&db));
        EXPECT_TRUE(gps.Save(&db));
        EXPECT_TRUE(pod.Save(&db));
        EXPECT_TRUE(vrc8000.SaveAll(&db));
        EXPECT_TRUE(vrc8500.SaveAll(&db));
        EXPECT_TRUE(hyd.Save(&db));
        // The screen toggles the run-line side; the kernel reads it.
        layout.Direction = layout.Direction == 0 ? 1 : 0;
        EXPECT_TRUE(layout.Save(&db));
        EXPECT_TRUE(layout.Load(&db));
        // The rate page sets the target rate and switches rate control.
        spray.TargetRate = 10.0 + i;
        spray.ControlRate = i % 2 == 0;
        EXPECT_TRUE(spray.Save(&db));
        layoutCopy.CopyFrom(layout);
        steerCopy.CopyFrom(steer);
        podCopy.CopyFrom(pod);
        vrcCopy.CopyFrom(vrc8000);
        vrc8500Copy.CopyFrom(vrc8500);
        hydCopy.CopyFrom(hyd);
        (void)steer.Equals(steerCopy);
        (void)vrc8000.Equals(vrcCopy);
        (void)vrc8500.Differs(vrc8500Copy);
        EXPECT_TRUE(gps.Load(&db));
        std::string port = gps.CommsPort;
        EXPECT_TRUE(port == "COM1" || port == "COM2") << port;
        std::string version = vrc8000.VersionText;
        EXPECT_EQ(version.size(), 2u);
        ++passes;
    }
    stop = true;
    link.join();
    EXPECT_GT(steer.SentenceCount.load(), 0u);
}

}  // namespace
