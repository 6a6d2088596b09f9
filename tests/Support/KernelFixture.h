#pragma once
// A kernel context over real objects in a temporary folder, for the kernel
// and its managers' tests:
//
//   testsupport::KernelFixture f;                 // job file opened, store running
//   CGuidanceManager m(f.Context());
//   f.Rig().LayoutParams.TurnRadius = 8.0;
//   f.AdvanceMs(801);                             // the context's ManualClock
//   m.Update();
//   EXPECT_EQ(f.Updates.Count(euc_RUN_LINE), 1);
//   f.FlushStore();                               // queued records are in the file
//   EXPECT_EQ(f.QueryInt("SELECT COUNT(*) FROM RunLineData"), 1);
//   f.SetRigPresent(false);                       // Rig() gives null from now on
//   f.UseRig(otherRig);                           // another rig becomes current
//
// The alarm registry is the fixture's own (enabled), never the program-wide
// one, so tests run in parallel.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "API/Config_Stuff/GlobalOptions.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/KernelContext.h"
#include "API/Kernel/UpdateManager.h"
#include "API/Platform/Clock.h"
#include "tests/Support/TempDir.h"

namespace testsupport {

// Keeps a copy of every posted message. Thread-safe.
class RecordingUpdatePoster : public IUpdatePoster {
public:
    void PostUpdate(CUpdatePacket* packet) override;
    std::vector<CUpdatePacket> Posted() const;
    // Messages of one collection kind.
    std::vector<CUpdatePacket> Posted(uint8_t kind) const;
    int Count() const;
    int Count(uint8_t kind) const;
    void Clear();

private:
    mutable std::mutex lock_;
    std::vector<CUpdatePacket> posted_;
};

// Starts a job store on an existing job file, loading it into `work` and
// `job`, and waits until it is ready (throws when it does not start).
std::unique_ptr<CJobPersistenceEngine> OpenJobStore(const std::filesystem::path& file, CWorkCollection& work,
                                                    CJobCollection& job);
// The boundary area (ha) a job file gives when it is opened again, and the
// one the job list of the data root's configuration holds for it (NaN
// when it has no entry).
double ReopenedBoundaryArea(const std::filesystem::path& file);
double JobListBoundaryArea(const std::filesystem::path& dataRoot, const std::filesystem::path& file);
// The same for any file of `folder`: an empty `name` makes a new job file
// (its name comes back); without `work` nothing is loaded; `writeHeader`
// is the store's WriteJobHeader.
std::unique_ptr<CJobPersistenceEngine> StartJobStore(const std::filesystem::path& folder, std::string& name,
                                                     CWorkCollection* work, CJobCollection* job,
                                                     bool writeHeader = true,
                                                     std::function<void(sqlite3*)> onConnectionOpened = {});
// A field's master file as the import writes it: a job file without a
// header row whose records `save` queues to the store; written whole when
// this returns.
std::filesystem::path WriteMasterFile(const std::filesystem::path& folder, const std::string& name,
                                      const std::function<void(CJobPersistenceEngine&)>& save);

class KernelFixture {
public:
    struct Options {
        // Open a new job file and start the job store on it; false: no store
        // (Context().JobStore is null).
        bool OpenJobFile = true;
        // Load the (new, empty) job into the work state and the open job
        // as the program does; false: the store only writes.
        bool LoadIntoWork = true;
    };

    KernelFixture();
    explicit KernelFixture(const Options& options);
    // The store started with its test seam (CJobPersistenceEngine::OnConnectionOpened).
    KernelFixture(const Options& options, std::function<void(sqlite3*)> onConnectionOpened);
    ~KernelFixture();
    KernelFixture(const KernelFixture&) = delete;
    KernelFixture& operator=(const KernelFixture&) = delete;

    TempDir Dir;
    platform::ManualClock Clock;
    CAlarmRegistry Alarms;
    CWorkCollection Work{&Alarms};
    CJobCollection Job;
    CConfigGlobals Globals;
    RecordingUpdatePoster Updates;
    SKernelFlags Flags;
    // Destroyed before the work state and the job (it writes into them).
    CJobStoreHolder JobStore;

    // A context over the members above; each call gives a fresh copy that
    // sees later changes of the rig switch and the flags member only
    // through the accessors (Flags are copied).
    CKernelContext Context();

    // The current rig: the fixture's own, or the one of the last UseRig.
    CRigParams& Rig() { return *current_.load(); }
    // Makes `rig` current (it must outlive its use); any thread.
    void UseRig(CRigParams& rig) { current_.store(&rig); }
    void SetRigPresent(bool present) { rigPresent_.store(present); }
    bool IsRigPresent() const { return rigPresent_.load(); }

    void AdvanceMs(int64_t ms) { Clock.Advance(std::chrono::milliseconds(ms)); }

    // Path of the open job file (empty without one).
    const std::filesystem::path& JobFile() const { return jobFile_; }
    // Waits until the store has written every queued record and commits;
    // false when it did not get there in 30 s, the store failed or there is
    // no store.
    bool FlushStore();
    // One integer from the job file on a connection of its own (-1 on error).
    int64_t QueryInt(const std::string& sql) const;

private:
    std::unique_ptr<CRigParams> rig_;
    std::atomic<CRigParams*> current_{nullptr};
    std::atomic<bool> rigPresent_{true};
    std::filesystem::path jobFile_;
};

}  // namespace testsupport
