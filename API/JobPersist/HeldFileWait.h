#pragma once
// How a job's close waits for a job file another program holds (a sync
// tool or a database browser left open in a transaction): a bounded time
// for the whole close, every connection of it together, and not a moment
// longer once the program is asked to end.
//
//   CHeldFileWait wait({std::chrono::seconds(15), endWait, showWait});
//   store.Stop(&wait);                 // the store's last writes
//   wait.Install(db, file);            // any other connection of the close
//   if (wait.GaveUp()) ... wait.Why() ...
//
// The bound is over the time actually waited, summed over every busy spell
// of the close (spells of several connections at once counted once): free
// work between two short holds does not count.
//
// Once it gave up (the time ran out, or Ended said so) no later busy file
// is waited for: each statement fails busy at once, so the close goes on
// to say what the file lacks. Ended may be asked on any thread (the store's
// own thread finishing a write); Waiting is told only on the thread that
// made the wait, about every 20 ms while it waits.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "API/Platform/Clock.h"

struct sqlite3;

// How long a close waits, in all, for a job file another program holds.
inline constexpr std::chrono::milliseconds kHeldJobFileWait{15000};

struct SHeldFileWaitOptions {
    std::chrono::milliseconds Bound = kHeldJobFileWait;
    // True ends the wait at once (a signal: the program is to end).
    std::function<bool()> Ended;
    // The file waited for; on the thread that made the wait.
    std::function<void(const std::filesystem::path& file)> Waiting;
    // The clock the time waited is read on; null: the system's.
    const platform::Clock* Clock = nullptr;
};

class CHeldFileWait {
public:
    explicit CHeldFileWait(SHeldFileWaitOptions options = {});
    CHeldFileWait(const CHeldFileWait&) = delete;
    CHeldFileWait& operator=(const CHeldFileWait&) = delete;

    // The connection waits through this for `file` from now on.
    void Install(sqlite3* db, const std::filesystem::path& file);
    // One busy call of SQLite for `file`, `tries` as SQLite counts them (0:
    // a new spell of this thread's statement): true to try again (after a
    // short sleep), false to fail busy now.
    bool OnBusy(const std::filesystem::path& file, int tries);

    // While another thread waits through it (the store's, finishing its
    // write): Waiting told here, on the thread that made the wait.
    void ShowOtherThreadWaiting();

    // Whether it was ever waited for, gave up, and whether a signal ended it.
    bool Waited() const;
    bool GaveUp() const;
    bool EndedBySignal() const;
    // Why the close stopped waiting, e.g. "another program held it for 15 s"
    // (the time waited, in tenths, never more); empty while it did not give up.
    std::string Why() const;
    // The file it gave up on.
    std::filesystem::path File() const;
    // The time waited so far, summed.
    std::chrono::milliseconds WaitedFor() const;

private:
    static int Busy(void* self, int tries);

    SHeldFileWaitOptions options_;
    const std::thread::id owner_;
    mutable std::mutex lock_;
    bool waited_ = false;
    bool gaveUp_ = false;
    bool bySignal_ = false;
    // The time waited so far, up to coveredUntil_; each thread's last busy
    // call of its spell.
    platform::Duration waitedFor_{};
    platform::TimePoint coveredUntil_{};
    std::vector<std::pair<std::thread::id, platform::TimePoint>> lastCalls_;
    std::filesystem::path file_;
    // Install's files, one per connection (SQLite's handler takes one pointer).
    struct SBinding {
        CHeldFileWait* Wait;
        std::filesystem::path File;
    };
    std::vector<std::unique_ptr<SBinding>> bindings_;
};
