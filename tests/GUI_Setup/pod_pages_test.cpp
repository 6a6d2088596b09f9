// The three pod setup pages over a real configuration database: the rows by
// second-line mode, pressure sensing and line priority, US units, alarms read
// from damaged values, the locked port, the two-line pod's paired columns,
// the chain's NEXT, the wheel factor, the valve page and the look-ahead.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "API/Config_Stuff/ListHelper.h"
#include "GUI_2/Setup/MachineSetup.h"
#include "GUI_2/Setup/PodPages.h"
#include "tests/GUI_Setup/SetupFixture.h"

namespace {

using setuptest::ChooseNamed;
using setuptest::OnNextPage;
using setuptest::Press;
using setuptest::SetupFixture;

// Opens a page over the fixture's environment, on the given rig or, without one, on the fixture's
// own. The page works on that rig's parameters, so a test sets them before this call and reads
// them back after FinishSetupPage().
template <class Page>
std::unique_ptr<Page> OpenPodPages(SetupFixture& s, CRigParams* rig = nullptr) {
    return CreateSetupPage<Page>(nullptr, s.Env(), rig ? rig : s.f.Rig());
}

// A row counts as shown only when it is both visible and enabled. A false result therefore doesn't
// say which of the two failed, and tests that care, such as the locked step mode on page 2, ask
// isEnabled() directly.
bool Shown(const CUIMenuItem* row) { return !row->isHidden() && row->isEnabled(); }

// The text a row shows: its bound number or its value.
std::string ShowsPodPages(const CUIMenuItem* row) {
    // A row of a number type with nothing bound falls through to its plain value, as do the rows
    // of other types.
    if (row->GetMenuType() == emt_INTEGER && row->BoundIntPtr()) return std::to_string(*row->BoundIntPtr());
    // Goes through the row's own formatting, so the tests compare the rounded text the driver
    // reads and not the stored double.
    if (row->GetMenuType() == emt_DOUBLE && row->BoundDoublePtr()) return row->DoFormatFloat(*row->BoundDoublePtr());
    return row->GetValue();
}

// Callers switch the units before they open the page, so its captions, limits and conversions are
// already in US units when the checks run.
void UseUS(SetupFixture& s) { s.Config().Globals->DisplayUnits = 1; }

// Gives the part before the "=" of each entry, in list order: "RATE 2=3" comes out as "RATE 2".
// Comparing the result with a vector checks the order and the number of choices as well as their
// names.
std::vector<std::string> Names(const CStringList* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->Count(); ++i) out.push_back(list->Names(i));
    return out;
}

// ---- the chain --------------------------------------------------------------------------

TEST(PodPages, ControlRowOfTheMachinePageOpensPage1ForThePodTypes) {
    for (const int32_t type : {ect_AUTO_SPRAY_BOOM_6106, ect_AUTO_SPRAY_BOOM_XXXX, ect_AUTO_SPRAY_BOOM_6120}) {
        SCOPED_TRACE(type);
        SetupFixture s(setuptest::Rig(type));
        auto machine = CreateSetupPage<TMachineSetupForm>(nullptr, s.Env());
        std::string title;
        // Runs on the page that row 6 opens. The title is taken only from a TMistbox1Form, so it
        // stays empty and the comparison below fails if another page, or none, comes up. Setting
        // ReturnToRunScreen here lets the test see the flag passed back to the machine page.
        OnNextPage([&](TUIBaseForm& p) {
            if (dynamic_cast<TMistbox1Form*>(&p)) title = p.TitlePanel->GetCaption();
            p.ReturnToRunScreen = true;
        });
        Press(*machine, 6);
        EXPECT_EQ(title, podsetup::TitleOf(type, 1));
        EXPECT_TRUE(machine->ReturnToRunScreen) << "the page's flags come back";
        machine->FinishSetupPage();
        // The second-line picklist is shared by all the pages and outlives the fixture, so RATE 2
        // is taken off it before the next type or test looks at the choices.
        podsetup::WithdrawRate2();
    }
}

// ---- page 1 -----------------------------------------------------------------------------

TEST(PodPage1, RowsFollowSecondLinePressureSensingAndLinePriority) {
    // The first three fields are the stored settings and the rest is what page 1 must make of
    // them. max9 is in the display unit, so it changes with us.
    struct Case {
        uint8_t secondLine, pressureSensing, linePriority;
        bool us;
        int maxSections;
        const char* row9;   // null: hidden
        const char* units9;
        double max9;
        const char* row10;  // null: hidden
        bool pressureRows;
    };
    // The second-line mode sets the section limit: 15 for modes 0 and 3, 14 for mode 1 and 7 for
    // mode 2. Row 9 needs mode 1 or 2, row 10 only mode 2, and the line priority decides which
    // line their captions name. In US units 160 km/h is 99.42 mph, which rounds up to 99.5, and
    // 600 kPa is 87.02 psi, which rounds up to 87.1.
    const Case cases[] = {
        {0, 0, 0, false, 15, nullptr, "", 0, nullptr, false},
        {3, 1, 0, false, 15, nullptr, "", 0, nullptr, true},
        {1, 0, 0, false, 14, "2nd LINE ON", "kph", 160, nullptr, false},
        // US limits: 160 km/h and 600 kPa converted, rounded up.
        {1, 0, 1, true, 14, "1st LINE ON", "mph", 99.5, nullptr, false},
        {2, 1, 1, false, 7, "1st LINE ON", "kpa", 600, "1st LINE OFF", true},
        {2, 1, 0, true, 7, "2nd LINE ON", "psi", 87.1, "2nd LINE OFF", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.secondLine) + "/" + std::to_string(c.pressureSensing) + "/" +
                     std::to_string(c.linePriority) + (c.us ? " US" : ""));
        // The rig starts with 15 sections, more than modes 1 and 2 allow, so merely opening the
        // page has to bring the stored number down to 14 or 7.
        SetupFixture s(setuptest::Rig(ect_AUTO_SPRAY_BOOM_6106, 15, 1.0));
        if (c.us) UseUS(s);
        CMistbox6106Params& r = s.f.Rig()->Mistbox6106Params;
        r.SecondLine = c.secondLine, r.PressureSensing = c.pressureSensing, r.LinePriority = c.linePriority;
        auto page = OpenPodPages<TMistbox1Form>(s);
        EXPECT_EQ(page->TitlePanel->GetCaption(), "MIST BOX 6106 1 / 3");
        EXPECT_EQ(page->UIMenu1->GetCaption(), "  TEST RIG");
        EXPECT_FALSE(page->NextButton->isHidden());
        EXPECT_EQ(page->MenuItem1->GetIntMax(), c.maxSections);
        EXPECT_EQ(s.f.Rig()->SectionParams.NumberOfSections.load(), c.maxSections) << "15 stored: cut at once";
        EXPECT_EQ(Shown(page->MenuItem9), c.row9 != nullptr);
        // Caption, units and limit are compared only for a row that should be shown; what a hidden
        // row holds doesn't matter here.
        if (c.row9) {
            EXPECT_EQ(page->MenuItem9->GetCaption(), c.row9);
            EXPECT_EQ(page->MenuItem9->GetUnits(), c.units9);
            EXPECT_EQ(page->MenuItem9->GetDoubleMax(), c.max9);
        }
        EXPECT_EQ(Shown(page->MenuItem10), c.row10 != nullptr);
        if (c.row10) { EXPECT_EQ(page->MenuItem10->GetCaption(), c.row10); }
        EXPECT_EQ(Shown(page->MenuItem11), c.pressureRows);
        EXPECT_EQ(Shown(page->MenuItem12), c.pressureRows);
        page->FinishSetupPage();
    }
}

TEST(PodPage1, UsPressuresAlarmsAndDamagedValues) {
    SetupFixture s(setuptest::Rig(ect_AUTO_SPRAY_BOOM_6106));
    UseUS(s);
    CMistbox6106Params& r = s.f.Rig()->Mistbox6106Params;
    r.PressureSensing = 1;
    // This is the metric limit itself. It converts to 87.02 psi and shows as 87.0, so a limit
    // rounded down to 87.0 would lie below a value that is allowed.
    r.PressureHigh = 600.0;
    // The two alarms stand for a value with a fraction and one far too large for an int. Neither
    // row is touched below, yet 10 and 100 must be stored when the page finishes.
    r.RateAlarm = 10.7;
    r.TankAlarm = 1e20;
    auto page = OpenPodPages<TMistbox1Form>(s);
    EXPECT_EQ(ShowsPodPages(page->MenuItem12), "87.0");
    EXPECT_EQ(ShowsPodPages(page->MenuItem7), "10");
    EXPECT_EQ(ShowsPodPages(page->MenuItem8), "100");
    EXPECT_EQ(page->MenuItem12->GetDoubleMax(), 87.1) << "600 kPa rounded up";
    Press(*page, 12);
    // Converting the shown 87.0 psi back would give about 599.8 kPa. Opening and confirming the
    // row without a change must not write that rounded number over the stored 600.
    page->EnterButtonClick();  // committed unchanged: the stored kPa stay
    page->FinishSetupPage();
    EXPECT_EQ(r.PressureHigh, 600.0);
    EXPECT_EQ(r.RateAlarm, 10.0);
    EXPECT_EQ(r.TankAlarm, 100.0);
    EXPECT_TRUE(r.IsSetup);
    // Compares inside the query, so a 1 proves that the database row itself holds exactly 10.0 and
    // not just the parameters in memory.
    EXPECT_EQ(s.Config().Db->QueryInt64(DBSql{"SELECT RateAlarm = 10.0 FROM Mistbox6106 WHERE RigId=" +
                                                  std::to_string(s.f.Rig()->Id) + ";", {}}),
              1);
}

// A stored percentage keeps its whole part, also outside the row's 1..100
// (the row shows and keeps what is stored); one no int holds lands on a limit.
TEST(PodPage1, StoredAlarmPercentagesKeepTheirWholePart) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double stored;
        int whole;
    } cases[] = {{10.7, 10}, {0.0, 0}, {-5.0, -5}, {250.0, 250}, {1e20, 100}, {-1e20, 1},
                 {inf, 100}, {-inf, 1}, {std::nan(""), 100}};
    // NaN lies on neither side of the range and goes to the upper limit, as positive infinity
    // does.
    for (const auto& c : cases) EXPECT_EQ(podsetup::WholePercent(c.stored), c.whole) << c.stored;
}

TEST(PodPage1, PortOfTheTerminalControllerCannotChange) {
    SetupFixture s(setuptest::Rig(ect_AUTO_SPRAY_BOOM_6106));
    CMistbox6106Params& r = s.f.Rig()->Mistbox6106Params;
    r.CommsPort = "COM1";
    // With the RQ9000 present, the COM1 stored above is the port that can't be changed. Both are
    // set before the page opens, because the row is already locked when it is first checked.
    s.f.Work.SetRQ9000Present(true);
    auto page = OpenPodPages<TMistbox1Form>(s);
    EXPECT_EQ(ShowsPodPages(page->MenuItem5), "COM1");
    EXPECT_FALSE(page->MenuItem5->isEnabled());
    // HelpText counts from 0, so entry 4 belongs to row 5. The locked row has no help either.
    EXPECT_EQ(page->HelpText[4], "");
    // A click on the locked row must not open an edit: EditState stays 0.
    page->MenuItemButtonClick(5);
    EXPECT_EQ(page->EditState, 0);
    page->FinishSetupPage();
    EXPECT_EQ(r.CommsPort.Get(), "COM1");
}

TEST(PodPage1, PortAbsentFromTheListIsKept) {
    SetupFixture s(setuptest::Rig(ect_AUTO_SPRAY_BOOM_6106));
    CMistbox6106Params& r = s.f.Rig()->Mistbox6106Params;
    r.CommsPort = "COM77";
    auto page = OpenPodPages<TMistbox1Form>(s);
    // Opening the row and confirming it without moving must leave the stored name alone, although
    // the list has no entry to select for it.
    Press(*page, 5);
    page->EnterButtonClick();
    EXPECT_EQ(ShowsPodPages(page->MenuItem5), "COM77");
    page->FinishSetupPage();
    EXPECT_EQ(r.CommsPort.Get(), "COM77");
}

TEST(PodPage1, TwoLinePodReadsTheFirstColumnsAndWritesBoth) {
    SetupFixture s(setuptest::Rig(ect_AUTO_SPRAY_BOOM_XXXX));
    CMistboxXXXXParams& r = s.f.Rig()->MistboxXXXXParams;
    // The two columns of each pair differ on purpose. Only column 1 being shown and then copied
    // over column 2 can turn 40 into 12, 50 into 15, 300 into 100 and 550 into 500.
    r.RateAlarm1 = 12, r.RateAlarm2 = 40;
    r.TankAlarm1 = 15, r.TankAlarm2 = 50;
    // Only the second line has a sensor, yet that is enough to show the pressure rows.
    r.PressureSensing1 = 0, r.PressureSensing2 = 1;
    r.PressureLow1 = 100, r.PressureLow2 = 300;
    r.PressureHigh1 = 500, r.PressureHigh2 = 550;
    auto page = OpenPodPages<TMistbox1Form>(s);
    EXPECT_EQ(page->TitlePanel->GetCaption(), "MIST BOX XXXX");
    EXPECT_EQ(ShowsPodPages(page->MenuItem7), "12");
    EXPECT_EQ(ShowsPodPages(page->MenuItem8), "15");
    EXPECT_TRUE(Shown(page->MenuItem11)) << "the second line's sensor counts";
    EXPECT_EQ(ShowsPodPages(page->MenuItem11), "100.0");
    // Opening page 1 for this model adds RATE 2 to the shared picklist, and finishing page 1 takes
    // it off again. Pages 2 and 3 leave it on, which is why their tests withdraw it themselves.
    EXPECT_GE(SecondLinePicklist->IndexOf("RATE 2=3"), 0);
    page->FinishSetupPage();
    EXPECT_EQ(SecondLinePicklist->IndexOf("RATE 2=3"), -1) << "withdrawn when the values are stored";
    EXPECT_EQ(r.RateAlarm2, 12.0);
    EXPECT_EQ(r.TankAlarm2, 15.0);
    EXPECT_EQ(r.PressureLow2, 100.0);
    EXPECT_EQ(r.PressureHigh2, 500.0);
    EXPECT_TRUE(r.IsSetup);
}

TEST(PodPage1, NextStoresTheOpenChangeAndReturnReLimitsTheRows) {
    SetupFixture s(setuptest::Rig(ect_AUTO_SPRAY_BOOM_6106, 12, 1.0));
    CMistbox6106Params& r = s.f.Rig()->Mistbox6106Params;
    auto page = OpenPodPages<TMistbox1Form>(s);
    EXPECT_FALSE(Shown(page->MenuItem9));
    // Leaves the tank alarm row open with a changed value, so that NEXT has something uncommitted
    // to store.
    Press(*page, 8);
    page->UpButtonPressed();
    page->UpButtonReleased(true);  // 10 -> 11, NEXT still shown
    EXPECT_FALSE(page->NextButton->isHidden());
    bool page2 = false;
    // These checks run while page 2 is open, which is what proves the order: the 11 must already
    // be in the parameters at this point, not only after page 1 finishes.
    OnNextPage([&](TUIBaseForm& p) {
        page2 = dynamic_cast<TMistbox2Form*>(&p) != nullptr;
        EXPECT_EQ(r.TankAlarm, 11.0) << "stored before page 2 opened";
        ChooseNamed(p, 1, "SPLIT LINE");
    });
    // Returns only after page 2 has closed. Page 1 must then apply the SPLIT LINE chosen there:
    // the limit drops to 7, the 12 sections are cut to 7 and row 9 appears.
    page->NextButtonClick();
    EXPECT_TRUE(page2);
    EXPECT_EQ(page->EditState, 0);
    EXPECT_EQ(r.SecondLine.load(), 2);
    EXPECT_EQ(page->MenuItem1->GetIntMax(), 7);
    EXPECT_EQ(s.f.Rig()->SectionParams.NumberOfSections.load(), 7);
    EXPECT_TRUE(Shown(page->MenuItem9));
    EXPECT_EQ(page->MenuItem9->GetUnits(), "kph");
    page->FinishSetupPage();
}

TEST(PodPage1, LookAheadIsRefilledOnlyForTheRigInUse) {
    SetupFixture s(setuptest::Rig(ect_AUTO_SPRAY_BOOM_6106));
    CRigParams* rig = s.f.Rig();
    rig->Mistbox6106Params.LookAheadOn = 1.2, rig->Mistbox6106Params.LookAheadOff = 0.6;
    // Puts in a look-ahead unlike the rig's own, so a refill can be told from no change. The
    // expected numbers fit five steps per unit plus one: 3.0 gives 16, 1.2 gives 7 and 0.6 gives
    // 4.
    s.f.Work.SetSectionLookAhead(3.0, 3.0);
    OpenPodPages<TMistbox1Form>(s)->FinishSetupPage();
    EXPECT_EQ(s.f.Work.SectionOnLookAhead, 7);
    EXPECT_EQ(s.f.Work.SectionOffLookAhead, 4);

    CRigParams* other = s.f.AddRig("OTHER", ect_AUTO_SPRAY_BOOM_XXXX, 4, 1.0);
    s.f.Work.SetSectionLookAhead(3.0, 3.0);
    // Finishing the page for a rig that isn't in use still stores that rig's parameters, as
    // IsSetup shows, but the running look-ahead must stay at 16.
    OpenPodPages<TMistbox1Form>(s, other)->FinishSetupPage();
    EXPECT_EQ(s.f.Work.SectionOnLookAhead, 16);
    EXPECT_EQ(s.f.Work.SectionOffLookAhead, 16);
    EXPECT_TRUE(other->MistboxXXXXParams.IsSetup);
}

TEST(PodPages, OtherControllerTypesShowNothingAndStoreNothing) {
    SetupFixture s(setuptest::Rig(ect_AUTO_SPRAY_BOOM_6110));
    CRigParams* rig = s.f.Rig();
    // The pages are opened directly on a type that none of them handles. They must come up with
    // dead, empty rows, and finishing them must not mark either parameter set as set up.
    auto one = OpenPodPages<TMistbox1Form>(s);
    for (CUIMenuItem* row : one->MenuItems) {
        EXPECT_FALSE(row->isEnabled());
        EXPECT_EQ(row->GetValue(), "");
    }
    one->MenuItemButtonClick(3);
    EXPECT_EQ(one->EditState, 0);
    one->FinishSetupPage();
    OpenPodPages<TMistbox2Form>(s)->FinishSetupPage();
    OpenPodPages<TMistbox3Form>(s)->FinishSetupPage();
    EXPECT_FALSE(rig->Mistbox6106Params.IsSetup);
    EXPECT_FALSE(rig->MistboxXXXXParams.IsSetup);
}

// ---- page 2 -----------------------------------------------------------------------------

TEST(PodPage2, SecondLineChoicesByModel) {
    struct Case {
        int32_t type;
        const char* title;
        std::vector<std::string> offered;
    };
    // The 6120 has a title of its own but offers the same choices as the 6106; only the XXXX adds
    // RATE 2.
    const Case cases[] = {
        {ect_AUTO_SPRAY_BOOM_6106, "MIST BOX 6106 2 / 3", {"DISABLED", "FULL LINE", "SPLIT LINE"}},
        {ect_AUTO_SPRAY_BOOM_6120, "MIST BOX 6106 PWM", {"DISABLED", "FULL LINE", "SPLIT LINE"}},
        {ect_AUTO_SPRAY_BOOM_XXXX, "MIST BOX XXXX", {"DISABLED", "FULL LINE", "SPLIT LINE", "RATE 2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        SetupFixture s(setuptest::Rig(c.type));
        auto page = OpenPodPages<TMistbox2Form>(s);
        EXPECT_EQ(page->TitlePanel->GetCaption(), c.title);
        // The exact comparison also catches a RATE 2 left behind by an earlier page.
        EXPECT_EQ(Names(SecondLinePicklist), c.offered);
        page->FinishSetupPage();
        podsetup::WithdrawRate2();
    }

    SetupFixture s(setuptest::Rig(ect_AUTO_SPRAY_BOOM_XXXX));
    auto page = OpenPodPages<TMistbox2Form>(s);
    EXPECT_EQ(page->MenuItem2->GetCaption(), "Ctrl RESPONSE 1");
    EXPECT_EQ(page->MenuItem3->GetCaption(), "PRESSURE 1");
    // RATE 2 turns rows 6 and 7 into the second line's own response and pressure settings. Row 8,
    // the offset, stays away until a sensor is chosen in row 7.
    ChooseNamed(*page, 1, "RATE 2");
    EXPECT_EQ(page->MenuItem6->GetCaption(), "Ctrl RESPONSE 2");
    EXPECT_EQ(page->MenuItem7->GetCaption(), "PRESSURE 2");
    EXPECT_FALSE(Shown(page->MenuItem8));
    ChooseNamed(*page, 7, "600 kpa");
    EXPECT_EQ(page->MenuItem8->GetCaption(), "PRESSURE Offset 2");
    page->FinishSetupPage();
    const CMistboxXXXXParams& r = s.f.Rig()->MistboxXXXXParams;
    EXPECT_EQ(r.SecondLine, 3);
    EXPECT_EQ(r.PressureSensing2, 1);
    // IndexOf gives the first match, so finding it at the last index means there is no second
    // copy, even though the page has been opened and finished.
    EXPECT_EQ(SecondLinePicklist->IndexOf("RATE 2=3"), SecondLinePicklist->Count() - 1) << "stays, once";
    podsetup::WithdrawRate2();
}

TEST(PodPage2, PressureSensingSwitchesSlowHoldAndTheStepMode) {
    SetupFixture s(setuptest::Rig(ect_AUTO_SPRAY_BOOM_6106));
    CMistbox6106Params& r = s.f.Rig()->Mistbox6106Params;
    // Starts with a slow hold in kPa and the multi-step mode, both of which depend on pressure
    // sensing being on.
    r.SecondLine = 1, r.PressureSensing = 1, r.SlowHold = 200.0, r.SecondLineStep = 1;
    auto page = OpenPodPages<TMistbox2Form>(s);
    EXPECT_EQ(page->MenuItem5->GetUnits(), "kpa");
    EXPECT_TRUE(Shown(page->MenuItem6));
    EXPECT_EQ(ShowsPodPages(page->MenuItem6), "MULTI STEP");
    // Without a sensor the slow hold becomes a speed, so the 200 is replaced by 5.0 kph, and the
    // step mode is forced to SINGLE STEP and locked.
    ChooseNamed(*page, 3, "DISABLED");
    EXPECT_EQ(ShowsPodPages(page->MenuItem5), "5.0");
    EXPECT_EQ(page->MenuItem5->GetUnits(), "kph");
    EXPECT_EQ(ShowsPodPages(page->MenuItem6), "SINGLE STEP");
    EXPECT_FALSE(page->MenuItem6->isEnabled());
    EXPECT_FALSE(Shown(page->MenuItem4));
    // Back on: the number stays, now read as kPa.
    Press(*page, 5);
    // Three presses of 0.1 take 5.0 to 5.3, a number that is neither the default nor the old 200.
    // Seeing it again after the sensor is back on proves that it was kept and not reset or
    // restored.
    for (int i = 0; i < 3; ++i) {
        page->UpButtonPressed();
        page->UpButtonReleased(true);
    }
    page->EnterButtonClick();
    ChooseNamed(*page, 3, "600 kpa");
    EXPECT_EQ(ShowsPodPages(page->MenuItem5), "5.3");
    EXPECT_EQ(page->MenuItem5->GetUnits(), "kpa");
    EXPECT_TRUE(page->MenuItem6->isEnabled());
    page->FinishSetupPage();
    EXPECT_DOUBLE_EQ(r.SlowHold, 5.3);
    // Turning the sensor back on unlocks the step mode but doesn't bring back the earlier
    // multi-step setting.
    EXPECT_EQ(r.SecondLineStep, 0);
}

TEST(PodPage2, UsUnitsAndTheSpeedSensorRows) {
    SetupFixture s(setuptest::Rig(ect_AUTO_SPRAY_BOOM_6106));
    CMistbox6106Params& r = s.f.Rig()->Mistbox6106Params;
    // Chosen to convert to easily checked numbers: 600 kPa shows as 87.0 psi and 254 mm as 10.0
    // in.
    r.PressureSensing = 1, r.PressureOffset = 600.0, r.SpeedSensing = 1, r.Wheel = 254.0;
    UseUS(s);
    auto page = OpenPodPages<TMistbox2Form>(s);
    EXPECT_EQ(ShowsPodPages(page->MenuItem3), "PSI");
    EXPECT_EQ(ShowsPodPages(page->MenuItem4), "87.0");
    EXPECT_EQ(ShowsPodPages(page->MenuItem10), "10.0");
    EXPECT_EQ(page->MenuItem10->GetUnits(), "in");
    EXPECT_EQ(page->HelpText[11], "ENTER THE DISTANCE TRAVELLED IN FEET");
    ChooseNamed(*page, 9, "NONE");
    // MenuItems counts from 0 while the rows are numbered from 1.
    for (int row : {10, 11, 12}) EXPECT_FALSE(Shown(page->MenuItems[size_t(row - 1)])) << row;
    page->FinishSetupPage();
    EXPECT_EQ(r.SpeedSensing, 0);

    SetupFixture m(setuptest::Rig(ect_AUTO_SPRAY_BOOM_6106));
    m.f.Rig()->Mistbox6106Params.SpeedSensing = 2;
    auto metric = OpenPodPages<TMistbox2Form>(m);
    EXPECT_EQ(metric->HelpText[11], "ENTER THE DISTANCE TRAVELLED IN METERS");
    EXPECT_EQ(metric->MenuItem10->GetUnits(), "mm");
    metric->FinishSetupPage();
}

TEST(PodPage2, WheelFactorFromTheCountedPulses) {
    // The distance is in feet when us is set and otherwise in metres; the result is in whole
    // millimetres per pulse. 100 m over 1234 pulses is 81.04 mm, giving 81. No distance or no
    // pulses gives no factor, and 100000 m over one pulse is held at 10000.
    const struct {
        int distance, pulses;
        bool us;
        std::optional<double> mm;
    } cases[] = {
        // 328 ft are 99.97 m: whole millimetres of the exact ratio, not whole inches (76 mm).
        {100, 1234, false, 81.0},  {328, 1234, true, 81.0}, {100, 0, false, std::nullopt},
        {0, 1234, false, std::nullopt}, {100000, 1, false, 10000.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.distance) + " over " + std::to_string(c.pulses));
        EXPECT_EQ(TMistbox2Form::WheelFactor(c.distance, c.pulses, c.us), c.mm);
    }
}

TEST(PodPage2, TheSameRunInEitherUnitGivesTheSameMillimetres) {
    for (int metres = 20; metres <= 400; metres += 7)
        for (int pulses : {1234, 4321, 9000}) {  // a whole foot is under 0.13 mm a pulse here
            // Rounding to a whole foot moves the distance by at most half a foot, about 152 mm,
            // which is 0.12 mm a pulse over 1234 pulses. The two results can then fall on either
            // side of a rounding step, so they may differ by 1 mm but not more.
            const int feet = int(std::lround(metres * 3.28084));
            const auto metric = TMistbox2Form::WheelFactor(metres, pulses, false);
            const auto us = TMistbox2Form::WheelFactor(feet, pulses, true);
            // Both must hold a value before they are dereferenced below.
            ASSERT_TRUE(metric && us);
            EXPECT_LE(std::abs(*metric - *us), 1.0) << metres << " m / " << feet << " ft over " << pulses;
        }
}

TEST(PodPage2, TestDistanceWithoutACountedRunLeavesTheWheelFactor) {
    SetupFixture s(setuptest::Rig(ect_AUTO_SPRAY_BOOM_6106));
    CMistbox6106Params& r = s.f.Rig()->Mistbox6106Params;
    r.SpeedSensing = 1, r.Wheel = 800.0;
    auto page = OpenPodPages<TMistbox2Form>(s);
    EXPECT_EQ(ShowsPodPages(page->MenuItem11), "0");
    Press(*page, 12);
    // Sets the distance as if it had been typed in the open row. The pulse count is still 0, so
    // confirming it yields no factor and the stored 800 must survive.
    page->TestDistance = 100;
    page->EnterButtonClick();
    EXPECT_EQ(ShowsPodPages(page->MenuItem10), "800.0");
    page->FinishSetupPage();
    EXPECT_EQ(r.Wheel, 800.0);
}

// ---- page 3 -----------------------------------------------------------------------------

TEST(PodPage3, RowsAndStoredColumnsByModel) {
    // storedPwm goes into the rig before the page opens, and savedPwm is what the row must show
    // and the database must hold afterwards.
    struct Case {
        int32_t type;
        const char* title;
        int storedPwm;
        bool pwmRow;
        int savedPwm;
    };
    const Case cases[] = {
        {ect_AUTO_SPRAY_BOOM_6106, "MIST BOX 6106 3 / 3", 0, false, 0},
        // Outside the row's 1..254: shown and kept as stored.
        {ect_AUTO_SPRAY_BOOM_6120, "MIST BOX 6106 PWM", 0, true, 0},
        {ect_AUTO_SPRAY_BOOM_6120, "MIST BOX 6106 PWM", 255, true, 255},
        {ect_AUTO_SPRAY_BOOM_6120, "MIST BOX 6106 PWM", 77, true, 77},
        {ect_AUTO_SPRAY_BOOM_XXXX, "MIST BOX XXXX", 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title + std::string(" ") + std::to_string(c.storedPwm));
        SetupFixture s(setuptest::Rig(c.type));
        CRigParams* rig = s.f.Rig();
        rig->Mistbox6106Params.MinimumPwm = c.storedPwm;
        auto page = OpenPodPages<TMistbox3Form>(s);
        EXPECT_EQ(page->TitlePanel->GetCaption(), c.title);
        EXPECT_TRUE(page->NextButton->isHidden());
        EXPECT_EQ(ShowsPodPages(page->MenuItem1), "NORMAL");
        EXPECT_EQ(Shown(page->MenuItem2), c.pwmRow);
        if (c.pwmRow) { EXPECT_EQ(ShowsPodPages(page->MenuItem2), std::to_string(c.savedPwm)); }
        for (int row = 3; row <= 12; ++row) EXPECT_FALSE(Shown(page->MenuItems[size_t(row - 1)]));
        ChooseNamed(*page, 1, "BYPASS");
        page->FinishSetupPage();
        const std::string table = c.type == ect_AUTO_SPRAY_BOOM_XXXX ? "MistboxXXXX" : "Mistbox6106";
        const std::string where = " FROM " + table + " WHERE RigId=" + std::to_string(rig->Id) + ";";
        // The column depends on the table: MistboxXXXX keeps the NORMAL or BYPASS choice in ResI1,
        // while Mistbox6106 keeps it in ResI2 and uses ResI1 for the minimum PWM. BYPASS is stored
        // as 1 in both.
        if (c.type == ect_AUTO_SPRAY_BOOM_XXXX) {
            EXPECT_EQ(s.Config().Db->QueryInt64(DBSql{"SELECT ResI1" + where, {}}), 1);
            EXPECT_EQ(Names(SecondLinePicklist),
                      (std::vector<std::string>{"DISABLED", "FULL LINE", "SPLIT LINE", "RATE 2"}));
            podsetup::WithdrawRate2();
        } else {
            EXPECT_EQ(s.Config().Db->QueryInt64(DBSql{"SELECT ResI2" + where, {}}), 1);
            // Also checked for the plain 6106, where the PWM row is hidden: its stored value must
            // come through the save unchanged.
            EXPECT_EQ(s.Config().Db->QueryInt64(DBSql{"SELECT ResI1" + where, {}}), c.savedPwm);
        }
    }
}

}  // namespace
