// The job details page on an open job: the rows by the rig and the
// application switch, the sundry record written only when it changed, the
// operator typed into the list, the comments, the tank and bin rows, and
// JOB NAME's reselection through job selection.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/JobPersist/JobCollection.h"
#include "GUI_2/Controls/AVDialog.h"
#include "GUI_2/Jobs/Products.h"
#include "GUI_2/Jobs/TankSetup.h"
#include "GUI_2/Jobs/UIJob1.h"
#include "GUI_2/Jobs/UIJob2.h"
#include "tests/GUI_Jobs/OpenJobFixture.h"
#include "tests/Support/SqlQuery.h"

namespace {

using jobtest::OpenJobFixture;

std::unique_ptr<TJob1Form> Open(OpenJobFixture& f) { return CreateSetupPage<TJob1Form>(nullptr, f.env, false); }

// Gives the job an earlier sundry record, in the store and in the open job's collection. The
// caller picks the Id, so a test can tell an Id that follows the latest record from one that
// follows the number of records. Ownership passes to the collection only once the insert
// succeeded.
void AddSundry(OpenJobFixture& f, uint32_t id, const std::string& op, const std::string& comments) {
    auto s = std::make_unique<CSundryData>(id);
    s->JobId = 1;
    s->Operator = op;
    s->Comments = comments;
    f.f.JobStore.Save(s.get());
    ASSERT_TRUE(f.f.Job.SundryRecords.TryInsert(id, 0, s.get()));
    s.release();
    ASSERT_TRUE(f.f.FlushStore());
}

TEST(JobDetails, ApplicationOnLocksTheJobNameAndStartsOnTheOperator) {
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        OpenJobFixture f;
        // Without an application object the switch state can only come from the work state, which
        // SetApplicationOn sets on the next line.
        f.env.App = nullptr;
        f.SetApplicationOn(on);
        auto page = Open(f);
        EXPECT_EQ(page->TitlePanel->GetCaption(), "JOB");
        EXPECT_EQ(page->MenuItem1->GetCaption(), on ? "JOB NAME (READ ONLY)" : "JOB NAME");
        EXPECT_EQ(page->MenuItem1->isEnabled(), !on);
        EXPECT_EQ(page->MenuItem1->GetValue(), "NORTH_RIVER_SPRAYING_1");
        // The locked row cannot be current, so the page starts one row further down.
        EXPECT_EQ(page->CurrentItem, on ? page->MenuItem2 : page->MenuItem1);
        EXPECT_FALSE(page->NextButton->isHidden());
        page->FinishSetupPage();
    }
}

// Three separate cases, each on its own fixture, so the row counts and Ids of one do not carry
// over to the next.
TEST(JobDetails, TheSundryRecordIsWrittenOnlyWhenItChanged) {
    {
        SCOPED_TRACE("a job without a sundry record gets Id 1, unchanged");
        OpenJobFixture f;
        Open(f)->FinishSetupPage();
        EXPECT_EQ(f.Rows("SundryData"), 1);
        EXPECT_EQ(f.Int("SELECT Id FROM SundryData"), 1);
        ASSERT_NE(f.f.Job.GetLatestSundryData(), nullptr);
        // Nothing changed on the next visit: nothing written.
        Open(f)->FinishSetupPage();
        EXPECT_EQ(f.Rows("SundryData"), 1);
    }
    {
        SCOPED_TRACE("comments changed: one new record with Id + 1");
        OpenJobFixture f;
        // With Id 4 as the only record, the next one must be 5; an Id taken from the record count
        // would give 2.
        AddSundry(f, 4, "SAM", "WINDY");
        auto page = Open(f);
        EXPECT_EQ(page->CommentsMemo->toPlainText().toStdString(), "WINDY");
        page->MenuItem4Click();
        page->EnterButtonClick();
        ASSERT_EQ(page->EditState, 2);
        // Clear empties the memo but keeps the edit open, so the new text can be put in and
        // committed by the next Enter.
        page->ClearButtonClick();
        EXPECT_TRUE(page->CommentsMemo->toPlainText().isEmpty());
        page->CommentsMemo->setPlainText("CALM AFTER 3");
        page->EnterButtonClick();
        EXPECT_EQ(page->EditState, 0);
        page->ExitButtonClick();
        page->FinishSetupPage();
        // Rows flushes the store before it counts. The QueryText calls below read the job file
        // directly without a flush, so they rely on this line coming first.
        EXPECT_EQ(f.Rows("SundryData"), 2);
        EXPECT_EQ(testsupport::QueryText(f.f.JobFile(), "SELECT Comments FROM SundryData WHERE Id = 5"), "CALM AFTER 3");
        // The new record is a full copy with the change applied: the operator, not touched on this
        // visit, is carried over from record 4.
        EXPECT_EQ(testsupport::QueryText(f.f.JobFile(), "SELECT Operator FROM SundryData WHERE Id = 5"), "SAM");
        EXPECT_EQ(f.f.Job.GetLatestSundryData()->Comments, "CALM AFTER 3");
    }
    {
        SCOPED_TRACE("without a store nothing is written or kept");
        OpenJobFixture f;
        // With the store stopped, the page must not add a record to the open job either, or memory
        // would hold one that the file never gets.
        f.f.JobStore.Stop();
        Open(f)->FinishSetupPage();
        EXPECT_EQ(f.f.Job.GetLatestSundryData(), nullptr);
    }
}

TEST(JobDetails, ATypedOperatorJoinsTheListAndBecomesTheJobsOnTheSecondEnter) {
    OpenJobFixture f;
    ASSERT_EQ(f.config->Picklists.GetOperatorByName("JO SMITH"), nullptr);
    auto page = Open(f);
    page->MenuItem2Click();
    page->EnterButtonClick();
    ASSERT_EQ(page->EditState, 1);
    page->AddButtonClick();
    ASSERT_EQ(page->EditState, 2);
    ASSERT_NE(page->EditBox, nullptr);
    page->EditBox->setText("JO SMITH");
    page->EnterButtonClick();
    EXPECT_NE(f.config->Picklists.GetOperatorByName("JO SMITH"), nullptr);
    EXPECT_EQ(page->EditState, 1);
    // The first Enter only adds the name to the picklist and returns to state 1, the list. The
    // job's own operator stays empty until the second Enter picks the entry.
    EXPECT_TRUE(page->WorkSundry.Operator.empty());
    page->EnterButtonClick();
    EXPECT_EQ(page->EditState, 0);
    EXPECT_EQ(page->MenuItem2->GetValue(), "JO SMITH");
    page->FinishSetupPage();
    EXPECT_EQ(f.f.Job.GetLatestSundryData()->Operator, "JO SMITH");
    // The list is in the database too.
    CConfigParams again(f.f.Dir.Path());
    EXPECT_NE(again.Picklists.GetOperatorByName("JO SMITH"), nullptr);
}

TEST(JobDetails, TankAndBinRowsFollowTheRig) {
    // One rig type with the captions expected on rows 5 and 7. An empty row7 means the rig gives
    // that row no tank or bin; row7Enabled also sets whether bin 3's drive is on.
    struct Case {
        const char* name;
        int32_t type;
        const char* row5;
        const char* row7;
        bool row7Enabled;
    };
    const Case cases[] = {
        {"pod", ect_AUTO_SPRAY_BOOM_6106, "TANK 1", "", false},
        {"7300", ect_7300, "TANK 1", "", false},
        {"VRC 8000, bin 3 off", ect_VRC_8000, "BIN 1", "BIN 3", false},
        {"VRC 8500, bin 3 on", ect_VRC_8500, "BIN 1", "BIN 3", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenJobFixture f(c.type);
        f.env.App = &f.idleApp;
        for (int bin = 1; bin <= 4; ++bin) {
            auto setBin = [&](auto* b) {
                // Bins 1, 2 and 4 are on in each case; bin 3 follows the case. For the VRC 8000
                // case row 7 therefore keeps its caption and drive type but is disabled.
                b->DriveEnabled = bin != 3 || c.row7Enabled;
                b->DriveType = 1;
            };
            // Both parameter sets get the same bins, whatever the rig type, so the rows differ
            // between cases only by the control type and bin 3's switch.
            setBin(f.rig->VRC8000Params.GetBin(bin));
            setBin(f.rig->VRC8500Params.GetBin(bin));
        }
        auto page = Open(f);
        EXPECT_EQ(page->MenuItem5->GetCaption(), c.row5);
        EXPECT_TRUE(page->MenuItem5->isEnabled());
        EXPECT_EQ(page->MenuItem7->GetCaption(), c.row7);
        EXPECT_EQ(page->MenuItem7->isEnabled(), c.row7Enabled);
        if (c.type == ect_VRC_8000) {
            EXPECT_EQ(page->MenuItem7->GetValue(), "DC_MOTOR");
        }
        EXPECT_TRUE(page->MenuItem9->isHidden());
        page->FinishSetupPage();
    }
}

// NEXT's job setup moves the job to another rig: back on this page the
// badge and the tank or bin rows are that rig's at once.
TEST(JobDetails, ARigChangedOnJobSetupShowsInTheBadgeAndRowsOnReturn) {
    OpenJobFixture f(ect_SCREEN);
    f.env.App = &f.idleApp;
    // AddRig does not make the new rig current, so the page still opens on TEST RIG, and the
    // checks before NEXT see the old badge and tank row.
    f.AddRig("VRC", ect_VRC_8000)->VRC8000Params.GetBin(1)->DriveType = 1;
    auto page = Open(f);
    EXPECT_EQ(page->UIMenu1->GetCaption(), "  TEST RIG");
    EXPECT_EQ(page->MenuItem5->GetCaption(), "TANK 1");
    // Must be set up before NextButtonClick: the setup page runs its own modal loop inside that
    // click, and only this callback can work it and close it.
    jobtest::OnTop<TJob2Form>([](TJob2Form& setup) {
        setup.EnterButtonClick();  // RIG is current
        // Steps through the rigs until VRC is shown. The limit of 10 ends the loop if the rig
        // never comes up, and the RigName check after NEXT then fails instead of the test hanging.
        for (int i = 0; i < 10 && setup.MenuItem4->GetValue() != "VRC"; ++i) setup.DownButtonClick();
        setup.EnterButtonClick();
        setup.ExitButtonClick();
    });
    page->NextButtonClick();
    ASSERT_EQ(f.f.Job.JobHeader.RigName, "VRC");
    EXPECT_EQ(page->UIMenu1->GetCaption(), "  VRC");
    EXPECT_EQ(page->MenuItem5->GetCaption(), "BIN 1");
    EXPECT_FALSE(page->IsClosed());
    page->FinishSetupPage();
}

TEST(JobDetails, A7300RigsTankOpensTheProductsPage) {
    OpenJobFixture f(ect_7300);
    f.env.App = &f.idleApp;
    auto page = Open(f);
    std::string title;
    // The callback also has to close the products page, as the Enter below returns only after that
    // page's modal loop has ended.
    jobtest::OnTop<TProductsForm>([&](TProductsForm& p) {
        title = p.TitlePanel->GetCaption();
        p.ExitButtonClick();
    });
    page->MenuItem5Click();
    page->EnterButtonClick();
    EXPECT_EQ(title, "PRODUCTS 1-1");
    EXPECT_FALSE(page->IsClosed());
    page->FinishSetupPage();
}

struct ReselectCase {
    const char* name;
    bool yes;
    std::string newJobName;  // what job selection opens
    bool loadError;
};

TEST(JobDetails, JobNameReselectsThroughJobSelectionOnlyOnYes) {
    const ReselectCase cases[] = {
        {"NO changes nothing", false, "", false},
        {"YES: the new job's rows", true, "SOUTH_HILL_SEEDING_2", false},
        {"YES: a job without a name shows the load error", true, "", true},
    };
    for (const ReselectCase& c : cases) {
        SCOPED_TRACE(c.name);
        OpenJobFixture f;
        // A VRC rig, so that row 5 tells the jobs apart: BIN 1 after the switch, TANK 1 while the
        // old job stays.
        f.AddRig("SEEDER", ect_VRC_8000);
        f.env.App = &f.idleApp;
        int selections = 0;
        // Takes the place of the job selection page and leaves what a load would: a cleared job, a
        // new header and the rig made current. It installs no store, so the store check below
        // shows whether the page itself closed the old job's store first.
        f.env.Hooks.OpenJobSelection = [&](QWidget*, const pages::SPageEnv& env) {
            ++selections;
            env.Job->Clear();  // as a load does
            env.Job->JobHeader.Name = c.newJobName;
            env.Job->JobHeader.RigName = "SEEDER";
            env.Config->CurrentRig = env.Config->GetRigByName("SEEDER");
            return TPageFlags{};
        };
        AddSundry(f, 1, "SAM", "");
        auto page = Open(f);
        std::string question, error;
        jobtest::OnTop<TAVDialogForm>([&](TAVDialogForm& d) {
            question = d.TitlePanel->GetCaption();
            c.yes ? d.PositiveButtonClick() : d.NegativeButtonClick();
            // Armed only after the question has been answered. Both dialogs are of the same type,
            // so a callback set up earlier could run on the question instead of the error.
            if (c.loadError)
                jobtest::OnTop<TAVDialogForm>([&](TAVDialogForm& e) {
                    error = e.Label2->text().toStdString();
                    e.PositiveButtonClick();
                });
        });
        page->EnterButtonClick();
        EXPECT_EQ(question, "JOB SELECT CONFIRMATION");
        EXPECT_EQ(selections, c.yes ? 1 : 0);
        // NO must leave the open job's store running; YES closes it, and the hook opens no other.
        EXPECT_EQ(f.f.JobStore.IsOpen(), !c.yes);
        EXPECT_EQ(error, c.loadError ? kJobLoadErrorText : "");
        EXPECT_EQ(page->MenuItem1->GetValue(), c.yes ? c.newJobName : "NORTH_RIVER_SPRAYING_1");
        EXPECT_EQ(page->MenuItem5->GetCaption(), c.yes ? "BIN 1" : "TANK 1");
        // The closed job's sundry record was not touched; the new job has none.
        EXPECT_EQ(page->HadSundry, !c.yes);
        page->FinishSetupPage();
    }
}

}  // namespace
