// The generic section-controller page by controller type: title, section
// limit and rows; the section count and widths (SET visiting the sections,
// US units, the total's limit); the look-ahead queues; leaving stores the
// controller's values and marks it set up.
#include <gtest/gtest.h>

#include "API/Config_Stuff/ListHelper.h"
#include "API/JobPersist/JobCollection.h"
#include "GUI_2/Setup/InterfaceGeneric.h"
#include "tests/GUI_Setup/SetupFixture.h"

namespace {

using setuptest::Press;
using setuptest::SetupFixture;

// Without `rig` the page opens on the fixture's own rig, the one in use. The page edits that
// record directly, so the tests read results straight from the CRigParams.
std::unique_ptr<TInterfaceGenericForm> OpenGenericController(SetupFixture& s, CRigParams* rig = nullptr) {
    return CreateSetupPage<TInterfaceGenericForm>(nullptr, s.Env(), rig ? rig : s.f.Rig());
}

// Both conditions have to hold: a row that is visible but disabled counts as not shown, just like
// a hidden one.
bool ShownGenericController(const CUIMenuItem* row) { return !row->isHidden() && row->isEnabled(); }

// Checks what the page shows before a key is pressed. The ASCII variant shares its type with the
// 6110 and differs by the light-bar mark alone, yet gets its own title and a limit of 13 instead
// of 10.
TEST(GenericController, TitleLimitAndRowsByControllerType) {
    struct Case {
        int32_t type;
        bool ascii;
        const char* title;
        int maxSections;
        bool lookAhead, port;
        const char* row6;
    };
    const Case cases[] = {
        {ect_SCREEN, false, "SCREEN", 15, false, false, nullptr},
        {ect_ROWLINK_NG_6300, false, "ROWLINK NG", 5, false, false, nullptr},
        {ect_AUTO_SPRAY_BOOM_6107, false, "MIST BOX 6107", 5, true, true, "COVERAGE"},
        {ect_AUTO_SPRAY_BOOM_6110, false, "MIST BOX 6110", 10, true, true, "COVERAGE"},
        {ect_AUTO_SPRAY_BOOM_6110, true, "MIST BOX ASCII", 13, true, true, "COVERAGE"},
        {ect_AUTO_SPRAY_BOOM_6107H, false, "MIST BOX 6107H", 5, true, true, "COVERAGE"},
        {ect_AUTO_SPRAY_BOOM_6109H, false, "MIST BOX 6109H", 9, true, true, "COVERAGE"},
        {ect_7300, false, "SPRAY CTRL 7300", 5, false, true, "CONTROL RATE"},
        {ect_73V1, false, "SPRAY CTRL 73V1", 5, false, true, "CONTROL RATE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        SetupFixture s(setuptest::Rig(c.type, 15, 1.0));
        // The mark must be in the record before the page opens, because title and limit are
        // settled at opening.
        if (c.ascii) s.f.Rig()->ExternalLightBar.Brightness = kLightBarAsciiMark;
        auto page = OpenGenericController(s);
        EXPECT_EQ(page->TitlePanel->GetCaption(), c.title);
        EXPECT_EQ(page->UIMenu1->GetCaption(), "  TEST RIG");
        EXPECT_EQ(page->SetButton->GetCaption(), "SECTION");
        EXPECT_EQ(page->MaxSections, c.maxSections);
        EXPECT_EQ(page->MenuItem1->GetIntMax(), c.maxSections);
        // Opening alone changes the record: 15 becomes 5 for the 6107 and 10 for the 6110, while
        // SCREEN keeps 15, its own limit.
        EXPECT_EQ(s.f.Rig()->SectionParams.NumberOfSections.load(), c.maxSections) << "15 stored: clamped at once";
        EXPECT_TRUE(ShownGenericController(page->MenuItem1));
        EXPECT_TRUE(ShownGenericController(page->MenuItem2));
        EXPECT_EQ(ShownGenericController(page->MenuItem3), c.lookAhead);
        EXPECT_EQ(ShownGenericController(page->MenuItem4), c.lookAhead);
        EXPECT_EQ(ShownGenericController(page->MenuItem5), c.port);
        EXPECT_EQ(ShownGenericController(page->MenuItem6), c.row6 != nullptr);
        if (c.row6) { EXPECT_EQ(page->MenuItem6->GetCaption(), c.row6); }
        for (int r = 7; r <= 12; ++r) EXPECT_FALSE(ShownGenericController(page->MenuItems[size_t(r - 1)]));
    }
}

// Row 2 shows the total width outside an edit and one section's width during it; SET stores that
// section and moves to the next. The page remembers the section it was left at, even when the
// section count drops below it.
TEST(GenericController, SetVisitsTheSectionsAndWidthResumesWhereItWasLeft) {
    SetupFixture s(setuptest::Rig(ect_SCREEN, 3, 2.0));
    CSectionParams& sec = s.f.Rig()->SectionParams;
    auto page = OpenGenericController(s);
    Press(*page, 2);
    EXPECT_EQ(page->MenuItem2->GetCaption(), "SECTION 1");
    EXPECT_FALSE(page->SetButton->isHidden());
    // Sections 1 and 2 each go up one step and SET carries the value into the record, which leaves
    // 2.001, 2.001 and 2.0.
    for (int i = 0; i < 2; ++i) {
        page->UpButtonPressed();
        page->UpButtonReleased(true);  // 2.000 -> 2.001
        page->SetButtonClick();
    }
    EXPECT_EQ(page->MenuItem2->GetCaption(), "SECTION 3");
    page->SetButtonClick();
    EXPECT_EQ(page->MenuItem2->GetCaption(), "SECTION 1") << "wraps after the last section";
    EXPECT_DOUBLE_EQ(sec.Width[0].load(), 2.001);
    EXPECT_DOUBLE_EQ(sec.Width[1].load(), 2.001);
    EXPECT_DOUBLE_EQ(sec.Width[2].load(), 2.0);
    page->SetButtonClick();
    page->SetButtonClick();  // at section 3
    page->EnterButtonClick();
    EXPECT_EQ(page->MenuItem2->GetCaption(), "WIDTH");
    EXPECT_TRUE(page->SetButton->isHidden());
    EXPECT_NEAR(page->SectionRows.TotalWidth, 6.002, 1e-9);

    // Fewer sections: WIDTH resumes at section 3, SET goes back to section 1.
    Press(*page, 1);
    page->DownButtonPressed();
    page->DownButtonReleased(true);
    page->EnterButtonClick();
    EXPECT_EQ(sec.NumberOfSections.load(), 2);
    // With two sections the third width no longer counts: 2.001 + 2.001.
    EXPECT_NEAR(page->SectionRows.TotalWidth, 4.002, 1e-9);
    Press(*page, 2);
    EXPECT_EQ(page->MenuItem2->GetCaption(), "SECTION 3");
    page->SetButtonClick();
    EXPECT_EQ(page->MenuItem2->GetCaption(), "SECTION 1");
}

// Widths are stored in metres and shown in feet. A commit without a step must leave the metres as
// they were, so the rounding of the display may not reach the record.
TEST(GenericController, UsUnitsShowFeetWithinTheMetricLimitConverted) {
    SetupFixture s(setuptest::Rig(ect_SCREEN, 15, 5.0));
    s.Config().Globals->DisplayUnits = 1;
    CSectionParams& sec = s.f.Rig()->SectionParams;
    // One narrower section makes the total 3 + 14 x 5 = 73 m, or 239.501 ft, and tells section 1
    // apart from its neighbours.
    sec.Width[0] = 3.0;
    auto page = OpenGenericController(s);
    EXPECT_EQ(page->MenuItem2->GetDoubleMax(), 656.168) << "200 m";
    EXPECT_EQ(page->MenuItem2->ValueText(), "239.501") << "73 m, not cut at 200 ft";
    Press(*page, 2);
    EXPECT_EQ(page->MenuItem2->GetUnits(), "ft");
    EXPECT_EQ(page->MenuItem2->ValueText(), "9.843");
    page->EnterButtonClick();
    // An exact compare: the shown 9.843 ft turned back into metres would give about 3.00015, not
    // 3.0.
    EXPECT_EQ(sec.Width[0].load(), 3.0) << "committed unchanged";
    for (int i = 1; i < 15; ++i) EXPECT_EQ(sec.Width[size_t(i)].load(), 5.0);
}

// Leaving marks the controller's record as set up and, for the rig in use, resizes the look-ahead
// queues. The last part repeats this on a second rig, whose changes must not touch the running
// queues or the job.
TEST(GenericController, LeavingStoresTheControllerAndRefillsTheLookAheadOfTheRigInUse) {
    struct Case {
        int32_t type;
        double on, off;
        // The expected counts agree with value / 0.2 + 1: 1.2 gives 7 and 0.6 gives 4. The 7300
        // has no look-ahead rows and ends at one entry.
        int onEntries, offEntries;
    };
    const Case cases[] = {
        {ect_AUTO_SPRAY_BOOM_6107, 1.2, 0.6, 7, 4},
        {ect_7300, 1.2, 0.6, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        SetupFixture s(setuptest::Rig(c.type));
        CRigParams* rig = s.f.Rig();
        // Both cases fill the 6107 record, so the 7300 case also shows that these values are not
        // used for another controller type.
        rig->Mistbox6107Params.LookAheadOn = c.on;
        rig->Mistbox6107Params.LookAheadOff = c.off;
        // Fills the queues for other times first, so lengths left over from before would fail the
        // checks.
        s.f.Work.SetSectionLookAhead(3.0, 3.0);
        auto page = OpenGenericController(s);
        EXPECT_FALSE(page->FinishSetupPage().SaveFailed);
        EXPECT_EQ(s.f.Work.SectionOnLookAhead, c.onEntries);
        EXPECT_EQ(s.f.Work.SectionOffLookAhead, c.offEntries);
        if (c.type == ect_7300) EXPECT_TRUE(rig->SprayController7300Params.IsSetup);
        else EXPECT_TRUE(rig->Mistbox6107Params.IsSetup);
    }

    // A rig that is not in use leaves the queues alone and adds no section record.
    SetupFixture s(setuptest::Rig(ect_SCREEN));
    // Four sections leave room for one step up under the 6107's limit of 5, so the edit below
    // really changes this rig.
    CRigParams* other = s.f.AddRig("OTHER", ect_AUTO_SPRAY_BOOM_6107, 4, 1.0);
    s.f.Work.SetSectionLookAhead(3.0, 3.0);
    const int onBefore = s.f.Work.SectionOnLookAhead;
    const uint32_t latest = s.f.Job.GetLatestSectionData()->Id;
    auto page = OpenGenericController(s, other);
    Press(*page, 1);
    page->UpButtonPressed();
    page->UpButtonReleased(true);
    page->EnterButtonClick();
    page->FinishSetupPage();
    EXPECT_EQ(s.f.Work.SectionOnLookAhead, onBefore);
    EXPECT_EQ(s.f.Job.GetLatestSectionData()->Id, latest);
    EXPECT_TRUE(other->Mistbox6107Params.IsSetup);
}

// The Id of the job's latest section record tells whether leaving added one: it stays after an
// untouched visit and goes up by one after a width edit.
TEST(GenericController, TheRigInUseGetsASectionRecordOnlyWhenItsSectionsChanged) {
    SetupFixture s(setuptest::Rig(ect_SCREEN, 5, 4.8));
    const uint32_t first = s.f.Job.GetLatestSectionData()->Id;
    OpenGenericController(s)->FinishSetupPage();
    EXPECT_EQ(s.f.Job.GetLatestSectionData()->Id, first);
    auto page = OpenGenericController(s);
    Press(*page, 2);
    page->UpButtonPressed();
    page->UpButtonReleased(true);
    page->EnterButtonClick();
    page->FinishSetupPage();
    EXPECT_EQ(s.f.Job.GetLatestSectionData()->Id, first + 1);
    EXPECT_DOUBLE_EQ(s.f.Job.GetLatestSectionData()->GetSectionWidth(0), 4.801);
}

// A pick row can hold a value that its list lacks. Committing it without a step has to keep the
// text, both in the row and in the record after leaving.
TEST(GenericController, PickRowsKeepAStoredValueTheListDoesNotHold) {
    SetupFixture s(setuptest::Rig(ect_AUTO_SPRAY_BOOM_6110));
    CRigParams* rig = s.f.Rig();
    rig->Mistbox6110Params.CommsPort = "COM42";  // not plugged in at start-up
    auto page = OpenGenericController(s);
    Press(*page, 5);
    page->EnterButtonClick();
    EXPECT_EQ(page->MenuItem5->GetValue(), "COM42");
    Press(*page, 6);
    // A real choice in another row must not disturb the port that was kept.
    page->DownButtonClick();
    page->EnterButtonClick();
    page->FinishSetupPage();
    EXPECT_EQ(rig->Mistbox6110Params.CommsPort.Get(), "COM42");
    EXPECT_EQ(rig->Mistbox6110Params.CoverageControl, 4) << "OVERLAP < 20%, one step after the default";

    // With the terminal controller present the port row only shows the port.
    SetupFixture t(setuptest::Rig(ect_7300));
    t.f.Work.SetRQ9000Present(true);
    auto locked = OpenGenericController(t);
    EXPECT_FALSE(locked->MenuItem5->isEnabled());
    EXPECT_FALSE(locked->MenuItem5->GetHasButton());
    EXPECT_TRUE(locked->HelpText[4].empty());
}

}  // namespace
