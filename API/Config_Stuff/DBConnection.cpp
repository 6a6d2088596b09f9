/*
 * Wraps one SQLite handle behind a recursive mutex, so threads can share it and a whole
 * transaction stays with the thread that began it. Query and HasRow run through a DBStatement,
 * which takes a compiled statement from the connection's cache or prepares one; batches and BEGIN,
 * COMMIT and ROLLBACK go to the engine through ExecBatch. Statement failures reach NoteError,
 * which notices when the engine has ended a held transaction; from then on that thread's
 * statements are refused until Commit or Rollback releases the hold. DBBusyWait and DBTransaction
 * are scope guards over this state.
 */
#include "API/Config_Stuff/DBConnection.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "API/Geometry/LogHub.h"

// ---------------------------------------------------------------- DBRow

int DBRow::ColumnCount() const { return stmt_ ? sqlite3_column_count(stmt_) : 0; }

std::string DBRow::ColumnName(int i) const {
    const char* n = sqlite3_column_name(stmt_, i);
    return n ? n : "";
}

bool DBRow::IsNull(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }

int DBRow::ColumnType(int i) const { return sqlite3_column_type(stmt_, i); }

int64_t DBRow::Int64(int i) const { return sqlite3_column_int64(stmt_, i); }

double DBRow::Double(int i) const { return sqlite3_column_double(stmt_, i); }

std::string DBRow::Text(int i) const {
    // The text is fetched before its length: this call may convert the value to UTF-8, and
    // sqlite3_column_bytes then gives the converted size. Using that size keeps zero bytes inside
    // the value.
    const unsigned char* t = sqlite3_column_text(stmt_, i);
    if (!t) return {};
    return std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(stmt_, i)));
}

// ---------------------------------------------------------------- DBConnection

DBConnection::~DBConnection() { Close(); }

bool DBConnection::Open(const std::filesystem::path& file) {
    auto lock = Lock();
    // The old handle, its cached statements and a transaction hold of this thread end before a new
    // handle is stored.
    Close();
    sqlite3* handle = nullptr;
    int rc = sqlite3_open_v2(file.string().c_str(), &handle,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and the message lives in it:
        // copy the text first, then close. The handle is null only when none could be allocated.
        lastError_ = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
        lastCode_ = rc;
        if (handle) sqlite3_close(handle);
        return false;
    }
    db_ = handle;
    path_ = file;
    return true;
}

void DBConnection::Close() {
    auto lock = Lock();
    if (!db_) return;
    // An open transaction is never committed by closing: roll it back.
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
    // Statements still alive would keep the engine's connection, and so the file, open after
    // sqlite3_close_v2.
    FinalizeCached();
    sqlite3_close_v2(db_);
    db_ = nullptr;
    path_.clear();
    // Gives back the extra lock level that BeginTransaction kept; `lock` still holds its own level
    // until the return.
    ReleaseTransactionHold();
}

bool DBConnection::IsOpen() const {
    auto lock = Lock();
    return db_ != nullptr;
}

std::filesystem::path DBConnection::FilePath() const {
    auto lock = Lock();
    return path_;
}

void DBConnection::NoteError(int code) { NoteError(code, db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code)); }

void DBConnection::NoteError(int code, const std::string& text) {
    ++errorCount_;
    // The low byte is the primary code, so extended codes count too: 517 (SQLITE_BUSY_SNAPSHOT) &
    // 0xff is 5, SQLITE_BUSY.
    if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED) ++busyFailures_;
    // Once the engine has ended the transaction, what fails after is its
    // consequence: the cause stays the last error.
    if (txLost_) return;
    lastCode_ = code;
    lastError_ = text;
    // Set only after the error was stored. When an INSERT fails on a full disk and the engine
    // rolls back, SQLITE_FULL is kept; the SQLITE_ABORT of each later statement only raises the
    // counters.
    if (HoldWithoutTransaction()) txLost_ = true;
}

// Autocommit is off between BEGIN and the transaction's end, so finding it on while the hold is
// set means that the engine ended the transaction itself.
bool DBConnection::HoldWithoutTransaction() const {
    return txHeld_ && txOwner_ == std::this_thread::get_id() && db_ && sqlite3_get_autocommit(db_);
}

bool DBConnection::ExecBatch(std::string_view sql) {
    auto lock = Lock();
    if (!db_) return false;
    // During BeginTransaction the hold is not set yet, so its BEGIN passes this check.
    if (HoldWithoutTransaction()) {
        NoteError(SQLITE_ABORT, "the transaction was rolled back");
        return false;
    }
    // sqlite3_exec needs a terminated string, which a string_view does not promise. It stops at
    // the first failing statement; without a surrounding transaction, the ones before it stay in
    // effect.
    std::string text(sql);
    char* err = nullptr;
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) NoteError(rc, err ? err : sqlite3_errstr(rc));
    sqlite3_free(err);
    return rc == SQLITE_OK;
}

bool DBConnection::Execute(const DBSql& sql) {
    return Query(sql, [](const DBRow&) { return true; });
}

// The lock is held while onRow runs, so the callback may run further statements on this connection
// from the same thread, but other threads wait until the last row is done.
bool DBConnection::Query(const DBSql& sql, const std::function<bool(const DBRow&)>& onRow) {
    auto lock = Lock();
    if (!db_) return false;
    DBStatement st(*this, sql.Text);
    if (!st.Prepared() || !st.Bind(sql.Values)) return false;
    for (;;) {
        int rc = st.Step();
        if (rc == SQLITE_ROW) {
            if (!onRow(st.Row())) return true;
            continue;
        }
        if (rc == SQLITE_DONE) return true;
        NoteError(rc);
        return false;
    }
}

std::optional<int64_t> DBConnection::QueryInt64(const DBSql& sql) {
    std::optional<int64_t> value;
    int rows = 0;
    bool bad = false;
    bool ok = Query(sql, [&](const DBRow& row) {
        ++rows;
        if (row.ColumnCount() != 1 || row.ColumnType(0) != SQLITE_INTEGER) {
            bad = true;
            return false;
        }
        value = row.Int64(0);
        return true;
    });
    // Query also returns true when the callback stopped it, so `bad` has to carry a wrong type or
    // column count out. Two integer rows leave rows at 2 and give nullopt as well.
    if (!ok || bad || rows != 1) return std::nullopt;
    return value;
}

bool DBConnection::HasRow(const DBSql& sql, int busyRetries, int retrySleepMs) {
    auto lock = Lock();
    if (!db_) return false;
    DBStatement st(*this, sql.Text);
    if (!st.Prepared() || !st.Bind(sql.Values)) return false;
    // With the defaults, a busy file is stepped up to 11 times with 10 sleeps of 10 ms between,
    // about 100 ms in all, and the lock stays held throughout. Only the last failure is noted.
    for (int attempt = 0;; ++attempt) {
        int rc = st.Step();
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_BUSY && attempt < busyRetries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(retrySleepMs));
            st.Reset();
            continue;
        }
        if (rc != SQLITE_DONE) NoteError(rc);
        return false;
    }
}

bool DBConnection::BeginTransaction(bool immediate) {
    // Locked by hand, not through Lock(), because on success the level must outlive this call;
    // ReleaseTransactionHold unlocks it later.
    mutex_.lock();
    if (!db_ || !ExecBatch(immediate ? "BEGIN IMMEDIATE;" : "BEGIN;")) {
        mutex_.unlock();
        return false;
    }
    if (txHeld_) {
        // Only reachable on the holder's thread (the mutex is ours); the
        // engine refuses nested BEGIN, so this does not happen in practice.
        mutex_.unlock();
        return true;
    }
    txHeld_ = true;
    txOwner_ = std::this_thread::get_id();
    return true;
}

// Only the owning thread may unlock a recursive mutex, hence the owner check. Clearing txLost_
// here lets statements run and errors be recorded again. Without a hold it does nothing, so
// callers need not check first.
void DBConnection::ReleaseTransactionHold() {
    if (txHeld_ && txOwner_ == std::this_thread::get_id()) {
        txHeld_ = false;
        txLost_ = false;
        txOwner_ = {};
        mutex_.unlock();
    }
}

bool DBConnection::CommitTransaction() {
    auto lock = Lock();
    if (!db_) return false;
    if (HoldWithoutTransaction()) {
        // Nothing to commit: the engine rolled it back (the cause is the
        // last error, not "no transaction is active").
        NoteError(SQLITE_ABORT, "the transaction was rolled back");
        ReleaseTransactionHold();
        return false;
    }
    bool ok = ExecBatch("COMMIT;");
    // A failed COMMIT (busy) leaves the transaction open: keep the hold
    // until the caller's ROLLBACK.
    if (sqlite3_get_autocommit(db_)) ReleaseTransactionHold();
    return ok;
}

bool DBConnection::RollbackTransaction() {
    auto lock = Lock();
    if (!db_) return false;
    // Autocommit is also on after the engine's own rollback. The result is then false, but the
    // hold is released and the next BeginTransaction can start afresh.
    if (sqlite3_get_autocommit(db_)) {
        // Nothing open: never let a stray ROLLBACK reach the engine.
        ReleaseTransactionHold();
        return false;
    }
    bool ok = ExecBatch("ROLLBACK;");
    if (sqlite3_get_autocommit(db_)) ReleaseTransactionHold();
    return ok;
}

bool DBConnection::HasWriteTransaction() const {
    auto lock = Lock();
    return db_ && sqlite3_txn_state(db_, "main") == SQLITE_TXN_WRITE;
}

uint64_t DBConnection::BusyFailures() const {
    auto lock = Lock();
    return busyFailures_;
}

bool DBConnection::InTransaction() const {
    auto lock = Lock();
    // Another thread waits in Lock() until the holder's transaction has ended, so it does not see
    // the holder's state as its own.
    return txHeld_ && txOwner_ == std::this_thread::get_id();
}

bool DBConnection::TransactionLost() const {
    auto lock = Lock();
    return HoldWithoutTransaction();
}

uint64_t DBConnection::ErrorCount() const {
    auto lock = Lock();
    return errorCount_;
}

std::string DBConnection::LastError() const {
    auto lock = Lock();
    return lastError_;
}

int DBConnection::LastErrorCode() const {
    auto lock = Lock();
    return lastCode_;
}

bool DBConnection::IsPlainIdentifier(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        // Plain ASCII ranges, so the locale has no say. A digit may not come first: "T1" passes,
        // "1T" does not.
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (i > 0 && c >= '0' && c <= '9');
        if (!ok) return false;
    }
    return true;
}

sqlite3_stmt* DBConnection::TakeCached(const std::string& sql) {
    auto it = cached_.find(sql);
    if (it == cached_.end()) return nullptr;
    sqlite3_stmt* stmt = it->second;
    // Taking the entry out hands the statement to the caller, who must return or finalize it.
    cached_.erase(it);
    return stmt;
}

void DBConnection::ReturnCached(std::string&& sql, sqlite3_stmt* stmt) {
    // The texts come from the code, so their number is bounded; the cap only
    // guards against a caller that builds many.
    constexpr size_t kMaxCached = 512;
    // The reset ends the statement's read, which could otherwise keep a lock on the file; clearing
    // the bindings frees the copied texts.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    // emplace refuses a text that is already there: when a statement ran inside another of the
    // same text, the inner one came back first and the outer one is finalized.
    if (cached_.size() >= kMaxCached || !cached_.emplace(std::move(sql), stmt).second) sqlite3_finalize(stmt);
}

void DBConnection::FinalizeCached() {
    for (auto& [text, stmt] : cached_) sqlite3_finalize(stmt);
    cached_.clear();
}

// ---------------------------------------------------------------- DBStatement

namespace {

// Statements whose compiled form stays right for later runs. (A PRAGMA may
// compute its answer when it is prepared.)
bool Reusable(std::string_view sql) {
    auto starts = [&](std::string_view word) {
        if (sql.size() < word.size()) return false;
        for (size_t i = 0; i < word.size(); ++i) {
            char c = sql[i];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (c != word[i]) return false;
        }
        return true;
    };
    return starts("SELECT ") || starts("INSERT ") || starts("UPDATE ") || starts("DELETE ");
}

}  // namespace

DBStatement::DBStatement(DBConnection& db, std::string_view sql) : db_(db), lock_(db.mutex_) {
    if (!db_.db_) return;
    owner_ = db_.db_;
    if (Reusable(sql)) {
        // A non-empty text_ marks the statement for return to the cache; for other statements it
        // stays empty and the destructor finalizes them.
        text_ = sql;
        stmt_ = db_.TakeCached(text_);
        if (stmt_) return;
    }
    // Only the first statement in `sql` is compiled, as the tail is not asked for; several in one
    // text need ExecBatch.
    int rc = sqlite3_prepare_v2(db_.db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        db_.NoteError(rc);
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

DBStatement::~DBStatement() {
    if (!stmt_) return;
    // If the connection was closed or reopened meanwhile, the statement belongs to the old handle
    // and must not enter the new one's cache.
    if (!text_.empty() && db_.db_ == owner_) db_.ReturnCached(std::move(text_), stmt_);
    else sqlite3_finalize(stmt_);
}

bool DBStatement::Bind(const std::vector<DBValue>& values) {
    if (!stmt_) return false;
    // SQLite treats an unbound parameter as NULL, so too few values would otherwise be written
    // without any error.
    if (static_cast<int>(values.size()) != sqlite3_bind_parameter_count(stmt_)) {
        db_.lastCode_ = SQLITE_RANGE;
        db_.lastError_ = "bound value count does not match the statement";
        return false;
    }
    for (size_t i = 0; i < values.size(); ++i) {
        int idx = static_cast<int>(i) + 1;
        int rc = SQLITE_OK;
        const DBValue& v = values[i];
        if (std::holds_alternative<std::nullptr_t>(v)) {
            rc = sqlite3_bind_null(stmt_, idx);
        } else if (auto p = std::get_if<int64_t>(&v)) {
            rc = sqlite3_bind_int64(stmt_, idx, *p);
        } else if (auto d = std::get_if<double>(&v)) {
            rc = sqlite3_bind_double(stmt_, idx, *d);
        } else {
            const std::string& s = std::get<std::string>(v);
            // SQLITE_TRANSIENT makes SQLite copy the text, so `values` may be gone before Step
            // runs. Parameters count from 1, hence idx.
            rc = sqlite3_bind_text(stmt_, idx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK) {
            db_.NoteError(rc);
            return false;
        }
    }
    return true;
}

int DBStatement::Step() {
    if (!stmt_) return SQLITE_MISUSE;
    // Run alone, it would be committed by itself: half a save.
    if (db_.HoldWithoutTransaction()) return SQLITE_ABORT;
    return sqlite3_step(stmt_);
}

bool DBStatement::Reset() { return stmt_ && sqlite3_reset(stmt_) == SQLITE_OK; }

// ---------------------------------------------------------------- DBBusyWait

bool BusyWaitStep(std::chrono::milliseconds waited, std::chrono::milliseconds bound) {
    if (waited >= bound) return false;
    // With a bound of 100 ms, a call at 50 sleeps 20 and a call at 90 only the remaining 10.
    std::this_thread::sleep_for(std::min(std::chrono::milliseconds(20), bound - waited));
    return true;
}

DBBusyWait::DBBusyWait(DBConnection& db, int ms, std::function<bool()> ended,
                       std::function<void(const std::filesystem::path&)> waiting)
    : db_(db), lock_(db.Lock()), ms_(ms > 0 ? ms : 0), ended_(std::move(ended)), waiting_(std::move(waiting)) {
    sqlite3* h = db_.Handle();
    if (!h) return;
    // SQLite's own timeout can neither be ended early nor report the file, so the handler is used
    // once either callback is given. It keeps `this`, so the object must stay where it is until
    // the destructor.
    if (ended_ || waiting_) sqlite3_busy_handler(h, &DBBusyWait::OnBusy, this);
    else sqlite3_busy_timeout(h, ms_);
}

int DBBusyWait::OnBusy(void* self, int tries) {
    auto* wait = static_cast<DBBusyWait*>(self);
    // An exception must not pass through SQLite's C code. Returning 0 gives up the wait, and the
    // statement fails busy.
    try {
        const auto now = std::chrono::steady_clock::now();
        // SQLite counts tries from 0 for each lock it waits on, so the clock starts anew with each
        // one.
        if (tries == 0) wait->since_ = now;
        if (wait->ended_ && wait->ended_()) return 0;
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - wait->since_);
        const std::chrono::milliseconds bound(wait->ms_);
        if (waited >= bound) return 0;
        if (wait->waiting_) {
            const char* file = sqlite3_db_filename(wait->db_.Handle(), "main");
            wait->waiting_(file ? std::filesystem::path(file) : std::filesystem::path());
        }
        return BusyWaitStep(waited, bound) ? 1 : 0;
    } catch (...) {
        AV_REPORT_EXCEPTION();
        return 0;
    }
}

DBBusyWait::~DBBusyWait() {
    // A timeout of 0 removes either kind of handler, so later statements fail at once on a busy
    // file and no pointer to this object remains.
    if (sqlite3* h = db_.Handle()) sqlite3_busy_timeout(h, 0);
}

// ---------------------------------------------------------------- DBTransaction

DBTransaction::DBTransaction(DBConnection& db) : db_(db) {
    began_ = db_.BeginTransaction();
    open_ = began_;
}

DBTransaction::~DBTransaction() {
    if (open_) db_.RollbackTransaction();
}

bool DBTransaction::Commit() {
    if (!open_) return false;
    if (db_.CommitTransaction()) {
        open_ = false;
        return true;
    }
    // A COMMIT that failed busy leaves the transaction open and the lock held; the rollback ends
    // both, so other threads are not shut out.
    db_.RollbackTransaction();
    open_ = false;
    return false;
}

void DBTransaction::Rollback() {
    if (!open_) return;
    db_.RollbackTransaction();
    open_ = false;
}
