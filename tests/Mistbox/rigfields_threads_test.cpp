// The fields of the rig in use that the setup pages commit while the pod
// link (through its settings snapshot), the dispatch clock and the kernel
// read them on their own threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "API/Config_Stuff/DBConnection.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Mistbox/PodLinkEnvironment.h"
#include "tests/Support/TempDir.h"

namespace {

TEST(RigFieldsThreads, PagesCommitWhileTheLinksAndTheKernelRead) {
    testsupport::TempDir dir;
    DBConnection db;
    ASSERT_TRUE(db.Open(dir / "Tessarow.QVD"));
    CRigParams rig(1);
    rig.Name = "SPRAYER";
    rig.ControlType = ect_AUTO_SPRAY_BOOM_6110;

    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!stop || reads < 50) {
            const TPodRigSettings s = PodRigSettingsFrom(rig);
            EXPECT_GE(s.NumberOfSections, 1);
            EXPECT_LE(s.NumberOfSections, 15);
            EXPECT_GE(s.TotalWidthMetres, 0.0);
            (void)rig.IsAsciiPodVariant();
            (void)(rig.AutoSteerParams.Type == 1);
            (void)(rig.Mistbox6106Params.PPL * rig.Mistbox6106Params.TargetRate);
            (void)(rig.Mistbox6106Params.TankMax - rig.Mistbox6106Params.RateStep);
            ++reads;
        }
    });

    CRigParams saved(1);
    for (int i = 0; i < 200; ++i) {
        rig.ExternalLightBar.Brightness = i % 2 ? kLightBarAsciiMark : kLightBarDefaultBrightness;
        rig.AutoSteerParams.Type = static_cast<uint8_t>(i % 2);
        rig.SectionParams.NumberOfSections = 1 + i % 15;
        rig.SectionParams.Width[static_cast<size_t>(i % 15)] = 0.5 + i % 7;
        rig.Mistbox6106Params.PPL = 20.0 + i;
        rig.Mistbox6106Params.TargetRate = 50.0 + i;
        rig.Mistbox6106Params.RateStep = 1.0 + i % 5;
        rig.Mistbox6106Params.TankMax = 1000.0 + i;
        if (i % 20 == 0) {
            EXPECT_TRUE(rig.SaveAll(&db));
            saved.CopyFrom(rig);
            EXPECT_FALSE(saved.Differs(rig));
        }
    }
    stop = true;
    reader.join();

    // What was saved reads back whole, the shared fields included.
    CRigParams loaded(1);
    loaded.LoadAll(&db);  // false: no bin has a product chosen
    EXPECT_EQ(loaded.SectionParams.NumberOfSections.load(), saved.SectionParams.NumberOfSections.load());
    EXPECT_EQ(loaded.SectionParams.GetTotalWidth(), saved.SectionParams.GetTotalWidth());
    EXPECT_EQ(loaded.ExternalLightBar.Brightness.load(), saved.ExternalLightBar.Brightness.load());
    EXPECT_EQ(loaded.AutoSteerParams.Type.load(), saved.AutoSteerParams.Type.load());
    EXPECT_EQ(loaded.Mistbox6106Params.PPL.load(), saved.Mistbox6106Params.PPL.load());
    EXPECT_EQ(loaded.Mistbox6106Params.TankMax.load(), saved.Mistbox6106Params.TankMax.load());
}

}  // namespace
