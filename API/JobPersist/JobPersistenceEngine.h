#pragma once
// The job store: one background thread that owns the SQLite connection to
// the open job's file. On start it opens (or creates) the file, checks its
// tables, their columns and the file's integrity, migrates an old bin table
// and, when given a work state, loads the whole job into the work state and
// the open job. Afterwards it runs queued write requests (insert, update,
// delete-all of a table) in batched transactions until it is stopped;
// stopping runs what is still queued and commits.
//
// Writes are batched: a transaction is committed after 1000 writes, and
// also once the queue has gone idle and the transaction is older than the
// commit interval (2 s), so a power cut never loses more than about two
// seconds of work. When commits keep failing (a reader holding the file, a
// disk that refuses without rolling back) and the oldest uncommitted write
// is older than the interval plus a grace (5 s), the health says failing
// until a commit goes through. SQLite keeps its safe defaults (rollback
// journal, full synchronous); a hot journal is left to SQLite, never
// deleted.
//
// A new file is made under a temporary name in the same folder, gets its
// tables and header in one transaction, is synced and only then renamed
// into place: a job file either is whole or is not there. A file found
// without any table (left by an older program killed while creating it, or
// empty) is moved into "Unfinished-yyyymmdd-hhmmss" in the folder, never
// deleted, and the error says what is wrong with it and where it went.
//
//   std::string name;                                   // empty: a new job
//   auto engine = std::make_unique<CJobPersistenceEngine>(JobFolderOf(root), name, work, jobs);
//   engine->OnProgress = ...;
//   engine->Start();
//   ... IsInitialised() / HasFailed() ...
//   CurrentJobPersistenceEngine->Install(std::move(engine));
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "API/Geometry/PrecisionTimer.h"
#include "API/JobPersist/HeldFileWait.h"
#include "API/JobPersist/JobPersistObjects.h"

struct sqlite3;
class CWorkCollection;
namespace platform {
class Clock;
}
class CJobCollection;

enum eJobStoreOp : uint8_t {
    ejso_SAVE = 0,
    ejso_UPDATE = 1,
    ejso_DELETE = 2,
    ejso_DELETE_ALL = 3,
    ejso_REPLACE_ALL = 4,
};

// One queued request; the records are the engine's own copies (Record null
// only for a save or update asked with a null record). A replacement holds
// its table's record in Record and the new rows in Rows.
struct SPacket {
    eJobStoreOp Operation = ejso_SAVE;
    CJobPersistObject* Record = nullptr;
    std::vector<CJobPersistObject*> Rows;
    uint32_t Sequence = 0;
};

// What the run screen shows of the store's writing. Lasting: once a write
// failed or SQLite dropped a transaction it stays visible for the job.
struct SJobStoreHealth {
    uint32_t WriteFailures = 0;   // record statements that failed (each logged, rate-limited)
    uint32_t LostWrites = 0;      // acknowledged writes SQLite rolled back (or closing dropped)
    // Records the file does not hold as last asked: their newest write
    // failed, was rolled back or never ran. Each counted once; a later
    // write of the record that reaches the file takes it off again. Once
    // the store has closed: only those whose row the file lacks (the gaps);
    // the others are StaleRecords.
    uint32_t LostRecords = 0;
    // Once closed: records whose row the file holds but without their last
    // change (a refused update); the header among them: HeaderStale.
    uint32_t StaleRecords = 0;
    bool HeaderStale = false;
    uint32_t TransactionFailures = 0;  // BEGINs and COMMITs that failed (retried)
    bool Failing = false;         // a record did not reach the file (failed or rolled back),
                                  // or acknowledged writes are overdue (below)
    // Acknowledged writes have waited longer than the commit interval plus
    // the grace because commits keep failing; clears once one goes through.
    bool CommitOverdue = false;
    std::string LastFailure;      // text of the latest failure
};

// The job files' folder under the data root.
std::filesystem::path JobFolderOf(const std::filesystem::path& dataRoot);
// The file part of a stored job path: after the last '/' or '\'.
std::string JobFileNamePart(const std::string& path);
// A job's file from its jobs-history FilePathName: the file of that name in
// the data root's "Jobs" folder, wherever the record says it once was, so a
// data folder that was moved or restored keeps its jobs. Empty when the
// stored name has no file part.
std::filesystem::path ResolveJobFile(const std::filesystem::path& dataRoot, const std::string& filePathName);
// The job's preview picture beside the resolved job file: the file part's
// extension replaced by ".BMP". Empty when the stored name has no file part.
std::filesystem::path ResolveJobPreview(const std::filesystem::path& dataRoot, const std::string& filePathName);

class CJobPersistenceEngine {
public:
    using TProgressCallback = std::function<void(int32_t total, int32_t loaded)>;

    static constexpr const char* kJobFileExtension = "QVJ";
    static constexpr uint32_t kWritesPerTransaction = 1000;
    static constexpr int kBusyTimeoutMs = 5000;
    // How far past the commit interval uncommitted writes may wait before
    // the health says failing.
    static constexpr int64_t kCommitGraceMs = 5000;

    // Settles the file name (an empty one becomes a new "yyyymmddhhnnss.QVJ"
    // name, returned through fileName). Nothing is opened until Start.
    // With a work state the job loads into it and into `jobs` (the program's
    // open job when null), and each table's largest stored Id is noted in
    // `jobs` so its next Ids stay clear of rows that could not be loaded.
    // A named file that does not exist is created, except when loading:
    // then starting fails with "Job file not found".
    CJobPersistenceEngine(const std::filesystem::path& folder, std::string& fileName, CWorkCollection* work,
                          CJobCollection* jobs = nullptr);
    virtual ~CJobPersistenceEngine();
    CJobPersistenceEngine(const CJobPersistenceEngine&) = delete;
    CJobPersistenceEngine& operator=(const CJobPersistenceEngine&) = delete;

    // Set before Start. A new file gets its header row only while set.
    uint8_t WriteJobHeader = 1;
    // Called on the engine thread while loading (total, loaded).
    TProgressCallback OnProgress;
    // Test seam: called on the engine thread right after each connection to
    // the file is opened (before anything is read; a new file: also the
    // connection that makes it under its temporary name).
    std::function<void(sqlite3*)> OnConnectionOpened;
    // The clock of the commit interval and the health (set before Start;
    // the system clock by default).
    void SetClock(const platform::Clock& clock) { clock_ = &clock; }

    // Starts the thread (once). False when it was started before.
    bool Start();
    // Asks the thread to end and waits for it. The queue is left for the
    // destructor (or Close), which runs it and commits.
    void Stop();
    // Stops the thread, runs what is queued, commits and closes the file:
    // the health then counts what the close could not write. The
    // destructor does it when nobody did. A file another program holds is
    // waited for through `wait` (bounded, ended by its Ended), a wait of
    // its own (kHeldJobFileWait) without one; once it gave up, what is
    // still queued fails at once and counts as lacking.
    void Close(CHeldFileWait* wait = nullptr);

    bool Save(const CJobPersistObject* record);
    bool Update(const CJobPersistObject* record);
    bool DeleteAll(const CJobPersistObject* record);
    // Empties the table of `table`'s kind and inserts `rows` (records of that
    // kind) in one transaction, committed at once: the file holds the old
    // rows or the new ones, never a part or none. When a row cannot be
    // written the table keeps its old rows (a write failure, as a failed
    // save). One queued request.
    bool ReplaceAll(const CJobPersistObject& table, const std::vector<const CJobPersistObject*>& rows);
    bool Commit();

    int32_t GetQueueLength() const;
    std::string GetFileName() const;
    std::filesystem::path GetFilePath() const;
    bool IsInitialised() const { return initialised_.load(); }
    bool HasFailed() const { return failed_.load(); }
    bool IsTerminated() const { return terminate_.load(); }
    // The first error reported; empty while none.
    std::string GetErrorText() const;
    SJobStoreHealth GetHealth() const;
    // Writes fail now: a record did not reach the file, or a write waited
    // kBusyTimeoutMs for a file another program holds, and none has reached
    // it since, or acknowledged writes are overdue (cheap enough for every
    // kernel pass). Unlike the health's lasting Failing it clears once
    // writes go through again; the records lacking stay counted.
    bool IsFailing() const;

    // The queue goes idle with an open transaction older than this: commit.
    void SetCommitIntervalMs(int64_t ms) { commitIntervalMs_.store(ms); }
    // Called on the committing thread after each commit that went through,
    // with the connection's lock held: it must be quick and must not call
    // the engine. Settable from any thread at any time; empty: none.
    void SetCommitObserver(std::function<void()> observer);

    // Statistics of the write loop (milliseconds).
    int64_t GetLongestStepMs() const { return longestStepMs_.load(); }
    int64_t GetTotalStepMs() const { return totalStepMs_.load(); }

protected:
    virtual bool Init();
    virtual bool SaveRecord(CJobPersistObject* record);
    virtual bool UpdateRecord(CJobPersistObject* record);
    virtual bool DeleteRecord(CJobPersistObject* record);
    virtual bool DeleteAllRecords(CJobPersistObject* record);
    virtual bool ReplaceAllRecords(CJobPersistObject* table, const std::vector<CJobPersistObject*>& rows);

private:
    void Execute();
    bool Queue(eJobStoreOp op, const CJobPersistObject* record, const char* refusal,
               const std::vector<const CJobPersistObject*>* rows = nullptr);
    // The caller holds connLock_.
    void RunPacketLocked(const SPacket& packet);
    bool WriteRecord(CJobPersistObject* record, eJobStoreOp op);
    void MaybeIdleCommit();
    void DrainQueue();

    void MakeNewFileName(std::string& fileName);
    bool OpenOrCreateFile();
    // The work state's count of the litres the job's records hold, from the file.
    void NoteRecordedVolume();
    bool OpenJobFile();
    bool CreateJobFile();
    // One attempt under the current name; `why` says what failed.
    bool CreateJobFileOnce(std::string& why);
    bool MakeFileUnderTemporaryName(const std::filesystem::path& temp, std::string& why);
    bool IsUnfinishedFile(bool& unfinished);
    void MoveUnfinishedFileAside();
    bool CheckTables(bool& needsBinMigration);
    bool CheckIntegrity();
    bool MigrateBinData();

    bool LoadJob();
    bool LoadJobHeader();
    bool LoadBoundaries();
    bool LoadCoverage();
    bool LoadRunLines();
    bool LoadMarkedPoints();
    bool LoadParallelRunLines();
    bool LoadObstacles();
    bool LoadRateMap();
    bool LoadSections();
    template <class R, class Place>
    bool LoadSimpleTable(Place place);
    template <class R, class Take>
    bool WalkTable(Take take);
    void RecordLoaded(bool progress);
    void Progress();
    // The connection's kept statements (made on first use).
    CJobStatements& Statements();

    // Connection helpers; the caller holds connLock_.
    bool ExecSql(const char* sql, std::string* error = nullptr);
    bool BeginTransactionLocked();
    bool CommitLocked();
    void CheckTransactionLost(const char* what);
    void NoteWriteFailure(const std::string& text, bool recordStatement = true);
    void NoteUncommittedWrite(uint32_t writes = 1);
    void NoteTransactionEnded();
    // Which records the file lacks (the caller holds connLock_).
    using TRecordKey = std::pair<uint8_t, uint32_t>;
    static TRecordKey KeyOf(const CJobPersistObject& record);
    void NoteRecordWritten(const CJobPersistObject& record);
    void NoteRecordsMissing(const std::vector<TRecordKey>& keys);
    void NoteRecordMissing(const CJobPersistObject* record);
    void NotePacketMissing(const SPacket& packet);
    void NoteTableWritten(eJobObjectType type);
    // At the close, with the last transaction ended: which of the records
    // not written as asked the file lacks altogether and which it holds
    // without their last change.
    void SortMissingByFile();
    void NotifyCommitted();
    int64_t NowMs() const;
    // How long acknowledged writes have waited past the interval and its
    // grace; -1 while they are not overdue.
    int64_t OverdueAgeMs() const;
    void CloseConnection();
    // SQLite's busy handler of the store's connection: a busy file is
    // waited for up to kBusyTimeoutMs per statement (on the engine's
    // clock, or in real time when that is sooner), through the close's wait
    // while one is set. A statement that
    // waited that long makes IsFailing true at once, until a write reaches
    // the file.
    static int OnBusy(void* self, int tries);
    void NoteWriteReachedFile();

    void ReportError(const std::string& text);

    // Settled by the constructor.
    std::filesystem::path folder_;
    std::string fileName_;
    CWorkCollection* work_;
    CJobCollection* jobs_;
    std::unique_ptr<CJobCollection> ownJobs_;
    bool fileExisted_ = false;
    bool loadFlag_ = false;
    bool loadingNamedFile_ = false;
    // The store made the name up (a new job): another free one may replace it.
    bool generatedName_ = false;

    // Queue, guarded by queueLock_ (also the file name).
    mutable std::mutex queueLock_;
    std::condition_variable wake_;
    std::deque<SPacket> queue_;
    uint32_t sequence_ = 0;

    std::atomic<bool> initialised_{false};
    std::atomic<bool> failed_{false};
    std::atomic<bool> terminate_{false};
    std::atomic<bool> threadEnded_{false};
    std::thread thread_;
    bool started_ = false;

    // Connection, guarded by connLock_ (the engine thread's writes and
    // Commit from other threads never overlap).
    mutable std::mutex connLock_;
    sqlite3* db_ = nullptr;
    std::unique_ptr<CJobStatements> statements_;
    uint32_t writeCounter_ = 0;
    bool transactionOpen_ = false;
    int64_t transactionStartMs_ = 0;
    // Start of the open transaction for the idle wait (-1: none); read unlocked.
    std::atomic<int64_t> openTxSinceMs_{-1};
    std::atomic<int64_t> commitIntervalMs_{2000};
    const platform::Clock* clock_ = nullptr;
    std::atomic<CHeldFileWait*> closeWait_{nullptr};
    int64_t busySinceMs_ = 0;  // on the engine's clock
    std::chrono::steady_clock::time_point busySinceSteady_{};
    // Oldest acknowledged write not yet committed (-1: none) and how many;
    // read unlocked by GetHealth.
    std::atomic<int64_t> oldestUncommittedMs_{-1};
    std::atomic<uint32_t> uncommittedWrites_{0};
    bool overdueLogged_ = false;
    // Records whose newest write did not reach the file, and those written
    // in the open transaction (lost with it when it is rolled back).
    std::set<TRecordKey> missing_;
    std::vector<TRecordKey> transactionKeys_;
    std::mutex observerLock_;
    std::function<void()> commitObserver_;

    // Loading.
    int32_t totalRecords_ = 0;
    uint32_t recordsLoaded_ = 0;

    // Statistics.
    int64_t startTime_ = 0;
    std::atomic<int64_t> totalStepMs_{0};
    std::atomic<int64_t> lastStepMs_{0};
    std::atomic<int64_t> longestStepMs_{0};
    CPrecisionTimer stopwatch_;

    // Errors.
    mutable std::mutex errorLock_;
    std::string errorText_;
    SJobStoreHealth health_;
    // A record failed and no write has reached the file since.
    bool writingFails_ = false;
    int64_t lastFailureLogMs_ = -1000000;
    uint32_t suppressedFailureLogs_ = 0;
};

// The running engine of the open job, reachable by the kernel and the
// screens. Save, Update, DeleteAll and the readers go through the holder's
// lock, so stopping first takes the engine out and later calls answer
// false instead of reaching a freed engine.
class CJobStoreHolder {
public:
    CJobStoreHolder() = default;
    ~CJobStoreHolder();
    CJobStoreHolder(const CJobStoreHolder&) = delete;
    CJobStoreHolder& operator=(const CJobStoreHolder&) = delete;

    // Stops and frees the engine held before, then holds this one.
    void Install(std::unique_ptr<CJobPersistenceEngine> engine);
    // Takes the engine out, stops it, runs its queue, commits and frees it
    // (a held file waited for through `wait`, see CJobPersistenceEngine::
    // Close). False when none was held.
    bool Stop(CHeldFileWait* wait = nullptr);
    // The health of the engine the last Stop ended, taken after its last
    // writes and the file's close (all zero before any).
    SJobStoreHealth GetStoppedHealth() const;
    bool IsOpen() const;
    explicit operator bool() const { return IsOpen(); }

    // False while no engine is held.
    bool Save(const CJobPersistObject* record);
    bool Update(const CJobPersistObject* record);
    bool DeleteAll(const CJobPersistObject* record);
    bool ReplaceAll(const CJobPersistObject& table, const std::vector<const CJobPersistObject*>& rows);
    bool Commit();
    // Given to the engine held now and to every one installed later (see
    // CJobPersistenceEngine::SetCommitObserver); an engine taken out keeps it
    // until it has stopped.
    void SetCommitObserver(std::function<void()> observer);
    int32_t GetQueueLength() const;
    std::string GetFileName() const;
    // The job file; empty while no engine is held.
    std::filesystem::path GetFilePath() const;
    bool IsInitialised() const;
    bool HasFailed() const;
    std::string GetErrorText() const;
    SJobStoreHealth GetHealth() const;
    // The held engine's writes fail now (false while none is held).
    bool IsFailing() const;

private:
    mutable std::shared_mutex lock_;
    std::unique_ptr<CJobPersistenceEngine> engine_;
    SJobStoreHealth stopped_;
    std::function<void()> commitObserver_;
};

// The program's job store holder. Null until main creates it.
extern CJobStoreHolder* CurrentJobPersistenceEngine;
CJobStoreHolder* CreateJobStoreHolder();
void FreeJobStoreHolder();
