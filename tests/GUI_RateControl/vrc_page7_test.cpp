// Page 7 of the variable-rate controller chain: bin control, drive types by
// model, the set-up flags and the drive setup pages it opens.
#include <gtest/gtest.h>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/ListHelper.h"
#include "API/Config_Stuff/RigParams.h"
#include "GUI_2/RateControl/VRCDriveSetup.h"
#include "GUI_2/RateControl/VRCPodSetup7.h"
#include "tests/GUI_Setup/SetupFixture.h"

namespace {

using setuptest::ChooseNamed;
using setuptest::Press;

// The names a drive-type row steps through while it is changed.
std::vector<std::string> Offered(TVRCPodSetup7Form& page, int row) {
    Press(page, row);
    std::vector<std::string> names;
    for (int i = 0; i < page.PickList.Count(); ++i) names.push_back(page.PickList.Names(i));
    Press(page, row);  // nothing chosen: committed as it stands
    return names;
}
bool Has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

template <class Record>
void EnableAll(Record& r, int type) {
    for (int n = 1; n <= 4; ++n) {
        r.GetBin(n)->DriveEnabled = true;
        r.GetBin(n)->DriveType = int8_t(type);
    }
}

TEST(VrcPage7, DriveTypesOfferedByModel) {
    {
        setuptest::SetupFixture s(setuptest::Rig(ect_VRC_8000));
        CRigParams& rig = *s.f.Rig();
        EnableAll(rig.VRC8000Params, 3);
        auto page = CreateSetupPage<TVRCPodSetup7Form>(nullptr, s.Env(), &rig);
        EXPECT_EQ(page->TitlePanel->GetCaption(), "VRC 8000 SETUP - 5");
        EXPECT_TRUE(page->NextButton->isHidden());
        const auto row5 = Offered(*page, 5);
        for (const char* absent : {"CLUTCH_SOL", "CLUTCH_LIN", "LIQUID", "HYD_DANFOSS_L"}) EXPECT_FALSE(Has(row5, absent));
        EXPECT_TRUE(Has(row5, "GATE_ACT"));
        // Only DRIVE TYPE 4 offers the clutches, at the end of the list.
        const auto row8 = Offered(*page, 8);
        ASSERT_GE(row8.size(), 2u);
        EXPECT_EQ(row8[row8.size() - 2], "CLUTCH_SOL");
        EXPECT_EQ(row8.back(), "CLUTCH_LIN");
        EXPECT_FALSE(Has(Offered(*page, 6), "CLUTCH_SOL"));
        page->NextButtonClick();  // nothing on a VRC8000
        EXPECT_FALSE(page->IsClosed());
        page->ExitButtonClick();
        page->FinishSetupPage();
    }
    {
        setuptest::SetupFixture s(setuptest::Rig(ect_VRC_8500));
        CRigParams& rig = *s.f.Rig();
        EnableAll(rig.VRC8500Params, 3);
        auto page = CreateSetupPage<TVRCPodSetup7Form>(nullptr, s.Env(), &rig);
        EXPECT_EQ(page->TitlePanel->GetCaption(), "VRC 8500 SETUP - 7");
        EXPECT_FALSE(page->NextButton->isHidden());
        const auto row5 = Offered(*page, 5);
        EXPECT_FALSE(Has(row5, "GATE_ACT"));
        EXPECT_TRUE(Has(row5, "LIQUID"));
        EXPECT_TRUE(Has(row5, "CLUTCH_SOL"));
        page->ExitButtonClick();
        page->FinishSetupPage();
        // Put back at the end.
        EXPECT_EQ(DriveTypePicklist->Strings(DriveTypePicklist->Count() - 1), "GATE_ACT=2");
    }
}

TEST(VrcPage7, SetUpFlagFollowsTheDriveTypeChoice) {
    setuptest::SetupFixture s(setuptest::Rig(ect_VRC_8500));
    CRigParams& rig = *s.f.Rig();
    auto& bin = *rig.VRC8500Params.GetBin(1);
    bin.DriveEnabled = true;
    bin.DriveType = 1;
    bin.IsSetup = true;
    auto page = CreateSetupPage<TVRCPodSetup7Form>(nullptr, s.Env(), &rig);
    EXPECT_EQ(page->MenuItem9->GetValue(), "SETUP");
    struct Step {
        const char* choose;
        const char* setupRow;  // "" hidden
    };
    // The same entry keeps the flag; a type without a drive setup keeps it
    // (and hides the row); another type with one clears it.
    for (const Step st : {Step{"DC_MOTOR", "SETUP"}, Step{"GEARBOX", ""}, Step{"HYD_MFC", "NOT SETUP"},
                          Step{"DISABLED", ""}, Step{"HYD_MFC", "NOT SETUP"}}) {
        ChooseNamed(*page, 5, st.choose);
        EXPECT_EQ(page->MenuItem9->isHidden(), std::string(st.setupRow).empty()) << st.choose;
        if (!page->MenuItem9->isHidden()) {
            EXPECT_EQ(page->MenuItem9->GetValue(), st.setupRow) << st.choose;
        }
    }
    // Opening the drive setup page and leaving at once marks the drive set up.
    setuptest::OnNextPage([](TUIBaseForm& p) { EXPECT_NE(dynamic_cast<TVRCDriveSetupForm*>(&p), nullptr); });
    Press(*page, 9);
    EXPECT_EQ(page->MenuItem9->GetValue(), "SETUP");
    EXPECT_EQ(bin.DriveType, 6);  // stored before the drive setup page opened
    page->ExitButtonClick();
    page->FinishSetupPage();
    EXPECT_TRUE(bin.IsSetup);
}

TEST(VrcPage7, StoredTypesAndFlagsByModel) {
    setuptest::SetupFixture s(setuptest::Rig(ect_VRC_8000));
    CRigParams& rig = *s.f.Rig();
    auto& r = rig.VRC8000Params;
    r.GetBin(1)->DriveEnabled = true;
    r.GetBin(1)->DriveType = 10;  // LIQUID: not offered on a VRC8000
    r.GetBin(2)->DriveEnabled = true;
    r.GetBin(2)->DriveType = 4;
    r.GetBin(3)->DriveEnabled = false;
    r.GetBin(3)->IsSetup = true;
    auto page = CreateSetupPage<TVRCPodSetup7Form>(nullptr, s.Env(), &rig);
    EXPECT_EQ(page->MenuItem5->GetValue(), "LIQUID");
    Press(*page, 5);
    EXPECT_EQ(page->PickListIndex, -1);
    Press(*page, 5);  // committed without a choice: kept
    EXPECT_EQ(page->MenuItem5->GetValue(), "LIQUID");
    EXPECT_EQ(page->DriveType[0], 10);
    // Bin 2 switched off: its rows hide, its type stays.
    ChooseNamed(*page, 2, "DISABLED");
    EXPECT_TRUE(page->MenuItem6->isHidden());
    EXPECT_TRUE(page->MenuItem10->isHidden());
    page->ExitButtonClick();
    page->FinishSetupPage();
    EXPECT_EQ(r.GetBin(1)->DriveType, 10);
    EXPECT_EQ(r.GetBin(2)->DriveType, 4);
    // On a VRC8000 the stored set-up column follows the enable flag.
    EXPECT_TRUE(r.GetBin(1)->IsSetup);
    EXPECT_FALSE(r.GetBin(2)->IsSetup);
    EXPECT_FALSE(r.GetBin(3)->IsSetup);
    // The bin rows reached the database.
    CVRC8000BinParams stored(rig.Id, 1);
    ASSERT_TRUE(stored.Load(s.Config().Db));
    EXPECT_EQ(stored.DriveType, 10);
    EXPECT_TRUE(stored.IsSetup);
}

}  // namespace
