// The rig's tank figures reach the configuration database while the program
// runs: after each commit of the job store, at the latest every interval,
// and once more when the saver stops; only those two columns of the current
// rig's pod row, never a row whose stored values could not be read.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/TankFigureSaver.h"
#include "API/Platform/Numbers.h"
#include "tests/JobPersist/EngineTestKit.h"
#include "tests/Support/SqlQuery.h"
#include "tests/Support/TempDir.h"
#include "tests/Support/WaitUntil.h"

namespace {

class TankFigures : public ::testing::Test {
protected:
    void SetUp() override {
        config = std::make_unique<CConfigParams>(dir.Path());
        ASSERT_TRUE(config->IsUsable());
        ASSERT_TRUE(config->AddRig("POD A"));
        ASSERT_TRUE(config->AddRig("POD B"));
        a = config->GetRigByName("POD A");
        b = config->GetRigByName("POD B");
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        config->CurrentRig = a;
    }

    // A figure of a rig's pod row as another connection reads it.
    double Stored(const CRigParams* rig, const std::string& column) const {
        const std::string text = testsupport::QueryText(
            config->DatabasePath(), "SELECT " + column + " FROM Mistbox6106 WHERE RigId=" + std::to_string(rig->Id));
        return platform::ParseDouble(text).value_or(std::nan(""));
    }
    bool StoredAsInMemory(const CRigParams* rig) const {
        return Stored(rig, "TankLevel") == rig->Mistbox6106Params.TankLevel.load() &&
               Stored(rig, "TankUsed") == rig->Mistbox6106Params.TankUsed.load();
    }
    // As the kernel takes a pod reading's volume.
    static void Spray(CRigParams* rig, double litres) {
        rig->Mistbox6106Params.TankUsed = rig->Mistbox6106Params.TankUsed + litres;
        rig->Mistbox6106Params.TankLevel = rig->Mistbox6106Params.TankLevel - litres;
    }

    testsupport::TempDir dir;
    std::unique_ptr<CConfigParams> config;
    CRigParams* a = nullptr;
    CRigParams* b = nullptr;
};

TEST_F(TankFigures, EachStepWritesTheCurrentRigsChangedFiguresAndNothingElse) {
    CTankFigureSaver saver(*config, nullptr);
    // Nothing to write while the file holds what the rig has; then each change.
    EXPECT_FALSE(saver.SaveIfChanged());
    Spray(a, 12.25);
    EXPECT_TRUE(saver.SaveIfChanged());
    EXPECT_TRUE(StoredAsInMemory(a));
    EXPECT_EQ(Stored(a, "TankUsed"), 12.25);
    EXPECT_FALSE(saver.SaveIfChanged());

    // A setting the tank page edits stays as stored until that page saves it.
    a->Mistbox6106Params.TankAlarm = 35.0;
    Spray(a, 0.5);
    EXPECT_TRUE(saver.SaveIfChanged());
    EXPECT_EQ(Stored(a, "TankUsed"), 12.75);
    EXPECT_EQ(Stored(a, "TankLevel"), 5000.0 - 12.75);
    EXPECT_EQ(Stored(a, "TankAlarm"), 10.0);

    // Another job's rig: its row from now on; the first rig's keeps its last.
    Spray(a, 1.0);
    config->CurrentRig = b;
    Spray(b, 3.0);
    EXPECT_TRUE(saver.SaveIfChanged());
    EXPECT_TRUE(StoredAsInMemory(b));
    EXPECT_EQ(Stored(a, "TankUsed"), 12.75);

    // A tank refilled on the run screen.
    b->Mistbox6106Params.TankLevel = b->Mistbox6106Params.TankMax.load();
    b->Mistbox6106Params.TankUsed = 0.0;
    EXPECT_TRUE(saver.SaveIfChanged());
    EXPECT_EQ(Stored(b, "TankUsed"), 0.0);
    EXPECT_EQ(Stored(b, "TankLevel"), 5000.0);

    config->CurrentRig = nullptr;
    EXPECT_FALSE(saver.SaveIfChanged());
    EXPECT_EQ(saver.Writes(), 4u);
}

TEST_F(TankFigures, APodRowThatCouldNotBeReadIsNeverWritten) {
    const int32_t id = a->Id;
    config.reset();
    {
        DBConnection db;
        ASSERT_TRUE(db.Open(dir.Path() / ConfigDbFileName));
        ASSERT_TRUE(db.ExecBatch("UPDATE Mistbox6106 SET TankUsed='1,5', TankLevel=777.0 WHERE RigId=" +
                                 std::to_string(id) + ";"));
    }
    config = std::make_unique<CConfigParams>(dir.Path());
    ASSERT_TRUE(config->IsUsable());
    CRigParams* rig = config->GetRigById(id);
    ASSERT_NE(rig, nullptr);
    ASSERT_TRUE(rig->Mistbox6106Params.HasUnreadableRow());
    config->CurrentRig = rig;

    CTankFigureSaver saver(*config, nullptr);
    Spray(rig, 2.0);
    EXPECT_FALSE(saver.SaveIfChanged());
    EXPECT_EQ(testsupport::QueryText(config->DatabasePath(),
                                     "SELECT TankUsed || ' ' || TankLevel FROM Mistbox6106 WHERE RigId=" +
                                         std::to_string(id)),
              "1,5 777.0");
}

// The running saver: a commit of the job store brings the figures at once
// (the interval here is far too long to), Stop brings the last ones, and a
// commit after it reaches no one.
TEST_F(TankFigures, TheJobStoresCommitBringsTheFiguresAndStopTheLastOnes) {
    CJobStoreHolder store;
    ASSERT_TRUE(enginekit::InstallNewStore(store, dir.Path(), "tank.QVJ", 60000));

    auto saver = std::make_unique<CTankFigureSaver>(*config, &store, 600000);
    saver->Start();
    for (uint32_t id = 1; id <= 3; ++id) {
        Spray(a, 0.75);
        const CCoverageData record = enginekit::Coverage(id);
        ASSERT_TRUE(store.Save(&record));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return store.GetQueueLength() == 0; }));
        ASSERT_TRUE(store.Commit());
        EXPECT_TRUE(testsupport::WaitUntil([&] { return StoredAsInMemory(a); }))
            << "after record " << id << ": stored " << Stored(a, "TankUsed") << " l used, writes " << saver->Writes();
    }

    Spray(a, 4.0);
    saver->Stop();
    EXPECT_TRUE(StoredAsInMemory(a));
    saver.reset();
    const CCoverageData record = enginekit::Coverage(4);
    ASSERT_TRUE(store.Save(&record));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return store.GetQueueLength() == 0; }));
    EXPECT_TRUE(store.Commit());
    store.Stop();
}

TEST_F(TankFigures, WithoutRecordsTheIntervalBringsThem) {
    CTankFigureSaver saver(*config, nullptr, 20);
    saver.Start();
    Spray(a, 6.5);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return StoredAsInMemory(a); }));
}

}  // namespace
