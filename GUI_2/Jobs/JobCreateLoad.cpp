/*
 * Replaces the running job store by one on a new or chosen file and waits for it by polling.
 * StartWork closes the old job, empties the shared work and job collections and starts an engine
 * that fills them; Timer1Timer then checks the store once a second. When the store is ready the
 * rig is chosen, a new job gets its first records and the bins get their calibrations, in that
 * order. Failures end with the store stopped, the collections emptied and the reason in
 * StoreErrorText. The page closes with the same result code either way, so callers ask Loaded().
 */
#include "GUI_2/Jobs/JobCreateLoad.h"

#include <QShowEvent>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobOpening.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Drawing/JobPreviewUpdater.h"
#include "GUI_2/Pages/PageSave.h"
#include "GUI_2/Pages/PageWait.h"
#include "GUI_2/Platform/Messages.h"

// CreateMode looks at the member, which is declared and so initialised before it; the parameter
// has been moved from by then.
TJobCreateLoadForm::TJobCreateLoadForm(QWidget* owner, const pages::SPageEnv& env, std::string jobFile)
    : TProgressPage(owner, env.Config), JobFileName(std::move(jobFile)), CreateMode(JobFileName.empty()), env_(env) {
    StartOnFirstShow(WM_JOB_LOAD_START);
    Timer1 = new TScreenTimer(this);
    Timer1->SetEnabled(false);
    Timer1->SetInterval(1000);
    Timer1->OnTimer = [this] { Timer1Timer(); };
    if (CreateMode) {
        SetTitle("CREATING JOB");
        SetMessage("PLEASE WAIT WHILE A NEW JOB \n IS CREATED.\n\nTHIS MAY TAKE A FEW SECONDS");
    } else {
        SetTitle("LOADING JOB");
        SetMessage("PLEASE WAIT WHILE THE SELECTED \nJOB IS LOADED.\n\nTHIS MAY TAKE A WHILE");
    }
}

TJobCreateLoadForm::~TJobCreateLoadForm() {
    // An exception that left a destructor would end the program, so it is reported here instead.
    try {
        // Closed from outside while the store was still loading: a half
        // loaded job stays closed (and draws no preview later).
        if (started_ && !Finished && !Failed && env_.Store && env_.Store->IsOpen()) {
            // Stopped before the collections are emptied, since the engine was given both and may
            // still be filling them.
            env_.Store->Stop();
            if (env_.Work) env_.Work->Clear();
            if (env_.Job) env_.Job->Clear();
        }
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

// Tests the folder before the file and reports the first refusal. A missing file gives an empty
// answer, but a missing folder is reported. For a read-only folder the bracket holds ITS FOLDER,
// its path and the system's reason in capitals; for the file itself, just the reason.
std::string JobFileWriteRefusal(const std::filesystem::path& folder, const std::string& fileName) {
    for (const std::filesystem::path& p : {folder, folder / fileName}) {
        if (::access(p.c_str(), W_OK) == 0) continue;
        // Saved at once, because later calls may overwrite errno.
        const int error = errno;
        // A file that is not there is the load's own failure to name.
        if (error == ENOENT && p != folder) return {};
        std::string why = std::strerror(error);
        // The cast to unsigned char is needed because toupper is undefined for negative char
        // values.
        for (char& c : why) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return "THE JOB FILE " + fileName + " CANNOT BE WRITTEN (" +
               (p == folder ? "ITS FOLDER " + folder.string() + ": " : std::string()) + why + ").";
    }
    return {};
}

void TJobCreateLoadForm::ProgressCallBack(int total, int done) {
    progress_->Total.store(total);
    progress_->Done.store(done);
}

void TJobCreateLoadForm::StartWork() {
    // A second start message would replace the store that is already loading, so started_ lets the
    // work through once.
    if (started_ || !env_.Config || !env_.Work || !env_.Job || !env_.Store) return;
    started_ = true;
    CConfigParams& config = *env_.Config;
    // The previous store is closed while its collections are still filled; clearing them first
    // would take away the job it is closing.
    if (env_.Store->IsOpen()) CloseJob(JobCloseOf(&config, env_.Work, env_.Job, env_.Store));
    env_.Work->Clear();
    env_.Job->Clear();

    const std::filesystem::path folder = JobFolderOf(config.DataRoot());
    if (!CreateMode) {
        // A job whose every record would be refused is not opened: SQLite
        // opens a write-protected file for reading and fails each write (its
        // journal needs the folder).
        const std::string refused = JobFileWriteRefusal(folder, JobFileName);
        if (!refused.empty()) {
            Failed = true;
            StoreErrorText = refused;
            WriteToLogFile("Job " + JobFileName + " could not be opened: " + refused + " (" +
                           (folder / JobFileName).string() + ")");
            Close();
            return;
        }
    }
    auto engine = std::make_unique<CJobPersistenceEngine>(folder, JobFileName, env_.Work, env_.Job);
    // The callback holds its own share of the counters and not the page, so it stays valid if the
    // engine reports after the page is gone. The counters are atomic because the store's thread
    // writes them while the timer reads.
    std::shared_ptr<SProgress> progress = progress_;
    engine->OnProgress = [progress](int32_t total, int32_t done) {
        progress->Total.store(total);
        progress->Done.store(done);
    };
    engine->Start();
    env_.Store->Install(std::move(engine));
    // Switched on after the new store is installed, so the first tick cannot judge the old one.
    Timer1->SetEnabled(true);
}

// One tick either leaves everything as it is and waits for the next, or settles the outcome and
// closes the page. Failure is tested before readiness, so a store that reports both counts as
// failed.
void TJobCreateLoadForm::Timer1Timer() {
    ShowProgress(progress_->Total.load(), progress_->Done.load());
    CJobStoreHolder& store = *env_.Store;
    if (store.HasFailed()) {
        Failed = true;
        StoreErrorText = store.GetErrorText();
    } else if (store.IsInitialised()) {
        initialised_ = true;
        CConfigParams& config = *env_.Config;
        CRigParams* rig = nullptr;
        // The name is checked before the rig is chosen, so a file without a job name cannot cause
        // a rig to be added to the configuration.
        if (!CreateMode && env_.Job->JobHeader.Name.empty()) {
            Failed = true;
            StoreErrorText = kNoJobNameText;
        } else if (!(rig = ChooseRigWaiting(config))) {
            Failed = true;
            StoreErrorText = kRigFailedText;
        } else {
            // The first records need the chosen rig, and they must be through the store's queue
            // before the calibrations are looked up.
            if (CreateMode) AddFirstJobRecords(*rig, *env_.Job, &store);
            pages::WaitForStoreQueue(store);
            CJobCollection* job = env_.Job;
            // The callback gives the product name the job has for a bin and product, or no value
            // when the job has no such record, which differs from a record with an empty name.
            rig->LoadBinProductCalibrations(
                config.Db,
                [job](int32_t bin, int32_t product) -> std::optional<std::string> {
                    const CBinProdData* p = job->FindBinProdData(bin, product);
                    if (!p) return std::nullopt;
                    return p->Name;
                },
                config.Picklists);
            Finished = true;
        }
    } else if (!store.IsOpen()) {
        // The store closed without an error before it was ready. Finished ends the waiting, but
        // initialised_ stays false, so Loaded() answers no.
        Finished = true;
    }
    if (Failed) {
        WriteToLogFile("Job " + JobFileName + " could not be opened: " + StoreErrorText);
        store.Stop();
        env_.Work->Clear();
        env_.Job->Clear();
    } else if (!Finished) {
        // Still loading: the timer stays on and the next tick looks again.
        return;
    } else {
        env_.Work->SetSteeringEnabled(false);
    }
    Close();
}

CRigParams* TJobCreateLoadForm::ChooseRigWaiting(CConfigParams& config) {
    // A rig the job names that has to be added waits for another program's
    // short hold on the configuration.
    pages::TConfigWriteWait wait(config);
    // The wait object lives until this call has returned, so it covers the whole choice, including
    // adding a rig.
    return ChooseJobRig(config, *env_.Job);
}

// The timer goes off before the pause and the closing, so no further tick handles the same outcome
// again.
void TJobCreateLoadForm::Close() {
    Timer1->SetEnabled(false);
    ScreenClock().Sleep(100);
    done(0);
}
