#pragma once
// One copy of the program per data root. The copy that runs holds an
// exclusive flock on "Agrivue2.lock" in the data root, and the file holds its
// PID. A second copy that finds the lock held ends the first one (SIGTERM,
// so it shuts down in order and saves its work; SIGKILL only when it does not
// let go in time) and takes over:
//
//   CSingleInstance instance(dataRoot);
//   switch (instance.Acquire()) {
//       case eInstanceResult::Acquired: break;             // lock held until Release / destruction
//       default: ShowMessage(InstanceResultMessage(r)); return;
//   }
//
// The lock is taken before the configuration opens, so no copy loads settings
// that the other one's orderly shut-down then rewrites. The kernel drops the
// lock when the process ends however it ends. A copy that opens a job
// notes its file name on the line after the PID ("job=<name>").
#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace platform {

enum class eInstanceResult {
    Acquired,
    // The lock is held by a process that is not this program (or whose PID
    // cannot be read): it is left alone.
    CouldNotOpen,
    // The running copy could not be signalled, or still held the lock after
    // the hard end.
    CouldNotEnd,
    // The lock file cannot be made or locked at all.
    LockFailed,
};

// The message shown for a result ("" for Acquired).
const char* InstanceResultMessage(eInstanceResult result);

class CSingleInstance {
public:
    struct Waits {
        // How long an orderly end (SIGTERM) may take before SIGKILL.
        std::chrono::milliseconds Terminate{10000};
        // How long the lock may take to come free after SIGKILL.
        std::chrono::milliseconds Kill{5000};
    };

    explicit CSingleInstance(std::filesystem::path dataRoot);
    // Releases the lock.
    ~CSingleInstance();
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    eInstanceResult Acquire() { return Acquire(Waits{}); }
    eInstanceResult Acquire(const Waits& waits);
    // Takes the lock only when it is free, and never ends the copy that
    // holds it. False when it is held (OtherPid names the holder when its
    // PID can be read) or cannot be taken at all (Detail says why).
    bool TryAcquire();
    // Clears the PID, unlocks and closes; the file stays (removing it would
    // race a copy that has it open).
    void Release();
    bool Held() const { return fd_ >= 0 && held_; }
    // Once the lock is held: the copy before did not release it (killed, a
    // power cut, a crash), so its last steps (a job's close) never ran.
    bool LastRunUnclean() const { return lastRunUnclean_; }
    // Once the lock is held: the file name of the job that unclean copy
    // had open, where it noted one (NoteOpenJob); empty otherwise.
    const std::string& LastRunJob() const { return lastRunJob_; }
    // Notes beside the PID the file name of the job this copy has open, so
    // a start after this copy was killed knows which job's close never ran.
    void NoteOpenJob(const std::string& jobFileName);
    // PID of the copy that held the lock when Acquire found it taken (0 when
    // none was read).
    pid_t OtherPid() const { return otherPid_; }
    std::filesystem::path LockPath() const { return dataRoot_ / kLockFileName; }
    // The last failure's system detail, for the log.
    const std::string& Detail() const { return detail_; }

    static constexpr const char* kLockFileName = "Agrivue2.lock";

    // The executable of a process, as /proc/<pid>/exe names it (" (deleted)"
    // dropped, so a rebuilt program still counts as the same); empty when it
    // cannot be read.
    static std::filesystem::path ExecutableOf(pid_t pid);

private:
    bool OpenLockFile();
    bool TryLock();
    bool WaitForLock(std::chrono::milliseconds bound);
    pid_t ReadHolderPid();
    void WriteOwnPid();

    std::filesystem::path dataRoot_;
    int fd_ = -1;
    bool held_ = false;
    bool lastRunUnclean_ = false;
    std::string lastRunJob_;
    std::string openJob_;
    pid_t otherPid_ = 0;
    std::string detail_;
};

}  // namespace platform
