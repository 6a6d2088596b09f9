// Opening a job: the job's section record follows the rig (a new record in
// the work state, the open job and the file; the old one stays), the work
// state takes the look-ahead of the rig's controller, and a rig takes the
// job's bins (variable-rate controllers) or its tank (sprayer pods).
#include <gtest/gtest.h>

#include <memory>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/JobPersist/JobActivation.h"
#include "API/JobPersist/JobOpening.h"
#include "tests/Support/KernelFixture.h"

namespace {

class JobActivationTest : public ::testing::Test {
protected:
    testsupport::KernelFixture f;

    // The job's first section record: 5 sections of 4.8 m.
    void SeedSections() {
        // The ten widths not listed are zero.
        const double widths[15] = {4.8, 4.8, 4.8, 4.8, 4.8};
        auto job = std::make_unique<CSectionData>(1);
        job->SetSections(5, widths);
        // Job and work state each hold their own object, so the copy is made before the first one
        // is given away.
        auto work = std::make_unique<CSectionData>(*job);
        ASSERT_TRUE(f.Job.SectionRecords.TryInsert(1, 0, job.get()));
        // The pointer is released only after TryInsert has accepted the record; if that assertion
        // fails, the unique_ptr still frees it.
        ASSERT_TRUE(f.JobStore.Save(job.release()));
        ASSERT_TRUE(f.Work.SectionRecords.TryInsert(1, 0, work.release()));
        // The rig starts out equal to the record in all 15 widths and in the count, so any record
        // added later comes from a change made by the test itself.
        for (int i = 0; i < 15; ++i) f.Rig().SectionParams.Width[static_cast<size_t>(i)] = i < 5 ? 4.8 : 0.0;
        f.Rig().SectionParams.NumberOfSections = 5;
    }
};

TEST_F(JobActivationTest, ASectionRecordIsAddedOnlyWhenTheRigDiffers) {
    SeedSections();
    EXPECT_FALSE(CheckSectionRecords(f.Rig(), f.Job, f.Work, &f.JobStore));

    // A width past the section count still counts.
    f.Rig().SectionParams.Width[9] = 1.0;
    // Index 9 is the tenth section while the count is 5, so the comparison can't stop at the
    // section count.
    EXPECT_TRUE(CheckSectionRecords(f.Rig(), f.Job, f.Work, &f.JobStore));
    CSectionData* latest = f.Job.GetLatestSectionData();
    ASSERT_NE(latest, nullptr);
    EXPECT_EQ(latest->Id, 2u);
    EXPECT_EQ(latest->GetNumSections(), 5);
    EXPECT_DOUBLE_EQ(latest->GetSectionWidth(9), 1.0);
    ASSERT_NE(f.Work.SectionRecords.Find(2, 0), nullptr);
    EXPECT_NE(f.Work.SectionRecords.Find(2, 0), latest);  // the work state has its own copy
    ASSERT_NE(f.Job.SectionRecords.Find(1, 0), nullptr);  // older coverage keeps its widths
    // The rig is now compared with record 2, which already holds the new width, so a repeated call
    // adds nothing.
    EXPECT_FALSE(CheckSectionRecords(f.Rig(), f.Job, f.Work, &f.JobStore));

    // Here the count alone differs; the widths still match record 2.
    f.Rig().SectionParams.NumberOfSections = 7;
    EXPECT_TRUE(CheckSectionRecords(f.Rig(), f.Job, f.Work, &f.JobStore));
    EXPECT_EQ(f.Job.GetLatestSectionData()->Id, 3u);
    EXPECT_EQ(f.Job.GetLatestSectionData()->GetNumSections(), 7);

    // The query reads the file, so queued saves have to be written first. The three rows are the
    // seeded record, the width change and the count change.
    ASSERT_TRUE(f.FlushStore());
    EXPECT_EQ(f.QueryInt("SELECT COUNT(*) FROM SectionData"), 3);
    EXPECT_EQ(f.QueryInt("SELECT NumSections FROM SectionData WHERE Id = 3"), 7);
}

// After a controller page: only a job made with that rig follows it.
TEST_F(JobActivationTest, AControllerPageChangesOnlyTheSectionsOfAJobMadeWithItsRig) {
    SeedSections();
    f.Rig().Name = "BOOM";
    f.Rig().SectionParams.NumberOfSections = 6;
    f.Job.JobHeader.RigName = "OTHER";
    // The rig has 6 sections against the record's 5, so the plain check would add a record; the
    // differing rig name alone prevents it.
    EXPECT_FALSE(CheckSectionRecordsOfJobRig(f.Rig(), f.Job, f.Work, &f.JobStore));
    EXPECT_EQ(f.Job.GetLatestSectionData()->Id, 1u);
    f.Job.JobHeader.RigName = "BOOM";
    EXPECT_TRUE(CheckSectionRecordsOfJobRig(f.Rig(), f.Job, f.Work, &f.JobStore));
    EXPECT_EQ(f.Job.GetLatestSectionData()->GetNumSections(), 6);
}

// Without a latest record there is nothing to compare with, so a record is made from the rig at
// once and numbering starts at 1. The second call finds it equal and answers false.
TEST_F(JobActivationTest, AJobWithoutSectionRecordsGainsOneFromTheRigWithId1) {
    f.Rig().SectionParams.NumberOfSections = 3;
    f.Rig().SectionParams.Width[1] = 2.5;
    EXPECT_TRUE(CheckSectionRecords(f.Rig(), f.Job, f.Work, &f.JobStore));
    const CSectionData* latest = f.Job.GetLatestSectionData();
    ASSERT_NE(latest, nullptr);
    EXPECT_EQ(latest->Id, 1u);
    EXPECT_EQ(latest->JobId, static_cast<int32_t>(f.Job.JobHeader.Id));
    EXPECT_EQ(latest->GetNumSections(), 3);
    EXPECT_DOUBLE_EQ(latest->GetSectionWidth(1), 2.5);
    EXPECT_NE(f.Work.SectionRecords.Find(1, 0), nullptr);
    EXPECT_FALSE(CheckSectionRecords(f.Rig(), f.Job, f.Work, &f.JobStore));
    ASSERT_TRUE(f.FlushStore());
    EXPECT_EQ(f.QueryInt("SELECT COUNT(*) FROM SectionData WHERE Id = 1 AND NumSections = 3"), 1);
}

TEST(SectionLookAhead, ComesFromTheRecordOfTheControllerType) {
    CRigParams rig(4);
    // Each record gets its own pair, such as 1.1 and 0.1 or 1.2 and 0.2, so a value taken from the
    // wrong record shows up in the failure.
    rig.Mistbox6106Params.LookAheadOn = 1.1, rig.Mistbox6106Params.LookAheadOff = 0.1;
    rig.Mistbox6107Params.LookAheadOn = 1.2, rig.Mistbox6107Params.LookAheadOff = 0.2;
    rig.Mistbox6110Params.LookAheadOn = 1.3, rig.Mistbox6110Params.LookAheadOff = 0.3;
    rig.Mistbox6107HParams.LookAheadOn = 1.4, rig.Mistbox6107HParams.LookAheadOff = 0.4;
    rig.Mistbox6109HParams.LookAheadOn = 1.5, rig.Mistbox6109HParams.LookAheadOff = 0.5;
    rig.VRC8000Params.LookAheadOn = 1.6, rig.VRC8000Params.LookAheadOff = 0.6;
    rig.MistboxXXXXParams.LookAheadOn = 1.7, rig.MistboxXXXXParams.LookAheadOff = 0.7;
    rig.VRC8500Params.LookAheadOn = 1.8, rig.VRC8500Params.LookAheadOff = 0.8;
    // Several types share a record: 6120 reads the 6106 pair, and 7300 and 73V1 read the VRC 8000
    // pair. Types without a look-ahead record, and the unlisted number 99, give zero for both.
    const struct {
        int32_t type;
        double on, off;
    } cases[] = {
        {ect_SCREEN, 0, 0},   {ect_ROWLINK_NG_6300, 0, 0},     {ect_AUTO_SPRAY_BOOM_6106, 1.1, 0.1},
        {ect_AUTO_SPRAY_BOOM_6120, 1.1, 0.1},                  {ect_AUTO_SPRAY_BOOM_6107, 1.2, 0.2},
        {ect_AUTO_SPRAY_BOOM_6110, 1.3, 0.3},                  {ect_AUTO_SPRAY_BOOM_6107H, 1.4, 0.4},
        {ect_AUTO_SPRAY_BOOM_6109H, 1.5, 0.5},                 {ect_7300, 1.6, 0.6},
        {ect_73V1, 1.6, 0.6}, {ect_VRC_8000, 1.6, 0.6},        {ect_AUTO_SPRAY_BOOM_XXXX, 1.7, 0.7},
        {ect_VRC_8500, 1.8, 0.8},                              {ect_AUTO_SPRAY_BOOM_ASCII, 0, 0},
        {99, 0, 0},
    };
    for (const auto& c : cases) {
        rig.ControlType = c.type;
        const auto [on, off] = SectionLookAheadOf(rig);
        EXPECT_DOUBLE_EQ(on, c.on) << c.type;
        EXPECT_DOUBLE_EQ(off, c.off) << c.type;
    }
}

TEST_F(JobActivationTest, ActivationResetsThePositionAndSetsTheLookAhead) {
    SeedSections();
    std::filesystem::create_directories(f.Dir.Path() / "config");
    CConfigParams config(f.Dir.Path() / "config");
    f.Rig().ControlType = ect_AUTO_SPRAY_BOOM_6106;
    f.Rig().Mistbox6106Params.LookAheadOn = 2.0;
    f.Rig().Mistbox6106Params.LookAheadOff = 1.0;
    // Differs from the seeded 4.8, so activation has to add record 2 by itself; the test never
    // calls the section check directly.
    f.Rig().SectionParams.Width[0] = 6.0;
    // The rig belongs to the fixture and config only points to it, so the pointer is cleared again
    // before config is destroyed.
    config.CurrentRig = &f.Rig();
    // Both flags are set first, so finding them false afterwards proves that activation reset
    // them.
    f.Work.SetHavePosition(true);
    f.Work.SetMapViewInitialised(true);

    ActivateLoadedJob(config, f.Job, f.Work, &f.JobStore);
    EXPECT_FALSE(f.Work.GetHavePosition());
    EXPECT_FALSE(f.Work.GetMapViewInitialised());
    EXPECT_EQ(f.Job.GetLatestSectionData()->Id, 2u);
    const int32_t onBefore = f.Work.SectionOnLookAhead, offBefore = f.Work.SectionOffLookAhead;
    EXPECT_GT(onBefore, offBefore);  // 2 s against 1 s of look-ahead entries
    config.CurrentRig = nullptr;
}

// A variable-rate controller rig (8000 or 8500) takes the job's bin
// settings; bin 1 also gives the load area; another rig keeps its own.
TEST_F(JobActivationTest, AVariableRateRigTakesTheJobsBinSettings) {
    std::filesystem::create_directories(f.Dir.Path() / "config");
    CConfigParams config(f.Dir.Path() / "config");
    ASSERT_TRUE(config.AddProduct("UREA"));
    // The id is looked up, because the job's product record carries just a name and the copy has
    // to translate it into the picklist's id.
    const int32_t urea = config.Picklists.GetProductByName("UREA")->Id;
    for (int n = 1; n <= 4; ++n) {
        auto bin = std::make_unique<CBinData>(static_cast<uint32_t>(n));
        bin->BinNum = n;
        // Values grow with the bin number so that bins can't be swapped unnoticed: bin 2 has step
        // 4, maximum 2000, rate 100 and calibration 302.
        bin->RateStep = 2.0 * n;
        bin->TankMax = 1000.0 * n;
        bin->TargetRate = 50.0 * n;
        bin->Area = 1.5 * n;
        bin->Weight = 10.0 * n;
        bin->CalFactor = 300.0 + n;
        bin->LoadArea = 7.0 * n;
        // Released in a separate statement because bin->Id is an argument of the same call, and
        // arguments may be evaluated in either order; a release there could leave bin null when
        // the id is read.
        ASSERT_TRUE(f.Job.BinRecords.TryInsert(bin->Id, 0, bin.get()));
        bin.release();
    }
    auto product = std::make_unique<CBinProdData>(1);
    // Only bin 2 gets a product, so the other three must not end up with its id.
    product->BinNum = 2;
    product->ProdNum = 1;
    product->Name = "UREA";
    ASSERT_TRUE(f.Job.BinProdRecords.TryInsert(1, 0, product.release()));

    for (const int32_t type : {ect_VRC_8000, ect_VRC_8500, ect_AUTO_SPRAY_BOOM_6106}) {
        SCOPED_TRACE(type);
        // A new rig for each type, so nothing copied in an earlier round can satisfy a later one.
        CRigParams rig(9);
        rig.ControlType = type;
        CopyJobBinsToController(rig, f.Job, config.Picklists);
        // Generic because the 8000 and 8500 records are passed through the same checks. The 6106
        // round looks at the 8000 record, which must have stayed untouched.
        auto check = [&](auto& record) {
            const bool takes = type != ect_AUTO_SPRAY_BOOM_6106;
            for (int n = 1; n <= 4; ++n) {
                const auto* bin = record.GetBin(n);
                // Comparing the match with takes tests both outcomes: equal to the job's value
                // when the rig takes it, different when it doesn't.
                EXPECT_EQ(bin->RateStep == 2.0 * n, takes) << n;
                EXPECT_EQ(bin->BinMax == 1000.0 * n, takes) << n;
                EXPECT_EQ(bin->RequiredRate == 50.0 * n, takes) << n;
                EXPECT_EQ(bin->BinArea.load() == 1.5 * n, takes) << n;
                EXPECT_EQ(bin->BinWeight.load() == 10.0 * n, takes) << n;
                EXPECT_EQ(bin->ProdCal->CalValue == 300.0 + n, takes) << n;
                EXPECT_EQ(bin->ProdCal->ProdId == urea, takes && n == 2) << n;
            }
            // 7.0 is bin 1's load area (7.0 * 1); a copy from bin 4 would give 28.
            EXPECT_EQ(record.LoadArea.load() == 7.0, takes);
        };
        if (type == ect_VRC_8500) check(rig.VRC8500Params);
        else check(rig.VRC8000Params);
    }
}

// A sprayer-pod rig's 6106 record takes the job's newest tank 1 when the job
// is activated or moved onto the rig, as the tank page leaves it; other rigs
// keep their record.
TEST_F(JobActivationTest, APodRigTakesTheJobsTankOnActivationAndOnARigChange) {
    std::filesystem::create_directories(f.Dir.Path() / "config");
    CConfigParams config(f.Dir.Path() / "config");
    // Tank size and calibration are the same in every record, so the rate and the step are what
    // tell them apart.
    auto addBin = [&](uint32_t id, int32_t binNum, double rate, double step = 2.5) {
        auto bin = std::make_unique<CBinData>(id);
        bin->BinNum = binNum;
        bin->TargetRate = rate;
        bin->RateStep = step;
        bin->TankMax = 1200.0;
        bin->CalFactor = 321.5;
        ASSERT_TRUE(f.Job.BinRecords.TryInsert(id, 0, bin.release()));
    };
    addBin(1, 1, 25.0);
    // Belongs to tank 2 and has a higher id than the first tank 1 record; its rate of 70 must
    // never reach the pod.
    addBin(2, 2, 70.0);
    addBin(3, 1, 30.0);  // tank 1's newest
    const struct {
        int32_t type;
        bool takes;
    } cases[] = {
        {ect_AUTO_SPRAY_BOOM_6106, true}, {ect_AUTO_SPRAY_BOOM_XXXX, true}, {ect_AUTO_SPRAY_BOOM_6120, true},
        {ect_SCREEN, false},              {ect_AUTO_SPRAY_BOOM_6107, false}, {ect_VRC_8000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        f.Rig().ControlType = c.type;
        // The same rig serves every case, so values copied by an earlier one have to be wiped. The
        // defaults, rate 50, step 10, tank 5000 and PPL 20, are what a rig that takes nothing must
        // still show.
        f.Rig().Mistbox6106Params.SetDefaults();
        config.CurrentRig = &f.Rig();
        EXPECT_EQ(ActivateLoadedJob(config, f.Job, f.Work, &f.JobStore).PodTankCopied, c.takes);
        const CMistbox6106Params& pod = f.Rig().Mistbox6106Params;
        EXPECT_DOUBLE_EQ(pod.TargetRate.load(), c.takes ? 30.0 : 50.0);
        EXPECT_DOUBLE_EQ(pod.RateStep.load(), c.takes ? 2.5 : 10.0);
        EXPECT_DOUBLE_EQ(pod.TankMax.load(), c.takes ? 1200.0 : 5000.0);
        EXPECT_DOUBLE_EQ(pod.PPL.load(), c.takes ? 321.5 : 20.0);
    }

    // The open job, whose newest tank holds a step of 0 (a damaged file),
    // moved onto a pod rig in US units: the pod gets the least US step.
    addBin(4, 1, 30.0, 0.0);
    config.Globals->DisplayUnits = 1;
    ASSERT_TRUE(config.AddRig("POD"));
    CRigParams* pod = config.GetRigByName("POD");
    pod->ControlType = ect_AUTO_SPRAY_BOOM_6106;
    // The header already names the new rig when ChangeJobRig is called, so the old name has to be
    // kept and passed separately.
    const std::string previous = f.Job.JobHeader.RigName;
    f.Job.JobHeader.RigName = "POD";
    const SJobRigChange change = ChangeJobRig(config, f.Job, f.Work, &f.JobStore, previous);
    EXPECT_EQ(change.Rig, pod);
    EXPECT_TRUE(change.PodTankCopied);
    EXPECT_DOUBLE_EQ(pod->Mistbox6106Params.TargetRate.load(), 30.0);
    // Neither the record's 0 nor the default 10: the zero step is raised to 0.1, while the rate of
    // 30 is copied unchanged.
    EXPECT_DOUBLE_EQ(pod->Mistbox6106Params.RateStep.load(), 0.1);
    config.CurrentRig = nullptr;
}

}  // namespace
