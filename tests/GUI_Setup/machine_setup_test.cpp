// The machine setup page over a temporary configuration database and job:
// the rig shown and saved, the master controller (the ASCII variant and the
// types the list does not offer), the autosteer kind, new rigs, and the
// section record of the rig's job after a controller page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include "API/Config_Stuff/ListHelper.h"
#include "API/JobPersist/JobCollection.h"
#include "GUI_2/Main/ProgramPages.h"
#include "GUI_2/Setup/InterfaceGeneric.h"
#include "GUI_2/Setup/MachineSetup.h"
#include "GUI_2/Setup/NewRigForm.h"
#include "tests/GUI_Setup/SetupFixture.h"

namespace {

using setuptest::OnNextPage;
using setuptest::Press;
using setuptest::SetupFixture;

std::unique_ptr<TMachineSetupForm> Open(SetupFixture& s) { return CreateSetupPage<TMachineSetupForm>(nullptr, s.Env()); }

// Row 2 stepped `steps` times from its shown entry, then committed.
void ChooseControl(TMachineSetupForm& page, int steps) {
    Press(page, 2);
    for (int i = 0; i < steps; ++i) page.DownButtonClick();
    page.EnterButtonClick();
}

void ChooseControlNamed(TMachineSetupForm& page, const std::string& name) { setuptest::ChooseNamed(page, 2, name); }

TEST(MachineSetup, MachineryOfTheMainMenuOpensIt) {
    SetupFixture s;
    TProgramPages pages(s.Env());
    bool opened = false;
    OnNextPage([&](TUIBaseForm& p) {
        opened = dynamic_cast<TMachineSetupForm*>(&p) != nullptr;
        p.ReturnToRunScreen = true;
    });
    const TPageFlags flags = pages.OpenMachinery(nullptr, nullptr);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(flags.ReturnToRunScreen);
}

TEST(MachineSetup, ShowsTheRigInUseAndSavesAnotherRigWithoutTakingItIntoUse) {
    SetupFixture s;
    CRigParams* inUse = s.f.Rig();
    CRigParams* other = s.f.AddRig("OTHER", ect_SCREEN, 3, 2.0);
    ASSERT_NE(other, nullptr);
    auto page = Open(s);
    EXPECT_EQ(page->TitlePanel->GetCaption(), "MACHINE SETUP");
    EXPECT_TRUE(page->UIMenu1->isHidden());
    EXPECT_EQ(page->CurrentItem, page->MenuItem1);
    EXPECT_EQ(page->MenuItem1->GetValue(), "TEST RIG");
    EXPECT_EQ(page->MenuItem2->GetValue(), "SCREEN");
    EXPECT_EQ(page->MenuItem3->GetValue(), "NONE");
    EXPECT_TRUE(page->MenuItem7->isHidden()) << "no autosteer, no row 7";

    // Row 1: step to OTHER and commit.
    Press(*page, 1);
    for (int i = 0; i < 5 && page->MenuItem1->GetValue() != "OTHER"; ++i) page->DownButtonClick();
    page->EnterButtonClick();
    EXPECT_EQ(page->Rig, other);
    EXPECT_EQ(s.Config().CurrentRig.Get(), inUse) << "the rig in use stays";
    ChooseControlNamed(*page, "7300");
    EXPECT_EQ(other->ControlType.load(), ect_7300);
    EXPECT_EQ(inUse->ControlType.load(), ect_SCREEN);
    const TPageFlags flags = page->FinishSetupPage();
    EXPECT_FALSE(flags.SaveFailed);

    CRigParams stored(other->Id);
    stored.LoadAll(s.Config().Db);
    EXPECT_EQ(stored.ControlType.load(), ect_7300);
}

TEST(MachineSetup, TheAsciiVariantIsAType4WithTheLightBarMarkAndIsSaved) {
    SetupFixture s;
    CRigParams* rig = s.f.Rig();
    {
        auto page = Open(s);
        ChooseControlNamed(*page, "AUTO_SPRAY_BOOM_ASCII");
        EXPECT_EQ(rig->ControlType.load(), ect_AUTO_SPRAY_BOOM_6110);
        EXPECT_EQ(rig->ExternalLightBar.Brightness.load(), kLightBarAsciiMark);
        EXPECT_EQ(page->MenuItem2->GetValue(), "AUTO_SPRAY_BOOM_ASCII");
        page->FinishSetupPage();
    }
    CRigParams stored(rig->Id);
    stored.LoadAll(s.Config().Db);
    EXPECT_TRUE(stored.IsAsciiPodVariant()) << "saved, so a restart brings the pod back at its baud rate";
    {
        auto page = Open(s);
        EXPECT_EQ(page->MenuItem2->GetValue(), "AUTO_SPRAY_BOOM_ASCII");
        ChooseControlNamed(*page, "AUTO_SPRAY_BOOM_6110");
        EXPECT_EQ(rig->ControlType.load(), ect_AUTO_SPRAY_BOOM_6110);
        EXPECT_EQ(rig->ExternalLightBar.Brightness.load(), kLightBarDefaultBrightness);
        page->FinishSetupPage();
    }
    stored.LoadAll(s.Config().Db);
    EXPECT_EQ(stored.ExternalLightBar.Brightness.load(), kLightBarDefaultBrightness);
}

// Types the list does not offer (and an unknown type) show by name and stay
// when the row is pressed twice without stepping; so does the autosteer kind.
TEST(MachineSetup, AStoredValueNotInTheListIsKeptByACommitWithoutChoice) {
    struct Case {
        int32_t type;
        const char* shown;
        const char* row6;
    };
    const Case cases[] = {
        {ect_VRC_8000, "VRC_8000", "NOT SETUP"},
        {ect_AUTO_SPRAY_BOOM_XXXX, "AUTO_SPRAY_BOOM_XXXX", "NOT SETUP"},
        {ect_VRC_8500, "VRC_8500", "NOT SETUP"},
        {20, "UnKnown", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        SetupFixture s(setuptest::Rig(c.type));
        auto page = Open(s);
        EXPECT_EQ(page->MenuItem2->GetValue(), c.shown);
        EXPECT_EQ(page->MenuItem6->GetValue(), c.row6);
        ChooseControl(*page, 0);
        EXPECT_EQ(s.f.Rig()->ControlType.load(), c.type);
        EXPECT_EQ(page->MenuItem2->GetValue(), c.shown);
        // Row 6 of a type above 12 opens nothing (no modal loop runs).
        if (c.type > 12) Press(*page, 6);
    }
    SetupFixture s;
    s.f.Rig()->AutoSteerParams.Type = 7;
    auto page = Open(s);
    Press(*page, 3);
    page->EnterButtonClick();
    EXPECT_EQ(s.f.Rig()->AutoSteerParams.Type.load(), 7);
}

TEST(MachineSetup, AutosteerRowSevenFollowsTheKind) {
    SetupFixture s;
    auto page = Open(s);
    EXPECT_TRUE(page->MenuItem7->isHidden());
    Press(*page, 3);
    page->DownButtonClick();
    EXPECT_EQ(page->MenuItem3->GetValue(), "AUTOSTEER_V2");
    page->EnterButtonClick();
    EXPECT_EQ(s.f.Rig()->AutoSteerParams.Type.load(), 1);
    EXPECT_FALSE(page->MenuItem7->isHidden());
    EXPECT_TRUE(page->MenuItem7->isEnabled());
    EXPECT_EQ(page->MenuItem7->GetValue(), "NOT SETUP");
}

TEST(MachineSetup, TypingANameMakesANewRigOrFindsAnExistingOne) {
    SetupFixture s;
    s.f.Rig()->GPSParams.CommsPort = "COM9";
    s.f.Rig()->GPSParams.Save(s.Config().Db);
    const int before = s.Config().Rigs.Count();
    auto page = Open(s);
    auto type = [&](const std::string& text) {
        Press(*page, 1);          // the list
        page->NewButtonClick();   // the editor
        page->EditBox->clear();
        for (const QChar ch : QString::fromStdString(text)) {  // key by key, as the keypad types
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(page->EditBox, &press);
        }
        page->EnterButtonClick();
    };

    // An existing name typed in small letters (the editor makes them
    // capitals): nothing made, the list moves to it.
    type("test rig");
    EXPECT_EQ(s.Config().Rigs.Count(), before);
    EXPECT_EQ(page->MenuItem1->GetValue(), "TEST RIG");
    EXPECT_EQ(page->EditState, 1);
    page->EnterButtonClick();

    // An empty name keeps the selection.
    type("");
    EXPECT_EQ(page->MenuItem1->GetValue(), "TEST RIG");
    page->EnterButtonClick();

    // A new name: the panel makes it with the next Id and the GPS of the rig in use.
    type("SEEDER");
    CRigParams* made = s.Config().GetRigByName("SEEDER");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Id, s.Config().GetMaxId("Rigs", "Id"));
    EXPECT_EQ(made->GPSParams.RigId, made->Id);
    EXPECT_EQ(made->GPSParams.CommsPort.Get(), "COM9");
    EXPECT_EQ(made->ControlType.load(), ect_SCREEN);
    EXPECT_EQ(page->Rig, made);
    EXPECT_EQ(page->MenuItem1->GetValue(), "SEEDER");
    EXPECT_EQ(page->MenuItem5->GetValue(), "NOT SETUP");
    page->EnterButtonClick();
    EXPECT_EQ(page->EditState, 0);

    // Cleaned as farm and field names are: a comma would break the export's
    // header line, and the ends are trimmed.
    type("SPRAYER,2 (NEW) ");
    EXPECT_NE(s.Config().GetRigByName("SPRAYER 2  NEW"), nullptr);
    EXPECT_EQ(page->MenuItem1->GetValue(), "SPRAYER 2  NEW");
    page->EnterButtonClick();
    // Nothing but odd characters is no name: nothing made.
    const int rigs = s.Config().Rigs.Count();
    type("-- ");
    EXPECT_EQ(s.Config().Rigs.Count(), rigs);
    EXPECT_EQ(page->MenuItem1->GetValue(), "SPRAYER 2  NEW");
}

TEST(MachineSetup, ARigThatCannotBeCreatedIsReported) {
    SetupFixture s;
    auto page = Open(s);
    s.RefuseWrites("Rigs");
    Press(*page, 1);
    page->NewButtonClick();
    page->EditBox->setText("LATE");
    page->EnterButtonClick();
    EXPECT_EQ(page->MessageBar1->GetCaption(), TNewRigForm::kFailedText);
    EXPECT_NE(s.Config().GetRigByName("LATE"), nullptr) << "kept for the next full save";
}

TEST(MachineSetup, LeavingUnchangedWritesNothingAndAFailedSaveKeepsTheBaseline) {
    SetupFixture s;
    for (const char* table : {"Rigs", "Layout", "AutoSteer", "ExternalLightBar"}) s.RefuseWrites(table);
    {
        auto page = Open(s);
        // The autosteer link's run-time fields change all the time: no save for them.
        s.f.Rig()->AutoSteerParams.SentenceCount++;
        s.f.Rig()->AutoSteerParams.AdcValue = 321;
        EXPECT_FALSE(page->FinishSetupPage().SaveFailed);
    }
    auto page = Open(s);
    ChooseControlNamed(*page, "AUTO_SPRAY_BOOM_ASCII");
    page->SaveRigIfChanged();
    EXPECT_TRUE(page->SaveFailed());
    EXPECT_EQ(page->MessageBar1->GetCaption(), kSaveFailedText);
    EXPECT_FALSE(page->SavedRig->IsAsciiPodVariant()) << "the baseline stays, so the change is written later";
    s.Config().Db->ExecBatch("DROP TRIGGER no_upd_ExternalLightBar; DROP TRIGGER no_upd_Rigs;");
    page->SaveRigIfChanged();
    EXPECT_TRUE(page->SavedRig->IsAsciiPodVariant());
}

TEST(MachineSetup, AControllerPageAddsASectionRecordOnlyWhenTheSectionsChanged) {
    SetupFixture s(setuptest::Rig(ect_SCREEN, 5, 4.8));
    s.f.Job.JobHeader.RigName = "TEST RIG";
    auto page = Open(s);
    const uint32_t first = s.f.Job.GetLatestSectionData()->Id;

    OnNextPage([](TUIBaseForm&) {});
    Press(*page, 6);
    EXPECT_EQ(s.f.Job.GetLatestSectionData()->Id, first) << "unchanged: no record";
    EXPECT_EQ(page->MenuItem6->GetValue(), "SETUP");

    OnNextPage([](TUIBaseForm& p) {
        auto& g = dynamic_cast<TInterfaceGenericForm&>(p);
        Press(g, 1);
        g.UpButtonPressed();
        g.UpButtonReleased(true);
        g.EnterButtonClick();
    });
    Press(*page, 6);
    ASSERT_EQ(s.Config().CurrentRig.Get()->SectionParams.NumberOfSections.load(), 6);
    EXPECT_EQ(s.f.Job.GetLatestSectionData()->Id, first + 1);
    EXPECT_EQ(s.f.Job.GetLatestSectionData()->GetNumSections(), 6);
}

}  // namespace
