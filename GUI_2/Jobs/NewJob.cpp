#include "GUI_2/Jobs/NewJob.h"

#include <mutex>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/NewJobSeeding.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Drawing/NewJobPreview.h"
#include "GUI_2/Jobs/UIJob2.h"
#include "GUI_2/Pages/PageSave.h"
#include "GUI_2/Pages/PageWait.h"

TPageFlags SetUpNewJob(TUIBaseForm* opener, const pages::SPageEnv& env, const std::string& fileName) {
    CJobStoreHolder& store = *env.Store;
    env.Work->SetParallelMode(false);
    FillNewJobHeader(*env.Config, *env.Job, &store);
    store.Update(&env.Job->JobHeader);
    pages::WaitForStoreQueue(store);
    if (fileName.empty()) return {};

    {
        std::lock_guard<std::recursive_mutex> g(env.Work->GetLock());
        env.Work->RateMap.Clear();
    }
    TPageFlags flags = OpenSetupPage<TJob2Form>(opener, env, 1);
    store.Commit();
    const SNewJobHistory history = RecordNewJobHistory(*env.Config, *env.Job, fileName);
    if (!history.Saved) {
        pages::ReportSaveFailure(opener, "JobsHistories", env.Job->JobHeader.Name, history.Failure);
        flags.SaveFailed = true;
    }
    WriteNewJobPreview(JobFolderOf(env.Config->DataRoot()) / fileName, env.Job->JobHeader, CurrentSecond());
    return flags;
}
