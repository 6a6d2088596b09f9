// Job selection against a real configuration database and job folder: the
// start-up cases, the filters, VIEW ALL, the preview and the activation of a
// loaded job.
#include <gtest/gtest.h>

#include <map>

#include <QApplication>
#include <fstream>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/JobPersist/JobClosing.h"
#include "GUI_2/Controls/AVDialog.h"
#include "GUI_2/Controls/ListSelection.h"
#include "GUI_2/Drawing/JobPreviewUpdater.h"
#include "GUI_2/Jobs/JobCreateLoad.h"
#include "GUI_2/Jobs/JobSelection.h"
#include "GUI_2/Jobs/UIJob2.h"
#include "GUI_2/Pages/PageJob.h"
#include "tests/GUI_Jobs/JobPagesFixture.h"
#include "tests/GUI_Main/ProgramData.h"

namespace {

using jobtest::JobPagesFixture;
namespace fs = std::filesystem;

std::string Text(const QLabel* l) { return l->text().toStdString(); }

std::vector<std::string> Names(const CStringList& list) {
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i) names.push_back(list.Names(i));
    return names;
}

// Shows the page modally and runs `drive` once it is up.
TPageFlags RunPage(std::unique_ptr<TJobSelectionForm> page, std::function<void(TJobSelectionForm&)> drive = {}) {
    TJobSelectionForm* p = page.get();
    if (drive) QTimer::singleShot(0, p, [p, drive] { drive(*p); });
    p->exec();
    return p->FinishSetupPage();
}

TEST(JobSelectionStart, AFirstStartWaitsAndTheExitChordInTheNoJobMessageEndsIt) {
    for (const bool fileGone : {false, true}) {
        SCOPED_TRACE(fileGone ? "last job's file deleted" : "no last job");
        JobPagesFixture f;
        const int32_t id = f.AddJob("NORTH 1", "NORTH", "PADDOCK", "SPRAYING", "TEST RIG");
        f.config.Globals->LastJobId = fileGone ? id : -1;
        if (fileGone) fs::remove(f.JobFolder() / "NORTH 1.QVJ");
        auto page = CreateSetupPage<TJobSelectionForm>(nullptr, f.Env(), false);
        EXPECT_FALSE(page->Unattended);
        EXPECT_EQ(page->MenuItem1->GetValue(), "");
        EXPECT_EQ(page->TitlePanel->GetCaption(), "JOB SELECTION");

        std::vector<std::string> messages;
        bool stayed = false;
        f.OnTop<TAVDialogForm>([&](TAVDialogForm& d) {
            messages.push_back(Text(d.Label2));
            d.PositiveButtonClick();  // OK: the page stays
        });
        const TPageFlags flags = RunPage(std::move(page), [&](TJobSelectionForm& p) {
            p.ExitButtonClick();
            stayed = !p.IsClosed();
            f.OnTop<TAVDialogForm>([&](TAVDialogForm& d) {
                messages.push_back(Text(d.Label2));
                for (WORD key : {WORD('W'), WORD('W')}) {
                    WORD k = key;
                    d.FormKeyUp(k, kKeypad);
                }
            });
            p.ExitButtonClick();
        });
        EXPECT_TRUE(stayed);
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0],
                  "YOU MUST EITHER SELECT AN EXISTING JOB TO OPEN OR CREATE A NEW JOB BEFORE EXITING THIS FORM");
        EXPECT_TRUE(flags.ExitApplication);
        EXPECT_FALSE(f.store.IsOpen());
    }
}

// The very first start: no job at all. The job picker stands open with NEW,
// so one press reaches the new job's setup, and EXIT then opens the job.
TEST(JobSelectionStart, AFirstStartWithoutJobsOffersNewAtOnce) {
    JobPagesFixture f;
    auto page = CreateSetupPage<TJobSelectionForm>(nullptr, f.Env(), false);
    EXPECT_FALSE(page->Unattended);
    EXPECT_FALSE(page->NewButton->isHidden());
    EXPECT_EQ(page->EditState, 1);
    bool setupShown = false;
    std::string chosen;
    const TPageFlags flags = RunPage(std::move(page), [&](TJobSelectionForm& p) {
        f.OnTop<TJob2Form>([&](TJob2Form& setup) {
            setupShown = setup.Mode == 1;
            setup.ExitButtonClick();
        });
        p.NewButton->OnClick(p.NewButton);
        chosen = p.MenuItem1->GetValue();
        p.ExitButtonClick();
    });
    EXPECT_TRUE(setupShown);
    EXPECT_FALSE(flags.ExitApplication);
    ASSERT_FALSE(chosen.empty());
    EXPECT_TRUE(f.store.IsOpen());
    EXPECT_EQ(f.job.JobHeader.Name, chosen);
}

TEST(JobSelectionStart, ACorruptedLastJobShowsTheStoresErrorThenThePage) {
    JobPagesFixture f;
    const int32_t id = f.AddJob("NORTH 1", "NORTH", "PADDOCK", "SPRAYING", "TEST RIG");
    f.config.Globals->LastJobId = id;
    {
        std::fstream file(f.JobFolder() / "NORTH 1.QVJ", std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(100);
        file << std::string(3000, 'x');
    }
    auto page = CreateSetupPage<TJobSelectionForm>(nullptr, f.Env(), false);
    EXPECT_TRUE(page->Unattended);
    EXPECT_TRUE(page->MenuItem1->isHidden());
    std::string message;
    bool interactive = false;
    f.OnTop<TAVDialogForm>([&](TAVDialogForm& d) {
        message = Text(d.Label2);
        d.PositiveButtonClick();
        auto* p = dynamic_cast<TJobSelectionForm*>(d.parentWidget());
        // The page is the user's now (the program would end it here).
        QTimer::singleShot(0, [p, &interactive] {
            interactive = p && !p->MenuItem1->isHidden() && p->TitlePanel->GetCaption() == "JOB SELECTION" &&
                          !p->ExitButton->isHidden() && !p->Busy;
            if (p) p->reject();
        });
    });
    TJobSelectionForm* raw = page.get();
    raw->exec();
    EXPECT_EQ(message.rfind("THE FOLLOWING ERROR OCCURRED TRYING TO LOAD THE JOB. ", 0), 0u) << message;
    EXPECT_NE(message.find("  PLEASE SELECT ANOTHER JOB OR CREATE A NEW JOB"), std::string::npos);
    EXPECT_GT(message.size(), std::string("THE FOLLOWING ERROR OCCURRED TRYING TO LOAD THE JOB.   PLEASE SELECT "
                                          "ANOTHER JOB OR CREATE A NEW JOB")
                                  .size());
    EXPECT_TRUE(interactive);
    EXPECT_FALSE(f.store.IsOpen());
}

}  // namespace

namespace {

// Two farms with fields, three activities, two rigs and five jobs; one job
// names a farm that was removed.
struct FilterWorld {
    JobPagesFixture f;
    std::unique_ptr<TJobSelectionForm> page;

    FilterWorld() {
        f.AddJob("N1", "NORTH", "TOP", "SPRAYING", "RIG A");
        f.AddJob("N2", "NORTH", "BOTTOM", "SEEDING", "RIG B");
        f.AddJob("S1", "SOUTH", "CREEK", "SPRAYING", "RIG A");
        f.AddJob("S2", "SOUTH", "CREEK", "SEEDING", "RIG A");
        f.AddJob("GONE", "GONE FARM", "X", "SPRAYING", "RIG A");
        f.config.AddFarm("EMPTY");  // a farm without fields
        f.config.AddActivity("MOWING");
        CFarm* gone = f.config.Picklists.GetFarmByName("GONE FARM");
        f.config.GetJobsHistoryByName("GONE")->FarmId = gone->Id + 100;
        f.config.Globals->LastJobId = -1;
        page = CreateSetupPage<TJobSelectionForm>(nullptr, f.Env(), false);
    }
    // Commits `value` into filter row `row` as the driver would: open the
    // picker, step to the entry, ENTER.
    void Commit(int row, const std::string& value) {
        page->MenuItemClick(row);
        page->EnterButtonClick();
        for (int i = 0; i < 20 && page->MenuItems[size_t(row - 1)]->GetValue() != value; ++i) page->DownButtonClick();
        page->EnterButtonClick();
    }
};

TEST(JobSelectionFilters, NarrowTheListByExactNames) {
    struct Case {
        const char* name;
        std::function<void(FilterWorld&)> set;
        std::vector<std::string> jobs;
    };
    const Case cases[] = {
        {"no filter: a job whose farm was removed is not listed", [](FilterWorld&) {}, {"N1", "N2", "S1", "S2"}},
        {"farm", [](FilterWorld& w) { w.Commit(5, "NORTH"); }, {"N1", "N2"}},
        {"farm and field", [](FilterWorld& w) { w.Commit(5, "NORTH"); w.Commit(6, "BOTTOM"); }, {"N2"}},
        {"activity", [](FilterWorld& w) { w.Commit(7, "SEEDING"); }, {"N2", "S2"}},
        {"activity without jobs", [](FilterWorld& w) { w.Commit(7, "MOWING"); }, {}},
        {"rig", [](FilterWorld& w) { w.Commit(8, "RIG B"); }, {"N2"}},
        // A value typed in another case names nothing.
        {"case counts", [](FilterWorld& w) { w.page->MenuItem5->SetValue("north"); w.page->Filter.BuildJobList(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilterWorld w;
        c.set(w);
        EXPECT_EQ(Names(w.page->Filter.JobList), c.jobs);
    }
}

TEST(JobSelectionFilters, TheFieldFilterFollowsTheFarmAndStepsEmptyTheJob) {
    FilterWorld w;
    TJobSelectionForm& p = *w.page;
    EXPECT_FALSE(p.MenuItem6->isEnabled());
    w.Commit(5, "EMPTY");
    EXPECT_FALSE(p.MenuItem6->isEnabled());  // a farm without fields
    w.Commit(5, "NORTH");
    EXPECT_TRUE(p.MenuItem6->isEnabled());
    w.Commit(6, "TOP");
    // Changing the farm empties the field filter.
    w.Commit(5, "SOUTH");
    EXPECT_EQ(p.MenuItem6->GetValue(), "");
    EXPECT_EQ(Names(p.Filter.FieldFilterList), std::vector<std::string>{"CREEK"});

    // Stepping the farm filter empties row 1 at each step.
    p.MenuItem1->SetValue("S1");
    p.MenuItemClick(5);
    p.EnterButtonClick();
    p.DownButtonClick();
    EXPECT_EQ(p.MenuItem1->GetValue(), "");
    p.UpButtonClick();
    p.EnterButtonClick();
    ASSERT_EQ(p.MenuItem5->GetValue(), "SOUTH");

    // The rig filter changes the list only when committed.
    const auto before = Names(p.Filter.JobList);
    EXPECT_EQ(before, (std::vector<std::string>{"S1", "S2"}));
    p.MenuItemClick(8);
    p.EnterButtonClick();
    for (int i = 0; i < 3; ++i) p.DownButtonClick();
    EXPECT_EQ(Names(p.Filter.JobList), before);
    p.EnterButtonClick();
    w.Commit(8, "RIG B");
    EXPECT_TRUE(p.Filter.JobList.Count() == 0);

    // An activity without jobs: the job picker shows an empty value, index -1.
    w.Commit(8, "RIG A");
    w.Commit(7, "MOWING");
    p.MenuItemClick(1);
    p.EnterButtonClick();
    p.DownButtonClick();
    EXPECT_EQ(p.MenuItem1->GetValue(), "");
    EXPECT_EQ(p.PickListIndex, -1);
}

TEST(JobSelectionViewAll, NewestFirstAndCancelTakesTheHighlightedJob) {
    FilterWorld w;
    TJobSelectionForm& p = *w.page;
    p.MenuItemClick(1);
    p.EnterButtonClick();
    std::string first;
    w.f.OnTop<TListSelectionForm>([&](TListSelectionForm& picker) {
        first = picker.ListBox->item(0)->text().toStdString();
        picker.UpButtonClick();    // from N1 (the first job, at the bottom) to N2
        picker.ExitButtonClick();  // CANCEL
    });
    p.ViewAllButtonClick();
    EXPECT_EQ(first, "S2");  // the newest job first
    EXPECT_EQ(p.MenuItem1->GetValue(), "N2");
    EXPECT_EQ(p.PickListIndex, p.PickList.IndexOfName("N2"));
    p.EnterButtonClick();

    // An empty list: the picker closes at once and the row is emptied.
    w.Commit(7, "MOWING");
    p.MenuItem1->SetValue("N1");
    p.MenuItemClick(1);
    p.EnterButtonClick();
    p.MenuItem1->SetValue("N1");
    p.ViewAllButtonClick();
    EXPECT_EQ(p.MenuItem1->GetValue(), "");
}

// The colours of a picture, each with its count of pixels.
std::map<QRgb, int> ColoursOf(const QImage& image) {
    std::map<QRgb, int> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++colours[image.pixel(x, y) | 0xff000000u];
    return colours;
}

// A job without a picture says so on the page colour: the job picked before
// it must not stand in for its field.
TEST(JobSelectionPreview, AJobWithoutAPictureSaysSoAndAnEmptySelectionShowsTheBackground) {
    FilterWorld w;
    TJobSelectionForm& p = *w.page;
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString((w.f.JobFolder() / "N1.BMP").string()), "BMP"));
    const QRgb red = QColor(Qt::red).rgb();
    const QRgb page = ToQColor(p.Colors().BaseBGColor).rgb();
    p.Filter.SetSelectedJob("N1");
    EXPECT_EQ(p.PreviewImage->Picture().Image().pixelColor(5, 5), QColor(Qt::red));

    p.Filter.SetSelectedJob("N2");
    std::map<QRgb, int> seen = ColoursOf(p.PreviewImage->Picture().Image());
    EXPECT_EQ(seen.count(red), 0u) << "the last job's picture stayed";
    EXPECT_EQ(p.PreviewImage->Picture().Image().pixelColor(1, 1).rgb(), page);
    EXPECT_GT(seen.size(), 1u) << "nothing says there is no picture";
    EXPECT_EQ(p.PreviewImage->Picture().Width(), p.PreviewImage->width());

    p.Filter.SetSelectedJob("N1");  // its picture again
    EXPECT_EQ(p.PreviewImage->Picture().Image().pixelColor(5, 5), QColor(Qt::red));

    p.Filter.SetSelectedJob("");
    seen = ColoursOf(p.PreviewImage->Picture().Image());
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.begin()->first, page);
}

// EXIT loads the chosen job: a job without a section record gains one with
// Id 1 from its rig, LastJobId is saved at once, the rig is current.
TEST(JobSelectionLoad, ExitLoadsAndActivatesTheChosenJob) {
    JobPagesFixture f;
    const int32_t id = f.AddJob("BARE", "NORTH", "TOP", "SPRAYING", "RIG A", /*sections*/ false);
    f.config.Globals->LastJobId = -1;
    {
        testsupport::JobFileWriter job(f.JobFolder() / "BARE.QVJ", false, false);
        job.Exec("UPDATE JobData SET RigName = 'RIG A', Name = 'BARE';");
    }
    f.config.GetRigByName("RIG A")->SectionParams.NumberOfSections = 4;
    auto page = CreateSetupPage<TJobSelectionForm>(nullptr, f.Env(), false);
    page->MenuItem1->SetValue("BARE");
    const TPageFlags flags = RunPage(std::move(page), [](TJobSelectionForm& p) { p.ExitButtonClick(); });
    EXPECT_FALSE(flags.ExitApplication);
    ASSERT_TRUE(f.store.IsOpen());
    EXPECT_EQ(f.config.CurrentRig.Get(), f.config.GetRigByName("RIG A"));
    EXPECT_EQ(f.config.CurrentJobsHistory, f.config.GetJobsHistoryById(id));
    const CSectionData* sections = f.job.GetLatestSectionData();
    ASSERT_NE(sections, nullptr);
    EXPECT_EQ(sections->Id, 1u);
    EXPECT_EQ(sections->GetNumSections(), 4);
    EXPECT_EQ(programtest::QueryNumber(programtest::ConfigFile(f.dir.Path()), "SELECT LastJobId FROM ConfigGlobals"),
              id);
    f.store.Stop();
    EXPECT_EQ(programtest::QueryNumber(f.JobFolder() / "BARE.QVJ", "SELECT COUNT(*) FROM SectionData WHERE Id = 1"), 1);
}

TEST(JobSelectionLoad, ANameWithoutAJobsHistoryRecordIsReported) {
    JobPagesFixture f;
    f.AddJob("N1", "NORTH", "TOP", "SPRAYING", "RIG A");
    f.config.Globals->LastJobId = -1;
    auto page = CreateSetupPage<TJobSelectionForm>(nullptr, f.Env(), false);
    page->MenuItem1->SetValue("RENAMED");
    std::string message;
    f.OnTop<TAVDialogForm>([&](TAVDialogForm& d) {
        message = Text(d.Label2);
        d.PositiveButtonClick();
    });
    bool stayed = false;
    RunPage(std::move(page), [&](TJobSelectionForm& p) {
        p.ExitButtonClick();
        stayed = !p.IsClosed();
        p.reject();
    });
    EXPECT_TRUE(stayed);
    EXPECT_NE(message.find(TJobSelectionForm::kJobNotListedText), std::string::npos) << message;
}

// A job file whose header has no name (written by some other tool): the
// load fails and says why, no store is left running behind the page, and
// the page stays for another choice.
TEST(JobSelectionLoad, AJobFileWithoutANameFailsWithItsCauseAndLeavesNoStore) {
    JobPagesFixture f;
    f.AddJob("NAMELESS", "NORTH", "TOP", "SPRAYING", "RIG A");
    f.config.Globals->LastJobId = -1;
    {
        testsupport::JobFileWriter job(f.JobFolder() / "NAMELESS.QVJ", false, false);
        job.Exec("UPDATE JobData SET Name = '', FarmName = '', FieldName = '', ActivityName = '', RigName = '';");
    }
    auto page = CreateSetupPage<TJobSelectionForm>(nullptr, f.Env(), false);
    std::vector<std::string> messages;
    f.OnTop<TAVDialogForm>([&](TAVDialogForm& d) {
        messages.push_back(Text(d.Label2));
        d.PositiveButtonClick();
    });
    bool stayed = false, storeRan = true;
    RunPage(std::move(page), [&](TJobSelectionForm& p) {
        p.MenuItem1Click();
        p.EnterButtonClick();
        for (int i = 0; i < 5 && p.MenuItem1->GetValue() != "NAMELESS"; ++i) p.DownButtonClick();
        p.ExitButtonClick();
        stayed = !p.IsClosed();
        storeRan = f.store.IsOpen();
        p.reject();
    });
    EXPECT_TRUE(stayed);
    EXPECT_FALSE(storeRan);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], std::string("THE FOLLOWING ERROR OCCURRED TRYING TO LOAD THE JOB. ") +
                               TJobCreateLoadForm::kNoJobNameText + "  PLEASE SELECT ANOTHER JOB OR CREATE A NEW JOB");
    EXPECT_EQ(f.job.JobHeader.Name, "");
}

// A job closed by the job pages keeps the areas that close gave its
// job-list entry through a load of another job that fails and whatever
// way out follows: OFF (the run screen's close) or the job page's
// reselect, each with no job open.
TEST(JobSelectionLoad, AFailedLoadAndAWayOutLeaveTheClosedJobsEntryAsItsCloseWroteIt) {
    for (const bool off : {true, false}) {
        SCOPED_TRACE(off ? "OFF" : "reselect");
        JobPagesFixture f;
        const int32_t id = f.AddJob("FIELD A", "NORTH", "TOP", "SPRAYING", "RIG A");
        {
            testsupport::JobFileWriter job(f.JobFolder() / "FIELD A.QVJ", false, false);
            job.Exec("UPDATE JobData SET Name = 'FIELD A';");
            uint32_t vertex = 1;
            for (const auto& [e, n] : {std::pair{0.0, 0.0}, {50.0, 0.0}, {50.0, 50.0}, {0.0, 50.0}}) {
                CBoundaryData v(vertex++);
                v.JobId = 1;
                v.Easting = 500000.0 + e;
                v.Northing = 5750000.0 + n;
                job.Insert(v);
            }
        }
        f.AddJob("NAMELESS", "NORTH", "TOP", "SPRAYING", "RIG A");
        {
            testsupport::JobFileWriter job(f.JobFolder() / "NAMELESS.QVJ", false, false);
            job.Exec("UPDATE JobData SET Name = '';");
        }
        f.config.Globals->LastJobId = -1;
        const auto entry = [&](const char* column) {
            return programtest::QueryNumber(programtest::ConfigFile(f.dir.Path()), std::string("SELECT ") + column +
                                                                                         " FROM JobsHistories WHERE Id = " +
                                                                                         std::to_string(id));
        };
        const auto choose = [&](const std::string& name) {
            auto page = CreateSetupPage<TJobSelectionForm>(nullptr, f.Env(), false);
            page->MenuItem1->SetValue(name);
            RunPage(std::move(page), [](TJobSelectionForm& p) {
                p.ExitButtonClick();
                if (!p.IsClosed()) p.reject();
            });
        };

        choose("FIELD A");
        ASSERT_TRUE(f.store.IsOpen());
        f.job.JobHeader.AreaCovered = 2.5;
        ASSERT_TRUE(pages::CloseOpenJob(f.Env()));
        ASSERT_DOUBLE_EQ(entry("AreaCovered"), 2.5);
        ASSERT_DOUBLE_EQ(entry("BoundaryArea"), 0.25);

        jobtest::MessageAnswerer answers;
        choose("NAMELESS");
        ASSERT_NE(answers.Last.find(TJobCreateLoadForm::kNoJobNameText), std::string::npos) << answers.Last;
        ASSERT_FALSE(f.store.IsOpen());

        if (off) CloseJob(JobCloseOf(&f.config, &f.work, &f.job, &f.store));
        else EXPECT_TRUE(pages::CloseOpenJob(f.Env()));
        EXPECT_DOUBLE_EQ(entry("AreaCovered"), 2.5);
        EXPECT_DOUBLE_EQ(entry("BoundaryArea"), 0.25);
    }
}

}  // namespace
