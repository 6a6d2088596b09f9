#pragma once
// The one connection to the configuration database, shared by the screen
// thread and the GPS link thread (which saves its record from its own
// thread). A recursive mutex is held for every statement and for each whole
// transaction, so a save from another thread never lands inside somebody
// else's BEGIN ... COMMIT. Values are always bound, never pasted into SQL.
//
//   DBConnection db;
//   db.Open(root / "Tessarow.QVD");
//   {
//       DBTransaction tx(db);              // "BEGIN IMMEDIATE;", lock held
//       if (!tx.Began()) return false;
//       ... saves ...
//       if (!tx.Commit()) return false;    // rolls back on failure
//   }                                      // rolled back if never committed
//
// The engine rolls a transaction back by itself on some failures (a full
// disk, an I/O error); what followed would then run statement by statement
// and land half a save in the file. From that failure until the caller
// ends the transaction, every statement on its thread is refused and the
// first failure stays the connection's last error.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// A value bound to a statement parameter.
using DBValue = std::variant<std::nullptr_t, int64_t, double, std::string>;

// One statement text with the values for its "?" parameters in order.
struct DBSql {
    std::string Text;
    std::vector<DBValue> Values;
};

// One result row of a stepped statement; valid only inside the row callback.
class DBRow {
public:
    explicit DBRow(sqlite3_stmt* stmt) : stmt_(stmt) {}
    int ColumnCount() const;
    std::string ColumnName(int i) const;
    bool IsNull(int i) const;
    // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
    int ColumnType(int i) const;
    int64_t Int64(int i) const;
    double Double(int i) const;
    // The value as text (SQLite's own, locale-free rendering); "" for NULL.
    std::string Text(int i) const;

private:
    sqlite3_stmt* stmt_;
};

class DBConnection {
public:
    DBConnection() = default;
    ~DBConnection();
    DBConnection(const DBConnection&) = delete;
    DBConnection& operator=(const DBConnection&) = delete;

    // Opens (creating when missing) the database file. False, with the
    // connection closed, when it cannot be opened.
    bool Open(const std::filesystem::path& file);
    void Close();
    bool IsOpen() const;
    std::filesystem::path FilePath() const;

    // Held for a sequence of statements that must not be interleaved with
    // another thread's. Recursive: statements below take it again.
    std::unique_lock<std::recursive_mutex> Lock() const { return std::unique_lock<std::recursive_mutex>(mutex_); }
    // Raw handle for statements this class does not offer; hold Lock().
    sqlite3* Handle() const { return db_; }

    // One or more statements without values (CREATE texts with default
    // rows, BEGIN/COMMIT). True when all ran.
    bool ExecBatch(std::string_view sql);
    // One statement with bound values; rows, if any, are discarded.
    bool Execute(const DBSql& sql);
    // One statement with bound values; onRow is called for each row and
    // returns false to stop early. True when the statement ran to its end
    // (or was stopped by onRow).
    bool Query(const DBSql& sql, const std::function<bool(const DBRow&)>& onRow);
    // Exactly one row of one column holding an integer; nullopt otherwise
    // (failure, no row, NULL, several rows).
    std::optional<int64_t> QueryInt64(const DBSql& sql);
    // Prepares and steps until a row or the end, retrying a busy database
    // `busyRetries` times with `retrySleepMs` sleeps. True when a row came.
    bool HasRow(const DBSql& sql, int busyRetries = 10, int retrySleepMs = 10);

    // "BEGIN IMMEDIATE;" / "COMMIT;" / "ROLLBACK;". Begin takes the lock
    // and keeps it until the transaction ends by Commit or Rollback on the
    // same thread. A Rollback with no transaction open touches nothing and
    // returns false. With immediate false it is a plain "BEGIN;": the file's
    // write lock is taken only by the first statement that writes, so a
    // transaction that only reads never waits for other readers to finish.
    bool BeginTransaction(bool immediate = true);
    // The open transaction has written (or holds the write lock).
    bool HasWriteTransaction() const;
    // Statements that failed because another connection held the file
    // (busy or locked), counted since the connection was made.
    uint64_t BusyFailures() const;
    bool CommitTransaction();
    bool RollbackTransaction();
    // True while this thread holds a transaction begun through this object.
    bool InTransaction() const;
    // The transaction this thread holds was rolled back by the engine after
    // a failure (LastError names it): nothing more runs until it is ended.
    bool TransactionLost() const;
    // Failures noted since the connection was made (a step that returns
    // false without one failed for a reason of its own).
    uint64_t ErrorCount() const;

    // SQLite's text and code of the last failure seen by this object.
    std::string LastError() const;
    int LastErrorCode() const;

    // Table names come only from the program's code; this rejects anything
    // that is not a plain identifier so a bad one can never change a
    // statement.
    static bool IsPlainIdentifier(std::string_view name);

private:
    friend class DBStatement;
    // Prepared statements kept for reuse, by their text (the caller holds
    // mutex_). Taken out while in use, so a statement run inside another's
    // row callback gets a fresh one.
    sqlite3_stmt* TakeCached(const std::string& sql);
    void ReturnCached(std::string&& sql, sqlite3_stmt* stmt);
    void FinalizeCached();
    void NoteError(int code);
    void NoteError(int code, const std::string& text);
    void ReleaseTransactionHold();
    // The hold is set but the engine has ended the transaction (lock held).
    bool HoldWithoutTransaction() const;

    mutable std::recursive_mutex mutex_;
    sqlite3* db_ = nullptr;
    std::filesystem::path path_;
    std::string lastError_;
    int lastCode_ = 0;
    uint64_t busyFailures_ = 0;
    uint64_t errorCount_ = 0;
    bool txLost_ = false;
    // Transaction hold: the thread that began it and whether the lock taken
    // by BeginTransaction is still held.
    std::thread::id txOwner_;
    bool txHeld_ = false;
    std::unordered_map<std::string, sqlite3_stmt*> cached_;
};

// A prepared statement holding the connection's lock for its lifetime.
// SELECT, INSERT, UPDATE and DELETE statements are prepared once per text
// and connection and reused (reset, values cleared) by later statements of
// the same text; others are prepared each time.
class DBStatement {
public:
    DBStatement(DBConnection& db, std::string_view sql);
    ~DBStatement();
    DBStatement(const DBStatement&) = delete;
    DBStatement& operator=(const DBStatement&) = delete;

    bool Prepared() const { return stmt_ != nullptr; }
    bool Bind(const std::vector<DBValue>& values);
    // The engine's result code (SQLITE_ROW, SQLITE_DONE, SQLITE_BUSY, ...).
    int Step();
    DBRow Row() const { return DBRow(stmt_); }
    bool Reset();

private:
    DBConnection& db_;
    std::unique_lock<std::recursive_mutex> lock_;
    sqlite3_stmt* stmt_ = nullptr;
    sqlite3* owner_ = nullptr;  // the connection it was prepared on
    std::string text_;          // its text, when it is kept for reuse
};

// One step of a bounded wait for a busy file, `waited` into it: false once
// `bound` has passed, else sleeps a short step (never past the bound) so
// the wait can be ended or shown between steps, and returns true.
bool BusyWaitStep(std::chrono::milliseconds waited, std::chrono::milliseconds bound);

// Waits for a busy or locked file, for up to `ms`, in the statements run
// while it lives (the connection's lock is held meanwhile); the connection
// waits for none otherwise. With `ended`, asked while it waits: true ends
// the wait at once (the statement fails busy, as when the time ran out).
// `waiting` is told the file while it waits (the screens show it).
class DBBusyWait {
public:
    DBBusyWait(DBConnection& db, int ms, std::function<bool()> ended = {},
               std::function<void(const std::filesystem::path&)> waiting = {});
    ~DBBusyWait();
    DBBusyWait(const DBBusyWait&) = delete;
    DBBusyWait& operator=(const DBBusyWait&) = delete;

private:
    static int OnBusy(void* self, int tries);
    DBConnection& db_;
    std::unique_lock<std::recursive_mutex> lock_;
    int ms_ = 0;
    std::function<bool()> ended_;
    std::function<void(const std::filesystem::path&)> waiting_;
    std::chrono::steady_clock::time_point since_;
};

// Scope guard for one transaction: begins in the constructor, rolls back in
// the destructor unless committed.
class DBTransaction {
public:
    explicit DBTransaction(DBConnection& db);
    ~DBTransaction();
    DBTransaction(const DBTransaction&) = delete;
    DBTransaction& operator=(const DBTransaction&) = delete;

    bool Began() const { return began_; }
    // True when committed; a failed COMMIT is rolled back and gives false.
    bool Commit();
    void Rollback();

private:
    DBConnection& db_;
    bool began_ = false;
    bool open_ = false;
};
