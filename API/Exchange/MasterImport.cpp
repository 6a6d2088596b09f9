/*
 * Imports an exchange file into a new master file and lists it in the configuration.
 * ImportToMaster reads the source twice: once without a sink to check it, then through CStoreSink
 * into a job store that writes a temporary ".QVJ" file. The store is drained, stopped and its rows
 * counted before the file gets its master name and Register adds the record. A failure after the
 * store is made goes through one path that stops it and removes its file. Names of running stores
 * are shared under a lock, so the cleanup of leftovers passes them by.
 */
#include "API/Exchange/MasterImport.h"

#include <chrono>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/JobReader.h"
#include "API/Platform/Clock.h"
#include "API/Platform/Files.h"
#include "API/Platform/Numbers.h"

namespace fs = std::filesystem;

namespace exchange {

namespace {

constexpr auto kPoll = std::chrono::milliseconds(20);
// A new master file is made in well under a second; past this the store is
// taken as stuck.
constexpr int64_t kStartLimitMs = 30000;
// Asking for the health at each record would be needless work; failures after the last multiple of
// 1000 are caught by the final check in ImportToMaster.
constexpr uint32_t kHealthEvery = 1000;
constexpr uint32_t kMaxNameSuffix = 100000;

// Hands records to the master store, waiting while its queue is full.
class CStoreSink : public IImportSink {
public:
    CStoreSink(CJobPersistenceEngine& store, int32_t limit, const TImportProgress& progress, uint32_t total)
        : store_(store), limit_(limit), progress_(progress), total_(total) {}

    bool Put(const CJobPersistObject& record) override {
        // The reader is held back here, so pending records stay near the limit however large the
        // file is. The health is asked on each turn, since the queue of a failed store might never
        // shrink and the loop would not end.
        while (store_.GetQueueLength() > limit_) {
            if (!Healthy()) return false;
            if (progress_) progress_(done_, total_);  // keeps the screen painted while waiting
            std::this_thread::sleep_for(kPoll);
        }
        if (++done_ % kHealthEvery == 0 && !Healthy()) return false;
        if (!store_.Save(&record)) {
            reason_ = "MASTER FILE COULD NOT BE WRITTEN (" + store_.GetErrorText() + ")";
            return false;
        }
        return true;
    }
    std::string Reason() const override { return reason_; }

    // Sets reason_ whenever it returns false, so Reason can be read straight after. Write failures
    // and lost writes are asked for as well, because Save may have accepted a record that is
    // written only later.
    bool Healthy() {
        if (store_.HasFailed() || !store_.IsInitialised()) {
            reason_ = "MASTER FILE COULD NOT BE WRITTEN (" + store_.GetErrorText() + ")";
            return false;
        }
        const SJobStoreHealth h = store_.GetHealth();
        if (h.WriteFailures > 0 || h.LostWrites > 0) {
            reason_ = "MASTER FILE COULD NOT BE WRITTEN (" + h.LastFailure + ")";
            return false;
        }
        return true;
    }

private:
    CJobPersistenceEngine& store_;
    int32_t limit_;
    // Held as a reference, like the store: both must outlive the sink.
    const TImportProgress& progress_;
    uint32_t total_;
    uint32_t done_ = 0;
    std::string reason_;
};

void RemoveFile(const fs::path& file) {
    // Without this test an empty path would become "-journal", a file name in the current
    // directory.
    if (file.empty()) return;
    std::error_code ec;
    fs::remove(file, ec);
    fs::remove(fs::path(file.string() + "-journal"), ec);
}

// Gives an empty record whose type tells the reader which rows to count. A kind that imports
// nothing gives nullptr.
std::unique_ptr<CJobPersistObject> RecordOfKind(uint8_t kind) {
    switch (kind) {
    case eik_RUNLINE: return std::make_unique<CParRunLineData>();
    case eik_BOUNDARY: return std::make_unique<CBoundaryData>();
    case eik_OBSTACLE: return std::make_unique<CObstacleData>();
    case eik_RATE_MAP: return std::make_unique<CRateMapData>();
    default: return nullptr;
    }
}

// The store's file under the kind's extension: stem + "." + ext, or the
// next free stem + "_N"; never replaces a file. Empty on failure.
fs::path MoveToMasterName(const fs::path& from, const std::string& ext) {
    const std::string name = from.filename().string();
    // Cut at the first dot: "12345678901234.QVJ" with "PRL" becomes "12345678901234.PRL", and if
    // that is taken, "12345678901234_1.PRL".
    const std::string stem = name.substr(0, name.find('.'));
    std::error_code ec;
    for (uint32_t n = 0; n < kMaxNameSuffix; ++n) {
        const fs::path to = from.parent_path() / (stem + (n ? "_" + platform::FormatUInt(n) : "") + "." + ext);
        if (fs::exists(to, ec)) continue;
        // The test above can be out of date by now, so the rename itself must refuse to replace.
        // If it fails and the target exists, another file took the name in between and the next
        // suffix is tried.
        if (platform::RenameNoReplace(from, to)) return to;
        if (!fs::exists(to, ec)) return {};  // not a race for the name: the rename itself failed
    }
    return {};
}

template <class T>
bool NameInUse(const TObjectList<T>& list, const std::string& name) {
    for (const auto& e : list)
        if (e.Object && e.Object->Name == name) return true;
    return false;
}

// Adds the master record with its file; on failure nothing stays listed.
template <class T>
bool RegisterIn(CConfigParams& config, TObjectList<T>& list, int32_t fieldId, const std::string& base,
                const fs::path& masterFile, std::string& name, std::string& why,
                bool (CConfigParams::*add)(int32_t, const std::string&),
                T* (CConfigParams::*get)(int32_t, const std::string&) const) {
    // Names are unique over the whole table, so the suffix runs until no
    // field uses the name.
    name = base;
    // The suffix goes after the whole base, extension included: with "NORTH.TXT" and "NORTH.TXT_1"
    // in use the name becomes "NORTH.TXT_2". Each try starts from base, so suffixes do not pile
    // up.
    for (uint32_t n = 1; NameInUse(list, name); ++n) {
        if (n >= kMaxNameSuffix) {
            why = "NO FREE MASTER NAME";
            return false;
        }
        name = base + "_" + platform::FormatUInt(n);
    }
    // The add takes only field and name, so the record is fetched again, given its file and saved
    // a second time.
    if (!(config.*add)(fieldId, name)) {
        why = "MASTER RECORD COULD NOT BE SAVED";
        return false;
    }
    T* record = (config.*get)(fieldId, name);
    if (!record) {
        why = "MASTER RECORD COULD NOT BE SAVED";
        return false;
    }
    record->FileName = masterFile.string();
    if (record->Save(config.Db)) return true;
    why = "MASTER RECORD COULD NOT BE SAVED";
    // Take back the row the add wrote, so no record names a file that is gone.
    record->Delete(config.Db);
    // The list entry goes after the row is deleted, and record is not used again once its entry
    // has been removed.
    for (int i = 0; i < list.Count(); ++i)
        if (list.Objects(i) == record) {
            list.Delete(i);
            break;
        }
    return false;
}

// Picks the list and the matching add and get methods for the kind. They must belong together,
// because a free name is looked for in that one list only; a boundary and a run line may therefore
// share a name.
bool Register(CConfigParams& config, uint8_t kind, int32_t fieldId, const std::string& base, const fs::path& masterFile,
              std::string& name, std::string& why) {
    switch (kind) {
    case eik_RUNLINE:
        return RegisterIn(config, config.MasterRunLineList, fieldId, base, masterFile, name, why,
                          &CConfigParams::AddMasterRunLine, &CConfigParams::GetMasterRunLine);
    case eik_BOUNDARY:
        return RegisterIn(config, config.MasterBoundaryList, fieldId, base, masterFile, name, why,
                          &CConfigParams::AddMasterBoundary, &CConfigParams::GetMasterBoundary);
    case eik_OBSTACLE:
        return RegisterIn(config, config.MasterObstacleList, fieldId, base, masterFile, name, why,
                          &CConfigParams::AddMasterObstacle, &CConfigParams::GetMasterObstacle);
    case eik_RATE_MAP:
        return RegisterIn(config, config.MasterRateMapList, fieldId, base, masterFile, name, why,
                          &CConfigParams::AddMasterRateMap, &CConfigParams::GetMasterRateMap);
    default:
        why = "NO DATA TYPE TO IMPORT";
        return false;
    }
}

// Store files of imports running in this process; the cleanup leaves them.
std::mutex g_storesLock;
std::set<std::string> g_runningStores;

// Keeps a store name in g_runningStores for as long as the object lives, so every return path
// takes it out again. It cannot be copied, since the end of a copy would erase the name while the
// import still runs.
class CRunningStore {
public:
    explicit CRunningStore(std::string name) : name_(std::move(name)) {
        if (name_.empty()) return;
        std::lock_guard<std::mutex> g(g_storesLock);
        g_runningStores.insert(name_);
    }
    ~CRunningStore() {
        if (name_.empty()) return;
        std::lock_guard<std::mutex> g(g_storesLock);
        g_runningStores.erase(name_);
    }
    CRunningStore(const CRunningStore&) = delete;
    CRunningStore& operator=(const CRunningStore&) = delete;

private:
    std::string name_;
};

bool AllDigits(std::string_view s) {
    // An empty text is refused so that a stem ending in a bare "_" does not pass as a store name.
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Only the name part is kept, because the cleanup compares it with bare directory entries and not
// with full paths.
template <class T>
void AddNames(const TObjectList<T>& list, std::set<std::string>& names) {
    for (const auto& e : list)
        if (e.Object) names.insert(JobFileNamePart(e.Object->FileName));
}

}  // namespace

// Accepts 14 digits, optionally "_" and more digits, then ".QVJ", with or without "-journal"
// behind it. For "12345678901234_2.QVJ-journal" the database is "12345678901234_2.QVJ", so a
// journal is kept or removed by the state of the file it belongs to. Case counts: ".qvj" does not
// match.
bool IsStoreFileName(const std::string& name, std::string* database) {
    std::string_view n = name;
    constexpr std::string_view kJournal = "-journal";
    if (n.size() > kJournal.size() && n.substr(n.size() - kJournal.size()) == kJournal)
        n.remove_suffix(kJournal.size());
    constexpr std::string_view kExt = ".QVJ";
    if (n.size() <= kExt.size() || n.substr(n.size() - kExt.size()) != kExt) return false;
    const std::string_view stem = n.substr(0, n.size() - kExt.size());
    if (stem.size() < 14 || !AllDigits(stem.substr(0, 14))) return false;
    if (stem.size() > 14 && (stem[14] != '_' || !AllDigits(stem.substr(15)))) return false;
    if (database) *database = std::string(n);
    return true;
}

// Removes files that look like a store, are named by no master record and belong to no running
// import. The configuration lists must be loaded before the call, or files still in use would look
// abandoned. Returns the number of files removed, journals included.
int RemoveAbandonedStoreFiles(const CConfigParams& config, const fs::path& dataRoot) {
    const fs::path folder = MasterFolderOf(dataRoot);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return 0;
    std::set<std::string> registered;
    AddNames(config.MasterRunLineList, registered);
    AddNames(config.MasterBoundaryList, registered);
    AddNames(config.MasterObstacleList, registered);
    AddNames(config.MasterRateMapList, registered);
    std::set<std::string> running;
    {
        std::lock_guard<std::mutex> g(g_storesLock);
        // Copied so that the lock is not held during the disk work below.
        running = g_runningStores;
    }
    // Files are collected first and removed after the loop, because it is not defined whether a
    // directory iterator notices changes made while it runs.
    std::vector<fs::path> doomed;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string database;
        const std::string name = it->path().filename().string();
        if (!IsStoreFileName(name, &database)) continue;
        if (registered.count(database) || running.count(database)) continue;
        if (!it->is_regular_file(ec)) continue;
        doomed.push_back(it->path());
    }
    int removed = 0;
    for (const fs::path& file : doomed) {
        if (fs::remove(file, ec)) {
            ++removed;
            WriteToLogFile("Import: removed " + file.string() + ", left by an import that did not finish");
        }
    }
    return removed;
}

std::string MasterExtension(uint8_t kind) {
    switch (kind) {
    case eik_RUNLINE: return "PRL";
    case eik_BOUNDARY: return "BDR";
    case eik_OBSTACLE: return "OBS";
    case eik_RATE_MAP: return "RMP";
    default: return {};
    }
}

namespace {
// "LINE 3: " and the reason, or the reason alone for the file as a whole.
std::string WhereAndWhy(const SImportResult& r, bool headline = false) {
    // The bar holds a reason's headline, the words before " - ": the error
    // page has given the whole text, which would shrink past reading there.
    const size_t dash = headline ? r.Reason.find(" - ") : std::string::npos;
    // Without a dash, or when no headline is wanted, dash is npos and substr gives the whole
    // reason. "LAST LINE INCOMPLETE - FILE NOT IMPORTED" is cut to "LAST LINE INCOMPLETE".
    return (r.Line ? "LINE " + platform::FormatUInt(r.Line) + ": " : std::string()) + r.Reason.substr(0, dash);
}
}  // namespace

// Gives an empty text for a success with nothing skipped. Skipped polygons are reported after a
// failure too, as a further line below the reason.
std::string ImportReport(const SImportResult& r) {
    std::vector<std::string> lines;
    if (!r.Ok) {
        lines.push_back("IMPORT FAILED");
        lines.push_back(WhereAndWhy(r));
    }
    if (r.SkippedPolygons > 0)
        lines.push_back(platform::FormatUInt(r.SkippedPolygons) + (r.SkippedPolygons == 1 ? " POLYGON" : " POLYGONS") +
                        " SKIPPED, THE FIRST AT LINE " + platform::FormatUInt(r.FirstSkippedLine));
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

std::string ImportBarText(uint8_t kind, const SMasterImportResult& r) {
    // A failed result without a reason is one where no import was tried, such as a default result,
    // so it is not called a failure.
    if (!r.Ok) return r.Reason.empty() ? "NOTHING IMPORTED" : "IMPORT FAILED: " + WhereAndWhy(r, true);
    const char* what = kind == eik_RUNLINE    ? "RUNLINES"
                       : kind == eik_BOUNDARY ? "BOUNDARY"
                       : kind == eik_OBSTACLE ? "OBSTACLES"
                                              : "RATE MAP";
    return std::string(what) + " IMPORTED AS " + r.MasterName;
}

// Runs the whole import and returns only when it is done, polling the store with short sleeps. On
// success the result holds the name and file of the new master; on failure both stay empty and
// Reason and Line say what stopped it.
SMasterImportResult ImportToMaster(CConfigParams& config, const fs::path& dataRoot, uint8_t kind, int32_t fieldId,
                                   const fs::path& file, const SMasterImportOptions& options) {
    SMasterImportResult out;
    auto fail = [&out](std::string reason, uint64_t line = 0) {
        out.Ok = false;
        out.Reason = std::move(reason);
        out.Line = line;
        return out;
    };

    // Every refusal is logged with the file and why, as the driver was told.
    auto logRefusal = [&file](const std::string& reason, uint64_t line) {
        WriteToLogFile("Import of " + file.string() + " failed" + (line ? " at line " + platform::FormatUInt(line) : "") +
                       ": " + reason);
    };

    // The whole file is checked before a store is made.
    const SImportResult check = ReadImportFile(file, kind, nullptr, options.OnProgress);
    // Only the base part is assigned, so the master name and file are left alone. Ok is true from
    // here on after a good check, so each later failure has to reset it through fail.
    static_cast<SImportResult&>(out) = check;
    if (!check.Ok) {
        logRefusal(check.Reason, check.Line);
        return out;
    }

    const fs::path folder = MasterFolderOf(dataRoot);
    // What killed imports left behind goes before a new store file is made.
    RemoveAbandonedStoreFiles(config, dataRoot);
    std::string storeName;
    std::unique_ptr<CJobPersistenceEngine> store =
        options.MakeStore ? options.MakeStore(folder, storeName)
                          : std::make_unique<CJobPersistenceEngine>(folder, storeName, nullptr);
    const fs::path storeFile = storeName.empty() ? fs::path() : folder / storeName;
    // Lives until the function returns, so a cleanup started by another import leaves this store
    // alone through all the steps below.
    const CRunningStore running(storeName);
    // Every failure from here on: stop the store, remove its file.
    auto abandon = [&](std::string reason, uint64_t line = 0) {
        // The store is stopped and destroyed before its file is removed, as some platforms do not
        // delete an open file. The reason comes by value, so text taken from the store is already
        // copied by then.
        if (store) {
            store->Stop();
            store.reset();
        }
        RemoveFile(storeFile);
        logRefusal(reason, line);
        return fail(std::move(reason), line);
    };

    if (!store) return abandon("MASTER FILE COULD NOT BE CREATED");
    store->WriteJobHeader = 0;
    if (store->HasFailed() || storeName.empty())
        return abandon("MASTER FILE COULD NOT BE CREATED (" + store->GetErrorText() + ")");
    store->Start();
    const int64_t started = platform::SystemClock().NowMs();
    while (!store->IsInitialised()) {
        // The wait ends when the store fails, stops by itself or is not ready within 30 seconds.
        if (store->HasFailed() || store->IsTerminated() || platform::SystemClock().NowMs() - started > kStartLimitMs)
            return abandon("MASTER FILE COULD NOT BE CREATED (" + store->GetErrorText() + ")");
        std::this_thread::sleep_for(kPoll);
    }

    CStoreSink sink(*store, options.QueueLimit, options.OnProgress, check.Records);
    // The file is read from disk again and may have changed since the check, so this result
    // replaces the first one, and its count is the one compared with the rows below.
    const SImportResult read = ReadImportFile(file, kind, &sink, options.OnProgress, check.Records);
    static_cast<SImportResult&>(out) = read;
    if (!read.Ok) return abandon(read.Reason, read.Line);

    // Everything written and committed, and nothing failed or lost on the way.
    while (store->GetQueueLength() > 0) {
        // A failed store may leave records in its queue for good; the health check after the
        // commit then turns this into a refusal.
        if (store->HasFailed()) break;
        std::this_thread::sleep_for(kPoll);
    }
    store->Commit();
    // Covers what the regular checks in Put missed: with 2500 records they ran at 1000 and 2000,
    // so a late failure shows only here. It must come before the reset, as the sink refers to the
    // store.
    if (!sink.Healthy()) return abandon(sink.Reason());
    store->Stop();
    store.reset();

    // The file must hold every record the reader gave.
    {
        const std::unique_ptr<CJobPersistObject> probe = RecordOfKind(kind);
        // Opened only after the store has let go of the file, and closed at the end of this block,
        // before the rename.
        CJobReadEngine reader(storeFile);
        // Starts at -1 so that a count that was never filled in cannot match the number of
        // records.
        int32_t rows = -1;
        if (!reader.IsOpen() || !reader.GetCount(probe.get(), rows) || rows != static_cast<int32_t>(read.Records))
            return abandon("MASTER FILE INCOMPLETE");
    }

    // Renamed before it is registered, so the record is saved with the final file name. From here
    // on storeFile no longer exists under its old name.
    const fs::path master = MoveToMasterName(storeFile, MasterExtension(kind));
    if (master.empty()) return abandon("MASTER FILE COULD NOT BE RENAMED");

    std::string why;
    std::string name;
    if (!Register(config, kind, fieldId, file.filename().string(), master, name, why)) {
        // abandon removes only the old store name, so the renamed file has to be removed here or
        // it would stay without a record.
        RemoveFile(master);
        return abandon(why);
    }
    out.Ok = true;
    out.MasterName = name;
    out.MasterFile = master;
    return out;
}

}  // namespace exchange
