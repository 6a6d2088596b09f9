#pragma once
// The page shown while a job file is created or loaded. It replaces the
// running job store by one on the chosen file: the previous store stops
// (its preview drawn), the work state and the open job are emptied, a new
// store starts in the data root's job folder and loads the file, and the
// page shows its progress. Once the store is ready the job's rig becomes
// the current rig (a rig that cannot be made fails the load, as does a
// loaded job without a name), a new job
// gets its first records and the bins their product calibrations. A job
// file that refuses writes (or sits in a folder that does) is not loaded:
// the load fails naming it and why. The page
// closes itself; it has no cancel and swallows every key.
//
//   TJobCreateLoadForm load(this, env, fileName);   // empty name: a new job
//   load.exec();
//   if (load.Loaded()) ... load.JobFileName ...; else ... load.StoreErrorText ...
#include <QPointer>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "GUI_2/Pages/PageEnv.h"
#include "GUI_2/Pages/ProgressPage.h"
#include "GUI_2/Platform/ScreenTimer.h"

// Why the job file `fileName` in `folder` cannot be opened for a drive (it
// or its folder refuses writes), for the driver; empty when it can be, or
// when the file is not there.
std::string JobFileWriteRefusal(const std::filesystem::path& folder, const std::string& fileName);

// Posted to the page once it is shown: the store starts after the first paint.
constexpr int WM_JOB_LOAD_START = 0x64;

class TJobCreateLoadForm : public TProgressPage {
    Q_OBJECT
public:
    static constexpr const char* kRigFailedText = "RIG COULD NOT BE CREATED";
    // A job file whose header names no job: the job list cannot hold it.
    static constexpr const char* kNoJobNameText = "THE JOB FILE HAS NO JOB NAME";

    TJobCreateLoadForm(QWidget* owner, const pages::SPageEnv& env, std::string jobFile);
    ~TJobCreateLoadForm() override;

    // In: the file to load (no folder), empty to create one. Out: the file
    // the store works on.
    std::string JobFileName;
    // The store's first error (or the rig's), when the load failed.
    std::string StoreErrorText;
    bool CreateMode;
    bool Failed = false;
    bool Finished = false;
    TScreenTimer* Timer1;

    // The store's progress callback (its thread): records to load, loaded.
    void ProgressCallBack(int total, int done);
    void StartWork() override;
    void Timer1Timer();
    // The job is open: the store reported itself ready and nothing failed.
    bool Loaded() const { return Finished && initialised_ && !Failed; }
    int ProgressTotal() const { return progress_->Total.load(); }
    int ProgressDone() const { return progress_->Done.load(); }

private:
    struct SProgress {
        std::atomic<int> Total{1};
        std::atomic<int> Done{0};
    };
    void Close();
    // The job's rig (added when missing), waiting for another program's hold.
    CRigParams* ChooseRigWaiting(CConfigParams& config);

    pages::SPageEnv env_;
    // Shared with the store's callback, which may outlive the page.
    std::shared_ptr<SProgress> progress_ = std::make_shared<SProgress>();
    bool started_ = false;
    bool initialised_ = false;
};
