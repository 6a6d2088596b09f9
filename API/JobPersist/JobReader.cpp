/*
 * Opens an existing SQLite file and fills caller-supplied records from it, one row per call.
 * Counts and smallest or largest Ids go through QueryNumbers, whole rows through the prepared
 * statements in statements_. ReadNext leaves its statement standing on the row it gave last, and
 * walkType_ with walkId_ tell whether the next call may simply step it; beginning or committing a
 * transaction drops that position. readFailed_ keeps an error in a walk apart from its end.
 */
#include "API/JobPersist/JobReader.h"

#include <sqlite3.h>

#include <system_error>

#include "API/Geometry/LogHub.h"
#include "API/JobPersist/HeldFileWait.h"
#include "API/Platform/Numbers.h"

CJobReadEngine::CJobReadEngine(const std::filesystem::path& file) {
    try {
        std::error_code ec;
        // The error_code overload answers false for a path that cannot be examined instead of
        // throwing; db_ then stays null and IsOpen is false.
        if (!std::filesystem::is_regular_file(file, ec)) return;
        // Read-write without CREATE: SQLite must be able to roll back a hot
        // journal left by a crash, and a missing file is never made.
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            // SQLite usually hands back a handle even when opening fails, so it is closed before
            // db_ is cleared.
            sqlite3_close_v2(db_);
            db_ = nullptr;
            return;
        }
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        statements_ = std::make_unique<CJobStatements>(db_);
        // A plain BEGIN is deferred in SQLite: the view of the file is fixed by the first read,
        // not here.
        BeginTransaction();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

void CJobReadEngine::WaitThrough(CHeldFileWait& wait, const std::filesystem::path& file) { wait.Install(db_, file); }

// Commit comes first because it needs both the statements and the connection; the statements then
// go before the connection they were prepared on.
CJobReadEngine::~CJobReadEngine() {
    try {
        if (transactionOpen_) Commit();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
    statements_.reset();
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

void CJobReadEngine::EndWalk() {
    walkType_ = -1;
    if (statements_) statements_->ResetAll();
}

bool CJobReadEngine::BeginTransaction() {
    if (!db_) return false;
    // Done before BEGIN, so the walk's position is lost even when BEGIN fails, as it does while a
    // transaction is already open.
    EndWalk();
    if (sqlite3_exec(db_, "BEGIN;", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    transactionOpen_ = true;
    return true;
}

bool CJobReadEngine::Commit() {
    if (!db_ || !transactionOpen_) return false;
    // A statement still standing on a row would keep the file read-locked.
    EndWalk();
    // On failure transactionOpen_ stays true, so the destructor tries the commit once more.
    if (sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    transactionOpen_ = false;
    return true;
}

// Callers compare the answer with 1: no row gives 0, one row 1, two or more 2. Only the first
// row's first column is parsed, and only when first is given. db_ must be open, which the callers
// check.
int CJobReadEngine::QueryNumbers(const std::string& sql, int64_t* first) {
    statement_ = sql;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, statement_.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return -1;
    }
    int rows = 0;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (rows == 0 && first) {
            const unsigned char* t = sqlite3_column_text(stmt, 0);
            auto v = t ? platform::ParseInt(reinterpret_cast<const char*>(t)) : std::nullopt;
            if (!v) {
                sqlite3_finalize(stmt);
                return -1;  // NULL (min of nothing) or not a number
            }
            *first = *v;
        }
        // A second row settles the answer; rc is then still SQLITE_ROW, which counts as success
        // below.
        if (++rows > 1) break;
    }
    const bool ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
    sqlite3_finalize(stmt);
    return ok ? rows : -1;
}

bool CJobReadEngine::Read(CJobPersistObject* record) {
    if (!db_ || !record) return false;
    try {
        return record->Read(*statements_, CheckValues);
    } catch (...) {
        AV_REPORT_EXCEPTION();
        return false;
    }
}

bool CJobReadEngine::GetCount(CJobPersistObject* record, int32_t& out) {
    out = 0;
    if (!db_ || !record) return false;
    int64_t v = 0;
    if (QueryNumbers(std::string("SELECT count(*) FROM ") + record->GetTableName() + ";", &v) != 1) return false;
    out = static_cast<int32_t>(v);
    return true;
}

bool CJobReadEngine::GetMinId(CJobPersistObject* record, uint32_t& out) {
    out = 0;
    int32_t count = 0;
    // min over an empty table would still give one row, holding NULL, so emptiness is settled by
    // the count.
    if (!GetCount(record, count) || count <= 0) return false;
    int64_t v = 0;
    if (QueryNumbers(std::string("SELECT min(Id) FROM ") + record->GetTableName() + ";", &v) != 1) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

bool CJobReadEngine::GetMaxId(CJobPersistObject* record, uint32_t& out) {
    out = 0;
    int32_t count = 0;
    if (!GetCount(record, count) || count <= 0) return false;
    int64_t v = 0;
    if (QueryNumbers(std::string("SELECT max(Id) FROM ") + record->GetTableName() + ";", &v) != 1) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

bool CJobReadEngine::ReadFirst(CJobPersistObject* record) {
    if (!db_ || !record) return false;
    // An empty table ends the walk; a table that cannot be counted or whose
    // first row cannot be read is an error, not an end.
    int32_t count = 0;
    if (GetCount(record, count) && count <= 0) return false;
    int64_t id = 0;
    // Counted above: the first Id straight away, not through GetMinId's count.
    if (count > 0 &&
        QueryNumbers(std::string("SELECT min(Id) FROM ") + record->GetTableName() + ";", &id) == 1) {
        // Read finds the row by Id, so Id is set first. The walk fields are not touched here; the
        // first ReadNext normally binds this Id and starts the stepping.
        record->Id = static_cast<uint32_t>(id);
        if (Read(record)) return true;
    }
    readFailed_ = true;
    return false;
}

bool CJobReadEngine::ReadLast(CJobPersistObject* record) {
    uint32_t id = 0;
    if (!GetMaxId(record, id)) return false;
    record->Id = id;
    return Read(record);
}

bool CJobReadEngine::ReadNext(CJobPersistObject* record) {
    if (!db_ || !record) return false;
    try {
        const int type = record->GetObjectType();
        sqlite3_stmt* stmt = nullptr;
        // All three must hold to step on. After a walk gave Id 7, a record still at 7 continues;
        // one set to 3, or of another type, has its Id bound afresh.
        if (transactionOpen_ && walkType_ == type && walkId_ == record->Id) {
            // The walk's statement stands on this record's row: its next row
            // is the next Id in the file this transaction sees.
            stmt = statements_->Peek(record->GetObjectType(), ejst_SELECT_AFTER);
        } else {
            walkType_ = -1;
            stmt = statements_->Get(record->GetObjectType(), ejst_SELECT_AFTER);
            if (stmt && sqlite3_bind_int64(stmt, 1, static_cast<sqlite3_int64>(record->Id)) != SQLITE_OK)
                stmt = nullptr;
        }
        if (!stmt) {
            readFailed_ = true;  // a walk that cannot go on is cut short, not at its end
            return false;
        }
        const uint32_t previous = record->Id;
        bool read = false;
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            record->Id = static_cast<uint32_t>(sqlite3_column_int64(stmt, 0));
            read = record->TakeRow(stmt, CheckValues);
            if (!read) readFailed_ = true;
        } else if (rc != SQLITE_DONE) {
            readFailed_ = true;
        }
        // The statement stays on its row only inside a transaction; otherwise, and at the end or
        // on an error, it is reset and the next call must bind again.
        if (read && transactionOpen_) {
            walkType_ = type;
            walkId_ = record->Id;
        } else {
            walkType_ = -1;
            sqlite3_reset(stmt);
        }
        if (!read) record->Id = previous;
        return read;
    } catch (...) {
        AV_REPORT_EXCEPTION();
        EndWalk();
        readFailed_ = true;
        return false;
    }
}

bool CJobReadEngine::ReadLatestBin(CBinData* record, int32_t binNum) {
    if (!db_ || !record) return false;
    int64_t v = 0;
    // Job records store -1 as 4294967295: ask in the stored form.
    const std::string sql = std::string("SELECT Id, BinNum FROM ") + record->GetTableName() +
                            " WHERE BinNum=" + platform::FormatUInt(static_cast<uint32_t>(binNum)) + " ORDER BY Id DESC LIMIT 1;";
    if (QueryNumbers(sql, &v) != 1) return false;
    const uint32_t previous = record->Id;
    record->Id = static_cast<uint32_t>(v);
    if (Read(record)) return true;
    record->Id = previous;
    return false;
}
