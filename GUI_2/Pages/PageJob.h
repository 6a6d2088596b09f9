#pragma once
// The open job as the pages change it:
//   - RunJobEdit: an edit of what the kernel reads (the job header, rig
//     fields it must see together, removing or replacing records and
//     shapes) runs through the application object's job edit; without one
//     at once. Inserting a new record into the open job's self-locking
//     trees (TryInsert) stays direct.
//   - CanQueue: a page queues records only while a job store is open;
//     otherwise it changes nothing and one log line says so.
//   - FinishJobWrites: a page that queued job records waits, as it closes,
//     until the store has written them and committed, so a power cut right
//     after leaving loses none of them.
//   - CloseOpenJob: the kernel parked, the job's last updates drawn, the
//     job closed (CloseJob: its last records, its store stopped, its
//     history record's areas saved, its preview drawn), A and B forgotten,
//     the work state cleared. Used before another job
//     opens; only a successful load resumes the kernel.
//
//   if (!pages::RunJobEdit(env, this, [&] { env.Job->JobHeader.Name = name; })) return;  // SAVE FAILED shown
//   if (!pages::CloseOpenJob(env, this)) { MessageBar1->SetCaption(pages::kJobNotClosedText); return; }
#include <functional>
#include <memory>
#include <string>

#include "API/Geometry/AvlTree.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "GUI_2/Pages/PageEnv.h"
#include "GUI_2/Pages/PageSave.h"

class TUIBaseForm;

namespace pages {

inline constexpr const char* kJobNotClosedText = "JOB COULD NOT BE CLOSED";

// True when the edit ran. On a time-out (or a throw) the caller keeps its
// working copy: one log line, and "SAVE FAILED" on `page` (may be null).
bool RunJobEdit(const SPageEnv& env, TUIBaseForm* page, const std::function<void()>& edit);

// True while a job store is open; else one log line naming `what`.
bool CanQueue(const SPageEnv& env, const char* what);

// Waits until the store has written its queue, then commits (nothing
// without an open store; a store that does not drain leaves one log line).
void FinishJobWrites(const SPageEnv& env);

// False (nothing closed, one log line) when the kernel did not park. A
// failed save of the history record shows on `page` (may be null).
bool CloseOpenJob(const SPageEnv& env, TUIBaseForm* page = nullptr);

// `record` queued to the store and inserted into the open job's `tree`
// (which takes it over) under its Id. Without an open store nothing is
// written (one log line); an Id the tree already has, or a queue the store
// refuses, shows as SAVE FAILED on `page`, and then neither the file nor the
// tree takes it. True when queued and inserted.
template <class R>
bool AddJobRecord(const SPageEnv& env, TUIBaseForm* page, CAvlTree<R*>& tree, std::unique_ptr<R> record,
                  const char* what) {
    if (!record || !CanQueue(env, what)) return false;
    const std::string key = "Id " + std::to_string(record->Id);
    if (tree.Find(record->Id, 0)) {
        ReportSaveFailure(page, record->GetTableName(), key, "the open job has a record of that Id");
        return false;
    }
    if (!env.Store->Save(record.get())) {
        ReportSaveFailure(page, record->GetTableName(), key, env.Store->GetErrorText());
        return false;
    }
    R* kept = record.release();
    tree.TryInsert(kept->Id, 0, kept);
    return true;
}

}  // namespace pages
