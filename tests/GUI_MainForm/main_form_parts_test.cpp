// The run screen's parts exist before any set-up, and its timers start as the
// form definition has them: all stopped but the alarm timer.
#include <gtest/gtest.h>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Controls/AVButton.h"
#include "GUI_2/MainForm/MainForm.h"
#include "GUI_2/Platform/ScreenTimer.h"
#include "tests/Support/TempDir.h"

TEST(MainFormParts, TimersStartAsDefined) {
    testsupport::TempDir dir;
    CConfigParams config(dir.Path());
    CWorkCollection work;
    CJobCollection job;
    SMainFormEnv env;
    env.Config = &config;
    env.Work = &work;
    env.Job = &job;
    TMainForm form(env);
    for (TScreenTimer* t : {form.ATimer, form.GTimer, form.LBTimer, form.MainSwitchTimer, form.ToggleTimer,
                            form.ManualValveTimer, form.PrimeTimer, form.ControlsTimer, form.PrimeStopTimer})
        EXPECT_FALSE(t->GetEnabled());
    EXPECT_TRUE(form.AlarmTimer->GetEnabled());
    EXPECT_EQ(form.AlarmTimer->GetInterval(), 2500u);
    EXPECT_EQ(form.ControlsTimer->GetInterval(), 2000u);
    EXPECT_EQ(form.BButton1->GetCaption(), "AUTO");
    EXPECT_FALSE(form.LeftButton->isVisibleTo(&form));
    for (int s : form.ButtonStates) EXPECT_EQ(s, -1);
}
