// The system menu's commits while a replay drives the kernel and the links:
// the globals the kernel and the links read (boundary creation, display
// units, brightness) and the rig's coverage minimum change under them as
// shared fields; ThreadSanitizer watches.
#include <gtest/gtest.h>

#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"
#include "GUI_2/MainForm/MainForm.h"
#include "GUI_2/Setup/GPSSetupForm.h"
#include "GUI_2/Setup/SystemForm.h"
#include "tests/GUI_Setup/SystemPagesFixture.h"

namespace {

// Rows count from 1 while MenuItems counts from 0, hence row - 1. Down is pressed at most ten
// times, so a name the row never shows ends the loop instead of hanging the test, and Enter then
// commits whatever is showing.
void Choose(TUISystemForm& page, int row, const std::string& name) {
    page.MenuItemClick(row);
    page.MenuItemButtonClick(row);
    for (int i = 0; i < 10 && page.MenuItems[size_t(row - 1)]->GetValue() != name; ++i) page.DownButtonClick();
    page.EnterButtonClick();
}

}  // namespace

TEST(SystemMenuThreads, CommitsWhileAReplayRuns) {
    testsupport::MainFormOptions o;
    o.Args = testsupport::MainFormFixture::ReplayArgs();
    testsupport::MainFormFixture f(o);
    TMainForm& form = f.Start();
    ASSERT_NE(form.App, nullptr);
    ASSERT_TRUE(f.WaitFor([&] { return f.Work.GetHavePosition(); }));
    f.Work.SetRQ9000Present(true);

    const pages::SPageEnv env = setuptest::EnvOf(f, form.App.get());
    auto page = CreateSetupPage<TUISystemForm>(nullptr, env);
    // Taken before the first commit, so the wait at the end asks for more than five kernel passes
    // beyond this point.
    const uint64_t passes = form.App->GetKernel()->GetPassCount();
    for (int round = 0; round < 20; ++round) {
        const bool odd = round % 2;
        Choose(*page, 3, odd ? "NO" : "YES");
        Choose(*page, 2, odd ? "US IMPERIAL" : "METRIC");
        page->MenuItemClick(4);
        page->MenuItemButtonClick(4);
        // The work value is in display units, and the unit row was committed just before: in an
        // odd round 3.0 means feet, stored as 0.9144 m.
        page->CoverageMinWork = odd ? 3.0 : 2.0;
        page->EnterButtonClick();
        page->MenuItemClick(5);
        page->MenuItemButtonClick(5);
        page->BrightnessWork = 1 + round % 10;
        page->EnterButtonClick();
        f.Drain();
    }
    // Round 19 is the last and is odd, so it leaves NO, US IMPERIAL and 3.0 feet; its brightness
    // is 1 + 19 % 10 = 10.
    EXPECT_FALSE(f.Config->Globals->CreateBoundaries.load());
    EXPECT_EQ(f.Config->Globals->DisplayUnits.load(), 1);
    EXPECT_EQ(f.Config->Globals->ScreenBrightness.load(), 10);
    EXPECT_NEAR(f.Rig()->MinCoverageDistance.load(), 3.0 * 0.3048, 1e-6);
    EXPECT_TRUE(f.WaitFor([&] { return form.App->GetKernel()->GetPassCount() > passes + 5; }));
    page->ExitButtonClick();
    page->FinishSetupPage();
}
