// The job details page from the run screen: MENU's JOBS (through the
// program's pages) and keypad R open it; a job reselected there gets the
// rate mode as after MENU (a rate map it brings selects mode 2).
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>
#include <string>

#include "API/Geometry/Polygon.h"
#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Platform/Numbers.h"
#include "GUI_2/Controls/AVDialog.h"
#include "GUI_2/Controls/StraightValueControl.h"
#include "GUI_2/Controls/MainMenu.h"
#include "GUI_2/Jobs/TankSetup.h"
#include "GUI_2/Jobs/UIJob1.h"
#include "GUI_2/Main/ProgramPages.h"
#include "GUI_2/MainForm/MainForm.h"
#include "tests/GUI_Jobs/JobPagesFixture.h"
#include "tests/GUI_Jobs/OpenJobFixture.h"
#include "tests/Support/Gui/MainFormFixture.h"

namespace {


pages::SPageEnv EnvOf(testsupport::MainFormFixture& f) {
    return pages::PageEnvOf(f.Config.get(), &f.Work, &f.Job, &f.JobStore);
}

TEST(JobPagesFromTheRunScreen, MenusJobsAndKeypadROpenTheJobDetailsPage) {
    testsupport::MainFormFixture f;
    TProgramPages pages(EnvOf(f));
    TMainForm& form = f.Start();
    form.MenuPages = &pages;

    std::string title, job;
    auto closeJobPage = [&] {
        jobtest::OnTop<TJob1Form>([&](TJob1Form& p) {
            title = p.TitlePanel->GetCaption();
            job = p.MenuItem1->GetValue();
            p.ExitButtonClick();
        });
    };
    closeJobPage();
    jobtest::OnTop<TMainMenuForm>([&](TMainMenuForm& menu) {
        menu.MenuButtonClick(1);
        menu.ExitButtonClick();
    });
    form.BButton4Click();
    EXPECT_EQ(title, "JOB");
    EXPECT_EQ(job, f.Job.JobHeader.Name);

    title.clear();
    closeJobPage();
    f.PressKey('R', kKeypad);
    EXPECT_EQ(title, "JOB");
}

// Opens the job details page with a job selection that "loads" a job
// bringing a rate map.
class ReselectingPages : public IMainMenuPages {
public:
    explicit ReselectingPages(pages::SPageEnv env) : env_(std::move(env)) {
        env_.Hooks.OpenJobSelection = [](QWidget*, const pages::SPageEnv& e) {
            e.Job->JobHeader.Name = "SOUTH_HILL_SPRAYING_2";
            e.App->ResumeKernel();  // as a load does
            auto* zone = new CPolygon(1);
            for (auto [x, y] : {std::pair{0.0, 0.0}, {10.0, 0.0}, {10.0, 10.0}}) zone->AppendVertex(CPoint(x, y));
            zone->Value = 120.0;
            std::lock_guard<std::recursive_mutex> hold(e.Work->GetLock());
            e.Work->RateMap.AddPolygon(1, zone);
            e.Work->RateMap.BuildLegend();
            return TPageFlags{};
        };
    }
    TPageFlags OpenJobs(QWidget* menu, CAgrivueApp* app) override {
        pages::SPageEnv env = env_;
        env.App = app;
        return OpenSetupPage<TJob1Form>(menu, env, false);
    }
    TPageFlags OpenSystem(QWidget*, CAgrivueApp*) override { return {}; }
    TPageFlags OpenMachinery(QWidget*, CAgrivueApp*) override { return {}; }

private:
    pages::SPageEnv env_;
};

TEST(JobPagesFromTheRunScreen, AJobReselectedFromKeypadRTakesTheRateModeAsAfterMenu) {
    testsupport::MainFormOptions o;
    o.ControlType = ect_AUTO_SPRAY_BOOM_6106;
    o.Args = {"-s"};  // the simulated pod
    testsupport::MainFormFixture f(o);
    ReselectingPages pages(EnvOf(f));
    TMainForm& form = f.Start();
    form.MenuPages = &pages;
    ASSERT_NE(form.App->GetRateMode(0), 2);

    jobtest::OnTop<TJob1Form>([&](TJob1Form& p) {
        jobtest::OnTop<TAVDialogForm>([](TAVDialogForm& d) { d.PositiveButtonClick(); });
        p.MenuItem1Click();
        p.EnterButtonClick();
        p.ExitButtonClick();
    });
    f.PressKey('R', kKeypad);
    EXPECT_EQ(f.Job.JobHeader.Name, "SOUTH_HILL_SPRAYING_2");
    EXPECT_EQ(form.App->GetRateMode(0), 2);
}

// TANK VOLUME set below the tank's level on the tank page opened from the
// run screen: the run screen's TANK LEVEL is the level the rig's stored row
// holds, the new volume; the tank's size set above its level leaves both.
TEST(JobPagesFromTheRunScreen, TheTankLevelShownIsTheStoredOneAfterTheTankVolumeChanges) {
    testsupport::MainFormOptions o;
    o.ControlType = ect_AUTO_SPRAY_BOOM_6106;
    testsupport::MainFormFixture f(o);
    TMainForm& form = f.Start();
    CMistbox6106Params& pod = f.Rig()->Mistbox6106Params;
    pod.TankMax = 5000.0;
    pod.TankLevel = 4898.0;
    pod.TankUsed = 102.0;
    for (const auto& [volume, level] : {std::pair{3000.0, 3000.0}, std::pair{4000.0, 3000.0}}) {
        SCOPED_TRACE(volume);
        auto page = CreateSetupPage<TTankSetupForm>(nullptr, EnvOf(f), 1);
        jobtest::CommitTyped(*page, 3, volume);
        page->ExitButtonClick();
        page->FinishSetupPage();
        form.UpdatePodTiles();
        EXPECT_EQ(form.ValueControls[2]->GetDescription(), "TANK LEVEL");
        EXPECT_EQ(form.ValueControls[2]->GetCaption(), platform::FormatFixed(level, 0));
        EXPECT_DOUBLE_EQ(pod.TankLevel.load(), level);
        CConfigParams stored(f.Config->DataRoot());
        EXPECT_DOUBLE_EQ(stored.GetRigByName(f.Rig()->Name.Get())->Mistbox6106Params.TankLevel.load(), level);
    }
    f.Close();
}

}  // namespace
