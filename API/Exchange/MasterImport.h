#pragma once
// Imports one exchange text file into a master file of a field: the file is
// checked whole first, then read into a new job database in "MasterFiles"
// (its own job store, no header row), which moves to its kind's extension
// and is registered in the configuration as the field's master record.
//
// Nothing half-done stays behind: a bad line, a store that cannot create or
// write its file, a taken name or a failed registration stops the store,
// deletes the partial file and registers nothing. The store's queue is kept
// below a limit so a large file never fills memory.
//
//   exchange::SMasterImportOptions o;
//   o.OnProgress = [&](uint32_t done, uint32_t total) { ... repaint ... };
//   auto r = exchange::ImportToMaster(*ConfigParams, dataRoot, exchange::eik_BOUNDARY, fieldId, path, o);
//   if (!r.Ok) ... "IMPORT FAILED", r.Line, r.Reason ...
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "API/Exchange/ImportReader.h"
#include "API/JobPersist/MasterFileCopy.h"

class CConfigParams;
class CJobPersistenceEngine;

namespace exchange {

using ::kMasterFolderName;
constexpr int32_t kMasterQueueLimit = 10000;

// "PRL", "BDR", "OBS", "RMP" by kind; empty for another kind.
std::string MasterExtension(uint8_t kind);

struct SMasterImportOptions {
    // The import waits while the store's queue holds more than this.
    int32_t QueueLimit = kMasterQueueLimit;
    TImportProgress OnProgress;
    // Test seam: makes the store (folder, file name in and out); the real
    // job store when empty.
    std::function<std::unique_ptr<CJobPersistenceEngine>(const std::filesystem::path&, std::string&)> MakeStore;
};

struct SMasterImportResult : SImportResult {
    std::string MasterName;           // the registered name
    std::filesystem::path MasterFile;  // the master file's full path
};

// What the driver is told after an import, upper case: "IMPORT FAILED" and
// the line and reason; the skipped rate-map polygons with the first one's
// line. Empty when there is nothing to say.
std::string ImportReport(const SImportResult& result);

// The message bar after an import: "BOUNDARY IMPORTED AS edge.skm" (the
// registered name), "IMPORT FAILED: " and the line and the reason's headline
// (its words before " - "), or "NOTHING IMPORTED" when the import did not
// run.
std::string ImportBarText(uint8_t kind, const SMasterImportResult& result);

// True for the names the import's store makes up: "yyyymmddhhnnss.QVJ",
// with "_N" before the dot, or its "-journal"; `database` gets the name of
// the store file itself.
bool IsStoreFileName(const std::string& name, std::string* database = nullptr);

// Removes from "MasterFiles" the store files (and journals) of imports that
// were killed: names of the store's own form that no master record names
// and no import of this process is writing. Registered masters and files of
// any other form stay. Answers the number of files removed. Each import runs
// it before it makes its store.
int RemoveAbandonedStoreFiles(const CConfigParams& config, const std::filesystem::path& dataRoot);

SMasterImportResult ImportToMaster(CConfigParams& config, const std::filesystem::path& dataRoot, uint8_t kind,
                                   int32_t fieldId, const std::filesystem::path& file,
                                   const SMasterImportOptions& options = {});

}  // namespace exchange
