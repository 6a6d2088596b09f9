// The number row's two presses every setup page shares: the steps a page
// adds run in their order (the commit while the row still changes, the
// buttons after the change has begun or ended), and a press while a typed
// entry is open changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GUI_2/Controls/UIFormBase.h"
#include "GUI_2/Setup/SetupRules.h"

namespace {

TEST(NumberRowPress, BeginsThenCommitsWhileChangingThenEnds) {
    auto page = CreateSetupPage<TUIBaseForm>();
    CUIMenuItem* row = page->MenuItem3;
    row->SetMenuState(emss_SELECTED);
    std::vector<std::string> seen;
    auto state = [&](const char* step) {
        seen.push_back(std::string(step) + " " + std::to_string(page->EditState) + " " +
                       std::to_string(int(row->GetMenuState())));
    };
    const setup::SNumberRowSteps steps{.Begun = [&] { state("begun"); },
                                       .Commit = [&] { state("commit"); },
                                       .Ended = [&] { state("ended"); }};
    const std::string toggled = " 1 " + std::to_string(int(emss_TOGGLE));
    const std::string browsing = " 0 " + std::to_string(int(emss_SELECTED));

    EXPECT_FALSE(setup::NumberRowPress(*page, row, steps));
    EXPECT_EQ(seen, std::vector<std::string>{"begun" + toggled});
    EXPECT_TRUE(setup::NumberRowPress(*page, row, steps));
    EXPECT_EQ(seen, (std::vector<std::string>{"begun" + toggled, "commit" + toggled, "ended" + browsing}));

    // No steps: the same two presses.
    EXPECT_FALSE(setup::NumberRowPress(*page, row));
    EXPECT_EQ(page->EditState, 1);
    EXPECT_TRUE(setup::NumberRowPress(*page, row));
    EXPECT_EQ(page->EditState, 0);
    EXPECT_EQ(row->GetMenuState(), emss_SELECTED);
}

TEST(NumberRowPress, APressWhileATypedEntryIsOpenChangesNothing) {
    auto page = CreateSetupPage<TUIBaseForm>();
    CUIMenuItem* row = page->MenuItem2;
    row->SetMenuState(emss_EDIT);
    page->EditState = 2;
    int steps = 0;
    EXPECT_FALSE(setup::NumberRowPress(*page, row, {.Begun = [&] { ++steps; },
                                                    .Commit = [&] { ++steps; },
                                                    .Ended = [&] { ++steps; }}));
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(page->EditState, 2);
    EXPECT_EQ(row->GetMenuState(), emss_EDIT);
}

}  // namespace
