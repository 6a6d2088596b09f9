// Deleting a stored job: files first, the jobs-history record only once the
// job file is gone.
#include <gtest/gtest.h>

#include <fstream>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Exchange/JobDeletion.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "tests/Support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Runs exchange::DeleteStoredJob against a real configuration in a temporary data root and checks
// both halves of a deletion: the files in the job folder and the record in memory and in the
// database. A test first gets a saved record from AddJob, with or without files on disk, and
// counts the table through StoredRows so that a change shows as a difference. The log folder and
// job folder are set up before the configuration opens.
class JobDeletionTest : public ::testing::Test {
protected:
    JobDeletionTest() {
        SetLogFolder(dir.Path());
        fs::create_directories(JobFolderOf(root));
        config = std::make_unique<CConfigParams>(root);
    }
    // The body runs before members are destroyed, so config closes while the log folder is still
    // set and dir still exists.
    ~JobDeletionTest() override {
        config.reset();
        SetLogFolder(fs::path());
    }

    // A history record whose stored path is from another machine; its file
    // and preview in the data root's job folder.
    CJobsHistory* AddJob(const std::string& name, const std::string& file, bool withFiles = true) {
        EXPECT_TRUE(config->AddJobsHistory(name));
        CJobsHistory* h = config->GetJobsHistoryByName(name);
        // For file "g" the record names a drive path ending in g.QVJ while the file lies in
        // JobFolderOf(root). Deletion can find it only by the file name, not by the stored folder.
        h->FilePathName = "C:\\Agrivue\\Jobs\\" + file + ".QVJ";
        EXPECT_TRUE(h->Save(config->Db));
        if (withFiles) {
            std::ofstream(JobFolderOf(root) / (file + ".QVJ")) << "job";
            std::ofstream(JobFolderOf(root) / (file + ".BMP")) << "bmp";
        }
        return h;
    }
    int StoredRows() { return config->GetRowCount("JobsHistories"); }

    // root is initialised from dir, so dir has to be declared first.
    testsupport::TempDir dir;
    fs::path root = dir / "data";
    std::unique_ptr<CConfigParams> config;
};

TEST_F(JobDeletionTest, RemovesFileThenPreviewThenRecord) {
    AddJob("KEEP", "k");
    CJobsHistory* job = AddJob("GO", "g");
    config->CurrentJobsHistory = config->GetJobsHistoryByName("KEEP");
    const int rows = StoredRows();

    const exchange::SJobDeletion d = exchange::DeleteStoredJob(*config, job, root);
    EXPECT_TRUE(d.Ok);
    EXPECT_TRUE(d.RecordRemoved);
    EXPECT_EQ(d.Error, "");
    EXPECT_FALSE(fs::exists(JobFolderOf(root) / "g.QVJ"));
    EXPECT_FALSE(fs::exists(JobFolderOf(root) / "g.BMP"));
    EXPECT_EQ(config->GetJobsHistoryByName("GO"), nullptr);
    EXPECT_EQ(StoredRows(), rows - 1);
    // Another job's files and the current record are untouched.
    EXPECT_TRUE(fs::exists(JobFolderOf(root) / "k.QVJ"));
    EXPECT_EQ(config->CurrentJobsHistory, config->GetJobsHistoryByName("KEEP"));
}

TEST_F(JobDeletionTest, AJobFileThatStaysKeepsRecordAndPreview) {
    // No files are made here: a plain s.QVJ would stop create_directories from making a folder of
    // that name.
    CJobsHistory* job = AddJob("STUCK", "s", false);
    // A folder with content where the job file is: it cannot be removed,
    // whoever runs the program.
    fs::create_directories(JobFolderOf(root) / "s.QVJ" / "inside");
    std::ofstream(JobFolderOf(root) / "s.BMP") << "bmp";
    const int rows = StoredRows();

    const exchange::SJobDeletion d = exchange::DeleteStoredJob(*config, job, root);
    EXPECT_FALSE(d.Ok);
    EXPECT_FALSE(d.RecordRemoved);
    EXPECT_EQ(d.Error, "THE JOB FILE COULD NOT BE DELETED");
    EXPECT_NE(d.Detail.find("s.QVJ"), std::string::npos);
    EXPECT_EQ(config->GetJobsHistoryByName("STUCK"), job);
    EXPECT_EQ(StoredRows(), rows);
    // The preview still being there shows that it is deleted only after the job file has gone.
    EXPECT_TRUE(fs::exists(JobFolderOf(root) / "s.BMP"));
}

TEST_F(JobDeletionTest, FilesAlreadyGoneStillRemoveTheRecord) {
    // Nothing was written for "x", so a missing file has to count as already deleted. A null
    // record, tried last, is an error instead.
    CJobsHistory* job = AddJob("GONE", "x", false);
    const exchange::SJobDeletion d = exchange::DeleteStoredJob(*config, job, root);
    EXPECT_TRUE(d.Ok);
    EXPECT_EQ(config->GetJobsHistoryByName("GONE"), nullptr);
    EXPECT_FALSE(exchange::DeleteStoredJob(*config, nullptr, root).Ok);
}

TEST_F(JobDeletionTest, TheCurrentRecordIsClearedAndNeverSavedAgain) {
    CJobsHistory* job = AddJob("OPEN", "o");
    config->CurrentJobsHistory = job;
    const int rows = StoredRows();

    ASSERT_TRUE(exchange::DeleteStoredJob(*config, job, root).Ok);
    EXPECT_EQ(config->CurrentJobsHistory, nullptr);
    // Saving everything (as the program's close does) brings nothing back.
    EXPECT_TRUE(config->SaveAll());
    EXPECT_EQ(StoredRows(), rows - 1);
    // The first configuration is closed before the second opens the same root, so the lookup sees
    // only what was stored.
    config.reset();
    CConfigParams reopened(root);
    EXPECT_EQ(reopened.GetJobsHistoryByName("OPEN"), nullptr);
}

TEST_F(JobDeletionTest, RemovingARecordNotInTheListChangesNothing) {
    // This object lives on the stack and was not added, so the list must refuse it without
    // clearing the current record.
    CJobsHistory stranger(99);
    stranger.Name = "STRANGER";
    CJobsHistory* job = AddJob("MINE", "m");
    config->CurrentJobsHistory = job;
    EXPECT_FALSE(config->RemoveJobsHistory(&stranger));
    EXPECT_FALSE(config->RemoveJobsHistory(nullptr));
    EXPECT_EQ(config->CurrentJobsHistory, job);
    EXPECT_EQ(config->GetJobsHistoryByName("MINE"), job);
}

}  // namespace
