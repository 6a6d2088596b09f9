#pragma once
// Copies a field's master file (a job file the import wrote, holding run
// lines, a boundary, obstacles or a rate map) into the open job, replacing
// what the job holds of that kind:
//
//   SMasterCopyTarget t{&work, &job, &store, &config, edit};
//   SMasterCopyResult r = CopyMasterBoundary(t, master.FileName);
//   if (!r.Read) ... tell the operator; the job is as it was ...
//
// The master is read whole first and the job is changed only afterwards, so
// a master that cannot be read (missing, not a job file, a value that is not
// of its column's kind or not finite) or that holds no record changes
// nothing; its path is logged. The shapes are built on the calling thread; the
// change of the work state and the open job (old shapes and records out,
// new ones in) runs as one function through `Edit` (the application
// object's job edit while the kernel guides over these trees; empty: at
// once). When it ran, the job store gets a DELETE of the table and every
// record, each with the job's Id (an edit that timed out changed nothing,
// so nothing is queued either); while its queue holds more than 500 requests the
// copy waits for it, so a large master neither floods the queue nor holds
// the screen longer than the store needs.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

class CConfigParams;
class CJobCollection;
class CJobStoreHolder;
class CWorkCollection;

// The master files' folder under the data root.
inline constexpr const char* kMasterFolderName = "MasterFiles";
std::filesystem::path MasterFolderOf(const std::filesystem::path& dataRoot);
// A master file from its record's FileName: the file of that name in the
// data root's master folder, wherever the record says it once was (as job
// files are found), so a data folder that was moved or restored keeps its
// masters. Empty when the stored name has no file part.
std::filesystem::path ResolveMasterFile(const std::filesystem::path& dataRoot, const std::string& fileName);

struct SMasterCopyTarget {
    CWorkCollection* Work = nullptr;
    CJobCollection* Job = nullptr;
    CJobStoreHolder* Store = nullptr;  // null: nothing is queued
    CConfigParams* Config = nullptr;   // its current rig (rate map); may be null
    // Runs the change; false when it did not run (timed out or threw).
    // Empty: run at once.
    std::function<bool(std::function<void()>)> Edit;
};

struct SMasterCopyResult {
    bool Read = false;     // false: the master could not be read and nothing changed
    int32_t Records = 0;   // records copied
    int32_t Shapes = 0;    // lines or polygons built
    int32_t Refused = 0;   // rate-map polygons the map refused (freed, logged)
    bool Edited = true;    // the change ran (else nothing changed or was queued)
};

inline constexpr int32_t kMaxQueuedCopyRequests = 500;

// Run lines: blue parallel lines, the job's records with StatusField 0 and
// LineSet 1.
SMasterCopyResult CopyMasterRunLines(const SMasterCopyTarget& target, const std::filesystem::path& master);
// Boundary polygons by PolyId into the work state and the open job;
// boundary recording ends when the work state then holds a boundary. The
// records are not kept in memory.
SMasterCopyResult CopyMasterBoundary(const SMasterCopyTarget& target, const std::filesystem::path& master);
// Obstacle outlines by PolyId into the work state; the records into the
// open job's obstacle tree.
SMasterCopyResult CopyMasterObstacles(const SMasterCopyTarget& target, const std::filesystem::path& master);
// Rate-map zones by layer and PolyId into the application map; the records
// into the open job's rate-map tree. A master with records makes a 7300 or
// 73V1 current rig control the rate. The legend is built last, always.
SMasterCopyResult CopyMasterRateMap(const SMasterCopyTarget& target, const std::filesystem::path& master);

// Waits while the store's queue holds more than `limit` requests, polling
// every 20 ms. False (one log line) when the queue did not shrink for
// `stall`: the store is stuck and the caller goes on.
bool WaitForStoreQueueBelow(const CJobStoreHolder& store, int32_t limit,
                            std::chrono::milliseconds stall = std::chrono::seconds(10));
