/*
 * Carries a page's changes to the open job past the running kernel and the store's write queue.
 * Without an application object edits run at once on the caller's thread. The close keeps one
 * order: application off, kernel parked, map updates drained, job closed, then the A and B points
 * and the work state cleared, because the draining and the close still need the state that the
 * last steps empty.
 */
#include "GUI_2/Pages/PageJob.h"

#include <string>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobClosing.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"
#include "GUI_2/Controls/UIFormBase.h"
#include "GUI_2/Drawing/JobPreviewUpdater.h"
#include "GUI_2/Pages/PageSave.h"
#include "GUI_2/Pages/PageWait.h"

namespace pages {

bool RunJobEdit(const SPageEnv& env, TUIBaseForm* page, const std::function<void()>& edit) {
    if (!edit) return false;
    if (!env.App) {
        edit();
        return true;
    }
    if (env.App->RunJobEdit(edit)) return true;
    WriteToLogFile("Pages: a job edit did not reach the kernel; the page keeps its values");
    if (page) page->NoteSaveFailed();
    return false;
}

bool CanQueue(const SPageEnv& env, const char* what) {
    if (env.Store && env.Store->IsOpen()) return true;
    WriteToLogFile(std::string("Pages: no open job store; ") + (what ? what : "the change") + " was not made");
    return false;
}

void FinishJobWrites(const SPageEnv& env) {
    if (env.Store && env.Store->IsOpen()) WaitForStoreQueue(*env.Store);
}

bool CloseOpenJob(const SPageEnv& env, TUIBaseForm* page) {
    if (env.App) {
        // The close ends application: the header takes the end time, and
        // the kernel runs that before it parks.
        if (env.App->IsApplicationOn()) {
            env.App->SetApplicationOn(false, false);
            // An empty edit, sent for the wait it brings; its result is not looked at, since the
            // parked check below decides whether the close goes on.
            env.App->RunJobEdit([] {});
        }
        env.App->PauseKernel();
        // Pause returns after its time-out with the kernel still running.
        CKernel* kernel = env.App->GetKernel();
        // No kernel, or one that is not running, needs no parking, so the close goes on.
        if (kernel && kernel->IsRunning() && !kernel->IsParked()) {
            WriteToLogFile("Pages: the kernel did not pause; the job stays open");
            return false;
        }
    }
    // The preview gets the last updates; the cleared state gets none.
    if (env.DrainMapUpdates) env.DrainMapUpdates();

    if (env.Work && env.Job) {
        const SJobCloseResult closed = CloseJob(JobCloseOf(env.Config, env.Work, env.Job, env.Store));
        // Areas that changed but were not saved only raise the message; the job is closed all the
        // same and the answer stays true.
        if (closed.Areas.Changed && !closed.Areas.Saved && page) page->NoteSaveFailed();
    }
    if (env.App) env.App->ClearPointsAB();
    if (env.Work) env.Work->Clear();
    return true;
}

}  // namespace pages
