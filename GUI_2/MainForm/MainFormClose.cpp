// Closing the run screen and the map-update drain.
#include "GUI_2/MainForm/MainForm.h"

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobClosing.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "GUI_2/Drawing/JobPreviewUpdater.h"
#include "GUI_2/Drawing/UI_Guidance.h"
#include "GUI_2/MappingTransformationEngine.h"
#include "GUI_2/MappingTransformationEngine3D.h"
#include "GUI_2/Platform/ScreenTimer.h"
#include "GUI_2/RunScreen/HandOverQueues.h"

void TMainForm::DrainMapUpdates() {
    // The batch is taken under the hand-over's lock and applied outside it;
    // a packet that throws is reported and dropped, the others still apply.
    if (!env_.HandOver || !applier_) return;
    env_.HandOver->DrainMapUpdates(*applier_);
}

// The orderly shut-down. The kernel stops first, so what it published up to
// its last pass is queued; then the hand-over closes (nothing new is queued
// or posted), the reporters are detached, the last drain brings the work
// state level with the job, and the job closes (CloseJob: its last records,
// the store, the job list's areas, the picture). The hand-over itself is
// start-up's and outlives every thread.
void TMainForm::FormClose() {
    if (ShutDownDone) return;
    ShutDownDone = true;
    Closing = true;

    for (TScreenTimer* timer : {ATimer, GTimer, LBTimer, MainSwitchTimer, ToggleTimer, ManualValveTimer,
                                PrimeTimer, ControlsTimer, PrimeStopTimer, AlarmTimer})
        timer->SetEnabled(false);
    if (CAlarmRegistry* alarms = Alarms()) alarms->SetAlarmTimerEnabled(false);

    CConfigParams* config = env_.Config;
    if (config && config->Globals && MapTransform) config->Globals->ViewPortWidth = MapTransform->GetViewWidth();

    // What was posted to the kernel before (application off from OFF, F2 or
    // the close itself: the header's end time) runs before it stops, which
    // drops what is still queued.
    if (App) App->RunJobEdit([] {});
    // The kernel thread, its links and managers; the update observer goes
    // with the kernel.
    if (App) App->StopKernel();
    if (env_.HandOver) env_.HandOver->Close();
    // Both setters return once no call of the old callback runs.
    SetFeedbackCallback(nullptr);
    if (DebugLogAllowed) SetErrorFeedbackCallback(nullptr);

    Layers.clear();
    GuidanceView.reset();
    MapTransform.reset();
    GuidanceTransform.reset();
    App.reset();

    // The last drain first: the picture is drawn from the work state.
    DrainMapUpdates();
    if (env_.HandOver && GetRunScreenHandOver() == env_.HandOver) InstallRunScreenHandOver(nullptr);
    TestLines.clear();

    // The job written, its picture drawn, then the global options saved.
    if (env_.Work && env_.Job) {
        SJobClose close = JobCloseOf(env_.Config, env_.Work, env_.Job, env_.JobStore);
        // The program ends: its own sign shows a held configuration, and stays
        // up over the waits of its last steps.
        close.ConfigWaiting = {};
        CloseJob(close);
    }
    if (config && config->Globals && !config->Globals->Save(config->Db))
        WriteToLogFile("GUI_2/MainForm/MainFormClose: the global options were not saved");
}
