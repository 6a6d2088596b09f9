// The create-and-load page through its own loop: a new job on the rig
// "DEFAULT", a rig that cannot be added, a corrupted file, the percent
// read-out and the keys it swallows.
#include <gtest/gtest.h>

#include <fstream>

#include "API/JobPersist/JobOpening.h"
#include "GUI_2/Jobs/JobCreateLoad.h"
#include "tests/GUI_Jobs/JobPagesFixture.h"

namespace {

using jobtest::JobPagesFixture;

// Every rig with the default name is renamed first, so the load cannot find one and has to add it.
// The empty file name makes the page create a job; the file name it picked is read back from the
// page afterwards.
TEST(JobLoadPage, ANewJobStartsOnTheDefaultRigWithItsFirstRecords) {
    JobPagesFixture f;
    while (CRigParams* rig = f.config.GetRigByName(kDefaultRigName)) rig->Name = "RENAMED";
    TJobCreateLoadForm page(nullptr, f.Env(), "");
    EXPECT_EQ(page.TitlePanel->GetCaption(), "CREATING JOB");
    page.exec();
    ASSERT_TRUE(page.Loaded()) << page.StoreErrorText;
    EXPECT_FALSE(page.JobFileName.empty());
    EXPECT_TRUE(std::filesystem::exists(f.JobFolder() / page.JobFileName));
    ASSERT_NE(f.config.CurrentRig.Get(), nullptr);
    EXPECT_EQ(f.config.CurrentRig->Name.Get(), kDefaultRigName);
    EXPECT_EQ(f.job.JobHeader.RigName, kDefaultRigName);
    EXPECT_NE(f.job.GetLatestSectionData(), nullptr);
    EXPECT_NE(f.job.GetLatestSundryData(), nullptr);
    EXPECT_TRUE(f.store.IsOpen());
}

// The load needs a rig the configuration lacks, and the configuration database refuses the write
// that would add it. The store must then be closed and the current rig must be the same object as
// before.
TEST(JobLoadPage, ARigThatCannotBeAddedFailsTheLoadAndKeepsThePreviousRig) {
    JobPagesFixture f;
    f.AddJob("N1", "NORTH", "TOP", "SPRAYING", "RIG A");
    {
        // The block closes the job file before the page opens it.
        testsupport::JobFileWriter job(f.JobFolder() / "N1.QVJ", false, false);
        job.Exec("UPDATE JobData SET RigName = 'NEW RIG';");
    }
    CRigParams* before = f.config.GetRigByName("RIG A");
    f.config.CurrentRig = before;
    // SQLite still answers reads under query_only, so looking the rig up works and only adding it
    // fails.
    f.config.Db->ExecBatch("PRAGMA query_only=1;");
    TJobCreateLoadForm page(nullptr, f.Env(), "N1.QVJ");
    page.exec();
    f.config.Db->ExecBatch("PRAGMA query_only=0;");
    EXPECT_FALSE(page.Loaded());
    EXPECT_EQ(page.StoreErrorText, TJobCreateLoadForm::kRigFailedText);
    EXPECT_FALSE(f.store.IsOpen());
    EXPECT_EQ(f.config.CurrentRig.Get(), before);
}

TEST(JobLoadPage, ACorruptedFileClosesThePageWithTheStoresError) {
    JobPagesFixture f;
    f.AddJob("N1", "NORTH", "TOP", "SPRAYING", "RIG A");
    {
        // Opening for both input and output keeps the existing contents. Bytes 100 to 3099 are
        // overwritten, which leaves SQLite's 100-byte file header intact and damages the first
        // page's content right behind it.
        std::fstream file(f.JobFolder() / "N1.QVJ", std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(100);
        file << std::string(3000, 'x');
    }
    TJobCreateLoadForm page(nullptr, f.Env(), "N1.QVJ");
    EXPECT_EQ(page.TitlePanel->GetCaption(), "LOADING JOB");
    page.exec();
    EXPECT_FALSE(page.Loaded());
    EXPECT_TRUE(page.Failed);
    EXPECT_FALSE(page.StoreErrorText.empty());
    EXPECT_FALSE(f.store.IsOpen());
}

// The page is never run here: progress and keys are handed straight to its methods, so no job N1
// has to exist.
TEST(JobLoadPage, PercentAndKeys) {
    struct Case {
        int total, done;
        const char* text;
        int bar;
    };
    // 254 of 400 reads 63.50%. A total of 0 reads 0.00% instead of dividing by zero, and 12 of 10
    // reads 120.00% while the bar stops at its maximum of 10.
    const Case cases[] = {{1, 0, "0.00%", 0}, {0, 0, "0.00%", 0}, {400, 254, "63.50%", 254}, {10, 12, "120.00%", 10}};
    JobPagesFixture f;
    TJobCreateLoadForm page(nullptr, f.Env(), "N1.QVJ");
    // Before the store reported anything.
    EXPECT_EQ(page.PercentPanel->GetCaption(), "0.00%");
    for (const Case& c : cases) {
        page.ShowProgress(c.total, c.done);
        EXPECT_EQ(page.PercentPanel->GetCaption(), c.text);
        EXPECT_EQ(page.ProgressBar1->value(), c.bar);
    }
    for (WORD key : {WORD(VK_ESCAPE), WORD(VK_RETURN), WORD('W'), WORD('D'), WORD(VK_F6)}) {
        for (TShiftState shift : {TShiftState(0), kKeypad}) {
            WORD k = key;
            // The handler takes the key by reference and sets it to 0 to swallow it, so FormKeyUp
            // needs the key put back first.
            page.FormKeyDown(k, shift);
            EXPECT_EQ(k, 0);
            k = key;
            page.FormKeyUp(k, shift);
            EXPECT_EQ(k, 0);
        }
    }
    EXPECT_TRUE(page.NegativeButton->isHidden());
    EXPECT_TRUE(page.PositiveButton->isHidden());
}

}  // namespace
