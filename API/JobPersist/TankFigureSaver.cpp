#include "API/JobPersist/TankFigureSaver.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <variant>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/RunFigures.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Platform/Numbers.h"

CTankFigureSaver::CTankFigureSaver(CConfigParams& config, CJobStoreHolder* store, int intervalMs,
                                   CWorkCollection* work)
    : config_(config), store_(store), intervalMs_(intervalMs > 0 ? intervalMs : kIntervalMs), work_(work) {}

CTankFigureSaver::~CTankFigureSaver() {
    try {
        Stop();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

void CTankFigureSaver::Start() {
    if (started_) return;
    started_ = true;
    thread_ = std::thread([this] { Run(); });
    if (store_) {
        // The wake state, not the saver: a commit after Stop finds no one.
        std::shared_ptr<SWake> wake = wake_;
        store_->SetCommitObserver([wake] {
            std::lock_guard<std::mutex> l(wake->Mutex);
            wake->Nudged = true;
            wake->Cv.notify_one();
        });
    }
}

void CTankFigureSaver::Stop() {
    if (!started_) return;
    started_ = false;
    if (store_) store_->SetCommitObserver({});
    {
        std::lock_guard<std::mutex> l(wake_->Mutex);
        wake_->Stop = true;
        wake_->Cv.notify_one();
    }
    if (thread_.joinable()) thread_.join();
}

uint64_t CTankFigureSaver::Writes() const {
    DBConnection* db = config_.Db;
    if (!db) return writes_;
    auto lock = db->Lock();
    return writes_;
}

void CTankFigureSaver::Run() {
    try {
        bool retry = false;
        for (;;) {
            {
                // A write refused (another connection reading the file) is
                // tried again soon, not at the next commit.
                const int waitMs = retry ? std::min(intervalMs_, kRetryMs) : intervalMs_;
                std::unique_lock<std::mutex> l(wake_->Mutex);
                wake_->Cv.wait_for(l, std::chrono::milliseconds(waitMs),
                                   [this] { return wake_->Stop || wake_->Nudged; });
                if (wake_->Stop) break;
                wake_->Nudged = false;
            }
            try {
                retry = Step() == eStep::Failed;
                KeepNote(false);
            } catch (...) {
                AV_REPORT_EXCEPTION();
            }
        }
        // The figures as they are at the end, waited for as the
        // configuration's own save waits for a busy file.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(config_.BusyWaitMs());
        while (Step() == eStep::Failed && std::chrono::steady_clock::now() < until && !config_.WaitEnded())
            std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
        KeepNote(true);
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

namespace {

// The row of the rig holds the values `update` would write.
bool IsStored(DBConnection& db, int32_t rigId, const DBSql& update) {
    if (update.Values.size() < 2) return false;
    bool same = false;
    db.Query(DBSql{"SELECT TankLevel, TankUsed FROM Mistbox6106 WHERE RigId=?;", {int64_t{rigId}}},
             [&](const DBRow& row) {
                 const double* level = std::get_if<double>(&update.Values[0]);
                 const double* used = std::get_if<double>(&update.Values[1]);
                 same = level && used && row.ColumnType(0) == SQLITE_FLOAT && row.ColumnType(1) == SQLITE_FLOAT &&
                        row.Double(0) == *level && row.Double(1) == *used;
                 return false;
             });
    return same;
}

}  // namespace

bool CTankFigureSaver::SaveIfChanged() { return Step() == eStep::Wrote; }

void CTankFigureSaver::KeepNote(bool force) {
    const std::filesystem::path open = store_ && store_->IsOpen() ? store_->GetFilePath() : std::filesystem::path();
    if (!config_.RunWritesRefused()) {
        config_.RunFiguresUnnoted = false;
        if (!noteJob_.empty() && DropNote(noteJob_))
            WriteToLogFile("the configuration holds the run's figures again; the note of " +
                           noteJob_.filename().string() + " is removed");
        noteJob_.clear();
        noteWritten_.reset();
        noteFailures_ = 0;
        noteMarked_ = false;
        return;
    }
    // The open job's records; after its close, the last one's.
    const std::filesystem::path job = open.empty() ? noteJob_ : open;
    if (job.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && job == noteJob_ && now - noteAt_ < std::chrono::milliseconds(intervalMs_)) return;
    // The records first: the figures read after them hold at least what
    // they applied.
    SRunFiguresNote note;
    const bool recordsRead = ReadRecordedVolume(job, note.RecordedL, kRetryMs);
    const CRigParams* rig = nullptr;
    {
        DBConnection* db = config_.Db;
        if (!db) return;
        auto lock = db->Lock();
        rig = config_.CurrentRig.Get();
        if (!rig) return;
        note.RigId = rig->Id;
        note.Level = rig->Mistbox6106Params.TankLevel.load();
        note.Used = rig->Mistbox6106Params.TankUsed.load();
        note.TankRefused = config_.TankFiguresRefused.load();
        note.JobListRefused = config_.JobListRefused.load() || ClosedJobListUnsettled(job);
        if (lastWritten_ && lastWritten_->RigId == rig->Id) {
            note.HasStored = true;
            note.StoredLevel = lastWritten_->Level;
            note.StoredUsed = lastWritten_->Used;
        }
    }
    if (work_) {
        // Which litres of the tank the job's records hold: the kernel adds
        // a pod's litres to the tank and to this count under the work
        // state's lock (the current rig is the kernel's, as it uses it
        // without the configuration's lock).
        std::lock_guard<std::recursive_mutex> g(work_->GetLock());
        note.HasCounted = work_->GetRecordedVolume(job, note.CountedL);
        note.Level = rig->Mistbox6106Params.TankLevel.load();
        note.Used = rig->Mistbox6106Params.TankUsed.load();
    }
    if (!recordsRead || !WriteRunFiguresNote(job, note)) {
        // A note that still holds these figures serves the next start.
        config_.RunFiguresUnnoted = !NoteNotRefreshed(job, note, recordsRead);
        return;
    }
    config_.RunFiguresUnnoted = false;
    if (!noteJob_.empty() && noteJob_ != job) DropNote(noteJob_);
    if (noteFailures_ > 0)
        WriteToLogFile("the note of the run's figures is written again next to " + job.string() + " (after " +
                       platform::FormatUInt(noteFailures_) + " failed refreshes)");
    else if (noteJob_ != job)
        WriteToLogFile("the configuration refuses the run's figures; they are noted next to " + job.string());
    noteJob_ = job;
    noteAt_ = now;
    noteWritten_ = note;
    noteFailures_ = 0;
    noteMarked_ = false;
}

bool CTankFigureSaver::ClosedJobListUnsettled(const std::filesystem::path& job) const {
    if (store_ && store_->IsOpen() && store_->GetFilePath() == job) return false;
    SRunFiguresNote onDisk;
    return ReadRunFiguresNote(RunFiguresNoteOf(job), onDisk) && onDisk.JobListRefused;
}

bool CTankFigureSaver::DropNote(const std::filesystem::path& job) {
    const std::filesystem::path noteFile = RunFiguresNoteOf(job);
    SRunFiguresNote onDisk;
    if (ClosedJobListUnsettled(job) && ReadRunFiguresNote(noteFile, onDisk)) {
        // The tank is the configuration's now; the next start still sets
        // the job list from the file's rows.
        onDisk.TankRefused = false;
        onDisk.Current = true;
        if (WriteRunFiguresNote(job, onDisk)) {
            WriteToLogFile("the note of " + job.filename().string() + " is kept for its job list's areas alone");
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::remove(noteFile, ec);
    if (ec) WriteToLogFile("the note " + noteFile.string() + " cannot be removed: " + ec.message());
    return !ec;
}

// A note that can no longer follow the run (a full drive, the job file held)
// is marked stale as soon as the run's figures move on from it, so a start
// never takes it for the run's last figures. Logged once per spell.
bool CTankFigureSaver::NoteNotRefreshed(const std::filesystem::path& job, SRunFiguresNote now, bool recordsRead) {
    if (noteFailures_++ == 0)
        WriteToLogFile("the note of the run's figures cannot be written next to " + job.string() +
                       (recordsRead ? std::string() : ": its job file cannot be read"));
    if (noteMarked_) return false;
    if (!recordsRead && noteWritten_) now.RecordedL = noteWritten_->RecordedL;
    if (noteWritten_ && noteJob_ == job && *noteWritten_ == now) return true;
    // The last job's note too: it holds the same rig's tank.
    bool marked = false;
    for (const std::filesystem::path& p : {noteJob_, job})
        if (!p.empty() && std::filesystem::exists(RunFiguresNoteOf(p))) {
            if (MarkRunFiguresNoteStale(p)) marked = true;
            else WriteToLogFile("the note " + RunFiguresNoteOf(p).string() + " cannot be marked stale");
        }
    if (marked)
        WriteToLogFile("the run's figures have moved on from the note next to " + job.string() +
                       ", which cannot be refreshed: it is marked stale");
    noteMarked_ = true;
    return false;
}

std::string CTankFigureSaver::Unwritten() const {
    DBConnection* db = config_.Db;
    if (!db || config_.IsReadOnly()) return {};
    auto lock = db->Lock();
    const CRigParams* rig = config_.CurrentRig.Get();
    if (!rig || rig->Mistbox6106Params.HasUnreadableRow()) return {};
    const double level = rig->Mistbox6106Params.TankLevel.load();
    const double used = rig->Mistbox6106Params.TankUsed.load();
    if (IsStored(*db, rig->Id, CMistbox6106Params::TankFiguresUpdateSql(rig->Id, level, used))) return {};
    return "the tank figures of the rig \"" + rig->Name.Get() + "\" (" + platform::FormatFixed(used, 3) +
           " L used, " + platform::FormatFixed(level, 3) + " L in the tank) were not written to the configuration";
}

std::string CTankFigureSaver::LastFailure() const {
    DBConnection* db = config_.Db;
    if (!db) return lastFailure_;
    auto lock = db->Lock();
    return lastFailure_;
}

CTankFigureSaver::eStep CTankFigureSaver::Step() {
    DBConnection* db = config_.Db;
    if (!db || config_.IsReadOnly()) return eStep::Unchanged;
    // Held from reading the figures to the end of the write: a save of the
    // whole record on another thread comes before or after, never between.
    auto lock = db->Lock();
    CRigParams* rig = config_.CurrentRig.Get();
    if (!rig) return eStep::Unchanged;
    const CMistbox6106Params& pod = rig->Mistbox6106Params;
    // What is stored was never read: the figures in memory are defaults.
    if (pod.HasUnreadableRow()) return eStep::Unchanged;
    const SFigures now{rig->Id, pod.TankLevel.load(), pod.TankUsed.load()};
    if (lastWritten_ && *lastWritten_ == now) return eStep::Unchanged;
    const DBSql update = CMistbox6106Params::TankFiguresUpdateSql(now.RigId, now.Level, now.Used);
    // A rig first seen: nothing to write while the file already holds them.
    if ((!lastWritten_ || lastWritten_->RigId != now.RigId) && IsStored(*db, now.RigId, update)) {
        config_.TankFiguresRefused = false;
        lastWritten_ = now;
        return eStep::Unchanged;
    }
    // A rig without its row (the configuration's save makes it) takes
    // nothing: not a write, tried again until the row is there.
    const bool ran = db->Execute(update);
    if (!ran || sqlite3_changes(db->Handle()) != 1) {
        // Logged once per stretch of failures.
        ++failures_;
        lastFailure_ = ran ? std::string("it has no row yet") : db->LastError();
        if (!ran) config_.TankFiguresRefused = true;
        if (!failing_)
            WriteToLogFile("the tank figures of rig " + platform::FormatInt(now.RigId) +
                           " could not be written to the configuration: " +
                           (ran ? std::string("it has no row yet") : db->LastError()));
        failing_ = true;
        // A missing row waits for the next commit or interval; a refused
        // write is retried soon.
        return ran ? eStep::Unchanged : eStep::Failed;
    }
    if (failing_)
        WriteToLogFile("the tank figures are written to the configuration again (after " +
                       platform::FormatUInt(failures_) + " failed writes)");
    failing_ = false;
    failures_ = 0;
    lastFailure_.clear();
    config_.TankFiguresRefused = false;
    lastWritten_ = now;
    ++writes_;
    return eStep::Wrote;
}
