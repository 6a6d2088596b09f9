#pragma once
// Keeps the current rig's tank figures (TankLevel and TankUsed of its 6106
// record, which the kernel changes with every pod reading and the run
// screen's tank tile sets) in the configuration database while the program
// runs, so a power cut loses no more of them than of the job's records.
//
// One thread of its own: it writes the two figures when they changed since
// its last write, right after each commit of the job store (the job's
// records and the tank then reach their files together) and at the latest
// every interval (flow that makes no record, a tank set by hand). The write
// is one UPDATE of those two columns of the rig's row, under the
// configuration connection's lock, so it never lands inside another
// thread's transaction and never reads a setting that the screens edit.
// The kernel's per-fix path is not touched: it only changes the atomics.
//
//   CTankFigureSaver saver(*config, &store, CTankFigureSaver::kIntervalMs, &work);   // store: the job store holder or null
//   saver.Start();
//   ...
//   saver.Stop();   // the last figures written; before the configuration goes
//   saver.Unwritten();   // what the file still lacks, if anything
//
// A write refused (another program reading the file, a full disk) is tried
// again every kRetryMs while the program runs, and the last one at Stop
// for as long as the configuration waits for a busy file at its save.
//
// Nothing is written while the configuration is read-only or the rig's
// pod row could not be read at start-up (as the save at exit refuses it).
//
// While the configuration refuses the tank figures (TankFiguresRefused,
// which this saver sets) or the job list's areas (JobListRefused, set by
// their save), the run's alarm 103 is up and the saver keeps a note next to
// the open job's file (RunFigures.h) at every interval, so a start after a
// power cut sets them from the job's records; the note goes once neither
// is refused (a closed job's note that its close marked for the job list
// stays, for the job list alone). With the figures the note takes, under
// the work state's lock, its count of the litres the job's records hold,
// so a start adds only the records beyond them. A note that cannot be
// refreshed (a full drive) is marked stale once the figures move on from
// it, so a start tells the driver; while no current note holds the refused
// figures, RunFiguresUnnoted says so (the close's box). One note at a
// time: the tank is the rig's, the newest job's note supersedes the last.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "API/JobPersist/RunFigures.h"

class CConfigParams;
class CJobStoreHolder;
class CWorkCollection;

class CTankFigureSaver {
public:
    // As the job store commits its batches.
    static constexpr int kIntervalMs = 2000;
    // After a refused write.
    static constexpr int kRetryMs = 100;

    // `work`: the work state the store's job loads into, whose count of the
    // litres the records hold the note takes with the tank's figures (a
    // note without it cannot be taken by a start).
    CTankFigureSaver(CConfigParams& config, CJobStoreHolder* store, int intervalMs = kIntervalMs,
                     CWorkCollection* work = nullptr);
    ~CTankFigureSaver();
    CTankFigureSaver(const CTankFigureSaver&) = delete;
    CTankFigureSaver& operator=(const CTankFigureSaver&) = delete;

    // Starts the thread and follows the store's commits (once).
    void Start();
    // Stops following the store, ends the thread and writes what changed
    // once more. Idempotent; the destructor calls it.
    void Stop();

    // One step of the thread on the caller's thread: writes the figures
    // when they differ from the last ones written (or none were yet). True
    // when it wrote.
    bool SaveIfChanged();
    // Writes that went through.
    uint64_t Writes() const;
    // After Stop: the current rig's figures when the configuration's file
    // does not hold them ("the tank figures of rig ... were not written to
    // the configuration"); empty when it does (or nothing is written).
    std::string Unwritten() const;
    // Why the last write failed; empty when it did not.
    std::string LastFailure() const;

private:
    // Shared with the store's observer, which may outlive the saver.
    struct SWake {
        std::mutex Mutex;
        std::condition_variable Cv;
        bool Nudged = false;
        bool Stop = false;
    };
    struct SFigures {
        int32_t RigId = 0;
        double Level = 0.0, Used = 0.0;
        bool operator==(const SFigures&) const = default;
    };

    enum class eStep { Wrote, Unchanged, Failed };
    eStep Step();
    void Run();
    // The note while the configuration refuses, none when it takes them.
    void KeepNote(bool force);
    // True when the note there still holds `now` (nothing moved on).
    bool NoteNotRefreshed(const std::filesystem::path& job, SRunFiguresNote now, bool recordsRead);
    // The saver is done with `job`'s note: removed, or kept for the job
    // list alone when the close of that job could not settle it. True when
    // removed.
    bool DropNote(const std::filesystem::path& job);
    // The close of a job that is no longer open noted that the job list
    // lacks its areas (its file held past the close's wait).
    bool ClosedJobListUnsettled(const std::filesystem::path& job) const;

    CConfigParams& config_;
    CJobStoreHolder* store_;
    const int intervalMs_;
    CWorkCollection* work_;
    std::shared_ptr<SWake> wake_ = std::make_shared<SWake>();
    std::thread thread_;
    bool started_ = false;

    // Guarded by the configuration connection's lock.
    std::optional<SFigures> lastWritten_;
    uint64_t writes_ = 0;
    bool failing_ = false;
    uint64_t failures_ = 0;
    std::string lastFailure_;

    // The saver's thread only.
    std::filesystem::path noteJob_;  // the job file whose note is kept; empty: none
    std::chrono::steady_clock::time_point noteAt_{};
    std::optional<SRunFiguresNote> noteWritten_;  // what noteJob_'s note holds
    uint64_t noteFailures_ = 0;                   // refreshes failed since the last one written
    bool noteMarked_ = false;                     // the notes are marked stale in this spell
};
