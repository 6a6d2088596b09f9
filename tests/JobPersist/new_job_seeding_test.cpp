// A new job's start: the header's names and the records taken over from
// the last job (or the defaults of a first job), checked after the new
// job's store has stopped and the job was loaded again from its file; then
// the jobs-history record that puts it into the job list.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <functional>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobOpening.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/NewJobSeeding.h"
#include "API/JobPersist/WorkCollection.h"
#include "tests/Support/JobFileMaker.h"
#include "tests/Support/KernelFixture.h"
#include "tests/Support/SqlQuery.h"
#include "tests/Support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// A data root with its configuration, and NEW's steps on a job in it.
class NewJobWorld {
public:
    testsupport::TempDir Root;
    CConfigParams Config{Root.Path()};
    CWorkCollection Work;
    CJobCollection Job;
    CJobStoreHolder Store;
    std::string FileName;

    NewJobWorld() {
        // The configuration's own rig of that name; a first job runs on it.
        EXPECT_TRUE(Config.AddRig(kDefaultRigName));
    }

    // Empties the name lists in memory (a configuration without farms,
    // fields or activities).
    void EmptyNameLists() {
        Config.Picklists.FarmList.Clear();
        Config.Picklists.FieldList.Clear();
        Config.Picklists.ActivityList.Clear();
    }

    int32_t FarmId(const std::string& name) {
        const CFarm* f = Config.Picklists.GetFarmByName(name);
        return f ? f->Id : -1;
    }

    // An earlier job's file in the job folder, recorded as the last job
    // opened. `write` fills it.
    template <class Write>
    fs::path MakeLastJob(const std::string& farm, const std::string& field, const std::string& activity,
                         const std::string& rig, Write write) {
        const fs::path file = JobFolderOf(Root.Path()) / "20260101120000.QVJ";
        fs::create_directories(file.parent_path());
        {
            testsupport::JobFileWriter w(file);
            write(w);
        }
        EXPECT_TRUE(Config.AddJobsHistory("LAST JOB"));
        CJobsHistory* h = Config.GetJobsHistoryByName("LAST JOB");
        // Stored where the data root once was: found in today's job folder.
        h->FilePathName = "C:\\OLD\\Jobs\\20260101120000.QVJ";
        h->FarmId = FarmId(farm);
        const CField* f = Config.Picklists.GetFieldByName(h->FarmId, field);
        h->FieldId = f ? f->Id : 999;
        const CActivity* a = Config.Picklists.GetActivityByName(activity);
        h->ActivityId = a ? a->Id : 999;
        const CRigParams* r = Config.GetRigByName(rig);
        h->RigId = r ? r->Id : 999;
        Config.Globals->LastJobId = h->Id;
        return file;
    }

    // NEW up to the job setup page: the store makes the file, the first
    // records go in, the job is seeded and its header queued.
    void CreateAndSeed() {
        Create();
        Seed();
    }

    void Seed() {
        FillNewJobHeader(Config, Job, &Store);
        Store.Update(&Job.JobHeader);
    }

    void Create() {
        FileName.clear();
        Store.Install(testsupport::StartJobStore(JobFolderOf(Root.Path()), FileName, &Work, &Job));
        CRigParams* rig = ChooseJobRig(Config, Job);
        ASSERT_NE(rig, nullptr);
        AddFirstJobRecords(*rig, Job, &Store);
    }

    // Stops the store (everything queued is written) and loads the job
    // again from its file into `into`.
    void StopAndReload(CJobCollection& into, CWorkCollection& work) {
        Store.Stop();
        auto engine = testsupport::OpenJobStore(JobFolderOf(Root.Path()) / FileName, work, into);
        engine->Stop();
    }
};

void ExpectResetBin(const CBinData* b, int32_t n) {
    ASSERT_NE(b, nullptr) << "bin " << n;
    const CBinData reset;
    EXPECT_EQ(b->BinNum, n);
    EXPECT_EQ(b->TargetRate, reset.TargetRate);
    EXPECT_EQ(b->TankMax, reset.TankMax);
    EXPECT_EQ(b->CalFactor, reset.CalFactor);
    EXPECT_EQ(b->Area, 0.0);
}

TEST(NewJobSeeding, WithoutALastJobTheNamesComeFromTheListsOrTheFixedDefaults) {
    struct Case {
        const char* name;
        std::function<void(NewJobWorld&)> lists;
        const char* farm;
        const char* field;
        const char* activity;
    };
    const Case cases[] = {
        {"first job ever", [](NewJobWorld&) {}, "FARM1", "FIELD1", "SPRAYING"},
        {"the first farm's own first field",
         [](NewJobWorld& w) {
             ASSERT_TRUE(w.Config.AddFarm("ALPHA"));
             ASSERT_TRUE(w.Config.AddFarm("BETA"));
             // The lists are in name order: B1 comes first, but ALPHA's is Z1.
             ASSERT_TRUE(w.Config.AddField(w.FarmId("BETA"), "B1"));
             ASSERT_TRUE(w.Config.AddField(w.FarmId("ALPHA"), "Z1"));
             ASSERT_TRUE(w.Config.AddActivity("CULTIVATING"));
         },
         "ALPHA", "Z1", "CULTIVATING"},
        {"a first farm without fields",
         [](NewJobWorld& w) {
             ASSERT_TRUE(w.Config.AddFarm("ALPHA"));
             ASSERT_TRUE(w.Config.AddFarm("BETA"));
             ASSERT_TRUE(w.Config.AddField(w.FarmId("BETA"), "B1"));
         },
         "ALPHA", "FIELD1", "SPRAYING"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewJobWorld w;
        w.EmptyNameLists();
        c.lists(w);
        w.Create();
        CRigParams* current = w.Config.CurrentRig.Get();
        w.Seed();
        EXPECT_EQ(w.Job.JobHeader.FarmName, c.farm);
        EXPECT_EQ(w.Job.JobHeader.FieldName, c.field);
        EXPECT_EQ(w.Job.JobHeader.ActivityName, c.activity);
        EXPECT_EQ(w.Job.JobHeader.RigName, kDefaultRigName);
        EXPECT_EQ(w.Config.CurrentRig.Get(), current);

        CJobCollection loaded;
        CWorkCollection work;
        w.StopAndReload(loaded, work);
        EXPECT_EQ(loaded.JobHeader.FarmName, c.farm);
        EXPECT_EQ(loaded.JobHeader.FieldName, c.field);
        EXPECT_EQ(loaded.JobHeader.RigName, kDefaultRigName);
        for (int32_t n = 1; n <= 4; ++n) {
            ExpectResetBin(loaded.FindBinData(n), n);
            EXPECT_EQ(loaded.FindBinData(n)->Id, static_cast<uint32_t>(n));
        }
        EXPECT_EQ(loaded.BinProdRecords.GetCount(), 0);
    }
}

// What the last job holds: its newest sundry (Id 5), weather and section
// records, bins 1 to 4 in several versions and two bin products.
void WriteLastJob(testsupport::JobFileWriter& f) {
    for (uint32_t id : {1u, 5u}) {
        CSundryData s(id);
        s.Operator = id == 5 ? "SMITH" : "JONES";
        s.Comments = "WINDY AFTERNOON";
        s.SoilConditions = "DRY";
        f.Insert(s);
    }
    CWeatherData weather(3);
    weather.Temperature = 24.5;
    weather.WindDirection = "NW";
    f.Insert(weather);
    CSectionData sections(2);
    const double widths[3] = {4.0, 8.0, 4.0};
    sections.SetSections(3, widths);
    f.Insert(sections);
    // Bin 1: an older and a newer version; bins 2 to 4 once each.
    uint32_t id = 1;
    for (int32_t bin : {1, 1, 2, 3, 4}) {
        CBinData b(id++);
        b.BinNum = bin;
        b.TargetRate = 100.0 + bin + id;
        b.RateStep = 2.5;
        b.TankMax = 3000.0;
        b.CalFactor = 150.0 + bin;
        b.Area = 12.0;
        b.Weight = 800.0;
        b.LoadArea = 6.0;
        f.Insert(b);
    }
    for (uint32_t p : {7u, 9u}) {
        CBinProdData prod(p);
        prod.BinNum = p == 7 ? 1 : 2;
        prod.Name = p == 7 ? "UREA" : "DAP";
        prod.DefaultRate = 80.0;
        f.Insert(prod);
    }
}

TEST(NewJobSeeding, ALastJobGivesItsNamesRigAndRecordsWhichReachTheNewFile) {
    NewJobWorld w;
    ASSERT_TRUE(w.Config.AddFarm("NORTH"));
    ASSERT_TRUE(w.Config.AddField(w.FarmId("NORTH"), "RIVER"));
    ASSERT_TRUE(w.Config.AddActivity("FERTILISING"));
    ASSERT_TRUE(w.Config.AddRig("SEEDER"));
    w.MakeLastJob("NORTH", "RIVER", "FERTILISING", "SEEDER", WriteLastJob);
    w.CreateAndSeed();
    EXPECT_EQ(w.Job.JobHeader.FarmName, "NORTH");
    EXPECT_EQ(w.Job.JobHeader.FieldName, "RIVER");
    EXPECT_EQ(w.Job.JobHeader.ActivityName, "FERTILISING");
    EXPECT_EQ(w.Job.JobHeader.RigName, "SEEDER");
    EXPECT_EQ(w.Config.CurrentRig.Get(), w.Config.GetRigByName("SEEDER"));
    // In memory the new job holds one record of each kind, record 1.
    EXPECT_EQ(w.Job.SundryRecords.GetCount(), 1);
    EXPECT_EQ(w.Job.GetLatestSundryData()->Operator, "SMITH");

    CJobCollection loaded;
    CWorkCollection work;
    w.StopAndReload(loaded, work);
    EXPECT_EQ(loaded.JobHeader.RigName, "SEEDER");
    const CSundryData* sundry = loaded.GetLatestSundryData();
    ASSERT_NE(sundry, nullptr);
    EXPECT_EQ(sundry->Id, 1u);
    EXPECT_EQ(sundry->Operator, "SMITH");
    EXPECT_EQ(sundry->Comments, "WINDY AFTERNOON");
    EXPECT_EQ(sundry->SoilConditions, "DRY");
    EXPECT_EQ(loaded.SundryRecords.GetCount(), 1);
    ASSERT_NE(loaded.GetLatestWeatherData(), nullptr);
    EXPECT_EQ(loaded.GetLatestWeatherData()->Id, 1u);
    EXPECT_EQ(loaded.GetLatestWeatherData()->WindDirection, "NW");
    EXPECT_DOUBLE_EQ(loaded.GetLatestWeatherData()->Temperature, 24.5);
    ASSERT_NE(loaded.GetLatestSectionData(), nullptr);
    EXPECT_EQ(loaded.GetLatestSectionData()->GetNumSections(), 3);
    EXPECT_DOUBLE_EQ(loaded.GetLatestSectionData()->GetSectionWidth(1), 8.0);

    for (int32_t n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const CBinData* b = loaded.FindBinData(n);
        ASSERT_NE(b, nullptr);
        // The newest version of bin 1 is Id 2; bins 2 to 4 are Ids 3 to 5.
        EXPECT_EQ(b->Id, static_cast<uint32_t>(n + 1));
        EXPECT_DOUBLE_EQ(b->TargetRate, 100.0 + n + n + 2);
        EXPECT_DOUBLE_EQ(b->RateStep, 2.5);
        EXPECT_DOUBLE_EQ(b->TankMax, 3000.0);
        EXPECT_DOUBLE_EQ(b->CalFactor, 150.0 + n);
        EXPECT_EQ(b->Area, 0.0);
        EXPECT_EQ(b->Weight, 0.0);
        EXPECT_DOUBLE_EQ(b->LoadArea, n == 1 ? 0.0 : 6.0);
    }
    ASSERT_EQ(loaded.BinProdRecords.GetCount(), 2);
    ASSERT_NE(loaded.BinProdRecords.Find(7, 0), nullptr);
    EXPECT_EQ(loaded.BinProdRecords.Find(7, 0)->Name, "UREA");
    EXPECT_EQ(loaded.BinProdRecords.Find(9, 0)->BinNum, 2);
}

TEST(NewJobSeeding, ANameThatNoLongerExistsTakesTheFirstJobsValueAndTheOthersStay) {
    NewJobWorld w;
    ASSERT_TRUE(w.Config.AddFarm("NORTH"));
    ASSERT_TRUE(w.Config.AddField(w.FarmId("NORTH"), "RIVER"));
    ASSERT_TRUE(w.Config.AddField(w.FarmId("NORTH"), "HILL"));
    ASSERT_TRUE(w.Config.AddRig("SEEDER"));
    // The last job's field and rig were deleted since.
    w.MakeLastJob("NORTH", "GONE", "SEEDING", "GONE", WriteLastJob);
    w.Create();
    CRigParams* before = w.Config.CurrentRig.Get();
    w.Seed();
    EXPECT_EQ(w.Job.JobHeader.FarmName, "NORTH");
    EXPECT_EQ(w.Job.JobHeader.FieldName, "HILL");  // the farm's first field (name order)
    EXPECT_EQ(w.Job.JobHeader.ActivityName, "SEEDING");
    EXPECT_EQ(w.Job.JobHeader.RigName, kDefaultRigName);
    EXPECT_EQ(w.Config.CurrentRig.Get(), before);
    EXPECT_EQ(w.Job.GetLatestSundryData()->Operator, "SMITH");  // the records still come over
}

TEST(NewJobSeeding, AnUnreadableLastJobFileGivesTheResetValues) {
    for (bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "not a job file" : "file missing");
        NewJobWorld w;
        const fs::path file = w.MakeLastJob("Fm1", "Fld1", "SPRAYING", kDefaultRigName, WriteLastJob);
        fs::remove(file);
        if (damaged) {
            std::FILE* f = std::fopen(file.c_str(), "wb");
            std::fputs("this is not a database", f);
            std::fclose(f);
        }
        w.CreateAndSeed();
        CJobCollection loaded;
        CWorkCollection work;
        w.StopAndReload(loaded, work);
        for (int32_t n = 1; n <= 4; ++n) ExpectResetBin(loaded.FindBinData(n), n);
        EXPECT_EQ(loaded.BinProdRecords.GetCount(), 0);
        ASSERT_NE(loaded.GetLatestSundryData(), nullptr);
        EXPECT_EQ(loaded.GetLatestSundryData()->Operator, "");
        // The new job's own section record (the rig's sections) stays.
        ASSERT_NE(loaded.GetLatestSectionData(), nullptr);
        EXPECT_EQ(loaded.GetLatestSectionData()->GetNumSections(),
                  w.Config.GetRigByName(kDefaultRigName)->SectionParams.NumberOfSections);
    }
}

// The last job had only bin 1, stored as record 2: bin 2's reset record
// would take Id 2 too and be lost; it takes the next free Id instead.
TEST(NewJobSeeding, ABinTheLastJobLacksGetsAFreeIdWhenItsOwnIsTaken) {
    NewJobWorld w;
    w.MakeLastJob("Fm1", "Fld1", "SPRAYING", kDefaultRigName, [](testsupport::JobFileWriter& f) {
        CBinData b(2);
        b.BinNum = 1;
        b.TargetRate = 55.0;
        f.Insert(b);
    });
    w.CreateAndSeed();
    CJobCollection loaded;
    CWorkCollection work;
    w.StopAndReload(loaded, work);
    EXPECT_EQ(loaded.BinRecords.GetCount(), 4);
    ASSERT_NE(loaded.FindBinData(1), nullptr);
    EXPECT_DOUBLE_EQ(loaded.FindBinData(1)->TargetRate, 55.0);
    for (int32_t n = 2; n <= 4; ++n) ExpectResetBin(loaded.FindBinData(n), n);
}

TEST(NewJobSeeding, TheJobsHistoryRecordNamesTheFileAndTheIdsOfTheHeadersNames) {
    struct Case {
        const char* name;
        bool sundry;
        const char* op;
        int32_t operatorId, soilId;
    };
    const Case cases[] = {
        {"listed operator", true, "SMITH", -2, 0},  // -2: the Id SMITH got
        {"unlisted operator", true, "NOBODY", 0, 0},
        {"no sundry record", false, "", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewJobWorld w;
        ASSERT_TRUE(w.Config.AddFarm("NORTH"));
        ASSERT_TRUE(w.Config.AddField(w.FarmId("NORTH"), "RIVER"));
        ASSERT_TRUE(w.Config.AddOperator("SMITH"));
        ASSERT_TRUE(w.Config.AddRig("SEEDER"));
        w.CreateAndSeed();
        if (!c.sundry) {
            for (auto* n = w.Job.SundryRecords.GetFirst(); n; n = w.Job.SundryRecords.GetFirst()) {
                delete n->data;
                w.Job.SundryRecords.Remove(n->key1, n->key2);
            }
        } else {
            w.Job.GetLatestSundryData()->Operator = c.op;
        }
        CJobData& h = w.Job.JobHeader;
        h.FarmName = "NORTH";
        h.FieldName = "RIVER";
        h.ActivityName = "SEEDING";
        h.RigName = "SEEDER";
        h.Name = "NORTH_RIVER_SEEDING_" + fs::path(w.FileName).stem().string();
        const SNewJobHistory recorded = RecordNewJobHistory(w.Config, w.Job, w.FileName);
        CJobsHistory* rec = recorded.Record;
        ASSERT_NE(rec, nullptr);
        EXPECT_TRUE(recorded.Saved);
        EXPECT_EQ(w.Config.CurrentJobsHistory, rec);
        EXPECT_EQ(ResolveJobFile(w.Root.Path(), rec->FilePathName), JobFolderOf(w.Root.Path()) / w.FileName);
        EXPECT_TRUE(fs::exists(rec->FilePathName));
        EXPECT_EQ(rec->FarmId, w.FarmId("NORTH"));
        EXPECT_EQ(rec->FieldId, w.Config.Picklists.GetFieldByName(rec->FarmId, "RIVER")->Id);
        EXPECT_EQ(rec->ActivityId, w.Config.Picklists.GetActivityByName("SEEDING")->Id);
        EXPECT_EQ(rec->RigId, w.Config.GetRigByName("SEEDER")->Id);
        const int32_t op = c.operatorId == -2 ? w.Config.Picklists.GetOperatorByName("SMITH")->Id : c.operatorId;
        EXPECT_EQ(rec->OperatorId, op);
        EXPECT_EQ(rec->SoilConditionsId, c.soilId);
        w.Store.Stop();

        // Saved at once, not only when the configuration closes.
        EXPECT_EQ(testsupport::QueryInt(w.Config.DatabasePath(), "SELECT OperatorId FROM JobsHistories WHERE Id = " +
                                               std::to_string(rec->Id)),
                  op);
    }
}


// Another program's connection on the configuration, holding a read (a
// backup copying the file) or the write lock, until LetGo.
class ConfigHold {
public:
    ConfigHold(const fs::path& file, const char* hold) {
        EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db_, hold, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    }
    ~ConfigHold() { LetGo(); }
    // Asked from the waiting write (every step of its wait): the hold ends
    // `ms` after the first ask.
    void LetGoIn(int ms) {
        if (letGo_.joinable()) return;
        letGo_ = std::thread([this, ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            Release();
        });
    }
    void LetGo() {
        if (letGo_.joinable()) letGo_.join();
        Release();
    }

private:
    void Release() {
        if (!db_) return;
        sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
        db_ = nullptr;
    }
    sqlite3* db_ = nullptr;
    std::thread letGo_;
};

// The new job's entry in the job list, written while another program holds
// the configuration, as both programs write it (under CConfigWriteWait): a
// hold that ends 300 ms into the wait is waited for and the entry reaches
// the file whole; one that outlasts the configuration's busy bound fails
// it with the database's reason, and the file holds no part of the entry.
TEST(NewJobSeeding, TheJobListEntryWaitsForAShortHoldAndFailsPastTheBound) {
    struct Case {
        const char* name;
        const char* hold;
        bool letGo;  // 300 ms into the wait; else kept past a short bound
    };
    const Case cases[] = {
        {"a read, let go", "BEGIN; SELECT count(*) FROM JobsHistories;", true},
        {"the write lock, let go", "BEGIN IMMEDIATE;", true},
        {"a read, kept", "BEGIN; SELECT count(*) FROM JobsHistories;", false},
        {"the write lock, kept", "BEGIN IMMEDIATE;", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir root;
        std::vector<fs::path> shown;
        std::function<void()> onWait;
        TConfigOpenOptions o;
        o.BusyWaitMs = c.letGo ? 3000 : 500;  // the letting go well within the usual bound
        o.Waiting = [&](const fs::path& file) {
            if (shown.empty()) shown.push_back(file);
            if (onWait) onWait();
        };
        CConfigParams config(root.Path(), o);
        ASSERT_TRUE(config.IsUsable());
        ASSERT_TRUE(config.AddRig(kDefaultRigName));
        ASSERT_TRUE(config.AddFarm("NORTH"));
        CJobCollection job;
        CJobData& h = job.JobHeader;
        h.FarmName = "NORTH";
        h.RigName = kDefaultRigName;
        h.Name = "NORTH_HELD";
        const std::string fileName = "20261218040000.QVJ";
        const fs::path file = config.DatabasePath();

        ConfigHold other(file, c.hold);
        if (c.letGo) onWait = [&] { other.LetGoIn(300); };
        SNewJobHistory recorded;
        const auto start = std::chrono::steady_clock::now();
        {
            CConfigWriteWait wait(config, config.Waiting());
            recorded = RecordNewJobHistory(config, job, fileName);
        }
        const auto waited = std::chrono::steady_clock::now() - start;
        other.LetGo();
        ASSERT_FALSE(shown.empty()) << "the write met the hold and the wait was shown";
        EXPECT_EQ(fs::weakly_canonical(shown.front()), fs::weakly_canonical(file));
        const std::string rows = "SELECT COUNT(*) FROM JobsHistories WHERE Name = 'NORTH_HELD'";
        if (c.letGo) {
            EXPECT_TRUE(recorded.Saved) << recorded.Failure;
            ASSERT_NE(recorded.Record, nullptr);
            EXPECT_EQ(testsupport::QueryInt(file, rows), 1);
            EXPECT_EQ(testsupport::QueryText(file, "SELECT FilePathName FROM JobsHistories WHERE Name = 'NORTH_HELD'"),
                      (JobFolderOf(root.Path()) / fileName).string())
                << "the whole entry, not its name alone";
            EXPECT_EQ(testsupport::QueryInt(file, "SELECT FarmId FROM JobsHistories WHERE Name = 'NORTH_HELD'"),
                      config.Picklists.GetFarmByName("NORTH")->Id);
        } else {
            EXPECT_FALSE(recorded.Saved);
            EXPECT_NE(recorded.Failure.find("database is locked"), std::string::npos) << recorded.Failure;
            EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), o.BusyWaitMs)
                << "failed only past the bound";
            EXPECT_EQ(testsupport::QueryInt(file, rows), 0);
        }
    }
}

}  // namespace
