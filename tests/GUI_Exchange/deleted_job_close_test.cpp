// A job deleted while its history record is the current one: the run
// screen's close afterwards writes nothing through the freed record.
#include <gtest/gtest.h>

#include "API/Exchange/JobDeletion.h"
#include "tests/Support/Gui/MainFormFixture.h"

TEST(DeletedJobClose, TheRunScreenCloseSavesNothingThroughTheDeletedRecord) {
    testsupport::MainFormOptions o;
    o.RealApp = false;
    testsupport::MainFormFixture f(o);
    f.Start();
    CJobsHistory* current = f.Config->CurrentJobsHistory;
    ASSERT_NE(current, nullptr);
    const int32_t id = current->Id;
    ASSERT_TRUE(f.JobStore.Stop());

    const exchange::SJobDeletion d = exchange::DeleteStoredJob(*f.Config, current, f.Dir.Path());
    ASSERT_TRUE(d.Ok) << d.Detail;
    EXPECT_EQ(f.Config->CurrentJobsHistory, nullptr);
    EXPECT_FALSE(std::filesystem::exists(f.JobFile()));

    f.Close();
    EXPECT_EQ(f.Config->GetJobsHistoryById(id), nullptr);
    EXPECT_EQ(f.Config->GetRowCount("JobsHistories"), 0);
}
