/*
 * Stores a job's records in one SQLite file through a thread of its own, and loads them back into
 * the work and job collections. Requests are copied into a queue; the thread opens or creates the
 * file, then runs the requests inside an open transaction that is committed by write count, by age
 * or at closing. connLock_ covers the connection and its transaction, queueLock_ the queue and the
 * file name, errorLock_ the health figures; connLock_ is taken first where they nest. Record
 * requests are refused until Init has succeeded. A holder gives callers the current engine under a
 * shared lock, so replacing or stopping it waits for calls under way.
 */
#include "API/JobPersist/JobPersistenceEngine.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <system_error>
#include <vector>

#include "API/Geometry/CoverageLine.h"
#include "API/Geometry/GridMap.h"
#include "API/Config_Stuff/DBConnection.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobShapes.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Platform/Clock.h"
#include "API/Platform/Files.h"
#include "API/Platform/Numbers.h"

namespace fs = std::filesystem;

namespace {

// Table order of creation, existence checks and counting.
constexpr eJobObjectType kTableOrder[kJobObjectTypeCount] = {
    ejot_JOB,      ejot_BOUNDARY, ejot_COVERAGE, ejot_RUNLINE, ejot_PARRUNLINE, ejot_RATEMAP,
    ejot_MPOINT,   ejot_OBSTACLE, ejot_SUMMARY,  ejot_SUNDRY,  ejot_SECTION,    ejot_WEATHER,
    ejot_BIN,      ejot_BINPROD,  ejot_NAMETAG,  ejot_BATCH};

// Columns of the older bin table that the migration copies from.
const std::vector<std::string> kOldBinColumns = {"Id",      "JobId",     "TargetRate", "RateStep", "TankMax",
                                                 "BinNum",  "CalFactor", "Counts",     "CalSpeed"};

constexpr int64_t kFailureLogIntervalMs = 1000;

// Cuts a comma list into names without the blanks around them: "Id, JobId" gives "Id" and "JobId".
// The loop also runs with start equal to the size, so a trailing comma leads to one more empty
// part, which is dropped like any other empty part.
std::vector<std::string> SplitColumnList(const std::string& list) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string part = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        while (!part.empty() && part.front() == ' ') part.erase(part.begin());
        while (!part.empty() && part.back() == ' ') part.pop_back();
        if (!part.empty()) out.push_back(part);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

// Ignores case for the letters A to Z only and does not depend on the locale, which is how SQLite
// itself matches column names: "JOBID" equals "JobId".
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Column names of a table in file order; empty when the table is missing.
// False only when the query itself failed (`error` then holds SQLite's text).
bool TableColumns(sqlite3* db, const char* table, std::vector<std::string>& out, std::string& error) {
    // The caller may pass a vector that still holds another table's columns, as CheckTables does
    // when it turns from BinData2 to BinData.
    out.clear();
    std::string sql = std::string("PRAGMA table_info(") + table + ");";
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        sqlite3_finalize(stmt);
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const unsigned char* name = sqlite3_column_text(stmt, 1);
        out.emplace_back(name ? reinterpret_cast<const char*>(name) : "");
    }
    if (rc != SQLITE_DONE) error = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE;
}

std::string Describe(const std::vector<std::string>& columns) {
    std::string s;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i) s += ", ";
        s += columns[i];
    }
    return s;
}

uint32_t CellOf(double v) { return GridCellOf(v); }

// Unpacks a stored status into two flags: 1 sets Flag1, 2 sets Flag2 and 3 sets both. Any other
// value clears both, so the status is not a bit mask: 5 sets neither, although its lowest bit is
// set.
void SetStatusFlags(CLine& line, int32_t status) {
    line.Flag1 = (status == 1 || status == 3) ? 1 : 0;
    line.Flag2 = (status == 2 || status == 3) ? 1 : 0;
    line.Colour = 0xff0000;
}

// Makes an object of the record's own class from its type code, then lets Assign fill it. The
// result belongs to the caller and does not depend on how long the original lives. Null when no
// object can be made for the type.
CJobPersistObject* CopyOf(const CJobPersistObject& record) {
    CJobPersistObject* copy = CreateJobPersistObject(record.GetObjectType(), record.Id);
    if (copy) copy->Assign(record);
    return copy;
}

// Frees the packet's records and leaves the packet empty, so a second call on it finds nothing to
// free. Copying a packet copies its pointers only: of two copies, such as the queue's front and
// the one being run, exactly one may be passed here.
void DestroyPacket(SPacket& p) {
    DestroyJobPersistObject(p.Record);
    p.Record = nullptr;
    for (CJobPersistObject* row : p.Rows) DestroyJobPersistObject(row);
    p.Rows.clear();
}
}  // namespace

fs::path JobFolderOf(const fs::path& dataRoot) { return dataRoot / "Jobs"; }

// Cuts after the last slash of either kind: "a\b/c.x" gives "c.x". A path that ends in a slash
// gives an empty name, which the two functions below turn into an empty path.
std::string JobFileNamePart(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The folder in the given path is dropped and the Jobs folder under dataRoot is used instead, so a
// path stored before the data was moved still resolves. The file need not exist.
fs::path ResolveJobFile(const fs::path& dataRoot, const std::string& filePathName) {
    const std::string name = JobFileNamePart(filePathName);
    if (name.empty()) return {};
    return JobFolderOf(dataRoot) / name;
}

// Replaces what follows the last dot: "a.b.c" gives "a.b.BMP", and a name without a dot just gains
// ".BMP".
fs::path ResolveJobPreview(const fs::path& dataRoot, const std::string& filePathName) {
    std::string name = JobFileNamePart(filePathName);
    if (name.empty()) return {};
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    return JobFolderOf(dataRoot) / (name + ".BMP");
}

// ---------------------------------------------------------------------------
// Construction and lifecycle

CJobPersistenceEngine::CJobPersistenceEngine(const fs::path& folder, std::string& fileName, CWorkCollection* work,
                                             CJobCollection* jobs)
    : folder_(folder), work_(work), jobs_(jobs) {
    // Settles the collections and the name but opens no database; Init does that later on the
    // engine's thread. An exception is kept as an error text and failed_, and Init does not open a
    // file while failed_ is set.
    try {
        // The given collection comes first, then the global one, and last an empty one owned by
        // this engine, so the header and loading code can use jobs_ without testing it.
        if (!jobs_) jobs_ = JobCollection;
        if (!jobs_) {
            ownJobs_ = std::make_unique<CJobCollection>();
            jobs_ = ownJobs_.get();
        }
        if (fileName.empty()) {
            MakeNewFileName(fileName);
            // Remembers that the name was made up here. Only such a name may be exchanged for
            // another one by CreateJobFile when some other job has taken it.
            generatedName_ = true;
        } else {
            // A stored path may carry either separator; only its file part counts.
            fileName = JobFileNamePart(fileName);
            // A name given together with a work collection is a job to be loaded, so
            // OpenOrCreateFile treats its absence as an error. Without a work collection a file of
            // the given name may be created.
            loadingNamedFile_ = work_ != nullptr;
        }
        fileName_ = fileName;
        std::error_code ec;
        fileExisted_ = !fileName_.empty() && fs::exists(folder_ / fileName_, ec);
        // An existing file without a work collection is opened and checked, but its rows are not
        // loaded, as there is nowhere to put the lines and polygons.
        loadFlag_ = work_ != nullptr && fileExisted_;
    } catch (...) {
        ReportError(AV_REPORT_EXCEPTION());
        failed_ = true;
    }
}

// The holder may have called Close already. A second call then finds the thread ended, no
// connection and an empty queue, and changes nothing. Exceptions are caught because one that
// leaves a destructor ends the program.
CJobPersistenceEngine::~CJobPersistenceEngine() {
    try {
        Close();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

// Works in a fixed order: tell the thread to end, wait for it, run the rest of the queue on the
// calling thread, then close the connection and free what is left. Draining starts only after the
// thread has been joined, so two threads never take packets from the front at once.
void CJobPersistenceEngine::Close(CHeldFileWait* wait) {
    // A held file is waited for a bounded time in all, not a busy time-out
    // for every queued write; the thread's write under way takes it too.
    CHeldFileWait own;
    CHeldFileWait& held = wait ? *wait : own;
    // OnBusy reads this pointer, also on the engine's thread. While it is set, waiting for a held
    // file goes by this one shared wait and not by a new time-out for each statement.
    closeWait_ = &held;
    try {
        terminate_ = true;
        {
            // Taking the lock for a moment orders terminate_ against the thread's own test of it:
            // the thread either sees the flag or is already waiting and gets the notification.
            // Without this the wake-up could fall between test and wait, and the thread would
            // sleep on for up to a second.
            std::lock_guard<std::mutex> q(queueLock_);
        }
        wake_.notify_all();
        // The thread's write under way may wait for a held file: shown here.
        while (started_ && !threadEnded_.load() && thread_.get_id() != std::this_thread::get_id()) {
            held.ShowOtherThreadWaiting();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Stop();
        DrainQueue();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
    std::lock_guard<std::mutex> c(connLock_);
    CloseConnection();
    // Cleared after the connection is closed and before the function returns, because it may point
    // to the local object above.
    closeWait_ = nullptr;
    std::lock_guard<std::mutex> q(queueLock_);
    if (!queue_.empty()) {
        WriteToLogFile("Job store: " + platform::FormatUInt(queue_.size()) +
                       " queued requests could not be written (no job file open): " + fileName_);
    }
    // DrainQueue returns at once without a connection, so the requests are still here. Their
    // records are noted as missing before they are freed, since NotePacketMissing reads their type
    // and Id.
    for (SPacket& p : queue_) {
        NotePacketMissing(p);
        DestroyPacket(p);
    }
    queue_.clear();
}

// Names the file after the local time to the second and adds _1, _2 and so on while a file of that
// name exists. The check reserves nothing: CreateJobFile must still cope with a name that is taken
// later. On failure the name comes back empty and failed_ is set.
void CJobPersistenceEngine::MakeNewFileName(std::string& fileName) {
    try {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char stem[32];
        std::strftime(stem, sizeof stem, "%Y%m%d%H%M%S", &local);
        std::error_code ec;
        if (!fs::exists(folder_, ec)) fs::create_directories(folder_, ec);
        // Looks at what is there now and not at the error of the call above: a folder that another
        // program made in between will do, while a plain file of that name will not.
        if (!fs::is_directory(folder_, ec)) {
            ReportError("Could not create file directory");
            failed_ = true;
            fileName.clear();
            return;
        }
        for (uint32_t n = 0;; ++n) {
            std::string name = stem;
            if (n > 0) {
                // Appended apart: GCC 12 warns falsely (-Wrestrict) on "_" + string here.
                name += '_';
                name += platform::FormatUInt(n);
            }
            name += ".";
            name += kJobFileExtension;
            if (!fs::exists(folder_ / name, ec)) {
                fileName = name;
                return;
            }
        }
    } catch (const std::exception& e) {
        ReportError(e.what());
        failed_ = true;
        fileName.clear();
    }
}

// An engine is started once. The flag stays set after the thread has ended, so a later call
// returns false and does not start it again.
bool CJobPersistenceEngine::Start() {
    if (started_) return false;
    started_ = true;
    thread_ = std::thread([this] { Execute(); });
    return true;
}

// Lets the request under way finish and leaves the queued ones for Close to run. Called on the
// engine's own thread it only sets the flag, since a thread cannot join itself.
void CJobPersistenceEngine::Stop() {
    terminate_ = true;
    {
        std::lock_guard<std::mutex> q(queueLock_);
    }
    wake_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

// ---------------------------------------------------------------------------
// Public requests

bool CJobPersistenceEngine::Save(const CJobPersistObject* record) {
    // True means that a copy is queued, not that it is in the file. Whether the write succeeded
    // shows later in GetHealth and GetErrorText.
    return Queue(ejso_SAVE, record, "Trying to save without being initialised");
}

bool CJobPersistenceEngine::Update(const CJobPersistObject* record) {
    return Queue(ejso_UPDATE, record, "Trying to update without being initialised");
}

bool CJobPersistenceEngine::DeleteAll(const CJobPersistObject* record) {
    // Only the record's class matters; without one there is no table to empty.
    if (!record) {
        ReportError("Recieved packet was NULL");
        return false;
    }
    return Queue(ejso_DELETE_ALL, record, "Trying to delete all without being initialised");
}

bool CJobPersistenceEngine::ReplaceAll(const CJobPersistObject& table,
                                       const std::vector<const CJobPersistObject*>& rows) {
    // Checked before anything is queued: each row is inserted into the table of its own class,
    // while only the table of the first argument is emptied, so a row of another kind would be
    // added to a table that keeps its old rows.
    for (const CJobPersistObject* row : rows) {
        if (!row || row->GetObjectType() != table.GetObjectType()) {
            ReportError("Replacement rows of another kind");
            return false;
        }
    }
    return Queue(ejso_REPLACE_ALL, &table, "Trying to replace rows without being initialised", &rows);
}

// Copies the record and the rows into a packet and hands it to the thread; the caller keeps its
// own objects and may change them at once. A null record is let through here and reported when the
// packet runs. If a copy cannot be made, nothing is queued.
bool CJobPersistenceEngine::Queue(eJobStoreOp op, const CJobPersistObject* record, const char* refusal,
                                  const std::vector<const CJobPersistObject*>* rows) {
    // Declared outside the try so that the handler below can free the copies made before an
    // exception.
    SPacket p;
    try {
        if (!initialised_) {
            ReportError(refusal);
            return false;
        }
        // The copies are made before taking the lock: queuing never waits on
        // more than the queue itself.
        p.Operation = op;
        if (record && !(p.Record = CopyOf(*record))) return false;
        if (rows) {
            p.Rows.reserve(rows->size());
            for (const CJobPersistObject* row : *rows) {
                p.Rows.push_back(CopyOf(*row));
                if (!p.Rows.back()) {
                    DestroyPacket(p);
                    return false;
                }
            }
        }
        {
            std::lock_guard<std::mutex> q(queueLock_);
            // Numbered under the lock that also orders the queue, so the numbers rise in the order
            // in which the requests run.
            p.Sequence = ++sequence_;
            queue_.push_back(std::move(p));
        }
        wake_.notify_one();
        return true;
    } catch (...) {
        DestroyPacket(p);
        ReportError(AV_REPORT_EXCEPTION());
        return false;
    }
}

// Commits on the caller's thread and waits for the request under way to let go of connLock_. It
// covers requests that have already run; those still queued are not part of it. False also when no
// transaction is open.
bool CJobPersistenceEngine::Commit() {
    std::lock_guard<std::mutex> c(connLock_);
    return CommitLocked();
}

// Zero means that no request waits or runs. The writes of the last ones may still be in an open
// transaction, so it does not mean that they are in the file.
int32_t CJobPersistenceEngine::GetQueueLength() const {
    if (!initialised_) return 0;
    std::lock_guard<std::mutex> q(queueLock_);
    return static_cast<int32_t>(queue_.size());
}

std::string CJobPersistenceEngine::GetFileName() const {
    if (!initialised_) return std::string();
    // CreateJobFile may exchange the name on the engine's thread while it initialises, hence the
    // lock around the copy.
    std::lock_guard<std::mutex> q(queueLock_);
    return fileName_;
}

fs::path CJobPersistenceEngine::GetFilePath() const {
    std::lock_guard<std::mutex> q(queueLock_);
    return folder_ / fileName_;
}

std::string CJobPersistenceEngine::GetErrorText() const {
    std::lock_guard<std::mutex> e(errorLock_);
    return errorText_;
}

int64_t CJobPersistenceEngine::NowMs() const { return (clock_ ? *clock_ : platform::SystemClock()).NowMs(); }

// Copies the lasting figures, then lays the present state over the copy. An overdue commit marks
// only the copy as failing, so that mark is gone once a commit succeeds, while the stored counters
// stay.
SJobStoreHealth CJobPersistenceEngine::GetHealth() const {
    SJobStoreHealth h;
    {
        std::lock_guard<std::mutex> e(errorLock_);
        h = health_;
    }
    // Writes acknowledged and still not in the file past the time bound and
    // its grace: failing now, whatever the lasting counters say.
    {
        const int64_t age = OverdueAgeMs();
        if (age >= 0) {
            h.CommitOverdue = true;
            h.Failing = true;
            h.LastFailure = "JOB STORE: " + platform::FormatUInt(uncommittedWrites_.load()) +
                            " recorded writes have not reached the job file for " + platform::FormatInt(age / 1000) +
                            " s; saving keeps failing" + (h.LastFailure.empty() ? "" : " (" + h.LastFailure + ")");
        }
    }
    return h;
}

// Age of the oldest write that is not committed, or -1 when there is none or it is still within
// the commit interval plus the grace. If the two came to 10 s together, an age of 10000 ms would
// give -1 and one of 10001 ms would be returned. It reads atomics only and needs no lock.
int64_t CJobPersistenceEngine::OverdueAgeMs() const {
    const int64_t since = oldestUncommittedMs_.load();
    if (since < 0) return -1;
    const int64_t age = NowMs() - since;
    return age > commitIntervalMs_.load() + kCommitGraceMs ? age : -1;
}

// Tells whether writing fails at present. This differs from health_.Failing, which stays set after
// a failure: writingFails_ is cleared by the next write or commit that reaches the file.
bool CJobPersistenceEngine::IsFailing() const {
    {
        std::lock_guard<std::mutex> e(errorLock_);
        if (writingFails_) return true;
    }
    return OverdueAgeMs() >= 0;
}

void CJobPersistenceEngine::NoteWriteReachedFile() {
    std::lock_guard<std::mutex> e(errorLock_);
    writingFails_ = false;
}

// SQLite calls this when a lock is held by someone else. A nonzero result makes it try again, zero
// makes the statement fail as busy. The count starts at 0 for each new wait, which is the moment
// the start times are taken.
int CJobPersistenceEngine::OnBusy(void* self, int tries) {
    auto* engine = static_cast<CJobPersistenceEngine*>(self);
    try {
        if (CHeldFileWait* wait = engine->closeWait_.load()) return wait->OnBusy(engine->GetFilePath(), tries) ? 1 : 0;
        // Called with the connection's lock held: busySince* are the writer's.
        // The other program lives in real time, the engine's clock may run
        // ahead of it (a replay's): whichever has passed the bound ends it.
        const int64_t now = engine->NowMs();
        const auto steadyNow = std::chrono::steady_clock::now();
        if (tries == 0) {
            engine->busySinceMs_ = now;
            engine->busySinceSteady_ = steadyNow;
        }
        // The longer of the two measures counts: 200 ms on the engine's clock and 900 ms on the
        // steady one make 900 ms waited.
        const std::chrono::milliseconds waited =
            std::max(std::chrono::milliseconds(now - engine->busySinceMs_),
                     std::chrono::duration_cast<std::chrono::milliseconds>(steadyNow - engine->busySinceSteady_));
        if (BusyWaitStep(waited, std::chrono::milliseconds(kBusyTimeoutMs))) return 1;
        // This write cannot land: the store fails now (the run screen's
        // alarm), not only once the write retried outside a transaction has
        // waited as long again or the grace has passed; the next write that
        // reaches the file clears it.
        {
            std::lock_guard<std::mutex> e(engine->errorLock_);
            engine->writingFails_ = true;
        }
        return 0;
    } catch (...) {
        // An exception must not travel through SQLite's C code, so it is reported here and the
        // wait is given up.
        AV_REPORT_EXCEPTION();
        return 0;
    }
}

// Only the first write of a stretch sets the time. Later ones raise the count but leave the age
// alone, so a steady flow of new writes cannot hide that the oldest one is still waiting.
void CJobPersistenceEngine::NoteUncommittedWrite(uint32_t writes) {
    if (oldestUncommittedMs_.load() < 0) oldestUncommittedMs_ = NowMs();
    uncommittedWrites_ += writes;
}

// Called after a commit, a rollback and a close alike, since in each case no write is waiting any
// more. Clearing the logged flag lets the next stretch of failing commits be logged once again.
void CJobPersistenceEngine::NoteTransactionEnded() {
    oldestUncommittedMs_ = -1;
    uncommittedWrites_ = 0;
    overdueLogged_ = false;
}

void CJobPersistenceEngine::SetCommitObserver(std::function<void()> observer) {
    std::lock_guard<std::mutex> o(observerLock_);
    commitObserver_ = std::move(observer);
}

void CJobPersistenceEngine::NotifyCommitted() {
    try {
        // The observer runs with observerLock_ held, on the committing thread, which also holds
        // connLock_. It must not call this engine's Commit or SetCommitObserver, as each would
        // wait for a lock its own thread holds.
        std::lock_guard<std::mutex> o(observerLock_);
        if (commitObserver_) commitObserver_();
    } catch (...) {
        AV_REPORT_EXCEPTION();  // the commit stands whatever the observer did
    }
}

void CJobPersistenceEngine::ReportError(const std::string& text) {
    std::lock_guard<std::mutex> e(errorLock_);
    // The first text is kept, so a general one such as "Failed internal init" does not cover the
    // cause that was reported before it.
    if (errorText_.empty()) errorText_ = text;
}

// ---------------------------------------------------------------------------
// Thread body

void CJobPersistenceEngine::Execute() {
    // Sets threadEnded_ whichever way the function is left, the early return included. Close polls
    // that flag before it joins, and would go on polling if one way out forgot it.
    struct SEnded {
        std::atomic<bool>& Flag;
        ~SEnded() { Flag = true; }
    } ended{threadEnded_};
    try {
        // Opening and loading happen on this thread, so Start returns before either is done.
        // Callers learn the outcome from IsInitialised and HasFailed.
        if (!Init()) {
            failed_ = true;
            return;
        }
        startTime_ = static_cast<int64_t>(std::time(nullptr));
        totalStepMs_ = 0;
        lastStepMs_ = 0;
        longestStepMs_ = 0;
        const int64_t startMs = NowMs();

        while (!terminate_) {
            try {
                SPacket packet;
                bool have = false;
                {
                    std::unique_lock<std::mutex> q(queueLock_);
                    if (queue_.empty()) {
                        // Wake at the latest when the open transaction reaches
                        // its time bound, so an idle queue still commits.
                        int64_t waitMs = 1000;
                        {
                            const int64_t since = openTxSinceMs_.load();
                            if (since >= 0) {
                                // With a bound of 5000 ms, a transaction opened 4700 ms ago is due
                                // in 300 ms. One that is past its bound gives a negative number,
                                // which is raised to 1 ms below, so that a commit that keeps
                                // failing is retried with a pause and not in a tight loop.
                                const int64_t due = since + commitIntervalMs_.load() - NowMs();
                                waitMs = std::max<int64_t>(1, std::min<int64_t>(waitMs, due));
                            }
                        }
                        wake_.wait_for(q, std::chrono::milliseconds(waitMs),
                                       [&] { return terminate_.load() || !queue_.empty(); });
                    }
                    // What is still queued is left where it is; DrainQueue runs it on the closing
                    // thread.
                    if (terminate_) break;
                    if (!queue_.empty()) {
                        packet = queue_.front();  // stays counted until it has run
                        have = true;
                    }
                }
                if (!have) {
                    MaybeIdleCommit();
                    continue;
                }

                stopwatch_.Start();
                try {
                    std::lock_guard<std::mutex> c(connLock_);
                    try {
                        RunPacketLocked(packet);
                    } catch (...) {
                        // Noted inside the scope of connLock_, because missing_ has no lock of its
                        // own. That is the reason for the inner try; the outer one then drops the
                        // request.
                        NotePacketMissing(packet);
                        throw;
                    }
                } catch (...) {
                    AV_REPORT_EXCEPTION();  // the request is dropped, never retried forever
                }
                bool empty;
                {
                    std::lock_guard<std::mutex> q(queueLock_);
                    // The front is still the packet that was run: others only append at the back,
                    // and DrainQueue starts after this thread has ended. The records are freed
                    // afterwards through the local copy, which holds the same pointers.
                    queue_.pop_front();
                    empty = queue_.empty();
                }
                DestroyPacket(packet);
                if (empty) MaybeIdleCommit();

                const int64_t step = stopwatch_.GetElapsedMs();
                lastStepMs_ = step;
                totalStepMs_ += step;
                if (step > longestStepMs_) longestStepMs_ = step;
                const int64_t seconds = (NowMs() - startMs) / 1000;
                // Milliseconds spent on requests divided by five times the seconds since the
                // start: 1500 ms within 100 s give 1500 / 500 = 3.000. During the first second the
                // result is 0, which avoids a division by zero.
                const double ratio =
                    seconds > 0 ? static_cast<double>(totalStepMs_.load()) / (5.0 * static_cast<double>(seconds)) : 0.0;
                SendFeedback(66, platform::FormatInt(longestStepMs_.load()) + " -- " + platform::FormatFixed(ratio, 3));
            } catch (...) {
                AV_REPORT_EXCEPTION();
            }
        }
    } catch (...) {
        AV_REPORT_EXCEPTION();
        // Counts as failed only when the initialisation had not finished. After that an exception
        // ends the thread, but the connection stays open and Close can still run the queue.
        failed_ = !initialised_;
    }
}

// The caller holds connLock_. The results are not needed here, since each of the writing methods
// reports and counts its own failure.
void CJobPersistenceEngine::RunPacketLocked(const SPacket& packet) {
    switch (packet.Operation) {
        case ejso_SAVE: SaveRecord(packet.Record); break;
        case ejso_UPDATE: UpdateRecord(packet.Record); break;
        case ejso_DELETE: DeleteRecord(packet.Record); break;
        case ejso_DELETE_ALL: DeleteAllRecords(packet.Record); break;
        case ejso_REPLACE_ALL: ReplaceAllRecords(packet.Record, packet.Rows); break;
    }
}

// Runs the remaining requests on the closing thread. They share one transaction until WriteRecord
// commits it for its count, after which the next write opens another. A request that throws is
// noted as missing and does not keep the later ones from running.
void CJobPersistenceEngine::DrainQueue() {
    std::lock_guard<std::mutex> c(connLock_);
    if (!db_) return;
    bool pending;
    {
        std::lock_guard<std::mutex> q(queueLock_);
        pending = !queue_.empty();
    }
    // A file that failed its checks gets no transaction at all: even an empty
    // one would write a header into a zero-length file.
    if (pending && !transactionOpen_) BeginTransactionLocked();
    for (;;) {
        SPacket packet;
        {
            std::lock_guard<std::mutex> q(queueLock_);
            if (queue_.empty()) break;
            packet = queue_.front();
        }
        try {
            RunPacketLocked(packet);
        } catch (...) {
            NotePacketMissing(packet);
            AV_REPORT_EXCEPTION();
        }
        {
            std::lock_guard<std::mutex> q(queueLock_);
            queue_.pop_front();
        }
        DestroyPacket(packet);
    }
    if (transactionOpen_ && !CommitLocked()) {
        // One more try: a reader may have held the file for a moment.
        CommitLocked();
    }
}

// ---------------------------------------------------------------------------
// Writing (the caller holds connLock_)

bool CJobPersistenceEngine::SaveRecord(CJobPersistObject* record) { return WriteRecord(record, ejso_SAVE); }
bool CJobPersistenceEngine::UpdateRecord(CJobPersistObject* record) { return WriteRecord(record, ejso_UPDATE); }
bool CJobPersistenceEngine::DeleteRecord(CJobPersistObject* record) { return WriteRecord(record, ejso_DELETE); }

// Runs one insert, update or delete. True means that SQLite accepted the statement; inside a
// transaction the write is in the file only after the COMMIT. On failure the record is noted as
// missing and the transaction is checked, as the error may have ended it.
bool CJobPersistenceEngine::WriteRecord(CJobPersistObject* record, eJobStoreOp op) {
    try {
        if (!record) {
            ReportError("Recieved packet was NULL");
            return false;
        }
        if (!transactionOpen_) BeginTransactionLocked();
        bool ok = false;
        const char* failure = "";
        switch (op) {
            case ejso_SAVE:
                ok = db_ && record->Insert(Statements());
                failure = "Failed to save record";
                break;
            case ejso_UPDATE:
                ok = db_ && record->Update(Statements());
                failure = "Failed to update record";
                break;
            default:
                ok = db_ && record->Delete(Statements());
                failure = "Failed to delete record";
                break;
        }
        if (ok) {
            ++writeCounter_;
            if (transactionOpen_) NoteUncommittedWrite();
            else NoteWriteReachedFile();  // a statement of its own: in the file now
            // An update of a row the file lacks changes nothing: still missing.
            if (op != ejso_UPDATE || sqlite3_changes(db_) > 0) NoteRecordWritten(*record);
        } else {
            ReportError(failure);
            // SQLite's message belongs to the latest call on the connection, so it is read here
            // before another statement runs.
            NoteWriteFailure(std::string(failure) + " " + record->GetTableName() + " Id " +
                             platform::FormatUInt(record->Id) + ": " + (db_ ? sqlite3_errmsg(db_) : "no connection"));
            // This record is not in transactionKeys_, because its write failed, so it is noted by
            // itself. CheckTransactionLost then adds the records written earlier if SQLite has
            // rolled the transaction back.
            NoteRecordMissing(record);
            CheckTransactionLost(failure);
        }
        // >= rather than ==: a COMMIT that failed is tried again with the next write.
        if (transactionOpen_ && writeCounter_ >= kWritesPerTransaction) CommitLocked();
        return ok;
    } catch (...) {
        ReportError(AV_REPORT_EXCEPTION());
        return false;
    }
}

bool CJobPersistenceEngine::DeleteAllRecords(CJobPersistObject* record) {
    try {
        if (!record) {
            ReportError("Recieved packet was NULL");
            return false;
        }
        // Commits the earlier writes first, so that a failing DELETE that ends its transaction
        // does not take them along. The emptying is committed at the end of this method and does
        // not wait for the next batch.
        if (transactionOpen_) CommitLocked();
        BeginTransactionLocked();
        const std::string sql = std::string("DELETE FROM ") + record->GetTableName() + ";";
        std::string error;
        const bool ok = ExecSql(sql.c_str(), &error);
        if (ok && transactionOpen_) NoteUncommittedWrite();
        if (ok) NoteTableWritten(record->GetObjectType());
        if (!ok) {
            ReportError(error);
            NoteWriteFailure("Failed to empty " + std::string(record->GetTableName()) + ": " + error);
            CheckTransactionLost("DELETE FROM");
        }
        if (transactionOpen_) CommitLocked();
        return ok;
    } catch (...) {
        ReportError(AV_REPORT_EXCEPTION());
        return false;
    }
}

// Empties the table and inserts the new rows under a savepoint, then commits. When a step fails,
// going back to the savepoint restores the old rows but keeps earlier writes of the same
// transaction, which a full ROLLBACK would discard.
bool CJobPersistenceEngine::ReplaceAllRecords(CJobPersistObject* table, const std::vector<CJobPersistObject*>& rows) {
    try {
        if (!table) {
            ReportError("Recieved packet was NULL");
            return false;
        }
        // Inside the open transaction when there is one; a savepoint of its
        // own otherwise (BEGIN refused): the rows go in whole or not at all.
        if (!transactionOpen_) BeginTransactionLocked();
        std::string error;
        if (!ExecSql("SAVEPOINT replace_all;", &error)) {
            ReportError(error);
            NoteWriteFailure("Failed to replace " + std::string(table->GetTableName()) + ": " + error);
            for (const CJobPersistObject* row : rows) NoteRecordMissing(row);
            return false;
        }
        const std::string sql = std::string("DELETE FROM ") + table->GetTableName() + ";";
        bool ok = ExecSql(sql.c_str(), &error);
        const CJobPersistObject* failed = nullptr;
        for (CJobPersistObject* row : rows) {
            if (!ok) break;
            if (!row->Insert(Statements())) {
                ok = false;
                failed = row;
                error = sqlite3_errmsg(db_);
            }
        }
        // Without an outer transaction the SAVEPOINT has started one itself and this RELEASE is
        // its commit, so it can fail like a COMMIT, for instance because the file is held.
        if (ok) ok = ExecSql("RELEASE replace_all;", &error);
        if (ok) {
            // The DELETE counts as a write as well: 14 rows add 15.
            writeCounter_ += static_cast<uint32_t>(rows.size()) + 1;
            if (transactionOpen_) NoteUncommittedWrite(static_cast<uint32_t>(rows.size()) + 1);
            NoteTableWritten(table->GetObjectType());
            // While a transaction is open this also puts the rows into transactionKeys_, so they
            // are noted as missing if the COMMIT below ends in a rollback.
            for (const CJobPersistObject* row : rows) NoteRecordWritten(*row);
        } else {
            for (const CJobPersistObject* row : rows) NoteRecordMissing(row);
            const std::string what = "Failed to replace " + std::string(table->GetTableName()) +
                                     (failed ? " at Id " + platform::FormatUInt(failed->Id) : std::string()) + ": " +
                                     error;
            ReportError(what);
            NoteWriteFailure(what);
            CheckTransactionLost("replacing rows");
            // The old rows stay: back to the savepoint, or the savepoint's
            // own transaction ended.
            if (sqlite3_get_autocommit(db_) == 0) {
                // ROLLBACK TO undoes the changes but leaves the savepoint in place; the RELEASE
                // after it removes it, so the next replacement does not nest inside it.
                if (transactionOpen_) ExecSql("ROLLBACK TO replace_all; RELEASE replace_all;");
                else ExecSql("ROLLBACK;");
            }
        }
        // The new rows reach the file now, not with the next batch.
        if (transactionOpen_) CommitLocked();
        return ok;
    } catch (...) {
        ReportError(AV_REPORT_EXCEPTION());
        return false;
    }
}

// Called when the queue is empty, after a wait or after the last request. Without it the last few
// writes would stay in an open transaction, out of the file, for as long as no new request came. A
// failed commit is tried again on the next call.
void CJobPersistenceEngine::MaybeIdleCommit() {
    std::lock_guard<std::mutex> c(connLock_);
    if (!transactionOpen_) return;
    if (writeCounter_ >= kWritesPerTransaction || NowMs() - transactionStartMs_ >= commitIntervalMs_.load()) {
        if (CommitLocked() || overdueLogged_) return;
        const SJobStoreHealth h = GetHealth();
        if (h.CommitOverdue) {
            // Once per stretch of failing commits; the health keeps saying it.
            overdueLogged_ = true;
            WriteToLogFile(h.LastFailure);
            SendErrorFeedback("CJobPersistenceEngine", h.LastFailure);
        }
    }
}

CJobStatements& CJobPersistenceEngine::Statements() {
    // Prepared statements belong to the connection that made them, so another db_ gets a new set.
    // CloseConnection and MoveUnfinishedFileAside drop the set before closing, since a later
    // connection could get the same address and pass this comparison.
    if (!statements_ || statements_->Db() != db_) statements_ = std::make_unique<CJobStatements>(db_);
    return *statements_;
}

bool CJobPersistenceEngine::ExecSql(const char* sql, std::string* error) {
    if (!db_) {
        if (error) *error = "No job file open";
        return false;
    }
    char* err = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
    // SQLite may leave err null although the call failed, for instance when memory for the text
    // ran out; the connection's own message is used then.
    if (rc != SQLITE_OK && error) *error = err ? err : sqlite3_errmsg(db_);
    sqlite3_free(err);
    return rc == SQLITE_OK;
}

bool CJobPersistenceEngine::BeginTransactionLocked() {
    std::string error;
    // IMMEDIATE asks for the write lock now. A file held by another program then shows here,
    // before a write has been acknowledged, and not at the first statement inside the transaction.
    if (ExecSql("BEGIN IMMEDIATE;", &error)) {
        writeCounter_ = 0;
        transactionKeys_.clear();
        transactionOpen_ = true;
        transactionStartMs_ = NowMs();
        // The same time as an atomic: Execute reads it under queueLock_ to work out how long it
        // may sleep, and does not take connLock_ for that.
        openTxSinceMs_ = transactionStartMs_;
        return true;
    }
    // The write then runs on its own, outside a transaction.
    ReportError(error);
    // Counted as a transaction failure, not as a failed record, because the write that follows may
    // still reach the file by itself.
    NoteWriteFailure("BEGIN failed: " + error, false);
    return false;
}

bool CJobPersistenceEngine::CommitLocked() {
    if (!transactionOpen_ || !db_) return false;
    std::string error;
    if (ExecSql("COMMIT;", &error)) {
        writeCounter_ = 0;
        transactionKeys_.clear();
        transactionOpen_ = false;
        openTxSinceMs_ = -1;
        NoteTransactionEnded();
        NoteWriteReachedFile();
        NotifyCommitted();
        return true;
    }
    // When the file is merely held, SQLite keeps the transaction and its writes, so the flags and
    // counters stay as they are and a later call commits them. CheckTransactionLost deals with the
    // other case, in which SQLite has ended the transaction.
    ReportError(error);
    NoteWriteFailure("COMMIT failed: " + error, false);
    CheckTransactionLost("COMMIT");
    return false;
}

// After SQLITE_FULL, IOERR, NOMEM (or a ROLLBACK raised inside the file)
// SQLite may have rolled back the whole open transaction. The writes since
// BEGIN are then gone although each was acknowledged: say so loudly and keep
// it visible.
void CJobPersistenceEngine::CheckTransactionLost(const char* what) {
    // Autocommit is off while SQLite has a transaction open, so a result of 0 means that nothing
    // was lost. If it is on although transactionOpen_ is set, SQLite ended the transaction by
    // itself.
    if (!transactionOpen_ || !db_ || sqlite3_get_autocommit(db_) == 0) return;
    const uint32_t lost = writeCounter_;
    writeCounter_ = 0;
    transactionOpen_ = false;
    openTxSinceMs_ = -1;
    NoteTransactionEnded();
    // Has to come before the text is put together, which quotes the size of missing_ with these
    // records included.
    NoteRecordsMissing(transactionKeys_);
    // The failed write itself is counted missing already; the running count
    // is what the file lacks so far, so the line stays true where it is quoted.
    const std::string text = "JOB STORE: the open transaction was rolled back after \"" + std::string(what) +
                             "\" (" + (db_ ? sqlite3_errmsg(db_) : "") + "); " + platform::FormatUInt(lost) +
                             " acknowledged writes went with it; the last write of " +
                             platform::FormatUInt(missing_.size()) + " records has not reached " + fileName_ +
                             " so far";
    {
        std::lock_guard<std::mutex> e(errorLock_);
        health_.LostWrites += lost;
        health_.Failing = true;
        writingFails_ = true;
        health_.LastFailure = text;
    }
    WriteToLogFile(text);
    SendErrorFeedback("CJobPersistenceEngine", text);
}

// Every failure is counted; the log gets at most one line a second, with the
// number of lines held back since the last one.
void CJobPersistenceEngine::NoteWriteFailure(const std::string& text, bool recordStatement) {
    std::string line;
    {
        std::lock_guard<std::mutex> e(errorLock_);
        if (recordStatement) {
            ++health_.WriteFailures;
            health_.Failing = true;
            writingFails_ = true;
        }
        else ++health_.TransactionFailures;
        health_.LastFailure = text;
        const int64_t now = NowMs();
        // If a line was logged at 0 ms, failures at 300 and 600 ms are only counted, and one at
        // 1100 ms is logged with "2 more since the last line". The health figures above are
        // updated for each of them.
        if (now - lastFailureLogMs_ < kFailureLogIntervalMs) {
            ++suppressedFailureLogs_;
            return;
        }
        lastFailureLogMs_ = now;
        line = "Job store write failure #" + platform::FormatUInt(health_.WriteFailures + health_.TransactionFailures) + ": " + text;
        if (suppressedFailureLogs_ > 0) {
            line += " (" + platform::FormatUInt(suppressedFailureLogs_) + " more since the last line)";
            suppressedFailureLogs_ = 0;
        }
    }
    // Written after errorLock_ is released, so threads that ask for the health do not wait for the
    // log.
    WriteToLogFile(line);
    SendErrorFeedback("CJobPersistenceEngine", line);
}

// The type comes first, which keeps the records of one table next to each other in missing_.
// NoteTableWritten erases them as one range, and SortMissingByFile gets by with one statement per
// table.
CJobPersistenceEngine::TRecordKey CJobPersistenceEngine::KeyOf(const CJobPersistObject& record) {
    return {static_cast<uint8_t>(record.GetObjectType()), record.Id};
}

// The file holds the record as last asked (a delete: holds it no more).
void CJobPersistenceEngine::NoteRecordWritten(const CJobPersistObject& record) {
    const TRecordKey key = KeyOf(record);
    // Until the COMMIT the record is in the file only provisionally. Its key is kept so that a
    // rollback can put it back among the missing ones.
    if (transactionOpen_) transactionKeys_.push_back(key);
    if (missing_.erase(key) == 0) return;
    std::lock_guard<std::mutex> e(errorLock_);
    health_.LostRecords = static_cast<uint32_t>(missing_.size());
}

void CJobPersistenceEngine::NoteRecordsMissing(const std::vector<TRecordKey>& keys) {
    if (keys.empty()) return;
    missing_.insert(keys.begin(), keys.end());
    std::lock_guard<std::mutex> e(errorLock_);
    health_.LostRecords = static_cast<uint32_t>(missing_.size());
    health_.Failing = true;
    writingFails_ = true;
}

void CJobPersistenceEngine::NoteRecordMissing(const CJobPersistObject* record) {
    if (record) NoteRecordsMissing({KeyOf(*record)});
}

void CJobPersistenceEngine::NotePacketMissing(const SPacket& packet) {
    if (packet.Operation == ejso_DELETE_ALL) return;  // its table keeps rows: none is a record asked for
    // For a replacement the packet's Record only names the table; the records asked for are in
    // Rows.
    if (packet.Operation != ejso_REPLACE_ALL) NoteRecordMissing(packet.Record);
    for (const CJobPersistObject* row : packet.Rows) NoteRecordMissing(row);
}

// The table was emptied or replaced as asked: its earlier misses are moot.
void CJobPersistenceEngine::NoteTableWritten(eJobObjectType type) {
    // Keys from (type, 0) to (type, 4294967295) are all those of this table, since the Id has 32
    // bits.
    const auto first = missing_.lower_bound({static_cast<uint8_t>(type), 0u});
    const auto last = missing_.upper_bound({static_cast<uint8_t>(type), std::numeric_limits<uint32_t>::max()});
    if (first == last) return;
    missing_.erase(first, last);
    std::lock_guard<std::mutex> e(errorLock_);
    health_.LostRecords = static_cast<uint32_t>(missing_.size());
}

// Splits the missing records into those whose Id the file lacks and those it still holds as they
// were before the failed write. A row whose delete failed is still there, so it counts as stale.
// This needs db_ open, and the result replaces LostRecords, which until then counted both kinds
// together.
void CJobPersistenceEngine::SortMissingByFile() {
    if (!db_ || missing_.empty()) return;
    uint32_t absent = 0, stale = 0;
    bool headerStale = false;
    // No record type has this code, so the first key always prepares a statement.
    uint8_t preparedType = 0xff;
    sqlite3_stmt* stmt = nullptr;
    bool ok = true;
    for (const TRecordKey& key : missing_) {
        if (key.first != preparedType) {
            sqlite3_finalize(stmt);
            stmt = nullptr;
            preparedType = key.first;
            const std::string sql = std::string("SELECT 1 FROM ") + JobTableName(key.first) + " WHERE Id = ?;";
            if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
                ok = false;
                break;
            }
        }
        // The previous step may have stopped on a row, and SQLite refuses new values for a
        // statement that has not been reset.
        sqlite3_reset(stmt);
        sqlite3_bind_int64(stmt, 1, key.second);
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            ++stale;
            headerStale = headerStale || key.first == ejot_JOB;
        } else if (rc == SQLITE_DONE) {
            ++absent;
        } else {
            ok = false;
            break;
        }
    }
    const std::string why = ok ? std::string() : sqlite3_errmsg(db_);
    sqlite3_finalize(stmt);
    if (!ok) {
        // Unread, every one counts as lacking.
        WriteToLogFile("Job store: " + fileName_ + " could not be read back to tell its missing records from its stale ones: " + why);
        return;
    }
    std::lock_guard<std::mutex> e(errorLock_);
    health_.LostRecords = absent;
    health_.StaleRecords = stale;
    health_.HeaderStale = headerStale;
}

void CJobPersistenceEngine::CloseConnection() {
    if (db_ && transactionOpen_ && writeCounter_ > 0) {
        // Closing rolls an open transaction back: say so rather than lose it quietly.
        WriteToLogFile("JOB STORE: closing " + fileName_ + " with " + platform::FormatUInt(writeCounter_) +
                       " uncommitted writes; they are lost (" + sqlite3_errmsg(db_) + ")");
        {
            std::lock_guard<std::mutex> e(errorLock_);
            health_.LostWrites += writeCounter_;
            health_.Failing = true;
        }
        NoteRecordsMissing(transactionKeys_);
        writeCounter_ = 0;
    }
    transactionKeys_.clear();
    // Rolled back before the look-up below. This connection would otherwise see its own
    // uncommitted rows and count records as present that the closed file will not hold.
    if (db_ && sqlite3_get_autocommit(db_) == 0) ExecSql("ROLLBACK;");
    SortMissingByFile();
    // The statements are finalised before the connection they belong to is closed.
    statements_.reset();
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    transactionOpen_ = false;
    openTxSinceMs_ = -1;
    NoteTransactionEnded();
}

// ---------------------------------------------------------------------------
// Initialisation

bool CJobPersistenceEngine::Init() {
    if (initialised_) return true;
    bool ok = false;
    try {
        // Held for the whole opening and loading, so a Commit or Close on another thread waits
        // until the load has ended.
        std::lock_guard<std::mutex> c(connLock_);
        if (!fileName_.empty() && !failed_ && OpenOrCreateFile()) {
            ok = loadFlag_ ? LoadJob() : true;
            if (ok && work_) NoteRecordedVolume();
        }
    } catch (...) {
        ReportError(AV_REPORT_EXCEPTION());
        ok = false;
    }
    if (ok) {
        // Set last: Queue accepts requests from here on, when the file has passed its checks and
        // the stored rows are in the collections.
        initialised_ = true;
        return true;
    }
    ReportError("Failed internal init");
    failed_ = true;
    return false;
}

void CJobPersistenceEngine::NoteRecordedVolume() {
    // As a start after a cut reads the file (ReadRecordedVolume): the
    // tank's note and that start count the records in the same measure.
    sqlite3_stmt* s = nullptr;
    double litres = 0.0;
    // total() gives 0.0 for a table without rows, where sum() would give null. A new job therefore
    // reads as a volume of 0 and not as a failure.
    bool read = sqlite3_prepare_v2(db_, "SELECT total(Bin1VolUsed) FROM CoverageData;", -1, &s, nullptr) == SQLITE_OK &&
                sqlite3_step(s) == SQLITE_ROW;
    if (read) litres = sqlite3_column_double(s, 0);
    sqlite3_finalize(s);
    read = read && std::isfinite(litres);
    if (!read) WriteToLogFile("the applied volume of the job file " + (folder_ / fileName_).string() + " cannot be read");
    // After a failed reading the path is passed empty, so that the number, 0 or not finite, is not
    // tied to this file.
    work_->SetRecordedVolume(read ? folder_ / fileName_ : fs::path(), litres);
}

bool CJobPersistenceEngine::OpenOrCreateFile() {
    if (fileExisted_) {
        if (!OpenJobFile()) return false;
    } else {
        if (loadingNamedFile_) {
            // Never make an empty job in place of one that went missing.
            ReportError("Job file not found");
            WriteToLogFile("Job file not found: " + (folder_ / fileName_).string());
            failed_ = true;
            return false;
        }
        if (!CreateJobFile()) return false;
    }
    for (eJobObjectType type : kTableOrder) {
        std::unique_ptr<CJobPersistObject> probe(CreateJobPersistObject(type, 0));
        if (!probe->TableExists(db_)) {
            WriteToLogFile(std::string("Job file lacks table ") + probe->GetTableName() + ": " + fileName_);
            return false;
        }
    }
    // A new file is checked here; an existing one was checked before anything
    // was written to it.
    if (!fileExisted_ && !CheckIntegrity()) return false;
    return true;
}

bool CJobPersistenceEngine::OpenJobFile() {
    const fs::path path = folder_ / fileName_;
    // No CREATE: a file that vanished since the constructor looked is an error.
    const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    // SQLite usually returns a handle even when opening fails. It stays in db_ and CloseConnection
    // releases it.
    if (rc != SQLITE_OK) {
        ReportError("Failed to open the job file");
        failed_ = true;
        return false;
    }
    // Installed before the first statement, because opening alone does not yet lock the file: the
    // schema read that follows is the first that may have to wait.
    sqlite3_busy_handler(db_, &CJobPersistenceEngine::OnBusy, this);
    if (OnConnectionOpened) OnConnectionOpened(db_);
    bool unfinished = false;
    if (!IsUnfinishedFile(unfinished)) return false;
    if (unfinished) {
        MoveUnfinishedFileAside();
        return false;
    }
    // Everything is checked before the migration writes anything, so a file
    // that fails stays as it was.
    if (!CheckIntegrity()) return false;
    bool needsBinMigration = false;
    if (!CheckTables(needsBinMigration)) return false;
    if (needsBinMigration) return MigrateBinData();
    return true;
}

// Every table must be there with the columns this program reads by
// position; an older layout would make every read fail silently and the job
// open without its data.
bool CJobPersistenceEngine::CheckTables(bool& needsBinMigration) {
    needsBinMigration = false;
    for (eJobObjectType type : kTableOrder) {
        const char* table = JobTableName(type);
        std::vector<std::string> have;
        std::string error;
        if (!TableColumns(db_, table, have, error)) {
            ReportError(error);
            return false;
        }
        std::vector<std::string> want = SplitColumnList(JobTableColumnList(type));
        if (have.empty() && type == ejot_BIN) {
            // An older file keeps its bins in BinData: migrated below.
            if (!TableColumns(db_, "BinData", have, error)) {
                ReportError(error);
                return false;
            }
            if (have.empty()) {
                WriteToLogFile("Job file lacks tables BinData2 and BinData: " + fileName_);
                return false;
            }
            // From here on the check runs against the older table and its nine columns, so
            // MigrateBinData is reached only when the columns it copies are there.
            needsBinMigration = true;
            table = "BinData";
            want = kOldBinColumns;
        }
        if (have.empty()) {
            WriteToLogFile(std::string("Job file lacks table ") + table + ": " + fileName_);
            return false;
        }
        bool same = have.size() == want.size();
        for (size_t i = 0; same && i < have.size(); ++i) same = SameName(have[i], want[i]);
        if (!same) {
            const std::string text = std::string("Job file table ") + table + " has an older column layout (" +
                                     platform::FormatUInt(have.size()) + " columns, " +
                                     platform::FormatUInt(want.size()) + " expected)";
            ReportError(text);
            WriteToLogFile(text + ": " + fileName_ + " has " + Describe(have));
            failed_ = true;
            return false;
        }
    }
    return true;
}

bool CJobPersistenceEngine::CreateJobFile() {
    std::string why;
    // A name this store made up that another job took meanwhile: the next
    // free one (a few times at most).
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (CreateJobFileOnce(why)) return true;
        std::error_code ec;
        // Another name is tried only if this one was generated and now exists. A name given by the
        // caller, or a cause such as a full disk, ends the loop with the error at once.
        if (!generatedName_ || failed_ || !fs::exists(folder_ / fileName_, ec)) break;
        std::string next;
        MakeNewFileName(next);
        if (next.empty()) break;
        // The name is read by other threads through GetFileName and GetFilePath under this lock.
        std::lock_guard<std::mutex> q(queueLock_);
        fileName_ = next;
    }
    ReportError("Failed to create job file" + (why.empty() ? std::string() : ": " + why));
    failed_ = true;
    return false;
}

bool CJobPersistenceEngine::CreateJobFileOnce(std::string& why) {
    const fs::path path = folder_ / fileName_;
    std::error_code ec;
    if (!fs::exists(folder_, ec)) fs::create_directories(folder_, ec);
    // Made whole under a name no job list shows, then renamed into place:
    // a kill, a power cut or a full disk part-way leaves no job file that
    // can never be opened. The name is this process's own; one left by a
    // killed process that had the same id holds nothing of the operator's.
    static std::atomic<uint32_t> counter{0};
    const fs::path temp = folder_ / ("~" + fileName_ + "." + platform::FormatInt(getpid()) + "-" +
                                     platform::FormatUInt(++counter) + ".creating");
    auto removeTemp = [&] {
        // The journal goes as well: SQLite would take one that carries the new file's name for its
        // own and try to roll it back into that file.
        fs::remove(temp, ec);
        fs::path journal = temp;
        journal += "-journal";
        fs::remove(journal, ec);
    };
    removeTemp();
    bool ok = MakeFileUnderTemporaryName(temp, why);
    // The contents go to the disk before the rename, and the folder entry after it. In another
    // order a power cut could leave the final name on a file whose contents never arrived.
    if (ok && !platform::SyncFile(temp)) {
        why = "it could not be written to the disk: " + temp.string();
        ok = false;
    }
    // A job that took the name in between stays untouched. CreateJobFile then goes on to the next
    // free name if the name was a generated one.
    if (ok && !platform::RenameNoReplace(temp, path)) {
        WriteToLogFile("Job file " + path.string() + " appeared while it was being made; it was left alone");
        why = "another job file of the name " + fileName_ + " appeared while it was being made";
        ok = false;
    }
    if (ok) platform::SyncFolder(folder_);
    if (!ok) removeTemp();
    if (ok && sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        why = "it could not be opened once made (" + std::string(sqlite3_errmsg(db_)) + ")";
        sqlite3_close(db_);
        db_ = nullptr;
        ok = false;
    }
    if (ok) {
        sqlite3_busy_handler(db_, &CJobPersistenceEngine::OnBusy, this);
        if (OnConnectionOpened) OnConnectionOpened(db_);
    }
    return ok;
}

// Tables and the header in one transaction on a connection of its own,
// closed again before the file is renamed (SQLite names its journal after
// the file it opened).
bool CJobPersistenceEngine::MakeFileUnderTemporaryName(const fs::path& temp, std::string& why) {
    sqlite3* made = nullptr;
    if (sqlite3_open_v2(temp.c_str(), &made, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        why = "it could not be made in " + folder_.string() + " (" + std::string(sqlite3_errmsg(made)) + ")";
        sqlite3_close(made);
        return false;
    }
    sqlite3_busy_timeout(made, kBusyTimeoutMs);
    if (OnConnectionOpened) OnConnectionOpened(made);
    bool ok = sqlite3_exec(made, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (ok) {
        for (eJobObjectType type : kTableOrder) {
            std::unique_ptr<CJobPersistObject> table(CreateJobPersistObject(type, 0));
            if (!table->CreateTable(made)) {
                ok = false;
                break;
            }
        }
        if (ok && WriteJobHeader) {
            // The zone-set flag is cleared with the rest: a new job takes
            // its zone from its own first fix, not from the last job's.
            CJobData& header = jobs_->JobHeader;
            header.ResetHeader();
            header.Id = 1;
            ok = header.InsertDirect(made);
        }
        if (ok) ok = sqlite3_exec(made, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    if (!ok) {
        // Read before the rollback, which clears it.
        const std::string error = sqlite3_errmsg(made);
        sqlite3_exec(made, "ROLLBACK;", nullptr, nullptr, nullptr);
        why = "it could not be made (" + error + ")";
        WriteToLogFile("Job file could not be made (" + error + "): " + temp.string());
    }
    // SQLite refuses to close while a statement is unfinished. The second call hands the
    // connection over to be freed later, and the file is given up, because it must not be renamed
    // while SQLite still has it open.
    if (sqlite3_close(made) != SQLITE_OK) {
        sqlite3_close_v2(made);
        ok = false;
    }
    return ok;
}

// A job file without any table was never finished (made by an older
// program that was killed, or cut short by a full disk).
bool CJobPersistenceEngine::IsUnfinishedFile(bool& unfinished) {
    unfinished = false;
    sqlite3_stmt* stmt = nullptr;
    // Reading the schema also rolls back a hot journal first.
    if (sqlite3_prepare_v2(db_, "SELECT 1 FROM sqlite_master LIMIT 1;", -1, &stmt, nullptr) != SQLITE_OK) {
        ReportError(sqlite3_errmsg(db_));
        sqlite3_finalize(stmt);
        return false;
    }
    // A row means that the schema holds something, SQLITE_DONE that it is empty. Any other result,
    // such as a read error, returns false with unfinished still false, so the caller does not move
    // the file aside.
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) unfinished = true;
    else if (rc != SQLITE_ROW) ReportError(sqlite3_errmsg(db_));
    sqlite3_finalize(stmt);
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

void CJobPersistenceEngine::MoveUnfinishedFileAside() {
    const fs::path path = folder_ / fileName_;
    // Statements first, then the connection, then the move: SQLite must not have the file open
    // while its name changes.
    statements_.reset();
    sqlite3_close_v2(db_);
    db_ = nullptr;
    std::error_code ec;
    // Read after the schema read rolled a hot journal back.
    const bool empty = fs::file_size(path, ec) == 0 && !ec;
    const fs::path aside = platform::CreateStampedFolder(folder_, "Unfinished");
    fs::path journal = path;
    journal += "-journal";
    // The journal keeps its name relative to the file, since SQLite finds it by that name. Left
    // behind, it would be taken for the journal of a later file with the same name.
    const bool moved = !aside.empty() && platform::MoveFile(path, aside / fileName_) &&
                       (!fs::exists(journal, ec) || platform::MoveFile(journal, aside / (fileName_ + "-journal")));
    // The operator is told what is wrong with the file and where it is now.
    std::string why = empty ? "the file is empty" : "the file holds no job tables";
    why += ", not a job file; ";
    if (moved) why.append("it was moved to \"").append((aside / fileName_).string()).append("\"");
    else why += "it could not be moved aside";
    WriteToLogFile("Job file " + path.string() + ": " + why);
    ReportError(why);
    failed_ = true;
}

bool CJobPersistenceEngine::CheckIntegrity() {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, "PRAGMA integrity_check;", -1, &stmt, nullptr) != SQLITE_OK) {
        ReportError(sqlite3_errmsg(db_));
        sqlite3_finalize(stmt);
        return false;
    }
    bool sawOk = false;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const unsigned char* t = sqlite3_column_text(stmt, 0);
        const std::string text = t ? reinterpret_cast<const char*>(t) : "";
        // A sound file gives the single row "ok". Otherwise each row describes one problem: all
        // are logged, and the first becomes the error text unless one was set before.
        if (text == "ok") {
            sawOk = true;
        } else {
            ReportError(text);
            WriteToLogFile("Job file integrity: " + text);
        }
    }
    if (rc != SQLITE_DONE) {
        const std::string error = sqlite3_errmsg(db_);
        sqlite3_finalize(stmt);
        ReportError(error);
        WriteToLogFile("Job file integrity check failed: " + error + ": " + fileName_);
        return false;
    }
    sqlite3_finalize(stmt);
    if (!sawOk) {
        ReportError("DB file integrity is corrupted");
        failed_ = true;
        return false;
    }
    return true;
}

bool CJobPersistenceEngine::MigrateBinData() {
    if (transactionOpen_) CommitLocked();
    // One transaction: a migration that fails must not leave an empty
    // BinData2 behind, which would hide the old bins from every later open.
    if (!BeginTransactionLocked()) return false;
    CBinData bin;
    std::string error;
    bool ok = bin.CreateTable(db_);
    if (!ok) error = sqlite3_errmsg(db_);
    if (ok) {
        // The bins keep their Ids, and the three columns the older table does not have start at 0.
        // BinData stays in the file, but once BinData2 exists CheckTables no longer looks at it.
        ok = ExecSql(
            "INSERT INTO BinData2 (Id, JobId, TargetRate, RateStep, TankMax, BinNum, CalFactor, Counts, CalSpeed, "
            "Area, Weight, LoadArea) SELECT Id, JobId, TargetRate, RateStep, TankMax, BinNum, CalFactor, Counts, "
            "CalSpeed, 0.0, 0.0, 0.0 FROM BinData;",
            &error);
    }
    if (ok) ok = CommitLocked();
    if (!ok) {
        if (!error.empty()) ReportError(error);
        if (transactionOpen_) ExecSql("ROLLBACK;");
        // The ROLLBACK above does not go through CommitLocked, so the transaction's state is put
        // back by hand. Otherwise the next write would believe that it is still inside a
        // transaction.
        writeCounter_ = 0;
        transactionOpen_ = false;
        openTxSinceMs_ = -1;
        NoteTransactionEnded();
        WriteToLogFile("Job file bins could not be migrated to BinData2 (" + error + "): " + fileName_);
        return false;
    }
    WriteToLogFile("Job file bins migrated to BinData2: " + fileName_);
    return true;
}

// ---------------------------------------------------------------------------
// Loading (engine thread, connLock_ held)

bool CJobPersistenceEngine::LoadJob() {
    // One read transaction around the whole load: it sees one state of the
    // file, and SQLite takes its lock once rather than once a statement.
    const bool began = ExecSql("BEGIN;");
    auto end = [&] {
        // Resets the statements before the COMMIT, because a SELECT left part-way would keep its
        // read lock on the file beyond the end of the transaction.
        Statements().ResetAll();
        if (began && !ExecSql("COMMIT;")) ExecSql("ROLLBACK;");
    };
    bool ok = false;
    try {
        // The header comes first, as it also counts the rows for the progress display and
        // publishes the highest stored Id of each table. The chain stops at the first table that
        // fails, and the tables after it are not loaded.
        ok = LoadJobHeader() && LoadBoundaries() && LoadCoverage() && LoadRunLines() && LoadMarkedPoints() &&
             LoadParallelRunLines() && LoadObstacles() && LoadRateMap() && LoadSections() &&
             LoadSimpleTable<CSummaryData>([this](CSummaryData* r) {
                 // When TryInsert returns true the collection owns the record; when it refuses,
                 // the record is freed here. The tables below follow the same pattern.
                 if (!jobs_->SummaryRecords.TryInsert(r->Id, 0, r)) delete r;
             }) &&
             LoadSimpleTable<CSundryData>([this](CSundryData* r) {
                 if (!jobs_->SundryRecords.TryInsert(r->Id, 0, r)) delete r;
             }) &&
             LoadSimpleTable<CWeatherData>([this](CWeatherData* r) {
                 if (!jobs_->WeatherRecords.TryInsert(r->Id, 0, r)) delete r;
             }) &&
             LoadSimpleTable<CBinData>([this](CBinData* r) {
                 if (!jobs_->BinRecords.TryInsert(r->Id, 0, r)) delete r;
             }) &&
             LoadSimpleTable<CBinProdData>([this](CBinProdData* r) {
                 if (!jobs_->BinProdRecords.TryInsert(r->Id, 0, r)) delete r;
             }) &&
             LoadSimpleTable<CBatchData>([this](CBatchData* r) {
                 if (!jobs_->BatchRecords.TryInsert(r->Id, 0, r)) delete r;
             });
    } catch (...) {
        end();
        throw;
    }
    end();
    return ok;
}

void CJobPersistenceEngine::Progress() {
    if (!OnProgress) return;
    try {
        OnProgress(totalRecords_, static_cast<int32_t>(recordsLoaded_));
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

void CJobPersistenceEngine::RecordLoaded(bool progress) {
    ++recordsLoaded_;
    // Reports at records 100, 200, 300 and so on, which keeps a table with tens of thousands of
    // rows from calling the display for each one. With progress set it reports at once.
    if (progress || recordsLoaded_ % 100 == 0) Progress();
}

bool CJobPersistenceEngine::LoadJobHeader() {
    jobs_->JobHeader.Id = 1;
    totalRecords_ = 0;
    recordsLoaded_ = 0;
    for (eJobObjectType type : kTableOrder) {
        const std::string sql = std::string("SELECT count(*) FROM ") + JobTableName(type) + ";";
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
            // A count that cannot be read is reported but does not stop the load; the total for
            // the progress display is then too low by that table's rows.
            totalRecords_ += static_cast<int32_t>(sqlite3_column_int64(stmt, 0));
        } else {
            ReportError(sqlite3_errmsg(db_));
        }
        sqlite3_finalize(stmt);
        // Rows that cannot be loaded still hold their Ids: the open job's
        // next Ids must stay above them.
        const std::string maxSql = std::string("SELECT max(Id) FROM ") + JobTableName(type) + ";";
        stmt = nullptr;
        uint32_t maxId = 0;
        // max(Id) of an empty table is null and not an integer, so the type test leaves the
        // highest Id at 0.
        if (sqlite3_prepare_v2(db_, maxSql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) == SQLITE_INTEGER) {
            const int64_t v = sqlite3_column_int64(stmt, 0);
            // Ids have 32 bits in memory, so the value is held within that range: -5 becomes 0 and
            // 5000000000 becomes 4294967295.
            maxId = v <= 0 ? 0u : v >= 4294967295LL ? 4294967295u : static_cast<uint32_t>(v);
        }
        sqlite3_finalize(stmt);
        jobs_->SetStoredMaxId(type, maxId);
    }
    if (!jobs_->JobHeader.Read(Statements())) {
        ReportError("Failed to create read job record");
        failed_ = true;
        return false;
    }
    jobs_->PublishCoveredArea(jobs_->JobHeader.AreaCovered);
    Progress();
    return true;
}

// Steps every row of R's table in Id order through one statement and hands
// each record read to `take` (which owns it). A row that cannot be read is
// logged and stepped over; the rows after it still load. False only when
// the table cannot be read at all.
template <class R, class Take>
bool CJobPersistenceEngine::WalkTable(Take take) {
    const uint8_t type = R(0).GetObjectType();
    CJobStatements& statements = Statements();
    sqlite3_stmt* stmt = statements.Get(type, ejst_SELECT_ALL);
    int64_t lastId = 0;
    bool haveLast = false;
    bool readAny = false;
    // The loop steps whichever statement is current, first the one for all rows, later the one
    // that starts after a given Id. With Ids 1 to 4 and row 3 unreadable, the step after 2 fails,
    // NEXT_ID yields 3 and SELECT_AFTER goes on with 4.
    while (stmt) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            readAny = true;
            lastId = sqlite3_column_int64(stmt, 0);
            haveLast = true;
            auto rec = std::make_unique<R>(static_cast<uint32_t>(lastId));
            if (rec->TakeRow(stmt)) take(std::move(rec));
            continue;
        }
        sqlite3_reset(stmt);
        if (rc == SQLITE_DONE) return true;
        WriteToLogFile(std::string("Job file table ") + JobTableName(type) + ": the row after Id " +
                       (haveLast ? platform::FormatInt(lastId) : std::string("(none)")) +
                       " could not be read: " + sqlite3_errmsg(db_));
        // Only its Id is taken, so the walk goes on after it.
        sqlite3_stmt* next = statements.Get(type, ejst_NEXT_ID);
        bool skipped = false;
        // When the very first row fails there is no last Id yet; the lowest 64-bit number then
        // lets the search find whatever Id comes first.
        if (next && sqlite3_bind_int64(next, 1, haveLast ? lastId : INT64_MIN) == SQLITE_OK &&
            sqlite3_step(next) == SQLITE_ROW) {
            // By its WHERE clause this Id is higher than the one before. Each failure thus moves
            // the walk forward, and it ends even when many rows are unreadable.
            lastId = sqlite3_column_int64(next, 0);
            haveLast = skipped = true;
        }
        if (next) sqlite3_reset(next);
        if (!skipped) break;
        stmt = statements.Get(type, ejst_SELECT_AFTER);
        if (stmt && sqlite3_bind_int64(stmt, 1, lastId) != SQLITE_OK) stmt = nullptr;
    }
    // Coverage passes even if not one of its rows could be read, so the job still opens with its
    // other tables. For another table, failing before the first row makes the load fail.
    if (readAny || type == ejot_COVERAGE) return true;  // what was read stays loaded
    ReportError(sqlite3_errmsg(db_));
    failed_ = true;
    return false;
}

template <class R, class Place>
bool CJobPersistenceEngine::LoadSimpleTable(Place place) {
    if (!WalkTable<R>([&](std::unique_ptr<R> r) {
            // place takes the record over and may have freed it as a duplicate, so it must not be
            // used afterwards.
            place(r.release());
            RecordLoaded(false);
        }))
        return false;
    Progress();
    return true;
}

bool CJobPersistenceEngine::LoadBoundaries() {
    CPolygonRuns runs;
    if (!WalkTable<CBoundaryData>([&](std::unique_ptr<CBoundaryData> rec) {
            runs.Add(*rec);
            RecordLoaded(false);
        }))
        return false;
    // The vertices are gathered during the walk and placed only after it, so a table that cannot
    // be read places no boundary at all.
    PlaceBoundaryPolygons(*work_, *jobs_, runs.Take());
    Progress();
    return true;
}

bool CJobPersistenceEngine::LoadCoverage() {
    WalkTable<CCoverageData>([this](std::unique_ptr<CCoverageData> rec) {
        try {
            // Each row ends up as two objects under one Id: a line in the work collection and the
            // record itself in the job collection. Both grids are given the Id at the cell of the
            // line's midpoint.
            auto* line = new CCoverageLine(rec->LEasting, rec->LNorthing, rec->REasting, rec->RNorthing);
            SetStatusFlags(*line, rec->StatusField);
            line->SectionDataId = static_cast<uint32_t>(rec->SectionsId);
            // Only the low 16 bits of the stored status are kept: 65537 becomes 1.
            line->SectionMask = static_cast<uint16_t>(rec->SectionsStatus);
            line->SetAttribute(1, rec->Bin1Rate);
            work_->ExtendExtentsByLine(*line);
            // Worked out before the line is handed over, because a refused line is deleted and the
            // grids below still need the midpoint.
            CPoint mid;
            line->GetMidPoint(mid);
            const uint32_t id = rec->Id;
            if (!work_->CoverageLines.TryInsert(id, 0, line)) delete line;
            work_->CoverageGrid.Add(CellOf(mid.x), CellOf(mid.y), id);
            jobs_->CoverageGrid.Add(CellOf(mid.x), CellOf(mid.y), id);
            CCoverageData* kept = rec.release();
            if (!jobs_->CoverageRecords.TryInsert(id, 0, kept)) delete kept;
            RecordLoaded(false);
        } catch (...) {
            // An exception costs this one row; the walk goes on with the next.
            AV_REPORT_EXCEPTION();
        }
    });
    Progress();
    return true;
}

bool CJobPersistenceEngine::LoadRunLines() {
    if (!WalkTable<CRunLineData>([this](std::unique_ptr<CRunLineData> rec) {
            const uint32_t id = rec->Id;
            CLine line(rec->LEasting, rec->LNorthing, rec->REasting, rec->RNorthing);
            SetStatusFlags(line, rec->StatusField);
            work_->ExtendExtentsByLine(line);
            {
                // Held just for the Add, so other users of the work collection can get in between
                // two rows of a long load.
                std::lock_guard<std::recursive_mutex> g(work_->GetLock());
                work_->RunLines.Add(static_cast<int32_t>(id), line);
            }
            CPoint mid;
            line.GetMidPoint(mid);
            work_->RunLineGrid.Add(CellOf(mid.x), CellOf(mid.y), id);
            jobs_->RunLineGrid.Add(CellOf(mid.x), CellOf(mid.y), id);
            CRunLineData* kept = rec.release();
            if (!jobs_->RunLineRecords.TryInsert(id, 0, kept)) delete kept;
            RecordLoaded(false);
        }))
        return false;
    Progress();
    return true;
}

bool CJobPersistenceEngine::LoadMarkedPoints() {
    if (!WalkTable<CMPointData>([this](std::unique_ptr<CMPointData> rec) {
            const uint32_t id = rec->Id;
            auto* point = new CMarkedPoint(rec->Easting, rec->Northing);
            point->Tag = rec->TagName;
            if (!work_->MarkedPoints.TryInsert(id, 0, point)) delete point;
            CMPointData* kept = rec.release();
            if (!jobs_->MPointRecords.TryInsert(id, 0, kept)) delete kept;
            RecordLoaded(false);
        }))
        return false;
    Progress();
    return true;
}

bool CJobPersistenceEngine::LoadParallelRunLines() {
    // Collected before anything is placed, because whether the rows count at all depends on how
    // many there are.
    std::vector<std::unique_ptr<CParRunLineData>> rows;
    if (!WalkTable<CParRunLineData>([&](std::unique_ptr<CParRunLineData> rec) { rows.push_back(std::move(rec)); }))
        return false;
    if (rows.size() < 2) return true;  // a single line is no parallel set
    const auto jobId = static_cast<int32_t>(jobs_->JobHeader.Id);
    for (const auto& rec : rows) {
        const uint32_t id = rec->Id;
        auto line = ParallelRunLineOf(*rec, 1);
        // The pointer gives up its line only when the collection has taken it; a refused line is
        // freed at the end of the pass. The record copy below works in the same way.
        if (work_->ParallelRunLines.TryInsert(id, 0, line.get())) line.release();
        auto copy = ParallelRunLineRecordOf(*rec, jobId, 2, 1);
        if (jobs_->ParRunLineRecords.TryInsert(id, 0, copy.get())) copy.release();
        RecordLoaded(true);
    }
    Progress();
    return true;
}

bool CJobPersistenceEngine::LoadObstacles() {
    CPolygonRuns runs;
    if (!WalkTable<CObstacleData>([&](std::unique_ptr<CObstacleData> rec) {
            runs.Add(*rec);
            const uint32_t id = rec->Id;
            CObstacleData* kept = rec.release();
            if (!jobs_->ObstacleRecords.TryInsert(id, 0, kept)) delete kept;
        }))
        return false;
    PlaceObstaclePolygons(*work_, runs.Take());
    return true;
}

bool CJobPersistenceEngine::LoadRateMap() {
    CPolygonRuns runs;
    bool any = false;
    if (!WalkTable<CRateMapData>([&](std::unique_ptr<CRateMapData> rec) {
            any = true;
            runs.Add(*rec);
            const uint32_t id = rec->Id;
            CRateMapData* kept = rec.release();
            if (!jobs_->RateMapRecords.TryInsert(id, 0, kept)) delete kept;
        }))
        return false;
    PlaceRateMapPolygons(*work_, runs.Take());  // what the map refuses is freed
    // The legend is built once, after the last polygon, and under the work collection's lock. A
    // table without rows leaves the legend as it was.
    if (any) {
        std::lock_guard<std::recursive_mutex> g(work_->GetLock());
        work_->RateMap.BuildLegend();
    }
    return true;
}

bool CJobPersistenceEngine::LoadSections() {
    return LoadSimpleTable<CSectionData>([this](CSectionData* r) {
        // The work and job collections each own an object, hence the copy. It is made and placed
        // before r is handed over, since r may be deleted as a duplicate in the last line.
        auto* copy = new CSectionData(*r);
        if (!work_->SectionRecords.TryInsert(r->Id, 0, copy)) delete copy;
        if (!jobs_->SectionRecords.TryInsert(r->Id, 0, r)) delete r;
    });
}

// ---------------------------------------------------------------------------
// Holder

CJobStoreHolder::~CJobStoreHolder() { Stop(); }

void CJobStoreHolder::Install(std::unique_ptr<CJobPersistenceEngine> engine) {
    std::unique_ptr<CJobPersistenceEngine> old;
    {
        std::unique_lock<std::shared_mutex> g(lock_);
        // The observer is kept in the holder and passed on here, before the engine can be reached
        // by callers, so it carries over from one job to the next.
        if (engine) engine->SetCommitObserver(commitObserver_);
        old = std::move(engine_);
        engine_ = std::move(engine);
    }
    if (old) {
        // The old engine is wound up after the lock is released, so callers already reach the new
        // one while the old one finishes. Stop ends its thread; its destructor then runs the
        // remaining queue, commits and closes the file.
        old->Stop();
        old.reset();
    }
}

bool CJobStoreHolder::Stop(CHeldFileWait* wait) {
    std::unique_ptr<CJobPersistenceEngine> engine;
    {
        // Out of reach first: from here on callers get false, never a freed engine.
        std::unique_lock<std::shared_mutex> g(lock_);
        engine = std::move(engine_);
    }
    if (!engine) return false;
    engine->Close(wait);  // runs the queue, commits and closes the file
    // Read after Close, which may still add lost writes and which sorts the missing records into
    // absent and stale ones. The engine is gone afterwards, so this copy is what GetStoppedHealth
    // returns until another Stop.
    const SJobStoreHealth health = engine->GetHealth();
    engine.reset();
    std::unique_lock<std::shared_mutex> g(lock_);
    stopped_ = health;
    return true;
}

SJobStoreHealth CJobStoreHolder::GetStoppedHealth() const {
    std::shared_lock<std::shared_mutex> g(lock_);
    return stopped_;
}

bool CJobStoreHolder::IsOpen() const {
    std::shared_lock<std::shared_mutex> g(lock_);
    return engine_ != nullptr;
}

bool CJobStoreHolder::Save(const CJobPersistObject* record) {
    // The shared lock is held for the whole call, so Install and Stop cannot take the engine away
    // in the middle of it. Many callers may hold it at once. Without an engine the answer is
    // false. The other forwarding methods work alike.
    std::shared_lock<std::shared_mutex> g(lock_);
    return engine_ && engine_->Save(record);
}

bool CJobStoreHolder::Update(const CJobPersistObject* record) {
    std::shared_lock<std::shared_mutex> g(lock_);
    return engine_ && engine_->Update(record);
}

bool CJobStoreHolder::DeleteAll(const CJobPersistObject* record) {
    std::shared_lock<std::shared_mutex> g(lock_);
    return engine_ && engine_->DeleteAll(record);
}

bool CJobStoreHolder::ReplaceAll(const CJobPersistObject& table, const std::vector<const CJobPersistObject*>& rows) {
    std::shared_lock<std::shared_mutex> g(lock_);
    return engine_ && engine_->ReplaceAll(table, rows);
}

bool CJobStoreHolder::Commit() {
    // The shared lock is kept until the COMMIT is done, the observer's call included. An observer
    // called from here must not use the holder's SetCommitObserver, Install or Stop, which need
    // the lock exclusively and would wait for their own thread.
    std::shared_lock<std::shared_mutex> g(lock_);
    return engine_ && engine_->Commit();
}

void CJobStoreHolder::SetCommitObserver(std::function<void()> observer) {
    std::unique_lock<std::shared_mutex> g(lock_);
    // Kept here too, so that an engine installed later gets it; the current one is told at once.
    commitObserver_ = std::move(observer);
    if (engine_) engine_->SetCommitObserver(commitObserver_);
}

int32_t CJobStoreHolder::GetQueueLength() const {
    std::shared_lock<std::shared_mutex> g(lock_);
    return engine_ ? engine_->GetQueueLength() : 0;
}

std::string CJobStoreHolder::GetFileName() const {
    std::shared_lock<std::shared_mutex> g(lock_);
    return engine_ ? engine_->GetFileName() : std::string();
}

bool CJobStoreHolder::IsInitialised() const {
    std::shared_lock<std::shared_mutex> g(lock_);
    return engine_ && engine_->IsInitialised();
}

bool CJobStoreHolder::HasFailed() const {
    // False without an engine as well, so this does not tell a working store from none; IsOpen
    // does.
    std::shared_lock<std::shared_mutex> g(lock_);
    return engine_ && engine_->HasFailed();
}

std::string CJobStoreHolder::GetErrorText() const {
    std::shared_lock<std::shared_mutex> g(lock_);
    return engine_ ? engine_->GetErrorText() : std::string();
}

SJobStoreHealth CJobStoreHolder::GetHealth() const {
    // Without an engine the figures are the default ones. What the last stopped store left behind
    // is in GetStoppedHealth.
    std::shared_lock<std::shared_mutex> g(lock_);
    return engine_ ? engine_->GetHealth() : SJobStoreHealth{};
}

bool CJobStoreHolder::IsFailing() const {
    std::shared_lock<std::shared_mutex> g(lock_);
    return engine_ && engine_->IsFailing();
}

std::filesystem::path CJobStoreHolder::GetFilePath() const {
    std::shared_lock<std::shared_mutex> g(lock_);
    return engine_ ? engine_->GetFilePath() : std::filesystem::path();
}

// The one holder of the program, owned through the two functions below. They take no lock, so it
// has to be created before other threads use it and freed after they have finished.
CJobStoreHolder* CurrentJobPersistenceEngine = nullptr;

CJobStoreHolder* CreateJobStoreHolder() {
    // A second call returns the holder that is already there, with the engine it may have.
    if (!CurrentJobPersistenceEngine) CurrentJobPersistenceEngine = new CJobStoreHolder();
    return CurrentJobPersistenceEngine;
}

void FreeJobStoreHolder() {
    // The holder's destructor stops its engine, so the queue is run and the file closed before
    // this returns. Deleting a null pointer does nothing, so calling this without a holder is
    // allowed.
    delete CurrentJobPersistenceEngine;
    CurrentJobPersistenceEngine = nullptr;
}
