/*
 * Sets up the kernel's collaborators as real objects in a temporary folder and lets a test drive
 * and observe them. StartJobStore is the one place an engine is started: the fixture's
 * constructor, OpenJobStore and WriteMasterFile go through it and get back an engine that is
 * already initialised. Context hands out pointers to the fixture's members, so what a manager does
 * can be seen in Updates, Work and Job, and in the job file once FlushStore has returned true.
 */
#include "tests/Support/KernelFixture.h"

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/JobHistory.h"
#include "API/JobPersist/JobOpening.h"

#include "tests/Support/SqlQuery.h"

#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

namespace testsupport {

// Stores a copy made under the lock, so the caller's packet may change or go away afterwards. A
// null packet is dropped and does not count.
void RecordingUpdatePoster::PostUpdate(CUpdatePacket* packet) {
    if (!packet) return;
    std::lock_guard<std::mutex> g(lock_);
    posted_.push_back(*packet);
}

// Returns a snapshot: posts that arrive later do not change it, and the caller can walk it without
// the lock.
std::vector<CUpdatePacket> RecordingUpdatePoster::Posted() const {
    std::lock_guard<std::mutex> g(lock_);
    return posted_;
}

std::vector<CUpdatePacket> RecordingUpdatePoster::Posted(uint8_t kind) const {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<CUpdatePacket> out;
    for (const auto& p : posted_)
        if (p.Kind == kind) out.push_back(p);
    return out;
}

int RecordingUpdatePoster::Count() const {
    std::lock_guard<std::mutex> g(lock_);
    return static_cast<int>(posted_.size());
}

int RecordingUpdatePoster::Count(uint8_t kind) const {
    std::lock_guard<std::mutex> g(lock_);
    int n = 0;
    for (const auto& p : posted_)
        if (p.Kind == kind) ++n;
    return n;
}

void RecordingUpdatePoster::Clear() {
    std::lock_guard<std::mutex> g(lock_);
    posted_.clear();
}

std::unique_ptr<CJobPersistenceEngine> StartJobStore(const std::filesystem::path& folder, std::string& name,
                                                     CWorkCollection* work, CJobCollection* job, bool writeHeader,
                                                     std::function<void(sqlite3*)> onConnectionOpened) {
    std::filesystem::create_directories(folder);
    auto engine = std::make_unique<CJobPersistenceEngine>(folder, name, work, job);
    // Both settings go in before Start, so they are in place when the store opens its connection.
    engine->WriteJobHeader = writeHeader ? 1 : 0;
    engine->OnConnectionOpened = std::move(onConnectionOpened);
    engine->Start();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The store has no start-up notification; its start is short.
    while (!engine->IsInitialised() && !engine->HasFailed() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Reached on success, on failure and after 60 s without either; only the first passes. The
    // throw destroys the engine on the way out.
    if (!engine->IsInitialised()) throw std::runtime_error("job store did not start: " + engine->GetErrorText());
    return engine;
}

std::unique_ptr<CJobPersistenceEngine> OpenJobStore(const std::filesystem::path& file, CWorkCollection& work,
                                                    CJobCollection& job) {
    std::string name = file.filename().string();
    return StartJobStore(file.parent_path(), name, &work, &job);
}

double ReopenedBoundaryArea(const std::filesystem::path& file) {
    // The store is declared last so that it is destroyed first, while the collections it loaded
    // into still exist.
    CAlarmRegistry alarms;
    CWorkCollection work(&alarms);
    CJobCollection job;
    CJobStoreHolder store;
    store.Install(OpenJobStore(file, work, job));
    store.Stop();
    return job.GetBoundaryArea();
}

double JobListBoundaryArea(const std::filesystem::path& dataRoot, const std::filesystem::path& file) {
    CConfigParams config(dataRoot);
    const CJobsHistory* history = FindJobsHistoryOfFile(config, file.filename().string());
    // NaN keeps a missing entry apart from a stored area of 0. It compares unequal to everything,
    // itself included, so callers need std::isnan.
    return history ? history->BoundaryArea : std::nan("");
}

std::filesystem::path WriteMasterFile(const std::filesystem::path& folder, const std::string& name,
                                      const std::function<void(CJobPersistenceEngine&)>& save) {
    std::string file = name;
    auto store = StartJobStore(folder, file, nullptr, nullptr, false);
    save(*store);
    store->Stop();
    store.reset();  // runs the queue and commits
    return folder / file;
}

KernelFixture::KernelFixture() : KernelFixture(Options{}) {}

KernelFixture::KernelFixture(const Options& options) : KernelFixture(options, {}) {}

KernelFixture::KernelFixture(const Options& options, std::function<void(sqlite3*)> onConnectionOpened)
    : rig_(std::make_unique<CRigParams>(1)) {
    // Set before the early return below, so Rig() also works in a fixture without a store.
    current_.store(rig_.get());
    Alarms.Enable();
    rig_->Name = "TEST RIG";
    if (!options.OpenJobFile) return;
    std::string name;  // a new job
    auto engine = StartJobStore(Dir.Path() / "Jobs", name, options.LoadIntoWork ? &Work : nullptr, &Job, true,
                                std::move(onConnectionOpened));
    // Read before the move, which leaves engine null.
    jobFile_ = engine->GetFilePath();
    JobStore.Install(std::move(engine));
}

KernelFixture::~KernelFixture() { JobStore.Stop(); }

CKernelContext KernelFixture::Context() {
    CKernelContext c;
    c.Work = &Work;
    c.Job = &Job;
    c.JobStore = JobStore.IsOpen() ? &JobStore : nullptr;
    // Evaluated at each call, so SetRigPresent and UseRig also act on contexts handed out earlier.
    // The lambda holds this, so a context must not call it after the fixture is gone.
    c.CurrentRig = [this]() -> CRigParams* { return rigPresent_.load() ? current_.load() : nullptr; };
    c.Globals = [this]() -> CConfigGlobals* { return &Globals; };
    c.Flags = Flags;
    c.Alarms = &Alarms;
    c.Clock = &Clock;
    c.Updates = &Updates;
    return c;
}

bool KernelFixture::FlushStore() {
    if (!JobStore.IsOpen()) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (JobStore.GetQueueLength() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Asked again because the loop also ends at the deadline; records still queued then give false
    // without a commit.
    if (JobStore.GetQueueLength() != 0) return false;
    // Nothing to commit (the store's own interval got there first) is fine too.
    JobStore.Commit();
    return !JobStore.HasFailed();
}

int64_t KernelFixture::QueryInt(const std::string& sql) const { return testsupport::QueryInt(jobFile_, sql); }

}  // namespace testsupport
