#pragma once
// The configuration object: the connection to the configuration database
// "Tessarow.QVD" in the data root, every configuration record in memory,
// the lists the screens pick from, the current rig and the colour scheme.
//
//   TConfigOpenOptions options;
//   options.Notifier = &screenNotifier;            // dialog / message box
//   ConfigParams = new CConfigParams(dataRoot, options);
//   if (!ConfigParams->IsUsable()) { ... the operator was told; stop ... }
//   ...
//   delete ConfigParams;   // saves everything; refreshes "Backup" only
//                          // when that save fully succeeded
//
// Opening never throws the operator's file away:
//   - a passing failure (busy, locked, cannot open, I/O error, full disk,
//     read-only) is reported and nothing is loaded, deleted or moved;
//   - only real damage (not a database, corrupt, failing quick_check, a
//     core table or core row missing) restores the backup copy; the damaged
//     file is moved into a time-stamped folder under "Backup";
//   - a damaged backup is moved there too before defaults are created, and
//     the operator is told whenever defaults replace a database.
// The backup copy is refreshed from a file that passes quick_check and
// loaded whole, through a temporary file, fsync and rename, while a read
// lock keeps anyone from committing underneath the copy.
//
// Everything here runs on the screen thread; the kernel and the links read
// CurrentRig's records, Globals and the command-line flags without a lock.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "API/Config_Stuff/ColourScheme.h"
#include "API/Config_Stuff/DBConnection.h"
#include "API/Config_Stuff/DBVersion.h"
#include "API/Config_Stuff/GlobalOptions.h"
#include "API/Config_Stuff/JobHistory.h"
#include "API/Config_Stuff/MasterFiles.h"
#include "API/Config_Stuff/NameLists.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Config_Stuff/StringList.h"
#include "API/Config_Stuff/TagNames.h"
#include "API/Config_Stuff/UserNotifier.h"

class CCommPortLister;

// "Tessarow.QVD".
extern const char* const ConfigDbFileName;

// A pointer that one thread sets and others read every pass.
template <class T>
class CSharedPointer {
public:
    CSharedPointer() = default;
    CSharedPointer(const CSharedPointer&) = delete;
    CSharedPointer& operator=(const CSharedPointer&) = delete;
    CSharedPointer& operator=(T* p) {
        ptr_.store(p);
        return *this;
    }
    operator T*() const { return ptr_.load(); }
    T* operator->() const { return ptr_.load(); }
    T* Get() const { return ptr_.load(); }

private:
    std::atomic<T*> ptr_{nullptr};
};

struct TConfigOpenOptions {
    // Where the operator is told; null: messages only go to the log.
    IUserNotifier* Notifier = nullptr;
    // Serial ports for the port pick list; null: the machine's own.
    const CCommPortLister* PortLister = nullptr;
    // How long a busy or locked database is waited for at start-up before
    // it is reported (another instance may be finishing its save), and by
    // the save at the end before it fails and is reported.
    int BusyWaitMs = 3000;
    // Asked while the save at the end and the job list's and the tank's
    // last writes wait for a busy file: true ends the wait at once (the
    // program was asked a second time to end). Empty: they wait their time.
    std::function<bool()> EndWait;
    // Told the file while those waits go on (on the waiting thread): the
    // screens show that they wait, and for which file. Empty: nothing.
    std::function<void(const std::filesystem::path&)> Waiting;
    // Test seam: called with each connection right after it opened, before
    // anything is read.
    std::function<void(sqlite3*)> OnConnectionOpened;
};

enum class eConfigOpenResult {
    Opened,          // the database loaded
    Restored,        // the backup copy replaced a damaged or missing database
    CreatedDefault,  // a default database was created and loaded
    DefaultFailed,   // even the default database failed; see the message
    Unavailable,     // a passing failure: nothing loaded, nothing changed
};

class CConfigParams {
public:
    // Opens, restores or creates the database in `dataRoot`, then fills the
    // enumeration pick lists.
    explicit CConfigParams(const std::filesystem::path& dataRoot, const TConfigOpenOptions& options = {});
    virtual ~CConfigParams();
    CConfigParams(const CConfigParams&) = delete;
    CConfigParams& operator=(const CConfigParams&) = delete;

    // Set by the run screen from the command line ("-s", a GPS file).
    std::atomic<bool> SimulatePod{false};
    std::atomic<bool> ReplayGPSFile{false};
    std::string GPSFileName;

    // The file refused the last write of the tank figures / of the job
    // list's areas made while the program runs (a full disk, another
    // program holding it): the run screen's alarm while either holds.
    std::atomic<bool> TankFiguresRefused{false};
    std::atomic<bool> JobListRefused{false};
    bool RunWritesRefused() const { return TankFiguresRefused.load() || JobListRefused.load(); }
    // Set by the tank figure saver while those figures are refused and no
    // current note beside the job holds them (its drive full): the next
    // start cannot set them, and the close's box says they may be stale.
    std::atomic<bool> RunFiguresUnnoted{false};

    std::unique_ptr<CConfigGlobals> Globals;
    CPicklists Picklists;
    // Sorted by entry text ("name=Id"), ignoring case.
    TObjectList<CRigParams> RigList;
    TObjectList<CRigParams>& Rigs = RigList;
    // In Id order.
    TObjectList<CMasterBoundary> MasterBoundaryList;
    TObjectList<CMasterObstacle> MasterObstacleList;
    TObjectList<CMasterRunLine> MasterRunLineList;
    TObjectList<CMasterRateMap> MasterRateMapList;
    TObjectList<CJobsHistory> JobsHistoryList;
    TObjectList<CDBVersion> DBVersionList;
    TObjectList<CTagName> TagNameList;

    // The rig in use (one of RigList's); null until a job sets it.
    CSharedPointer<CRigParams> CurrentRig;
    // The open job's history record (one of JobsHistoryList's) or null.
    CJobsHistory* CurrentJobsHistory = nullptr;
    // Always the day scheme.
    CColorDefines* ColorScheme = nullptr;
    bool IdRowSeen = false;
    // The open connection, or null.
    DBConnection* Db = nullptr;
    CStringList IdScratch;
    std::unique_ptr<CColorDefines> DayColors;
    std::unique_ptr<CColorDefines> NightColors;

    // Every table into memory; false without a connection or when a step
    // fails. The lists and records are replaced first, so it is for
    // start-up only (the kernel may hold CurrentRig later on).
    bool LoadAll();
    // Everything in memory in one transaction. False without a connection,
    // when BEGIN fails, when a counted step fails (rolled back), when the
    // commit fails, and also when single records failed to save (what did
    // save is committed); the failure is logged. A save the database
    // rolled back by itself (a full disk) stops there: nothing more is
    // written.
    bool SaveAll();
    // SaveAll waiting for a busy or locked file as start-up does (the save
    // at the end, and a program's own last save).
    bool SaveAllWaiting();
    // The first failure of the last SaveAll (empty after a whole save) and
    // its database code (0 when the database reported none).
    const std::string& SaveFailure() const { return saveFailure_; }
    int SaveFailureCode() const { return saveFailureCode_; }
    // What the operator is told when the save at the end failed: its first
    // failure, and to close the other program only when one held the file.
    std::string SettingsNotSavedText() const;
    // How long a busy file is waited for (start-up, the save at the end).
    int BusyWaitMs() const { return options_.BusyWaitMs; }
    // The open options' EndWait (for a DBBusyWait), and whether it says the
    // waits are over.
    const std::function<bool()>& EndWait() const { return options_.EndWait; }
    bool WaitEnded() const { return options_.EndWait && options_.EndWait(); }
    const std::function<void(const std::filesystem::path&)>& Waiting() const { return options_.Waiting; }
    // A new, empty database filled with the default records, in one
    // transaction.
    bool CreateDefault();
    bool BeginTransaction();
    bool CommitTransaction();
    bool RollbackTransaction();
    // max(column) of a table with rows; 0 for an empty table or a failure.
    int32_t GetMaxId(const std::string& table, const std::string& column);
    int32_t GetRowCount(const std::string& table);

    // True when the rig exists or was saved and committed.
    bool AddRig(const std::string& name);
    CRigParams* GetRigById(int32_t id) const;
    CRigParams* GetRigByName(const std::string& name) const;  // exact
    bool AddMasterBoundary(int32_t fieldId, const std::string& name);
    bool AddMasterObstacle(int32_t fieldId, const std::string& name);
    bool AddMasterRunLine(int32_t fieldId, const std::string& name);
    bool AddMasterRateMap(int32_t fieldId, const std::string& name);
    CMasterBoundary* GetMasterBoundary(int32_t fieldId, const std::string& name) const;
    CMasterObstacle* GetMasterObstacle(int32_t fieldId, const std::string& name) const;
    CMasterRunLine* GetMasterRunLine(int32_t fieldId, const std::string& name) const;
    CMasterRateMap* GetMasterRateMap(int32_t fieldId, const std::string& name) const;
    bool AddJobsHistory(const std::string& name);
    CJobsHistory* GetJobsHistoryById(int32_t id) const;
    CJobsHistory* GetJobsHistoryByName(const std::string& name) const;
    // Removes a jobs-history record: clears CurrentJobsHistory when it is
    // this record, deletes the row, and only then takes the entry out of
    // the list and frees it. False (record, row and pointer as they were)
    // when the record is not in the list or the row cannot be deleted
    // while the file may hold it (a record whose save the file refused,
    // read to be absent, goes from memory alone).
    bool RemoveJobsHistory(CJobsHistory* record);
    // The configuration's file was read and holds no jobs-history row of
    // that Id.
    bool FileLacksJobsHistory(int32_t id);
    bool AddFarm(const std::string& name) { return Picklists.AddFarm(Db, name); }
    bool AddField(int32_t farmId, const std::string& name) { return Picklists.AddField(Db, farmId, name); }
    bool AddActivity(const std::string& name) { return Picklists.AddActivity(Db, name); }
    bool AddOperator(const std::string& name) { return Picklists.AddOperator(Db, name); }
    bool AddSoilCondition(const std::string& name) { return Picklists.AddSoilCondition(Db, name); }
    bool AddProduct(const std::string& name) { return Picklists.AddProduct(Db, name); }
    CTagName* GetTagNameById(int32_t id) const;

    // Index of the first entry whose name part equals `text` ignoring case;
    // -1 when none or the list is null.
    template <class List>
    static int IndexOfName(const List* list, const std::string& text) {
        return list ? list->IndexOfName(text) : -1;
    }

    // Copies the database to the backup after checking it (quick_check),
    // through a temporary file, fsync and rename. False (backup untouched)
    // without a connection, inside a transaction, when the last load was
    // not whole (unreadable rows stay in the file), or when a check or the
    // copy fails.
    bool RefreshBackup();

    eConfigOpenResult OpenResult() const { return openResult_; }
    // False after a passing failure at start-up: the program must stop.
    bool IsUsable() const { return Db != nullptr && openResult_ != eConfigOpenResult::Unavailable; }
    // The last LoadAll read every record whole (nothing unreadable, no
    // statement failed, every listed key found).
    bool LoadedWhole() const { return loadedWhole_; }
    // The database's file or folder cannot be written (found at open).
    bool IsReadOnly() const { return readOnly_; }
    const std::filesystem::path& DataRoot() const { return root_; }
    std::filesystem::path DatabasePath() const;
    std::filesystem::path BackupFolder() const;
    std::filesystem::path BackupPath() const;
    // Folder the damaged files of this start went to; empty when none.
    const std::filesystem::path& DamagedFolder() const { return damagedFolder_; }

    // Tells the operator through the notifier given at open, in the message
    // dialog of the start-up and end messages (the log always).
    void TellOperator(eUserMessageKind kind, const std::string& text);

private:
    bool LoadAllRecords();
    enum class eFileState { Good, Damaged, Unavailable };
    struct TAttempt {
        eFileState State = eFileState::Good;
        std::string Reason;
    };

    void OpenRestoreOrCreate();
    TAttempt TryOpenAndLoad();
    TAttempt Classify(const std::string& what);
    void CreateDefaultDatabase(bool replacesData);
    void ClearMemory();
    void CloseDb();
    bool MoveAside(const std::filesystem::path& file, const std::string& nameInFolder);
    bool QuickCheckOk(std::string& firstProblem);
    void Notify(eUserMessageKind kind, const std::string& title, const std::string& text, bool plainBox);
    void ReportUnavailable(const std::string& reason);
    void ReportOpenedWithLimits();
    bool StorageIsReadOnly();
    // Keeps the first failure of a save: the database's last error, or a
    // record that refused for a reason of its own.
    void NoteSaveFailure(bool databaseFailed);

    // A record of the file that this load could not read whole: the load
    // is not whole (no backup refresh; the operator is told at open).
    void NoteLoadFault(const std::string& what);
    template <class T>
    bool LoadIdList(const char* sql, TObjectList<T>& list, bool viaScratch);
    template <class T>
    bool LoadIdListKeyed(const char* sql, TObjectList<T>& list, bool viaScratch);
    template <class T>
    bool AddMaster(TObjectList<T>& list, int32_t fieldId, const std::string& name);
    template <class T>
    static T* FindMaster(const TObjectList<T>& list, int32_t fieldId, const std::string& name);
    template <class T>
    static int64_t HighestId(const TObjectList<T>& list);

    std::filesystem::path root_;
    TConfigOpenOptions options_;
    std::unique_ptr<DBConnection> connection_;
    eConfigOpenResult openResult_ = eConfigOpenResult::Unavailable;
    bool loadedWhole_ = false;
    int loadFaults_ = 0;
    bool readOnly_ = false;
    std::filesystem::path damagedFolder_;
    std::string saveFailure_;
    int saveFailureCode_ = 0;
};

// Held over a configuration write of a job's start (the job list's entry
// of a job made or opened, the names and rig it needs): another program
// reading the file for a moment (a backup, a sync tool) must not fail it.
// While it lives the connection's statements wait for a busy or locked
// file, as the save at the end does, for up to BusyWaitMs in all from its
// making, ended at once by the open options' EndWait; `waiting` is told
// the file while they wait (the screens show their sign). Past the bound
// a statement fails busy as it would without it, for the caller to tell.
// Holds the connection's lock while it lives.
class CConfigWriteWait {
public:
    explicit CConfigWriteWait(CConfigParams& config,
                              std::function<void(const std::filesystem::path&)> waiting = {});
    CConfigWriteWait(const CConfigWriteWait&) = delete;
    CConfigWriteWait& operator=(const CConfigWriteWait&) = delete;

private:
    std::optional<DBBusyWait> wait_;
};

// The program's one configuration object; created by main after the
// single-instance check, never by static initialisation.
extern CConfigParams* ConfigParams;

// The texts the operator is shown.
extern const char* const kRestoreMessageTitle;  // "ERROR MESSAGE"
std::string RestoreMessageText();
