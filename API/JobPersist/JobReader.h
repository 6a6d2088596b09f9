#pragma once
// Reads records of a job file or a field's master file on a connection of
// its own, on the calling thread, without the job store. Lives for one task
// (seed a new job from a master file, take the newest records of an earlier
// job, walk a job for export) and is then destroyed.
//
// The record passed in names the table (by its class) and receives the row.
// Every operation answers false on failure; SQLite's texts are not
// reported. Without the file (or when it cannot be opened) every read fails
// and IsOpen says so.
//
// One read transaction ("BEGIN;") lasts for the reader's life, so a walk sees
// one consistent file; it takes no write lock, and a writer on another
// connection waits (busy time-out) only for its COMMIT.
//
// Statements are prepared once per table and kept. Inside the transaction a
// walk (ReadFirst, then ReadNext with the Id it was given) steps one
// statement instead of looking each next Id up; outside one every statement
// is reset after its call, so the reader holds no lock between calls.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "API/JobPersist/JobPersistObjects.h"

struct sqlite3;
class CHeldFileWait;

class CJobReadEngine {
public:
    static constexpr int kBusyTimeoutMs = 5000;

    explicit CJobReadEngine(const std::filesystem::path& file);
    virtual ~CJobReadEngine();
    CJobReadEngine(const CJobReadEngine&) = delete;
    CJobReadEngine& operator=(const CJobReadEngine&) = delete;

    bool IsOpen() const { return db_ != nullptr; }
    // A busy file is waited for through `wait` (a job's close) from now on.
    void WaitThrough(CHeldFileWait& wait, const std::filesystem::path& file);

    // Set: a row with a value not of its column's kind (text or a blob for
    // a number) or a number that is not finite is not read; a walk then
    // ends with ReadFailed. Clear: such values read as the job store
    // reads them (0, or as stored).
    bool CheckValues = false;

    // The row of the Id the caller set.
    bool Read(CJobPersistObject* record);
    // Smallest / largest Id of the table, then that row.
    bool ReadFirst(CJobPersistObject* record);
    bool ReadLast(CJobPersistObject* record);
    // The row with the next larger Id; false at the end (record unchanged).
    bool ReadNext(CJobPersistObject* record);
    // out = 0 on failure; min and max fail on an empty table.
    bool GetMinId(CJobPersistObject* record, uint32_t& out);
    bool GetMaxId(CJobPersistObject* record, uint32_t& out);
    bool GetCount(CJobPersistObject* record, int32_t& out);
    // The bin record of that bin number with the highest Id (Id included).
    bool ReadLatestBin(CBinData* record, int32_t binNum);

    bool BeginTransaction();
    bool Commit();

    // True once a walk (ReadFirst / ReadNext) stopped on an error or a row
    // it could not take, not at the end of its table: a walk that ends with
    // this set did not see every row.
    bool ReadFailed() const { return readFailed_; }

private:
    // Runs `sql` and keeps its first column's values (up to 2 rows).
    // Answers the number of rows seen, -1 on error.
    int QueryNumbers(const std::string& sql, int64_t* first);
    // Forgets the walk and resets every statement.
    void EndWalk();

    sqlite3* db_ = nullptr;
    std::unique_ptr<CJobStatements> statements_;
    std::string statement_;
    bool transactionOpen_ = false;
    // The walk in progress: its table, and the Id of the row it gave last
    // (the statement stands on that row).
    int walkType_ = -1;
    uint32_t walkId_ = 0;
    bool readFailed_ = false;
};
