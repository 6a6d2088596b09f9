// The job setup page on the offscreen platform: the header's names are
// completed and added to the lists, typed names are cleaned, the open job
// keeps its farm, field and activity, a rig change follows the sections,
// the master files are copied and closing names the job.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Controls/AVDialog.h"
#include "GUI_2/Jobs/UIJob2.h"
#include "GUI_2/Platform/Screen.h"
#include "tests/GUI_Jobs/JobPagesFixture.h"
#include "tests/Support/KernelFixture.h"
#include "tests/Support/SqlQuery.h"

namespace fs = std::filesystem;

namespace {

using testsupport::QueryText;

// Two square boundary polygons of `vertices` points in all.
fs::path WriteBoundaryMaster(const fs::path& folder, const std::string& name, int vertices) {
    // The callback fills the new master store, and the path of the finished file is returned for
    // the caller to register. The points come out as whole squares only when `vertices` is 8, as
    // both callers pass: the split below halves the count, while the corner pattern repeats every
    // four points.
    return testsupport::WriteMasterFile(folder, name, [&](CJobPersistenceEngine& store) {
        for (int i = 0; i < vertices; ++i) {
            CBoundaryData b(static_cast<uint32_t>(i + 1));
            // With 8 vertices, i = 0 to 3 go to polygon 1 and i = 4 to 7 to polygon 2.
            b.PolyId = i < vertices / 2 ? 1 : 2;
            // Taking i % 4 as 0, 1, 2, 3 walks the corners (0,0), (100,0), (100,100), (0,100) from
            // the base point. Polygon 2 is shifted 500 to the east, so the two squares do not
            // touch.
            b.Easting = 500000.0 + (i % 4 == 1 || i % 4 == 2 ? 100.0 : 0.0) + (b.PolyId - 1) * 500.0;
            b.Northing = 6000000.0 + (i % 4 >= 2 ? 100.0 : 0.0);
            store.Save(&b);
        }
    });
}

// Shared ground for the page tests: a job, a configuration in the same temporary folder, and the
// environment that ties both to a page. A test first fills the picklists and the header, then
// calls Open, because opening is what reads and completes them.
class JobSetupPage : public testing::Test {
protected:
    // Declared before `config` so that it is destroyed after it; the configuration is opened on
    // this fixture's folder.
    testsupport::KernelFixture f;
    std::unique_ptr<CConfigParams> config;
    pages::SPageEnv env;

    void SetUp() override {
        SetScreenSize(800, 600);
        config = std::make_unique<CConfigParams>(f.Dir.Path());
        ASSERT_TRUE(config->IsUsable());
        // The environment holds plain pointers into the fixture and owns nothing. Each test keeps
        // its page in a local variable, so the page is gone before these objects are.
        env.Config = config.get();
        env.Work = &f.Work;
        env.Job = &f.Job;
        env.Store = &f.JobStore;
    }
    // Undoes the size set in SetUp so that it does not carry over into later tests of the same
    // process.
    void TearDown() override { ClearScreenSize(); }

    // In mode 1 the page starts on the farm row. In mode 0, the open job, the first three rows are
    // locked and it starts on the rig row.
    std::unique_ptr<TJob2Form> Open(int mode) { return CreateSetupPage<TJob2Form>(nullptr, env, mode); }

    // Sets the names in memory only; an empty string stands for a name the page has yet to
    // complete.
    void Header(const char* farm, const char* field, const char* activity, const char* rig) {
        CJobData& h = f.Job.JobHeader;
        h.FarmName = farm;
        h.FieldName = field;
        h.ActivityName = activity;
        h.RigName = rig;
    }
    // Gives -1 for an unknown farm, so a lookup that follows fails on its own check instead of
    // dereferencing null.
    int32_t FarmId(const std::string& name) {
        const CFarm* farm = config->Picklists.GetFarmByName(name);
        return farm ? farm->Id : -1;
    }
    int FieldsOf(const std::string& farm) {
        int n = 0;
        const auto& fields = config->Picklists.FieldList;
        // Each comparison adds 0 or 1. The left FarmId is the field's own member, the right one is
        // the fixture's lookup by name.
        for (int i = 0; i < fields.Count(); ++i) n += fields.Objects(i)->FarmId == FarmId(farm);
        return n;
    }
};

TEST(CleanTypedName, EveryCharacterButBlanksDigitsAndCapitalsBecomesOneBlankAndTheEndsAreTrimmed) {
    struct Case {
        const char* typed;
        const char* cleaned;
    };
    // Some literals are split because a \x escape takes in every hex digit after it: unsplit, the
    // C of "CKER" or the 9 would become part of the escape. Blanks inside a name are not merged,
    // so "FIELD ", a three-byte character and "9" give two blanks. "lower" turns into five blanks,
    // which trimming reduces to nothing.
    const Case cases[] = {
        {"NORTH-WEST 2", "NORTH WEST 2"},
        {"PADDOCK_7/B", "PADDOCK 7 B"},
        {"X\xC3\x84" "CKER", "X CKER"},            // one blank for a two-byte character
        {"FIELD \xE2\x82\xAC" "9", "FIELD  9"},  // and for a three-byte one
        {"HILL VIEW'S FARM 2 !!", "HILL VIEW S FARM 2"},
        {"  (A,B) ", "A B"},
        {"\xC3\x84" "CKER", "CKER"},
        {"lower", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string text = c.typed;
        CleanTypedName(text);
        EXPECT_EQ(text, c.cleaned) << c.typed;
    }
}

// With the lists and the header both empty there is no name to fall back on, so opening the page
// must create all four without a single click.
TEST_F(JobSetupPage, EmptyListsGiveCreatedNamesEachAddedToItsList) {
    config->Picklists.FarmList.Clear();
    config->Picklists.FieldList.Clear();
    config->Picklists.ActivityList.Clear();
    config->RigList.Clear();
    Header("", "", "", "");
    auto page = Open(1);
    const CJobData& h = f.Job.JobHeader;
    EXPECT_EQ(h.FarmName, kCreatedFarm);
    EXPECT_EQ(h.FieldName, kCreatedField);
    EXPECT_EQ(h.ActivityName, kCreatedActivity);
    EXPECT_EQ(h.RigName, kCreatedRig);
    ASSERT_NE(config->Picklists.GetFarmByName(kCreatedFarm), nullptr);
    EXPECT_NE(config->Picklists.GetFieldByName(FarmId(kCreatedFarm), kCreatedField), nullptr);
    EXPECT_NE(config->Picklists.GetActivityByName(kCreatedActivity), nullptr);
    const CRigParams* rig = config->GetRigByName(kCreatedRig);
    ASSERT_NE(rig, nullptr);
    // Saved whole: the rig's device records are in the database.
    const std::string id = std::to_string(rig->Id);
    // Read from the database file rather than the list in memory, which would show the rig even if
    // it had never been saved.
    EXPECT_EQ(QueryText(config->DatabasePath(), "SELECT Name FROM Rigs WHERE Id = " + id), kCreatedRig);
    EXPECT_EQ(QueryText(config->DatabasePath(), "SELECT COUNT(*) FROM GPS_Config WHERE RigId = " + id), "1");
    EXPECT_EQ(QueryText(config->DatabasePath(), "SELECT COUNT(*) FROM SprayController7300 WHERE RigId = " + id),
              "1");
    EXPECT_EQ(page->TitlePanel->GetCaption(), "JOB SETUP");
    EXPECT_EQ(page->CurrentItem, page->MenuItem1);
    EXPECT_EQ(page->UIMenu1->GetCaption(), std::string("  ") + kCreatedRig);
}

// Follows EditState through its steps: 0 is no editing, 1 the picker, 2 typing a new name. The
// first Enter after typing returns to the picker with the new name selected, and a second one
// commits it to the header.
TEST_F(JobSetupPage, ATypedFarmIsCleanedAddedAndGetsAField) {
    Header("Fm1", "Fld1", "SPRAYING", "");
    auto page = Open(1);
    page->EnterButtonClick();  // the farm picker
    ASSERT_EQ(page->EditState, 1);
    page->AddButtonClick();  // type a new one
    ASSERT_EQ(page->EditState, 2);
    ASSERT_NE(page->EditBox, nullptr);
    page->EditBox->setText("NORTH-WEST 2");
    page->EnterButtonClick();
    EXPECT_EQ(page->EditState, 1);
    EXPECT_EQ(page->MenuItem1->GetValue(), "NORTH WEST 2");
    ASSERT_NE(config->Picklists.GetFarmByName("NORTH WEST 2"), nullptr);
    EXPECT_EQ(page->PickList.Names(page->PickListIndex), "NORTH WEST 2");
    // The field exists already while the picker is still open, before the Enter that commits the
    // farm.
    EXPECT_EQ(FieldsOf("NORTH WEST 2"), 1);  // "Created Field", shown in row 2
    EXPECT_EQ(page->MenuItem2->GetValue(), kCreatedField);
    page->EnterButtonClick();  // commits
    EXPECT_EQ(page->EditState, 0);
    EXPECT_EQ(f.Job.JobHeader.FarmName, "NORTH WEST 2");
    EXPECT_EQ(f.Job.JobHeader.FieldName, kCreatedField);
}

TEST_F(JobSetupPage, SteppingThroughFarmsGivesEachFieldlessFarmShownACreatedField) {
    config->Picklists.FarmList.Clear();
    config->Picklists.FieldList.Clear();
    ASSERT_TRUE(config->AddFarm("ALPHA"));
    ASSERT_TRUE(config->AddFarm("BETA"));
    ASSERT_TRUE(config->AddFarm("GAMMA"));
    ASSERT_TRUE(config->AddField(FarmId("BETA"), "B1"));
    Header("BETA", "B1", "SPRAYING", "");
    auto page = Open(1);
    page->EnterButtonClick();
    page->DownButtonClick();  // GAMMA
    EXPECT_EQ(page->MenuItem1->GetValue(), "GAMMA");
    EXPECT_EQ(page->MenuItem2->GetValue(), kCreatedField);
    // GAMMA is the last farm, so stepping down wraps round to the first.
    page->DownButtonClick();  // ALPHA
    page->DownButtonClick();  // BETA again
    EXPECT_EQ(page->MenuItem2->GetValue(), "B1");
    // One field per farm shows that merely passing a farm is enough to create its field, and that
    // BETA, which had one, gets no second.
    EXPECT_EQ(FieldsOf("ALPHA"), 1);
    EXPECT_EQ(FieldsOf("GAMMA"), 1);
    EXPECT_EQ(FieldsOf("BETA"), 1);
    EXPECT_EQ(config->Picklists.GetFieldByName(FarmId("BETA"), kCreatedField), nullptr);
}

TEST_F(JobSetupPage, TheOpenJobKeepsItsFarmFieldAndActivityAndFollowsANewRigsSections) {
    ASSERT_TRUE(config->AddRig("SAME"));
    ASSERT_TRUE(config->AddRig("WIDER"));
    CRigParams* same = config->GetRigByName("SAME");
    CRigParams* wider = config->GetRigByName("WIDER");
    // The count has to differ from that of SAME, since the checks below tell the two rigs'
    // sections apart by it.
    wider->SectionParams.NumberOfSections = 5;
    // The job's sections are those of "SAME".
    auto sections = std::make_unique<CSectionData>(1);
    sections->SetSections(CSectionParams::kMaxSections, same->SectionParams.Widths().data());
    sections->SetNumSections(same->SectionParams.NumberOfSections);
    ASSERT_TRUE(f.Job.SectionRecords.TryInsert(1, 0, sections.get()));
    // The list owns the record once the insert has succeeded. Releasing only after the assertion
    // lets the pointer still free the record if the insert fails.
    sections.release();
    Header("Fm1", "Fld1", "SPRAYING", "SAME");
    config->CurrentRig = same;

    auto page = Open(0);
    EXPECT_EQ(page->CurrentItem, page->MenuItem4);
    for (CUIMenuItem* row : {page->MenuItem1, page->MenuItem2, page->MenuItem3}) {
        EXPECT_FALSE(row->isEnabled());
        EXPECT_FALSE(row->GetHasButton());
    }
    EXPECT_TRUE(page->MenuItem4->isEnabled());

    // Opens the picker, steps down to the rig and commits it. The name must be in the list, or the
    // loop never ends.
    auto choose = [&](const std::string& rig) {
        page->EnterButtonClick();
        while (page->MenuItem4->GetValue() != rig) page->DownButtonClick();
        page->EnterButtonClick();
    };
    // Choosing the rig already in use must not add a section record: the count stays at 1.
    choose("SAME");
    EXPECT_EQ(config->CurrentRig.Get(), same);
    EXPECT_EQ(f.Job.SectionRecords.GetCount(), 1);
    choose("WIDER");
    EXPECT_EQ(config->CurrentRig.Get(), wider);
    EXPECT_EQ(f.Job.JobHeader.RigName, "WIDER");
    EXPECT_EQ(page->UIMenu1->GetCaption(), "  WIDER");
    ASSERT_EQ(f.Job.SectionRecords.GetCount(), 2);
    EXPECT_EQ(f.Job.GetLatestSectionData()->GetNumSections(), 5);
    // The test put its first record into the job alone, so the one found here comes from the rig
    // change.
    EXPECT_EQ(f.Work.SectionRecords.GetCount(), 1);
    // Pending saves must reach the file before the queries below read it.
    ASSERT_TRUE(f.FlushStore());
    EXPECT_EQ(f.QueryInt("SELECT NumSections FROM SectionData WHERE Id = 2"), 5);
    EXPECT_EQ(QueryText(f.JobFile(), "SELECT RigName FROM JobData"), "WIDER");
}

TEST_F(JobSetupPage, ClosingNamesTheJobAfterItsNamesAndFileInBothModes) {
    for (int mode : {1, 0}) {
        SCOPED_TRACE(mode);
        // The second pass adds the same farm and field again, so adding a name that already exists
        // must also report success.
        ASSERT_TRUE(config->AddFarm("FARM1"));
        ASSERT_TRUE(config->AddField(FarmId("FARM1"), "FIELD1"));
        Header("FARM1", "FIELD1", "SPRAYING", "DEFAULT");
        auto page = Open(mode);
        page->ExitButtonClick();
        page->FinishSetupPage();
        const std::string stem = f.JobFile().stem().string();
        EXPECT_EQ(f.Job.JobHeader.Name, "FARM1_FIELD1_SPRAYING_" + stem);
        // Written and committed before the page went.
        EXPECT_EQ(QueryText(f.JobFile(), "SELECT Name FROM JobData"), "FARM1_FIELD1_SPRAYING_" + stem);
        // Emptied so that the second pass cannot succeed on the name left by the first.
        f.Job.JobHeader.Name.clear();
    }
}

TEST_F(JobSetupPage, ABoundaryMasterOfTheShownFieldIsCopiedAndAMissingOneRemovesNothing) {
    ASSERT_TRUE(config->AddFarm("NORTH"));
    ASSERT_TRUE(config->AddField(FarmId("NORTH"), "RIVER"));
    const int32_t field = config->Picklists.GetFieldByName(FarmId("NORTH"), "RIVER")->Id;
    const fs::path masters = f.Dir.Path() / "MasterFiles";
    ASSERT_TRUE(config->AddMasterBoundary(field, "RIVER EDGE"));
    ASSERT_TRUE(config->AddMasterBoundary(field, "RIVER OLD"));
    // A master of another field, there to show that the list is filtered.
    ASSERT_TRUE(config->AddMasterBoundary(field + 1000, "ELSEWHERE"));
    config->GetMasterBoundary(field, "RIVER EDGE")->FileName = WriteBoundaryMaster(masters, "EDGE.BDR", 8).string();
    config->GetMasterBoundary(field, "RIVER OLD")->FileName = (masters / "GONE.BDR").string();
    Header("NORTH", "RIVER", "SPRAYING", "");
    auto page = Open(1);
    EXPECT_EQ(page->MasterBoundaryList.Count(), 2);  // only the shown field's
    EXPECT_TRUE(page->MenuItem6->isEnabled());
    EXPECT_EQ(page->MenuItem6->GetCaption(), "IMPORT BOUNDARY");
    EXPECT_FALSE(page->MenuItem5->isEnabled());
    EXPECT_EQ(page->MenuItem5->GetCaption(), "");

    auto import = [&](const std::string& name) {
        page->MenuItem6Click();
        page->EnterButtonClick();
        while (page->MenuItem6->GetValue() != name) page->DownButtonClick();
        page->EnterButtonClick();
    };
    import("RIVER EDGE");
    // Counts polygons, not points: the 8 vertices form 2 boundaries.
    EXPECT_EQ(f.Work.GetBoundaryCount(), 2);
    EXPECT_EQ(f.Job.JobHeader.ImportedBoundaries, 1);
    EXPECT_EQ(page->MenuItem6->GetValue(), "");
    EXPECT_EQ(page->EditState, 0);

    std::string shown;
    // Armed before the import because the message dialog is modal and holds up the call until it
    // is answered; the timer fires inside the dialog's own event loop. If no dialog is active,
    // `shown` stays empty and the check below fails.
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<TAVDialogForm*>(QApplication::activeModalWidget());
        if (!dialog) return;
        shown = dialog->TitlePanel->GetCaption() + "|" + dialog->Label2->text().toStdString();
        dialog->PositiveButtonClick();
    });
    import("RIVER OLD");
    EXPECT_EQ(shown, std::string("ERROR MESSAGE|") + kMasterUnreadableText);
    EXPECT_EQ(f.Work.GetBoundaryCount(), 2);
    ASSERT_TRUE(f.FlushStore());
    // The 8 points of the first import are still stored after the failed second one.
    EXPECT_EQ(f.QueryInt("SELECT COUNT(*) FROM BoundaryData"), 8);
}

// The data folder moved: the record still names the master's old full path.
// The master is found in the data root's master folder, as job files are.
TEST_F(JobSetupPage, AMasterIsFoundInTheDataRootAfterTheDataFolderMoved) {
    ASSERT_TRUE(config->AddFarm("NORTH"));
    ASSERT_TRUE(config->AddField(FarmId("NORTH"), "RIVER"));
    const int32_t field = config->Picklists.GetFieldByName(FarmId("NORTH"), "RIVER")->Id;
    WriteBoundaryMaster(f.Dir.Path() / "MasterFiles", "EDGE.BDR", 8);
    ASSERT_TRUE(config->AddMasterBoundary(field, "RIVER EDGE"));
    // Only the file name matches the master written above; the folder part leads nowhere, so the
    // import cannot succeed by the recorded path.
    config->GetMasterBoundary(field, "RIVER EDGE")->FileName = "/media/old-card/AGRIVUE/MasterFiles/EDGE.BDR";
    Header("NORTH", "RIVER", "SPRAYING", "");
    auto page = Open(1);
    std::string shown;  // a message the import raised
    {
        // Lives just for the import, so a message would be answered instead of blocking the test;
        // its text is copied out before the scope ends.
        jobtest::MessageAnswerer answer;
        page->MenuItem6Click();
        page->EnterButtonClick();
        while (page->MenuItem6->GetValue() != "RIVER EDGE") page->DownButtonClick();
        page->EnterButtonClick();
        shown = answer.Last;
    }
    EXPECT_EQ(shown, "");
    EXPECT_EQ(f.Work.GetBoundaryCount(), 2);
    EXPECT_EQ(f.Job.JobHeader.ImportedBoundaries, 1);
    ASSERT_TRUE(f.FlushStore());
    EXPECT_EQ(f.QueryInt("SELECT COUNT(*) FROM BoundaryData"), 8);
}

}  // namespace
