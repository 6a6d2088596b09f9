// Which rig a headless run takes and what it records of it: a new job takes
// the last job's rig without adding any other to the configuration, and a
// job file the job list does not name still runs on the rig given.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/GlobalOptions.h"
#include "API/Config_Stuff/JobHistory.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/JobPersist/JobOpening.h"
#include "tests/Headless/ShortFieldRun.h"
#include "tests/Support/SqlQuery.h"
#include "tests/Support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using headlesstest::RunShortField;

std::vector<std::string> RigNamesOf(const CConfigParams& config) {
    std::vector<std::string> names;
    for (int i = 0; i < config.Rigs.Count(); ++i) names.push_back(config.Rigs.Objects(i)->Name.Get());
    return names;
}

// A configuration whose rigs are "SPRAYER 24" (the default rig renamed, as
// a driver does) and "SPREADER": no "DEFAULT".
void RenameDefaultRig(const fs::path& root) {
    CConfigParams config(root);
    CRigParams* rig = config.GetRigByName(kDefaultRigName);
    ASSERT_NE(rig, nullptr);
    rig->Name = "SPRAYER 24";
    ASSERT_TRUE(rig->Save(config.Db));
    ASSERT_TRUE(config.AddRig("SPREADER"));
}

TEST(HeadlessJobRig, ANewJobTakesTheLastJobsRigAndAddsNoOther) {
    testsupport::TempDir root;
    RenameDefaultRig(root.Path());
    const fs::path first = RunShortField(root.Path(), "", "SPREADER");
    {
        // The screen program opened that job last.
        CConfigParams config(root.Path());
        const CJobsHistory* history = FindJobsHistoryOfFile(config, first.filename().string());
        ASSERT_NE(history, nullptr);
        EXPECT_EQ(history->RigId, config.GetRigByName("SPREADER")->Id);
        config.Globals->LastJobId = history->Id;
        ASSERT_TRUE(config.Globals->Save(config.Db));
    }

    const fs::path second = RunShortField(root.Path(), "", "");
    EXPECT_EQ(testsupport::QueryText(second, "SELECT RigName FROM JobData"), "SPREADER");
    CConfigParams config(root.Path());
    EXPECT_EQ(RigNamesOf(config), (std::vector<std::string>{"SPRAYER 24", "SPREADER"}));
    const CJobsHistory* history = FindJobsHistoryOfFile(config, second.filename().string());
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->RigId, config.GetRigByName("SPREADER")->Id);
}

// A job file copied into the job folder by hand: the run takes the rig
// given and makes no record in the job list for it.
TEST(HeadlessJobRig, AJobTheListDoesNotNameRunsOnTheRigGiven) {
    testsupport::TempDir root;
    RenameDefaultRig(root.Path());
    const fs::path listed = RunShortField(root.Path(), "", "SPRAYER 24");
    const fs::path copy = listed.parent_path() / "COPIED.QVJ";
    fs::copy_file(listed, copy);

    RunShortField(root.Path(), copy.filename().string(), "SPREADER");
    EXPECT_EQ(testsupport::QueryText(copy, "SELECT RigName FROM JobData"), "SPREADER");
    CConfigParams config(root.Path());
    EXPECT_EQ(config.JobsHistoryList.Count(), 1);
    EXPECT_EQ(FindJobsHistoryOfFile(config, copy.filename().string()), nullptr);
    // The listed job keeps its own rig.
    EXPECT_EQ(FindJobsHistoryOfFile(config, listed.string())->RigId, config.GetRigByName("SPRAYER 24")->Id);
}

}  // namespace
