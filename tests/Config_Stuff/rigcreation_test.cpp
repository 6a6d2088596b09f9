// A new rig made as the machine setup page makes it: defaults, the next Id,
// and the GPS settings of the rig in use saved under the new rig's own key.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/RigCreation.h"
#include "tests/Config_Stuff/ConfigTestKit.h"
#include "tests/Support/TempDir.h"

namespace {

using configkit::ExecOn;
using configkit::Options;
using configkit::QueryText;

// Fixture with a real configuration database in a temporary directory. Checks on the rig objects
// show what is in memory, while Gps() and QueryText() take the file path and show what was
// actually stored.
class RigCreationTest : public ::testing::Test {
protected:
    void SetUp() override {
        config = std::make_unique<CConfigParams>(root.Path(), Options(nullptr));
        inUse = config->GetRigByName("DEFAULT");
        ASSERT_NE(inUse, nullptr);
        inUse->GPSParams.CommsPort = "COM7";
        inUse->GPSParams.BaudRateEnum = 5;
        inUse->GPSParams.HDOP_Alarm = 2.5;
        inUse->GPSParams.Sats_Alarm = 6;
        // Stored now, so rig 1 has a COM7 row in the file; the AntOffset and CurrentRig set below
        // are not saved here.
        ASSERT_TRUE(inUse->GPSParams.Save(config->Db));
        inUse->LayoutParams.AntOffset = 1.5;
        config->CurrentRig = inUse;
    }
    std::filesystem::path File() const { return root / ConfigDbFileName; }
    std::string Gps(const std::string& column, int rigId) const {
        return QueryText(File(), "SELECT " + column + " FROM GPS_Config WHERE RigId=" + std::to_string(rigId))
            .value_or("<none>");
    }

    // Declared before config and so destroyed after it: the directory outlives the open database.
    testsupport::TempDir root;
    std::unique_ptr<CConfigParams> config;
    CRigParams* inUse = nullptr;
};

TEST_F(RigCreationTest, TheNewRigTakesTheGpsOfTheRigInUseUnderItsOwnKey) {
    ASSERT_TRUE(CreateRigLikeCurrent(*config, "SEEDER"));
    CRigParams* rig = config->GetRigByName("SEEDER");
    ASSERT_NE(rig, nullptr);
    EXPECT_EQ(rig->Id, 2);
    // The copy must not bring RigId 1 along, or saving it would write to the row of the rig in
    // use.
    EXPECT_EQ(rig->GPSParams.RigId, 2);
    EXPECT_EQ(rig->GPSParams.CommsPort.Get(), "COM7");
    EXPECT_EQ(rig->GPSParams.BaudRateEnum, 5);
    EXPECT_EQ(rig->GPSParams.Sats_Alarm, 6);
    // Everything else starts from the defaults, not from the rig in use.
    EXPECT_EQ(rig->LayoutParams.AntOffset, 0.0);
    EXPECT_EQ(rig->ControlType.load(), ect_SCREEN);
    EXPECT_EQ(config->CurrentRig.Get(), inUse) << "the rig in use stays";

    EXPECT_EQ(Gps("CommsPort", 2), "COM7");
    EXPECT_EQ(Gps("BaudRateEnum", 2), "5");
    EXPECT_EQ(Gps("Sats_Alarm", 2), "6");
    EXPECT_EQ(Gps("CommsPort", 1), "COM7") << "the rig in use keeps its own row";
    EXPECT_EQ(QueryText(File(), "SELECT count(*) FROM GPS_Config"), "2");
}

TEST_F(RigCreationTest, WithoutARigInUseTheDefaultsStay) {
    config->CurrentRig = nullptr;
    ASSERT_TRUE(CreateRigLikeCurrent(*config, "SEEDER"));
    EXPECT_EQ(config->GetRigByName("SEEDER")->GPSParams.CommsPort.Get(), "COM1");
    // The row for rig 2 is written even with nothing to copy.
    EXPECT_EQ(Gps("CommsPort", 2), "COM1");
}

TEST_F(RigCreationTest, AnExistingNameIsLeftAlone) {
    inUse->GPSParams.CommsPort = "COM3";  // in memory only
    EXPECT_TRUE(CreateRigLikeCurrent(*config, "DEFAULT"));
    EXPECT_EQ(config->RigList.Count(), 1);
    // The call answers true without saving: COM3 stays in memory and the file still holds COM7.
    EXPECT_EQ(Gps("CommsPort", 1), "COM7");
}

TEST_F(RigCreationTest, FailedSavesAnswerFalseAndKeepTheRigForTheNextFullSave) {
    struct Case {
        const char* name;
        const char* trigger;
    };
    const Case cases[] = {
        {"the rig itself", "CREATE TRIGGER nope BEFORE INSERT ON Rigs BEGIN SELECT RAISE(ABORT, 'no'); END;"},
        {"the GPS settings", "CREATE TRIGGER nope BEFORE UPDATE ON GPS_Config BEGIN SELECT RAISE(ABORT, 'no'); END;"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh name, because a rig kept after a failure would count as existing
        // and the call would answer true.
        const std::string name = "RIG " + std::to_string(++n);
        ASSERT_TRUE(ExecOn(File(), c.trigger));
        EXPECT_FALSE(CreateRigLikeCurrent(*config, name));
        ASSERT_NE(config->GetRigByName(name), nullptr) << "kept in the list";
        // Dropped so that the next case fails only at its own step and the final SaveAll can
        // succeed.
        ASSERT_TRUE(ExecOn(File(), "DROP TRIGGER nope;"));
    }
    EXPECT_TRUE(config->SaveAll());
    // DEFAULT, RIG 1 and RIG 2.
    EXPECT_EQ(QueryText(File(), "SELECT count(*) FROM Rigs"), "3");
    // The copied settings outlived the failed update in memory, so SaveAll could store them.
    EXPECT_EQ(Gps("CommsPort", config->GetRigByName("RIG 2")->Id), "COM7");
}

}  // namespace
