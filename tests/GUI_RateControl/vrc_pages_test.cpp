// The variable-rate controller setup chain and its pages 1 to 4 over a real
// configuration database: the walk by model, what each page shows and what
// it stores, in metric and US units.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "API/Config_Stuff/ListHelper.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/RateControl/VRCChain.h"
#include "GUI_2/RateControl/VRCPodSetup5.h"
#include "GUI_2/RateControl/VRCPodSetup6.h"
#include "GUI_2/RateControl/VRCPodSetup7.h"
#include "GUI_2/RateControl/VRCSetupPages.h"
#include "tests/GUI_RateControl/RateControlFixture.h"
#include "tests/GUI_Setup/SetupFixture.h"

namespace {

using setuptest::ChooseNamed;
using setuptest::Press;
using setuptest::SetupFixture;

// A row that is visible but read-only counts as not shown here. Tests on such rows, like TEST
// PULSES on page 2, check isHidden and isEnabled separately.
bool Shown(const CUIMenuItem* row) { return !row->isHidden() && row->isEnabled(); }
bool NextShown(const TUIBaseForm& page) { return !page.NextButton->isHidden(); }

// Opens a page for the fixture's own rig. A test that needs another rig calls CreateSetupPage
// itself, as the page 4 test does.
template <class Page>
std::unique_ptr<Page> Open(SetupFixture& s) {
    return ratetest::OpenRigPage<Page>(s);
}
// The caller owns the returned rig, which is a different object from the live s.f.Rig(). Comparing
// against it shows what was stored, not what a page merely left in memory.
std::unique_ptr<CRigParams> Stored(SetupFixture& s) { return ratetest::StoredRig(s); }


// A key of the terminal's keypad, pressed and released on `page`.
void Key(TUIBaseForm& page, WORD key) {
    // Down and up each get their own copy, so whatever the first handler does to its argument, the
    // second still receives the original key.
    WORD down = key, up = key;
    page.FormKeyDown(down, kKeypad);
    page.FormKeyUp(up, kKeypad);
}

// On each page the next modal loop shows: note the title; NEXT (keypad U)
// while it is shown, else leave by `leave`: EXIT (keypad I), keypad D, or
// keypad W twice.
void Walk(std::vector<std::string>& titles, WORD leave) {
    // The zero timer fires once an event loop runs, so Walk has to be called before the call that
    // opens the page. `titles` is captured by reference and must outlive the whole walk; `leave`
    // is copied for the later steps.
    QTimer::singleShot(0, [&titles, leave] {
        auto* page = dynamic_cast<TUIBaseForm*>(QApplication::activeModalWidget());
        // Without a modal setup page the walk ends here and queues no further step, so the
        // recorded titles come out short and the caller's comparison fails.
        if (!page) return;
        titles.push_back(page->TitlePanel->GetCaption());
        if (NextShown(*page)) {
            // The next step is queued before U is pressed. If U runs the following page's modal
            // loop, the key call does not return until that page has closed, and a timer queued
            // after it would come too late to drive that page.
            Walk(titles, leave);
            Key(*page, 'U');
            // Reached once the pages further on are done. A page that is still open is left by
            // EXIT; one that a flag from the last page has already closed gets no further key.
            if (!page->IsClosed()) Key(*page, 'I');
            return;
        }
        // This is the last page of the chain, since NEXT is hidden. The key under test is pressed
        // here alone, so any flag the chain returns started on the last page.
        Key(*page, leave);
        if (leave == 'W') Key(*page, 'W');
    });
}

TEST(VrcChain, OrderTitlesAndNextByModel) {
    using vrc::EPage;
    // The shorter chain is P1, P2, P3A, P5, P7; the longer one is P1 to P8 without P3A. A type
    // that is not one of these controllers gets an empty chain.
    EXPECT_EQ(vrc::Chain(ect_VRC_8000).size(), 5u);
    EXPECT_EQ(vrc::Chain(ect_VRC_8500).size(), 8u);
    EXPECT_TRUE(vrc::Chain(ect_7300).empty());
    struct Case {
        int type;
        EPage page;
        const char* title;
    };
    // The number in a title is the page's position in its model's chain, not the number in its
    // EPage name: P5 is fourth and P7 fifth on a VRC 8000. A page that is not in the model's chain
    // has an empty title.
    const Case cases[] = {
        {ect_VRC_8000, EPage::P1, "VRC 8000 SETUP - 1"}, {ect_VRC_8000, EPage::P2, "VRC 8000 SETUP - 2"},
        {ect_VRC_8000, EPage::P3A, "VRC 8000 SETUP - 3"}, {ect_VRC_8000, EPage::P5, "VRC 8000 SETUP - 4"},
        {ect_VRC_8000, EPage::P7, "VRC 8000 SETUP - 5"}, {ect_VRC_8000, EPage::P3, ""},
        {ect_VRC_8000, EPage::P4, ""},                   {ect_VRC_8000, EPage::P6, ""},
        {ect_VRC_8000, EPage::P8, ""},                   {ect_VRC_8500, EPage::P1, "VRC 8500 SETUP - 1"},
        {ect_VRC_8500, EPage::P3, "VRC 8500 SETUP - 3"}, {ect_VRC_8500, EPage::P4, "VRC 8500 SETUP - 4"},
        {ect_VRC_8500, EPage::P8, "VRC 8500 SETUP - 8"}, {ect_VRC_8500, EPage::P3A, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(vrc::Title(c.type, c.page), c.title) << c.type << " " << int(c.page);
    // P2 is where the two orders part: P3A follows on a VRC 8000, P3 on a VRC 8500. Past the last
    // page Next gives nullopt, not a wrap to the first.
    EXPECT_EQ(vrc::Next(ect_VRC_8000, EPage::P2), EPage::P3A);
    EXPECT_EQ(vrc::Next(ect_VRC_8500, EPage::P2), EPage::P3);
    EXPECT_EQ(vrc::Next(ect_VRC_8500, EPage::P3), EPage::P4);
    EXPECT_EQ(vrc::Next(ect_VRC_8000, EPage::P3A), EPage::P5);
    EXPECT_EQ(vrc::Next(ect_VRC_8000, EPage::P5), EPage::P7);
    EXPECT_EQ(vrc::Next(ect_VRC_8000, EPage::P7), std::nullopt) << "the last page";
    EXPECT_EQ(vrc::Next(ect_VRC_8500, EPage::P4), EPage::P5);
    EXPECT_EQ(vrc::Next(ect_VRC_8500, EPage::P5), EPage::P6);
    EXPECT_EQ(vrc::Next(ect_VRC_8500, EPage::P7), EPage::P8);
    EXPECT_EQ(vrc::Next(ect_VRC_8500, EPage::P8), std::nullopt) << "the last page";
    EXPECT_EQ(vrc::Next(ect_VRC_8500, EPage::Drive), std::nullopt) << "not a page of the order";
    EXPECT_EQ(vrc::Title(ect_VRC_8500, EPage::Drive), "");
}

// Two models times three ways of leaving make six walks, each with a fresh fixture, so nothing
// stored by one walk can satisfy the checks of another.
TEST(VrcChain, EachModelWalksItsPagesAndAFlagFromTheLastClosesThemAll) {
    struct Case {
        int type;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        {ect_VRC_8000,
         {"VRC 8000 SETUP - 1", "VRC 8000 SETUP - 2", "VRC 8000 SETUP - 3", "VRC 8000 SETUP - 4",
          "VRC 8000 SETUP - 5"}},
        {ect_VRC_8500,
         {"VRC 8500 SETUP - 1", "VRC 8500 SETUP - 2", "VRC 8500 SETUP - 3", "VRC 8500 SETUP - 4",
          "VRC 8500 SETUP - 5", "VRC 8500 SETUP - 6", "VRC 8500 SETUP - 7", "VRC 8500 SETUP - 8"}},
    };
    for (const auto& c : cases) {
        for (const WORD leave : {WORD('I'), WORD('D'), WORD('W')}) {
            SCOPED_TRACE(c.titles.front() + " left by " + char(leave));
            // The rig starts with three sections, so the single section expected after the walk
            // has to come from the pages.
            SetupFixture s(setuptest::Rig(c.type, 3, 2.0));
            // Ratios whose stored alarm band is stale: page 5 recomputes
            // it on the way and saves the bin rows.
            auto ratios = [&](auto& r) {
                // The four bins get the ratios 100, 200, 300 and 400. Their low alarm is set to 0,
                // a value the recomputed band cannot have, so a page that skipped the work would
                // be noticed.
                for (int n = 1; n <= 4; ++n) {
                    r.GetBin(n)->RatioConfig = 100 * n;
                    r.GetBin(n)->RatioAlarmLow = 0;
                }
            };
            // The two models have different parameter classes, so the generic lambda is
            // instantiated once for each and the condition picks the call.
            c.type == ect_VRC_8000 ? ratios(s.f.Rig()->VRC8000Params) : ratios(s.f.Rig()->VRC8500Params);
            std::vector<std::string> titles;
            Walk(titles, leave);
            // Blocks until the chain has closed, with the queued steps of Walk pressing the keys
            // meanwhile. The flags it returns are the ones the last page was left with.
            const TPageFlags flags = vrc::OpenRateControllerPages(nullptr, s.Env(), s.f.Rig());
            EXPECT_EQ(titles, c.titles);
            EXPECT_EQ(flags.ReturnToRunScreen, leave == 'D');
            EXPECT_EQ(flags.ExitApplication, leave == 'W');
            EXPECT_FALSE(flags.SaveFailed);
            const auto stored = Stored(s);
            EXPECT_EQ(stored->SectionParams.NumberOfSections.load(), 1);
            const bool setUp = c.type == ect_VRC_8000 ? stored->VRC8000Params.IsSetup : stored->VRC8500Params.IsSetup;
            EXPECT_TRUE(setUp);
            // The tolerance for these ratios is 10: bin 1 gets 100 - 10 = 90 as its low point and
            // bin 4 gets 400 + 10 = 410 as its high point.
            auto band = [](auto& r) {
                EXPECT_EQ(r.GetBin(1)->RatioAlarmLow.load(), 90);
                EXPECT_EQ(r.GetBin(4)->RatioAlarmHigh.load(), 410);
            };
            c.type == ect_VRC_8000 ? band(stored->VRC8000Params) : band(stored->VRC8500Params);
        }
    }
}

TEST(VrcChain, NextIsHiddenWhileARowIsEdited) {
    struct Case {
        const char* page;
        int type;
        // The lambdas in the table capture nothing, so they convert to this plain function
        // pointer, and pages of different classes can share one table through their base class.
        std::unique_ptr<TUIBaseForm> (*open)(SetupFixture&);
        std::vector<int> rows;  // pick rows and number rows
    };
    const Case cases[] = {
        {"1", ect_VRC_8500, [](SetupFixture& s) -> std::unique_ptr<TUIBaseForm> { return Open<TVRCPodSetup1Form>(s); },
         {2, 5, 6, 7}},
        {"5", ect_VRC_8000, [](SetupFixture& s) -> std::unique_ptr<TUIBaseForm> { return Open<TVRCPodSetup5Form>(s); },
         {1, 9}},
        {"5", ect_VRC_8500, [](SetupFixture& s) -> std::unique_ptr<TUIBaseForm> { return Open<TVRCPodSetup5Form>(s); },
         {1, 9}},
        {"6", ect_VRC_8500, [](SetupFixture& s) -> std::unique_ptr<TUIBaseForm> { return Open<TVRCPodSetup6Form>(s); },
         {1, 5, 9}},
        {"7", ect_VRC_8500, [](SetupFixture& s) -> std::unique_ptr<TUIBaseForm> { return Open<TVRCPodSetup7Form>(s); },
         {1, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("page ") + c.page + " of " + std::to_string(c.type));
        // The fixture is declared before the page, so the page is destroyed first and never
        // outlives the configuration it works on.
        SetupFixture s(setuptest::Rig(c.type));
        // Bin 1's rows shown on every page.
        auto bin1 = [](auto& r) {
            r.GetBin(1)->RatioEnabled = true;
            r.GetBin(1)->DriveEnabled = true;
            r.GetBin(1)->DriveType = 1;
            // The liquid field is set just for a bin class that has it. Inside a generic lambda
            // the requires test drops the statement for the other class, which would not compile
            // otherwise.
            if constexpr (requires { r.GetBin(1)->LiquidPressureEnabled; }) r.GetBin(1)->LiquidPressureEnabled = true;
        };
        c.type == ect_VRC_8000 ? bin1(s.f.Rig()->VRC8000Params) : bin1(s.f.Rig()->VRC8500Params);
        auto page = c.open(s);
        EXPECT_TRUE(NextShown(*page));
        // Each row goes through a full edit: pressing it hides NEXT, and ENTER without a change
        // ends the edit, sets EditState back to 0 and brings NEXT back. The next row therefore
        // starts from an idle page.
        for (int row : c.rows) {
            Press(*page, row);
            EXPECT_FALSE(NextShown(*page)) << row;
            page->EnterButtonClick();
            EXPECT_EQ(page->EditState, 0) << row;
            EXPECT_TRUE(NextShown(*page)) << row;
        }
        page->FinishSetupPage();
    }
    SetupFixture s(setuptest::Rig(ect_VRC_8500));
    auto page = Open<TVRCPodSetup1Form>(s);
    EXPECT_EQ(page->CurrentItem, page->MenuItem2) << "WIDTH is current";
    page->FinishSetupPage();
}

// ---- page 1 ------------------------------------------------------------------------------

TEST(VrcPage1, WhatItShowsAndStores) {
    // Opening and leaving at once: one section, set up, the width in cm.
    for (int type : {ect_VRC_8000, ect_VRC_8500}) {
        SCOPED_TRACE(type);
        SetupFixture s(setuptest::Rig(type, 4, 2.5));
        CRigParams* rig = s.f.Rig();
        if (type == ect_VRC_8000) rig->VRC8000Params.LookAheadOn = 1.2, rig->VRC8000Params.LookAheadOff = 0.6;
        else rig->VRC8500Params.LookAheadOn = 1.2, rig->VRC8500Params.LookAheadOff = 0.6;
        // Both queues start from the same time of 3.0, so the unequal lengths found after the page
        // show that the rig's own 1.2 and 0.6 were applied.
        s.f.Work.SetSectionLookAhead(3.0, 3.0);
        {
            auto page = Open<TVRCPodSetup1Form>(s);
            EXPECT_EQ(page->TitlePanel->GetCaption(), type == ect_VRC_8000 ? "VRC 8000 SETUP - 1" : "VRC 8500 SETUP - 1");
            EXPECT_EQ(page->UIMenu1->GetCaption(), "  TEST RIG");
            EXPECT_EQ(page->MenuItem2->ValueText(), "2.500") << "the first section's width, not the former total";
            EXPECT_FALSE(Shown(page->MenuItem9));
            page->FinishSetupPage();
        }
        // The kernel's look-ahead queues of the rig in use follow the times.
        EXPECT_EQ(s.f.Work.SectionOnLookAhead, 7);
        EXPECT_EQ(s.f.Work.SectionOffLookAhead, 4);
        const auto stored = Stored(s);
        EXPECT_EQ(stored->SectionParams.NumberOfSections.load(), 1);
        if (type == ect_VRC_8000) {
            EXPECT_TRUE(stored->VRC8000Params.IsSetup);
            // One section of 2.5 m is 250 cm. The former four sections would have given 1000.
            EXPECT_EQ(stored->VRC8000Params.tMachineWidth, 250);
        } else {
            EXPECT_TRUE(stored->VRC8500Params.IsSetup);
            EXPECT_EQ(stored->VRC8500Params.tMachineWidth, 250);
        }
    }
}

TEST(VrcPage1, UsWidthAlarmsAndTruncatedRateAlarm) {
    SetupFixture s(setuptest::Rig(ect_VRC_8500, 1, 45.0));
    s.Config().Globals->DisplayUnits = 1;
    CVRC8500Params& r = s.f.Rig()->VRC8500Params;
    // The fraction is there to be lost: the row shows 12, and 12.0 is stored when the page
    // finishes although the row is never edited. A stored width or a tank alarm of 0 is left alone
    // in the same situation.
    r.RateAlarm = 12.7;
    r.TankAlarm = 0.0;
    {
        auto page = Open<TVRCPodSetup1Form>(s);
        EXPECT_EQ(page->MenuItem2->GetUnits(), "ft");
        EXPECT_DOUBLE_EQ(page->MenuItem2->GetDoubleMax(), 132.0) << "132 ft, not the 131.2 ft of 40 m";
        // 45 m times 3.28084 is 147.638 ft. Binding a value above the row's 132 ft limit neither
        // clamps the display nor changes the rig.
        EXPECT_EQ(page->MenuItem2->ValueText(), "147.638") << "45 m shown as stored, outside the limit";
        EXPECT_DOUBLE_EQ(s.f.Rig()->SectionParams.WidthS1.load(), 45.0) << "the width changes only at a commit";
        EXPECT_EQ(page->MenuItem7->ValueText(), "12");
        EXPECT_EQ(page->MenuItem8->ValueText(), "0") << "an alarm of 0 shows as stored";
        Press(*page, 2);
        page->Width = 100.0;
        page->EnterButtonClick();
        EXPECT_NEAR(s.f.Rig()->SectionParams.WidthS1.load(), 100.0 / 3.28084, 1e-9) << "feet stored in metres";
        page->FinishSetupPage();
    }
    const auto stored = Stored(s);
    EXPECT_EQ(stored->VRC8500Params.RateAlarm, 12.0);
    EXPECT_EQ(stored->VRC8500Params.TankAlarm, 0.0) << "opening the page changed nothing";
    // 100 ft is 30.479999 m, or 3047.9999 cm, which truncates to 3047. Rounding, or converting
    // from exact feet, would give 3048.
    EXPECT_EQ(stored->VRC8500Params.tMachineWidth, 3047) << "from the metres, truncated";
    EXPECT_NEAR(stored->SectionParams.Width[0].load(), 100.0 / 3.28084, 1e-6);
}

TEST(VrcPage1, PortVersionAndAutoShutOff) {
    SetupFixture s(setuptest::Rig(ect_VRC_8000));
    CVRC8000Params& r = s.f.Rig()->VRC8000Params;
    r.CommsPort.Set("COM9");  // absent from the list
    {
        auto page = Open<TVRCPodSetup1Form>(s);
        EXPECT_EQ(page->MenuItem1->ValueText(), "") << "no live data yet";
        EXPECT_FALSE(page->MenuItem1->isEnabled());
        // The version arrives while the page is already open, so its row stays blank. The second
        // opening further down shows the text.
        r.VersionText.Set("V9.9.9");
        EXPECT_EQ(page->MenuItem1->ValueText(), "") << "frozen at opening";
        // The edit is committed without stepping the list. A name that the list does not hold must
        // not be replaced by one that it does.
        Press(*page, 5);
        page->EnterButtonClick();
        EXPECT_EQ(page->MenuItem5->ValueText(), "COM9") << "a port absent from the list stays";
        ChooseNamed(*page, 6, "YES");
        page->FinishSetupPage();
    }
    EXPECT_EQ(Stored(s)->VRC8000Params.CommsPort.Get(), "COM9");
    EXPECT_TRUE(Stored(s)->VRC8000Params.AutoShutOff);

    // With the terminal controller the row cannot change.
    s.f.Work.SetRQ9000Present(true);
    auto page = Open<TVRCPodSetup1Form>(s);
    EXPECT_EQ(page->MenuItem1->ValueText(), "V9.9.9");
    EXPECT_FALSE(page->MenuItem5->isEnabled());
    EXPECT_FALSE(page->MenuItem5->GetHasButton());
    EXPECT_EQ(page->MenuItem5->ValueText(), "COM9");
    // The action is called directly, past the disabled row, so the handler itself has to refuse:
    // EditState stays 0.
    page->MenuItem5ButtonAction();
    EXPECT_EQ(page->EditState, 0);
    page->FinishSetupPage();
}

// ---- page 2 ------------------------------------------------------------------------------

TEST(VrcPage2, SpeedSensorRowsAndTheRadarEntry) {
    SetupFixture s(setuptest::Rig(ect_VRC_8000));
    s.f.Rig()->VRC8000Params.SpeedSensing = 2;
    {
        auto page = Open<TVRCPodSetup2Form>(s);
        // The list is shared by the whole program, and the page takes RADAR out of it while open.
        // IndexOf gives a negative index for a missing entry. The stored value 2 still reads RADAR
        // on the row although the list cannot offer it.
        EXPECT_LT(SpeedSensorPicklist->IndexOf("RADAR=2"), 0) << "NONE and WHEEL only while the page is open";
        EXPECT_EQ(page->MenuItem9->ValueText(), "RADAR");
        EXPECT_TRUE(Shown(page->MenuItem10));
        Press(*page, 9);
        page->EnterButtonClick();
        EXPECT_EQ(page->MenuItem9->ValueText(), "RADAR") << "committed without stepping it stays";
        EXPECT_EQ(page->SpeedSensing, 2);
        // NONE hides the three wheel rows and WHEEL brings them back, so stepping through both
        // checks that visibility follows the committed choice and not just the state at opening.
        ChooseNamed(*page, 9, "NONE");
        for (CUIMenuItem* row : {page->MenuItem10, page->MenuItem11, page->MenuItem12}) EXPECT_FALSE(Shown(row));
        ChooseNamed(*page, 9, "WHEEL");
        EXPECT_TRUE(Shown(page->MenuItem10));
        EXPECT_TRUE(Shown(page->MenuItem12));
        EXPECT_FALSE(page->MenuItem11->isEnabled()) << "TEST PULSES is read-only";
        EXPECT_FALSE(page->MenuItem11->isHidden());
        page->FinishSetupPage();
    }
    // Read after the page has finished and been destroyed. The count is asserted first because the
    // next line reads index 2.
    ASSERT_EQ(SpeedSensorPicklist->Count(), 3);
    EXPECT_EQ(SpeedSensorPicklist->Strings(2), "RADAR=2") << "back, at the end";
    EXPECT_EQ(Stored(s)->VRC8000Params.SpeedSensing, 1);
}

// Runs a wheel calibration: CAL with `pulses` counted, STOP, WHEEL CAL
// committed, TEST DISTANCE committed with `distance`.
void Calibrate(TVRCPodSetup2Form& page, SetupFixture& s, int pulses, double distance) {
    // CAL is offered while the WHEEL CAL row is being edited, so the row has to be pressed first.
    Press(page, 10);
    EXPECT_FALSE(page.CalButton->isHidden());
    page.CalButtonClick();
    EXPECT_FALSE(page.StopButton->isHidden());
    // The total is set after CAL has started the run, and advancing the clock lets the page pick
    // it up; TestPulses is not refreshed by the setter itself.
    s.f.Work.SetVrcWheelPulseTotal(pulses);
    s.f.Advance(500);
    EXPECT_EQ(page.TestPulses, pulses);
    page.StopButtonClick();
    // STOP ends the counting but not the edit of the row, so NEXT stays hidden until ENTER commits
    // it.
    EXPECT_TRUE(page.NextButton->isHidden());
    EXPECT_TRUE(page.CalButton->isHidden());
    page.EnterButtonClick();
    Press(page, 12);
    // The distance is written straight into the bound field, as if typed. The ENTER after it works
    // out the new factor from this distance and the pulses counted above.
    page.TestDistance = distance;
    page.EnterButtonClick();
}

TEST(VrcPage2, WheelCalibration) {
    struct Case {
        bool us;
        int pulses;
        double distance;
        const char* shown;
        uint16_t stored;
    };
    // Metric: 100 m over 250 pulses is 400 mm per pulse. US: 328 ft times 12 over 250 is 15.744
    // in, or 399.9 mm, stored truncated as 399; the displayed 15.7 would have given 398, so the
    // unrounded value is what gets stored. The third case works out at 100000000 mm per pulse and
    // is held at 10000.
    const Case cases[] = {
        {false, 250, 100.0, "400.0", 400},
        {true, 250, 328.0, "15.7", 399},       // 15.744 in per pulse
        {false, 1, 100000.0, "10000.0", 10000},  // limited to WHEEL CAL's range
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        SetupFixture s(setuptest::Rig(ect_VRC_8500));
        s.Config().Globals->DisplayUnits = c.us ? 1 : 0;
        s.f.Rig()->VRC8500Params.SpeedSensing = 1;
        {
            auto page = Open<TVRCPodSetup2Form>(s);
            Calibrate(*page, s, c.pulses, c.distance);
            EXPECT_EQ(page->MenuItem10->ValueText(), c.shown);
            page->FinishSetupPage();
        }
        EXPECT_EQ(Stored(s)->VRC8500Params.tWheelFactor, c.stored);
    }
}

TEST(VrcPage2, ATestDistanceWithoutACountedRunKeepsTheFactor) {
    SetupFixture s(setuptest::Rig(ect_VRC_8000));
    s.f.Rig()->VRC8000Params.SpeedSensing = 1;
    // A recognisable factor that no calibration here produces. With a pulse count of 0 there is
    // nothing to divide the distance by, so committing the distance has to leave 812 in place.
    s.f.Rig()->VRC8000Params.tWheelFactor = 812;
    {
        auto page = Open<TVRCPodSetup2Form>(s);
        EXPECT_EQ(page->MenuItem11->ValueText(), "0") << "no pulses counted yet, below the row's minimum";
        Press(*page, 12);
        page->TestDistance = 100000.0;
        page->EnterButtonClick();
        EXPECT_EQ(page->MenuItem10->ValueText(), "812.0");
        page->FinishSetupPage();
    }
    EXPECT_EQ(Stored(s)->VRC8000Params.tWheelFactor, 812);
}

TEST(VrcPage2, UnitsLimitsAndTruncation) {
    SetupFixture s(setuptest::Rig(ect_VRC_8000));
    s.Config().Globals->DisplayUnits = 1;
    CVRC8000Params& r = s.f.Rig()->VRC8000Params;
    // 10 km/h is 6.2 mph and shows as 6. Converting that 6 back gives 9.66, truncated to 9, so a
    // commit without a change must keep the stored 10 instead of converting the display.
    r.tTenthHaSpeed = 10;
    r.tPrimeTimer = 0;
    {
        auto page = Open<TVRCPodSetup2Form>(s);
        EXPECT_EQ(page->MenuItem2->GetCaption(), "2/10 Ac TEST SPEED");
        EXPECT_EQ(page->MenuItem2->ValueText(), "6") << "10 km/h";
        EXPECT_EQ(page->MenuItem1->ValueText(), "0") << "prime time 0 shows as stored";
        Press(*page, 2);
        page->EnterButtonClick();
        page->FinishSetupPage();
    }
    EXPECT_EQ(Stored(s)->VRC8000Params.tTenthHaSpeed, 10) << "committed unchanged: 10 km/h stays";
    // 8 km/h is 4.97 mph and shows as 4, so the display truncates too. Two steps up give 6 mph,
    // which is 9.66 km/h and is stored as 9.
    r.tTenthHaSpeed = 8;
    {
        auto page = Open<TVRCPodSetup2Form>(s);
        EXPECT_EQ(page->MenuItem2->ValueText(), "4") << "8 km/h";
        Press(*page, 2);
        setuptest::StepValue(*page, true, 2);
        page->EnterButtonClick();
        page->FinishSetupPage();
    }
    EXPECT_EQ(Stored(s)->VRC8000Params.tTenthHaSpeed, 9) << "6 mph entered stores 9 km/h";
    EXPECT_EQ(Stored(s)->VRC8000Params.tPrimeTimer, 0) << "binding the row changed nothing";

    s.Config().Globals->DisplayUnits = 0;
    r.tTenthHaSpeed = 0;
    // Wheel sensing has to be on before the page opens, otherwise the WHEEL CAL row edited below
    // is hidden.
    r.SpeedSensing = 1;
    {
        auto page = Open<TVRCPodSetup2Form>(s);
        EXPECT_EQ(page->MenuItem2->ValueText(), "0");
        Press(*page, 10);
        page->WheelShown = 123.4;
        page->EnterButtonClick();
        page->FinishSetupPage();
    }
    EXPECT_EQ(Stored(s)->VRC8000Params.tTenthHaSpeed, 0) << "0 stays unless committed";
    // In metric units the shown 123.4 is already in the stored unit and just loses its fraction.
    EXPECT_EQ(Stored(s)->VRC8000Params.tWheelFactor, 123);
}

TEST(VrcPage2, BinLevelFlagsReachTheDatabaseWithThePage) {
    SetupFixture s(setuptest::Rig(ect_VRC_8500));
    {
        auto page = Open<TVRCPodSetup2Form>(s);
        // Rows 5 to 8 belong to bins 1 to 4, so rows 6 and 8 switch bins 2 and 4. Bin 1 is checked
        // as well, to catch a shifted mapping.
        ChooseNamed(*page, 6, "ENABLED");
        ChooseNamed(*page, 8, "ENABLED");
        page->FinishSetupPage();
    }
    const auto stored = Stored(s);
    EXPECT_FALSE(stored->VRC8500Params.GetBin(1)->BinLowEnabled);
    EXPECT_TRUE(stored->VRC8500Params.GetBin(2)->BinLowEnabled);
    EXPECT_TRUE(stored->VRC8500Params.GetBin(4)->BinLowEnabled);
}

// ---- pages 3, 3A and 4 -------------------------------------------------------------------

TEST(VrcPage3, InputsBindTheirOwnPointsAndAirShowsInPsi) {
    SetupFixture s(setuptest::Rig(ect_VRC_8500));
    s.Config().Globals->DisplayUnits = 1;
    CVRC8500Params& r = s.f.Rig()->VRC8500Params;
    // Fan and pump points of input 1 get different values, and so does the fan point of input 2.
    // The text of a row then tells which field it is bound to.
    r.LowFan1Alarm = 9500;
    r.SlowPump1Alarm = 700;
    r.LowFan2Alarm = 1200;
    r.AirEnabled1 = true;
    r.LowAir1Alarm = 200.0;
    {
        auto page = Open<TVRCPodSetup3Form>(s);
        EXPECT_FALSE(Shown(page->MenuItem5));
        ChooseNamed(*page, 1, "FAN");
        EXPECT_EQ(page->MenuItem5->ValueText(), "9500") << "shown as stored, above the limit";
        // Row 5 is rebound to the pump's point when the type of input 1 changes. The fan's 9500
        // must survive this detour, because the type goes back to FAN below and the value is
        // checked in the stored rig.
        ChooseNamed(*page, 1, "PUMP");
        EXPECT_EQ(page->MenuItem5->ValueText(), "700");
        ChooseNamed(*page, 3, "FAN");
        EXPECT_EQ(page->MenuItem7->ValueText(), "1200") << "input 2 keeps its own points";
        ChooseNamed(*page, 1, "FAN");
        ChooseNamed(*page, 3, "DISABLED");
        EXPECT_FALSE(Shown(page->MenuItem7));
        EXPECT_FALSE(Shown(page->MenuItem11));
        EXPECT_EQ(page->MenuItem6->GetUnits(), "psi");
        EXPECT_DOUBLE_EQ(page->MenuItem6->GetDoubleMax(), 25.0);
        // 200 kPa times 0.145038 is 29.0 psi, above the row's limit of 25. Were the value clamped
        // on display and written back, about 172 kPa would be stored.
        EXPECT_EQ(page->MenuItem6->ValueText(), "29.0") << "200 kPa shown as stored, outside the limit";
        page->FinishSetupPage();
    }
    const auto stored = Stored(s);
    // This reference points into the rig that `stored` owns, so the pointer has to stay alive for
    // the checks that follow.
    const CVRC8500Params& st = stored->VRC8500Params;
    EXPECT_EQ(st.LowFan1Alarm, 9500);
    // The choice is stored twice, as a type number and as a pair of enable flags. FAN must set the
    // fan flag and clear the pump flag, and DISABLED must clear both flags of input 2.
    EXPECT_EQ(st.RpmInput1Type, 1);
    EXPECT_TRUE(st.FanEnabled1);
    EXPECT_FALSE(st.PumpEnabled1);
    EXPECT_FALSE(st.FanEnabled2);
    EXPECT_FALSE(st.PumpEnabled2);
    EXPECT_DOUBLE_EQ(st.LowAir1Alarm, 200.0) << "stays unless committed";
}

TEST(VrcPage3A, FanAirAndDepthRows) {
    SetupFixture s(setuptest::Rig(ect_VRC_8000));
    s.Config().Globals->DisplayUnits = 1;
    CVRC8000Params& r = s.f.Rig()->VRC8000Params;
    r.AirEnabled = true;
    r.LowAirAlarm = 30.0;
    r.HighAirAlarm = 30.0;
    // Stands for the live depth reading. Row 8 displays it, and SET takes it over as the hold
    // point.
    r.DepthPercent = 42;
    {
        auto page = Open<TVRCPodSetup3AForm>(s);
        EXPECT_EQ(page->TitlePanel->GetCaption(), "VRC 8000 SETUP - 3");
        EXPECT_FALSE(Shown(page->MenuItem5));
        EXPECT_FALSE(Shown(page->MenuItem9));
        EXPECT_EQ(page->MenuItem1->GetCaption(), "FAN") << "no live speed while disabled";
        EXPECT_EQ(page->MenuItem6->GetUnits(), "kpa") << "US units keep kPa here";
        EXPECT_EQ(page->MenuItem6->ValueText(), "30.0") << "shown as stored, outside the limit";
        ChooseNamed(*page, 4, "ENABLED");
        EXPECT_TRUE(Shown(page->MenuItem12));
        EXPECT_FALSE(page->MenuItem8->isHidden());
        EXPECT_EQ(page->MenuItem8->ValueText(), "42");
        // SET is available during the edit of the hold point row: it copies the live 42 into the
        // field, and ENTER commits it and hides the button again.
        Press(*page, 12);
        EXPECT_FALSE(page->SetButton->isHidden());
        page->SetButtonClick();
        page->EnterButtonClick();
        EXPECT_TRUE(page->SetButton->isHidden());
        EXPECT_EQ(page->DepthHoldPoint, 42);
        ChooseNamed(*page, 2, "DISABLED");
        page->FinishSetupPage();
    }
    const auto stored = Stored(s);
    const CVRC8000Params& st = stored->VRC8000Params;
    EXPECT_DOUBLE_EQ(st.LowAirAlarm, 30.0) << "kept: shown, never committed";
    EXPECT_EQ(st.DepthHoldPoint, 42);
    EXPECT_TRUE(st.DepthEnabled);
}

TEST(VrcPage4, DepthRowsAndSetForTheRigInUseOnly) {
    SetupFixture s(setuptest::Rig(ect_VRC_8500));
    // A second rig of the same model, which is not the one in use, so the live depth must not be
    // shown for it or taken over into it.
    CRigParams* other = s.f.AddRig("OTHER", ect_VRC_8500, 1, 3.0);
    {
        auto page = Open<TVRCPodSetup4Form>(s);
        EXPECT_EQ(page->CurrentItem, page->MenuItem4);
        // Until depth is enabled in row 4, the other eleven rows are hidden. Row n is element n -
        // 1 of MenuItems.
        for (int row : {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12}) EXPECT_TRUE(page->MenuItems[size_t(row - 1)]->isHidden());
        ChooseNamed(*page, 4, "ENABLED");
        EXPECT_EQ(page->MenuItem8->ValueText(), "50") << "before any live data";
        EXPECT_TRUE(page->SetButton->isHidden());
        Press(*page, 12);
        page->SetButtonClick();
        EXPECT_EQ(page->DepthHoldPoint, 50);
        page->FinishSetupPage();
    }
    // The first page is finished and gone by now. This one is created directly because Open would
    // take the fixture's own rig.
    auto page = CreateSetupPage<TVRCPodSetup4Form>(nullptr, s.Env(), other);
    ChooseNamed(*page, 4, "ENABLED");
    EXPECT_EQ(page->MenuItem8->ValueText(), "") << "not the rig in use";
    Press(*page, 12);
    // With no live depth for this rig, SET leaves the hold point at 0 and does not take over the
    // 50 seen on the rig in use.
    page->SetButtonClick();
    EXPECT_EQ(page->DepthHoldPoint, 0);
    page->FinishSetupPage();
}

}  // namespace
