// The tour's run screen is the one the driver sees: started as the program
// starts it, with the application object on the replay, so the status
// panels and the lightbar read the same drive, and the rig's controller
// answers on its port (no link alarm in the picture); its texts read by day
// and by night.
#include <gtest/gtest.h>

#include <memory>

#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Platform/Numbers.h"
#include "GUI_2/Controls/AVButton.h"
#include "GUI_2/Controls/DisplayPanel.h"
#include "GUI_2/Controls/FormPanel.h"
#include "GUI_2/Controls/LightBar.h"
#include "GUI_2/MainForm/MainForm.h"
#include "GUI_2/Platform/Screen.h"
#include "GUI_2/Tour/Tour.h"
#include "tests/Support/Gui/ReadableTexts.h"

TEST(TourRunScreen, ShowsTheDriveAsTheProgramDoes) {
    const struct {
        int32_t type;
        TScreenSize size;
        const char* autoCaption;  // the master-switch tick has run
        bool night;
    } cases[] = {
        {ect_SCREEN, {800, 600}, "MASTER", false},
        {ect_SCREEN, {1024, 768}, "MASTER", true},
        {ect_AUTO_SPRAY_BOOM_6106, {800, 600}, "AUTO", true},  // the speed from the pod
        {ect_VRC_8000, {1024, 768}, "ON", false},              // the speed from the controller
        {ect_VRC_8500, {800, 600}, "ON", true},
        {ect_7300, {800, 600}, "MASTER", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " at " << c.size.W << (c.night ? " by night" : ""));
        TTourRunScreen scene;
        scene.Type = c.type;
        scene.Night = c.night;
        const bool variableRate = c.type == ect_VRC_8000 || c.type == ect_VRC_8500;
        if (variableRate) scene.Prepare = PrepareTourVrcRig;
        const TTourShot shot = MakeTourRunScreen(c.size, scene);
        ASSERT_NE(shot.Owner, nullptr);
        auto* form = dynamic_cast<TMainForm*>(shot.Widget);
        ASSERT_NE(form, nullptr);
        EXPECT_TRUE(form->DeferredSetUpDone);
        ASSERT_NE(form->App, nullptr);

        // The second pass at the drive's 10 km/h: both read it.
        const double lightbar = form->LightBar->GetSpeed();
        EXPECT_NEAR(lightbar, 10.0, 0.05);
        EXPECT_EQ(form->DisplayPanels[0]->GetCaption(), platform::FormatFixed(lightbar, 1));
        EXPECT_TRUE(form->LightBar->GetHaveFix());
        EXPECT_TRUE(form->LightBar->GetAreGuiding());

        EXPECT_EQ(form->BButton1->GetCaption(), c.autoCaption);
        EXPECT_TRUE(form->IsScrollLockOn()) << "the master is on";
        // Docked by the start-up alone: the guidance view at 22 % of the width.
        EXPECT_EQ(form->Panel1->width(), int(c.size.W * 0.22));

        // The controller answers: no silence, no hold in the message bar.
        CAlarmRegistry* alarms = form->Alarms();
        ASSERT_NE(alarms, nullptr);
        for (uint8_t id : {eai_MISTBOX_NO_COMMS, eai_VRC_NO_COMMS, eai_VRC_UNIT_ON_HOLD, eai_MISTBOX_ON_HOLD})
            EXPECT_FALSE(alarms->IsActive(id)) << "alarm " << int(id);
        // The first bin's rate the controller reports is what the coverage records.
        if (variableRate) { EXPECT_NEAR(form->Work().GetActualRate(0), 118.4, 0.5); }
        // Every text reads on its face, by day and by night.
        EXPECT_EQ(testsupport::UnreadableTexts(*form, TakeTourPicture(*form)), "");
    }
}
