// The autosteer pages without a kernel: page 1's limits, tilt row, units and
// the diagnostics password; page 2's calibration stages driven through the
// work state's flags and progress as the kernel would; page 3's commands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <fstream>

#include "API/Geometry/Units.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Controls/AVDialog.h"
#include "GUI_2/Setup/AutoSteer1.h"
#include "GUI_2/Setup/AutoSteer2.h"
#include "GUI_2/Setup/AutoSteer3.h"
#include "GUI_2/Setup/AutoSteerRows.h"
#include "GUI_2/Setup/MachineSetup.h"
#include "tests/GUI_Setup/SetupFixture.h"

namespace {

using setuptest::Press;
using setuptest::StepValue;
using setuptest::SetupFixture;


// Gives the rig autosteer type 1. Only the test that comes in through the machine setup page uses
// it; the others open the autosteer pages directly.
SetupFixture& AutoSteerRig(SetupFixture& s) {
    s.f.Rig()->AutoSteerParams.Type = 1;
    return s;
}

// Opens the page on the fixture's own rig record, so values a test writes to that record before or
// after opening are the ones the page works with.
template <class Page>
std::unique_ptr<Page> OpenAutosteerPages(SetupFixture& s) {
    return CreateSetupPage<Page>(nullptr, s.Env(), s.f.Rig());
}

// Runs `act` on the dialog the next modal loop shows.
void OnNextDialog(std::function<void(TAVDialogForm&)> act) {
    // A zero timer fires only once an event loop runs, so this must be called before the press
    // that opens the dialog. The action is moved into the timer because the caller's argument is
    // gone by then. If the modal widget is not this dialog, nothing runs and the test's own flags
    // show it.
    QTimer::singleShot(0, [act = std::move(act)] {
        auto* dialog = dynamic_cast<TAVDialogForm*>(QApplication::activeModalWidget());
        if (dialog) act(*dialog);
    });
}

// Fills the edit field and accepts, as typing and pressing OK would.
void Type(TAVDialogForm& d, const std::string& text) {
    d.Edit1->setText(QString::fromStdString(text));
    d.PositiveButtonClick();
}

// ---- page 1 ---------------------------------------------------------------------

TEST(AutoSteerPage1, LookAheadRowsKeepATenthOfASecondApartWithLimitsSetAtEachFirstPress) {
    SetupFixture s;
    CAutoSteerParams& as = s.f.Rig()->AutoSteerParams;
    as.MinLookAhead = 2.0;
    as.MaxLookAhead = 4.0;
    auto page = OpenAutosteerPages<TAutoSteer1Form>(s);
    EXPECT_EQ(page->TitlePanel->GetCaption(), "AUTOSTEER SETUP 1 / 2");
    EXPECT_EQ(page->UIMenu1->GetCaption(), "  TEST RIG");

    Press(*page, 7);
    // Far more steps than the range holds, so the value ends on its limit: 4.0 - 0.1 = 3.9.
    StepValue(*page, true, 200);
    page->EnterButtonClick();
    EXPECT_DOUBLE_EQ(as.MinLookAhead, 3.9);
    Press(*page, 8);
    // The lower limit is now 3.9 + 0.1 = 4.0, which is already the value, so 200 steps down change
    // nothing.
    StepValue(*page, false, 200);
    page->EnterButtonClick();
    EXPECT_DOUBLE_EQ(as.MaxLookAhead, 4.0);
    // The maximum raised, the minimum's limit follows at its next press.
    Press(*page, 8);
    StepValue(*page, true, 10);
    page->EnterButtonClick();
    Press(*page, 7);
    // Were the limit still the one from the first press, the minimum would stop at 3.9 again.
    StepValue(*page, true, 200);
    page->EnterButtonClick();
    EXPECT_NEAR(as.MinLookAhead, as.MaxLookAhead - 0.1, 1e-9);
    EXPECT_GT(as.MaxLookAhead, 4.0);
    page->FinishSetupPage();
    EXPECT_TRUE(as.IsSetup);
}

TEST(AutoSteerPage1, VerticalTiltHoldsTheArrowsWhileItChangesAndFollowsTheControllerOtherwise) {
    SetupFixture s;
    CAutoSteerParams& as = s.f.Rig()->AutoSteerParams;
    auto page = OpenAutosteerPages<TAutoSteer1Form>(s);
    // Written after the page has opened, so only the page's periodic refresh can bring it to the
    // screen.
    as.AntennaTilt = 0.25;
    s.f.Advance(200);
    EXPECT_DOUBLE_EQ(page->Shown[2], 0.25);

    Press(*page, 3);
    EXPECT_TRUE(page->UpButton->isHidden());
    EXPECT_TRUE(page->DownButton->isHidden());
    EXPECT_TRUE(page->LeftButton->isHidden());
    EXPECT_FALSE(page->SetButton->isHidden());
    // Tries every way of stepping the value: held arrows, a click and the keyboard. The tilt is
    // measured by the controller, so none may alter it.
    StepValue(*page, true, 5);
    page->UpButtonClick();
    WORD up = VK_UP;
    page->FormKeyDown(up, 0);
    // Set again so that key up gets VK_UP whatever key down left in the variable.
    up = VK_UP;
    page->FormKeyUp(up, 0);
    EXPECT_DOUBLE_EQ(page->Shown[2], 0.25) << "neither buttons nor keys change it";
    EXPECT_EQ(page->EditState, 1);
    page->SetButtonClick();  // no application object: sends nothing, stays
    EXPECT_EQ(page->EditState, 1);
    // A second press on the row ends the change, which brings the arrows back and hides SET.
    Press(*page, 3);
    EXPECT_EQ(page->EditState, 0);
    EXPECT_TRUE(page->SetButton->isHidden());
    EXPECT_FALSE(page->UpButton->isHidden());
    // With the change over, the row follows the record again.
    as.AntennaTilt = 0.5;
    s.f.Advance(200);
    EXPECT_DOUBLE_EQ(page->Shown[2], 0.5);
    page->FinishSetupPage();
}

TEST(AutoSteerPage1, UsUnitsShowFeetForLengthsAndSecondsForLookAheads) {
    SetupFixture s;
    // Set before the page is created, so that it opens in US units.
    s.Config().Globals->DisplayUnits = 1;
    CAutoSteerParams& as = s.f.Rig()->AutoSteerParams;
    CLayoutParams& l = s.f.Rig()->LayoutParams;
    as.AntennaHeight = 3.0;
    l.SteerAxleWidth = 2.0;
    auto page = OpenAutosteerPages<TAutoSteer1Form>(s);
    // Rows count from 1 and the array from 0, hence `row - 1`.
    for (int row : {1, 3, 4, 5, 6}) EXPECT_EQ(page->MenuItems[size_t(row - 1)]->GetUnits(), "ft") << row;
    for (int row : {7, 8}) EXPECT_EQ(page->MenuItems[size_t(row - 1)]->GetUnits(), "sec") << row;
    // The record stays in metres and only the page converts: 3.0 m shows as about 9.84 ft.
    EXPECT_NEAR(page->Shown[0], ConvertUnits(3.0, eut_METRE, eut_FOOT), 1e-9);
    // Enter without a step sends 2.0 m to feet and back. The tight tolerance shows that the stored
    // value is not rounded to the digits on screen, so repeated commits cannot make it drift.
    Press(*page, 4);
    page->EnterButtonClick();
    EXPECT_NEAR(l.SteerAxleWidth, 2.0, 1e-9) << "stored again in metres";
    Press(*page, 1);
    // One step is taken in feet, and what reaches the record is the metre value of the number
    // shown.
    StepValue(*page, true);
    page->EnterButtonClick();
    EXPECT_NEAR(as.AntennaHeight, ConvertUnits(page->Shown[0], eut_FOOT, eut_METRE), 1e-9);
    EXPECT_GT(as.AntennaHeight, 3.0);
    page->FinishSetupPage();
}

TEST(AutoSteerPage1, PodPositionAndCorrectionsToggleInTheRecord) {
    SetupFixture s;
    CAutoSteerParams& as = s.f.Rig()->AutoSteerParams;
    as.PodOrientation = 0;
    as.UseAntennaTilt = false;
    auto page = OpenAutosteerPages<TAutoSteer1Form>(s);
    EXPECT_EQ(page->MenuItem2->GetValue(), "BACK");
    Press(*page, 2);
    // The arrow writes the record at once, before Enter. With two positions, down goes from 0 to 1
    // and up returns to 0.
    page->DownButtonClick();
    EXPECT_EQ(as.PodOrientation.load(), 1);
    EXPECT_EQ(page->MenuItem2->GetValue(), "SIDE");
    page->UpButtonClick();
    EXPECT_EQ(as.PodOrientation.load(), 0);
    // Enter only ends the change here, since the value is already stored.
    page->EnterButtonClick();
    EXPECT_EQ(page->EditState, 0);
    Press(*page, 11);
    page->DownButtonClick();
    page->EnterButtonClick();
    EXPECT_TRUE(as.UseAntennaTilt);
    EXPECT_EQ(page->MenuItem11->GetValue(), "YES");
    page->FinishSetupPage();
}

// One password attempt: the setting on disk, the text typed and whether the diagnostics page may
// open.
struct PasswordCase {
    const char* name;
    const char* stored;  // the data root's setting; null: no file
    const char* typed;
    bool opens;
};

TEST(AutoSteerPage1, TheDiagnosticsPageOpensOnlyForThePasswordAndHoldsTheFlagWhileOpen) {
    // Together the cases fix the rules: the comparison is exact, including case; a setting in the
    // file replaces the default, which then no longer works; and a file holding only a line end
    // counts as no setting, so the default applies again. An empty entry never opens the page.
    const PasswordCase cases[] = {
        {"default", nullptr, "wqzm", true},     {"wrong", nullptr, "wqzn", false},
        {"empty", nullptr, "", false},          {"case counts", nullptr, "WQZM", false},
        {"setting", "abcd\n", "abcd", true},    {"setting replaces", "abcd\n", "wqzm", false},
        {"empty setting", "\n", "wqzm", true},
    };
    for (const PasswordCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetupFixture s;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the page can read it.
        if (c.stored) std::ofstream(s.Config().DataRoot() / autosteer::kDiagnosticsPasswordFile) << c.stored;
        auto page = OpenAutosteerPages<TAutoSteer1Form>(s);
        bool opened = false, flagWhileOpen = false;
        std::string title;
        // The hooks are nested: the one for page 3 has to be in place before the password is
        // accepted, since accepting it opens page 3. For a refused password that inner hook finds
        // no page 3, and both flags stay false.
        OnNextDialog([&](TAVDialogForm& d) {
            title = d.TitlePanel->GetCaption();
            EXPECT_EQ(d.PositiveButton->GetCaption(), "OK");
            EXPECT_EQ(d.NegativeButton->GetCaption(), "EXIT");
            setuptest::OnNextPage([&](TUIBaseForm& p3) {
                opened = dynamic_cast<TAutoSteer3Form*>(&p3) != nullptr;
                flagWhileOpen = s.f.Work.GetAutoSteerDiagnosticsActive();
            });
            Type(d, c.typed);
        });
        // Returns only after the dialog, and page 3 if it opened, have closed. That keeps the
        // locals captured by reference alive while the hooks run.
        Press(*page, 10);
        // Also proves that the dialog hook ran; without it a refused case could pass with no
        // dialog shown.
        EXPECT_EQ(title, "Diagnostics Password");
        EXPECT_EQ(opened, c.opens);
        EXPECT_EQ(flagWhileOpen, c.opens);
        // Page 1 clears the flag once page 3 is closed, and page 1 itself stays open.
        EXPECT_FALSE(s.f.Work.GetAutoSteerDiagnosticsActive());
        EXPECT_FALSE(page->IsClosed());
        page->FinishSetupPage();
    }
}

TEST(AutoSteerPage1, KeypadDAndKeypadWTwiceInTheDialogCloseTheChainWithTheFlagCleared) {
    SetupFixture s;
    auto page = OpenAutosteerPages<TAutoSteer1Form>(s);
    bool flagWhileOpen = false;
    OnNextDialog([&](TAVDialogForm& d) {
        // Queued before the password is accepted, so it fires in the modal loop of page 3.
        QTimer::singleShot(0, [&] {
            auto* p3 = dynamic_cast<TAutoSteer3Form*>(QApplication::activeModalWidget());
            // Inside a lambda a failed assertion leaves only the lambda; the flag check after the
            // press then fails too.
            ASSERT_NE(p3, nullptr);
            flagWhileOpen = s.f.Work.GetAutoSteerDiagnosticsActive();
            // The key is passed with the keypad as its source, which is what gives the letter its
            // command meaning.
            WORD key = 'D';
            p3->FormKeyUp(key, kKeypad);
        });
        Type(d, "wqzm");
    });
    // By the time this returns, page 3 has closed and the flag it ran under must be cleared, even
    // though it was left by a shortcut and not by its own buttons.
    Press(*page, 10);
    EXPECT_TRUE(flagWhileOpen);
    EXPECT_FALSE(s.f.Work.GetAutoSteerDiagnosticsActive());
    // Keypad D goes back to the run screen: page 1 closes behind it.
    EXPECT_TRUE(page->IsClosed());
    EXPECT_TRUE(page->Flags().ReturnToRunScreen);
    page->FinishSetupPage();

    // Replaces the closed page with a new one, so the flags checked below start fresh.
    page = OpenAutosteerPages<TAutoSteer1Form>(s);
    OnNextDialog([](TAVDialogForm& d) {
        // The exit takes two presses, both given to the password dialog. Page 3 never opens, and
        // the request must pass through the dialog to page 1.
        for (int i = 0; i < 2; ++i) {
            WORD key = 'W';
            d.FormKeyUp(key, kKeypad);
        }
    });
    Press(*page, 10);
    EXPECT_TRUE(page->IsClosed());
    EXPECT_TRUE(page->Flags().ExitApplication);
    EXPECT_FALSE(s.f.Work.GetAutoSteerDiagnosticsActive());
    page->FinishSetupPage();
}

TEST(AutoSteerPage1, TheMachineSetupAutosteerRowOpensIt) {
    SetupFixture s;
    // The autosteer row has a page to open only when the rig has an autosteer type.
    AutoSteerRig(s);
    auto page = CreateSetupPage<TMachineSetupForm>(nullptr, s.Env());
    std::string title;
    // Takes the title while the opened page is up; it is gone once the press returns.
    setuptest::OnNextPage([&](TUIBaseForm& p) { title = p.TitlePanel->GetCaption(); });
    Press(*page, 7);
    EXPECT_EQ(title, "AUTOSTEER SETUP 1 / 2");
    // Passing through the page marks the record as set up, and the row of the machine page shows
    // that.
    EXPECT_TRUE(s.f.Rig()->AutoSteerParams.IsSetup);
    EXPECT_EQ(page->MenuItem7->GetValue(), "SETUP");
    page->FinishSetupPage();
}

// ---- page 2 ---------------------------------------------------------------------

class AutoSteerPage2 : public ::testing::Test {
public:
    // US units are switched on but never back off, so a test that runs both has to take metric
    // first.
    void OpenAutosteerPages(bool us = false) {
        if (us) s.Config().Globals->DisplayUnits = 1;
        page = CreateSetupPage<TAutoSteer2Form>(nullptr, s.Env(), s.f.Rig());
    }
    CAutoSteerParams& As() { return s.f.Rig()->AutoSteerParams; }
    CWorkCollection& Work() { return s.f.Work; }
    std::string Message() { return page->MessageBar1->GetCaption(); }
    // Puts row 9 into its change, where START is offered. The assertion leaves only this helper,
    // so a failure here does not stop the calling test.
    void BeginCalibration() {
        Press(*page, 9);
        ASSERT_EQ(page->EditState, 1);
    }

    // Declared before the page so that it is destroyed after it; the page works on the fixture's
    // rig and work state.
    SetupFixture s;
    std::unique_ptr<TAutoSteer2Form> page;
};

TEST_F(AutoSteerPage2, StartBelowTenWaitsForTheSpeedThenRunsTheCentreStage) {
    // The ground speed is in km/h in both passes; only the prompt changes, with 10 km/h rounded to
    // 6 mph.
    for (bool us : {false, true}) {
        SCOPED_TRACE(us ? "US" : "metric");
        OpenAutosteerPages(us);
        Work().SetGroundSpeed(6.0);
        BeginCalibration();
        EXPECT_EQ(Message(), "STEER STRAIGHT AND THEN HIT START TO AUTO CALIBRATE");
        EXPECT_FALSE(page->ProgressBar1->isHidden());
        EXPECT_FALSE(page->StartButton->isHidden());
        // At 6 km/h START goes to stage 1, which only waits: the kernel's centre flag stays off.
        page->StartButtonClick();
        EXPECT_EQ(page->CalibrationStage, 1);
        EXPECT_EQ(Message(), us ? "INCREASE SPEED TO GREATER THAN 6 MPH" : "INCREASE SPEED TO GREATER THAN 10 KPH");
        EXPECT_EQ(page->StartButton->GetCaption(), "RESTART");
        EXPECT_FALSE(Work().GetAutoSetupCentreActive());
        s.f.Advance(1000);
        EXPECT_EQ(page->CalibrationStage, 1);
        // The limit itself counts: exactly 10.0 starts the centre stage at the page's next check,
        // within a second.
        Work().SetGroundSpeed(10.0);
        s.f.Advance(1000);
        EXPECT_EQ(page->CalibrationStage, 2);
        EXPECT_TRUE(Work().GetAutoSetupCentreActive());
        EXPECT_EQ(As().ValveDirection.load(), 1);
        // RESTART below the speed stops the running stage first.
        Work().SetGroundSpeed(4.0);
        page->StartButtonClick();
        // The active flag goes down and the init flag goes up, so the kernel begins the stage
        // afresh when the speed is back and does not resume half-way.
        EXPECT_FALSE(Work().GetAutoSetupCentreActive());
        EXPECT_TRUE(Work().GetAutoSetupCentreInit());
        EXPECT_EQ(page->CalibrationStage, 1);
        page->ExitButtonClick();
        page->FinishSetupPage();
        EXPECT_FALSE(Work().GetAutoSetupCentreActive());
        EXPECT_FALSE(Work().GetAutoSetupValveActive());
        // Destroys the page before the next pass changes the units and opens another.
        page.reset();
    }
}

TEST_F(AutoSteerPage2, TheStagesRunToTheEndAndAFailureCodeAloneDoesNotEndIt) {
    OpenAutosteerPages();
    Work().SetGroundSpeed(12.0);
    BeginCalibration();
    page->StartButtonClick();
    EXPECT_EQ(page->CalibrationStage, 2);
    EXPECT_TRUE(Work().GetAutoSetupCentreActive());
    // The kernel's progress number goes to the bar as it is, and the page picks its message from
    // it.
    As().SetupStage = 35;
    s.f.Advance(100);
    EXPECT_EQ(Message(), "GETTING CENTER VALUE");
    EXPECT_EQ(page->ProgressBar1->value(), 35);
    // The kernel ends the centre stage.
    As().SetupStage = 50;
    As().WheelSensorCenter = 512;
    // Dropping the flag is what tells the page that the stage is over, so the results are written
    // before it.
    Work().SetAutoSetupCentreActive(false);
    s.f.Advance(1000);
    EXPECT_EQ(page->CalibrationStage, 3);
    EXPECT_EQ(page->StartButton->GetCaption(), "CONTINUE");
    EXPECT_EQ(Message(), "REPOSITION VEHICLE AND THEN PRESS CONTINUE");
    EXPECT_EQ(page->Centre, 512);
    // Stage 3 waits for the operator; CONTINUE leads to stage 4, which in turn waits for a low
    // speed.
    page->StartButtonClick();
    EXPECT_EQ(page->CalibrationStage, 4);
    s.f.Advance(1000);
    EXPECT_FALSE(Work().GetAutoSetupValveActive()) << "still at 12 km/h";
    EXPECT_EQ(Message(), "SLOW VEHICLE TO UNDER 5kph TO DO NEXT STEP");
    // Just under the limit of 5 km/h, so the valve flag comes on at the next check.
    Work().SetGroundSpeed(4.9);
    s.f.Advance(1000);
    EXPECT_TRUE(Work().GetAutoSetupValveActive());

    // A failure while the kernel keeps the stage: the page waits.
    As().SetupStage = 105;
    // Three seconds is several checks of the page. The failure message shows, but the calibration
    // goes on because the valve flag is still up.
    s.f.Advance(3000);
    EXPECT_EQ(Message(), "FAILED AUTO SETUP(VALVE MIN) -- PLEASE RESTART");
    EXPECT_EQ(page->EditState, 1);

    // Finished: the table the kernel wrote shows within a second.
    CHydTableParams& table = s.f.Rig()->HydTableParams;
    // The setters report whether the table took the value, so both are asserted. With the maximum
    // at 700 first, a minimum of 120 lies well inside it.
    ASSERT_TRUE(table.SetMaxValve(700.0));
    ASSERT_TRUE(table.SetMinValve(120.0));
    As().MinValveShot = 70;
    As().SetupStage = 100;
    // The flag goes down last, after table, shot and progress are written, because the page reads
    // the results once it sees the flag drop.
    Work().SetAutoSetupValveActive(false);
    s.f.Advance(1000);
    EXPECT_EQ(page->EditState, 0);
    EXPECT_TRUE(page->ProgressBar1->isHidden());
    EXPECT_TRUE(page->StartButton->isHidden());
    EXPECT_EQ(Message(), "AUTO CALIBRATE STEERING VALUES");
    EXPECT_DOUBLE_EQ(page->TableShown[0], 120.0);
    EXPECT_DOUBLE_EQ(page->TableShown[1], 700.0);
    EXPECT_EQ(page->MinShot, 70);
    // The page puts the progress back from 100 to 0, so a later calibration does not start with an
    // old number.
    EXPECT_EQ(As().SetupStage.load(), 0);
    page->FinishSetupPage();
}

TEST_F(AutoSteerPage2, ExitInAStageClearsBothFlags) {
    OpenAutosteerPages();
    Work().SetGroundSpeed(12.0);
    BeginCalibration();
    page->StartButtonClick();
    // Raised by hand beside the centre flag, to show that EXIT clears both and not just the flag
    // of the stage that is running.
    Work().SetAutoSetupValveActive(true);
    page->ExitButtonClick();
    EXPECT_TRUE(page->IsClosed());
    EXPECT_FALSE(Work().GetAutoSetupCentreActive());
    EXPECT_FALSE(Work().GetAutoSetupValveActive());
    page->FinishSetupPage();
}

TEST_F(AutoSteerPage2, CountsPerDegreeNeverReachesZeroAndTheTableRowsShowWhatTheTableKept) {
    As().ValuesPerDegree = 0.0;
    OpenAutosteerPages();
    EXPECT_EQ(page->MenuItem2->ValueText(), "0.0") << "shown as stored, below the least";
    EXPECT_EQ(As().ValuesPerDegree.load(), 0.0) << "written only by a commit";
    Press(*page, 2);
    // Fifty steps down from a value already below the range end on the least allowed value, 0.1,
    // and the commit stores that.
    StepValue(*page, false, 50);
    page->EnterButtonClick();
    EXPECT_DOUBLE_EQ(As().ValuesPerDegree.load(), 0.1);

    CHydTableParams& table = s.f.Rig()->HydTableParams;
    const double max = table.GetMaxValve();
    Press(*page, 3);
    // Many more steps than the range holds. The row stops at least 1.0 below the maximum, so the
    // two table ends cannot meet or cross.
    StepValue(*page, true, 5000);
    EXPECT_LE(page->TableShown[0], max - 1.0);
    page->EnterButtonClick();
    // After a commit the row shows what the table holds, which need not be the number entered.
    EXPECT_DOUBLE_EQ(page->TableShown[0], table.GetMinValve());
    EXPECT_LT(table.GetMinValve(), table.GetMaxValve());
    Press(*page, 4);
    StepValue(*page, false, 5000);
    // The same gap from the other side, measured against the minimum the commit above has just
    // raised.
    EXPECT_GE(page->TableShown[1], table.GetMinValve() + 1.0);
    page->EnterButtonClick();
    EXPECT_LT(table.GetMinValve(), table.GetMaxValve());

    Press(*page, 5);
    StepValue(*page, true, 5000);
    page->EnterButtonClick();
    // The steering maximum stops at 44.9, on screen and in the table.
    EXPECT_NEAR(page->TableShown[2], 44.9, 1e-6);
    EXPECT_NEAR(table.GetSteeringMax(), 44.9, 1e-6);
    page->FinishSetupPage();
}

TEST_F(AutoSteerPage2, LiveRowsFollowTheControllerAndTheKernel) {
    OpenAutosteerPages();
    As().AdcValue = 640;
    As().ValveActuation = 321.5;
    // The flag works in reverse: false reads as ENABLED.
    As().StatusFlag1 = false;
    As().ValuesPerDegree = 12.5;
    As().WheelSensorCenter = 499;
    Work().SetSteeringEnabled(true);
    // One refresh of the page is enough for all the live rows.
    s.f.Advance(200);
    EXPECT_EQ(page->Sensor, 640);
    EXPECT_DOUBLE_EQ(page->Valve, 321.5);
    EXPECT_EQ(page->MenuItem10->GetValue(), "ENABLED");
    EXPECT_EQ(page->MenuItem11->GetValue(), "ENABLED");
    EXPECT_DOUBLE_EQ(page->CountsPerDegree, 12.5);
    EXPECT_EQ(page->Centre, 499);
    // A row being changed is not overwritten.
    Press(*page, 1);
    // Three steps from 499 give 502. The 400 written below neither shows while the row is being
    // changed nor survives, since Enter stores 502 over it.
    StepValue(*page, true, 3);
    As().WheelSensorCenter = 400;
    s.f.Advance(200);
    EXPECT_EQ(page->Centre, 502);
    page->EnterButtonClick();
    EXPECT_EQ(As().WheelSensorCenter.load(), 502);
    page->FinishSetupPage();
}

// ---- page 3 ---------------------------------------------------------------------

TEST(AutoSteerPage3, ActivateWritesTheCommandOfItsRow) {
    // What ACTIVATE on a row has to leave in the record: direction, wheel target and duration.
    struct Case {
        int row;
        int direction;
        bool centre;  // drive value: the wheel centre
        int duration;
    };
    // Rows 6 to 8 steer for a fixed 200 ms; rows 9 and 10 take the page's shot time. Row 7 alone
    // aims at the wheel centre, with direction 0, and the others write a target of 0.
    const Case cases[] = {{6, 1, false, 200}, {7, 0, true, 200}, {8, 2, false, 200}, {9, 1, false, 150},
                          {10, 2, false, 150}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        SetupFixture s;
        CAutoSteerParams& as = s.f.Rig()->AutoSteerParams;
        as.WheelSensorCenter = 505;
        // A value no command writes, so an unwanted write shows up.
        as.SteerWheelTarget = 77;
        auto page = OpenAutosteerPages<TAutoSteer3Form>(s);
        EXPECT_EQ(page->TitlePanel->GetCaption(), "AUTOSTEER SETUP 3 ");
        EXPECT_EQ(page->CurrentItem, page->MenuItem3);
        // Differs from 200, so rows using the shot time can be told from those with a fixed
        // duration.
        page->ShotTime = 150;
        page->ActivateButtonClick();  // not in a change: nothing
        EXPECT_EQ(as.SteerWheelTarget.load(), 77);
        Press(*page, c.row);
        EXPECT_FALSE(page->ActivateButton->isHidden());
        EXPECT_TRUE(page->UpButton->isHidden());
        page->ActivateButtonClick();
        EXPECT_EQ(as.ValveDirection.load(), c.direction);
        EXPECT_EQ(as.SteerWheelTarget.load(), c.centre ? 505 : 0);
        EXPECT_EQ(as.ValveShotTime.load(), c.duration);
        // The target was copied when ACTIVATE was pressed, so moving the centre afterwards leaves
        // it at 505.
        as.WheelSensorCenter = 520;
        EXPECT_EQ(as.SteerWheelTarget.load(), c.centre ? 505 : 0) << "a set command stays";
        Press(*page, c.row);
        EXPECT_TRUE(page->ActivateButton->isHidden());
        page->FinishSetupPage();
    }
}

TEST(AutoSteerPage3, AShotEndsTwoHundredMillisecondsAfterActivateAndASecondDoesNotRestartIt) {
    SetupFixture s;
    CAutoSteerParams& as = s.f.Rig()->AutoSteerParams;
    auto page = OpenAutosteerPages<TAutoSteer3Form>(s);
    // A whole timer period passes with no shot given, which must leave the duration at 0.
    s.f.Advance(200);
    EXPECT_EQ(as.ValveShotTime.load(), 0) << "the timer runs from the start";
    Press(*page, 9);
    page->ActivateButtonClick();
    EXPECT_EQ(as.ValveShotTime.load(), 200);
    s.f.Advance(150);
    page->ActivateButtonClick();
    // 150 + 50 = 200 ms after the first press. Had the second press restarted the timer, the shot
    // would still have 150 ms to go.
    s.f.Advance(50);
    EXPECT_EQ(as.ValveShotTime.load(), 0) << "ended by the first shot's timer";
    // Steering straight keeps its duration.
    Press(*page, 9);
    // Row 9 is left before row 7 is opened, as ACTIVATE acts on the row being changed.
    Press(*page, 7);
    page->ActivateButtonClick();
    // Five times the length of a shot, and the duration is still there: only shots are ended by
    // the timer.
    s.f.Advance(1000);
    EXPECT_EQ(as.ValveShotTime.load(), 200);
    page->FinishSetupPage();
}

TEST(AutoSteerPage3, LiveRowsFollowTheSensorAndTheWheelAngle) {
    SetupFixture s;
    CAutoSteerParams& as = s.f.Rig()->AutoSteerParams;
    auto page = OpenAutosteerPages<TAutoSteer3Form>(s);
    // As the kernel's machine position writes it at a fix.
    s.f.Work.MachinePosition.WheelAngle = -3.25;
    s.f.Work.MachinePosition.WheelAngleValid = true;
    as.AdcValue = 612;
    as.StatusFlag1 = false;
    s.f.Advance(200);
    // Shown with three decimals.
    EXPECT_EQ(page->MenuItem12->GetValue(), "-3.250");
    EXPECT_EQ(page->Sensor, 612);
    EXPECT_EQ(page->MenuItem1->GetValue(), "ENABLED");
    // An invalid angle blanks the row, so the last good value is not left standing as if it were
    // current.
    s.f.Work.MachinePosition.WheelAngleValid = false;
    s.f.Advance(200);
    EXPECT_EQ(page->MenuItem12->GetValue(), "");
    // WHEEL CENTER goes into the record as it changes.
    Press(*page, 3);
    StepValue(*page, true, 4);
    // No Enter yet: the refresh alone has to carry the stepped centre into the record, where a
    // steering test can use it at once.
    s.f.Advance(200);
    EXPECT_EQ(as.WheelSensorCenter.load(), page->Centre);
    page->EnterButtonClick();
    page->FinishSetupPage();
}

}  // namespace
