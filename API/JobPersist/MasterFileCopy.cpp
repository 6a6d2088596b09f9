/*
 * Replaces one kind of shape in the open job with the contents of a master file. Each public copy
 * hands CopyMaster a function that turns the records read into shapes and returns the change as a
 * closure. CopyMaster reads, builds, runs that closure through the target's edit and then queues
 * the records for the store. Records and polygons travel in shared pointers because std::function
 * needs a copyable closure. The order matters: the job is untouched until the master has been read
 * whole, and nothing is queued unless the change ran.
 */
#include "API/JobPersist/MasterFileCopy.h"

#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/JobReader.h"
#include "API/JobPersist/JobShapes.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Platform/Numbers.h"

namespace {

template <class R>
using Records = std::vector<std::unique_ptr<R>>;

// Every record of R's table in Id order, each with the job's Id. False when
// the file cannot be opened or the table cannot be read (an empty table
// reads fine).
template <class R>
bool ReadMaster(const std::filesystem::path& master, int32_t jobId, Records<R>& out) {
    CJobReadEngine reader(master);
    // Text where a coordinate belongs would read as 0: such a master is damaged.
    reader.CheckValues = true;
    // One record is the buffer for every row, so each row is copied out before the next read
    // overwrites it.
    R record(0);
    int32_t count = 0;
    if (!reader.IsOpen() || !reader.GetCount(&record, count)) {
        WriteToLogFile("Master file " + master.string() + " could not be read; the job keeps what it holds");
        return false;
    }
    // The count only sizes the reservation. A negative one would turn into a huge size_t, hence
    // the clamp to 0.
    out.reserve(static_cast<size_t>(count > 0 ? count : 0));
    // The loop ends the same way after the last row and at a bad one; ReadFailed below tells the
    // two apart.
    for (bool more = reader.ReadFirst(&record); more; more = reader.ReadNext(&record)) {
        out.push_back(std::make_unique<R>(record));
        out.back()->JobId = jobId;
    }
    // Part of a master must not replace what the job holds.
    if (reader.ReadFailed()) {
        WriteToLogFile("Master file " + master.string() +
                       " could not be read whole (a damaged row or value); the job keeps what it holds");
        out.clear();
        return false;
    }
    // An empty master would only clear what the job holds.
    if (out.empty()) {
        WriteToLogFile("Master file " + master.string() + " holds no records; the job keeps what it holds");
        return false;
    }
    return true;
}

// Without an edit the change runs here and now and counts as done. With one, its answer decides
// whether CopyMaster queues anything.
bool RunEdit(const SMasterCopyTarget& target, std::function<void()> change) {
    if (!target.Edit) {
        change();
        return true;
    }
    return target.Edit(std::move(change));
}

// A DELETE of the table, then every record.
template <class R>
void QueueRecords(CJobStoreHolder* store, const Records<R>& records) {
    if (!store) return;
    R table(0);
    // The DELETE has to be queued ahead of the saves, or it would take the new rows with it.
    store->DeleteAll(&table);
    // After one wait has given up, the remaining records are queued without waiting. Otherwise a
    // stuck store would cost the full stall time again for each further record.
    bool waiting = true;
    for (const auto& r : records) {
        // The limit itself passes: with 500 requests queued there is no wait, and the save may
        // bring the queue to 501.
        if (waiting) waiting = WaitForStoreQueueBelow(*store, kMaxQueuedCopyRequests);
        store->Save(r.get());
    }
}

template <class R>
void InsertCopies(CAvlTree<R*>& tree, const Records<R>& records) {
    // The tree gets copies because CopyMaster still needs the records for the store after the
    // change. It owns a copy only once the insert succeeds; on a taken Id the first entry stays
    // and the copy is freed here.
    for (const auto& r : records) {
        auto copy = std::make_unique<R>(*r);
        if (tree.TryInsert(copy->Id, 0, copy.get())) copy.release();
    }
}


}  // namespace

std::filesystem::path MasterFolderOf(const std::filesystem::path& dataRoot) { return dataRoot / kMasterFolderName; }

std::filesystem::path ResolveMasterFile(const std::filesystem::path& dataRoot, const std::string& fileName) {
    const std::string name = JobFileNamePart(fileName);
    // Joining an empty name would give the master folder itself, so the caller gets an empty path
    // instead.
    if (name.empty()) return {};
    return MasterFolderOf(dataRoot) / name;
}

bool WaitForStoreQueueBelow(const CJobStoreHolder& store, int32_t limit, std::chrono::milliseconds stall) {
    using Clock = std::chrono::steady_clock;
    int32_t queued = store.GetQueueLength();
    auto since = Clock::now();
    while (queued > limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int32_t now = store.GetQueueLength();
        // Each poll is compared with the one before, not with the lowest length seen. Going from
        // 620 to 610 restarts the stall time, 610 to 615 does not, and 615 to 612 restarts it
        // again.
        if (now < queued) since = Clock::now();
        queued = now;
        if (queued > limit && Clock::now() - since > stall) {
            WriteToLogFile("Job store queue stays at " + platform::FormatInt(queued) +
                           " requests; the copy goes on without waiting");
            return false;
        }
    }
    return true;
}

namespace {

using Polygons = std::shared_ptr<std::vector<std::unique_ptr<CPolygon>>>;

// Vertex records into polygons, built on the calling thread.
template <class R>
Polygons PolygonsOf(const Records<R>& records) {
    // Relies on the Id order ReadMaster delivers, since a new polygon starts at each change of
    // PolyId: obstacle records with PolyId 1, 1, 2, 2 make two polygons, but 1, 2, 1 makes three,
    // two of them with Id 1.
    CPolygonRuns runs;
    for (const auto& r : records) runs.Add(*r);
    return std::make_shared<std::vector<std::unique_ptr<CPolygon>>>(runs.Take());
}

// Reads the master, lets `make` build the change (on the calling thread),
// runs it through the edit and, when it ran, queues the records.
template <class R, class Make>
SMasterCopyResult CopyMaster(const SMasterCopyTarget& target, const std::filesystem::path& master, Make make) {
    SMasterCopyResult result;
    auto records = std::make_shared<Records<R>>();
    if (!ReadMaster(master, static_cast<int32_t>(target.Job->JobHeader.Id), *records)) return result;
    result.Read = true;
    result.Records = static_cast<int32_t>(records->size());
    // Building comes before the edit, so Shapes is filled in even when the change then does not
    // run.
    std::function<void()> change = make(records, result);
    result.Edited = RunEdit(target, std::move(change));
    if (result.Edited) QueueRecords(target.Store, *records);
    return result;
}

}  // namespace

SMasterCopyResult CopyMasterRunLines(const SMasterCopyTarget& target, const std::filesystem::path& master) {
    CWorkCollection* work = target.Work;
    CJobCollection* job = target.Job;
    return CopyMaster<CParRunLineData>(target, master, [work, job](auto records, SMasterCopyResult& result) {
        // Set on the shared records before the change is built, so the job's copies and the rows
        // sent to the store carry the same values.
        for (auto& r : *records) {
            r->StatusField = 0;
            r->LineSet = 1;
        }
        result.Shapes = result.Records;
        return [records, work, job] {
            // Old entries must go first: TryInsert refuses a taken Id, so a line left behind would
            // win over the master's.
            work->ClearLineTree(work->ParallelRunLines);
            job->ClearParallelRunLines();
            for (const auto& r : *records) {
                auto line = ParallelRunLineOf(*r, 0);
                if (work->ParallelRunLines.TryInsert(r->Id, 0, line.get())) line.release();
            }
            InsertCopies(job->ParRunLineRecords, *records);
        };
    });
}

SMasterCopyResult CopyMasterBoundary(const SMasterCopyTarget& target, const std::filesystem::path& master) {
    CWorkCollection* work = target.Work;
    CJobCollection* job = target.Job;
    return CopyMaster<CBoundaryData>(target, master, [work, job](auto records, SMasterCopyResult& result) {
        Polygons polygons = PolygonsOf(*records);
        result.Shapes = static_cast<int32_t>(polygons->size());
        return [polygons, work, job] {
            // Held over the whole swap, so another thread that takes this lock cannot see the old
            // outlines gone and the new ones not yet in.
            std::lock_guard<std::recursive_mutex> g(work->GetLock());
            work->ClearBoundaries();
            job->ClearBoundaries();
            // Moving from the shared vector empties it, so the closure is good for one run; a
            // second would clear the boundaries and place nothing.
            PlaceBoundaryPolygons(*work, *job, std::move(*polygons));
            if (work->GetBoundaryCount() > 0) {
                // PlaceBoundaryPolygons has already measured the area, but perhaps with recording
                // still on. Both flags go off before the area is measured again.
                work->SetBoundaryRecording(false);
                job->BoundaryRecording = false;
                job->MeasureBoundaryArea();  // every copied polygon is closed
            }
        };
    });
}

SMasterCopyResult CopyMasterObstacles(const SMasterCopyTarget& target, const std::filesystem::path& master) {
    CWorkCollection* work = target.Work;
    CJobCollection* job = target.Job;
    return CopyMaster<CObstacleData>(target, master, [work, job](auto records, SMasterCopyResult& result) {
        Polygons polygons = PolygonsOf(*records);
        result.Shapes = static_cast<int32_t>(polygons->size());
        return [records, polygons, work, job] {
            std::lock_guard<std::recursive_mutex> g(work->GetLock());
            work->ClearObstacles();
            // The file's rows go too, so the old records must not stay in memory.
            job->ClearObstacleRecords();
            PlaceObstaclePolygons(*work, std::move(*polygons));
            InsertCopies(job->ObstacleRecords, *records);
        };
    });
}

SMasterCopyResult CopyMasterRateMap(const SMasterCopyTarget& target, const std::filesystem::path& master) {
    CWorkCollection* work = target.Work;
    CJobCollection* job = target.Job;
    CConfigParams* config = target.Config;
    const std::string path = master.string();
    // Whether the map refuses a polygon is known only when it is offered.
    auto refused = std::make_shared<int32_t>(0);
    SMasterCopyResult result = CopyMaster<CRateMapData>(
        target, master, [work, job, config, path, refused](auto records, SMasterCopyResult& r) {
            Polygons polygons = PolygonsOf(*records);
            r.Shapes = static_cast<int32_t>(polygons->size());
            return [records, polygons, refused, work, job, config, path] {
                // The mutex is recursive, which lets PlaceRateMapPolygons take it again on this
                // thread.
                std::lock_guard<std::recursive_mutex> g(work->GetLock());
                work->RateMap.Clear();
                job->ClearRateMapRecords();
                // A refused zone is missing from the map only: its polygon is freed when this
                // closure ends, while its records still go into the job's tree and to the store.
                const auto left = PlaceRateMapPolygons(*work, std::move(*polygons));
                *refused = static_cast<int32_t>(left.size());
                if (!left.empty())
                    WriteToLogFile("Rate map " + path + ": " + platform::FormatInt(*refused) +
                                   " zone(s) left out (layer outside 0 to 3, or a rate that is negative or not a number)");
                InsertCopies(job->RateMapRecords, *records);
                if (!records->empty() && config) {
                    if (CRigParams* rig = config->CurrentRig.Get()) {
                        if (rig->ControlType.load() == ect_7300) rig->SprayController7300Params.ControlRate = true;
                        if (rig->ControlType.load() == ect_73V1) rig->SprayController73V1Params.ControlRate = true;
                    }
                }
                // Must follow the placing, so that the legend is made from the new zones and not
                // from the cleared map.
                work->RateMap.BuildLegend();
            };
        });
    // The closure can fill the count only when it runs. After a failed read Edited still has its
    // default of true, and the count is then 0.
    if (result.Edited) result.Refused = *refused;
    return result;
}
