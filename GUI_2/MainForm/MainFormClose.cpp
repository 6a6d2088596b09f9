// Closing the run screen and the map-update drain.
#include "GUI_2/MainForm/MainForm.h"

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/Geometry/LogHub.h"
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
// or posted), the reporters are detached, the job store finishes, and the
// last drain brings the work state level with the job file. The hand-over
// itself is start-up's and outlives every thread.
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

    const bool storeRan = env_.JobStore && env_.JobStore->IsOpen();
    // Runs what is still queued and commits.
    if (storeRan) env_.JobStore->Stop();

    DrainMapUpdates();
    if (env_.HandOver && GetRunScreenHandOver() == env_.HandOver) InstallRunScreenHandOver(nullptr);
    TestLines.clear();

    CJobsHistory* history = config ? config->CurrentJobsHistory : nullptr;
    // The records first, the picture last: a power cut while the preview is
    // drawn then costs only the picture.
    if (history && env_.Work) {
        history->BoundaryArea = env_.Work->GetBoundaryArea();
        history->AreaCovered = env_.Job ? env_.Job->GetCoveredArea() : 0.0;
        if (!history->Save(config->Db)) WriteToLogFile("GUI_2/MainForm/MainFormClose: the job's history record was not saved");
    }
    if (config && config->Globals && !config->Globals->Save(config->Db))
        WriteToLogFile("GUI_2/MainForm/MainFormClose: the global options were not saved");
    if (history && env_.Work && storeRan) {
        // Beside the job file that was opened, which is the data root's,
        // not wherever the record says the file once was.
        const std::filesystem::path jobFile = ResolveJobFile(config->DataRoot(), history->FilePathName);
        if (!jobFile.empty()) CJobPreviewUpdater(jobFile.string(), MapSourcesOf(env_.Work, config)).Update();
    }
}
