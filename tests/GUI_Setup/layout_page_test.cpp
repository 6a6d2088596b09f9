// The layout page: the implement kind switching rows 5 to 7 at each arrow
// press, display copies converted and shown as stored (also outside the
// limits), commits into the field the implement kind names at that moment,
// and leaving marks the record set up.
#include <gtest/gtest.h>

#include "API/Geometry/Units.h"
#include "GUI_2/Setup/LayoutPage.h"
#include "tests/GUI_Setup/SetupFixture.h"

namespace {

using setuptest::Press;
using setuptest::StepValue;
using setuptest::SetupFixture;

std::unique_ptr<TLayoutForm> OpenLayoutPage(SetupFixture& s) {
    return CreateSetupPage<TLayoutForm>(nullptr, s.Env(), s.f.Rig());
}

TEST(LayoutPage, TheImplementKindSwitchesRowsFiveToSevenAtEachArrowPress) {
    SetupFixture s;
    CLayoutParams& l = s.f.Rig()->LayoutParams;
    l.FixedBoom = false;
    l.AntToBoom = 1.5;
    l.AntToHitch = 2.5;
    l.HitchToAxle = 6.0;
    auto page = OpenLayoutPage(s);
    EXPECT_EQ(page->TitlePanel->GetCaption(), "LAYOUT ");
    EXPECT_EQ(page->UIMenu1->GetCaption(), "  TEST RIG");
    EXPECT_EQ(page->MenuItem1->GetValue(), "TRAILING");
    EXPECT_EQ(page->MenuItem5->GetCaption(), "ANTENNA to HITCH");
    EXPECT_DOUBLE_EQ(page->Display[4], 2.5);
    EXPECT_FALSE(page->MenuItem6->isHidden());

    Press(*page, 1);
    page->DownButtonClick();
    EXPECT_TRUE(l.FixedBoom) << "at once, in the record";
    EXPECT_EQ(page->MenuItem1->GetValue(), "FIXED");
    EXPECT_EQ(page->MenuItem5->GetCaption(), "ANTENNA to BOOM");
    EXPECT_DOUBLE_EQ(page->Display[4], 1.5);
    EXPECT_EQ(page->HelpText[4], "CONFIGURE THE DISTANCE FROM ANTENNA TO IMPLEMENT");
    EXPECT_TRUE(page->MenuItem6->isHidden());
    EXPECT_TRUE(page->MenuItem7->isHidden());
    page->UpButtonClick();
    EXPECT_FALSE(l.FixedBoom);
    EXPECT_FALSE(page->MenuItem6->isHidden());
    EXPECT_DOUBLE_EQ(page->Display[5], 6.0);
    page->EnterButtonClick();
    EXPECT_EQ(page->EditState, 0);

    // NEXT RUNLINE flips the side at each press.
    Press(*page, 3);
    page->DownButtonClick();
    EXPECT_EQ(l.Direction.load(), 1);
    EXPECT_EQ(page->MenuItem3->GetValue(), "RIGHT");
    page->EnterButtonClick();
}

TEST(LayoutPage, RowFiveCommitsIntoTheFieldOfTheImplementKindAtTheCommit) {
    SetupFixture s;
    CLayoutParams& l = s.f.Rig()->LayoutParams;
    l.FixedBoom = true;
    l.AntToBoom = 2.0;
    l.AntToHitch = 3.0;
    auto page = OpenLayoutPage(s);
    Press(*page, 5);
    StepValue(*page, true);  // 2.0 -> 2.1
    // The kind changes before the commit (as another page or a test may).
    l.FixedBoom = false;
    page->EnterButtonClick();
    EXPECT_DOUBLE_EQ(l.AntToHitch, 2.1);
    EXPECT_DOUBLE_EQ(l.AntToBoom, 2.0);
}

TEST(LayoutPage, StoredValuesOutsideTheLimitsShowAsStoredAndUsUnitsShowFeet) {
    {
        SetupFixture s;
        CLayoutParams& l = s.f.Rig()->LayoutParams;
        l.TurnRadius = 150.0;
        l.Overlap = 0.5;
        auto page = OpenLayoutPage(s);
        EXPECT_DOUBLE_EQ(page->Display[7], 150.0) << "shown as stored, above the limit";
        EXPECT_DOUBLE_EQ(l.TurnRadius, 150.0);
        Press(*page, 4);
        page->EnterButtonClick();
        EXPECT_DOUBLE_EQ(l.TurnRadius, 150.0);
        Press(*page, 8);
        page->EnterButtonClick();
        EXPECT_DOUBLE_EQ(l.TurnRadius, 150.0) << "committed unchanged: kept as shown";
        Press(*page, 8);
        StepValue(*page, true);  // the arrows enter a value within the limits
        page->EnterButtonClick();
        EXPECT_DOUBLE_EQ(l.TurnRadius, 100.0);
    }
    SetupFixture s;
    s.Config().Globals->DisplayUnits = 1;
    CLayoutParams& l = s.f.Rig()->LayoutParams;
    l.AntOffset = 1.0;
    l.TurnRadius = 40.0;  // 131 ft: inside the 100 m limit converted
    auto page = OpenLayoutPage(s);
    EXPECT_EQ(page->MenuItem2->GetUnits(), "ft");
    EXPECT_NEAR(page->Display[1], 3.28084, 1e-9);
    EXPECT_EQ(page->MenuItem8->ValueText(), "131.2");
    EXPECT_EQ(page->MenuItem8->GetDoubleMax(), 328.1);
    Press(*page, 2);
    page->EnterButtonClick();
    EXPECT_EQ(l.AntOffset, 1.0) << "committed unchanged: the metres in the record stay";
    Press(*page, 8);
    page->EnterButtonClick();
    EXPECT_EQ(l.TurnRadius, 40.0);
}

TEST(LayoutPage, LeavingMarksTheRecordSetUpAndSavesIt) {
    SetupFixture s;
    CRigParams* rig = s.f.Rig();
    ASSERT_FALSE(rig->LayoutParams.IsSetup);
    auto page = OpenLayoutPage(s);
    EXPECT_FALSE(page->FinishSetupPage().SaveFailed);
    EXPECT_TRUE(rig->LayoutParams.IsSetup);
    CLayoutParams stored(rig->Id);
    ASSERT_TRUE(stored.Load(s.Config().Db));
    EXPECT_TRUE(stored.IsSetup);

    // A refused save reaches the opener.
    s.RefuseWrites("Layout");
    auto again = OpenLayoutPage(s);
    EXPECT_TRUE(again->FinishSetupPage().SaveFailed);
}

}  // namespace
