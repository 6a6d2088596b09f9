#include "API/Config_Stuff/ConfigParams.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "API/Config_Stuff/ListHelper.h"
#include "API/Geometry/LogHub.h"
#include "API/Platform/Files.h"
#include "API/Platform/Numbers.h"

namespace fs = std::filesystem;

const char* const ConfigDbFileName = "Tessarow.QVD";
const char* const kRestoreMessageTitle = "ERROR MESSAGE";
CConfigParams* ConfigParams = nullptr;

std::string RestoreMessageText() {
    return std::string("THE CONFIG DATABASE WAS NOT ABLE TO BE OPENED OR LOADED") +
           " SO A BACKUP VERSION HAS BEEN USED." + "CONFIGURATION DATA CHANGED THE LAST TIME THE " +
           "PROGRAM WAS RUN MAY HAVE BEEN LOST.\n\n" + "PROBABLE CAUSE WAS THE APPLICATION BEING INCORRECTLY" +
           " SHUT DOWN";
}

namespace {

// Tables LoadAll cannot do without; the device tables are made on the way
// when missing, these are not.
const char* const kCoreTables[] = {"DBVersions",     "ConfigGlobals",    "ColorDefines",    "Farms",
                                   "Fields",         "Activities",       "Operators",       "SoilConditions",
                                   "Products",       "Units",            "UnitUs",          "Rigs",
                                   "JobsHistories",  "MasterBoundaries", "MasterObstacles", "MasterRunLines",
                                   "MasterRateMaps", "TagNames"};

void Log(const std::string& text) { WriteToLogFile("ConfigParams -- " + text); }

fs::path WithSuffix(const fs::path& p, const char* suffix) {
    fs::path out = p;
    out += suffix;
    return out;
}

// Damage that only a restore can mend; every other failure is passing.
bool IsDamageCode(int code) {
    switch (code & 0xff) {
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
        case SQLITE_FORMAT: return true;
        default: return false;
    }
}

bool IsBusyCode(int code) { return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED; }

// Failures of the storage or of the moment, not of the file: the file must
// stay where it is (a full disk, an I/O error, a lock, no permission).
bool IsPassingCode(int code) {
    switch (code & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_IOERR:
        case SQLITE_NOMEM:
        case SQLITE_FULL:
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
        case SQLITE_AUTH:
        case SQLITE_INTERRUPT:  // a statement stopped says nothing about the file
        case SQLITE_NOLFS: return true;
        default: return false;
    }
}

// The keys of a list query. Only integer keys are taken: a key stored as
// text, real or blob is never found again by the keyed load (which binds an
// integer), so it is counted in `notIntegers` instead.
bool QueryIds(DBConnection* db, const std::string& sql, std::vector<int32_t>& ids, int& notIntegers) {
    ids.clear();
    return db->Query(DBSql{sql, {}}, [&](const DBRow& row) {
        if (row.ColumnCount() != 1) return true;
        if (row.ColumnType(0) != SQLITE_INTEGER) {
            ++notIntegers;
            return true;
        }
        if (auto id = ParseStoredInt32(row, 0)) ids.push_back(*id);
        return true;
    });
}

template <class T>
bool AnyUnreadable(const TObjectList<T>& list) {
    for (int i = 0; i < list.Count(); ++i)
        if (list.Objects(i) && list.Objects(i)->HasUnreadableRow()) return true;
    return false;
}

bool AnyUnreadable(const CPicklists& p) {
    return AnyUnreadable(p.FarmList) || AnyUnreadable(p.FieldList) || AnyUnreadable(p.ActivityList) ||
           AnyUnreadable(p.OperatorList) || AnyUnreadable(p.SoilConditionList) || AnyUnreadable(p.ProductList) ||
           AnyUnreadable(p.UnitList) || AnyUnreadable(p.UnitUList);
}

std::string EntryName(const CDBVersion& v) { return v.Version; }
template <class T>
std::string EntryName(const T& r) {
    return r.Name;
}

}  // namespace

// ---------------------------------------------------------------- lifecycle

CConfigParams::CConfigParams(const fs::path& dataRoot, const TConfigOpenOptions& options)
    : root_(dataRoot), options_(options), connection_(std::make_unique<DBConnection>()) {
    RigList.Sorted = true;
    ClearMemory();
    try {
        OpenRestoreOrCreate();
    } catch (...) {
        AV_REPORT_EXCEPTION();
        CloseDb();
        ClearMemory();
        openResult_ = eConfigOpenResult::Unavailable;
    }
    try {
        CreatePicklists();
        FillPicklists(options_.PortLister);
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

CConfigParams::~CConfigParams() {
    try {
        if (Db) {
            bool saved = false;
            {
                // Another program reading the file holds off the commit
                // and the copy: wait for it as start-up does.
                DBBusyWait wait(*Db, options_.BusyWaitMs, options_.EndWait, options_.Waiting);
                saved = SaveAll();
                // The backup is only refreshed from a save that fully succeeded.
                if (saved) RefreshBackup();
            }
            if (!saved) {
                Log("settings not fully saved at exit; the backup copy was left as it was");
                // Read-only storage and records that could not be read were
                // told at open; anything else the driver hears of now.
                if (!readOnly_ && loadedWhole_) Notify(eUserMessageKind::SettingsNotSaved, kRestoreMessageTitle,
                                                       SettingsNotSavedText(), false);
            }
        }
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
    try {
        ClearMemory();
        CloseDb();
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

bool CConfigParams::SaveAllWaiting() {
    if (!Db) return SaveAll();
    DBBusyWait wait(*Db, options_.BusyWaitMs, options_.EndWait, options_.Waiting);
    return SaveAll();
}

CConfigWriteWait::CConfigWriteWait(CConfigParams& config, std::function<void(const fs::path&)> waiting) {
    if (!config.Db) return;
    // One bound for everything written under it: a write of several
    // statements fails no later than a single one would.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, config.BusyWaitMs()));
    std::function<bool()> endWait = config.EndWait();
    wait_.emplace(
        *config.Db, config.BusyWaitMs(),
        [until, endWait] { return std::chrono::steady_clock::now() >= until || (endWait && endWait()); },
        std::move(waiting));
}

std::string CConfigParams::SettingsNotSavedText() const {
    std::string text = "THE SETTINGS COULD NOT BE SAVED (" + saveFailure_ + "). CHANGES MADE SINCE THE PROGRAM STARTED ARE LOST. ";
    // The run's figures the configuration refused: the note beside the job
    // file has the next start set them from the job's records; without one
    // (its drive full too) nothing will, and the driver hears it now.
    if (RunWritesRefused() && RunFiguresUnnoted.load())
        text += std::string(TankFiguresRefused.load() && JobListRefused.load()
                                ? "THE TANK FIGURES AND THE JOB LIST'S AREAS OF THE JOB"
                                : TankFiguresRefused.load() ? "THE TANK FIGURES" : "THE JOB LIST'S AREAS OF THE JOB") +
                " WERE NOT WRITTEN EITHER, NOR A NOTE OF THEM FOR THE NEXT START: THEY MAY BE STALE. " +
                (TankFiguresRefused.load() ? "CHECK THE TANK LEVEL BEFORE SPRAYING. " : "");
    else if (TankFiguresRefused.load() && JobListRefused.load())
        text += "THE TANK FIGURES AND THE JOB LIST'S AREAS OF THE JOB WERE NOT WRITTEN EITHER: THE NEXT START SETS THEM "
                "FROM THE JOB'S RECORDS. ";
    else if (TankFiguresRefused.load())
        text += "THE TANK FIGURES WERE NOT WRITTEN EITHER: THE NEXT START SETS THEM FROM THE JOB'S RECORDS. ";
    else if (JobListRefused.load())
        text += "THE JOB LIST'S AREAS OF THE JOB WERE NOT WRITTEN EITHER: THE NEXT START SETS THEM FROM THE JOB FILE. ";
    // Only another program's hold is mended by closing it.
    if (IsBusyCode(saveFailureCode_))
        text += "CLOSE ANY OTHER PROGRAM USING THE CONFIG DATABASE BEFORE CHANGING SETTINGS AGAIN. ";
    // Only where the log took them (a full disk refuses the log as well).
    return LogTookLastLine() ? text + "DETAILS ARE IN THE LOG." : text;
}

fs::path CConfigParams::DatabasePath() const { return root_ / ConfigDbFileName; }
fs::path CConfigParams::BackupFolder() const { return root_ / "Backup"; }
fs::path CConfigParams::BackupPath() const { return BackupFolder() / ConfigDbFileName; }

void CConfigParams::ClearMemory() {
    CurrentRig = nullptr;
    CurrentJobsHistory = nullptr;
    RigList.Clear();
    MasterBoundaryList.Clear();
    MasterObstacleList.Clear();
    MasterRunLineList.Clear();
    MasterRateMapList.Clear();
    JobsHistoryList.Clear();
    DBVersionList.Clear();
    TagNameList.Clear();
    Picklists.FarmList.Clear();
    Picklists.FieldList.Clear();
    Picklists.ActivityList.Clear();
    Picklists.OperatorList.Clear();
    Picklists.SoilConditionList.Clear();
    Picklists.ProductList.Clear();
    Picklists.UnitList.Clear();
    Picklists.UnitUList.Clear();
    IdScratch.Clear();
    IdRowSeen = false;
    // Fresh records: a record remembers that its table exists, which is
    // only true of the file it was used with.
    Globals = std::make_unique<CConfigGlobals>();
    DayColors = std::make_unique<CColorDefines>(1);
    NightColors = std::make_unique<CColorDefines>(2);
    ColorScheme = DayColors.get();
    loadedWhole_ = false;
}

void CConfigParams::CloseDb() {
    Db = nullptr;
    if (connection_) connection_->Close();
}

void CConfigParams::Notify(eUserMessageKind kind, const std::string& title, const std::string& text,
                           bool plainBox) {
    Log(text);
    if (!options_.Notifier) return;
    TUserMessage m;
    m.Kind = kind;
    m.Title = title;
    m.Text = text;
    m.PlainBox = plainBox;
    m.Colors = plainBox ? nullptr : ColorScheme;
    try {
        options_.Notifier->ShowUserMessage(m);
    } catch (...) {
        AV_REPORT_EXCEPTION();
    }
}

void CConfigParams::TellOperator(eUserMessageKind kind, const std::string& text) {
    Notify(kind, kRestoreMessageTitle, text, false);
}

// Once per start, after a database opened: what the operator must know
// about this session's settings.
void CConfigParams::ReportOpenedWithLimits() {
    if (!loadedWhole_)
        Notify(eUserMessageKind::LoadedInPart, kRestoreMessageTitle,
               "SOME SETTINGS IN THE CONFIG DATABASE COULD NOT BE READ (" + platform::FormatInt(loadFaults_) +
                   "). THEY HAVE BEEN LEFT AS THEY ARE IN THE FILE AND WILL NOT BE OVERWRITTEN, SO CHANGES TO THEM "
                   "CANNOT BE SAVED, AND THE BACKUP COPY IS NOT UPDATED." +
                   std::string(LogTookLastLine() ? " DETAILS ARE IN THE LOG." : ""),
               false);
    if (readOnly_)
        Notify(eUserMessageKind::SettingsCannotBeSaved, kRestoreMessageTitle,
               "THE CONFIG DATABASE IS ON STORAGE THAT CANNOT BE WRITTEN (" + root_.string() +
                   "), SO SETTINGS CANNOT BE SAVED. CHANGES MADE NOW WILL BE LOST WHEN THE PROGRAM CLOSES.",
               false);
}

void CConfigParams::ReportUnavailable(const std::string& reason) {
    Notify(eUserMessageKind::DatabaseUnavailable, kRestoreMessageTitle,
           "THE CONFIG DATABASE COULD NOT BE OPENED (" + reason +
               "). NOTHING HAS BEEN CHANGED OR DELETED. CLOSE ANY OTHER COPY OF THE PROGRAM, CHECK THE STORAGE "
               "AND START THE PROGRAM AGAIN.",
           false);
}

// ---------------------------------------------------------------- open, restore, create

void CConfigParams::OpenRestoreOrCreate() {
    std::error_code ec;
    fs::create_directories(root_, ec);
    const fs::path dbPath = DatabasePath();
    const fs::path journal = WithSuffix(dbPath, "-journal");
    const bool mainExisted = fs::exists(dbPath);
    const bool backupExisted = fs::exists(BackupPath());

    if (mainExisted) {
        TAttempt first = TryOpenAndLoad();
        if (first.State == eFileState::Good) {
            openResult_ = eConfigOpenResult::Opened;
            if (loadedWhole_ && !readOnly_)
                RefreshBackup();
            else if (!loadedWhole_)
                Log("configuration loaded only in part; the backup copy was left as it was");
            ReportOpenedWithLimits();
            return;
        }
        CloseDb();
        ClearMemory();
        if (first.State == eFileState::Unavailable) {
            openResult_ = eConfigOpenResult::Unavailable;
            ReportUnavailable(first.Reason);
            return;
        }
        Log("configuration database damaged (" + first.Reason + ")");
        if (!MoveAside(dbPath, ConfigDbFileName) ||
            (fs::exists(journal) && !MoveAside(journal, std::string(ConfigDbFileName) + "-journal"))) {
            openResult_ = eConfigOpenResult::Unavailable;
            ReportUnavailable("THE DAMAGED FILE COULD NOT BE MOVED ASIDE");
            return;
        }
    } else if (fs::exists(journal)) {
        // A journal without its database belongs to nothing we can open;
        // keep it out of the way of the new file.
        MoveAside(journal, std::string(ConfigDbFileName) + "-journal");
    }

    if (backupExisted) {
        if (!platform::CopyFileAtomically(BackupPath(), dbPath)) {
            openResult_ = eConfigOpenResult::Unavailable;
            ReportUnavailable("THE BACKUP COPY COULD NOT BE COPIED");
            return;
        }
        TAttempt second = TryOpenAndLoad();
        if (second.State == eFileState::Good) {
            // Not refreshed from here: the backup is what was just used.
            openResult_ = eConfigOpenResult::Restored;
            Notify(eUserMessageKind::RestoredFromBackup, kRestoreMessageTitle, RestoreMessageText(), false);
            ReportOpenedWithLimits();
            return;
        }
        CloseDb();
        ClearMemory();
        // Only a copy of the backup sits at the database path; the backup
        // itself is still whole in its folder.
        fs::remove(dbPath, ec);
        fs::remove(journal, ec);
        if (second.State == eFileState::Unavailable) {
            openResult_ = eConfigOpenResult::Unavailable;
            ReportUnavailable(second.Reason);
            return;
        }
        Log("backup copy damaged (" + second.Reason + ")");
        if (!MoveAside(BackupPath(), std::string("Backup-") + ConfigDbFileName)) {
            openResult_ = eConfigOpenResult::Unavailable;
            ReportUnavailable("THE DAMAGED BACKUP COULD NOT BE MOVED ASIDE");
            return;
        }
    }

    CreateDefaultDatabase(mainExisted || backupExisted);
}

CConfigParams::TAttempt CConfigParams::Classify(const std::string& what) {
    int code = connection_->LastErrorCode();
    std::string text = what + ": " + connection_->LastError();
    if (IsDamageCode(code)) return {eFileState::Damaged, text};
    return {eFileState::Unavailable, text};
}

bool CConfigParams::QuickCheckOk(std::string& firstProblem) {
    std::vector<std::string> rows;
    bool ran = Db->Query(DBSql{"PRAGMA quick_check;", {}}, [&](const DBRow& row) {
        rows.push_back(row.ColumnCount() > 0 ? row.Text(0) : std::string());
        return rows.size() < 20;
    });
    if (!ran) {
        firstProblem.clear();
        return false;
    }
    if (rows.size() == 1 && rows[0] == "ok") return true;
    firstProblem = rows.empty() ? std::string("no result") : rows[0];
    return false;
}

CConfigParams::TAttempt CConfigParams::TryOpenAndLoad() {
    ClearMemory();
    CloseDb();
    // A new connection per attempt: its last error belongs to this file.
    connection_ = std::make_unique<DBConnection>();
    const fs::path dbPath = DatabasePath();
    if (!connection_->Open(dbPath)) return {eFileState::Unavailable, "CANNOT OPEN: " + connection_->LastError()};
    Db = connection_.get();
    if (options_.OnConnectionOpened) options_.OnConnectionOpened(Db->Handle());
    readOnly_ = StorageIsReadOnly();

    // The check and the load run in one transaction, so nobody commits
    // underneath them and tables made on the way are kept only with it.
    // Another writer (a second copy of the program finishing its save) is
    // waited for first; then the load runs as a read transaction, so a
    // reader holding the file (a backup tool) never stops start-up. Only a
    // load that must write (a missing table) takes the write lock; when
    // another writer refused it that, the attempt is made again holding the
    // write lock from the start.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.BusyWaitMs);
    for (bool immediate = false;; immediate = true) {
        while (!Db->BeginTransaction(true)) {
            int code = Db->LastErrorCode();
            if (IsBusyCode(code) && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            if (IsBusyCode(code)) return {eFileState::Unavailable, "BUSY OR LOCKED BY ANOTHER PROGRAM"};
            return Classify("BEGIN");
        }
        if (!immediate) {
            // No writer now: read without holding the write lock.
            Db->RollbackTransaction();
            if (!Db->BeginTransaction(false)) return Classify("BEGIN");
        }
        auto fail = [&](TAttempt a) {
            Db->RollbackTransaction();
            return a;
        };
        std::string problem;
        if (!QuickCheckOk(problem)) {
            if (problem.empty()) return fail(Classify("QUICK CHECK"));
            return fail({eFileState::Damaged, "quick_check: " + problem});
        }
        std::vector<std::string> tables;
        if (!Db->Query(DBSql{"SELECT name FROM sqlite_master WHERE type='table';", {}}, [&](const DBRow& row) {
                tables.push_back(row.Text(0));
                return true;
            }))
            return fail(Classify("TABLE LIST"));
        for (const char* core : kCoreTables) {
            bool found = false;
            for (const auto& t : tables)
                if (SameTextNoCase(t, core)) found = true;
            if (!found) return fail({eFileState::Damaged, std::string("table ") + core + " missing"});
        }
        // The connection keeps its last error; only one that the load itself
        // raised tells why the load failed.
        const int codeBefore = Db->LastErrorCode();
        const std::string errorBefore = Db->LastError();
        const uint64_t busyBefore = Db->BusyFailures();
        const bool loaded = LoadAll();
        if (!immediate && Db->BusyFailures() != busyBefore && std::chrono::steady_clock::now() < deadline) {
            // A write of the load met another writer: again, write lock first.
            Db->RollbackTransaction();
            ClearMemory();
            continue;
        }
        if (!loaded) {
            const int code = Db->LastErrorCode();
            const bool fresh = code != codeBefore || Db->LastError() != errorBefore;
            // A full disk or a failing read while a missing table is made or a
            // row is read says nothing about the file: it stays.
            if (fresh && IsPassingCode(code)) return fail({eFileState::Unavailable, "LOAD: " + Db->LastError()});
            // Otherwise a core row or table is not there whole.
            return fail({eFileState::Damaged, "a core record could not be loaded"});
        }
        if (sqlite3_get_autocommit(Db->Handle())) {
            // SQLite rolled the transaction back (a write refused by a full
            // disk or a file-size limit): a passing failure, the file stays.
            Db->RollbackTransaction();
            return {eFileState::Unavailable, "LOAD: " + Db->LastError()};
        }
        if (!Db->HasWriteTransaction()) {
            // Nothing written: ending the read transaction needs no lock.
            if (!Db->CommitTransaction()) Db->RollbackTransaction();
            return {eFileState::Good, {}};
        }
        // Tables made on the way need the commit; a reader may hold it up a while.
        while (!Db->CommitTransaction()) {
            if (IsBusyCode(Db->LastErrorCode()) && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            TAttempt a = IsBusyCode(Db->LastErrorCode())
                             ? TAttempt{eFileState::Unavailable, "BUSY OR LOCKED BY ANOTHER PROGRAM"}
                             : Classify("COMMIT");
            Db->RollbackTransaction();
            return a;
        }
        return {eFileState::Good, {}};
    }
}

// Settings can be saved only when the file can be written and its folder
// can take the journal. Probed once at open: a read-only file is opened
// read-only by the engine, and a read-only folder (or mount) refuses a
// new file even to the superuser.
bool CConfigParams::StorageIsReadOnly() {
    if (Db && sqlite3_db_readonly(Db->Handle(), "main") == 1) return true;
    const fs::path probe = root_ / ("." + std::string(ConfigDbFileName) + "-probe-" + std::to_string(getpid()));
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno == EROFS || errno == EACCES || errno == EPERM;
    ::close(fd);
    ::unlink(probe.c_str());
    return false;
}

bool CConfigParams::MoveAside(const fs::path& file, const std::string& nameInFolder) {
    if (damagedFolder_.empty()) {
        damagedFolder_ = platform::CreateStampedFolder(BackupFolder(), "Damaged");
        if (damagedFolder_.empty()) {
            Log("cannot create a folder for damaged files in " + BackupFolder().string());
            return false;
        }
    }
    const fs::path to = damagedFolder_ / nameInFolder;
    if (!platform::MoveFile(file, to)) {
        Log("cannot move " + file.string() + " aside");
        return false;
    }
    Log("moved " + file.string() + " to " + to.string());
    return true;
}

void CConfigParams::CreateDefaultDatabase(bool replacesData) {
    ClearMemory();
    const fs::path dbPath = DatabasePath();
    std::error_code ec;
    if (!connection_->Open(dbPath)) {
        openResult_ = eConfigOpenResult::DefaultFailed;
        Notify(eUserMessageKind::DefaultCreationFailed, {}, "FAILED TO CREATE DEFAULT DATABASE CORRECTLY (3)", true);
        return;
    }
    Db = connection_.get();
    if (!CreateDefault()) {
        CloseDb();
        // Our own new file, never the operator's.
        fs::remove(dbPath, ec);
        fs::remove(WithSuffix(dbPath, "-journal"), ec);
        ClearMemory();
        openResult_ = eConfigOpenResult::DefaultFailed;
        Notify(eUserMessageKind::DefaultCreationFailed, {}, "FAILED TO CREATE DEFAULT DATABASE CORRECTLY (2)", true);
        return;
    }
    if (!LoadAll()) {
        openResult_ = eConfigOpenResult::DefaultFailed;
        Notify(eUserMessageKind::DefaultCreationFailed, {}, "FAILED TO LOAD DEFAULT DATABASE CORRECTLY (1)", true);
        return;
    }
    openResult_ = eConfigOpenResult::CreatedDefault;
    if (replacesData)
        Notify(eUserMessageKind::DefaultsReplacedData, kRestoreMessageTitle,
               "THE CONFIG DATABASE AND ITS BACKUP COULD NOT BE LOADED, SO DEFAULT SETTINGS ARE NOW IN USE. THE "
               "DAMAGED FILES HAVE BEEN KEPT IN " +
                   damagedFolder_.string() + ".",
               false);
    // A default database never replaces a backup copy that is still there.
    if (!fs::exists(BackupPath())) RefreshBackup();
}

// ---------------------------------------------------------------- backup

bool CConfigParams::RefreshBackup() {
    if (!Db) return false;
    // Rows that could not be read are still in the file (they are never
    // overwritten), so it must not replace a backup that may hold them whole.
    if (!loadedWhole_) {
        Log("backup not refreshed: the configuration was loaded only in part");
        return false;
    }
    try {
        auto lock = Db->Lock();
        if (Db->InTransaction() || !sqlite3_get_autocommit(Db->Handle())) return false;
        // A read transaction: the check takes the shared lock and keeps it,
        // so no one can commit while the file is copied.
        if (!Db->ExecBatch("BEGIN;")) return false;
        std::string problem;
        bool ok = QuickCheckOk(problem);
        if (!ok) Log("backup not refreshed: quick_check " + (problem.empty() ? Db->LastError() : problem));
        if (ok) {
            std::error_code ec;
            fs::create_directories(BackupFolder(), ec);
            ok = platform::CopyFileAtomically(DatabasePath(), BackupPath());
            if (!ok) Log("backup not refreshed: the copy to " + BackupPath().string() + " failed");
        }
        if (!Db->ExecBatch("COMMIT;")) Db->ExecBatch("ROLLBACK;");
        return ok;
    } catch (...) {
        AV_REPORT_EXCEPTION();
        return false;
    }
}

// ---------------------------------------------------------------- whole database

bool CConfigParams::BeginTransaction() { return Db && Db->BeginTransaction(); }
bool CConfigParams::CommitTransaction() { return Db && Db->CommitTransaction(); }
bool CConfigParams::RollbackTransaction() { return Db && Db->RollbackTransaction(); }

int32_t CConfigParams::GetRowCount(const std::string& table) {
    if (!Db || !DBConnection::IsPlainIdentifier(table)) return 0;
    auto v = Db->QueryInt64(DBSql{"SELECT count(*) FROM " + table + ";", {}});
    return v ? static_cast<int32_t>(*v) : 0;
}

int32_t CConfigParams::GetMaxId(const std::string& table, const std::string& column) {
    if (!Db || !DBConnection::IsPlainIdentifier(column) || GetRowCount(table) <= 0) return 0;
    auto v = Db->QueryInt64(DBSql{"SELECT max(" + column + ") FROM " + table + ";", {}});
    return v ? static_cast<int32_t>(*v) : 0;
}

void CConfigParams::NoteLoadFault(const std::string& what) {
    loadedWhole_ = false;
    ++loadFaults_;
    Log("load fault: " + what);
}

// Each key listed by `sql`, then its record by a keyed load.
template <class T>
bool CConfigParams::LoadIdListKeyed(const char* sql, TObjectList<T>& list, bool viaScratch) {
    std::vector<int32_t> ids;
    int notIntegers = 0;
    if (viaScratch) {
        IdScratch.Clear();
        IdRowSeen = false;
        bool ran = Db->Query(DBSql{sql, {}}, [&](const DBRow& row) {
            try {
                if (row.ColumnCount() != 1) return true;
                if (row.ColumnType(0) != SQLITE_INTEGER) {
                    ++notIntegers;
                    return true;
                }
                IdScratch.Add(row.Text(0));
                IdRowSeen = true;
            } catch (...) {
                AV_REPORT_EXCEPTION();
            }
            return true;
        });
        if (!ran) return false;
        if (IdRowSeen)
            for (int i = 0; i < IdScratch.Count(); ++i)
                if (auto id = platform::ParseInt(IdScratch.Strings(i))) ids.push_back(static_cast<int32_t>(*id));
    } else if (!QueryIds(Db, sql, ids, notIntegers)) {
        return false;
    }
    if (notIntegers > 0)
        NoteLoadFault(std::string(sql) + ": " + platform::FormatInt(notIntegers) + " keys that are not integers");
    for (int32_t id : ids) {
        auto record = std::make_unique<T>(id);
        record->TableReady = 1;  // the id query just read the table
        if (!record->Load(Db)) {
            const std::string where = record->GetTableName() + " Id " + platform::FormatInt(id);
            if (record->IsRowAbsent()) {
                // Listed by the table and then not found by its key: the row
                // cannot be addressed, so it is left alone, never rewritten.
                NoteLoadFault(where + " listed but not found by its key");
                continue;
            }
            NoteLoadFault(where + " could not be loaded");
        }
        std::string text = EntryName(*record) + "=" + platform::FormatInt(id);
        list.AddObject(text, std::move(record));
    }
    return true;
}

// One SELECT of the whole table, each row read as the keyed load reads it.
// A statement that fails part-way starts the list again through the keyed
// loads, which tell a row that cannot be read from a table that cannot.
template <class T>
bool CConfigParams::LoadIdList(const char* sql, TObjectList<T>& list, bool viaScratch) {
    int notIntegers = 0;
    std::vector<std::string> faults;
    std::vector<std::string> keys;
    T probe(0);
    const bool ran = LoadTableRows(Db, probe, notIntegers, [&](std::unique_ptr<T> record, int32_t id, const DBRow& row,
                                                               int keyColumn) {
        if (viaScratch) keys.push_back(row.Text(keyColumn));
        if (!record->RowLoaded)
            faults.push_back(record->GetTableName() + " Id " + platform::FormatInt(id) + " could not be loaded");
        std::string text = EntryName(*record) + "=" + platform::FormatInt(id);
        list.AddObject(text, std::move(record));
    });
    if (!ran) {
        list.Clear();
        return LoadIdListKeyed(sql, list, viaScratch);
    }
    if (viaScratch) {
        IdScratch.Clear();
        for (const std::string& k : keys) IdScratch.Add(k);
        IdRowSeen = !keys.empty();
    }
    if (notIntegers > 0)
        NoteLoadFault(std::string(sql) + ": " + platform::FormatInt(notIntegers) + " keys that are not integers");
    for (const std::string& f : faults) NoteLoadFault(f);
    return true;
}

bool CConfigParams::LoadAll() {
    if (!Db) return false;
    // Outside a transaction, one read transaction around the whole load:
    // SQLite then takes its lock and checks the file once, not once a
    // statement, and the load sees one state of the file.
    const bool began = !Db->InTransaction() && sqlite3_get_autocommit(Db->Handle()) && Db->BeginTransaction(false);
    const bool ok = LoadAllRecords();
    if (began && !Db->CommitTransaction()) Db->RollbackTransaction();
    return ok;
}

bool CConfigParams::LoadAllRecords() {
    try {
        ClearMemory();
        loadedWhole_ = true;
        loadFaults_ = 0;
        bool ok = LoadIdList("SELECT Id FROM DBVersions ORDER BY Id", DBVersionList, false) && Globals->Load(Db) &&
                  DayColors->Load(Db) && NightColors->Load(Db) && Picklists.Load(Db);
        if (ok) {
            std::vector<int32_t> ids;
            int notIntegers = 0;
            ok = QueryIds(Db, "SELECT Id FROM Rigs ORDER BY Id", ids, notIntegers);
            if (ok && notIntegers > 0)
                NoteLoadFault("Rigs: " + platform::FormatInt(notIntegers) + " keys that are not integers");
            for (size_t i = 0; ok && i < ids.size(); ++i) {
                auto rig = std::make_unique<CRigParams>(ids[i]);
                rig->TableReady = 1;
                rig->LoadAll(Db);  // false already for bins without a product
                const std::string where = "Rigs Id " + platform::FormatInt(ids[i]);
                if (rig->IsRowAbsent()) {
                    // Never saved back: that would add a nameless rig next to it.
                    NoteLoadFault(where + " listed but not found by its key");
                    continue;
                }
                if (rig->LoadFaults() > 0) NoteLoadFault(where + " loaded only in part");
                std::string text = rig->Name.Get() + "=" + platform::FormatInt(ids[i]);
                RigList.AddObject(text, std::move(rig));
            }
        }
        ok = ok && LoadIdList("SELECT Id FROM JobsHistories ORDER BY Id", JobsHistoryList, false);
        ok = ok && LoadIdList("SELECT Id FROM MasterBoundaries ORDER BY Id", MasterBoundaryList, true);
        ok = ok && LoadIdList("SELECT Id FROM MasterObstacles ORDER BY Id", MasterObstacleList, true);
        ok = ok && LoadIdList("SELECT Id FROM MasterRunLines ORDER BY Id", MasterRunLineList, true);
        ok = ok && LoadIdList("SELECT Id FROM MasterRateMaps ORDER BY Id", MasterRateMapList, true);
        ok = ok && LoadIdList("SELECT Id FROM TagNames ORDER BY Id", TagNameList, false);
        if (Picklists.LoadFaults() > 0) NoteLoadFault("name lists: keys listed but not loadable");
        if (AnyUnreadable(Picklists)) NoteLoadFault("name lists: rows that could not be loaded");
        if (!ok) loadedWhole_ = false;
        return ok;
    } catch (...) {
        AV_REPORT_EXCEPTION();
        loadedWhole_ = false;
        return false;
    }
}

bool CConfigParams::SaveAll() {
    saveFailure_.clear();
    saveFailureCode_ = 0;
    if (!Db) {
        saveFailure_ = "no open configuration database";
        Log("SaveAll: " + saveFailure_);
        return false;
    }
    try {
        if (!Db->BeginTransaction()) {
            NoteSaveFailure(true);
            Log("SaveAll: BEGIN failed: " + saveFailure_);
            return false;
        }
        // Each step: the first failure is the one the operator is told; a
        // transaction the engine rolled back ends the save there.
        bool recordsOk = true;
        bool lost = false;
        auto step = [&](const std::function<bool()>& save) {
            if (lost) return false;
            const uint64_t errorsBefore = Db->ErrorCount();
            const bool ok = save();
            lost = Db->TransactionLost();
            // A step that goes on past single failures may have lost it too.
            if (!ok || lost) NoteSaveFailure(Db->ErrorCount() != errorsBefore);
            return ok;
        };
        for (const auto& e : DBVersionList) recordsOk = step([&] { return e.Object->Save(Db); }) && recordsOk;
        bool ok = step([&] { return Globals->Save(Db); }) && step([&] { return DayColors->Save(Db); }) &&
                  step([&] { return NightColors->Save(Db); }) && step([&] { return Picklists.SaveAll(Db); });
        if (ok && !lost) {
            for (const auto& e : RigList) recordsOk = step([&] { return e.Object->SaveAll(Db); }) && recordsOk;
            for (const auto& e : JobsHistoryList) recordsOk = step([&] { return e.Object->Save(Db); }) && recordsOk;
            for (const auto& e : MasterBoundaryList) recordsOk = step([&] { return e.Object->Save(Db); }) && recordsOk;
            for (const auto& e : MasterObstacleList) recordsOk = step([&] { return e.Object->Save(Db); }) && recordsOk;
            for (const auto& e : MasterRunLineList) recordsOk = step([&] { return e.Object->Save(Db); }) && recordsOk;
            for (const auto& e : MasterRateMapList) recordsOk = step([&] { return e.Object->Save(Db); }) && recordsOk;
            // The name lists ignore single failures; a row they could not
            // read was not written back, so the save is not whole.
            if (AnyUnreadable(Picklists)) {
                recordsOk = false;
                if (saveFailure_.empty()) saveFailure_ = "name-list rows that could not be read were not written";
            }
        }
        if (lost) {
            Log("SaveAll: the database rolled the save back after a failure (" + saveFailure_ +
                "); nothing of it was written");
            Db->RollbackTransaction();
            return false;
        }
        if (!ok) {
            Log("SaveAll: the global options, colours or name lists could not be saved: " + saveFailure_);
            Db->RollbackTransaction();
            return false;
        }
        if (!Db->CommitTransaction()) {
            if (saveFailure_.empty()) NoteSaveFailure(true);
            Log("SaveAll: COMMIT failed: " + Db->LastError());
            Db->RollbackTransaction();
            return false;
        }
        if (!recordsOk) {
            Log("SaveAll: some rig, history, master-file or name-list records could not be saved (first: " +
                saveFailure_ + ")");
            return false;
        }
        return true;
    } catch (...) {
        const std::string what = AV_REPORT_EXCEPTION();
        if (saveFailure_.empty()) saveFailure_ = what;
        if (Db->InTransaction()) Db->RollbackTransaction();
        return false;
    }
}

void CConfigParams::NoteSaveFailure(bool databaseFailed) {
    if (!saveFailure_.empty()) return;
    if (databaseFailed) {
        saveFailure_ = Db->LastError();
        saveFailureCode_ = Db->LastErrorCode();
    } else {
        saveFailure_ = "a record that could not be read was not written over";
    }
}

bool CConfigParams::CreateDefault() {
    if (!Db) return false;
    try {
        if (!Db->BeginTransaction()) return false;
        bool ok = [&] {
            CDBVersion version(1);
            if (!version.Save(Db)) return false;
            if (!Picklists.CreateDefaultTables(Db)) return false;
            {
                CRigParams rig;
                if (!rig.SaveAll(Db)) return false;
            }
            CMasterBoundary boundary(0);
            CMasterObstacle obstacle(0);
            CMasterRunLine runLine(0);
            CMasterRateMap rateMap(0);
            if (!boundary.CreateTable(Db) || !obstacle.CreateTable(Db) || !runLine.CreateTable(Db) ||
                !rateMap.CreateTable(Db))
                return false;
            if (!DayColors->Save(Db) || !NightColors->Save(Db) || !Globals->Save(Db)) return false;
            CJobsHistory history(1);
            if (!history.CreateTable(Db)) return false;
            CTagName tag(1);
            return tag.CreateTable(Db);
        }();
        if (!ok) {
            Log("CreateDefault failed: " + Db->LastError());
            Db->RollbackTransaction();
            return false;
        }
        if (!Db->CommitTransaction()) {
            Db->RollbackTransaction();
            return false;
        }
        return true;
    } catch (...) {
        AV_REPORT_EXCEPTION();
        if (Db->InTransaction()) Db->RollbackTransaction();
        return false;
    }
}

// ---------------------------------------------------------------- rigs, histories, master files

template <class T>
int64_t CConfigParams::HighestId(const TObjectList<T>& list) {
    int64_t highest = 0;
    for (const auto& e : list)
        if (e.Object && e.Object->Id > highest) highest = e.Object->Id;
    return highest;
}

namespace {
template <class T>
T* FindById(const TObjectList<T>& list, int32_t id) {
    for (const auto& e : list)
        if (e.Object && e.Object->Id == id) return e.Object.get();
    return nullptr;
}

template <class T>
T* FindByName(const TObjectList<T>& list, const std::string& name) {
    for (const auto& e : list)
        if (e.Object && e.Object->Name == name) return e.Object.get();
    return nullptr;
}

// A named record under a fresh key, saved in one transaction; `save` sets
// what the kind adds and writes the record. With keepRefused the record
// stays in the list even when its save fails (the next full save writes
// it) and so no key is handed out twice; without it a refused record never
// enters the list. table: null for the record kind's own table.
template <class T, class Save>
bool AddNamedRecord(DBConnection* db, TObjectList<T>& list, int64_t highest, const std::string& name,
                    const char* table, bool keepRefused, Save save) {
    if (!db) return false;
    try {
        auto id = table ? NextFreeId(db, table, "Id", highest) : NextFreeId(db, T(0).GetTableName(), "Id", highest);
        if (!id) return false;
        if (!db->BeginTransaction()) return false;
        auto record = std::make_unique<T>(*id);
        record->Name = name;
        bool saved = save(*record);
        if (!saved) {
            db->RollbackTransaction();
            if (keepRefused) list.AddObject(name + "=" + platform::FormatInt(*id), std::move(record));
            return false;
        }
        if (!db->CommitTransaction()) {
            db->RollbackTransaction();
            if (keepRefused) list.AddObject(name + "=" + platform::FormatInt(*id), std::move(record));
            return false;
        }
        list.AddObject(name + "=" + platform::FormatInt(*id), std::move(record));
        return true;
    } catch (...) {
        AV_REPORT_EXCEPTION();
        if (db->InTransaction()) db->RollbackTransaction();
        return false;
    }
}
}  // namespace

CRigParams* CConfigParams::GetRigById(int32_t id) const { return FindById(RigList, id); }

CRigParams* CConfigParams::GetRigByName(const std::string& name) const { return FindByName(RigList, name); }

bool CConfigParams::AddRig(const std::string& name) {
    if (GetRigByName(name)) return true;
    return AddNamedRecord(Db, RigList, HighestId(RigList), name, "Rigs", true,
                          [this](CRigParams& rig) { return rig.SaveAll(Db); });
}

template <class T>
T* CConfigParams::FindMaster(const TObjectList<T>& list, int32_t fieldId, const std::string& name) {
    for (const auto& e : list)
        if (e.Object && e.Object->Name == name && e.Object->FieldId == fieldId) return e.Object.get();
    return nullptr;
}

template <class T>
bool CConfigParams::AddMaster(TObjectList<T>& list, int32_t fieldId, const std::string& name) {
    if (FindMaster(list, fieldId, name)) return true;
    // The table keeps names unique across all fields: a name another field
    // uses would fail every later full save (and so keep the backup from
    // being refreshed), so it is refused here and nothing enters the list.
    for (const auto& e : list)
        if (e.Object && e.Object->Name == name) {
            Log("master file name \"" + name + "\" is already used by field " + platform::FormatInt(e.Object->FieldId));
            return false;
        }
    return AddNamedRecord(Db, list, HighestId(list), name, nullptr, false, [this, fieldId](T& record) {
        record.FieldId = fieldId;
        return record.Save(Db);
    });
}

bool CConfigParams::AddMasterBoundary(int32_t fieldId, const std::string& name) {
    return AddMaster(MasterBoundaryList, fieldId, name);
}
bool CConfigParams::AddMasterObstacle(int32_t fieldId, const std::string& name) {
    return AddMaster(MasterObstacleList, fieldId, name);
}
bool CConfigParams::AddMasterRunLine(int32_t fieldId, const std::string& name) {
    return AddMaster(MasterRunLineList, fieldId, name);
}
bool CConfigParams::AddMasterRateMap(int32_t fieldId, const std::string& name) {
    return AddMaster(MasterRateMapList, fieldId, name);
}
CMasterBoundary* CConfigParams::GetMasterBoundary(int32_t fieldId, const std::string& name) const {
    return FindMaster(MasterBoundaryList, fieldId, name);
}
CMasterObstacle* CConfigParams::GetMasterObstacle(int32_t fieldId, const std::string& name) const {
    return FindMaster(MasterObstacleList, fieldId, name);
}
CMasterRunLine* CConfigParams::GetMasterRunLine(int32_t fieldId, const std::string& name) const {
    return FindMaster(MasterRunLineList, fieldId, name);
}
CMasterRateMap* CConfigParams::GetMasterRateMap(int32_t fieldId, const std::string& name) const {
    return FindMaster(MasterRateMapList, fieldId, name);
}

bool CConfigParams::AddJobsHistory(const std::string& name) {
    if (GetJobsHistoryByName(name)) return true;
    return AddNamedRecord(Db, JobsHistoryList, HighestId(JobsHistoryList), name, "JobsHistories", true,
                          [this](CJobsHistory& record) { return record.Save(Db); });
}

CJobsHistory* CConfigParams::GetJobsHistoryById(int32_t id) const { return FindById(JobsHistoryList, id); }

CJobsHistory* CConfigParams::GetJobsHistoryByName(const std::string& name) const { return FindByName(JobsHistoryList, name); }

bool CConfigParams::FileLacksJobsHistory(int32_t id) {
    if (!Db) return false;
    int rows = 0;
    const bool read = Db->Query(DBSql{"SELECT 1 FROM JobsHistories WHERE Id=?;", {int64_t{id}}}, [&](const DBRow&) {
        ++rows;
        return false;
    });
    return read && rows == 0;
}

bool CConfigParams::RemoveJobsHistory(CJobsHistory* record) {
    if (!record) return false;
    int index = -1;
    for (int i = 0; i < JobsHistoryList.Count(); ++i)
        if (JobsHistoryList.Objects(i) == record) index = i;
    if (index < 0) return false;
    // The run screen's close writes through this pointer; it must never see
    // a freed record.
    const bool wasCurrent = CurrentJobsHistory == record;
    if (wasCurrent) CurrentJobsHistory = nullptr;
    if (!record->Delete(Db)) {
        const std::string why = Db ? Db->LastError() : "no database";
        // A record the file never took (its save was refused) goes from
        // memory alone; one the file may hold stays.
        if (!FileLacksJobsHistory(record->Id)) {
            Log("the jobs-history record \"" + record->Name + "\" could not be deleted: " + why);
            if (wasCurrent) CurrentJobsHistory = record;
            return false;
        }
        Log("the jobs-history record \"" + record->Name + "\" was never saved; it goes from memory (" + why + ")");
    }
    JobsHistoryList.Extract(index);
    return true;
}

CTagName* CConfigParams::GetTagNameById(int32_t id) const { return FindById(TagNameList, id); }
