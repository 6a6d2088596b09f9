// The main menu: its headers with and without parallel mode, moving between
// them, NUDGE, the day/night toggle over all 32 colours, and closing with the
// flags a page hands back.
#include <gtest/gtest.h>

#include <QApplication>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Controls/MainMenu.h"
#include "tests/Support/TempDir.h"

namespace {

// Stands in for the real pages. Each call notes the page's name and at once returns the flags in
// answer, as if the user had opened the page and closed it again. A test sets answer before it
// presses the header.
struct RecordingPages : IMainMenuPages {
    std::vector<std::string> opened;
    TPageFlags answer;
    TPageFlags OpenJobs(QWidget*, CAgrivueApp*) override { return Open("jobs"); }
    TPageFlags OpenSystem(QWidget*, CAgrivueApp*) override { return Open("system"); }
    TPageFlags OpenMachinery(QWidget*, CAgrivueApp*) override { return Open("machinery"); }
    TPageFlags Open(const char* name) {
        opened.push_back(name);
        return answer;
    }
};

struct MenuFixtureMainMenu : testing::Test {
    // Declared before the configuration, which is built from its path and is therefore destroyed
    // first.
    testsupport::TempDir dir;
    CConfigParams config{dir.Path()};
    CWorkCollection work;
    RecordingPages pages;
    // The menu gets plain pointers to the fixture's members and so must not outlive them. Whatever
    // a test changes beforehand, such as the parallel mode, is in place when the menu is built.
    std::unique_ptr<TMainMenuForm> Make() {
        return std::make_unique<TMainMenuForm>(nullptr, nullptr, &work, &config, &pages);
    }
    // Returns the header number from 1 to 8, as MenuClick counts, while Menus counts from 0:
    // header 5 is Menus[4]. The result is 0 when the current header is none of them.
    static int Current(const TMainMenuForm& m) {
        for (int i = 0; i < 8; ++i)
            if (m.Menus[size_t(i)] == m.CurrentMenu) return i + 1;
        return 0;
    }
    static void Up(TMainMenuForm& m, WORD key, TShiftState shift = 0) { m.FormKeyUp(key, shift); }
};

}  // namespace

TEST_F(MenuFixtureMainMenu, WithoutParallelModeTheFifthHeaderIsBlankAndSkipped) {
    auto menu = Make();
    EXPECT_EQ(Current(*menu), 1);
    EXPECT_EQ(menu->MessageBar1->GetCaption(), "CREATE, EDIT OR VIEW JOB CONFIGURATION DETAILS");
    EXPECT_EQ(menu->Menus[4]->GetCaption(), "");
    EXPECT_FALSE(menu->Menus[4]->isEnabled());
    EXPECT_FALSE(menu->Menus[4]->GetHasButton());
    EXPECT_EQ(menu->Menus[2]->GetCaption(), "  MACHINERY");
    // Right from header 1 leads to header 5, as the NUDGE test shows. That header is disabled
    // here, so the move is dropped.
    menu->RightButtonClick();
    EXPECT_EQ(Current(*menu), 1) << "Right from JOBS stays";
    // MenuClick only moves the highlight; MenuButtonClick also carries out the header's action.
    // That is why the list of opened pages further down holds "jobs" alone and not the machinery
    // page.
    menu->MenuClick(3);
    menu->DownButtonClick();
    EXPECT_EQ(Current(*menu), 4);
    menu->DownButtonClick();
    EXPECT_EQ(Current(*menu), 1) << "Down wraps";
    menu->UpButtonClick();
    EXPECT_EQ(Current(*menu), 4);
    // Keypad F on the day/night header: header 8 is disabled, so it stays.
    Up(*menu, 'F', kKeypad);
    EXPECT_EQ(Current(*menu), 4);
    // Keypad V acts as Down: from header 4 it wraps to header 1.
    Up(*menu, 'V', kKeypad);
    EXPECT_EQ(Current(*menu), 1);
    // Exactly one of the two headers is selected, so the move has also taken the highlight off the
    // old one.
    EXPECT_FALSE(menu->Menus[0]->GetSelected() == menu->Menus[3]->GetSelected());
    menu->EnterButtonClick();
    EXPECT_EQ(pages.opened, std::vector<std::string>{"jobs"});
    // The page handed back empty flags, so the menu stays open behind it.
    EXPECT_FALSE(menu->IsClosed());
    EXPECT_EQ(menu->Grid.Centre[6], 736);
    EXPECT_EQ(menu->MenuWidth, 344);
}

TEST_F(MenuFixtureMainMenu, NudgeSwitchesNudgeModeOnAndCloses) {
    // Set before Make(), so that the fifth header is named and enabled from the start.
    work.ParallelMode = 1;
    auto menu = Make();
    EXPECT_EQ(menu->Menus[4]->GetCaption(), "  NUDGE");
    EXPECT_TRUE(menu->Menus[4]->isEnabled());
    menu->RightButtonClick();
    EXPECT_EQ(Current(*menu), 5);
    EXPECT_EQ(menu->MessageBar1->GetCaption(), "PERFORM A NUDGE ON THE PARALLEL RUNLINES");
    Up(*menu, VK_RETURN);
    EXPECT_TRUE(work.GetNudgeMode());
    EXPECT_TRUE(menu->IsClosed());
    // NUDGE closes the menu with neither flag set, which sets it apart from F6 and from the exit
    // chord.
    EXPECT_FALSE(menu->ReturnToRunScreen || menu->ExitApplication);
}

TEST_F(MenuFixtureMainMenu, DayAndNightOverwriteTheSchemeInMemory) {
    config.Globals->UseNightColors = true;
    auto menu = Make();
    EXPECT_EQ(menu->Menus[3]->GetCaption(), "  NIGHT");
    // The header names the mode in force, not the one a press would bring: NIGHT becomes DAY as
    // the option goes from true to false.
    menu->MenuButtonClick(4);
    EXPECT_FALSE(config.Globals->UseNightColors);
    EXPECT_EQ(menu->Menus[3]->GetCaption(), "  DAY");
    // The reference is taken once and read again after the second toggle, so the toggle has to
    // overwrite this same scheme object and not put another in its place.
    const CColorDefines& s = *config.ColorScheme;
    const TColor amber = RGB(255, 212, 0), orange = RGB(243, 108, 38), teal = RGB(0, 128, 128);
    const TColor day[32] = {amber,   RGB(248, 248, 248), clWhite, RGB(192, 192, 192), amber,
                            RGB(192, 220, 192), RGB(166, 202, 240), clWhite, clBlack, clWhite,
                            teal,    RGB(0, 128, 0), RGB(255, 0, 0), clBlack, clWhite,
                            clBlack, orange, clBlack, RGB(255, 0, 0), RGB(0, 128, 0),
                            clWhite, clBlack, RGB(0, 0, 255), orange, clBlack,
                            RGB(0, 128, 0), RGB(0, 255, 255), clWhite, orange, clBlack,
                            clBlack, clBlack};
    // Lists the colours in the same order as the day table, so that a position means the same
    // field in both. Position 4, for example, is BaseControlSelectedColor, amber by day. A new
    // colour has to be added at the same place in each.
    auto fields = [](const CColorDefines& c) {
        return std::vector<TColor>{c.BaseColor, c.BaseBGColor, c.BaseMainControlColor, c.BaseControlColor,
                                   c.BaseControlSelectedColor, c.BaseControlToggleColor, c.BaseControlEditColor,
                                   c.ButtonMinorColor, c.ButtonMajorColor, c.ButtonRevMinorColor,
                                   c.ButtonRevMajorColor, c.OnColor, c.OffColor, c.ControlTopColor,
                                   c.ControlBottomColor, c.ControlTextColor, c.MessageBarTextColor, c.MessageBarColor,
                                   c.LevelStartColor, c.LevelStopColor, c.CoverageBGColor, c.CoverageLineColor,
                                   c.RunlineColor, c.MachineColor, c.MachineOutlineColor, c.BoundaryColor,
                                   c.GuideVRoadColor, c.GuideBGColor, c.GuideMachineColor,
                                   c.GuideMachineOutlineColor, c.GuideDVDColor, c.GuideCenterLineColor};
    };
    EXPECT_EQ(fields(s), std::vector<TColor>(std::begin(day), std::end(day)));

    menu->MenuButtonClick(4);
    EXPECT_TRUE(config.Globals->UseNightColors);
    EXPECT_EQ(menu->Menus[3]->GetCaption(), "  NIGHT");
    // Night is day with six entries changed; the other 26 must come back equal. The coverage pair
    // simply swaps, from black lines on white to white lines on black.
    std::vector<TColor> night(std::begin(day), std::end(day));
    night[4] = orange;                // BaseControlSelectedColor
    night[20] = clBlack;              // CoverageBGColor
    night[21] = clWhite;              // CoverageLineColor
    night[26] = RGB(192, 192, 192);   // GuideVRoadColor
    night[27] = clBlack;              // GuideBGColor
    night[31] = RGB(255, 0, 0);       // GuideCenterLineColor
    EXPECT_EQ(fields(s), night);
}

TEST_F(MenuFixtureMainMenu, APageClosedWithFlagsClosesTheMenu) {
    struct Case {
        const char* name;
        std::function<void(TMainMenuForm&)> act;
        bool closed, toRunScreen, exit;
    };
    // The first flag of an answer means back to the run screen, the second means exit, and either
    // one closes the menu. The answer stays in the fixture between rows, so each row that opens a
    // page sets its own first.
    const Case cases[] = {
        {"system page closed with keypad D",
         [&](TMainMenuForm& m) {
             pages.answer = {true, false};
             m.MenuButtonClick(2);
         },
         true, true, false},
        {"machinery page closed by the exit chord",
         [&](TMainMenuForm& m) {
             pages.answer = {false, true};
             m.MenuButtonClick(3);
         },
         true, false, true},
        {"a page closed plainly", [&](TMainMenuForm& m) { pages.answer = {}; m.MenuButtonClick(1); }, false, false,
         false},
        {"plain F6", [](TMainMenuForm& m) { Up(m, VK_F6); }, true, true, false},
        {"keypad W W", [](TMainMenuForm& m) { Up(m, 'W', kKeypad), Up(m, 'W', kKeypad); }, true, false, true},
        {"keypad W C W", [](TMainMenuForm& m) { Up(m, 'W', kKeypad), Up(m, 'C', kKeypad), Up(m, 'W', kKeypad); },
         false, false, false},
        {"plain S", [](TMainMenuForm& m) { Up(m, 'S'); }, true, false, false},
    };
    for (const Case& c : cases) {
        // The W count is global: a row ending on a single W, such as W C W, would otherwise leave
        // half a chord for the next menu.
        ExitKeyPressCount = 0;
        auto menu = Make();
        c.act(*menu);
        EXPECT_EQ(menu->IsClosed(), c.closed) << c.name;
        EXPECT_EQ(menu->ReturnToRunScreen, c.toRunScreen) << c.name;
        EXPECT_EQ(menu->ExitApplication, c.exit) << c.name;
    }
    ExitKeyPressCount = 0;
}
